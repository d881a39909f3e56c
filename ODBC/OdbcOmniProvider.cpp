/*
 * Ties the ODBC implementation to the universal layer by answering class references, option lists
 * and SQL rewrite tables. Registration puts the provider class into the shared registry, and the
 * universal components then ask the provider which connection, parser, data set service and other
 * classes to work with. An option list joins an option name with its default, a property number
 * and the classes it applies to. SQL text takes another path: the formatter loads its function and
 * macro lists in its constructor, so they are complete before the first statement is rewritten.
 */
#include "ODBC/OdbcOmniProvider.h"

#include "Common/server/DalAccess.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniOptions.h"
#include "ODBC/OdbcClasses.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcConnectionPool.h"
#include "ODBC/OdbcConnectionString.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "ODBC/OdbcDump.h"
#include "ODBC/OdbcRecordSet.h"
#include "ODBC/OdbcScriptProcessor.h"
#include "ODBC/OdbcServices.h"

namespace halvoy {

// The parser and the provider are handed out as typed class references, so they get a meta object
// of their own. The formatter and the dialog service are handed out as a plain TClass and do with
// the simple macro.
HALVOY_CLASS_IMPL_META(TODBCParser, TSQLParser, TParserMetaOf<TODBCParser>)
HALVOY_CLASS_IMPL(TODBCFormatter, TOmniSqlFormatter)
HALVOY_CLASS_IMPL(TODBCConnectDialogService, TConnectDialogService)
HALVOY_CLASS_IMPL_META(TODBCOmniProvider, TOmniProvider, TOmniProviderMetaOf<TODBCOmniProvider>)

namespace {

// Both pointers refer to string literals, so a pair owns nothing and the tables can be built at
// compile time.
struct TTextPair {
  const char* name;
  const char* value;
};

// The value is a format template whose placeholders take the call's arguments in order, unless an
// index is given. LOCATE needs the indexes because POSSTR wants the searched text first: LOCATE(a,
// b) becomes POSSTR(b, a).
constexpr TTextPair kFunctions[] = {
    {"USER", "USER"},
    {"CHAR_LENGTH", "LENGTH(%s)"},
    {"LOCATE", "POSSTR(%1:s, %0:s)"},
    {"SUBSTRING", "SUBSTR(%s, %s, %s)"},
    {"CONCAT", "%s || %s"},
    {"CHAR", "CHR(%s)"},
    {"TRIM", "TRIM(%s)"},
    {"TRUNCATE", "TRUNCATE(%s, %s)"},
    {"CEILING", "CEILING(%s)"},
    {"UPPER", "UCASE(%s)"},
    {"LOWER", "LCASE(%s)"},
    {"CURRENT_DATE", "CURRENT_DATE"},
    {"YEAR", "YEAR(%s)"},
    {"MONTH", "MONTH(%s)"},
    {"DAY", "DAY(%s)"},
    {"__DATE_TIME_LITERAL", "CAST(%s AS TIMESTAMP)"},
    {"__DATE_LITERAL", "CAST(%s AS DATE)"},
    {"__TIME_LITERAL", "CAST(%s AS TIME)"},
    {"TODATE", "CAST(%s AS TIMESTAMP)"},
    {"TONUMBER", "CAST(%s AS DOUBLE)"},
    {"TOCHAR", "CAST(%s AS VARCHAR)"},
};

constexpr TTextPair kMacros[] = {
    {"PROVIDER", "ODBC"}, {"ODBC", ""},           {"DATETIME", "TIMESTAMP"},
    {"DOUBLE", "DOUBLE"}, {"VARCHAR", "VARCHAR"},
};

}  // namespace

// The tables are a few dozen short texts: each formatter fills its own lists from the constant
// tables above rather than sharing lists that would need an owner of their own.
TODBCFormatter::TODBCFormatter() {
  for (const auto& function : kFunctions) Functions().Add(function.name, function.value);
  for (const auto& macro : kMacros) PredefinedMacros().Add(macro.name, macro.value);
  SetParserClass(ParserClassOf<TODBCParser>());
}

// Static, so a connection string builder can be chosen without a provider object.
TConnectionStringBuilderClass TODBCOmniProvider::ConnectionStringBuilderClass() {
  return ConnectionStringBuilderClassOf<TODBCConnectionStringBuilder>();
}

TClass TODBCOmniProvider::GetConnectionParametersClass() const {
  return TODBCConnectionParameters::StaticClass();
}

const TDalPoolManagerMeta* TODBCOmniProvider::GetConnectionPoolingManagerClass() const {
  return TODBCConnectionPoolManager::Class();
}

TClass TODBCOmniProvider::GetConnectionClass() const { return TODBCConnection::StaticClass(); }

TClass TODBCOmniProvider::GetServerEnumeratorClass() const { return TODBCServerEnumerator::StaticClass(); }

// Has to name the same parser as the TODBCFormatter constructor, or formatting and parsing would
// split one statement by different rules.
TParserClass TODBCOmniProvider::GetParserClass() const { return ParserClassOf<TODBCParser>(); }

TDataSetServiceClass TODBCOmniProvider::GetDataSetServiceClass() const {
  return DataSetServiceClassOf<TCustomODBCDataSetService>();
}

TClass TODBCOmniProvider::GetScriptProcessorClass() const { return TODBCScriptProcessor::StaticClass(); }

TClass TODBCOmniProvider::GetDumpProcessorClass() const { return TCustomODBCDumpProcessor::StaticClass(); }

TFieldTypeMapClass TODBCOmniProvider::GetFieldTypeMapClass() const {
  return FieldTypeMapClassOf<TCustomODBCFieldTypeMap>();
}

TClass TODBCOmniProvider::GetConnectDialogServiceClass() const {
  return TODBCConnectDialogService::StaticClass();
}

TClass TODBCOmniProvider::GetSqlFormatterClass() const { return TODBCFormatter::StaticClass(); }

TClass TODBCOmniProvider::GetConverterManagerClass() const { return TODBCConverterManager::StaticClass(); }

TOwned<TOptionsList> TODBCOmniProvider::CreateConnectionOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  const std::vector<TClass> connection{TODBCConnection::StaticClass()};
  // These two classes share the options that also matter to the pool: a timeout or a DSN type
  // belongs to the connection parameters as well as to the connection.
  const std::vector<TClass> pooled{TODBCConnection::StaticClass(), TODBCConnectionParameters::StaticClass()};
  list->Add(new TBooleanOption("ColumnWiseBinding", nullptr, false, connection, prColumnWiseBinding));
  list->Add(new TIntegerOption("ConnectionTimeout", nullptr, 15, pooled, prConnectionTimeout));
  list->Add(new TBooleanOption("DetectFieldsOnPrepare", nullptr, true, connection, prDetectFieldsOnPrepare));
  list->Add(new TEnumeratorOption("DSNType", *TypeInfo<TDSNType>(), Byte{ntAuto}, pooled, prDSNType));
  list->Add(new TBooleanOption("LongVarBinaryAsBlob", nullptr, true, connection, prLongVarBinaryAsBlob));
  list->Add(new TBooleanOption("VarBinaryAsBlob", nullptr, false, connection, prVarBinaryAsBlob));
  list->Add(new TBooleanOption("UseUnicode", nullptr, false, connection, prUseUnicode));
  list->Add(new TStringOption("DriverManager", nullptr, String("odbc32.dll"), connection, prDriverManager));
  return list;
}

