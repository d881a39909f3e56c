// The dispatcher's contract as typed test cases, shared by the test programs of each dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Exceptions.h"
#include "tests/platform/rtl/ExceptionSink.h"

namespace halvoy::test {

// A hidden window: its procedure logs what it receives.
class TWindow : public TObject {
 public:
  // The log is borrowed and may be null as long as the window receives nothing.
  TWindow(std::string name, std::string* log) : name_(std::move(name)), log_(log) {}

  // The entry is logged before the hook runs, so it precedes whatever the hook causes and is there
  // even when the hook throws.
  void WndProc(TMessage& m) {
    if (m.Msg == WM_TIMER) {
      *log_ += name_ + ".timer" + std::to_string(m.WParam) + ";";
      if (on_timer) on_timer(m);
    } else {
      *log_ += name_ + ".msg" + std::to_string(m.Msg) + "(" + std::to_string(m.WParam) + "," +
               std::to_string(m.LParam) + ");";
      if (on_message) on_message(m);
    }
    m.Result = 1;
  }
  // Target for parameterless calls; it logs a fixed text so that its place among the messages can
  // be checked.
  void Call() { *log_ += name_ + ".call;"; }
  TMessageHandler Handler() { return MakeMethod<&TWindow::WndProc>(this); }

  std::function<void(TMessage&)> on_timer;
  std::function<void(TMessage&)> on_message;

 private:
  std::string name_;
  std::string* log_;
};

// The contract every dispatcher keeps, run against each implementation with a clock of the
// test's own: D is built from a TClock and offers Pump, PumpUntil and PendingCount.
template <class D>
class DispatcherCases : public ::testing::Test {
 protected:
  UInt64 now_ = 1000;
  std::string log_;
  // The lambda reads now_ at each call, so a test moves the clock by adding to now_; nothing else
  // advances it.
  D d_{[this] { return now_; }};
  TWindow a_{"a", &log_};
  TWindow b_{"b", &log_};

  // Returns the log and leaves it empty, so each check sees just what ran since the last one.
  std::string Take() {
    std::string s;
    s.swap(log_);
    return s;
  }
};
// The types are supplied later by INSTANTIATE_TYPED_TEST_SUITE_P, so a test program can run the
// same cases on its own dispatcher. The base class depends on the type, which is why the cases
// reach its members through this->.
TYPED_TEST_SUITE_P(DispatcherCases);

// WM_USER is 1024, so WM_USER + 1 is logged as msg1025. Messages and plain calls share one queue,
// and both count in PendingCount and in the result of Pump.
TYPED_TEST_P(DispatcherCases, PostedMessagesAndCallsRunInOrderOnPump) {
  EXPECT_TRUE(this->d_.PostMessage(this->a_.Handler(), WM_USER + 1, 7, -3));
  this->d_.Post(MakeMethod<&TWindow::Call>(&this->b_));
  EXPECT_TRUE(this->d_.PostMessage(this->b_.Handler(), 5, 0, 0));
  EXPECT_EQ(this->d_.PendingCount(), 3);
  EXPECT_EQ(this->log_, "");  // nothing runs before the pump
  EXPECT_EQ(this->d_.Pump(), 3);
  EXPECT_EQ(this->Take(), "a.msg1025(7,-3);b.call;b.msg5(0,0);");
  EXPECT_EQ(this->d_.Pump(), 0);
  EXPECT_EQ(this->d_.PendingCount(), 0);

  // A null handler is refused: PostMessage answers false, and a null call adds nothing to the
  // queue.
  EXPECT_FALSE(this->d_.PostMessage(nullptr, 1, 0, 0));
  this->d_.Post(nullptr);
  EXPECT_EQ(this->d_.PendingCount(), 0);
}

TYPED_TEST_P(DispatcherCases, ParametersArePointerSized) {
  // A worker hands an object to a hidden window as message 1025, as notifications do.
  int payload = 0;
  // The address of a local travels in LParam; that works because the pump below runs before
  // payload goes out of scope.
  this->a_.on_message = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) *reinterpret_cast<int*>(m.LParam) = static_cast<int>(m.WParam);
  };
  // Bit 40 does not fit in 32 bits, so a parameter narrowed on its way would arrive as 0.
  const NativeUInt big = static_cast<NativeUInt>(1) << 40;
  this->d_.PostMessage(this->a_.Handler(), WM_USER + 1, 41, reinterpret_cast<NativeInt>(&payload));
  this->d_.PostMessage(this->a_.Handler(), WM_USER + 2, big, -1);
  this->d_.Pump();
  EXPECT_EQ(payload, 41);
  EXPECT_NE(this->Take().find("a.msg1026(" + std::to_string(big) + ",-1);"), std::string::npos);
}

