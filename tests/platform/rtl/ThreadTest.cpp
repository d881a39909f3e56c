/*
 * Tests TThread and the calls that threads hand over to the main thread through Synchronize, Queue
 * and OnTerminate. A test gives a thread its body, lets events fix the points where the two sides
 * meet, and compares the log both wrote to with one exact string, so the order of steps is checked
 * along with the steps. Handed-over calls run when the main thread serves them, which happens in
 * WaitFor, in CheckSynchronize or by pumping a dispatcher. A plain wait on an event serves
 * nothing, and several tests rely on that to hold calls back. Logs, events and receivers are
 * locals that the threads only point to, so they must outlive the threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Threads.h"
#include "tests/platform/rtl/ExceptionSink.h"

namespace halvoy {
namespace {

// What the threads of a test report, in order, from whichever thread.
class TLog {
 public:
  void Add(const std::string& s) {
    std::lock_guard lock(mutex_);
    text_ += s + ";";
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  // Guards text_, which the main thread may read while a thread is still adding to it; Text
  // therefore returns a copy made under the lock.
  std::mutex mutex_;
  std::string text_;
};

// A thread whose body is given by the test; it notes its destruction.
class TTestThread : public TThread {
 public:
  TTestThread(bool suspended, std::function<void(TTestThread&)> body, TLog* log = nullptr,
              TEvent* destroyed = nullptr)
      : TThread(suspended), body_(std::move(body)), log_(log), destroyed_(destroyed) {}
  // The entry is added before the event is set, so a test woken by destroyed_ finds it in the log.
  // When Free is called on a running thread, the body has already ended by the time this runs: the
  // logs show "loop left" before "destroyed".
  ~TTestThread() override {
    if (log_ != nullptr) log_->Add("destroyed");
    if (destroyed_ != nullptr) destroyed_->SetEvent();
  }

  using TThread::ReturnValue;
  using TThread::SetReturnValue;

  // Set by TerminatedSet. A Terminate that comes before the body waits is not lost, because the
  // event stays set until a wait sees it.
  TEvent wake{false, false};
  TEvent running{true, false};
  // Handler for SetOnTerminate. It records which thread ran it and whether the sender is this very
  // object, so one log entry checks both.
  void OnTerminated(TObject* sender) {
    if (log_ != nullptr)
      log_->Add(std::string("OnTerminate main=") + (IsMainThread() ? "1" : "0") +
                (sender == this ? " self" : " other"));
  }
  void Note(const std::string& s) {
    if (log_ != nullptr) log_->Add(s);
  }

 protected:
  // The entry is written before running is set, so a test that has waited for running can count on
  // "execute" standing first in the log. A null body is allowed and ends the thread at once; the
  // check is needed because calling an empty std::function throws.
  void Execute() override {
    Note("execute");
    running.SetEvent();
    if (body_) body_(*this);
  }
  // Terminate reaches a blocked body through this. Without it a loop waiting with INFINITE would
  // never look at Terminated() again, and whoever waits for the thread would hang.
  void TerminatedSet() override { wake.SetEvent(); }

 private:
  std::function<void(TTestThread&)> body_;
  // The log and the event belong to the test, and either may be null.
  TLog* log_;
  TEvent* destroyed_;
};

// Runs without a dispatcher: handed-over calls reach the main thread through WaitFor alone.
class ThreadTest : public ::testing::Test {
 protected:
  // SetDispatcher returns the dispatcher it replaces, which TearDown puts back, also after tests
  // that installed their own.
  void SetUp() override { saved_ = SetDispatcher(nullptr); }
  void TearDown() override {
    SetDispatcher(saved_);
    // Serves what is still waiting, so that no call left over from one test turns up in the next.
    CheckSynchronize();
  }
  TDispatcher* saved_ = nullptr;
};

TEST_F(ThreadTest, RunsAtOnceAndWaitForReturnsTheReturnValue) {
  TLog log;
  // Written by the thread and read by the test, hence atomic.
  std::atomic<TThreadID> inside{0};
  auto t = MakeOwned<TTestThread>(
      false,
      [&](TTestThread& self) {
        inside = GetCurrentThreadId();
        self.SetReturnValue(42);
      },
      &log);
  EXPECT_FALSE(t->Suspended());
  EXPECT_NE(t->ThreadID(), 0u);  // known as soon as the thread runs
  EXPECT_NE(t->Handle(), 0u);
  EXPECT_EQ(t->WaitFor(), 42u);
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(t->ThreadID(), inside.load());
  EXPECT_NE(t->ThreadID(), MainThreadID());
  EXPECT_EQ(t->WaitFor(), 42u);  // a second wait returns at once
  EXPECT_EQ(t->FatalException(), nullptr);
  // The thread is destroyed before the log is read, which is why "destroyed" is expected here and
  // missing in tests that compare the log while t still lives.
  t.reset();
  EXPECT_EQ(log.Text(), "execute;destroyed;");
}

TEST_F(ThreadTest, CreatedSuspendedRunsOnStartOnce) {
  TLog log;
  auto t = MakeOwned<TTestThread>(true, nullptr, &log);
  EXPECT_TRUE(t->Suspended());
  EXPECT_EQ(t->ThreadID(), 0u);
  EXPECT_EQ(t->Handle(), 0u);
  EXPECT_FALSE(t->Finished());
  try {
    // Nothing would ever end such a wait, so it is refused with an exception instead of blocking.
    t->WaitFor();
    FAIL();
  } catch (const EThread& e) {
    EXPECT_EQ(e.Message(), "Cannot call WaitFor on a thread that was not started");
  }
  EXPECT_EQ(log.Text(), "");
  // The priority can be set and read back while there is no running thread yet, as the zero id and
  // handle above show.
  t->SetPriority(tpLower);
  EXPECT_EQ(t->Priority(), tpLower);
  t->Start();
  EXPECT_FALSE(t->Suspended());
  try {
    // A second Start is an error, whereas Resume below tolerates a thread that runs already. The
    // single "execute" at the end shows that neither ran the body again.
    t->Start();
    FAIL();
  } catch (const EThread& e) {
    EXPECT_EQ(e.Message(), "Cannot call Start on a running or suspended thread");
  }
  t->Resume();  // running already: nothing happens
  t->WaitFor();
  EXPECT_EQ(log.Text(), "execute;");
}

TEST_F(ThreadTest, TerminateEndsAWaitingLoop) {
  TLog log;
  auto t = MakeOwned<TTestThread>(
      false,
      [](TTestThread& self) {
        // The loop waits before it looks at Terminated(), so rounds is at least 1 when it leaves:
        // the first wake makes it 1, the flag is then seen, and 1 becomes the return value.
        int rounds = 0;
        do {
          self.wake.WaitFor(INFINITE);  // Terminate wakes it through TerminatedSet
          ++rounds;
        } while (!self.Terminated());
        self.SetReturnValue(rounds);
      },
      &log);
  EXPECT_FALSE(t->Terminated());
  // Makes sure the body has been entered. If Terminate came first, Execute would be skipped and no
  // rounds would be counted.
  t->running.WaitFor(INFINITE);
  t->Terminate();
  EXPECT_TRUE(t->Terminated());
  EXPECT_GE(t->WaitFor(), 1u);
}

TEST_F(ThreadTest, FreeingARunningThreadTerminatesAndWaits) {
  TLog log;
  TTestThread* t = Create<TTestThread>(
      false,
      [](TTestThread& self) {
        while (!self.Terminated()) self.wake.WaitFor(INFINITE);
        self.Note("loop left");
      },
      &log);
  t->running.WaitFor(INFINITE);
  // Free has to set the flag, wake the loop and wait for its end before it destroys the object,
  // since the body still uses self for its last note.
  t->Free();
  EXPECT_EQ(log.Text(), "execute;loop left;destroyed;");
}

TEST_F(ThreadTest, TerminatedBeforeItRunsSkipsExecute) {
  TLog log;
  auto t = MakeOwned<TTestThread>(true, nullptr, &log);
  // Start is still accepted after this and the thread still reaches Finished, but the missing
  // "execute" shows that the body was passed over.
  t->Terminate();
  t->Start();
  t->WaitFor();
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ThreadTest, FreeingANeverStartedThreadSkipsExecuteButCallsOnTerminate) {
  TLog log;
  TTestThread* t = Create<TTestThread>(true, nullptr, &log);
  // The handler is a method of the thread object itself, so it must run before the destructor
  // does. With no thread running, Free calls it directly on the main thread.
  t->SetOnTerminate(MakeMethod<&TTestThread::OnTerminated>(t));
  t->Free();
  EXPECT_EQ(log.Text(), "OnTerminate main=1 self;destroyed;");
}

TEST_F(ThreadTest, ExceptionFromExecuteBecomesFatalException) {
  // The arguments are formatted into the text, so "bad %s" with "x" is read back as "bad x".
  auto ours = MakeOwned<TTestThread>(false, [](TTestThread&) { throw EConvertError("bad %s", {"x"}); });
  ours->WaitFor();
  ASSERT_NE(ours->FatalException(), nullptr);
  EXPECT_EQ(ours->FatalException()->ClassType(), EConvertError::StaticClass());
  EXPECT_EQ(static_cast<Exception*>(ours->FatalException())->Message(), "bad x");
  // The pointer keeps the thrown type, so the exception can be raised again on the waiting side
  // and caught as EConvertError.
  EXPECT_THROW(std::rethrow_exception(ours->FatalExceptionPtr()), EConvertError);

  // An exception from outside the library's own classes is presented as an Exception carrying its
  // what() text.
  auto foreign = MakeOwned<TTestThread>(false, [](TTestThread&) { throw std::runtime_error("lost"); });
  foreign->WaitFor();
  ASSERT_TRUE(Is<Exception>(foreign->FatalException()));
  EXPECT_EQ(static_cast<Exception*>(foreign->FatalException())->Message(), "lost");

  // A thrown int has no text to take over, so only the presence of an Exception object is checked.
  auto other = MakeOwned<TTestThread>(false, [](TTestThread&) { throw 7; });
  other->WaitFor();
  EXPECT_TRUE(Is<Exception>(other->FatalException()));
}

TEST_F(ThreadTest, OnTerminateRunsOnTheMainThreadBeforeWaitForReturns) {
  TLog log;
  // Created suspended so that the handler is in place before the thread can finish.
  auto t = MakeOwned<TTestThread>(true, nullptr, &log);
  t->SetOnTerminate(MakeMethod<&TTestThread::OnTerminated>(t.get()));
  t->Start();
  t->WaitFor();  // serves the thread's Synchronize meanwhile
  log.Add("waited");
  EXPECT_EQ(log.Text(), "execute;OnTerminate main=1 self;waited;");
}

TEST_F(ThreadTest, OnTerminateThroughTheDispatcher) {
  // Declared before t, so that t is destroyed while the dispatcher still exists.
  TPumpDispatcher d;
  SetDispatcher(&d);
  TLog log;
  auto t = MakeOwned<TTestThread>(true, nullptr, &log);
  t->SetOnTerminate(MakeMethod<&TTestThread::OnTerminated>(t.get()));
  t->Start();
  // The thread cannot end before the main thread ran its OnTerminate: pumping does that.
  EXPECT_TRUE(d.PumpUntil([&] { return log.Text().find("OnTerminate") != std::string::npos; }, 60000));
  // The handler has run by now; the log below shows that this wait does not run it a second time.
  t->WaitFor();
  EXPECT_EQ(log.Text(), "execute;OnTerminate main=1 self;");
}

TEST_F(ThreadTest, FreeOnTerminateFreesItselfOnce) {
  TPumpDispatcher d;
  SetDispatcher(&d);
  TLog log;
  // The thread object may vanish at any moment after Start, so its end is observed through an
  // event that belongs to the test.
  TEvent destroyed(true, false);
  TTestThread* t = Create<TTestThread>(true, nullptr, &log, &destroyed);
  t->SetFreeOnTerminate(true);
  t->SetOnTerminate(MakeMethod<&TTestThread::OnTerminated>(t));
  try {
    t->WaitFor();  // would wait on an object that frees itself
    FAIL();
  } catch (const EThread& e) {
    // FreeOnTerminate is set too, yet the message names the missing start: that check comes first.
    EXPECT_EQ(e.Message(), "Cannot call WaitFor on a thread that was not started");
  }
  t->Start();
  // t may be gone from here on.
  EXPECT_TRUE(d.PumpUntil([&] { return destroyed.WaitFor(0) == wrSignaled; }, 60000));
  EXPECT_EQ(log.Text(), "execute;OnTerminate main=1 self;destroyed;");
}

TEST_F(ThreadTest, WaitForRefusesAThreadThatFreesItself) {
  TEvent destroyed(true, false);
  // Holds the body back, so the thread cannot finish and free itself while the test still uses t.
  TEvent go(true, false);
  TTestThread* t = Create<TTestThread>(
      false, [&](TTestThread&) { go.WaitFor(INFINITE); }, nullptr, &destroyed);
  t->SetFreeOnTerminate(true);
  try {
    t->WaitFor();
    FAIL();
  } catch (const EThread& e) {
    EXPECT_EQ(e.Message(), "Cannot call WaitFor on a thread that frees itself");
  }
  go.SetEvent();
  // The body and the destructor use go and destroyed, so the test must not return before the
  // thread is gone.
  EXPECT_EQ(destroyed.WaitFor(INFINITE), wrSignaled);
}

TEST_F(ThreadTest, FreeingARunningFreeOnTerminateThreadFreesItOnce) {
  TLog log;
  TTestThread* t = Create<TTestThread>(
      false,
      [](TTestThread& self) {
        while (!self.Terminated()) self.wake.WaitFor(INFINITE);
      },
      &log);
  // Nothing but Terminate ends the body, so t stays valid until Free, even with this flag set.
  t->SetFreeOnTerminate(true);
  t->running.WaitFor(INFINITE);
  t->Free();  // the owner wins: the thread does not free itself as well
  EXPECT_EQ(log.Text(), "execute;destroyed;");
}

// Both flags are used after static destruction, which works because std::atomic<bool> has nothing
// to destroy.
std::atomic<bool> g_programEnded{false};
std::atomic<bool> g_threadDone{false};
// Releases the late thread and then keeps the process alive until that thread has freed its own
// one; otherwise the process could end before the case under test took place.
void LetTheLateThreadFinish() {
  g_programEnded = true;
  while (!g_threadDone) std::this_thread::yield();
}

// A free-on-terminate thread still running when the program ends frees a thread of its own after
// the static objects are gone; the main thread's request list must still be there for it.
TEST(ThreadExitDeathTest, AThreadRunningPastTheProgramsEndFreesWhatItOwns) {
  // In this style the child runs the test binary afresh instead of going on from a fork, which
  // suits a test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Runs after every static object built from here on has been destroyed.
        std::atexit(LetTheLateThreadFinish);
        const auto idle = [](TTestThread& self) {
          while (!self.Terminated()) self.wake.WaitFor(INFINITE);
        };
        MakeOwned<TTestThread>(false, idle).reset();  // the list has held a thread being freed
        TTestThread* late = Create<TTestThread>(true, [idle](TTestThread&) {
          while (!g_programEnded) std::this_thread::yield();
          // The main thread is spinning in the exit handler and serves no calls, so this must
          // complete without it. No OnTerminate is set, so nothing has to be synchronized.
          MakeOwned<TTestThread>(false, idle).reset();
          g_threadDone = true;
        });
        late->SetFreeOnTerminate(true);
        late->Resume();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Target for handed-over calls. First also records whether it ran on the main thread, and Fails
// shows where an exception from such a call ends up.
class TReceiver : public TObject {
 public:
  explicit TReceiver(TLog* log) : log_(log) {}
  void First() { log_->Add(std::string("first main=") + (IsMainThread() ? "1" : "0")); }
  void Second() { log_->Add("second"); }
  void Third() { log_->Add("third"); }
  void Fails() { throw EConvertError("refused"); }

 private:
  TLog* log_;
};

TEST_F(ThreadTest, SynchronizeWaitsForTheMainThreadAndRaisesItsException) {
  TLog log;
  TReceiver r(&log);
  auto t = MakeOwned<TTestThread>(
      false,
      [&](TTestThread& self) {
        // Returns only after First has run, so "after first" must follow it in the log.
        self.Synchronize(MakeMethod<&TReceiver::First>(&r));
        self.Note("after first");
        try {
          // The form without a thread object works from inside a thread as well. The exception is
          // thrown on the main thread but raised again here, in the caller.
          TThread::Synchronize(nullptr, MakeMethod<&TReceiver::Fails>(&r));
        } catch (const EConvertError& e) {
          self.Note("caught " + e.Message());
        }
      },
      &log);
  t->WaitFor();
  EXPECT_EQ(log.Text(), "execute;first main=1;after first;caught refused;");

  TLog direct;
  TReceiver on_main(&direct);
  TThread::Synchronize(nullptr, MakeMethod<&TReceiver::First>(&on_main));  // runs at once
  // On the main thread Queue does not put the call off either: "second" is in the log without any
  // CheckSynchronize.
  TThread::Queue(nullptr, MakeMethod<&TReceiver::Second>(&on_main));
  EXPECT_EQ(direct.Text(), "first main=1;second;");
}

TEST_F(ThreadTest, QueuedCallsRunInOrderWithoutBlockingTheThread) {
  TPumpDispatcher d;
  SetDispatcher(&d);
  TLog log;
  TReceiver r(&log);
  TEvent queued(true, false);
  auto t = MakeOwned<TTestThread>(
      false,
      [&](TTestThread& self) {
        // With a dispatcher set, and the main thread blocked on the queued event, none of the
        // three can run before "queued" is noted.
        self.Queue(MakeMethod<&TReceiver::First>(&r));
        self.Queue(MakeMethod<&TReceiver::Second>(&r));
        self.Queue(MakeMethod<&TReceiver::Third>(&r));
        self.Note("queued");
        queued.SetEvent();
      },
      &log);
  // Nothing is pumped yet: the thread got there without waiting for the main thread.
  ASSERT_EQ(queued.WaitFor(60000), wrSignaled);
  EXPECT_TRUE(d.PumpUntil([&] { return log.Text().find("third") != std::string::npos; }, 60000));
  EXPECT_EQ(log.Text(), "execute;queued;first main=1;second;third;");
}

TEST_F(ThreadTest, ExceptionInAQueuedCallGoesToTheApplication) {
  test::TExceptionSink sink;
  TLog log;
  TReceiver r(&log);
  auto t = MakeOwned<TTestThread>(false, [&](TTestThread& self) {
    self.Queue(MakeMethod<&TReceiver::Fails>(&r));
    // Queued behind the failing call to show that the exception does not stop the calls after it.
    self.Queue(MakeMethod<&TReceiver::Second>(&r));
  });
  t->WaitFor();
  CheckSynchronize();  // WaitFor may have returned before it served the queue
  EXPECT_EQ(sink.Seen(), "refused;");
  EXPECT_EQ(log.Text(), "second;");
  // The exception was thrown on the main thread, outside Execute, so it does not count as the
  // thread's own.
  EXPECT_EQ(t->FatalException(), nullptr);
}

TEST_F(ThreadTest, QueuedCallsOfAFreedThreadAreDropped) {
  TLog log;
  TEvent destroyed(true, false);
  TReceiver r(&log);
  TTestThread* t = Create<TTestThread>(
      true, [&](TTestThread& self) { self.Queue(MakeMethod<&TReceiver::First>(&r)); }, &log, &destroyed);
  t->SetFreeOnTerminate(true);
  t->Start();
  // An event wait serves no calls, so First is still pending when the thread frees itself and is
  // dropped with it.
  ASSERT_EQ(destroyed.WaitFor(INFINITE), wrSignaled);
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_EQ(log.Text(), "execute;destroyed;");
}

// The owner frees a thread that queued calls to it: they must not run inside Free, where the owner
// is half torn down, yet the Synchronize of its OnTerminate is still served. The thread is freed
// once it has finished, and once while it still queues.
TEST_F(ThreadTest, FreeDropsTheThreadsQueuedCallsButServesItsSynchronize) {
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished" : "running");
    TLog log;
    TReceiver owner(&log);
    TEvent go(true, false);
    TTestThread* t = Create<TTestThread>(
        true,
        [&](TTestThread& self) {
          // First is queued before either pass reaches Free. Second follows go, so in the running
          // pass it arrives after the freeing has begun.
          self.Queue(MakeMethod<&TReceiver::First>(&owner));
          go.WaitFor(INFINITE);
          self.Queue(MakeMethod<&TReceiver::Second>(&owner));
        },
        &log);
    t->SetOnTerminate(MakeMethod<&TTestThread::OnTerminated>(t));
    t->Start();
    t->running.WaitFor(INFINITE);
    if (finished) {
      // Finished is polled because WaitFor would serve the queued calls, and then nothing would be
      // left for Free to drop.
      go.SetEvent();
      while (!t->Finished()) std::this_thread::yield();  // now waiting to run OnTerminate
      log.Add("freeing");
    } else {
      log.Add("freeing");
      std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // Free is waiting by then
        go.SetEvent();
      });
      t->Free();
      // Keeps the shared Free below for the finished pass alone.
      t = nullptr;
      later.join();
    }
    if (t != nullptr) t->Free();
    EXPECT_FALSE(CheckSynchronize());
    // Neither "first" nor "second" may appear, while OnTerminate must come after "freeing" and
    // before the destructor.
    EXPECT_EQ(log.Text(), "execute;freeing;OnTerminate main=1 self;destroyed;");
  }
}

TEST_F(ThreadTest, CheckSynchronizeOnlyOnTheMainThread) {
  std::string message;
  std::thread other([&] {
    try {
      CheckSynchronize();
    } catch (const EThread& e) {
      message = e.Message();
    }
  });
  other.join();
  // rfind from position 0 tests for a prefix; the thread number that follows differs from run to
  // run.
  EXPECT_EQ(message.rfind("CheckSynchronize called from thread $", 0), 0u) << message;
  EXPECT_NE(message.find(", which is NOT the main thread"), std::string::npos);
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_FALSE(CheckSynchronize(10));  // waits, nothing arrives
}

TEST_F(ThreadTest, AThreadCannotWaitForItself) {
  std::string message;
  auto t = MakeOwned<TTestThread>(false, [&](TTestThread& self) {
    try {
      // If this were not refused, the thread would block on its own end and the wait below would
      // hang too.
      self.WaitFor();
    } catch (const EThread& e) {
      message = e.Message();
    }
  });
  t->WaitFor();
  EXPECT_EQ(message, "A thread cannot wait for itself");
}

}  // namespace
}  // namespace halvoy
