/*
 * Describes PostgreSQL to the provider framework: which classes to use, which options exist with
 * their defaults, and how portable SQL macros are spelled. Registration hands over the class
 * TPostgreSQLOmniProvider, and the framework then asks it for class references and option lists.
 * TCustomPostgreSQLOmniProvider holds nearly all the answers; the registered class adds its
 * connection string builder and further connection options. An option ties a name and default to a
 * property id and to the classes it applies to. Connection, SQL and data set lists are built anew
 * on each call, while loader and dump lists are kept in members.
 */
#include "PostgreSql/services/PgProvider.h"

#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniOptions.h"
#include "PostgreSql/client/PgConnectionPool.h"
#include "PostgreSql/client/PgConnectionString.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/values/PgDataTypeMap.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TCustomPostgreSQLOmniProvider, TOmniProvider,
                       TOmniProviderMetaOf<TCustomPostgreSQLOmniProvider>)
HALVOY_CLASS_IMPL_META(TPostgreSQLOmniProvider, TCustomPostgreSQLOmniProvider,
                       TOmniProviderMetaOf<TPostgreSQLOmniProvider>)
HALVOY_CLASS_IMPL(TPgSqlFormatter, TOmniSqlFormatter)
HALVOY_CLASS_IMPL(TPgConnectDialogService, TConnectDialogService)

namespace {

// One macro and its replacement. Arguments are placed by position, so order matters where
// PostgreSQL differs: LOCATE with arguments 'a' and name becomes STRPOS(name, 'a'), and DATEADD
// with DAY, 3 and d becomes (d + INTERVAL' 3 DAY'). DATEDIFF with DAY, a and b gives EXTRACT(DAY
// FROM (b - a)), the later argument first.
struct TNameText {
  const char* Name;
  const char* Text;
};

// "%s" takes the macro's next argument, "%n:s" its argument n counted from 0.
constexpr TNameText kFunctionMacros[] = {
    {"USER", "USER()"},
    {"CHAR_LENGTH", "CHAR_LENGTH(%s)"},
    {"LOCATE", "STRPOS(%1:s, %0:s)"},
    {"SUBSTRING", "SUBSTRING(%s, %s, %s)"},
    {"CONCAT", "%s || %s"},
    {"CHAR", "CHR(%s)"},
    {"TRIM", "TRIM(%s)"},
    {"TRUNCATE", "TRUNC(%s, %s)"},
    {"CEILING", "CEILING(%s)"},
    {"UPPER", "UPPER(%s)"},
    {"LOWER", "LOWER(%s)"},
    {"CURRENT_DATE", "CURRENT_DATE"},
    {"YEAR", "EXTRACT(YEAR FROM %s)"},
    {"MONTH", "EXTRACT(MONTH FROM %s)"},
    {"DAY", "EXTRACT(DAY FROM %s)"},
    {"DATEADD", "(%2:s + INTERVAL' %1:s %0:s')"},
    {"DATEDIFF", "EXTRACT(%s FROM (%2:s - %1:s))"},
    {"__DATE_TIME_LITERAL", "TIMESTAMP %s"},
    {"__DATE_LITERAL", "DATE %s"},
    {"__TIME_LITERAL", "TIME %s"},
    {"TODATE", "CAST(%s AS TIMESTAMP)"},
    {"TONUMBER", "CAST(%s AS NUMERIC)"},
    {"TOCHAR", "CAST(%s AS VARCHAR)"},
};

// Plain words rather than calls, so no text here has an argument placeholder. DATETIME and DOUBLE
// need entries because PostgreSQL has no built-in types of those names.
constexpr TNameText kPredefinedMacros[] = {
    {"PROVIDER", "PostgreSQL"},     {"POSTGRESQL", ""},     {"DATETIME", "TIMESTAMP"},
    {"DOUBLE", "DOUBLE PRECISION"}, {"VARCHAR", "VARCHAR"},
};

// A function-local static is built once, on the first call, and lives until the program ends, so
// the reference stays valid for options that outlive the call creating them.
const TEnumTypeInfo& SequenceModeInfo() {
  static const TEnumTypeInfo info("_TSequenceMode", 0, 2, "_smInsert, _smPost");
  return info;
}

}  // namespace

