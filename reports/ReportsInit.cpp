#include "reports/ReportsInit.h"

#include <QCoreApplication>

#include "platform/ui/QtText.h"
#include "reports/expressions/RpEnvironment.h"

namespace halvoy {

void InitializeReports() {
  // The expression language: the function library, then the global variables.
  InitializeExpressions(FromQString(QCoreApplication::applicationName()));
}

void FinalizeReports() { FinalizeExpressions(); }

}  // namespace halvoy