// Message 2 is posted while message 1 runs, so it queues behind message 3, which was already
// waiting. The pump still reaches it, hence the count of 3.
TYPED_TEST_P(DispatcherCases, MessageQueuedByAHandlerRunsInTheSamePump) {
  this->a_.on_message = [&](TMessage& m) {
    if (m.Msg == 1) this->d_.PostMessage(this->b_.Handler(), 2, 0, 0);
  };
  this->d_.PostMessage(this->a_.Handler(), 1, 0, 0);
  this->d_.PostMessage(this->a_.Handler(), 3, 0, 0);
  EXPECT_EQ(this->d_.Pump(), 3);
  EXPECT_EQ(this->Take(), "a.msg1(0,0);a.msg3(0,0);b.msg2(0,0);");
}

// The clock starts at 1000, so a's timers are due at 1100 and 1050 and b's at 1100. Firing timer 2
// at 1050 moves it to 1100, where it ties with the other two.
TYPED_TEST_P(DispatcherCases, TimersFireByTheClockInDueOrderWithIdsPerHandler) {
  EXPECT_EQ(this->d_.SetTimer(this->a_.Handler(), 1, 100), 1u);
  EXPECT_EQ(this->d_.SetTimer(this->a_.Handler(), 2, 50), 2u);
  EXPECT_EQ(this->d_.SetTimer(this->b_.Handler(), 1, 100), 1u);  // same id, other handler: its own timer

  this->now_ += 49;
  EXPECT_EQ(this->d_.Pump(), 0);
  this->now_ += 1;  // 50
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer2;");
  this->now_ += 50;  // 100: all three due; earliest set first
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer1;a.timer2;b.timer1;");
  // The clock is now 2100. Timer 2 had been due at 1150 and the others at 1200, so it goes first;
  // the new due times are 2150 for it and 2200 for the others.
  this->now_ += 1000;  // late: each fires once, not once per missed interval, earliest due first
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer2;a.timer1;b.timer1;");
  this->now_ += 50;  // rescheduled from the late pump: only the 50 ms timer is due
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer2;");
}

// The waiting message runs before the due timer, and the message that the timer's hook posts runs
// in the same pump. The result of 3 counts two messages and one timer.
TYPED_TEST_P(DispatcherCases, PostedMessagesComeBeforeTimers) {
  this->d_.SetTimer(this->a_.Handler(), 1, 10);
  this->now_ += 10;
  this->d_.PostMessage(this->b_.Handler(), 9, 0, 0);
  this->a_.on_timer = [&](TMessage&) { this->d_.PostMessage(this->b_.Handler(), 10, 0, 0); };
  EXPECT_EQ(this->d_.Pump(), 3);
  EXPECT_EQ(this->Take(), "b.msg9(0,0);a.timer1;b.msg10(0,0);");
}

TYPED_TEST_P(DispatcherCases, SetTimerAgainRestartsKillTimerStops) {
  this->d_.SetTimer(this->a_.Handler(), 1, 100);
  this->now_ += 80;
  // The clock is 1080, so the timer is now due at 1110. The pump at 1109 stays silent, which shows
  // that the old due time of 1100 is gone.
  this->d_.SetTimer(this->a_.Handler(), 1, 30);  // restarts from now with the new interval
  this->now_ += 29;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "");
  this->now_ += 1;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer1;");
  // KillTimer answers true just when it removed a timer: the second call finds none, and b never
  // set one.
  EXPECT_TRUE(this->d_.KillTimer(this->a_.Handler(), 1));
  EXPECT_FALSE(this->d_.KillTimer(this->a_.Handler(), 1));
  EXPECT_FALSE(this->d_.KillTimer(this->b_.Handler(), 1));
  this->now_ += 1000;
  EXPECT_EQ(this->d_.Pump(), 0);

  // A result of 0 means that no timer was set; a null handler and an id of 0 are both refused.
  EXPECT_EQ(this->d_.SetTimer(nullptr, 1, 10), 0u);
  EXPECT_EQ(this->d_.SetTimer(this->a_.Handler(), 0, 10), 0u);
  this->d_.SetTimer(this->a_.Handler(), 3, 0);  // the shortest interval is 10 ms
  this->now_ += 9;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "");
  this->now_ += 1;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer3;");
}

