// The issue-number prompt: the automatic number the numbering proposes, or one the user types.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace halvoy {

// Closes with mrNo for "자동(&A)", mrYes for "수동(&H)" (a manual number typed) and mrCancel for
// "취소(&C)".
class TfmAutoNum : public QDialog {
 public:
  explicit TfmAutoNum(QWidget* parent = nullptr);

  // The number the prompt offers as automatic; shown when the prompt is.
  void SetNumber(const String& number) { number_ = number; }
  String AutoNumber() const;
  String ManualNumber() const;

  void FormShow();
  void cmdAutoNumClick();
  void cmdNonNumClick();
  void cmdCancelClick();

  QFrame* WarningPanel;
  QLabel* sAutoNum;
  QLineEdit* sNonNum;
  QPushButton* cmdAutoNum;
  QPushButton* cmdNonNum;
  QPushButton* cmdCancel;

  // Bytes a manual number may have: the issue-number column's width.
  static constexpr Integer ManualNumberBytes = 6;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  String number_;
};

// Made by start-up for the run; null until then.
extern TfmAutoNum* fmAutoNum;

}  // namespace halvoy
