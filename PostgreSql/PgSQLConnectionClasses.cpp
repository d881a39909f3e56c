// The classes a PostgreSQL connection hands out for statements, loading and metadata.
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgSQLLoader.h"
#include "PostgreSql/PgSQLMetaData.h"
#include "PostgreSql/PgSQLRecordSet.h"

namespace halvoy {

TClass TPgSQLConnection::GetCommandClass() { return TPgSQLCommand::StaticClass(); }

TClass TPgSQLConnection::GetRecordSetClass() { return TPgSQLRecordSet::StaticClass(); }

TClass TPgSQLConnection::GetLoaderClass() { return TPgSQLLoader::StaticClass(); }

TClass TPgSQLConnection::GetMetaDataClass() { return TPgSQLMetaData::StaticClass(); }

}  // namespace halvoy