TYPED_TEST_P(DispatcherCases, HandlerMayKillOrRestartTimersDueInTheSamePump) {
  this->d_.SetTimer(this->a_.Handler(), 1, 100);
  this->d_.SetTimer(this->b_.Handler(), 1, 100);
  this->d_.SetTimer(this->b_.Handler(), 2, 100);
  // The flag lives in the mutable closure, so the hook acts on its first call and does nothing
  // later. At 1100 it runs ahead of b's timers, kills one and moves the other to 1200.
  this->a_.on_timer = [&, first = true](TMessage&) mutable {
    if (!first) return;
    first = false;
    this->d_.KillTimer(this->b_.Handler(), 1);
    this->d_.SetTimer(this->b_.Handler(), 2, 100);  // restarted: not due any more
  };
  this->now_ += 100;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer1;");
  this->now_ += 100;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer1;b.timer2;");
}

// A handler that runs a modal loop pumps inside the pump that called it: a timer the inner pump
// fired is not fired again when the outer one goes on.
TYPED_TEST_P(DispatcherCases, ATimerFiredInsideAHandlersLoopIsNotFiredAgain) {
  this->d_.SetTimer(this->a_.Handler(), 1, 10);
  this->d_.SetTimer(this->b_.Handler(), 1, 10);
  // The flag keeps the pump from nesting in the second round. There the outer pump fires b's timer
  // itself, and the log reads the same as in the nested round.
  this->a_.on_timer = [&, first = true](TMessage&) mutable {
    if (!first) return;
    first = false;
    this->d_.Pump();
  };
  this->now_ += 10;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer1;b.timer1;");
  this->now_ += 10;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "a.timer1;b.timer1;");
}

TYPED_TEST_P(DispatcherCases, ReleaseHandlerDropsItsMessagesAndTimers) {
  this->d_.PostMessage(this->a_.Handler(), 1, 0, 0);
  this->d_.PostMessage(this->b_.Handler(), 2, 0, 0);
  this->d_.PostMessage(this->a_.Handler(), 3, 0, 0);
  this->d_.SetTimer(this->a_.Handler(), 1, 10);
  this->d_.SetTimer(this->b_.Handler(), 1, 10);
  // Drops messages 1 and 3 and a's timer in one call, while b's message and timer stay. The last
  // check finds no timer of a left to kill.
  this->d_.ReleaseHandler(this->a_.Handler());
  this->now_ += 10;
  this->d_.Pump();
  EXPECT_EQ(this->Take(), "b.msg2(0,0);b.timer1;");
  EXPECT_FALSE(this->d_.KillTimer(this->a_.Handler(), 1));
}

TYPED_TEST_P(DispatcherCases, ExceptionInAHandlerGoesToTheApplicationAndTheQueueGoesOn) {
  // The sink replaces the application's exception handler until the test ends, so it has to exist
  // before the pump runs.
  test::TExceptionSink sink;
  this->a_.on_message = [](TMessage&) { throw EConvertError("bad value"); };
  this->a_.on_timer = [](TMessage&) { throw EAbort("quiet"); };
  this->d_.PostMessage(this->a_.Handler(), 1, 0, 0);
  this->d_.PostMessage(this->b_.Handler(), 2, 0, 0);
  this->d_.SetTimer(this->a_.Handler(), 1, 10);
  this->now_ += 10;
  // Handlers that throw are counted too. Only the text of EConvertError reaches the sink; EAbort
  // ends its handler without being shown.
  EXPECT_EQ(this->d_.Pump(), 3);
  EXPECT_EQ(sink.Seen(), "bad value;");
  EXPECT_EQ(this->Take(), "a.msg1(0,0);b.msg2(0,0);a.timer1;");
}

