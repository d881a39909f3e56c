#include "platform/ui/QtDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysTime.h"
#include "platform/ui/PostedEvent.h"

namespace halvoy {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// PumpUntil re-reads the (possibly injected) clock at least this often while it waits.
constexpr UInt64 kMaxIdleWait = 50;

}  // namespace

// Lives on the dispatcher's thread: receives the wake-ups posted from any thread and owns the
// timer of the earliest window timer.
class TQtDispatcher::TWaker : public QObject {
 public:
  explicit TWaker(TQtDispatcher* owner) : owner_(owner) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { owner_->OnWake(); });
  }
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    owner_->OnWake();
    return true;
  }
  QTimer timer_;

 private:
  TQtDispatcher* owner_;
};

TQtDispatcher::TQtDispatcher(TClock clock)
    : clock_(clock ? std::move(clock) : TClock(&GetTickCount64)), queue_(clock_) {
  if (QCoreApplication::instance() == nullptr) {
    throw EInvalidOperation("The dispatcher needs the application object");
  }
  waker_ = std::make_unique<TWaker>(this);
}

// Uninstalled first, so no thread posts through it while it goes.
TQtDispatcher::~TQtDispatcher() { UninstallDispatcher(this); }

bool TQtDispatcher::PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam, NativeInt lParam) {
  if (!queue_.PostMessage(handler, msg, wParam, lParam)) return false;
  Wake();
  return true;
}

void TQtDispatcher::Post(TThreadMethod method) {
  if (!method) return;
  queue_.Post(method);
  Wake();
}

NativeUInt TQtDispatcher::SetTimer(TMessageHandler handler, NativeUInt id, Cardinal interval) {
  const NativeUInt result = queue_.SetTimer(handler, id, interval);
  if (result != 0) {
    // The Qt timer belongs to the loop's thread; another thread has the loop re-arm it.
    if (QThread::currentThread() == waker_->thread()) {
      ArmTimer();
    } else {
      Wake();
    }
  }
  return result;
}

// A timer that goes away leaves at most one early wake-up behind, which re-arms for the rest.
bool TQtDispatcher::KillTimer(TMessageHandler handler, NativeUInt id) {
  return queue_.KillTimer(handler, id);
}

void TQtDispatcher::ReleaseHandler(TMessageHandler handler) { queue_.ReleaseHandler(handler); }

void TQtDispatcher::ProcessMessages() {
  QCoreApplication::processEvents();
  Pump();
}

Integer TQtDispatcher::Pump() {
  // Armed before too, for the timers due later than a handler that runs a modal loop.
  ArmTimer();
  const Integer count = queue_.Pump();
  ArmTimer();
  return count;
}

bool TQtDispatcher::PumpUntil(const std::function<bool()>& pred, Cardinal timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  QTimer tick;  // wakes the wait to look at the clocks again
  tick.setSingleShot(true);
  for (;;) {
    Pump();
    if (pred()) return true;
    const Clock::time_point real_now = Clock::now();
    if (real_now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - real_now).count();
    tick.start(static_cast<int>(std::min<UInt64>(static_cast<UInt64>(left), kMaxIdleWait)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

void TQtDispatcher::Wake() {
  if (!wake_pending_.exchange(true, std::memory_order_acq_rel)) {
    QEvent* event = nullptr;
    {
      const TMakingPostedEvent making;  // posted from any thread
      event = new QEvent(kWakeEvent);
    }
    QCoreApplication::postEvent(waker_.get(), event);
  }
}

void TQtDispatcher::OnWake() {
  // Cleared before the pump, so a post made while it runs wakes the loop again; and with work
  // queued, one wake-up goes ahead of the pump: a handler that runs a modal loop finds it there
  // and the rest of the queue runs inside that loop.
  wake_pending_.store(false, std::memory_order_release);
  if (queue_.PendingCount() > 1) Wake();
  Pump();
}

void TQtDispatcher::ArmTimer() {
  const std::optional<UInt64> due = queue_.NextTimerDue();
  if (!due) {
    waker_->timer_.stop();
    return;
  }
  const UInt64 now = clock_();
  const UInt64 wait = *due > now ? *due - now : 0;
  waker_->timer_.start(static_cast<int>(std::min<UInt64>(wait, std::numeric_limits<int>::max())));
}

}  // namespace halvoy
