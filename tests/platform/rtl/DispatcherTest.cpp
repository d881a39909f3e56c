#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysTime.h"
#include "tests/platform/rtl/ExceptionSink.h"

namespace halvoy {
namespace {

// A hidden window: its procedure logs what it receives.
class TWindow : public TObject {
 public:
  TWindow(std::string name, std::string* log) : name_(std::move(name)), log_(log) {}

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
  void Call() { *log_ += name_ + ".call;"; }
  TMessageHandler Handler() { return MakeMethod<&TWindow::WndProc>(this); }

  std::function<void(TMessage&)> on_timer;
  std::function<void(TMessage&)> on_message;

 private:
  std::string name_;
  std::string* log_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  UInt64 now_ = 1000;
  std::string log_;
  TPumpDispatcher d_{[this] { return now_; }};
  TWindow a_{"a", &log_};
  TWindow b_{"b", &log_};

  std::string Take() {
    std::string s;
    s.swap(log_);
    return s;
  }
};

TEST_F(DispatcherTest, PostedMessagesAndCallsRunInOrderOnPump) {
  EXPECT_TRUE(d_.PostMessage(a_.Handler(), WM_USER + 1, 7, -3));
  d_.Post(MakeMethod<&TWindow::Call>(&b_));
  EXPECT_TRUE(d_.PostMessage(b_.Handler(), 5, 0, 0));
  EXPECT_EQ(d_.PendingCount(), 3);
  EXPECT_EQ(log_, "");  // nothing runs before the pump
  EXPECT_EQ(d_.Pump(), 3);
  EXPECT_EQ(Take(), "a.msg1025(7,-3);b.call;b.msg5(0,0);");
  EXPECT_EQ(d_.Pump(), 0);
  EXPECT_EQ(d_.PendingCount(), 0);

  EXPECT_FALSE(d_.PostMessage(nullptr, 1, 0, 0));
  d_.Post(nullptr);
  EXPECT_EQ(d_.PendingCount(), 0);
}

TEST_F(DispatcherTest, ParametersArePointerSized) {
  // A worker hands an object to a hidden window as message 1025, as notifications do.
  int payload = 0;
  a_.on_message = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) *reinterpret_cast<int*>(m.LParam) = static_cast<int>(m.WParam);
  };
  const NativeUInt big = static_cast<NativeUInt>(1) << 40;
  d_.PostMessage(a_.Handler(), WM_USER + 1, 41, reinterpret_cast<NativeInt>(&payload));
  d_.PostMessage(a_.Handler(), WM_USER + 2, big, -1);
  d_.Pump();
  EXPECT_EQ(payload, 41);
  EXPECT_NE(Take().find("a.msg1026(" + std::to_string(big) + ",-1);"), std::string::npos);
}

TEST_F(DispatcherTest, MessageQueuedByAHandlerRunsInTheSamePump) {
  a_.on_message = [&](TMessage& m) {
    if (m.Msg == 1) d_.PostMessage(b_.Handler(), 2, 0, 0);
  };
  d_.PostMessage(a_.Handler(), 1, 0, 0);
  d_.PostMessage(a_.Handler(), 3, 0, 0);
  EXPECT_EQ(d_.Pump(), 3);
  EXPECT_EQ(Take(), "a.msg1(0,0);a.msg3(0,0);b.msg2(0,0);");
}

TEST_F(DispatcherTest, TimersFireByTheClockInDueOrderWithIdsPerHandler) {
  EXPECT_EQ(d_.SetTimer(a_.Handler(), 1, 100), 1u);
  EXPECT_EQ(d_.SetTimer(a_.Handler(), 2, 50), 2u);
  EXPECT_EQ(d_.SetTimer(b_.Handler(), 1, 100), 1u);  // same id, other handler: its own timer

  now_ += 49;
  EXPECT_EQ(d_.Pump(), 0);
  now_ += 1;  // 50
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer2;");
  now_ += 50;  // 100: all three due; earliest set first
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer1;a.timer2;b.timer1;");
  now_ += 1000;  // late: each fires once, not once per missed interval, earliest due first
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer2;a.timer1;b.timer1;");
  now_ += 50;  // rescheduled from the late pump: only the 50 ms timer is due
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer2;");
}

TEST_F(DispatcherTest, PostedMessagesComeBeforeTimers) {
  d_.SetTimer(a_.Handler(), 1, 10);
  now_ += 10;
  d_.PostMessage(b_.Handler(), 9, 0, 0);
  a_.on_timer = [&](TMessage&) { d_.PostMessage(b_.Handler(), 10, 0, 0); };
  EXPECT_EQ(d_.Pump(), 3);
  EXPECT_EQ(Take(), "b.msg9(0,0);a.timer1;b.msg10(0,0);");
}

TEST_F(DispatcherTest, SetTimerAgainRestartsKillTimerStops) {
  d_.SetTimer(a_.Handler(), 1, 100);
  now_ += 80;
  d_.SetTimer(a_.Handler(), 1, 30);  // restarts from now with the new interval
  now_ += 29;
  d_.Pump();
  EXPECT_EQ(Take(), "");
  now_ += 1;
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer1;");
  EXPECT_TRUE(d_.KillTimer(a_.Handler(), 1));
  EXPECT_FALSE(d_.KillTimer(a_.Handler(), 1));
  EXPECT_FALSE(d_.KillTimer(b_.Handler(), 1));
  now_ += 1000;
  EXPECT_EQ(d_.Pump(), 0);

  EXPECT_EQ(d_.SetTimer(nullptr, 1, 10), 0u);
  EXPECT_EQ(d_.SetTimer(a_.Handler(), 0, 10), 0u);
  d_.SetTimer(a_.Handler(), 3, 0);  // the shortest interval is 10 ms
  now_ += 9;
  d_.Pump();
  EXPECT_EQ(Take(), "");
  now_ += 1;
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer3;");
}