// ---- Classes -------------------------------------------------------------------------------------

TClass TCustomPostgreSQLOmniProvider::GetConnectionParametersClass() const {
  return TPgConnectionParameters::StaticClass();
}

// Returns a typed meta pointer, so the compiler rejects a class that is not a pool manager. The
// TClass getters around it have no such check: a wrong class there still compiles.
const TDalPoolManagerMeta* TCustomPostgreSQLOmniProvider::GetConnectionPoolingManagerClass() const {
  return TPgConnectionPoolManager::Class();
}

TClass TCustomPostgreSQLOmniProvider::GetConnectionClass() const { return TPgSQLConnection::StaticClass(); }

TClass TCustomPostgreSQLOmniProvider::GetServerEnumeratorClass() const {
  return TPgServerEnumerator::StaticClass();
}

TClass TCustomPostgreSQLOmniProvider::GetConnectDialogServiceClass() const {
  return TPgConnectDialogService::StaticClass();
}

// This is the link to the macro tables above: a formatter made from this class loads them in its
// constructor.
TClass TCustomPostgreSQLOmniProvider::GetSqlFormatterClass() const { return TPgSqlFormatter::StaticClass(); }

TClass TCustomPostgreSQLOmniProvider::GetConverterManagerClass() const {
  return TPgConverterManager::StaticClass();
}

// Defined on the registered class, not on the custom base, so another provider derived from that
// base does not inherit this builder.
TConnectionStringBuilderClass TPostgreSQLOmniProvider::ConnectionStringBuilderClass() {
  return ConnectionStringBuilderClassOf<TPgConnectionStringBuilder>();
}

void TCustomPostgreSQLOmniProvider::SetObjectProps(TObject* serverObject,
                                                   const TStrings& optionValues) const {
  // Objects other than a connection, null included, fail the cast and get only the inherited
  // handling. These five properties are in none of the option lists below, so this is where the
  // provider fixes their values.
  if (auto* connection = dynamic_cast<TPgSQLConnection*>(serverObject)) {
    connection->SetProp(prPgDateTimeObjects, false);
    connection->SetProp(prGeometricObjects, false);
    connection->SetProp(prCompositeObjects, false);
    connection->SetProp(prDomainBaseTypes, true);
    connection->SetProp(prIntervalAsText, true);
  }
  // Runs last, so anything the inherited call sets for the same property replaces the value set
  // above.
  TOmniProvider::SetObjectProps(serverObject, optionValues);
}

// ---- Options -------------------------------------------------------------------------------------

