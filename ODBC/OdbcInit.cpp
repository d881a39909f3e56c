#include "ODBC/OdbcInit.h"

namespace halvoy {

void InitializeOdbc() {}

void FinalizeOdbc() {}

}  // namespace halvoy
