/*
 * Brings up the data type map, then the provider, and takes them down in reverse order.
 */
#include "PostgreSql/PgInit.h"

#include "PostgreSql/PgDataTypeMap.h"
#include "PostgreSql/PgProvider.h"

namespace halvoy {

void InitializePostgreSql() {
  InitializePgDataTypeMap();
  InitializePgProvider();
}

void FinalizePostgreSql() {
  FinalizePgProvider();
  FinalizePgDataTypeMap();
}

}  // namespace halvoy