TOwned<TOptionsList> TCustomPostgreSQLOmniProvider::CreateConnectionOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  // Most options go to the live connection and to its parameters object alike; a setting meant for
  // both must name both classes.
  const std::vector<TClass> both{TPgSQLConnection::StaticClass(), TPgConnectionParameters::StaticClass()};
  list->Add(new TStringOption("ApplicationName", nullptr, String(), both, prApplicationName));
  list->Add(new TIntegerOption("ConnectionTimeout", nullptr, 15, both, prConnectionTimeout));
  // The braces make the compiler refuse an enumerator that does not fit in a byte, where a cast
  // would cut it silently.
  list->Add(new TEnumeratorOption("IPVersion", *TypeInfo<TIPVersion>(), Byte{ivIPv4}, both, prIPVersion));
  list->Add(new TStringOption("MessagesCharset", nullptr, String(), both, prMessagesCharset));
  list->Add(new TBooleanOption("MultipleConnections", nullptr, true, both, prMultipleConnections));
  // The one option in this list that applies to the connection alone, not to the parameters
  // object.
  list->Add(new TBooleanOption("UuidWithBraces", nullptr, true, {TPgSQLConnection::StaticClass()},
                               prUuidWithBraces));
  list->Add(new TEnumeratorOption("SSLMode", *TypeInfo<TSSLMode>(), Byte{smDisable}, both, prSSLMode));
  list->Add(new TStringOption("SSLCACert", nullptr, String(), both, prSSLCA));
  list->Add(new TStringOption("SSLCert", nullptr, String(), both, prSSLCert));
  list->Add(new TStringOption("SSLKey", nullptr, String(), both, prSSLKey));
  list->Add(new TStringOption("SSLCipherList", nullptr, String(), both, prSSLCipher));
  list->Add(new TBooleanOption("UseHttp", nullptr, false, both, prUseHttp));
  list->Add(new TStringOption("HttpUrl", nullptr, String(), both, prHttpUrl));
  list->Add(new TStringOption("HttpUsername", nullptr, String(), both, prHttpUsername));
  list->Add(new TStringOption("HttpPassword", nullptr, String(), both, prHttpPassword));
  list->Add(new TStringOption("ProxyHostname", nullptr, String(), both, prProxyHostname));
  list->Add(new TIntegerOption("ProxyPort", nullptr, 0, both, prProxyPort));
  list->Add(new TStringOption("ProxyUsername", nullptr, String(), both, prProxyUsername));
  list->Add(new TStringOption("ProxyPassword", nullptr, String(), both, prProxyPassword));
  list->Add(
      new TBooleanOption("HttpTrustServerCertificate", nullptr, false, both, prHttpTrustServerCertificate));
  return list;
}

TOwned<TOptionsList> TPostgreSQLOmniProvider::CreateConnectionOptions() {
  // The qualified call avoids virtual dispatch, which would come straight back here and recurse
  // without end. It yields a fresh list, so appending to it changes no one else's.
  TOwned<TOptionsList> list = TCustomPostgreSQLOmniProvider::CreateConnectionOptions();
  const std::vector<TClass> both{TPgSQLConnection::StaticClass(), TPgConnectionParameters::StaticClass()};
  list->Add(new TStringOption("Charset", nullptr, String(), both, prCharset));
  list->Add(new TEnumeratorOption("ProtocolVersion", *TypeInfo<TProtocolVersion>(), Byte{pvAuto}, both,
                                  prProtocolVersion));
  list->Add(new TStringOption("Schema", nullptr, String(), both, prSchema));
  list->Add(new TBooleanOption("UseUnicode", nullptr, false, both, prUseUnicode));
  return list;
}

TOwned<TOptionsList> TCustomPostgreSQLOmniProvider::CreateSQLOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  const std::vector<TClass> command = CommandClasses();
  // All three options appear again in CreateDataSetOptions with the same defaults but for record
  // sets. Change a default in both places if commands and data sets are to agree.
  list->Add(new TIntegerOption("CommandTimeout", nullptr, 0, command, prCommandTimeout));
  list->Add(new TBooleanOption("UnpreparedExecute", nullptr, false, command, prUnpreparedExecute));
  list->Add(new TBooleanOption("UseParamTypes", nullptr, false, command, prUseParamTypes));
  return list;
}

