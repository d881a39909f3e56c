#include "PostgreSql/PgInit.h"

#include "PostgreSql/PgDataTypeMap.h"
#include "PostgreSql/PgParser.h"
#include "PostgreSql/PgSQLInfo.h"

namespace halvoy {

void InitializePostgreSql() {
  InitializePgDataTypeMap();
  InitializePgParser();
  InitializePgSQLInfo();
}

void FinalizePostgreSql() {
  FinalizePgSQLInfo();
  FinalizePgParser();
  FinalizePgDataTypeMap();
}

}  // namespace halvoy
