#include "platform/rtl/SyncObjs.h"

#include <cerrno>
#include <ctime>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TSynchroObject, TObject)
HALVOY_CLASS_IMPL(TCriticalSection, TSynchroObject)
HALVOY_CLASS_IMPL(TEvent, TSynchroObject)
HALVOY_CLASS_IMPL(TSimpleEvent, TEvent)

namespace {

const char* const SDuplicateItem = "List does not allow duplicates ($0%x)";

// The pthread calls below fail only on misuse of the object (destroyed, not owned).
void Check(int rc, const char* what) {
  if (rc != 0) AssertFailed(what);
}

}  // namespace

// --- TCriticalSection

TCriticalSection::TCriticalSection() noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(&mutex_); }

void TCriticalSection::Acquire() { Check(pthread_mutex_lock(&mutex_), "Critical section lock failed"); }

void TCriticalSection::Release() {
  Check(pthread_mutex_unlock(&mutex_), "Critical section released by a thread that does not hold it");
}

bool TCriticalSection::TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }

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
