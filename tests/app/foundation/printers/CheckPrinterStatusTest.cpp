// The printers' status words and messages, the check before a report prints, the queue's purge,
// the spooler service, and the printer-trouble form with its countdown notice: on a fake print
// service and service controller.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "app/foundation/printers/CheckPrinterStatus.h"
#include "app/foundation/printers/MessageDlgWithTimer.h"
#include "app/foundation/printers/WarningMsgForPrinterError.h"
#include "app/foundation/routines/InputAndShell.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/RecordingOpener.h"
#include "tests/app/foundation/printers/PrinterTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Cp949;
using test::StatusMessages;
using test::TModalScript;
using test::TPrinterScope;

// Copies the list into a vector so that one EXPECT_EQ compares count, order and text together.
std::vector<String> Lines(const TStrings& list) {
  std::vector<String> lines;
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// The cursor is handed over by reference and moved on by each call, so the caller loops with a
// single pointer. A null cursor gives an empty token and stays null.
TEST(CheckPrinterStatusTest, NextListTokenWalksACommaSeparatedText) {
  const char* cursor = nullptr;
  EXPECT_EQ(NextListToken(cursor), "");
  EXPECT_EQ(cursor, nullptr);

  // Traced: the first call skips two blanks and gives "LPT1:", the second skips one and gives
  // "COM2:", the third meets the next comma at once and gives "", and the fourth gives "FILE: "
  // with its closing blank.
  const char* const text = "  LPT1:, COM2:,,FILE: ";
  cursor = text;
  std::vector<String> tokens;
  // Five calls for four tokens: the extra one shows that asking again at the end of the text is
  // allowed.
  for (int i = 0; i < 5; ++i) tokens.push_back(NextListToken(cursor));
  // Blanks before a token are skipped, blanks after it stay; an empty token between two commas;
  // after the last token the cursor rests on the end and gives empty tokens.
  EXPECT_EQ(tokens, (std::vector<String>{"LPT1:", "COM2:", "", "FILE: ", ""}));
  // Compared as a pointer: the cursor has to stop on the terminating zero, not one past it.
  EXPECT_EQ(cursor, text + std::strlen(text));
}

// The table's rows must split the status bits among them: no bit in two rows, and no gap in the
// covered range.
TEST(CheckPrinterStatusTest, StatusTableHasFourteenFaultRows) {
  int faults = 0;
  Cardinal seen = 0;
  for (const TPrinterStatusInfo& info : PrinterStatusTable) {
    faults += info.Ignore ? 0 : 1;
    // Checked before the row's own bits are added, so a bit used twice fails at the second row
    // that has it, and that row's message is printed.
    EXPECT_EQ(seen & info.StatusBits, 0u) << info.Message;
    seen |= info.StatusBits;
  }
  EXPECT_EQ(faults, 14);
  // 0x1FFFFFF is 2^25 - 1, so bits 0 to 24 each belong to a row, ignored rows included, and no row
  // uses a higher bit. A new row needs this number changed, and the count of 14 too if it is a
  // fault.
  EXPECT_EQ(seen, 0x1FFFFFFu);
}

TEST(CheckPrinterStatusTest, StatusMessagesAreTheMatchingFaultRowsInTableOrder) {
  struct TCase {
    const char* what;
    Integer status;
    std::vector<const char*> messages;
  };
  // A state with an ignored row adds no message, so a word of several such bits reads like idle.
  // In the mixed case the paused bit is named first, yet the jam's message is expected first,
  // because the table sets the order. The plain 128 pins the numeric value of the offline bit.
  const TCase cases[] = {
      {"idle", 0, {}},
      {"only ignored states",
       static_cast<Integer>(PRINTER_STATUS_PRINTING | PRINTER_STATUS_WAITING | PRINTER_STATUS_TONER_LOW |
                            PRINTER_STATUS_POWER_SAVE),
       {}},
      {"paused with a jam, in table order",
       static_cast<Integer>(PRINTER_STATUS_PAUSED | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_BUSY),
       {"프린터에 용지가 걸려 있습니다.", "프린터가 일시 중지되었습니다."}},
      {"offline", 128, {"프린터가 오프라인 상태입니다."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<String> expected;
    // The expected texts stand here as readable Korean and are converted, because the messages are
    // compared in code page 949.
    for (const char* message : c.messages) expected.push_back(Cp949(message));
    EXPECT_EQ(StatusMessages(c.status), expected);
  }
  // A printer no one has: every fault row, first to last, each message as the user reads it.
  std::vector<String> faults;
  for (const char* message :
       {"프린터 문이 열려 있습니다.", "프린터가 오류 상태에 있습니다.", "프린터의 토너가 떨어졌습니다.",
        "프린터를 인쇄할 수 없습니다.", "프린터가 오프라인 상태입니다.", "프린터 메모리가 부족합니다.",
        "User 프린터에서 현재 페이지를 인쇄할 수 없습니다.", "프린터에 용지가 걸려 있습니다.",
        "프린터가 용지가 부족합니다.", "프린터에 용지 문제가 있습니다.", "프린터가 일시 중지되었습니다.",
        "프린터가 삭제되고 있습니다.", "프린터 상태를 알 수 없습니다.",
        "프린터에 사용자가 작업을 수행해야 하는 오류가 있습니다."}) {
    faults.push_back(Cp949(message));
  }
  // The value for a printer that could not be asked matches all fourteen fault rows, so it can't
  // be mistaken for idle, whose word is 0 and whose list is empty.
  EXPECT_EQ(StatusMessages(kNoPrinterStatus), faults);
}

// The status word is a union: one part from the printer's state, one from each reason, and the
// not-available bit when the printer refuses jobs.
TEST(CheckPrinterStatusTest, ServiceStatesAndReasonsMapToStatusBits) {
  struct TCase {
    TPrinterState state;
    std::vector<String> reasons;
    bool accepting;
    Cardinal word;
  };
  // The last row shows all parts at once: "paused" gives the paused bit, "media-jam-error" the jam
  // and error bits, "toner-low-warning" only the toner bit, and refusing jobs adds not-available.
  // Two reasons for the same bit, such as "media-empty-warning" and "media-needed", set it once.
  const TCase cases[] = {
      {TPrinterState::psIdle, {}, true, 0},
      {TPrinterState::psProcessing, {}, true, PRINTER_STATUS_PRINTING},
      {TPrinterState::psStopped, {"paused"}, true, PRINTER_STATUS_PAUSED},
      {TPrinterState::psUnknown, {}, true, PRINTER_STATUS_SERVER_UNKNOWN},
      {TPrinterState::psIdle, {}, false, PRINTER_STATUS_NOT_AVAILABLE},
      // The keyword decides; the severity "error" adds the error bit.
      {TPrinterState::psIdle, {"media-jam-error"}, true, PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR},
      {TPrinterState::psIdle, {"media-jam-report"}, true, PRINTER_STATUS_PAPER_JAM},
      {TPrinterState::psIdle, {"media-empty-warning", "media-needed"}, true, PRINTER_STATUS_PAPER_OUT},
      {TPrinterState::psIdle, {"door-open-report", "cover-open"}, true, PRINTER_STATUS_DOOR_OPEN},
      {TPrinterState::psIdle, {"toner-empty-warning"}, true, PRINTER_STATUS_NO_TONER},
      {TPrinterState::psIdle, {"marker-supply-low-warning"}, true, PRINTER_STATUS_TONER_LOW},
      {TPrinterState::psIdle, {"offline-report"}, true, PRINTER_STATUS_OFFLINE},
      {TPrinterState::psIdle, {"spool-area-full"}, true, PRINTER_STATUS_OUT_OF_MEMORY},
      {TPrinterState::psIdle,
       {"input-tray-missing-error"},
       true,
       PRINTER_STATUS_PAPER_PROBLEM | PRINTER_STATUS_ERROR},
      {TPrinterState::psProcessing,
       {"connecting-to-device"},
       true,
       PRINTER_STATUS_PRINTING | PRINTER_STATUS_WAITING},
      // A reason of its own is an error when the service says it is one, else nothing.
      {TPrinterState::psIdle, {"cups-missing-filter-error", "other-warning"}, true, PRINTER_STATUS_ERROR},
      {TPrinterState::psIdle, {"media-low-report", "cups-waiting-for-job-completed"}, true, 0},
      {TPrinterState::psStopped,
       {"paused", "media-jam-error", "toner-low-warning"},
       false,
       PRINTER_STATUS_PAUSED | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR | PRINTER_STATUS_TONER_LOW |
           PRINTER_STATUS_NOT_AVAILABLE},
  };
  for (const TCase& c : cases) {
    // The cases carry no name, so the trace is put together from their input: the state's number,
    // whether jobs are refused, and the reasons.
    std::string trace = std::to_string(static_cast<int>(c.state)) + (c.accepting ? "" : " refusing");
    for (const String& reason : c.reasons) trace += " " + reason;
    SCOPED_TRACE(trace);
    const TPrinterStatus status{c.state, c.reasons, String(), c.accepting};
    EXPECT_EQ(static_cast<Cardinal>(PrinterStatusWord(status)), c.word);
  }
}

TEST(CheckPrinterStatusTest, PrinterListAndStatusComeFromThePrintService) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->Add("\\\\server\\hp", TPrinterState::psStopped, {"paused", "media-jam-error"});
  TStringList list;
  // An entry from before the call must be gone afterwards: two printers give a count of 2, not 3.
  list.Add("stale");
  EXPECT_EQ(GetPrinterList(list), 2);
  EXPECT_EQ(Lines(list), (std::vector<String>{"Office", "\\\\server\\hp"}));
  EXPECT_EQ(GetPrinterNameByIndex(1), "\\\\server\\hp");
  // With two printers the valid positions are 0 and 1. One below, one just past the end and one
  // far outside all give an empty name instead of raising.
  for (const Integer outside : {-1, 2, 100}) EXPECT_EQ(GetPrinterNameByIndex(outside), "") << outside;

  // Names are found whatever their case. An idle printer gives 0, which must stay distinct from
  // the value for a printer that isn't found.
  EXPECT_EQ(GetPrinterStatusByName("OFFICE"), 0);
  EXPECT_EQ(GetPrinterStatusByName("\\\\SERVER\\HP"),
            static_cast<Integer>(PRINTER_STATUS_PAUSED | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR));
  EXPECT_EQ(GetPrinterStatusByName("Gone"), kNoPrinterStatus);
  // An empty name counts as an unknown printer here; it does not stand for the default one.
  EXPECT_EQ(GetPrinterStatusByName(""), kNoPrinterStatus);

  // No print service: no printers, and no printer's status.
  scope.printers->serviceDown = true;
  // The list still holds the two names from the call above, so a failing service has to clear it
  // and not just return 0.
  EXPECT_EQ(GetPrinterList(list), 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(GetPrinterNameByIndex(0), "");
  EXPECT_EQ(GetPrinterStatusByName("Office"), kNoPrinterStatus);
}

// A service controller that fails by raising.
class TRaisingController : public IServiceController {
 public:
  bool QueryServiceState(const String&, Cardinal&) override { throw std::runtime_error("no manager"); }
  bool StopService(const String&) override { throw std::runtime_error("no manager"); }
  bool StartService(const String&) override { throw std::runtime_error("no manager"); }
};

// The controller's log shows which calls each function makes, and the recorded waits show when the
// program pauses.
TEST(CheckPrinterStatusTest, SpoolerIsAskedStoppedAndStartedThroughTheServiceController) {
  TPrinterScope scope;
  EXPECT_TRUE(IsSpoolerRunning());
  EXPECT_TRUE(StopSpooler());
  EXPECT_FALSE(IsSpoolerRunning());
  // Stopping asks for no wait; only a start that succeeded does.
  EXPECT_TRUE(scope.waits.empty());
  EXPECT_TRUE(StartSpooler());
  EXPECT_TRUE(IsSpoolerRunning());
  // The started spooler is given a second.
  EXPECT_EQ(scope.waits, (std::vector<Integer>{1000}));
  // Stop and start each make one call on the controller and don't query the state first; the three
  // queries come from the three IsSpoolerRunning checks.
  EXPECT_EQ(scope.services->log, "query Spooler;stop Spooler;query Spooler;start Spooler;query Spooler;");

  // A spooler that is still starting does not count as running.
  scope.services->states["Spooler"] = SERVICE_START_PENDING;
  EXPECT_FALSE(IsSpoolerRunning());
  scope.services->refuseStop.insert("Spooler");
  scope.services->refuseStart.insert("Spooler");
  EXPECT_FALSE(StopSpooler());
  EXPECT_FALSE(StartSpooler());
  // Still the one wait from the successful start: a refused start returns without the pause.
  EXPECT_EQ(scope.waits.size(), 1u);

  // No such service, or a controller that raises: "no", and nothing raised.
  scope.services->states.clear();
  EXPECT_FALSE(IsSpoolerRunning());
  EXPECT_FALSE(StopSpooler());
  EXPECT_FALSE(StartSpooler());
  // From here each call raises inside the controller, so a plain false shows that all three
  // functions catch it.
  SetServiceController(std::make_shared<TRaisingController>());
  EXPECT_FALSE(IsSpoolerRunning());
  EXPECT_FALSE(StopSpooler());
  EXPECT_FALSE(StartSpooler());
}

// A print service whose jobs go away only after some looks at the queue, or whose purge raises.
class TSlowQueue : public test::TFakePrinterBackend {
 public:
  // Number of looks that still find the jobs. With 2, the first and second GetJobs see them and
  // the third finds the queue empty.
  int looksUntilEmpty = 0;
  bool purgeRaises = false;
  // Takes the service down after the purge has been answered, so the purge itself succeeds and the
  // look that follows fails.
  bool goneAfterPurge = false;
  TPrinterReply PurgeJobs(const String& name) override {
    if (purgeRaises) throw std::runtime_error("broken");
    // The base purge empties the queue at once, so the jobs are copied first and put back after a
    // successful reply. The queue then looks like one whose jobs are still being deleted. An
    // unknown printer has no jobs to keep.
    std::vector<TPrintJob> kept = Find(name) != nullptr ? Find(name)->jobs : std::vector<TPrintJob>();
    TPrinterReply reply = TFakePrinterBackend::PurgeJobs(name);
    if (reply.Ok()) Find(name)->jobs = kept;
    // A plain assignment, made after the base call: a service that was down has already given its
    // failing reply, and is up again from here unless goneAfterPurge is set. That failure must
    // therefore be taken from the purge's own reply.
    serviceDown = goneAfterPurge;
    return reply;
  }
  TPrinterReply GetJobs(const String& name, std::vector<TPrintJob>& jobs) override {
    // The counter goes down only while the service is up, and the test comes before the decrement,
    // so a start value of 0 empties the queue on the first look.
    if (!serviceDown && looksUntilEmpty-- <= 0 && Find(name) != nullptr) Find(name)->jobs.clear();
    return TFakePrinterBackend::GetJobs(name, jobs);
  }
};

TEST(CheckPrinterStatusTest, PurgeWaitsForTheQueueAndFailsWhenNothingWasPurged) {
  TPrinterScope scope;
  const auto queue = std::make_shared<TSlowQueue>();
  scope.Use(queue);
  queue->Add("Office").jobs = {{1, "a", "u", TPrintJobState::jsPending},
                               {2, "b", "u", TPrintJobState::jsHeld}};

  struct TCase {
    const char* what;
    const char* printer;
    int looks;
    std::vector<Integer> waits;
    bool result;
  };
  // Each look that still finds jobs adds a wait of 1000, and the purge ends with one of 2000. With
  // 2 looks: jobs seen, 1000; seen again, 1000; empty, 2000. A queue that never empties still
  // counts as purged, because the service accepted the purge.
  const TCase cases[] = {
      {"emptied at once", "office", 0, {2000}, true},
      {"emptied on the third look", "Office", 2, {1000, 1000, 2000}, true},
      // Jobs that stay do not keep the program waiting for more than ten looks.
      {"never emptied",
       "Office",
       100,
       {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 2000},
       true},
      // The printer cannot be reached: nothing was purged.
      {"no such printer", "Gone", 0, {2000}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    scope.waits.clear();
    // The cases share one queue, and some leave it emptied and others not, so each starts with a
    // fresh job.
    queue->Find("Office")->jobs = {{1, "a", "u", TPrintJobState::jsPending}};
    queue->looksUntilEmpty = c.looks;
    EXPECT_EQ(PurgePrinterJobs(c.printer), c.result);
    EXPECT_EQ(scope.waits, c.waits);
  }

  // Ways for a purge to fail, each set up by a function that runs just before the purge.
  struct TFailure {
    const char* what;
    std::function<void()> arrange;
  };
  const TFailure failures[] = {
      {"refused", [&] { queue->refusePurge.insert("Office"); }},
      {"no service", [&] { queue->serviceDown = true; }},
      {"service gone after the purge", [&] { queue->goneAfterPurge = true; }},
      {"raised", [&] { queue->purgeRaises = true; }},
  };
  for (const TFailure& failure : failures) {
    SCOPED_TRACE(failure.what);
    queue->refusePurge.clear();
    // What the case before switched on is cleared before arrange runs, so each failure stands
    // alone. The service may have been left down by the case before.
    queue->serviceDown = queue->goneAfterPurge = queue->purgeRaises = false;
    queue->looksUntilEmpty = 0;
    failure.arrange();
    scope.waits.clear();
    EXPECT_FALSE(PurgePrinterJobs("Office"));
    // A failed purge ends with the two-second wait as well. Only the last wait is pinned, not how
    // many looks came before it.
    EXPECT_EQ(scope.waits.back(), 2000);
  }
}

// Counts the events of its own kind that reach it.
class TEventCounter : public QObject {
 public:
  static constexpr QEvent::Type kKind = QEvent::User;
  // Events of its own kind are counted and consumed; everything else goes on to QObject, which
  // needs it for its own work.
  bool event(QEvent* e) override {
    if (e->type() != kKind) return QObject::event(e);
    ++received;
    return true;
  }
  int received = 0;
};

TEST(CheckPrinterStatusTest, OnlyThePurgesLooksAtTheQueueLetPendingEventsRun) {
  TPrinterScope scope;
  const auto queue = std::make_shared<TSlowQueue>();
  scope.Use(queue);
  queue->Add("Office");
  TEventCounter counter;
  // A posted event lies in Qt's queue until events are processed, so the counter shows whether a
  // wait let them run. Qt owns the event once it is posted.
  QCoreApplication::postEvent(&counter, new QEvent(TEventCounter::kKind));

  // The spooler's second and the purge's last two seconds keep what is posted waiting: a report
  // being built when the spooler starts must not run a posted print request.
  EXPECT_TRUE(StartSpooler());
  queue->Find("Office")->jobs = {{1, "a", "u", TPrintJobState::jsPending}};
  // With 0 the first look finds the queue empty, so the purge goes straight to its closing wait
  // and no watching takes place.
  queue->looksUntilEmpty = 0;
  EXPECT_TRUE(PurgePrinterJobs("Office"));
  EXPECT_EQ(scope.waits, (std::vector<Integer>{1000, 2000}));
  EXPECT_EQ(counter.received, 0);

  // A queue that takes a look to empty: the windows are kept alive while it is watched.
  queue->Find("Office")->jobs = {{1, "a", "u", TPrintJobState::jsPending}};
  queue->looksUntilEmpty = 1;
  // The first look still finds the job, and the wait after it processes events. The one posted at
  // the start of the test arrives here, after both earlier calls left it waiting.
  EXPECT_TRUE(PurgePrinterJobs("Office"));
  EXPECT_EQ(counter.received, 1);
}

TEST(CheckPrinterStatusTest, CheckPrinterGoesOnForAPrinterWithoutFaults) {
  TPrinterScope scope;
  scope.printers->Add("Office", TPrinterState::psProcessing, {"toner-low-warning"});
  scope.printers->Add("Label");
  scope.printers->defaultPrinter = "Label";
  const TModalScript script;  // no form may come up
  // The index is passed by reference and must come back unchanged, even -1: the default printer is
  // not turned into its position in the list.
  for (Integer index : {0, 1, -1}) {
    SCOPED_TRACE(index);
    // Cleared in each round, so the log checked after the loop holds only the calls made for -1,
    // the last index.
    scope.printers->log.clear();
    const Integer before = index;
    // "Office" is printing and low on toner, so its status word is not 0, but both states are
    // ignored ones. It is the fault messages that decide, not the bare word.
    EXPECT_TRUE(CheckPrinter(index));
    EXPECT_EQ(index, before);
  }
  // Index -1 is the default printer, whose name is asked for before its status.
  EXPECT_EQ(scope.printers->log, "default;status Label;");
  EXPECT_TRUE(script.Shown().empty());
}

TEST(CheckPrinterStatusTest, PrinterInTroubleOpensTheFormWhichMayChangeThePrinter) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->Add("Jammed", TPrinterState::psIdle, {"media-jam-error"});
  scope.printers->Add("Label");
  scope.printers->defaultPrinter = "Jammed";

  // The default printer is in trouble; the user picks "Label", which is position 2 of all printers.
  {
    TModalScript script;
    script.OnDialog<TfmWarningMsgForPrinterError>([](TfmWarningMsgForPrinterError& form) {
      EXPECT_EQ(FromQString(form.LblPrinterName()->text()), "Jammed");
      // The label after the name starts where the name ends, so it has to be moved when the name's
      // width changes.
      EXPECT_EQ(form.Label1()->x(), form.LblPrinterName()->x() + form.LblPrinterName()->width());
      QComboBox* list = form.CmbPrinterList();
      // The printer in trouble is left out of the choices, so positions in this box differ from
      // those in the full list. "Label" is 1 here and 2 among Office, Jammed, Label.
      EXPECT_EQ(list->count(), 2);
      EXPECT_EQ(list->findText("Jammed"), -1);
      EXPECT_EQ(list->currentText(), "Office");
      EXPECT_TRUE(form.BtnPrintAgain()->isEnabled());
      list->setCurrentIndex(1);
      test::SaveScreenshot(form);
      form.BtnPrintAgain()->click();
      // The button's click has already closed the form with its own result, so the script adds
      // none.
      return mrNone;
    });
    Integer index = -1;
    EXPECT_TRUE(CheckPrinter(index));
    EXPECT_EQ(index, 2);
  }
  // Closed without a change: no printing, the index as it was.
  for (const char* button : {static_cast<const char*>("btnClose"), static_cast<const char*>(nullptr)}) {
    TModalScript script;
    script.OnDialog<TfmWarningMsgForPrinterError>([button](TfmWarningMsgForPrinterError& form) {
      if (button != nullptr) form.findChild<QPushButton*>(button)->click();
      // Two ways out: the form's own close button, or a cancel from the script when there is no
      // button to click.
      return button != nullptr ? mrNone : mrCancel;
    });
    // Position 1 is the jammed printer itself, so this round reaches the form by index, without
    // the default printer.
    Integer index = 1;
    EXPECT_FALSE(CheckPrinter(index));
    EXPECT_EQ(index, 1);
  }
}

TEST(CheckPrinterStatusTest, MissingPrinterOrNoServiceOpensTheForm) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  struct TCase {
    const char* what;
    Integer index;
    bool serviceDown;
    const char* troubled;
    int others;
  };
  // Index 5 of one printer names none; no default printer names none either.
  const TCase cases[] = {
      {"index past the list", 5, false, "", 1},
      {"no default printer", -1, false, "", 1},
      {"no print service", 0, true, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    scope.printers->serviceDown = c.serviceDown;
    TModalScript script;
    script.OnDialog<TfmWarningMsgForPrinterError>([&](TfmWarningMsgForPrinterError& form) {
      EXPECT_EQ(FromQString(form.LblPrinterName()->text()), c.troubled);
      EXPECT_EQ(form.CmbPrinterList()->count(), c.others);
      // Nothing to change to: the report would print on the default printer.
      EXPECT_EQ(form.BtnPrintAgain()->isEnabled(), c.others > 0);
      return mrOk;
    });
    Integer index = c.index;
    // The script answers OK in each case, yet without another printer the check must still refuse.
    // With one, the index 5 or -1 becomes 0, the position of "Office"; without one it stays as it
    // came.
    EXPECT_EQ(CheckPrinter(index), c.others > 0);
    EXPECT_EQ(index, c.others > 0 ? 0 : c.index);
  }
}

// The reset runs purge, stop, start, and ends at the first step that fails. The countdown comes up
// only when all three succeeded, while a result box comes up either way.
TEST(CheckPrinterStatusTest, RestartingTheSpoolerPurgesStopsAndStartsInTurn) {
  const String done = Cp949("프린터 스풀 재설정에 성공했습니다.");
  const String failed = Cp949("프린터 스풀 재설정에 실패했습니다.");
  struct TCase {
    const char* what;
    const char* printer;
    std::function<void(TPrinterScope&)> arrange;
    const char* services;
    bool succeeded;
  };
  // The services column is the controller's whole log: empty when the purge failed, since the
  // spooler must not be touched then, and just the stop when the stop was refused.
  const TCase cases[] = {
      {"every step done", "Office", [](TPrinterScope&) {}, "stop Spooler;start Spooler;", true},
      {"purge refused", "Office", [](TPrinterScope& s) { s.printers->refusePurge.insert("Office"); }, "",
       false},
      // The printer is not there to purge: not reported as a reset.
      {"printer gone", "Gone", [](TPrinterScope&) {}, "", false},
      {"spooler will not stop", "Office", [](TPrinterScope& s) { s.services->refuseStop.insert("Spooler"); },
       "stop Spooler;", false},
      {"spooler will not start", "Office",
       [](TPrinterScope& s) { s.services->refuseStart.insert("Spooler"); }, "stop Spooler;start Spooler;",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scope for each case, so that refusals and log entries don't carry over into the next.
    TPrinterScope scope;
    scope.printers->Add("Office", TPrinterState::psStopped, {"paused"}).jobs = {
        {7, "a", "u", TPrintJobState::jsHeld}};
    c.arrange(scope);
    TfmWarningMsgForPrinterError form;
    TModalScript script;
    if (c.succeeded) {
      script.OnDialog<TfmMessageDlgWithTimer>([](TfmMessageDlgWithTimer& notice) {
        EXPECT_EQ(notice.SecondsLeft(), 10);
        EXPECT_TRUE(notice.Timer1()->isActive());
        // The ticks are made by hand, ten for a count of ten, so the test needn't wait for real
        // seconds. Only at 0 can the close button be clicked.
        for (int i = 0; i < 10; ++i) notice.Timer1Timer();
        notice.BtnClose()->click();
        return mrNone;
      });
    }
    script.OnBox(c.succeeded ? done : failed, mrOk);
    // The form's buttons act on the printer named in this label, so setting its text chooses the
    // printer.
    form.LblPrinterName()->setText(c.printer);
    form.findChild<QPushButton*>("btnRestartSpool")->click();
    EXPECT_EQ(scope.services->log, c.services);
    // The script records its texts in UTF-8 while the messages are in code page 949, hence the
    // conversion.
    EXPECT_EQ(script.Shown().back(), "box: " + AnsiToUtf8(c.succeeded ? done : failed));
    // The job is gone exactly when the purge went through, which is when the controller was called
    // at all. A purge of "Gone" must leave the queue of "Office" alone.
    EXPECT_EQ(scope.printers->Find("Office")->jobs.empty(), c.services[0] != '\0');
  }
}

TEST(CheckPrinterStatusTest, ASecondClickWhileTheQueueIsWatchedIsNoSecondReset) {
  TPrinterScope scope;
  const auto queue = std::make_shared<TSlowQueue>();
  scope.Use(queue);
  queue->Add("Office").jobs = {{7, "a", "u", TPrintJobState::jsHeld}};
  // One look with jobs left makes the purge wait and process events; without it the queued click
  // would not arrive during the reset.
  queue->looksUntilEmpty = 1;
  TfmWarningMsgForPrinterError form;
  form.LblPrinterName()->setText("Office");
  auto* restart = form.findChild<QPushButton*>("btnRestartSpool");
  TModalScript script;
  script.OnDialog<TfmMessageDlgWithTimer>([](TfmMessageDlgWithTimer& notice) {
    while (notice.SecondsLeft() > 0) notice.Timer1Timer();
    return mrOk;
  });
  script.OnBox(Cp949("프린터 스풀 재설정에 성공했습니다."), mrOk);
  // The user clicks twice; the second click arrives while the purge keeps the windows alive.
  QMetaObject::invokeMethod(restart, &QPushButton::click, Qt::QueuedConnection);
  // This click runs the whole reset before it returns, and the queued one is delivered in the
  // middle of it.
  restart->click();
  // Delivers whatever is still queued, so that a second reset merely put off would show in the
  // checks below.
  QCoreApplication::processEvents();
  EXPECT_EQ(scope.services->log, "stop Spooler;start Spooler;");
  // One countdown notice and one result box. A second reset would add to both this count and the
  // controller's log.
  EXPECT_EQ(script.Shown().size(), 2u);
  // The button has to be usable again once the reset is over, or the form would allow only one.
  EXPECT_TRUE(restart->isEnabled());
}

TEST(CheckPrinterStatusTest, ResumeLetsThePrinterPrintAndSaysNothing) {
  TPrinterScope scope;
  scope.printers->Add("Office", TPrinterState::psStopped, {"paused"});
  const TModalScript script;  // no box either way
  TfmWarningMsgForPrinterError form;
  form.LblPrinterName()->setText("office");
  // The lower-case name must still resume "Office", whose status then drops from paused to 0.
  form.findChild<QPushButton*>("btnResumePrinter")->click();
  EXPECT_EQ(GetPrinterStatusByName("Office"), 0);
  // The status query above is logged as well, so the log is cleared to leave only the resume
  // calls.
  scope.printers->log.clear();
  form.LblPrinterName()->setText("Gone");
  form.btnResumePrinterClick();
  scope.printers->serviceDown = true;
  form.btnResumePrinterClick();
  // Both tries reach the print service, for the unknown printer and with the service down. Neither
  // failure brings up a box, and the script has no answer for one.
  EXPECT_EQ(scope.printers->log, "resume Gone;resume Gone;");
}

TEST(CheckPrinterStatusTest, MakersLinksOpenTheirSupportPages) {
  TPrinterScope scope;
  const auto opener = std::make_shared<test::TRecordingOpener>();
  SetUrlOpener(opener);
  TfmWarningMsgForPrinterError form;
  for (const char* link :
       {"lblNavigateToSamsung", "lblNavigateToHP", "lblNavigateToCanon", "lblNavigateToEPSON"}) {
    QLabel* label = form.findChild<QLabel*>(link);
    ASSERT_NE(label, nullptr) << link;
    EXPECT_EQ(label->text(), QStringLiteral("바로가기")) << link;
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 102, 204));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    // A click of the left button on the label; a right click opens nothing.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
      // A point inside the label. The mouse events want it in the label's own coordinates and in
      // screen coordinates.
      const QPointF at(3, 3);
      QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), button, button, Qt::NoModifier);
      // On release no button is held any more, so the set of held buttons is empty, whereas on the
      // press it contains the button itself.
      QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), button, Qt::NoButton,
                          Qt::NoModifier);
      // sendEvent delivers at once, so the opener has its entry before the next link is tried.
      QCoreApplication::sendEvent(label, &press);
      QCoreApplication::sendEvent(label, &release);
    }
  }
  // Takes the recorder out of use for what runs later; the local pointer keeps it alive for the
  // checks below.
  SetUrlOpener(nullptr);
  // Four links with one left click each make four. If right clicks opened pages too there would be
  // eight. It is an assertion because the loop below indexes these entries.
  ASSERT_EQ(opener->opened.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Pages were opened in the order of the links above, so kSupportPages must keep that same
    // order.
    EXPECT_EQ(opener->opened[i], TfmWarningMsgForPrinterError::kSupportPages[i]);
    EXPECT_TRUE(opener->opened[i].starts_with("https://"));
  }
}

