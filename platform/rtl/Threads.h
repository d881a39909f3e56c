// Threads and the hand-over of calls to the main thread.
#pragma once

#include <exception>
#include <memory>

#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

// Accepted and kept; threads run at the process's priority.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Subclasses override Execute. A thread not created suspended starts in AfterConstruction, so
// build it with Create<T>(...) / MakeOwned<T>(...). Freeing a running thread terminates it and
// waits for it, serving its Synchronize calls and dropping its queued ones; a thread with FreeOnTerminate
// frees itself once Execute has returned and OnTerminate has run, and must then not be freed by anyone else.
class TThread : public TObject {
  HALVOY_CLASS(TThread, TObject)
 public:
  explicit TThread(bool createSuspended = false);
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Runs a thread that was created suspended; EThread when it was started already.
  void Start();
  // Start for a thread not started yet, nothing otherwise.
  void Resume();
  // Sets Terminated; Execute is expected to look at it and return.
  void Terminate();
  // Waits until the thread has ended (OnTerminate included) and returns its ReturnValue. On the
  // main thread, calls that threads hand over by Synchronize and Queue run meanwhile.
  Cardinal WaitFor();

  bool Terminated() const noexcept;
  // Execute has returned.
  bool Finished() const noexcept;
  // Not started yet.
  bool Suspended() const noexcept;
  bool FreeOnTerminate() const noexcept;
  void SetFreeOnTerminate(bool value) noexcept;
  // The exception that ended Execute, or nullptr; owned by the thread. Other than our
  // Exception classes, a std::exception is kept as an Exception with its text.
  TObject* FatalException() const noexcept;
  std::exception_ptr FatalExceptionPtr() const noexcept;
  // Called through Synchronize, on the main thread, when the thread ends.
  TNotifyEvent OnTerminate() const noexcept;
  void SetOnTerminate(TNotifyEvent value) noexcept;
  // The pthread handle and the kernel thread id; 0 before the thread starts.
  NativeUInt Handle() const noexcept;
  TThreadID ThreadID() const noexcept;
  TThreadPriority Priority() const noexcept;
  void SetPriority(TThreadPriority value) noexcept;

  // Runs the method on the main thread and waits for it; an exception it raises is raised
  // again here. Called on the main thread, the method runs at once.
  void Synchronize(TThreadMethod method) { Synchronize(this, method); }
  static void Synchronize(TThread* thread, TThreadMethod method);
  // Hands the method to the main thread without waiting; queued calls of a thread that is
  // freed before they ran are dropped. On the main thread, the method runs at once.
  void Queue(TThreadMethod method) { Queue(this, method); }
  static void Queue(TThread* thread, TThreadMethod method);

 protected:
  virtual void Execute() = 0;
  // Calls OnTerminate through Synchronize; runs on the thread itself.
  virtual void DoTerminate();
  // Hook for Terminate, e.g. to signal an event the thread waits on.
  virtual void TerminatedSet() {}

  Integer ReturnValue() const noexcept;
  void SetReturnValue(Integer value) noexcept;

 private:
  struct TState;
  static void* ThreadProc(void* arg);
  void Run();
  void WaitUntilDone();
  void CallOnTerminate();

  std::unique_ptr<TState> state_;
};

// Runs the calls handed to the main thread (main thread only; EThread elsewhere). With a
// timeout > 0, first waits up to that many milliseconds for one to arrive. Returns whether any
// call ran. The dispatcher runs this whenever a call is handed over.
bool CheckSynchronize(Integer timeout = 0);

}  // namespace halvoy
