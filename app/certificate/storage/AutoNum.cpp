/*
 * Lets the user take the proposed issue number or type another. The caller hands over the proposal
 * with SetNumber, shows the dialog modally and reads AutoNumber or ManualNumber according to the
 * result. Each showing runs FormShow, which copies number_ into the label and empties the typed
 * text, so one dialog can serve many saves. The widgets keep their text after closing, which is
 * why the numbers can still be read then.
 */
#include "app/certificate/storage/AutoNum.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/routines/InputAndShell.h"
#include "platform/rtl/Format.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmAutoNum* fmAutoNum = nullptr;

TfmAutoNum::TfmAutoNum(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQString(TextAutoNumCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  WarningPanel = new QFrame(this);
  WarningPanel->setFrameShape(QFrame::StyledPanel);
  auto* warning = new QVBoxLayout(WarningPanel);
  auto* title = new QLabel(ToQString(TextAutoNumWarning), WarningPanel);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setStyleSheet("color: red");
  warning->addWidget(title);
  for (const char* line : {TextAutoNumLine1, TextAutoNumLine2, TextAutoNumLine3})
    warning->addWidget(new QLabel(ToQString(line), WarningPanel));

  auto* autoBox = new QGroupBox(ToQString(TextAutoNumber), this);
  sAutoNum = new QLabel(autoBox);
  sAutoNum->setFrameShape(QFrame::Panel);
  sAutoNum->setFrameShadow(QFrame::Sunken);
  sAutoNum->setAlignment(Qt::AlignCenter);
  (new QVBoxLayout(autoBox))->addWidget(sAutoNum);

  auto* manualBox = new QGroupBox(ToQString(TextManualNumber), this);
  sNonNum = new QLineEdit(manualBox);
  // This limit counts characters, not bytes; cmdNonNumClick checks the bytes.
  sNonNum->setMaxLength(ManualNumberBytes);
  SetImeMode(sNonNum, false);
  (new QVBoxLayout(manualBox))->addWidget(sNonNum);

  cmdAutoNum = new QPushButton(ToQString(TextAutoButton), this);
  cmdNonNum = new QPushButton(ToQString(TextManualButton), this);
  cmdCancel = new QPushButton(ToQString(TextCancelButton), this);
  cmdAutoNum->setDefault(true);
  connect(cmdAutoNum, &QPushButton::clicked, this, [this] { cmdAutoNumClick(); });
  connect(cmdNonNum, &QPushButton::clicked, this, [this] { cmdNonNumClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });

  auto* numbers = new QHBoxLayout;
  numbers->addWidget(autoBox);
  numbers->addWidget(manualBox);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdAutoNum);
  buttons->addWidget(cmdNonNum);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WarningPanel);
  layout->addLayout(numbers);
  layout->addLayout(buttons);
  // Ties the dialog to its layout's size hint: it cannot be resized by hand, and it follows a font
  // the caller sets before showing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

String TfmAutoNum::AutoNumber() const { return FromQString(sAutoNum->text()); }

String TfmAutoNum::ManualNumber() const { return FromQString(sNonNum->text()); }

void TfmAutoNum::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// The label is filled only here, so SetNumber has to come before the showing; a number set while
// the dialog is open appears the next time.
void TfmAutoNum::FormShow() {
  sAutoNum->setText(ToQString(number_));
  sNonNum->clear();
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  sNonNum->setFocus();
}

void TfmAutoNum::cmdAutoNumClick() { done(mrNo); }

// Closes only for a text that fits. Otherwise the dialog stays open with the focus back in the
// field, so mrYes promises the caller a number of 1 to ManualNumberBytes bytes.
void TfmAutoNum::cmdNonNumClick() {
  const String typed = ManualNumber();
  if (typed.empty()) {
    ShowMessageBox(MsgManualNumberAgain, mtInformation, TMsgDlgButtons{mbOK});
    sNonNum->setFocus();
    return;
  }
  // A number longer than the issue-number column would fail the save at the server.
  if (static_cast<Integer>(typed.size()) > ManualNumberBytes) {
    // Reached by multi-byte text: six Hangul syllables pass the field's limit of six characters
    // but take more than six bytes.
    ShowMessageBox(Format(MsgIssueNumberTooLong, {ManualNumberBytes}), mtInformation, TMsgDlgButtons{mbOK});
    sNonNum->setFocus();
    return;
  }
  done(mrYes);
}

void TfmAutoNum::cmdCancelClick() { done(mrCancel); }

}  // namespace halvoy
