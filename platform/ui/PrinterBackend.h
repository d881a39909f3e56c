// The machine's printers as the program sees them: their list, the default one, a printer's state
// and queued jobs, and the two controls the program has over a queue (purge it, resume it). The
// print service (CUPS) serves them; tests that need states no service can make install a backend
// of their own.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// How a request to the print service ended.
enum class TPrinterOutcome {
  poOk,
  poNoSuchPrinter,  // the service has no printer of that name (it may have been removed)
  poNoService,      // the service cannot be reached or did not answer in time
  poRefused,        // the service refused the request (rights, a request it cannot do)
};

struct TPrinterReply {
  TPrinterOutcome outcome = TPrinterOutcome::poOk;
  String message;  // the service's text for a failure

  bool Ok() const { return outcome == TPrinterOutcome::poOk; }
};

// The service's printer states.
enum class TPrinterState { psUnknown = 0, psIdle = 3, psProcessing = 4, psStopped = 5 };

struct TPrinterStatus {
  TPrinterState state = TPrinterState::psUnknown;
  // The service's reason keywords with their severity suffix ("paused", "media-jam-error",
  // "toner-low-warning", "offline-report"); "none" is left out.
  std::vector<String> reasons;
  String message;
  bool acceptingJobs = false;
};

// The service's job states.
enum class TPrintJobState {
  jsPending = 3,
  jsHeld = 4,
  jsProcessing = 5,
  jsStopped = 6,
  jsCanceled = 7,
  jsAborted = 8,
  jsCompleted = 9
};

struct TPrintJob {
  Integer id = 0;
  String name;
  String user;
  TPrintJobState state = TPrintJobState::jsPending;
};

// Printer names are the program's text; a printer instance is "printer/instance". A request the
// service does not answer ends once the backend's time limit has passed, with poNoService.
class IPrinterBackend {
 public:
  virtual ~IPrinterBackend() = default;
  // Every printer, in the order of the printing layer's own list (QPrinterInfo), so a position in
  // one is a position in the other.
  virtual TPrinterReply GetPrinters(std::vector<String>& names) = 0;
  // The user's default printer; empty when there is none.
  virtual TPrinterReply GetDefaultPrinter(String& name) = 0;
  virtual TPrinterReply GetPrinterStatus(const String& name, TPrinterStatus& status) = 0;
  // The jobs not yet done (pending, held, processing, stopped), oldest first.
  virtual TPrinterReply GetJobs(const String& name, std::vector<TPrintJob>& jobs) = 0;
  // Cancels and removes every job of the printer.
  virtual TPrinterReply PurgeJobs(const String& name) = 0;
  // Lets a stopped (paused) printer print again.
  virtual TPrinterReply ResumePrinter(const String& name) = 0;
};

// The process-wide backend: the print service unless a test installed another. Set nullptr to go
// back.
std::shared_ptr<IPrinterBackend> PrinterBackend();
void SetPrinterBackend(std::shared_ptr<IPrinterBackend> backend);

}  // namespace halvoy
