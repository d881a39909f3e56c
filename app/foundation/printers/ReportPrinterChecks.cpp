#include "app/foundation/printers/ReportPrinterChecks.h"

#include <utility>

#include "app/foundation/printers/CheckPrinterStatus.h"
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
    TRpPrinterSettings& settings = report.PrinterSettings();
    Integer index = settings.PrinterIndex;
    String name = settings.PrinterName;
    if (!CheckPrinter(index, name)) return false;
    settings.PrinterIndex = index;
    settings.PrinterName = name;
    return true;
  };
  SetRpPrinterChecks(std::move(checks));
}

}  // namespace halvoy
