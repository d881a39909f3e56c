// The classes a PostgreSQL connection hands out for statements, loading and metadata.
#include "PostgreSql/PgSQLConnection.h"

namespace halvoy {

// The command, record set, loader and metadata classes are not built yet: until they are, the
// base's "Must be overrided".
TClass TPgSQLConnection::GetCommandClass() { return TDalConnection::GetCommandClass(); }

TClass TPgSQLConnection::GetRecordSetClass() { return TDalConnection::GetRecordSetClass(); }

TClass TPgSQLConnection::GetLoaderClass() { return TDalConnection::GetLoaderClass(); }

TClass TPgSQLConnection::GetMetaDataClass() { return TDalConnection::GetMetaDataClass(); }

}  // namespace halvoy
