#include "platform/rtl/Threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TThread, TObject)

// --- Calls handed to the main thread

namespace {

struct TSyncRequest {
  TSyncRequest(TThread* t, TThreadMethod m, bool q) noexcept : thread(t), method(m), queued(q) {}
  TThread* thread;
  TThreadMethod method;
  bool queued;
  bool done = false;
  std::exception_ptr error;
};

// Requests waiting for the main thread. A synchronous request lives on its caller's stack until
// done; a queued one is owned by the list.
struct TSyncList {
  std::mutex mutex;
  std::condition_variable done;
  std::deque<TSyncRequest*> requests;
  // Threads being freed by their owner: their queued calls are dropped, also ones queued later.
  std::vector<const TThread*> dropping;
  // Wakes the main thread: a request arrived or a thread ended.
  TEvent wake{false, false};
};

// Never destroyed: a thread left running when the program ends (a free-on-terminate refresh)
// still frees the threads it owns, which asks this list, after the static objects are gone.
TSyncList& SyncList() {
  static TSyncList* const list = new TSyncList;
  return *list;
}

void CheckSynchronizeThunk(void*) { CheckSynchronize(0); }

// A request arrived: the main thread runs it from its message loop or from WaitFor.
void WakeMainThread() {
  SyncList().wake.SetEvent();
  PostToMainThread(TThreadMethod(nullptr, &CheckSynchronizeThunk));
}

// Runs the requests in order, each outside the lock. Main thread only.
bool ProcessSyncRequests() {
  TSyncList& list = SyncList();
  bool any = false;
  for (;;) {
    TSyncRequest* request;
    {
      std::lock_guard lock(list.mutex);
      if (list.requests.empty()) break;
      request = list.requests.front();
      list.requests.pop_front();
    }
    any = true;
    if (request->queued) {
      std::unique_ptr<TSyncRequest> owned(request);
      try {
        owned->method();
      } catch (...) {
        HandleException(nullptr);
      }
    } else {
      try {
        request->method();
      } catch (...) {
        request->error = std::current_exception();
      }
      {
        std::lock_guard lock(list.mutex);
        request->done = true;
      }
      list.done.notify_all();
    }
  }
  return any;
}

// Caller holds the list's lock.
void EraseQueuedRequests(TSyncList& list, const TThread* thread) {
  std::erase_if(list.requests, [&](TSyncRequest* r) {
    if (!r->queued || r->thread != thread) return false;
    delete r;
    return true;
  });
}

void RemoveQueuedRequests(const TThread* thread) {
  TSyncList& list = SyncList();
  std::lock_guard lock(list.mutex);
  EraseQueuedRequests(list, thread);
}

// While the owner waits for a thread in Free, the wait serves Synchronize calls (OnTerminate's
// among them) but must not run queued calls addressed to the owner it is tearing down.
class TDropQueuedRequests {
 public:
  explicit TDropQueuedRequests(const TThread* thread) : thread_(thread) {
    TSyncList& list = SyncList();
    std::lock_guard lock(list.mutex);
    EraseQueuedRequests(list, thread_);
    list.dropping.push_back(thread_);
  }
  ~TDropQueuedRequests() {
    TSyncList& list = SyncList();
    std::lock_guard lock(list.mutex);
    std::erase(list.dropping, thread_);
  }
  TDropQueuedRequests(const TDropQueuedRequests&) = delete;
  TDropQueuedRequests& operator=(const TDropQueuedRequests&) = delete;

 private:
  const TThread* thread_;
};

}  // namespace

bool CheckSynchronize(Integer timeout) {
  if (!IsMainThread()) {
    throw EThread(Format("CheckSynchronize called from thread $%x, which is NOT the main thread",
                         {GetCurrentThreadId()}));
  }
  if (timeout > 0) SyncList().wake.WaitFor(static_cast<Cardinal>(timeout));
  return ProcessSyncRequests();
}

void TThread::Synchronize(TThread* thread, TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  TSyncRequest request{thread, method, false};
  TSyncList& list = SyncList();
  {
    std::lock_guard lock(list.mutex);
    list.requests.push_back(&request);
  }
  WakeMainThread();
  {
    std::unique_lock lock(list.mutex);
    list.done.wait(lock, [&] { return request.done; });
  }
  if (request.error) std::rethrow_exception(request.error);
}

void TThread::Queue(TThread* thread, TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto request = std::make_unique<TSyncRequest>(thread, method, true);
  TSyncList& list = SyncList();
  {
    std::lock_guard lock(list.mutex);
    if (std::ranges::find(list.dropping, thread) != list.dropping.end()) return;
    list.requests.push_back(request.release());
  }
  WakeMainThread();
}

// --- TThread

struct TThread::TState {
  std::mutex mutex;
  std::condition_variable cond;
  pthread_t handle{};
  std::atomic<TThreadID> thread_id{0};
  bool create_suspended;
  bool started = false;
  bool released = false;       // Start has seen the thread id
  bool done = false;           // the thread routine has finished its work, OnTerminate included
  bool external_free = false;  // someone else is freeing the thread: it must not free itself
  bool self_free = false;      // the thread frees itself; set on the thread before Free
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> free_on_terminate{false};
  Integer return_value = 0;
  std::exception_ptr fatal;
  TObject* fatal_object = nullptr;
  TNotifyEvent on_terminate;
  TThreadPriority priority = tpNormal;

  explicit TState(bool suspended) : create_suspended(suspended) {}
};

TThread::TThread(bool createSuspended) : state_(std::make_unique<TState>(createSuspended)) {}

TThread::~TThread() {
  if (state_->started && !state_->self_free) pthread_join(state_->handle, nullptr);
  RemoveQueuedRequests(this);
}

void TThread::AfterConstruction() {
  if (!state_->create_suspended) Start();
}

