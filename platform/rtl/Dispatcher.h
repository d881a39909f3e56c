// The main thread's message queue: posted messages, posted calls and window timers.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/rtl/Method.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The timer message and the first message number free for the program's own use.
inline constexpr Cardinal WM_TIMER = 0x0113;
inline constexpr Cardinal WM_USER = 0x0400;

struct TMessage {
  Cardinal Msg = 0;
  NativeUInt WParam = 0;
  NativeInt LParam = 0;
  NativeInt Result = 0;
};

// What a hidden window's procedure becomes: a method taking the message.
using TMessageHandler = TMethod<void(TMessage& Message)>;
// A call posted to the main thread.
using TThreadMethod = TMethod<void()>;

// Runs handlers on the main thread. Posting is allowed from any thread; handlers run on the
// thread that pumps (the main thread). An exception escaping a handler goes to HandleException
// and the queue goes on.
class TDispatcher {
 public:
  TDispatcher() = default;
  TDispatcher(const TDispatcher&) = delete;
  TDispatcher& operator=(const TDispatcher&) = delete;
  virtual ~TDispatcher() = default;

  // Queues the message for the handler; false when the handler is not assigned.
  virtual bool PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam, NativeInt lParam) = 0;
  // Queues a call, in order with the posted messages.
  virtual void Post(TThreadMethod method) = 0;
  // Starts or restarts the handler's timer id: the handler gets WM_TIMER with WParam = id every
  // interval milliseconds (0 counts as 10). A timer that is late fires once, not once per missed
  // interval. Returns the id, or 0 when the handler is not assigned or id is 0.
  virtual NativeUInt SetTimer(TMessageHandler handler, NativeUInt id, Cardinal interval) = 0;
  // Stops the timer; false when the handler has no timer with that id.
  virtual bool KillTimer(TMessageHandler handler, NativeUInt id) = 0;
  // The handler goes away (its window is destroyed): drops its queued messages and timers.
  virtual void ReleaseHandler(TMessageHandler handler) = 0;
  // Runs what is pending now, on the main thread.
  virtual void ProcessMessages() = 0;
};

// The dispatcher in use, or nullptr. Not owned. For the main thread; other threads post
// through PostMessage / PostToMainThread below.
TDispatcher* CurrentDispatcher() noexcept;
// Installs a dispatcher (nullptr for none) and returns the previous one, once no thread is
// posting through the previous one any more. A dispatcher uninstalls itself first thing in
// its destructor.
TDispatcher* SetDispatcher(TDispatcher* dispatcher);
// Uninstalls the dispatcher when it is the one installed; what a dispatcher's destructor calls.
void UninstallDispatcher(TDispatcher* dispatcher) noexcept;

// From any thread: posts through the current dispatcher, safe against its being uninstalled
// meanwhile. False when no dispatcher is installed or the handler is not assigned.
bool PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam, NativeInt lParam);
bool PostToMainThread(TThreadMethod method);

// A thread-safe queue pumped explicitly: for tests and programs without a user interface.
class TPumpDispatcher : public TDispatcher {
 public:
  // Milliseconds of a monotonic clock; the default reads GetTickCount64.
  using TClock = std::function<UInt64()>;

  explicit TPumpDispatcher(TClock clock = {});
  ~TPumpDispatcher() override;

  bool PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam, NativeInt lParam) override;
  void Post(TThreadMethod method) override;
  NativeUInt SetTimer(TMessageHandler handler, NativeUInt id, Cardinal interval) override;
  bool KillTimer(TMessageHandler handler, NativeUInt id) override;
  void ReleaseHandler(TMessageHandler handler) override;
  void ProcessMessages() override { Pump(); }

  // Runs every queued message and call (also those queued meanwhile), then every timer that is
  // due by the clock, earliest first, then what those queued. Returns the number of handlers run.
  Integer Pump();
  // Pumps until pred() holds, waiting for posts and timers in between; false when timeout
  // milliseconds of real time pass first.
  bool PumpUntil(const std::function<bool()>& pred, Cardinal timeout);

  // Queued messages and calls not yet run.
  Integer PendingCount() const;
  // When the earliest timer is due by the clock, or nothing when no timer runs; a dispatcher
  // driven by another event loop sleeps until then.
  std::optional<UInt64> NextTimerDue() const;

 private:
  struct TState;
  Integer DrainQueue();
  std::unique_ptr<TState> state_;
  TClock clock_;
};

}  // namespace halvoy
