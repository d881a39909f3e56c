// Helpers of the printer tests: a fake print service, a fake service controller and the waits the
// purge and the spooler's start make, all installed for the scope of a test.
#pragma once

#include <memory>
#include <vector>

#include "app/foundation/printers/CheckPrinterStatus.h"
#include "platform/os/ServiceControl.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/PrinterBackend.h"
#include "tests/support/FakeServiceController.h"
#include "tests/support/ui/FakePrinterBackend.h"

namespace halvoy::test {

class TPrinterScope {
 public:
  TPrinterScope()
      : printers(std::make_shared<TFakePrinterBackend>()),
        services(std::make_shared<TFakeServiceController>()) {
    services->states["Spooler"] = SERVICE_RUNNING;
    SetPrinterBackend(printers);
    SetServiceController(services);
    SetPrinterWait([this](Integer milliseconds) { waits.push_back(milliseconds); });
  }
  ~TPrinterScope() {
    SetPrinterWait(nullptr);
    SetServiceController(nullptr);
    SetPrinterBackend(nullptr);
  }
  TPrinterScope(const TPrinterScope&) = delete;
  TPrinterScope& operator=(const TPrinterScope&) = delete;

  // Installs another backend in place of the fake (a real print service, one that fails).
  void Use(std::shared_ptr<IPrinterBackend> backend) { SetPrinterBackend(std::move(backend)); }

  std::shared_ptr<TFakePrinterBackend> printers;
  std::shared_ptr<TFakeServiceController> services;
  // Every wait asked for, in milliseconds, in order; nothing sleeps.
  std::vector<Integer> waits;
};

// The fault messages GetStatusMessages collects for the status word, in order.
inline std::vector<String> StatusMessages(Integer status) {
  TStringList messages;
  GetStatusMessages(status, messages);
  std::vector<String> lines;
  for (Integer i = 0; i < messages.Count(); ++i) lines.push_back(messages.Strings(i));
  return lines;
}

}  // namespace halvoy::test
