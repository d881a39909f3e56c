/*
 * Keeps the process-wide dispatcher pointer and implements a dispatcher with a message queue and
 * timers. Threads add work under the state mutex; whoever calls Pump or PumpUntil takes it out and
 * runs it with that mutex released, so handlers may post, change timers or pump again. Queued
 * items run first, then the timers that are due, and the queue is drained again after each timer.
 * The free posting functions take the global lock before the dispatcher's own mutex, and that
 * order must be kept.
 */
#include "platform/rtl/Dispatcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

namespace {

std::atomic<TDispatcher*> g_dispatcher{nullptr};
// Held while another thread posts through the dispatcher and while it is exchanged.
std::mutex g_dispatcher_lock;

// The system's shortest timer interval.
constexpr UInt64 kMinTimerInterval = 10;
// PumpUntil re-reads the (possibly injected) clock at least this often while it waits.
constexpr UInt64 kMaxIdleWait = 50;

}  // namespace

// Takes no lock, so the pointer is a snapshot; the caller has to know that the dispatcher outlives
// its use.
TDispatcher* CurrentDispatcher() noexcept { return g_dispatcher.load(std::memory_order_acquire); }

TDispatcher* SetDispatcher(TDispatcher* dispatcher) {
  std::lock_guard lock(g_dispatcher_lock);
  // Returns the previous dispatcher, which lets a caller put it back later.
  return g_dispatcher.exchange(dispatcher, std::memory_order_acq_rel);
}

void UninstallDispatcher(TDispatcher* dispatcher) noexcept {
  std::lock_guard lock(g_dispatcher_lock);
  // Clears the pointer only while it still names this dispatcher, so destroying an old one does
  // not remove its successor.
  g_dispatcher.compare_exchange_strong(dispatcher, nullptr, std::memory_order_acq_rel);
}

bool PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam, NativeInt lParam) {
  // Held through the call, so the dispatcher cannot be uninstalled halfway. An implementation must
  // therefore not run handlers from inside PostMessage: a handler that posted again would block on
  // this lock.
  std::lock_guard lock(g_dispatcher_lock);
  TDispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire);
  return dispatcher != nullptr && dispatcher->PostMessage(handler, msg, wParam, lParam);
}

bool PostToMainThread(TThreadMethod method) {
  std::lock_guard lock(g_dispatcher_lock);
  TDispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire);
  if (dispatcher == nullptr || !method) return false;
  dispatcher->Post(method);
  return true;
}

// The mutex guards the queue, the timers and next_serial alike.
struct TPumpDispatcher::TState {
  struct TItem {
    TMessageHandler handler;  // unassigned for a posted call
    TMessage message;
    TThreadMethod method;
  };
  struct TTimer {
    TMessageHandler handler;
    NativeUInt id;
    UInt64 interval;
    UInt64 due;
    UInt64 serial;  // new for each (re)start, so a restarted timer is not fired by a stale pass
  };

  mutable std::mutex mutex;
  std::condition_variable cond;
  std::deque<TItem> queue;
  std::vector<TTimer> timers;
  UInt64 next_serial = 1;
};

TPumpDispatcher::TPumpDispatcher(TClock clock)
    : state_(std::make_unique<TState>()), clock_(clock ? std::move(clock) : TClock(&GetTickCount64)) {}

// Waits for a post in progress through the global functions and unhooks the pointer while state_
// still exists.
TPumpDispatcher::~TPumpDispatcher() { UninstallDispatcher(this); }

bool TPumpDispatcher::PostMessage(TMessageHandler handler, Cardinal msg, NativeUInt wParam,
                                  NativeInt lParam) {
  if (!handler) return false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back({handler, TMessage{msg, wParam, lParam, 0}, nullptr});
  }
  // Notified after the mutex is released, so the woken thread does not run straight into it.
  state_->cond.notify_all();
  return true;
}

void TPumpDispatcher::Post(TThreadMethod method) {
  if (!method) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back({nullptr, TMessage{}, method});
  }
  state_->cond.notify_all();
}

NativeUInt TPumpDispatcher::SetTimer(TMessageHandler handler, NativeUInt id, Cardinal interval) {
  if (!handler || id == 0) return 0;
  // An interval of 0 becomes 10 ms.
  const UInt64 step = std::max<UInt64>(interval, kMinTimerInterval);
  // Read before locking, so an injected clock does not run under the mutex.
  const UInt64 now = clock_();
  {
    std::lock_guard lock(state_->mutex);
    const UInt64 serial = state_->next_serial++;
    // Handler and id together identify a timer. Setting it again restarts it with a new interval,
    // due time and serial instead of adding a second one.
    auto it = std::find_if(state_->timers.begin(), state_->timers.end(),
                           [&](const TState::TTimer& t) { return t.handler == handler && t.id == id; });
    if (it != state_->timers.end()) {
      *it = {handler, id, step, now + step, serial};
    } else {
      state_->timers.push_back({handler, id, step, now + step, serial});
    }
  }
  state_->cond.notify_all();
  return id;
}