void TThread::BeforeDestruction() {
  // Queued calls of this thread must not reach the main thread once its parts go away.
  {
    std::lock_guard lock(state_->mutex);
    state_->external_free = !state_->self_free;
  }
  if (!state_->external_free) {
    RemoveQueuedRequests(this);
    return;
  }
  Terminate();
  TDropQueuedRequests drop(this);
  // A thread never started still runs its routine, which skips Execute and calls OnTerminate.
  try {
    Resume();
  } catch (const EThread&) {
    return;  // could not be started: nothing runs, nothing to wait for
  }
  WaitUntilDone();
}

void TThread::Start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started) throw EThread("Cannot call Start on a running or suspended thread");
    state_->started = true;
  }
  const int rc = pthread_create(&state_->handle, nullptr, &TThread::ThreadProc, this);
  if (rc != 0) {
    {
      std::lock_guard lock(state_->mutex);
      state_->started = false;
    }
    throw EThread(Format("Thread creation error: %s", {SysErrorMessage(rc)}));
  }
  // The thread waits for the release, so it cannot free itself while Start still looks at it.
  std::unique_lock lock(state_->mutex);
  state_->cond.wait(lock, [&] { return state_->thread_id.load() != 0; });
  state_->released = true;
  state_->cond.notify_all();
}

void TThread::Resume() {
  if (Suspended()) Start();
}

void TThread::Terminate() {
  state_->terminated = true;
  TerminatedSet();
}

Cardinal TThread::WaitFor() {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->started) throw EThread("Cannot call WaitFor on a thread that was not started");
    if (pthread_equal(state_->handle, pthread_self())) throw EThread("A thread cannot wait for itself");
    if (state_->free_on_terminate) throw EThread("Cannot call WaitFor on a thread that frees itself");
  }
  WaitUntilDone();
  return static_cast<Cardinal>(ReturnValue());
}

void TThread::WaitUntilDone() {
  auto done = [&] {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  };
  if (IsMainThread()) {
    // The thread may be waiting in Synchronize (OnTerminate does): serve it meanwhile.
    TSyncList& list = SyncList();
    for (;;) {
      ProcessSyncRequests();
      if (done()) break;
      list.wake.WaitFor(INFINITE);
    }
  } else {
    std::unique_lock lock(state_->mutex);
    state_->cond.wait(lock, [&] { return state_->done; });
  }
}

void* TThread::ThreadProc(void* arg) {
  static_cast<TThread*>(arg)->Run();
  return nullptr;
}

void TThread::Run() {
  {
    std::unique_lock lock(state_->mutex);
    state_->thread_id = GetCurrentThreadId();
    state_->cond.notify_all();
    state_->cond.wait(lock, [&] { return state_->released; });
  }

  // Keeps the exception in flight; anything but one of our classes becomes an Exception.
  auto capture = [this] {
    std::exception_ptr error = std::current_exception();
    try {
      std::rethrow_exception(error);
    } catch (const TObject&) {
    } catch (const std::exception& e) {
      error = std::make_exception_ptr(Exception(e.what()));
    } catch (...) {
      error = std::make_exception_ptr(Exception("Unknown exception in thread"));
    }
    state_->fatal = error;
    try {
      std::rethrow_exception(error);
    } catch (TObject& object) {
      state_->fatal_object = &object;  // the object held by the exception_ptr
    }
  };

  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      capture();
    }
  }
  const bool free_thread = FreeOnTerminate();
  state_->finished = true;
  try {
    DoTerminate();
  } catch (...) {
    if (!state_->fatal) capture();
  }
  bool self_free;
  {
    std::lock_guard lock(state_->mutex);
    self_free = free_thread && !state_->external_free;
    state_->self_free = self_free;
    state_->done = !self_free;
  }
  if (self_free) {
    pthread_detach(pthread_self());
    Free();
    return;
  }
  state_->cond.notify_all();
  // For a WaitFor on the main thread. The owner may free the thread as soon as it sees done;
  // the destructor joins, so the members live until the routine has returned.
  SyncList().wake.SetEvent();
}

void TThread::DoTerminate() {
  if (state_->on_terminate) Synchronize(MakeMethod<&TThread::CallOnTerminate>(this));
}

void TThread::CallOnTerminate() {
  if (state_->on_terminate) state_->on_terminate(this);
}

bool TThread::Terminated() const noexcept { return state_->terminated; }
bool TThread::Finished() const noexcept { return state_->finished; }

bool TThread::Suspended() const noexcept {
  std::lock_guard lock(state_->mutex);
  return !state_->started;
}

bool TThread::FreeOnTerminate() const noexcept { return state_->free_on_terminate; }
void TThread::SetFreeOnTerminate(bool value) noexcept { state_->free_on_terminate = value; }
TObject* TThread::FatalException() const noexcept { return state_->fatal_object; }
std::exception_ptr TThread::FatalExceptionPtr() const noexcept { return state_->fatal; }
TNotifyEvent TThread::OnTerminate() const noexcept { return state_->on_terminate; }
void TThread::SetOnTerminate(TNotifyEvent value) noexcept { state_->on_terminate = value; }

NativeUInt TThread::Handle() const noexcept {
  std::lock_guard lock(state_->mutex);
  return state_->started ? static_cast<NativeUInt>(state_->handle) : 0;
}

TThreadID TThread::ThreadID() const noexcept { return state_->thread_id; }
TThreadPriority TThread::Priority() const noexcept { return state_->priority; }
void TThread::SetPriority(TThreadPriority value) noexcept { state_->priority = value; }
Integer TThread::ReturnValue() const noexcept { return state_->return_value; }
void TThread::SetReturnValue(Integer value) noexcept { state_->return_value = value; }

}  // namespace halvoy
