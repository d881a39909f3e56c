// The main thread's message queue driven by Qt's event loop.
#pragma once

#include <atomic>
#include <memory>

#include "platform/rtl/Dispatcher.h"

namespace halvoy {

// The queue and timers of TPumpDispatcher, run by the Qt event loop of the thread that builds it
// (the main thread, once the application exists): a post from any thread wakes the loop, a Qt
// timer wakes it when the earliest window timer is due. Handlers therefore also run inside modal
// loops, as window messages do.
class TQtDispatcher : public TDispatcher {
 public:
  using TClock = TPumpDispatcher::TClock;

  // Needs the application object; the default clock reads GetTickCount64.
  explicit TQtDispatcher(TClock clock = {});
  ~TQtDispatcher() override;

  bool PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam, NativeInt lParam) override;
  void Post(TThreadMethod method) override;
  NativeUInt SetTimer(TMessageHandler handler, NativeUInt id, Cardinal interval) override;
  bool KillTimer(TMessageHandler handler, NativeUInt id) override;
  void ReleaseHandler(TMessageHandler handler) override;
  // Qt's pending events (paints, input, the wake-ups), then what is queued and due.
  void ProcessMessages() override;

  // Runs what is queued and due now without Qt's other events; the number of handlers run.
  Integer Pump();
  // Runs the event loop until pred() holds; false when timeout milliseconds of real time pass
  // first. For tests and waits that must keep the screen alive.
  bool PumpUntil(const std::function<bool()>& pred, Cardinal timeout);
  Integer PendingCount() const { return queue_.PendingCount(); }

 private:
  class TWaker;
  void Wake();
  void OnWake();
  void ArmTimer();

  TClock clock_;
  TPumpDispatcher queue_;
  std::atomic<bool> wake_pending_{false};
  std::unique_ptr<TWaker> waker_;
};

}  // namespace halvoy