bool TPumpDispatcher::KillTimer(TMessageHandler handler, NativeUInt id) {
  std::lock_guard lock(state_->mutex);
  // Timers are fired straight from this list and not through the queue, so no timer message is
  // left behind there.
  return std::erase_if(state_->timers,
                       [&](const TState::TTimer& t) { return t.handler == handler && t.id == id; }) != 0;
}

void TPumpDispatcher::ReleaseHandler(TMessageHandler handler) {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->timers, [&](const TState::TTimer& t) { return t.handler == handler; });
  // Posted calls have no handler and stay queued. An item that DrainQueue has already taken out is
  // beyond reach here and still runs.
  std::erase_if(state_->queue, [&](const TState::TItem& i) { return i.handler && i.handler == handler; });
}

Integer TPumpDispatcher::PendingCount() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<Integer>(state_->queue.size());
}

std::optional<UInt64> TPumpDispatcher::NextTimerDue() const {
  std::lock_guard lock(state_->mutex);
  std::optional<UInt64> due;
  // Stays empty without timers; an overdue timer yields a time in the past.
  for (const TState::TTimer& t : state_->timers) due = std::min(due.value_or(t.due), t.due);
  return due;
}

namespace {

template <class F>
void RunHandler(F&& call) {
  // The exception is caught per handler, so it does not unwind through the pump's loops; the item
  // still counts as processed.
  try {
    call();
  } catch (...) {
    HandleException(nullptr);
  }
}

}  // namespace

Integer TPumpDispatcher::DrainQueue() {
  Integer count = 0;
  // Also runs whatever the handlers post meanwhile, so a handler that reposts itself each time
  // keeps this loop from ending.
  for (;;) {
    TState::TItem item;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) break;
      // The item is copied out and removed before it runs, so a nested pump inside the handler
      // does not see it again.
      item = state_->queue.front();
      state_->queue.pop_front();
    }
    if (item.handler) {
      RunHandler([&] { item.handler(item.message); });
    } else {
      RunHandler([&] { item.method(); });
    }
    ++count;
  }
  return count;
}

Integer TPumpDispatcher::Pump() {
  Integer count = DrainQueue();
  const UInt64 now = clock_();
  // Serials are collected instead of iterators, because the handlers run below may add or erase
  // timers.
  std::vector<std::pair<UInt64, UInt64>> due;  // (due time, serial)
  {
    std::lock_guard lock(state_->mutex);
    for (const TState::TTimer& t : state_->timers) {
      if (t.due <= now) due.emplace_back(t.due, t.serial);
    }
  }
  // Earliest due time first; equal times run in the order the timers were started.
  std::sort(due.begin(), due.end());
  for (const auto& entry : due) {
    const UInt64 serial = entry.second;
    TMessageHandler handler;
    TMessage message{WM_TIMER, 0, 0, 0};
    {
      std::lock_guard lock(state_->mutex);
      auto it = std::find_if(state_->timers.begin(), state_->timers.end(),
                             [&](const TState::TTimer& t) { return t.serial == serial; });
      // Killed or restarted by a handler that ran before it, or fired already by a pump that a
      // handler ran inside this one (a modal loop): a window gets one timer message per interval.
      if (it == state_->timers.end() || it->due > now) continue;
      // Moved on before the handler runs, so that a nested pump does not fire it again at once.
      // Counting from now drops missed intervals: with interval 100 and due 1000, a pump at 1350
      // fires once and sets 1450.
      it->due = now + it->interval;
      handler = it->handler;
      message.WParam = it->id;
    }
    RunHandler([&] { handler(message); });
    ++count;
    count += DrainQueue();
  }
  return count;
}

bool TPumpDispatcher::PumpUntil(const std::function<bool()>& pred, Cardinal timeout) {
  using Clock = std::chrono::steady_clock;
  // The timeout uses the steady clock, so it expires even if the injected clock stands still.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    // Comes before the deadline check, so even a timeout of 0 pumps once and tests pred once.
    Pump();
    if (pred()) return true;
    const Clock::time_point real_now = Clock::now();
    if (real_now >= deadline) return false;
    // Rounded up, so a remainder below one millisecond waits 1 ms instead of spinning with 0.
    UInt64 wait =
        static_cast<UInt64>(std::chrono::ceil<std::chrono::milliseconds>(deadline - real_now).count());
    const UInt64 now = clock_();
    std::unique_lock lock(state_->mutex);
    for (const TState::TTimer& t : state_->timers) wait = std::min(wait, t.due > now ? t.due - now : 0);
    wait = std::min(wait, kMaxIdleWait);
    // The queue is tested under the mutex before sleeping, so an item posted since Pump is not
    // missed. Only a queued item ends the wait early; a timer started meanwhile is noticed when
    // the capped wait runs out.
    state_->cond.wait_for(lock, std::chrono::milliseconds(wait), [&] { return !state_->queue.empty(); });
  }
}

}  // namespace halvoy
