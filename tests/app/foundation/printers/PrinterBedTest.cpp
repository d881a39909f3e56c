// The printer checks, the purge and resume, the printer selection and the printer-trouble form on
// the test bed's private print server (scripts/cups-bed), and on a server that is gone, silent or
// drops its connections in the middle of the program's road.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QComboBox>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/foundation/printers/CheckPrinterStatus.h"
#include "app/foundation/printers/MessageDlgWithTimer.h"
#include "app/foundation/printers/PrinterSelection.h"
#include "app/foundation/printers/WarningMsgForPrinterError.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/CupsPrinterBackend.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/printers/PrinterTestSupport.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy {
namespace {

using test::Cp949;
using test::RunCommand;
using test::ShellQuote;
using test::StatusMessages;
using test::TModalScript;
using test::TPrinterScope;
using test::TTestQueue;

// Runs a step that reads printers by position until no other test program changed the printer
// list while it ran (they add and remove queues of their own); the list it ran against.
QStringList Settled(const std::function<void()>& step) {
  for (int attempt = 1;; ++attempt) {
    const QStringList before = QPrinterInfo::availablePrinterNames();
    step();
    const QStringList after = QPrinterInfo::availablePrinterNames();
    if (before == after || attempt == 5) return after;
  }
}

// The bed's server with the fake service controller and no waits.
class PrinterBedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_CUPS();
    scope_.Use(std::make_shared<TCupsPrinterBackend>());
  }
  TPrinterScope scope_;
};

TEST_F(PrinterBedTest, QueueStatesBecomeStatusWordsAndMessages) {
  TTestQueue queue("states");
  const String name = queue.Name();
  const String paused = Cp949("프린터가 일시 중지되었습니다.");
  const String notAvailable = Cp949("프린터를 인쇄할 수 없습니다.");
  struct TStep {
    const char* command;
    Cardinal word;
    std::vector<String> messages;
    const char* state;
  };
  const TStep steps[] = {
      {nullptr, 0, {}, "출력가능"},
      {"cupsdisable", PRINTER_STATUS_PAUSED, {paused}, "출력가능"},
      {"cupsreject",
       PRINTER_STATUS_PAUSED | PRINTER_STATUS_NOT_AVAILABLE,
       {notAvailable, paused},
       "출력불가"},
      {"cupsenable", PRINTER_STATUS_NOT_AVAILABLE, {notAvailable}, "출력불가"},
      {"cupsaccept", 0, {}, "출력가능"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.command != nullptr ? step.command : "new queue");
    if (step.command != nullptr) RunCommand(std::string(step.command) + " " + ShellQuote(name));
    const Integer status = GetPrinterStatusByName(UpperCase(name));
    EXPECT_EQ(static_cast<Cardinal>(status), step.word);
    EXPECT_EQ(StatusMessages(status), step.messages);
    EXPECT_EQ(PrinterStateText(status), Cp949(step.state));
  }
  queue.Remove();
  EXPECT_EQ(GetPrinterStatusByName(name), kNoPrinterStatus);
  EXPECT_EQ(StatusMessages(GetPrinterStatusByName(name)).size(), 14u);
}

TEST_F(PrinterBedTest, HeldJobsArePurgedAndThePrinterResumed) {
  TTestQueue queue("held");
  RunCommand("cupsdisable " + ShellQuote(queue.Name()));
  const std::string file = test::CupsBedDir() + "/held-" + std::to_string(getpid()) + ".txt";
  std::ofstream(file) << "a job\n";
  ASSERT_GT(queue.Submit(file, "first"), 0);
  ASSERT_GT(queue.Submit(file, "second"), 0);
  ASSERT_NE(RunCommand("lpstat -o " + ShellQuote(queue.Name())), "");

  EXPECT_TRUE(PurgePrinterJobs(UpperCase(queue.Name())));
  EXPECT_EQ(RunCommand("lpstat -o " + ShellQuote(queue.Name()) + " || true"), "");
  EXPECT_EQ(scope_.waits, (std::vector<Integer>{2000}));

  TfmWarningMsgForPrinterError form;
  form.LblPrinterName()->setText(ToQString(queue.Name()));
  form.btnResumePrinterClick();
  EXPECT_EQ(GetPrinterStatusByName(queue.Name()), 0);

  // The whole reset on a queue holding a job: purged, then the spooler (the fake) restarted.
  RunCommand("cupsdisable " + ShellQuote(queue.Name()));
  ASSERT_GT(queue.Submit(file, "third"), 0);
  {
    TModalScript script;
    script.OnDialog<TfmMessageDlgWithTimer>([](TfmMessageDlgWithTimer& notice) {
      while (notice.SecondsLeft() > 0) notice.Timer1Timer();
      return mrOk;
    });
    script.OnBox(Cp949("프린터 스풀 재설정에 성공했습니다."), mrOk);
    form.btnRestartSpoolClick();
  }
  EXPECT_EQ(RunCommand("lpstat -o " + ShellQuote(queue.Name()) + " || true"), "");
  EXPECT_EQ(scope_.services->log, "stop Spooler;start Spooler;");

  // Once the queue is gone there is nothing to purge: no restart, and no success.
  queue.Remove();
  scope_.services->log.clear();
  EXPECT_FALSE(PurgePrinterJobs(queue.Name()));
  {
    TModalScript script;
    script.OnBox(Cp949("프린터 스풀 재설정에 실패했습니다."), mrOk);
    form.btnRestartSpoolClick();
  }
  EXPECT_EQ(scope_.services->log, "");
  std::remove(file.c_str());
}

