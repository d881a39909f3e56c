#include "tests/support/ui/EventWait.h"

#include <QEventLoop>
#include <QTimer>

namespace halvoy::test {

bool ProcessEventsUntil(const std::function<bool()>& condition) {
  constexpr int kSliceMs = 25;
  constexpr int kSlices = 400;
  for (int slice = 0; slice < kSlices; ++slice) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer::singleShot(kSliceMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return condition();
}

}  // namespace halvoy::test
