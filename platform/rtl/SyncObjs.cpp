#include "platform/rtl/SyncObjs.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

const char* const SDuplicateItem = "List does not allow duplicates ($0%x)";

// The calls below fail only on misuse of the object: destroyed, not owned, or entered more often
// than its depth counts.
void Check(int rc, const char* what) {
  if (rc != 0) AssertFailed(what);
}

// A thread may enter this often before entering fails.
constexpr Cardinal kMaxDepth = 0xFFFFFFFFu;

int* FutexWord(std::atomic<int>& state) { return reinterpret_cast<int*>(&state); }

}  // namespace

}  // namespace halvoy

// Under the thread checker the section is told to it as a re-entrant mutex: it then orders what the
// section orders, reports two sections taken in opposite orders and one destroyed while held, and
// looks past the section's own atomics. The ordinary build compiles none of it. It sits below Check,
// so the line a misuse reports stays where it was.
#if defined(__SANITIZE_THREAD__)
#define HALVOY_SECTION_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVOY_SECTION_CHECKED 1
#endif
#endif
#ifdef HALVOY_SECTION_CHECKED
#include <sanitizer/tsan_interface.h>
// The section has no out-of-line constructor: its kind goes with every lock.
#define SECTION_PRE_LOCK(flags) __tsan_mutex_pre_lock(this, __tsan_mutex_write_reentrant | (flags))
#define SECTION_POST_LOCK(flags) __tsan_mutex_post_lock(this, __tsan_mutex_write_reentrant | (flags), 0)
#define SECTION_PRE_UNLOCK() __tsan_mutex_pre_unlock(this, 0)
#define SECTION_POST_UNLOCK() __tsan_mutex_post_unlock(this, 0)
#else
#define SECTION_PRE_LOCK(flags)
#define SECTION_POST_LOCK(flags)
#define SECTION_PRE_UNLOCK()
#define SECTION_POST_UNLOCK()
#endif

namespace halvoy {

HALVOY_CLASS_IMPL(TSynchroObject, TObject)
HALVOY_CLASS_IMPL(TCriticalSection, TSynchroObject)
HALVOY_CLASS_IMPL(TEvent, TSynchroObject)
HALVOY_CLASS_IMPL(TSimpleEvent, TEvent)

// --- TCriticalSection

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the lock word is the futex word");

#ifdef HALVOY_SECTION_CHECKED
TCriticalSection::~TCriticalSection() { __tsan_mutex_destroy(this, 0); }
#else
TCriticalSection::~TCriticalSection() = default;
#endif

void TCriticalSection::Acquire() {
  const TThreadID self = GetCurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == self) {
    if (depth_ == kMaxDepth) Check(EAGAIN, "Critical section lock failed");
    SECTION_PRE_LOCK(0);
    ++depth_;
    SECTION_POST_LOCK(0);
    return;
  }
  SECTION_PRE_LOCK(0);
  int seen = 0;
  if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
    WaitForLock(seen);
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  SECTION_POST_LOCK(0);
}

// Marks the lock as waited on and sleeps until a release finds it free.
void TCriticalSection::WaitForLock(int seen) {
  if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    // Returns at once when the word is no longer 2, or on a wake or a signal: all look again.
    ::syscall(SYS_futex, FutexWord(state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    seen = state_.exchange(2, std::memory_order_acquire);
  }
}

// A wrong release is refused before the checker hears of it: it raises here as in any build.
void TCriticalSection::Release() {
  if (owner_.load(std::memory_order_relaxed) != GetCurrentThreadId())
    Check(EPERM, "Critical section released by a thread that does not hold it");
  SECTION_PRE_UNLOCK();
  if (--depth_ != 0) {
    SECTION_POST_UNLOCK();
    return;
  }
  owner_.store(0, std::memory_order_relaxed);
  // A plain system call: the checker does not see it, so it needs no annotation of its own.
  if (state_.exchange(0, std::memory_order_release) == 2)
    ::syscall(SYS_futex, FutexWord(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  SECTION_POST_UNLOCK();
}

bool TCriticalSection::TryEnter() {
  const TThreadID self = GetCurrentThreadId();
  SECTION_PRE_LOCK(__tsan_mutex_try_lock);
  if (owner_.load(std::memory_order_relaxed) == self) {
    if (depth_ == kMaxDepth) {
      SECTION_POST_LOCK(__tsan_mutex_try_lock | __tsan_mutex_try_lock_failed);
      return false;
    }
    ++depth_;
    SECTION_POST_LOCK(__tsan_mutex_try_lock);
    return true;
  }
  int seen = 0;
  if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    SECTION_POST_LOCK(__tsan_mutex_try_lock | __tsan_mutex_try_lock_failed);
    return false;
  }
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  SECTION_POST_LOCK(__tsan_mutex_try_lock);
  return true;
}

// --- TEvent

TEvent::TEvent(bool manualReset, bool initialState) noexcept
    : manual_reset_(manualReset), signaled_(initialState) {
  pthread_mutex_init(&mutex_, nullptr);
  // Timed waits run on the monotonic clock, so moving the wall clock does not shorten them.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

TEvent::~TEvent() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void TEvent::SetEvent() {
  pthread_mutex_lock(&mutex_);
  signaled_ = true;
  if (manual_reset_) {
    pthread_cond_broadcast(&cond_);
  } else {
    pthread_cond_signal(&cond_);
  }
  pthread_mutex_unlock(&mutex_);
}

void TEvent::ResetEvent() {
  pthread_mutex_lock(&mutex_);
  signaled_ = false;
  pthread_mutex_unlock(&mutex_);
}

TWaitResult TEvent::WaitFor(Cardinal timeout) {
  timespec deadline{};
  if (timeout != INFINITE) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout / 1000);
    deadline.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_nsec -= 1000000000L;
      ++deadline.tv_sec;
    }
  }
  TWaitResult result = wrSignaled;
  pthread_mutex_lock(&mutex_);
  while (!signaled_) {
    const int rc = timeout == INFINITE ? pthread_cond_wait(&cond_, &mutex_)
                                       : pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    if (rc == ETIMEDOUT) {
      result = signaled_ ? wrSignaled : wrTimeout;
      break;
    }
    if (rc != 0) {
      result = wrError;
      break;
    }
  }
  if (result == wrSignaled && !manual_reset_) signaled_ = false;
  pthread_mutex_unlock(&mutex_);
  return result;
}

// --- TThreadList

HALVOY_CLASS_IMPL(TThreadList, TObject)

TThreadList::TThreadList() : list_(Create<TList>()) {}

TThreadList::~TThreadList() = default;

TList* TThreadList::LockList() {
  lock_.Enter();
  return list_.get();
}

void TThreadList::UnlockList() { lock_.Leave(); }

void TThreadList::Add(void* item) {
  TList* list = LockList();
  try {
    if (duplicates_ == dupAccept || list->IndexOf(item) == -1) {
      list->Add(item);
    } else if (duplicates_ == dupError) {
      throw EListError(SDuplicateItem, {reinterpret_cast<NativeInt>(item)});
    }
  } catch (...) {
    UnlockList();
    throw;
  }
  UnlockList();
}

void TThreadList::Remove(void* item) {
  TList* list = LockList();
  list->Remove(item);
  UnlockList();
}

void TThreadList::Clear() {
  TList* list = LockList();
  list->Clear();
  UnlockList();
}

}  // namespace halvoy
