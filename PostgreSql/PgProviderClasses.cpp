// The classes of the PostgreSQL statement layers that the provider hands out and its options
// reach.
#include "PostgreSql/PgParser.h"
#include "PostgreSql/PgProvider.h"
#include "PostgreSql/PgSQLAlerter.h"
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLLoader.h"
#include "PostgreSql/PgSQLRecordSet.h"
#include "PostgreSql/PgScriptProcessor.h"

namespace halvoy {

TParserClass TCustomPostgreSQLOmniProvider::GetParserClass() const { return ParserClassOf<TPgParser>(); }

// Not built yet: the dataset service, dump processor and the field type map.
TDataSetServiceClass TCustomPostgreSQLOmniProvider::GetDataSetServiceClass() const { return nullptr; }

TClass TCustomPostgreSQLOmniProvider::GetScriptProcessorClass() const {
  return TPgScriptProcessor::StaticClass();
}

TClass TCustomPostgreSQLOmniProvider::GetAlerterClass() const { return TPgSQLAlerter::StaticClass(); }

TClass TCustomPostgreSQLOmniProvider::GetDumpProcessorClass() const { return nullptr; }

TFieldTypeMapClass TCustomPostgreSQLOmniProvider::GetFieldTypeMapClass() const { return nullptr; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::CommandClasses() { return {TPgSQLCommand::StaticClass()}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::RecordSetClasses() {
  return {TPgSQLRecordSet::StaticClass()};
}

std::vector<TClass> TCustomPostgreSQLOmniProvider::DataSetServiceClasses() { return {}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::LoaderClasses() { return {TPgSQLLoader::StaticClass()}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::DumpProcessorClasses() { return {}; }

}  // namespace halvoy