TEST(CheckPrinterStatusTest, TroubleFormShowsItsPartsAsDesigned) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->Add(Cp949("원무과 프린터"), TPrinterState::psStopped, {"paused"});
  TfmWarningMsgForPrinterError form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("프린터 장애 처리"));
  EXPECT_EQ(form.size(), QSize(519, 538));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form.font().family(), QStringLiteral("굴림"));
  EXPECT_EQ(form.font().pixelSize(), 13);
  // The form has read the printers by the time it is constructed, before any report asks for it.
  EXPECT_EQ(form.PrinterList().Count(), 2);
  const std::pair<const char*, QString> texts[] = {
      {"Label4", QStringLiteral("2.    \"일시정지 해제\" 버튼을 클릭하여 프린터 일시정지 상태 해제")},
      {"Label6", QStringLiteral("3.    \"대기문서 삭제\" 버튼을 클릭하여 프린터 스풀 재시작 후 출력 시도")},
      {"Label15", QStringLiteral("※ 다른 프린터로 변경 후 다시 출력을 시도해보세요.")},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(form.findChild<QLabel*>(name)->text(), text) << name;
  EXPECT_EQ(form.findChild<QLabel*>("Label15")->font().pixelSize(), 12);
  EXPECT_TRUE(form.LblPrinterName()->font().bold());
  // The link's underline is drawn, not cut off below its text: a row in the link's colour across
  // most of its width.
  QLabel* link = form.findChild<QLabel*>("lblNavigateToHP");
  const QImage drawn = link->grab().toImage();
  int longest = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    int run = 0;
    for (int x = 0; x < drawn.width(); ++x) {
      // Counts neighbouring pixels of exactly the link's colour and starts over at any other.
      // Letters give only short runs, so a long one must be the underline.
      run = drawn.pixelColor(x, y) == QColor(0, 102, 204) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  // For a label 48 pixels wide the run must be longer than 36.
  EXPECT_GT(longest, drawn.width() * 3 / 4);

  TModalScript script;
  script.OnDialog<TfmWarningMsgForPrinterError>([](TfmWarningMsgForPrinterError& shown) {
    shown.show();
    test::SaveScreenshot(shown);
    return mrCancel;
  });
  Integer index = 1;
  EXPECT_FALSE(form.ExecuteForReport(index, Cp949("원무과 프린터")));
  // Of the two printers only the one not in trouble is offered, and the list can still be read
  // after the form has closed.
  EXPECT_EQ(form.CmbPrinterList()->count(), 1);
}

// The countdown can be left in no way before it reaches 0: not by the button, Esc or closing the
// window, and the title bar has no close button.
TEST(CheckPrinterStatusTest, CountdownNoticeClosesOnlyOnceTheCountRanOut) {
  TfmMessageDlgWithTimer notice;
  EXPECT_EQ(notice.windowTitle(), QStringLiteral("스풀 재실행 안내"));
  EXPECT_EQ(notice.size(), QSize(364, 120));
  EXPECT_FALSE(notice.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(notice.Timer1()->isActive());
  // One tick a second, so the count is in seconds; the timer stays off until ShowCountdown starts
  // it.
  EXPECT_EQ(notice.Timer1()->interval(), 1000);

  TModalScript script;
  script.OnDialog<TfmMessageDlgWithTimer>([](TfmMessageDlgWithTimer& shown) {
    // Shown first, because the visibility checks below would mean nothing on a window that was
    // never visible.
    shown.show();
    // Eleven rounds, from 10 down to 0: text, button and timer are checked before each tick, and
    // the last round sees the finished state.
    for (int left = 10; left >= 0; --left) {
      SCOPED_TRACE(left);
      EXPECT_EQ(shown.SecondsLeft(), left);
      EXPECT_EQ(shown.Label1()->text(),
                QStringLiteral("스풀 재설정중입니다.\n이 창은 %1초 뒤에 닫을 수 있습니다.").arg(left));
      EXPECT_EQ(shown.BtnClose()->isEnabled(), left == 0);
      EXPECT_EQ(shown.Timer1()->isActive(), left > 0);
      if (left == 10) test::SaveScreenshot(shown);
      // At 0 the window may be closed, so the refused closes below no longer apply.
      if (left == 0) break;
      // Esc and the window's close do nothing while the count runs.
      shown.reject();
      EXPECT_TRUE(shown.isVisible());
      // close() returns false when the window turns the close event down.
      EXPECT_FALSE(shown.close());
      EXPECT_TRUE(shown.isVisible());
      shown.Timer1Timer();
    }
    shown.BtnClose()->click();
    return mrNone;
  });
  // The script's handler runs inside this call, so the notice has been counted down and closed
  // when it returns.
  notice.ShowCountdown(10);
  EXPECT_EQ(script.Shown(), (std::vector<std::string>{"dialog: halvoy::TfmMessageDlgWithTimer"}));
}

}  // namespace
}  // namespace halvoy
