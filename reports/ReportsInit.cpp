#include "reports/ReportsInit.h"

#include <QCoreApplication>
#include <memory>

#include "platform/ui/QtText.h"
#include "reports/bands/RpBandsInit.h"
#include "reports/controls/RpShape.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/pages/RpExtra.h"
#include "reports/preview/RpExportFilterLibrary.h"
#include "reports/preview/RpPrev.h"
#include "reports/printer/QtRpPrinter.h"
#include "reports/printer/RpPrinter.h"
#include "reports/printer/RpPrinterDevice.h"
#include "reports/report/RpReport.h"

namespace halvoy {

void InitializeReports() {
  // The expression language: the function library, then the global variables.
  InitializeExpressions(FromQString(QCoreApplication::applicationName()));
  // Measures: the system's measurement and the designer's colours.
  InitializeBands();
  // The application's printer; it asks the print service only once a report uses it.
  SetApplicationPrinter(std::make_unique<TQtRpPrinter>());
  // The report printer's hyperlink handlers start empty.
  ClearRpHyperlinkHandlers();
  // The export filters a preview saves through: none of the engine's own.
  InitializeRpExportFilterLibrary();
  InitializeRpExtra();
  // Frames and page backgrounds reach an export filter as shape controls.
  SetRpShapeExporter(&RpExportFrameShape);
  // Reports preview in the standard preview form and print with its progress form.
  RegisterRpStandardPreview();
}

void FinalizeReports() {
  UnregisterRpStandardPreview();
  SetRpShapeExporter(nullptr);
  FinalizeRpExtra();
  FinalizeRpExportFilterLibrary();
  ClearRpHyperlinkHandlers();
  SetApplicationPrinter(nullptr);
  FinalizeExpressions();
}

}  // namespace halvoy
