#include "ODBC/OdbcInit.h"

#include "ODBC/OdbcCall.h"

namespace halvoy {

void InitializeOdbc() { InitializeOdbcCall(); }

void FinalizeOdbc() { FinalizeOdbcCall(); }

}  // namespace halvoy