TEST_F(DispatcherTest, HandlerMayKillOrRestartTimersDueInTheSamePump) {
  d_.SetTimer(a_.Handler(), 1, 100);
  d_.SetTimer(b_.Handler(), 1, 100);
  d_.SetTimer(b_.Handler(), 2, 100);
  a_.on_timer = [&, first = true](TMessage&) mutable {
    if (!first) return;
    first = false;
    d_.KillTimer(b_.Handler(), 1);
    d_.SetTimer(b_.Handler(), 2, 100);  // restarted: not due any more
  };
  now_ += 100;
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer1;");
  now_ += 100;
  d_.Pump();
  EXPECT_EQ(Take(), "a.timer1;b.timer2;");
}

TEST_F(DispatcherTest, ReleaseHandlerDropsItsMessagesAndTimers) {
  d_.PostMessage(a_.Handler(), 1, 0, 0);
  d_.PostMessage(b_.Handler(), 2, 0, 0);
  d_.PostMessage(a_.Handler(), 3, 0, 0);
  d_.SetTimer(a_.Handler(), 1, 10);
  d_.SetTimer(b_.Handler(), 1, 10);
  d_.ReleaseHandler(a_.Handler());
  now_ += 10;
  d_.Pump();
  EXPECT_EQ(Take(), "b.msg2(0,0);b.timer1;");
  EXPECT_FALSE(d_.KillTimer(a_.Handler(), 1));
}

TEST_F(DispatcherTest, ExceptionInAHandlerGoesToTheApplicationAndTheQueueGoesOn) {
  test::TExceptionSink sink;
  a_.on_message = [](TMessage&) { throw EConvertError("bad value"); };
  a_.on_timer = [](TMessage&) { throw EAbort("quiet"); };
  d_.PostMessage(a_.Handler(), 1, 0, 0);
  d_.PostMessage(b_.Handler(), 2, 0, 0);
  d_.SetTimer(a_.Handler(), 1, 10);
  now_ += 10;
  EXPECT_EQ(d_.Pump(), 3);
  EXPECT_EQ(sink.Seen(), "bad value;");
  EXPECT_EQ(Take(), "a.msg1(0,0);b.msg2(0,0);a.timer1;");
}

TEST_F(DispatcherTest, PostsFromOtherThreadsKeepTheirOrder) {
  std::vector<NativeUInt> seen;
  a_.on_message = [&](TMessage& m) { seen.push_back(m.WParam); };
  std::thread poster([&] {
    for (NativeUInt i = 0; i < 500; ++i) d_.PostMessage(a_.Handler(), 1, i, 0);
  });
  EXPECT_TRUE(d_.PumpUntil([&] { return seen.size() == 500; }, 60000));
  poster.join();
  ASSERT_EQ(seen.size(), 500u);
  for (NativeUInt i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(DispatcherTest, PumpUntilGivesUpAfterTheTimeout) {
  EXPECT_FALSE(d_.PumpUntil([] { return false; }, 20));
  d_.PostMessage(a_.Handler(), 1, 0, 0);
  bool ran = false;
  a_.on_message = [&](TMessage&) { ran = true; };
  EXPECT_TRUE(d_.PumpUntil([&] { return ran; }, 0));
}

TEST(Dispatcher, RealClockTimerFiresThroughPumpUntil) {
  TPumpDispatcher d;
  std::string log;
  TWindow w("w", &log);
  d.SetTimer(w.Handler(), 7, 10);
  EXPECT_TRUE(d.PumpUntil([&] { return !log.empty(); }, 60000));
  EXPECT_EQ(log.substr(0, 9), "w.timer7;");
}

TEST(Dispatcher, FreePostingGoesThroughTheInstalledDispatcher) {
  TDispatcher* const saved = SetDispatcher(nullptr);
  std::string log;
  TWindow w("w", &log);
  EXPECT_FALSE(PostMessage(w.Handler(), WM_USER + 1, 1, 2));
  EXPECT_FALSE(PostToMainThread(MakeMethod<&TWindow::Call>(&w)));
  {
    TPumpDispatcher d;
    SetDispatcher(&d);
    std::thread worker([&] {
      EXPECT_TRUE(PostMessage(w.Handler(), WM_USER + 1, 1, 2));
      EXPECT_TRUE(PostToMainThread(MakeMethod<&TWindow::Call>(&w)));
      EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));
    });
    worker.join();
    EXPECT_EQ(d.Pump(), 2);
    EXPECT_EQ(log, "w.msg1025(1,2);w.call;");
  }
  SetDispatcher(saved);
}

TEST(Dispatcher, CurrentDispatcherIsInstalledAndUninstalled) {
  TDispatcher* const saved = SetDispatcher(nullptr);
  EXPECT_EQ(CurrentDispatcher(), nullptr);
  {
    TPumpDispatcher d;
    EXPECT_EQ(SetDispatcher(&d), nullptr);
    EXPECT_EQ(CurrentDispatcher(), &d);
  }
  EXPECT_EQ(CurrentDispatcher(), nullptr);  // a dispatcher going away uninstalls itself
  {
    TPumpDispatcher d1, d2;
    SetDispatcher(&d1);
    EXPECT_EQ(SetDispatcher(&d2), &d1);
    SetDispatcher(nullptr);
  }
  SetDispatcher(saved);
}

}  // namespace
}  // namespace halvoy
