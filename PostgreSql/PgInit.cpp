#include "PostgreSql/PgInit.h"

namespace halvoy {

void InitializePostgreSql() {}

void FinalizePostgreSql() {}

}  // namespace halvoy
