// The notice shown while the print spooler comes back: it cannot be closed until its countdown has
// run out.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QLabel;
class QPushButton;
class QTimer;

namespace halvoy {

class TfmMessageDlgWithTimer : public QDialog {
 public:
  TfmMessageDlgWithTimer();

  // Counts down from seconds, once a second, and shows the notice modally until "확인" closes it.
  void ShowCountdown(Integer seconds);
  // The timer's tick: one second less; at zero the notice may be closed.
  void Timer1Timer();

  Integer SecondsLeft() const noexcept { return seconds_; }
  QLabel* Label1() const noexcept { return label1_; }
  QPushButton* BtnClose() const noexcept { return btnClose_; }
  QTimer* Timer1() const noexcept { return timer1_; }

  // Esc and the window's close do nothing while the count runs.
  void reject() override;

 private:
  void FormCreate();
  void ShowCount();

  Integer seconds_ = 0;
  QLabel* image_ = nullptr;
  QLabel* label1_ = nullptr;
  QPushButton* btnClose_ = nullptr;
  QTimer* timer1_ = nullptr;
};

}  // namespace halvoy
