/*
 * A modal notice whose single button unlocks when a one-second timer has counted down. The
 * button's enabled state is the lock: the tick opens it at zero, and reject looks at it before
 * letting the dialog go. ShowCountdown sets up count, text, lock and timer, then blocks until the
 * notice is closed.
 */
#include "app/foundation/printers/MessageDlgWithTimer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The label's two sentences, on two lines.
String CountdownText(Integer seconds) {
  return Format(Utf8ToAnsi("스풀 재설정중입니다.\r\n이 창은 %d초 뒤에 닫을 수 있습니다."), {seconds});
}

// The label breaks the line at the line feed alone, so the carriage return is taken out.
QString LabelText(const String& text) {
  QString shown = ToQString(text);
  shown.remove(QLatin1Char('\r'));
  return shown;
}

}  // namespace

TfmMessageDlgWithTimer::TfmMessageDlgWithTimer() {
  setObjectName(QStringLiteral("fmMessageDlgWithTimer"));
  // No border icons: nothing closes the notice but its button.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("스풀 재실행 안내"));
  setFixedSize(364, 120);

  image_ = new QLabel(this);
  image_->setObjectName(QStringLiteral("Image"));
  image_->setGeometry(16, 16, 48, 48);

  label1_ = new QLabel(this);
  label1_->setObjectName(QStringLiteral("Label1"));
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(13);
  label1_->setFont(font);
  label1_->setGeometry(80, 20, 270, 48);
  label1_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  btnClose_ = new QPushButton(QStringLiteral("확인"), this);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  btnClose_->setGeometry(264, 82, 88, 28);
  connect(btnClose_, &QPushButton::clicked, this, [this] { done(mrOk); });

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });

  FormCreate();
}

void TfmMessageDlgWithTimer::FormCreate() {
  // The information symbol of the program's message boxes.
  image_->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  image_->setScaledContents(true);
}

void TfmMessageDlgWithTimer::ShowCount() { label1_->setText(LabelText(CountdownText(seconds_))); }

// The timer starts before ShowModal because that call returns when the notice has been closed; the
// ticks arrive through its event loop. From 5 the label runs from 5 to 0 and the button opens
// after five seconds; a count of 0 still waits for the first tick.
void TfmMessageDlgWithTimer::ShowCountdown(Integer seconds) {
  seconds_ = seconds;
  ShowCount();
  btnClose_->setEnabled(false);
  timer1_->start();
  ShowModal(*this);
  timer1_->stop();
}

void TfmMessageDlgWithTimer::Timer1Timer() {
  --seconds_;
  ShowCount();
  if (seconds_ <= 0) {
    btnClose_->setEnabled(true);
    timer1_->stop();
  }
}

// Qt leads both Esc and the window's close here. The button ends the dialog through done and so
// does not pass this test.
void TfmMessageDlgWithTimer::reject() {
  if (btnClose_->isEnabled()) QDialog::reject();
}

}  // namespace halvoy
