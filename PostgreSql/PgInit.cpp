#include "PostgreSql/PgInit.h"

#include "PostgreSql/PgDataTypeMap.h"

namespace halvoy {

void InitializePostgreSql() { InitializePgDataTypeMap(); }

void FinalizePostgreSql() { FinalizePgDataTypeMap(); }

}  // namespace halvoy
