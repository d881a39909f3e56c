// Asks the standard preview for the text to find in the pages and whether case matters.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace halvoy {

class TSearchDlg : public QDialog {
 public:
  explicit TSearchDlg(QWidget* parent = nullptr);

  String SearchText() const;
  bool MatchCase() const;
  // True unless the dialog was left with its search button.
  bool Cancelled() const noexcept { return cancelled_; }

  QLabel* Label1() const noexcept { return label1_; }
  QLineEdit* Edit1() const noexcept { return edit1_; }
  QCheckBox* CheckBox1() const noexcept { return checkBox1_; }
  QPushButton* SpeedButton1() const noexcept { return speedButton1_; }  // cancel
  QPushButton* SpeedButton2() const noexcept { return speedButton2_; }  // search

  void SpeedButton1Click();
  void SpeedButton2Click();

 private:
  QLabel* label1_;
  QLineEdit* edit1_;
  QCheckBox* checkBox1_;
  QPushButton* speedButton1_;
  QPushButton* speedButton2_;
  bool cancelled_ = true;
};

}  // namespace halvoy