TYPED_TEST_P(DispatcherCases, PostsFromOtherThreadsKeepTheirOrder) {
  // No lock guards this vector: the test relies on PumpUntil running both the handler and the
  // condition on this thread, while the poster only posts.
  std::vector<NativeUInt> seen;
  this->a_.on_message = [&](TMessage& m) { seen.push_back(m.WParam); };
  std::thread poster([&] {
    for (NativeUInt i = 0; i < 500; ++i) this->d_.PostMessage(this->a_.Handler(), 1, i, 0);
  });
  EXPECT_TRUE(this->d_.PumpUntil([&] { return seen.size() == 500; }, 60000));
  poster.join();
  ASSERT_EQ(seen.size(), 500u);
  for (NativeUInt i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
}

TYPED_TEST_P(DispatcherCases, PumpUntilGivesUpAfterTheTimeout) {
  // now_ stands still here, so the timeout has to be measured by something other than the test's
  // clock.
  EXPECT_FALSE(this->d_.PumpUntil([] { return false; }, 20));
  this->d_.PostMessage(this->a_.Handler(), 1, 0, 0);
  bool ran = false;
  this->a_.on_message = [&](TMessage&) { ran = true; };
  // A timeout of 0 still runs what is already queued before giving up. The hook set after posting
  // takes part, because WndProc looks at it on delivery.
  EXPECT_TRUE(this->d_.PumpUntil([&] { return ran; }, 0));
}

TYPED_TEST_P(DispatcherCases, RealClockTimerFiresThroughPumpUntil) {
  // Built without a clock argument, unlike the fixture's d_, so real time has to pass before the
  // timer fires.
  TypeParam d;
  std::string log;
  TWindow w("w", &log);
  d.SetTimer(w.Handler(), 7, 10);
  EXPECT_TRUE(d.PumpUntil([&] { return !log.empty(); }, 60000));
  // Compares the first entry alone, nine characters, since the timer may have fired again before
  // PumpUntil returned.
  EXPECT_EQ(log.substr(0, 9), "w.timer7;");
}

TYPED_TEST_P(DispatcherCases, FreePostingGoesThroughTheInstalledDispatcher) {
  // Takes out whatever is installed, so that the free functions are first tried with no dispatcher
  // and answer false. It is put back at the end for the tests that follow.
  TDispatcher* const saved = SetDispatcher(nullptr);
  std::string log;
  TWindow w("w", &log);
  EXPECT_FALSE(PostMessage(w.Handler(), WM_USER + 1, 1, 2));
  EXPECT_FALSE(PostToMainThread(MakeMethod<&TWindow::Call>(&w)));
  {
    TypeParam d;
    SetDispatcher(&d);
    std::thread worker([&] {
      EXPECT_TRUE(PostMessage(w.Handler(), WM_USER + 1, 1, 2));
      EXPECT_TRUE(PostToMainThread(MakeMethod<&TWindow::Call>(&w)));
      EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));
    });
    // Joining first makes sure that both posts are queued, so one pump on this thread runs exactly
    // two.
    worker.join();
    EXPECT_EQ(d.Pump(), 2);
    EXPECT_EQ(log, "w.msg1025(1,2);w.call;");
  }
  SetDispatcher(saved);
}

TYPED_TEST_P(DispatcherCases, CurrentDispatcherIsInstalledAndUninstalled) {
  TDispatcher* const saved = SetDispatcher(nullptr);
  EXPECT_EQ(CurrentDispatcher(), nullptr);
  {
    TypeParam d;
    EXPECT_EQ(SetDispatcher(&d), nullptr);
    EXPECT_EQ(CurrentDispatcher(), &d);
  }
  EXPECT_EQ(CurrentDispatcher(), nullptr);  // a dispatcher going away uninstalls itself
  {
    TypeParam d1, d2;
    SetDispatcher(&d1);
    // SetDispatcher returns the dispatcher that was installed before the call.
    EXPECT_EQ(SetDispatcher(&d2), &d1);
    SetDispatcher(nullptr);
  }
  SetDispatcher(saved);
}

// GoogleTest needs each TYPED_TEST_P of the suite named here, so a new case must be added to this
// list as well.
REGISTER_TYPED_TEST_SUITE_P(
    DispatcherCases, PostedMessagesAndCallsRunInOrderOnPump, ParametersArePointerSized,
    MessageQueuedByAHandlerRunsInTheSamePump, TimersFireByTheClockInDueOrderWithIdsPerHandler,
    PostedMessagesComeBeforeTimers, SetTimerAgainRestartsKillTimerStops,
    HandlerMayKillOrRestartTimersDueInTheSamePump, ATimerFiredInsideAHandlersLoopIsNotFiredAgain,
    ReleaseHandlerDropsItsMessagesAndTimers, ExceptionInAHandlerGoesToTheApplicationAndTheQueueGoesOn,
    PostsFromOtherThreadsKeepTheirOrder, PumpUntilGivesUpAfterTheTimeout, RealClockTimerFiresThroughPumpUntil,
    FreePostingGoesThroughTheInstalledDispatcher, CurrentDispatcherIsInstalledAndUninstalled);

}  // namespace halvoy::test
