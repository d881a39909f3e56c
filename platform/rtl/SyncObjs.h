// Synchronisation objects: critical sections, events and the locked list.
#pragma once

#include <pthread.h>

#include <atomic>

#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

// Wait without a time limit.
inline constexpr Cardinal INFINITE = 0xFFFFFFFFu;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

class TSynchroObject : public TObject {
  HALVOY_CLASS(TSynchroObject, TObject)
 public:
  virtual void Acquire() {}
  virtual void Release() {}
};

// Re-entrant: the owning thread may enter again and leaves as often as it entered. Leaving from a
// thread that does not hold it raises EAssertionFailed. Not fair: a woken waiter may lose the lock
// to a thread that comes later.
class TCriticalSection : public TSynchroObject {
  HALVOY_CLASS(TCriticalSection, TSynchroObject)
 public:
  TCriticalSection() noexcept = default;
  ~TCriticalSection() override;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Acquire() final;
  void Release() final;
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter();

 private:
  void WaitForLock(int seen);

  // Entering uncontended is one compare-and-swap on state_ and no call into the system; a thread
  // that finds it held sleeps on it (0 free, 1 held, 2 held and a thread may be asleep on it).
  std::atomic<int> state_{0};
  // The holder's thread id, 0 when free: only the holder writes its own id or clears it, so a
  // thread reading its own id here holds the lock.
  std::atomic<TThreadID> owner_{0};
  Cardinal depth_ = 0;  // entries of the holder; only the holder touches it
};

// Holds a critical section for a scope; a null section is nothing to hold.
class TSectionGuard {
 public:
  explicit TSectionGuard(TCriticalSection* section) : section_(section) {
    if (section_ != nullptr) section_->Enter();
  }
  ~TSectionGuard() {
    if (section_ != nullptr) section_->Leave();
  }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  TCriticalSection* section_;
};

// A manual-reset event stays signalled until ResetEvent and releases every waiter; an
// auto-reset event releases one waiter and resets itself.
class TEvent : public TSynchroObject {
  HALVOY_CLASS(TEvent, TSynchroObject)
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false) noexcept;
  ~TEvent() override;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Timeout in milliseconds or INFINITE; 0 tests the state without waiting.
  TWaitResult WaitFor(Cardinal timeout = INFINITE);

  void Acquire() override { WaitFor(INFINITE); }
  void Release() override {}

  bool ManualReset() const noexcept { return manual_reset_; }

 private:
  const bool manual_reset_;
  bool signaled_;
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
};

// A manual-reset event, initially not signalled.
class TSimpleEvent : public TEvent {
  HALVOY_CLASS(TSimpleEvent, TEvent)
 public:
  TSimpleEvent() noexcept : TEvent(true, false) {}
};

// A list of pointers behind a critical section.
class TThreadList : public TObject {
  HALVOY_CLASS(TThreadList, TObject)
 public:
  TThreadList();
  ~TThreadList() override;
  TThreadList(const TThreadList&) = delete;
  TThreadList& operator=(const TThreadList&) = delete;

  // Adding an item that is already listed: ignored (default), added again, or EListError.
  void Add(void* item);
  void Remove(void* item);
  void Clear();
  // Enters the lock and returns the list; pair with UnlockList.
  TList* LockList();
  void UnlockList();

  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates value) noexcept { duplicates_ = value; }

 private:
  TOwned<TList> list_;
  TCriticalSection lock_;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace halvoy