TEST_F(PrinterBedTest, SelectionFindsTheQueuesInThePrintingLayersOrder) {
  const TTestQueue first("pick"), second("pick");
  for (const TTestQueue* queue : {&first, &second}) {
    SCOPED_TRACE(queue->Name());
    Integer index = -1;
    const QStringList printers = Settled([&] {
      String name = UpperCase(queue->Name());
      index = FindPrinter(name, false);
    });
    ASSERT_GE(index, 0);
    EXPECT_EQ(printers.value(index), ToQString(queue->Name()));
  }
  RunCommand("cupsreject " + ShellQuote(second.Name()));

  Integer index = -1;
  String name;
  QStringList states;
  const QStringList printers = Settled([&] {
    TModalScript script;
    script.OnDialog<TfmPrinterSelection>([&](TfmPrinterSelection& dialog) {
      QTableWidget* grid = dialog.GridPrinter();
      states.clear();
      for (int r = 0; r < grid->rowCount(); ++r) {
        const String listed = FromQString(grid->item(r, 0)->text());
        if (listed == first.Name() || listed == second.Name()) states << grid->item(r, 1)->text();
        if (listed == first.Name()) grid->selectRow(r);
      }
      return mrOk;
    });
    name = "\\\\clinic\\gone";
    index = FindPrinterOrAsk(name);
  });
  EXPECT_EQ(states, QStringList({QStringLiteral("출력가능"), QStringLiteral("출력불가")}));
  EXPECT_EQ(name, first.Name());
  EXPECT_EQ(printers.value(index), ToQString(first.Name()));
}

// The bed's server, with the printer list of the first request kept for the later ones: the check
// reads the list three times (the troubled name, the form's choices, the new position) and other
// test programs add and remove queues of their own meanwhile, sometimes one in and out again.
class TListHeldStill : public IPrinterBackend {
 public:
  TPrinterReply GetPrinters(std::vector<String>& n) override {
    if (!held_) held_ = bed_->GetPrinters(names_);
    n = names_;
    return *held_;
  }
  TPrinterReply GetDefaultPrinter(String& n) override { return bed_->GetDefaultPrinter(n); }
  TPrinterReply GetPrinterStatus(const String& p, TPrinterStatus& s) override {
    return bed_->GetPrinterStatus(p, s);
  }
  TPrinterReply GetJobs(const String& p, std::vector<TPrintJob>& j) override { return bed_->GetJobs(p, j); }
  TPrinterReply PurgeJobs(const String& p) override { return bed_->PurgeJobs(p); }
  TPrinterReply ResumePrinter(const String& p) override { return bed_->ResumePrinter(p); }

 private:
  std::shared_ptr<IPrinterBackend> bed_ = std::make_shared<TCupsPrinterBackend>();
  std::optional<TPrinterReply> held_;
  std::vector<String> names_;
};

TEST_F(PrinterBedTest, CheckPrinterOnAStoppedQueueOffersTheOthers) {
  const TTestQueue queue("trouble");
  RunCommand("cupsdisable " + ShellQuote(queue.Name()));
  auto held = std::make_shared<TListHeldStill>();
  scope_.Use(held);
  std::vector<String> printers;
  ASSERT_TRUE(held->GetPrinters(printers).Ok());
  const auto at = std::find(printers.begin(), printers.end(), queue.Name());
  ASSERT_NE(at, printers.end());
  Integer index = static_cast<Integer>(at - printers.begin());
  const String bed = test::Env("HALVOY_CUPS_PRINTER");

  String troubled;
  int offered = 0;
  TModalScript script;
  script.OnDialog<TfmWarningMsgForPrinterError>([&](TfmWarningMsgForPrinterError& form) {
    troubled = FromQString(form.LblPrinterName()->text());
    QComboBox* others = form.CmbPrinterList();
    offered = others->count();
    EXPECT_EQ(others->findText(ToQString(queue.Name())), -1);
    others->setCurrentIndex(others->findText(ToQString(bed)));
    return mrOk;
  });
  EXPECT_TRUE(CheckPrinter(index));
  EXPECT_EQ(troubled, queue.Name());
  EXPECT_EQ(offered, static_cast<int>(printers.size()) - 1);
  ASSERT_GE(index, 0);
  ASSERT_LT(index, static_cast<Integer>(printers.size()));
  EXPECT_EQ(printers[index], bed);
}

