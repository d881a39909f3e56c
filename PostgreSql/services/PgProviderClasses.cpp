// The classes of the PostgreSQL statement layers that the provider hands out and its options
// reach.
#include "Common/components/DAParams.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgParser.h"
#include "PostgreSql/client/PgSQLAlerter.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/services/PgProvider.h"
#include "PostgreSql/services/PgServices.h"
#include "PostgreSql/tools/PgDump.h"
#include "PostgreSql/tools/PgSQLLoader.h"
#include "PostgreSql/tools/PgScriptProcessor.h"

namespace halvoy {

// The parser class reaches further than parsing for its own sake: the SQL generator creates one to
// find the locking clause of a query it is about to count.
TParserClass TCustomPostgreSQLOmniProvider::GetParserClass() const { return ParserClassOf<TPgParser>(); }

// Asked several times at every open; a class's metaclass never changes, so it is cast once.
TDataSetServiceClass TCustomPostgreSQLOmniProvider::GetDataSetServiceClass() const {
  static const TDataSetServiceClass service = DataSetServiceClassOf<TCustomPgDataSetService>();
  return service;
}

TClass TCustomPostgreSQLOmniProvider::GetScriptProcessorClass() const {
  return TPgScriptProcessor::StaticClass();
}

TClass TCustomPostgreSQLOmniProvider::GetAlerterClass() const { return TPgSQLAlerter::StaticClass(); }

TClass TCustomPostgreSQLOmniProvider::GetDumpProcessorClass() const {
  return TCustomPgDumpProcessor::StaticClass();
}

TFieldTypeMapClass TCustomPostgreSQLOmniProvider::GetFieldTypeMapClass() const {
  // Initialised by the first call and only read afterwards; C++ makes that initialisation safe
  // against two threads calling at once.
  static const TFieldTypeMapClass map = FieldTypeMapClassOf<TCustomPgFieldTypeMap>();
  return map;
}

std::vector<TClass> TCustomPostgreSQLOmniProvider::CommandClasses() { return {TPgSQLCommand::StaticClass()}; }

std::vector<TClass> TCustomPostgreSQLOmniProvider::RecordSetClasses() {
  return {TPgSQLRecordSet::StaticClass()};
}

// Names the same class as GetDataSetServiceClass, so a change of service class has to be made in
// both.
std::vector<TClass> TCustomPostgreSQLOmniProvider::DataSetServiceClasses() {
  return {TCustomPgDataSetService::StaticClass()};
}

std::vector<TClass> TCustomPostgreSQLOmniProvider::LoaderClasses() { return {TPgSQLLoader::StaticClass()}; }

// Chosen by the parameter's data type alone. The branches must match those of CreateParamObject:
// an ftOraBlob parameter yields TPgSQLLargeObject in both, and a type handled in just one would
// get an object of another class than the one announced here.
TClass TCustomPostgreSQLOmniProvider::GetParamObjectClass(const TDAParam& param) const {
  if (param.DataType() == ftCursor) return TPgRefCursor::StaticClass();
  if (param.DataType() == ftOraBlob) return TPgSQLLargeObject::StaticClass();
  return TOmniProvider::GetParamObjectClass(param);
}

TSharedObject* TCustomPostgreSQLOmniProvider::CreateParamObject(const TDAParam& param, bool wide) const {
  // The wide flag matters only to the inherited path; neither a ref cursor nor a large object
  // takes it.
  if (param.DataType() == ftCursor) return Create<TPgRefCursor>();
  // Its connection is the command's, given when the command first writes or reads it.
  if (param.DataType() == ftOraBlob) return Create<TPgSQLLargeObject>();
  return TOmniProvider::CreateParamObject(param, wide);
}

// Kept in step with GetDumpProcessorClass, which hands out the same class.
std::vector<TClass> TCustomPostgreSQLOmniProvider::DumpProcessorClasses() {
  return {TCustomPgDumpProcessor::StaticClass()};
}

}  // namespace halvoy
