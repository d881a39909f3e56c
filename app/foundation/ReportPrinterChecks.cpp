#include "app/foundation/ReportPrinterChecks.h"

#include <utility>

#include "app/foundation/CheckPrinterStatus.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/report/RpPrinterChecks.h"
#include "reports/report/RpReport.h"

namespace halvoy {

void InstallReportPrinterChecks() {
  TRpPrinterChecks checks;
  checks.IsSpoolerRunning = [] { return IsSpoolerRunning(); };
  checks.StartSpooler = [] { StartSpooler(); };
  checks.CheckPrinter = [](TCustomBandReport& report) {
    // The form's choice is the report's printer from now on; a refusal leaves it as it was.
    Integer index = report.PrinterSettings().PrinterIndex;
    if (!CheckPrinter(index)) return false;
    report.PrinterSettings().PrinterIndex = index;
    return true;
  };
  SetRpPrinterChecks(std::move(checks));
}

}  // namespace halvoy
