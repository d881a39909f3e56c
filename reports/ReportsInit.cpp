#include "reports/ReportsInit.h"

#include <QCoreApplication>
#include <memory>

#include "platform/ui/QtText.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/pages/RpExtra.h"
#include "reports/printer/QtRpPrinter.h"
#include "reports/printer/RpPrinter.h"
#include "reports/printer/RpPrinterDevice.h"

namespace halvoy {

void InitializeReports() {
  // The expression language: the function library, then the global variables.
  InitializeExpressions(FromQString(QCoreApplication::applicationName()));
  // The application's printer; it asks the print service only once a report uses it.
  SetApplicationPrinter(std::make_unique<TQtRpPrinter>());
  InitializeRpExtra();
  // The report printer's hyperlink handlers start empty.
  ClearRpHyperlinkHandlers();
}

void FinalizeReports() {
  ClearRpHyperlinkHandlers();
  FinalizeRpExtra();
  SetApplicationPrinter(nullptr);
  FinalizeExpressions();
}

}  // namespace halvoy
