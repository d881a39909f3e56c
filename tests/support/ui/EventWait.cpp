/*
 * Turns the event loop in bounded steps, so a test can wait for other work without hanging, and
 * sends key presses straight to a widget.
 */
#include "tests/support/ui/EventWait.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace halvoy::test {

bool ProcessEventsUntil(const std::function<bool()>& condition, int seconds) {
  constexpr int kSliceMs = 25;
  // Ten seconds make 400 slices.
  const int slices = seconds * 1000 / kSliceMs;
  for (int slice = 0; slice < slices; ++slice) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer::singleShot(kSliceMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Catches a condition met during the last slice.
  return condition();
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void TypeText(QWidget& widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&widget, &press);
  }
}

}  // namespace halvoy::test
