// The dialog "서식 순서 변경": a registered template's place in the list of templates.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QLineEdit;
class QPushButton;

namespace halvoy {

// Whether the text is a whole number (an optional sign and digits, within 32 bits).
bool IsIntergr(const String& text);

class TfrmChangeSequence : public QDialog {
 public:
  explicit TfrmChangeSequence(QWidget* parent = nullptr);

  // The list position as text: set by the caller before showing, read back after OK (empty for
  // none).
  const String& Sequence() const noexcept { return sequence_; }
  void SetSequence(const String& sequence);

  // "확인": takes the edit's text when it is empty or a whole number; otherwise tells the user and
  // puts the old text back. Closes with OK either way.
  void BtnOKClick();

  QLineEdit* EdSequence() const noexcept { return ed_sequence_; }
  QPushButton* BtnOK() const noexcept { return btn_ok_; }
  QPushButton* BtnCancel() const noexcept { return btn_cancel_; }

 private:
  String sequence_;
  QLineEdit* ed_sequence_ = nullptr;
  QPushButton* btn_ok_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
};

// The dialog start-up creates for the run; null until then.
extern TfrmChangeSequence* frmChangeSequence;

}  // namespace halvoy
