// The classes a PostgreSQL connection hands out for statements, loading and metadata.
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgSQLLoader.h"
#include "PostgreSql/PgSQLRecordSet.h"

namespace halvoy {

TClass TPgSQLConnection::GetCommandClass() { return TPgSQLCommand::StaticClass(); }

TClass TPgSQLConnection::GetRecordSetClass() { return TPgSQLRecordSet::StaticClass(); }

TClass TPgSQLConnection::GetLoaderClass() { return TPgSQLLoader::StaticClass(); }

// The metadata class is not built yet: until it is, the base's "Must be overrided".

TClass TPgSQLConnection::GetMetaDataClass() { return TDalConnection::GetMetaDataClass(); }

}  // namespace halvoy
