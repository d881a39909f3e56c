// The classes a PostgreSQL connection hands out for statements, loading and metadata.
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLMetaData.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/tools/PgSQLLoader.h"

namespace halvoy {

TClass TPgSQLConnection::GetCommandClass() { return TPgSQLCommand::StaticClass(); }

TClass TPgSQLConnection::GetRecordSetClass() { return TPgSQLRecordSet::StaticClass(); }

TClass TPgSQLConnection::GetLoaderClass() { return TPgSQLLoader::StaticClass(); }

TClass TPgSQLConnection::GetMetaDataClass() { return TPgSQLMetaData::StaticClass(); }

}  // namespace halvoy
