#include "reports/ReportsInit.h"

#include "reports/pages/RpExtra.h"

namespace halvoy {

void InitializeReports() { InitializeRpExtra(); }

void FinalizeReports() { FinalizeRpExtra(); }

}  // namespace halvoy
