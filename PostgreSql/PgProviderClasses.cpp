// The classes of the PostgreSQL statement layers that the provider hands out and its options
// reach.
#include "Common/sql/DalParser.h"
#include "PostgreSql/PgProvider.h"

namespace halvoy {

// The PostgreSQL lexer is not built yet: the common one stands in.
TParserClass TCustomPostgreSQLOmniProvider::GetParserClass() const { return ParserClassOf<TSQLParser>(); }

// Not built yet: the dataset service, script and dump processors and the field type map.
TDataSetServiceClass TCustomPostgreSQLOmniProvider::GetDataSetServiceClass() const { return nullptr; }

TClass TCustomPostgreSQLOmniProvider::GetScriptProcessorClass() const { return nullptr; }

TClass TCustomPostgreSQLOmniProvider::GetDumpProcessorClass() const { return nullptr; }

TFieldTypeMapClass TCustomPostgreSQLOmniProvider::GetFieldTypeMapClass() const { return nullptr; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::CommandClasses() { return {}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::RecordSetClasses() { return {}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::DataSetServiceClasses() { return {}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::LoaderClasses() { return {}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::DumpProcessorClasses() { return {}; }

}  // namespace halvoy
