// The classes a PostgreSQL connection hands out for statements, loading and metadata.
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgSQLMetaData.h"
#include "PostgreSql/PgSQLRecordSet.h"

namespace halvoy {

TClass TPgSQLConnection::GetCommandClass() { return TPgSQLCommand::StaticClass(); }

TClass TPgSQLConnection::GetRecordSetClass() { return TPgSQLRecordSet::StaticClass(); }

// The loader class is not built yet: until it is, the base's "Must be overrided".

TClass TPgSQLConnection::GetLoaderClass() { return TDalConnection::GetLoaderClass(); }

TClass TPgSQLConnection::GetMetaDataClass() { return TPgSQLMetaData::StaticClass(); }

}  // namespace halvoy
