#include "reports/ReportsInit.h"

#include <memory>

#include "reports/pages/RpExtra.h"
#include "reports/printer/QtRpPrinter.h"
#include "reports/printer/RpPrinterDevice.h"

namespace halvoy {

void InitializeReports() {
  // The application's printer; it asks the print service only once a report uses it.
  SetApplicationPrinter(std::make_unique<TQtRpPrinter>());
  InitializeRpExtra();
}

void FinalizeReports() {
  FinalizeRpExtra();
  SetApplicationPrinter(nullptr);
}

}  // namespace halvoy
