#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Threads.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtDispatcher.h"
#include "tests/platform/rtl/DispatcherCases.h"
#include "tests/platform/rtl/ExceptionSink.h"

namespace halvoy::test {

// The contract of every dispatcher, with the test's clock and explicit pumping.
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, DispatcherCases, ::testing::Types<TQtDispatcher>);

}  // namespace halvoy::test

namespace halvoy {
namespace {

// Runs Qt's event loop until done() holds; false after a minute. Nothing pumps the dispatcher
// by hand: what arrives, arrives through the loop.
bool RunLoopUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
  return loop.exec() == 0;
}

// A hidden window that notes on which thread and in which order its messages arrive.
class TReceiver : public TObject {
 public:
  void WndProc(TMessage& m) {
    if (std::this_thread::get_id() != main_) off_main_ = true;
    if (m.Msg == WM_TIMER) {
      ++ticks;
      return;
    }
    if (m.Msg == WM_USER + 2) throw EConvertError("bad value " + std::to_string(m.WParam));
    seen.push_back(m.WParam);
  }
  void Call() {
    if (std::this_thread::get_id() != main_) off_main_ = true;
    ++calls;
  }
  TMessageHandler Handler() { return MakeMethod<&TReceiver::WndProc>(this); }
  bool OffMain() const { return off_main_; }

  std::vector<NativeUInt> seen;
  int calls = 0;
  int ticks = 0;

 private:
  std::thread::id main_ = std::this_thread::get_id();
  bool off_main_ = false;
};

// The layer's own dispatcher, installed at start-up, carries what the libraries post from their
// threads (PostMessage, PostToMainThread) to the main thread through the event loop.
TEST(QtDispatcher, WorkerPostsArriveOnTheMainThreadInOrderThroughTheEventLoop) {
  ASSERT_NE(dynamic_cast<TQtDispatcher*>(CurrentDispatcher()), nullptr);
  test::TExceptionSink sink;
  TReceiver r;
  constexpr NativeUInt kCount = 300;
  std::thread worker([&] {
    for (NativeUInt i = 0; i < kCount; ++i) {
      EXPECT_TRUE(PostMessage(r.Handler(), WM_USER + 1, i, 0));
      if (i % 100 == 0) {
        EXPECT_TRUE(PostToMainThread(MakeMethod<&TReceiver::Call>(&r)));
        EXPECT_TRUE(PostMessage(r.Handler(), WM_USER + 2, i, 0));  // its handler raises
      }
    }
  });
  EXPECT_TRUE(RunLoopUntil([&] { return r.seen.size() == kCount && r.calls == 3; }));
  worker.join();
  EXPECT_FALSE(r.OffMain());
  ASSERT_EQ(r.seen.size(), kCount);
  for (NativeUInt i = 0; i < kCount; ++i) EXPECT_EQ(r.seen[i], i);
  EXPECT_EQ(sink.Seen(), "bad value 0;bad value 100;bad value 200;");
  CurrentDispatcher()->ReleaseHandler(r.Handler());
}

TEST(QtDispatcher, WindowTimersFireThroughTheEventLoop) {
  TReceiver r;
  TDispatcher* const d = CurrentDispatcher();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SetTimer(r.Handler(), 4, 10), 4u);
  EXPECT_TRUE(RunLoopUntil([&] { return r.ticks >= 3; }));
  EXPECT_TRUE(d->KillTimer(r.Handler(), 4));
  EXPECT_FALSE(r.OffMain());
}

// What the program calls between steps of a long job: Qt's pending events and the queue.
TEST(QtDispatcher, ProcessMessagesRunsQtEventsAndTheQueue) {
  struct TCounter : QObject {
    int events = 0;
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      ++events;
      return true;
    }
  } counter;
  TReceiver r;
  QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
  ASSERT_TRUE(PostMessage(r.Handler(), WM_USER + 1, 5, 0));
  ASSERT_TRUE(PostToMainThread(MakeMethod<&TReceiver::Call>(&r)));
  CurrentDispatcher()->ProcessMessages();
  EXPECT_EQ(counter.events, 1);
  EXPECT_EQ(r.seen, std::vector<NativeUInt>{5});
  EXPECT_EQ(r.calls, 1);
}

