#include "PostgreSql/PgInit.h"

#include "PostgreSql/PgDataTypeMap.h"
#include "PostgreSql/PgParser.h"

namespace halvoy {

void InitializePostgreSql() {
  InitializePgDataTypeMap();
  InitializePgParser();
}

void FinalizePostgreSql() {
  FinalizePgParser();
  FinalizePgDataTypeMap();
}

}  // namespace halvoy
