/*
 * Starts the call layer, then the type map, then registers the provider; shutdown undoes these
 * steps in reverse.
 */
#include "ODBC/OdbcInit.h"

#include "ODBC/OdbcCall.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "ODBC/OdbcOmniProvider.h"

namespace halvoy {

void InitializeOdbc() {
  InitializeOdbcCall();
  InitializeOdbcDataTypeMap();
  RegisterODBCProvider();
}

void FinalizeOdbc() {
  UnRegisterODBCProvider();
  FinalizeOdbcDataTypeMap();
  FinalizeOdbcCall();
}

}  // namespace halvoy
