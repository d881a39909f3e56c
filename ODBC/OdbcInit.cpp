#include "ODBC/OdbcInit.h"

#include "ODBC/OdbcCall.h"
#include "ODBC/OdbcDataTypeMap.h"

namespace halvoy {

void InitializeOdbc() {
  InitializeOdbcCall();
  InitializeOdbcDataTypeMap();
}

void FinalizeOdbc() {
  FinalizeOdbcDataTypeMap();
  FinalizeOdbcCall();
}

}  // namespace halvoy
