// The printers of a CUPS print service, asked over IPP on a connection of each request's own, on a
// thread of each request's own.
#pragma once

#include "platform/ui/PrinterBackend.h"

namespace halvoy {

class TCupsPrinterBackend : public IPrinterBackend {
 public:
  // How long connecting, and then a wait for an answer, may take. A local service answers in
  // milliseconds; the program waits on its user-interface thread.
  static constexpr Integer kDefaultTimeoutMs = 5000;

  // server: "host", "host:port" or a socket path; empty for the user's own service (CUPS_SERVER,
  // the client configuration, the local socket).
  explicit TCupsPrinterBackend(String server = String(), Integer timeoutMs = kDefaultTimeoutMs);

  TPrinterReply GetPrinters(std::vector<String>& names) override;
  TPrinterReply GetDefaultPrinter(String& name) override;
  TPrinterReply GetPrinterStatus(const String& name, TPrinterStatus& status) override;
  TPrinterReply GetJobs(const String& name, std::vector<TPrintJob>& jobs) override;
  TPrinterReply PurgeJobs(const String& name) override;
  TPrinterReply ResumePrinter(const String& name) override;

 private:
  class TSession;

  // The requests, each run on a thread of its own.
  TPrinterReply ListDestinations(std::vector<String>* names, String* defaultName);
  TPrinterReply AskStatus(const String& name, TPrinterStatus& status);
  TPrinterReply AskJobs(const String& name, std::vector<TPrintJob>& jobs);
  TPrinterReply Control(const String& name, int operation);

  String server_;
  Integer timeoutMs_;
};

}  // namespace halvoy
