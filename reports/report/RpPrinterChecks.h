// What the report asks of the system's printing before it prints: whether the print service runs
// (and to start it), and whether the chosen printer can print. The program installs its own
// checks; without them the check passes and the service counts as running, so a library never
// starts a service by itself.
#pragma once

#include <functional>

namespace halvoy {

class TCustomBandReport;

struct TRpPrinterChecks {
  std::function<bool()> IsSpoolerRunning;
  std::function<void()> StartSpooler;
  // False: the report prints nothing.
  std::function<bool(TCustomBandReport& report)> CheckPrinter;
};

// The checks in place; empty members count as passing.
const TRpPrinterChecks& RpPrinterChecks() noexcept;
// Installs checks and gives back the ones they replace.
TRpPrinterChecks SetRpPrinterChecks(TRpPrinterChecks checks);

}  // namespace halvoy