// Same option name, default and property number as in CreateDataSetOptions, but aimed at the
// command instead of the record set. A new default has to be set in both places.
TOwned<TOptionsList> TODBCOmniProvider::CreateSQLOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  list->Add(
      new TIntegerOption("CommandTimeout", nullptr, 0, {TODBCCommand::StaticClass()}, prCommandTimeout));
  return list;
}

TOwned<TOptionsList> TODBCOmniProvider::CreateDataSetOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  const std::vector<TClass> recordSet{TODBCRecordSet::StaticClass()};
  list->Add(new TIntegerOption("CommandTimeout", nullptr, 0, recordSet, prCommandTimeout));
  list->Add(new TBooleanOption("ExtendedFieldsInfo", nullptr, false, recordSet, prExtendedFieldsInfo));
  list->Add(new TBooleanOption("FetchAll", nullptr, true, recordSet, prFetchAll));
  list->Add(new TBooleanOption("FieldsAsString", nullptr, false, recordSet, prFieldsAsString));
  list->Add(new TBooleanOption("UnknownAsString", nullptr, false, recordSet, prUnknownAsString));
  return list;
}

void RegisterODBCProvider() { OmniProviders().RegisterProvider(OmniProviderClassOf<TODBCOmniProvider>()); }

// Must pass the same class reference as RegisterODBCProvider, since that is what the registry is
// given to find the entry.
void UnRegisterODBCProvider() {
  OmniProviders().UnRegisterProvider(OmniProviderClassOf<TODBCOmniProvider>());
}

}  // namespace halvoy
