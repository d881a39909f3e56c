#include "reports/ReportsInit.h"

namespace halvoy {

void InitializeReports() {}

void FinalizeReports() {}

}  // namespace halvoy
