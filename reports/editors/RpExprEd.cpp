/*
 * Extends the label's settings dialog with an expression, a button that opens the expression
 * builder, and a format mask. The inherited Edit() drives it all: MakeForm creates the larger
 * form, Fill loads it from the control, and Apply writes it back once the dialog is confirmed.
 * Each override runs the label's part first and then adds the mask, while the expression travels
 * through the virtual Text and SetText.
 */
#include "reports/editors/RpExprEd.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/Guarded.h"
#include "platform/ui/QtText.h"
#include "reports/controls/RpExprControl.h"
#include "reports/editors/RpEditorsConsts.h"
#include "reports/editors/RpExpBld.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TRpExprEditor, TRpLabelEditor, TRpPrintableEditorMetaOf<TRpExprEditor>)

// As the label's: the expression control names its editor here.
TClass TRpExpr::EditorClass() const { return TRpExprEditor::StaticClass(); }

TRpExprEditorForm::TRpExprEditorForm(TComponent* datasetForm, QWidget* parent)
    : TRpLabelEditorForm(parent),
      datasetForm_(datasetForm),
      showExprBuilder_(new QPushButton(ToQString(SRpEllipsis), Properties())),
      mask_(new QComboBox(Properties())) {
  // The label form has laid itself out already; this makes room for the mask row by adding 30
  // pixels to the form (194 to 224), the group (144 to 174) and the buttons' top (160 to 190).
  setWindowTitle(ToQString(SRpExprEditorCaption));
  setFixedSize(360, 224);
  Properties()->setGeometry(8, 8, 344, 174);
  ValueLabel()->setText(ToQString(SRpExpression));
  Value()->setGeometry(80, 18, 222, 22);
  showExprBuilder_->setObjectName(QStringLiteral("ShowExprBuilder"));
  showExprBuilder_->setGeometry(306, 18, 28, 22);
  // Otherwise Enter could open the builder instead of pressing OK when this button has the focus.
  showExprBuilder_->setAutoDefault(false);
  auto* maskLabel = new QLabel(ToQString(SRpFormatMask), Properties());
  maskLabel->setGeometry(10, 112, 84, 20);
  mask_->setObjectName(QStringLiteral("Mask"));
  mask_->setGeometry(96, 110, 238, 22);
  mask_->setEditable(true);
  OKBtn()->move(196, 190);
  Button4()->move(277, 190);
  connect(showExprBuilder_, &QPushButton::clicked, this,
          [this] { Guarded([this] { ShowExprBuilderClick(); }); });
}

// Works on a copy because a cancelled builder empties the string it was given; the edit then keeps
// its text. With no host, the builder runs modally.
void TRpExprEditorForm::ShowExprBuilderClick() {
  String expression = FromQString(Value()->text());
  if (RunExpressionBuilder({}, expression, datasetForm_, nullptr, nullptr))
    Value()->setText(ToQString(expression));
}

TRpExprEditor::TRpExprEditor(TRpPrintable* control) : TRpLabelEditor(control) {}

TClass TRpExprEditor::ControlClass() const { return TRpExpr::StaticClass(); }

String TRpExprEditor::Text() const { return dynamic_cast<const TRpExpr&>(Label()).Expression(); }

String TRpExprEditor::Identifier() const { return SRpExprIdentifier; }

String TRpExprEditor::Description() const { return SRpExprDescription; }

void TRpExprEditor::SetText(const String& value) { dynamic_cast<TRpExpr&>(Label()).SetExpression(value); }

// A control without a report fails the cast as well, so its own owner is used.
TComponent* TRpExprEditor::DatasetForm() const {
  if (auto* report = dynamic_cast<TComponent*>(Control()->Report())) return report->Owner();
  return Control()->Owner();
}

TRpLabelEditorForm* TRpExprEditor::MakeForm() const { return new TRpExprEditorForm(DatasetForm()); }

void TRpExprEditor::Fill(TRpLabelEditorForm& form) const {
  TRpLabelEditor::Fill(form);
  dynamic_cast<TRpExprEditorForm&>(form).Mask()->setEditText(
      ToQString(dynamic_cast<const TRpExpr&>(Label()).Mask()));
}

// The label's part goes first, so a width or height that raises there leaves the mask unchanged.
void TRpExprEditor::Apply(const TRpLabelEditorForm& form) {
  TRpLabelEditor::Apply(form);
  dynamic_cast<TRpExpr&>(Label()).SetMask(
      FromQString(dynamic_cast<const TRpExprEditorForm&>(form).Mask()->currentText()));
}

}  // namespace halvoy
