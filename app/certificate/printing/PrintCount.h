// The dialog "출력매수선택": how many copies of the certificate to print.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QPushButton;
class QSpinBox;

namespace halvoy {

class TfmPrintCount : public QDialog {
 public:
  // Frees itself when it closes; centred on the owner.
  explicit TfmPrintCount(QWidget* owner);

  QSpinBox* SEditPrintCount() const noexcept { return sedit_print_count_; }
  QPushButton* BtnOK() const noexcept { return btn_ok_; }
  QPushButton* BtnCancel() const noexcept { return btn_cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QSpinBox* sedit_print_count_ = nullptr;
  QPushButton* btn_ok_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
};

// Asks for the number of copies, showing count: false unless the dialog closed with "확인", else
// true with the chosen number in count. The dialog is made for the question and freed after it.
bool AskPrintCount(QWidget* owner, Integer& count);

}  // namespace halvoy
