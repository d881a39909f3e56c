// The classes a PostgreSQL connection hands out for statements, loading and metadata.
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgSQLRecordSet.h"

namespace halvoy {

TClass TPgSQLConnection::GetCommandClass() { return TPgSQLCommand::StaticClass(); }

TClass TPgSQLConnection::GetRecordSetClass() { return TPgSQLRecordSet::StaticClass(); }

// The loader and metadata classes are not built yet: until they are, the base's "Must be overrided".

TClass TPgSQLConnection::GetLoaderClass() { return TDalConnection::GetLoaderClass(); }

TClass TPgSQLConnection::GetMetaDataClass() { return TDalConnection::GetMetaDataClass(); }

}  // namespace halvoy