// A print server that takes each connection and drops it at once, as a server does that stops.
class TDroppingServer {
 public:
  TDroppingServer()
      : thread_([this] {
          for (int fd; (fd = listener_.Accept(-1)) != -1;) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
          }
        }) {}
  ~TDroppingServer() {
    listener_.Stop();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }

 private:
  test::TLoopbackListener listener_;
  std::thread thread_;
};

// The bed's server for the first requests, then a server that is gone.
class TStopsAfter : public IPrinterBackend {
 public:
  TStopsAfter(int requests, const std::string& deadServer)
      : left_(requests),
        bed_(std::make_shared<TCupsPrinterBackend>()),
        dead_(std::make_shared<TCupsPrinterBackend>(deadServer, 300)) {}
  TPrinterReply GetPrinters(std::vector<String>& n) override { return Next().GetPrinters(n); }
  TPrinterReply GetDefaultPrinter(String& n) override { return Next().GetDefaultPrinter(n); }
  TPrinterReply GetPrinterStatus(const String& p, TPrinterStatus& s) override {
    return Next().GetPrinterStatus(p, s);
  }
  TPrinterReply GetJobs(const String& p, std::vector<TPrintJob>& j) override { return Next().GetJobs(p, j); }
  TPrinterReply PurgeJobs(const String& p) override { return Next().PurgeJobs(p); }
  TPrinterReply ResumePrinter(const String& p) override { return Next().ResumePrinter(p); }

 private:
  IPrinterBackend& Next() { return left_-- > 0 ? *bed_ : *dead_; }
  int left_;
  std::shared_ptr<IPrinterBackend> bed_, dead_;
};

TEST_F(PrinterBedTest, ServerThatIsGoneOrStopsGivesClearStates) {
  int closedPort = 0;
  {
    const test::TLoopbackListener probe;
    closedPort = probe.Port();
  }
  // A server that is silent costs each request its time limit; the backend's tests show that.
  const TDroppingServer dropping;
  const TTestQueue queue("stops");
  for (const int port : {closedPort, dropping.Port()}) {
    const std::string server = "127.0.0.1:" + std::to_string(port);
    SCOPED_TRACE(server);
    scope_.Use(std::make_shared<TCupsPrinterBackend>(server, 300));
    TStringList list;
    EXPECT_EQ(GetPrinterList(list), 0);
    EXPECT_EQ(GetPrinterStatusByName(queue.Name()), kNoPrinterStatus);
    EXPECT_FALSE(PurgePrinterJobs(queue.Name()));
    TModalScript script;
    script.OnDialog<TfmWarningMsgForPrinterError>([](TfmWarningMsgForPrinterError& form) {
      EXPECT_EQ(form.CmbPrinterList()->count(), 0);
      return mrOk;
    });
    script.OnDialog<TfmPrinterSelection>([](TfmPrinterSelection& dialog) {
      EXPECT_EQ(dialog.GridPrinter()->rowCount(), 0);
      return mrOk;
    });
    Integer index = 0;
    EXPECT_FALSE(CheckPrinter(index));
    EXPECT_EQ(index, 0);
    String name = queue.Name();
    EXPECT_EQ(FindPrinterOrAsk(name), -1);
    EXPECT_EQ(name, queue.Name());
  }

  // The server stops in the middle: after the lookup's and the dialog's lists, the states cannot
  // be asked, nor the list again for the row chosen; after the purge, the queue cannot be looked at.
  const std::string gone = "127.0.0.1:" + std::to_string(dropping.Port());
  scope_.Use(std::make_shared<TStopsAfter>(2, gone));
  TModalScript script;
  script.OnDialog<TfmPrinterSelection>([&](TfmPrinterSelection& dialog) {
    QTableWidget* grid = dialog.GridPrinter();
    EXPECT_GE(grid->rowCount(), 2);
    for (int r = 0; r < grid->rowCount(); ++r)
      EXPECT_EQ(grid->item(r, 1)->text(), QStringLiteral("출력불가"));
    return mrOk;
  });
  String name = "missing";
  EXPECT_EQ(FindPrinterIndex(name, true), -1);
  scope_.Use(std::make_shared<TStopsAfter>(1, gone));
  EXPECT_FALSE(PurgePrinterJobs(queue.Name()));
}

}  // namespace
}  // namespace halvoy
