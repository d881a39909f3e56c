/*
 * Folds a printer's state and reason keywords, as the print service gives them, into one status
 * word, and draws from that word the messages that decide whether a report may print. An empty
 * message list means go on; a filled one brings up the trouble form. Positions are turned into
 * names through a list fetched afresh. The rest controls the spooler service and empties a
 * printer's queue, with the waits of both going through one replaceable hook.
 */
#include "app/foundation/printers/CheckPrinterStatus.h"

#include <QComboBox>
#include <QCoreApplication>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "app/foundation/printers/WarningMsgForPrinterError.h"
#include "platform/os/ServiceControl.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/QtText.h"

namespace halvoy {

// The number of rows must equal kPrinterStatusCount: a row left out would be filled with zeroes,
// and a row with no bits and no ignore flag matches every status word. Rows marked true are passed
// over, so low toner or a full output bin alone does not hold up a report.
const std::array<TPrinterStatusInfo, kPrinterStatusCount> PrinterStatusTable{{
    {PRINTER_STATUS_BUSY, true, "프린터가 사용 중입니다."},
    {PRINTER_STATUS_DOOR_OPEN, false, "프린터 문이 열려 있습니다."},
    {PRINTER_STATUS_ERROR, false, "프린터가 오류 상태에 있습니다."},
    {PRINTER_STATUS_INITIALIZING, true, "프린터가 초기화되는 중입니다."},
    {PRINTER_STATUS_IO_ACTIVE, true, "프린터가 활성 입력/출력 상태입니다."},
    {PRINTER_STATUS_MANUAL_FEED, true, "프린터가 수동 피드 상태입니다."},
    {PRINTER_STATUS_NO_TONER, false, "프린터의 토너가 떨어졌습니다."},
    {PRINTER_STATUS_NOT_AVAILABLE, false, "프린터를 인쇄할 수 없습니다."},
    {PRINTER_STATUS_OFFLINE, false, "프린터가 오프라인 상태입니다."},
    {PRINTER_STATUS_OUT_OF_MEMORY, false, "프린터 메모리가 부족합니다."},
    {PRINTER_STATUS_OUTPUT_BIN_FULL, true, "프린터의 출력함이 꽉 찼습니다."},
    {PRINTER_STATUS_PAGE_PUNT, false, "User 프린터에서 현재 페이지를 인쇄할 수 없습니다."},
    {PRINTER_STATUS_PAPER_JAM, false, "프린터에 용지가 걸려 있습니다."},
    {PRINTER_STATUS_PAPER_OUT, false, "프린터가 용지가 부족합니다."},
    {PRINTER_STATUS_PAPER_PROBLEM, false, "프린터에 용지 문제가 있습니다."},
    {PRINTER_STATUS_PAUSED, false, "프린터가 일시 중지되었습니다."},
    {PRINTER_STATUS_PENDING_DELETION, false, "프린터가 삭제되고 있습니다."},
    {PRINTER_STATUS_POWER_SAVE, true, "프린터가 절전 모드에 있습니다."},
    {PRINTER_STATUS_PRINTING, true, "프린터가 인쇄되고 있습니다."},
    {PRINTER_STATUS_PROCESSING, true, "프린터가 인쇄 작업을 처리하고 있습니다."},
    {PRINTER_STATUS_SERVER_UNKNOWN, false, "프린터 상태를 알 수 없습니다."},
    {PRINTER_STATUS_TONER_LOW, true, "프린터가 토너가 부족합니다."},
    {PRINTER_STATUS_USER_INTERVENTION, false, "프린터에 사용자가 작업을 수행해야 하는 오류가 있습니다."},
    {PRINTER_STATUS_WAITING, true, "프린터가 대기 중입니다."},
    {PRINTER_STATUS_WARMING_UP, true, "프린터가 예열 중입니다."},
}};

namespace {

constexpr const char* kSpooler = "Spooler";

// The print service's reason keywords (without their severity suffix) that have a status bit of
// their own. A reason of severity "error" stops the printer: it sets the error bit as well.
struct TReasonBit {
  std::string_view reason;
  Cardinal bits;
};
constexpr TReasonBit kReasonBits[] = {
    {"paused", PRINTER_STATUS_PAUSED},
    {"media-jam", PRINTER_STATUS_PAPER_JAM},
    {"media-empty", PRINTER_STATUS_PAPER_OUT},
    {"media-needed", PRINTER_STATUS_PAPER_OUT},
    {"input-tray-missing", PRINTER_STATUS_PAPER_PROBLEM},
    {"offline", PRINTER_STATUS_OFFLINE},
    {"timed-out", PRINTER_STATUS_OFFLINE},
    {"spool-area-full", PRINTER_STATUS_OUT_OF_MEMORY},
    {"output-area-full", PRINTER_STATUS_OUTPUT_BIN_FULL},
    {"toner-empty", PRINTER_STATUS_NO_TONER},
    {"marker-supply-empty", PRINTER_STATUS_NO_TONER},
    {"toner-low", PRINTER_STATUS_TONER_LOW},
    {"marker-supply-low", PRINTER_STATUS_TONER_LOW},
    {"door-open", PRINTER_STATUS_DOOR_OPEN},
    {"cover-open", PRINTER_STATUS_DOOR_OPEN},
    {"interlock-open", PRINTER_STATUS_DOOR_OPEN},
    {"shutdown", PRINTER_STATUS_NOT_AVAILABLE},
    {"connecting-to-device", PRINTER_STATUS_WAITING},
};

// Cuts at most one severity suffix off the keyword and collects the bits of the table row equal to
// the rest. "media-jam-error" gives 0x2 | 0x8 = 0xA, "toner-low-warning" gives 0x20000, and a
// keyword without a suffix is compared as it stands.
Cardinal ReasonBits(std::string_view reason) {
  bool error = false;
  for (const std::string_view severity : {"-error", "-warning", "-report"}) {
    if (reason.ends_with(severity)) {
      error = severity == "-error";
      reason.remove_suffix(severity.size());
      break;
    }
  }
  // Set before the lookup, so a keyword missing from the table still marks the printer as faulty
  // when its severity is error; otherwise it adds nothing.
  Cardinal bits = error ? PRINTER_STATUS_ERROR : 0;
  for (const TReasonBit& known : kReasonBits) {
    if (known.reason == reason) bits |= known.bits;
  }
  return bits;
}

TPrinterWait& WaitHook() {
  static TPrinterWait hook;
  return hook;
}

void Wait(Integer milliseconds) {
  if (const TPrinterWait& hook = WaitHook()) {
    hook(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

void SetPrinterWait(TPrinterWait wait) { WaitHook() = std::move(wait); }

// Blanks behind a token stay in it. An empty result alone does not mark the end, since "a,,b"
// gives one in the middle; at the end the cursor stands on the closing zero.
String NextListToken(const char*& cursor) {
  if (cursor == nullptr) return String();
  while (*cursor == ' ') ++cursor;
  const char* start = cursor;
  while (*cursor != '\0' && *cursor != ',') ++cursor;
  String token(start, cursor);
  if (*cursor == ',') ++cursor;
  return token;
}

Integer GetPrinterList(TStrings& list) {
  list.Clear();
  std::vector<String> names;
  if (!PrinterBackend()->GetPrinters(names).Ok()) return 0;
  for (const String& name : names) list.Add(name);
  return static_cast<Integer>(names.size());
}

String GetPrinterNameByIndex(Integer index) {
  if (index < 0) return String();
  TStringList list;
  if (GetPrinterList(list) > 0 && index < list.Count()) return list.Strings(index);
  return String();
}

// A stopped queue that refuses jobs and reports "media-jam-error" gives 0x1 | 0x1000 | 0x2 | 0x8 =
// 0x100B; an idle one that takes jobs and has no reasons gives 0, which no fault row matches.
Integer PrinterStatusWord(const TPrinterStatus& status) {
  Cardinal word = 0;
  switch (status.state) {
    case TPrinterState::psIdle: break;
    case TPrinterState::psProcessing: word |= PRINTER_STATUS_PRINTING; break;
    case TPrinterState::psStopped: word |= PRINTER_STATUS_PAUSED; break;
    default: word |= PRINTER_STATUS_SERVER_UNKNOWN; break;
  }
  // A queue that refuses jobs takes nothing to print.
  if (!status.acceptingJobs) word |= PRINTER_STATUS_NOT_AVAILABLE;
  for (const String& reason : status.reasons) word |= ReasonBits(reason);
  return static_cast<Integer>(word);
}

Integer GetPrinterStatusByName(const String& name) {
  TPrinterStatus status;
  if (!PrinterBackend()->GetPrinterStatus(name, status).Ok()) return kNoPrinterStatus;
  return PrinterStatusWord(status);
}

// Adds to the list without clearing it. The cast turns kNoPrinterStatus into a word with every bit
// set, so all 14 rows that are not ignored give their message.
void GetStatusMessages(Integer status, TStrings& messages) {
  const auto word = static_cast<Cardinal>(status);
  for (const TPrinterStatusInfo& info : PrinterStatusTable) {
    if (!info.Ignore && (word & info.StatusBits) == info.StatusBits) messages.Add(Utf8ToAnsi(info.Message));
  }
}

bool CheckPrinter(Integer& printerIndex) {
  String name;
  return CheckPrinter(printerIndex, name);
}

bool CheckPrinter(Integer& printerIndex, String& printerName) {
  // A copy is looked up, so the caller's name keeps its value unless the form replaces it. A given
  // name wins over the index; without one, -1 means the default printer and another index is
  // turned into a name first.
  String name = printerName;
  if (name.empty() && printerIndex == -1) {
    PrinterBackend()->GetDefaultPrinter(name);
  } else if (name.empty()) {
    name = GetPrinterNameByIndex(printerIndex);
  }
  TStringList messages;
  GetStatusMessages(GetPrinterStatusByName(name), messages);
  if (messages.Count() == 0) return true;
  TfmWarningMsgForPrinterError form;
  if (!form.ExecuteForReport(printerIndex, name)) return false;
  // The form's own list gave the position; its name goes with it.
  if (!printerName.empty()) printerName = FromQString(form.CmbPrinterList()->currentText());
  return true;
}

// Every failure of the service controller is a "no": the program goes on without the spooler's
// help, as it would when the service cannot be opened.
bool IsSpoolerRunning() {
  try {
    Cardinal state = 0;
    // Both must hold, an answered question and the running state, so a service still starting or
    // stopping counts as not running.
    return ServiceController()->QueryServiceState(kSpooler, state) && state == SERVICE_RUNNING;
  } catch (...) {
    return false;
  }
}

bool StopSpooler() {
  try {
    return ServiceController()->StopService(kSpooler);
  } catch (...) {
    return false;
  }
}

bool StartSpooler() {
  try {
    if (!ServiceController()->StartService(kSpooler)) return false;
  } catch (...) {
    return false;
  }
  // Spent after an accepted start; a refused one has already returned. True tells that the start
  // was accepted, while the state itself is IsSpoolerRunning's answer.
  Wait(1000);
  return true;
}

bool PurgePrinterJobs(const String& name) {
  // The shared pointer keeps one backend alive for the whole call, including the events processed
  // in the loop, so the purge and the later looks at the queue ask the same one.
  const std::shared_ptr<IPrinterBackend> backend = PrinterBackend();
  bool result = true;
  try {
    // A printer the service does not have, a service that is gone or one that refuses: nothing
    // was purged, and the spooler's restart that follows must not be reported as done.
    if (!backend->PurgeJobs(name).Ok()) {
      result = false;
    } else {
      // At most ten looks, each followed by a second's wait. An empty queue leaves before the
      // wait, so one that is empty at once costs a single look; a look that fails makes the result
      // false.
      for (int i = 0; i < 10; ++i) {
        std::vector<TPrintJob> jobs;
        if (!backend->GetJobs(name, jobs).Ok()) {
          result = false;
          break;
        }
        if (jobs.empty()) break;
        // Only here do the windows stay alive: the other waits may come in the middle of building
        // a report, where a posted print or preview request must not run.
        QCoreApplication::processEvents();
        Wait(1000);
      }
    }
  } catch (...) {
    result = false;
  }
  // Runs after a failure too, so the waits of one call add up to at least two seconds and at most
  // 10 + 2 = 12.
  Wait(2000);
  return result;
}

}  // namespace halvoy
