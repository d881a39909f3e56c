#include "PostgreSql/PgInit.h"

#include "PostgreSql/PgDataTypeMap.h"
#include "PostgreSql/PgParser.h"
#include "PostgreSql/PgProvider.h"
#include "PostgreSql/PgSQLInfo.h"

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