TOwned<TOptionsList> TCustomPostgreSQLOmniProvider::CreateDataSetOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  // Two targets share this list: fetch and execution settings go to the record set, while blob
  // deletion and the sequence settings go to the data set service.
  const std::vector<TClass> recordSet = RecordSetClasses();
  const std::vector<TClass> service = DataSetServiceClasses();
  // The bare number stands where other lines pass a pr constant, so it has to match the property
  // id that the target class answers to. The compiler cannot tie the two together.
  list->Add(new TBooleanOption("AutoDeleteBlob", nullptr, true, service, 101));
  list->Add(new TBooleanOption("CacheBlobs", nullptr, true, recordSet, prCacheBlobs));
  list->Add(new TIntegerOption("CommandTimeout", nullptr, 0, recordSet, prCommandTimeout));
  list->Add(new TBooleanOption("CursorWithHold", nullptr, false, recordSet, prCursorWithHold));
  list->Add(new TBooleanOption("DeferredBlobRead", nullptr, false, recordSet, prDeferredBlobRead));
  list->Add(new TBooleanOption("ExtendedFieldsInfo", nullptr, true, recordSet, prExtendedFieldsInfo));
  list->Add(new TBooleanOption("FetchAll", nullptr, true, recordSet, prFetchAll));
  list->Add(new TStringOption("KeySequence", nullptr, String(), service, 85));
  list->Add(new TBooleanOption("OIDAsInt", nullptr, false, recordSet, prOIDAsInt));
  list->Add(new TIntegerOption("PrefetchRows", nullptr, 0, recordSet, 48));
  // The default is a raw ordinal, so reordering the names in SequenceModeInfo would silently
  // change which mode it selects.
  list->Add(new TEnumeratorOption("SequenceMode", SequenceModeInfo(), Byte{1}, service, 102));
  list->Add(new TBooleanOption("UnknownAsString", nullptr, false, recordSet, prUnknownAsString));
  list->Add(new TBooleanOption("UnpreparedExecute", nullptr, false, recordSet, prUnpreparedExecute));
  list->Add(new TBooleanOption("UseParamTypes", nullptr, false, recordSet, prUseParamTypes));
  return list;
}

void TCustomPostgreSQLOmniProvider::CreateLoaderOptions() {
  // Unlike the lists returned above, this one is kept in a member, and the null check stops a
  // second call from adding every option twice. A subclass that creates the list first must add
  // these options itself.
  if (loader_options_ == nullptr) {
    loader_options_ = MakeOwned<TOptionsList>(GetProviderName());
    const std::vector<TClass> loader = LoaderClasses();
    loader_options_->Add(new TBooleanOption("TextMode", nullptr, false, loader, prTextMode));
    loader_options_->Add(new TIntegerOption("BufferSize", nullptr, 8192, loader, prBufferSize));
    loader_options_->Add(new TBooleanOption("QuoteNames", nullptr, false, loader, prQuoteNames));
  }
  // Called on every path, and only once the list exists, so the inherited code finds it already
  // filled.
  TOmniProvider::CreateLoaderOptions();
}

void TCustomPostgreSQLOmniProvider::CreateDumpOptions() {
  // Same pattern as the loader options: fill once, then let the inherited call run against the
  // existing list.
  if (dump_options_ == nullptr) {
    dump_options_ = MakeOwned<TOptionsList>(GetProviderName());
    const std::vector<TClass> dump = DumpProcessorClasses();
    dump_options_->Add(new TBooleanOption("AddDelete", nullptr, true, dump, prAddDelete));
    dump_options_->Add(new TBooleanOption("UseIdentity", nullptr, false, dump, prUseIdentity));
  }
  TOmniProvider::CreateDumpOptions();
}

// ---- Formatter and registration ------------------------------------------------------------------

TPgSqlFormatter::TPgSqlFormatter() {
  // The loops follow the array sizes, so a new macro needs only a new table row.
  for (const TNameText& macro : kFunctionMacros) Functions().Add(macro.Name, macro.Text);
  for (const TNameText& macro : kPredefinedMacros) PredefinedMacros().Add(macro.Name, macro.Text);
}

void InitializePgProvider() {
  // Registers the class, not an instance. InitializePostgreSql calls this last, when the type map,
  // parser and SQL info are ready for whoever finds the provider.
  OmniProviders().RegisterProvider(OmniProviderClassOf<TPostgreSQLOmniProvider>());
}

void FinalizePgProvider() {
  // Must name the same class as the registration. It runs first at shut-down, so the provider is
  // no longer listed while the parts set up before it are torn down.
  OmniProviders().UnRegisterProvider(OmniProviderClassOf<TPostgreSQLOmniProvider>());
}

}  // namespace halvoy