// A worker's Synchronize waits for the main thread; the event loop serves it with no pumping.
TEST(QtDispatcher, ThreadSynchronizeIsServedByTheEventLoop) {
  class TWorker : public TThread {
   public:
    TWorker() : TThread(true) {}
    int synced = 0;
    std::thread::id ran_on;

   protected:
    void Execute() override {
      for (int i = 0; i < 5; ++i) Synchronize(MakeMethod<&TWorker::Note>(this));
    }

   private:
    void Note() {
      ran_on = std::this_thread::get_id();
      ++synced;
    }
  };
  auto worker = MakeOwned<TWorker>();
  worker->Start();
  EXPECT_TRUE(RunLoopUntil([&] { return worker->Finished(); }));
  worker->WaitFor();
  EXPECT_EQ(worker->synced, 5);
  EXPECT_EQ(worker->ran_on, std::this_thread::get_id());
}

// Without a responder the program's road runs the real modal loop, and posted calls keep
// arriving inside it, as window messages do during a modal dialog.
TEST(QtDispatcher, PostsArriveInsideTheRealModalLoop) {
  TModalResponder* const saved = SetModalResponder(nullptr);
  struct TCloser : TObject {
    QDialog* dialog = nullptr;
    TModalResult code = mrNone;
    void Close() { code == QDialog::Rejected ? dialog->reject() : dialog->done(code); }
  };
  const struct {
    TModalResult closed_with;
    TModalResult expected;
  } cases[] = {{mrYes, mrYes}, {mrOk, mrOk}, {mrRetry, mrRetry}, {QDialog::Rejected, mrCancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed_with);
    QDialog dialog;
    TCloser closer;
    closer.dialog = &dialog;
    closer.code = c.closed_with;
    std::thread worker([&] { PostToMainThread(MakeMethod<&TCloser::Close>(&closer)); });
    EXPECT_EQ(ShowModal(dialog), c.expected);
    worker.join();
  }
  SetModalResponder(saved);
}

// A handler that opens a modal dialog keeps the queue and the timers going: what was posted
// after it and the timers due later arrive inside the dialog's loop, as they would inside a
// modal message loop.
TEST(QtDispatcher, AHandlerInAModalLoopStillGetsTheLaterPostsAndTimers) {
  TModalResponder* const saved = SetModalResponder(nullptr);
  struct TForms : TObject {
    QDialog dialog;
    TModalResult result = mrNone;
    int ticks = 0;
    TMessageHandler Handler() { return MakeMethod<&TForms::WndProc>(this); }
    void Open() { result = ShowModal(dialog); }
    void Close() { dialog.done(mrYes); }
    void WndProc(TMessage& m) {
      if (m.Msg != WM_TIMER) return;
      if (m.WParam == 2) {
        CurrentDispatcher()->KillTimer(Handler(), 2);
        Open();
      } else if (++ticks == 3) {
        Close();
      }
    }
  };
  const struct {
    const char* name;
    std::function<void(TForms&)> start;
  } cases[] = {
      {"posted close",
       [](TForms& f) {
         PostToMainThread(MakeMethod<&TForms::Open>(&f));
         PostToMainThread(MakeMethod<&TForms::Close>(&f));
       }},
      {"timer closes",
       [](TForms& f) {
         PostToMainThread(MakeMethod<&TForms::Open>(&f));
         CurrentDispatcher()->SetTimer(f.Handler(), 1, 10);
       }},
      {"timer opens, timer closes",
       [](TForms& f) {
         CurrentDispatcher()->SetTimer(f.Handler(), 2, 10);
         CurrentDispatcher()->SetTimer(f.Handler(), 1, 30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForms forms;
    // Should the loop never get the close, the test fails instead of waiting for ever.
    QTimer::singleShot(30000, &forms.dialog, [&] { forms.dialog.done(mrAbort); });
    c.start(forms);
    EXPECT_TRUE(RunLoopUntil([&] { return forms.result != mrNone; }));
    EXPECT_EQ(forms.result, mrYes);
    CurrentDispatcher()->ReleaseHandler(forms.Handler());
  }
  SetModalResponder(saved);
}

}  // namespace
}  // namespace halvoy
