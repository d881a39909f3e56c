/*
 * Shows a label's settings in a fixed-size dialog and writes them back when the user confirms.
 * Edit() is the frame: it gets a form from MakeForm, loads it with Fill, runs it, and calls Apply
 * only after OK. These three steps and the text accessors are virtual, so a derived editor can
 * enlarge the form and edit another property as the text without replacing Edit(). Between Fill
 * and Apply the form's widgets hold the values, and the control stays untouched.
 */
#include "reports/editors/RpLablEd.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <memory>

#include "platform/rtl/NumText.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "reports/controls/RpLabel.h"
#include "reports/editors/RpEditorsConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TRpLabelEditor, TRpPrintableEditor, TRpPrintableEditorMetaOf<TRpLabelEditor>)

// The label names its editor here, so that the controls never include the editors.
TClass TRpLabel::EditorClass() const { return TRpLabelEditor::StaticClass(); }

namespace {

QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(ToQString(text), parent);
  label->setGeometry(x, y, 66, 20);
  return label;
}

// A measure edit: the user types at most four digits. A value set from the control keeps
// whatever it reads (a fraction too), so confirming unchanged settings changes nothing.
QLineEdit* MakeMeasure(QWidget* parent, const char* name, int x, int y) {
  // The pattern also accepts an empty edit, so whether the text is a number is only decided by
  // StrToFloat in Apply.
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, 60, 22);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
  return edit;
}

}  // namespace

// Members are initialised in the order the class declares them, so properties_ must stay ahead of
// the widgets that take it as their parent. Qt parents own all the widgets, and the form's
// pointers need no deleting.
TRpLabelEditorForm::TRpLabelEditorForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      properties_(new QGroupBox(ToQString(SRpProperties), this)),
      valueLabel_(MakeLabel(properties_, SRpText, 10, 20)),
      value_(new QLineEdit(properties_)),
      width_(MakeMeasure(properties_, "Width", 80, 48)),
      height_(MakeMeasure(properties_, "Height", 214, 48)),
      autoSize_(new QCheckBox(ToQString(SRpAutosize), properties_)),
      stretch_(new QCheckBox(ToQString(SRpStretch), properties_)),
      transparent_(new QCheckBox(ToQString(SRpTransparent), properties_)),
      okBtn_(new QPushButton(ToQString(SRpOK), this)),
      button4_(new QPushButton(ToQString(SRpCancel), this)) {
  setWindowTitle(ToQString(SRpLabelEditorCaption));
  setFixedSize(360, 194);
  properties_->setObjectName(QStringLiteral("Properties"));
  properties_->setGeometry(8, 8, 344, 144);
  value_->setObjectName(QStringLiteral("Value"));
  value_->setGeometry(80, 18, 254, 22);
  MakeLabel(properties_, SRpWidth, 10, 49);
  MakeLabel(properties_, SRpHeight, 150, 49);
  autoSize_->setObjectName(QStringLiteral("AutoSize"));
  autoSize_->setGeometry(10, 80, 100, 20);
  stretch_->setObjectName(QStringLiteral("Stretch"));
  stretch_->setGeometry(120, 80, 100, 20);
  transparent_->setObjectName(QStringLiteral("Transparent"));
  transparent_->setGeometry(230, 80, 104, 20);
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  okBtn_->setGeometry(196, 160, 75, 25);
  okBtn_->setDefault(true);
  button4_->setObjectName(QStringLiteral("Button4"));
  button4_->setGeometry(277, 160, 75, 25);
  // OK ends with mrOk, the one result that Edit() takes as confirmation. Cancel goes through
  // reject(), the same way Escape does.
  connect(okBtn_, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(button4_, &QPushButton::clicked, this, [this] { reject(); });
}

TRpLabelEditor::TRpLabelEditor(TRpPrintable* control) : TRpPrintableEditor(control) {}

// The reference cast throws std::bad_cast for a control of another class, so the constructor's
// precondition shows up at the first use of the label and not at construction.
TRpCustomLabel& TRpLabelEditor::Label() const { return dynamic_cast<TRpCustomLabel&>(*Control()); }

TColor TRpLabelEditor::ControlColor() const { return Control()->Color(); }

// Gives the address of the font the label refers to, not a copy; a change written through this
// pointer does not pass through SetFont.
TFont* TRpLabelEditor::ControlFont() const { return const_cast<TFont*>(&Label().Font()); }

TClass TRpLabelEditor::ControlClass() const { return TRpLabel::StaticClass(); }

String TRpLabelEditor::Text() const { return Label().Caption(); }

String TRpLabelEditor::Identifier() const { return SRpLabelIdentifier; }

String TRpLabelEditor::Description() const { return SRpLabelDescription; }

TAlignment TRpLabelEditor::ControlAlignment() const { return Control()->Alignment(); }

void TRpLabelEditor::SetControlAlignment(TAlignment value) { Control()->SetAlignment(value); }

void TRpLabelEditor::SetControlColor(TColor value) { Control()->SetColor(value); }

void TRpLabelEditor::SetControlFont(const TFont& value) { Label().SetFont(value); }

// Needs a TRpLabel, which is narrower than what Label() accepts; an editor for another kind of
// custom label has to override this, as TRpExprEditor does.
void TRpLabelEditor::SetText(const String& value) { dynamic_cast<TRpLabel&>(Label()).SetCaption(value); }

// The form has no parent, so the caller owns it; Edit() keeps it in a unique_ptr.
TRpLabelEditorForm* TRpLabelEditor::MakeForm() const { return new TRpLabelEditorForm; }

// Text() is virtual: for an expression control the same edit receives the expression instead of
// the caption.
void TRpLabelEditor::Fill(TRpLabelEditorForm& form) const {
  const TRpCustomLabel& label = Label();
  form.Value()->setText(ToQString(Text()));
  form.Width()->setText(ToQString(FloatToStr(label.Size().Width())));
  form.Height()->setText(ToQString(FloatToStr(label.Size().Height())));
  form.AutoSize()->setChecked(label.AutoSize());
  form.Stretch()->setChecked(label.AutoStretch());
  form.Transparent()->setChecked(label.Transparent());
}

// The values go in one by one with no rollback. With width "120" and an empty height, the text and
// the width are set, the height raises, and the three flags keep their old values.
void TRpLabelEditor::Apply(const TRpLabelEditorForm& form) {
  TRpCustomLabel& label = Label();
  SetText(FromQString(form.Value()->text()));
  label.Size().SetWidth(StrToFloat(FromQString(form.Width()->text())));
  label.Size().SetHeight(StrToFloat(FromQString(form.Height()->text())));
  label.SetAutoSize(form.AutoSize()->isChecked());
  label.SetAutoStretch(form.Stretch()->isChecked());
  label.SetTransparent(form.Transparent()->isChecked());
}

// The unique_ptr frees the form on every way out, including an exception from Apply. False means
// that the control was not changed.
bool TRpLabelEditor::Edit() {
  const std::unique_ptr<TRpLabelEditorForm> form(MakeForm());
  Fill(*form);
  if (ShowModal(*form) != mrOk) return false;
  Apply(*form);
  return true;
}

}  // namespace halvoy
