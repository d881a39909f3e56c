/*
 * Brings the PostgreSQL layer up in four steps and takes it down in exact reverse, so the provider
 * registers last and leaves first.
 */
#include "PostgreSql/services/PgInit.h"

#include "PostgreSql/client/PgParser.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/services/PgProvider.h"
#include "PostgreSql/values/PgDataTypeMap.h"

namespace halvoy {

void InitializePostgreSql() {
  InitializePgDataTypeMap();
  InitializePgParser();
  InitializePgSQLInfo();
  InitializePgProvider();
}

void FinalizePostgreSql() {
  FinalizePgProvider();
  FinalizePgSQLInfo();
  FinalizePgParser();
  FinalizePgDataTypeMap();
}

}  // namespace halvoy
