/*
 * Asks how many copies to print, in a small modal dialog with a spin box from 1 to 20.
 * AskPrintCount puts the caller's number in the box, runs the dialog and writes the number back
 * only when the result is mrOk. Both buttons end the dialog through done, and the code they pass
 * is what AskPrintCount compares.
 */
#include "app/certificate/printing/PrintCount.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "platform/rtl/ModalResult.h"
#include "platform/ui/Modal.h"

namespace halvoy {

TfmPrintCount::TfmPrintCount(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmPrintCount"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("출력매수선택"));
  QFont font(QStringLiteral("굴림"));
  font.setPointSize(9);
  setFont(font);
  setFixedSize(214, 118);
  auto* group = new QGroupBox(QStringLiteral("출력매수"), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  group->setGeometry(8, 6, 198, 58);
  sedit_print_count_ = new QSpinBox(group);
  sedit_print_count_->setObjectName(QStringLiteral("SEditPrintCount"));
  // 1 to 20: never more than two digits.
  sedit_print_count_->setRange(1, 20);
  sedit_print_count_->setValue(1);
  sedit_print_count_->setGeometry(50, 22, 70, 24);
  auto* unit = new QLabel(QStringLiteral("매"), group);
  unit->setObjectName(QStringLiteral("Label1"));
  unit->setGeometry(128, 25, 24, 18);
  btn_ok_ = new QPushButton(QStringLiteral("확인"), this);
  btn_ok_->setObjectName(QStringLiteral("BtnOK"));
  btn_ok_->setGeometry(22, 76, 82, 30);
  btn_ok_->setDefault(true);
  btn_cancel_ = new QPushButton(QStringLiteral("취소"), this);
  btn_cancel_->setObjectName(QStringLiteral("BtnCancel"));
  btn_cancel_->setGeometry(112, 76, 82, 30);
  connect(btn_ok_, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(btn_cancel_, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfmPrintCount::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (parentWidget() != nullptr) {
    const QRect owner = parentWidget()->window()->frameGeometry();
    // The difference of the two centres is the new top-left corner: an owner frame of 800 by 600
    // at 100,100 has its centre at 499,399, this dialog's own is 106,58, so it moves to 393,341.
    move(owner.center() - rect().center());
  }
  btn_ok_->setFocus();
}

bool AskPrintCount(QWidget* owner, Integer& count) {
  auto* dialog = new TfmPrintCount(owner);
  // The box clamps what it is given: a count of 0 shows as 1 and 35 as 20, and confirming returns
  // the clamped number.
  dialog->SEditPrintCount()->setValue(count);
  // The dialog frees itself after the question; its number is read before that.
  const bool confirmed = ShowModal(*dialog) == mrOk;
  if (confirmed) count = dialog->SEditPrintCount()->value();
  return confirmed;
}

}  // namespace halvoy
