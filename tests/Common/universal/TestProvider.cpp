/*
 * Gives tests two database providers that need no server, registered as "Fake" and "Fake2" for as
 * long as a TFakeProvidersScope lives. Each provider hands out classes for connections, parsing
 * and formatting, and builds lists of options that name the classes they apply to. Option setters
 * append to Settings, so a test can read back which object received which value and in what order.
 * The second provider derives from the first, replacing its connection options and parameter
 * objects and adding script and dump options. A connection that refuses every login and parameters
 * that keep provider properties in a map complete the set.
 */
#include "tests/Common/universal/TestProvider.h"

#include "Common/components/DADump.h"
#include "Common/components/DAParams.h"
#include "Common/components/DAScript.h"
#include "Common/server/DalRecordSet.h"
#include "Common/sql/DalParser.h"
#include "Common/universal/OmniOptions.h"
#include "Common/universal/OmniSqlFormatter.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/FakeProvider.h"

namespace halvoy::test {

namespace {

// The fake kind's connection text adds "Application Name" to the generic login parameters.
class TFakeConnectionStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TFakeConnectionStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  void InitParams() override {
    TDalConnectionStringBuilder::InitParams();
    AddParam(2, "Data Source", {"Server"}, varString, 3, String());
    // The number 1001 is the one the ApplicationName option carries in
    // TFakeOmniProvider::CreateConnectionOptions; change both together, or the text parameter and
    // the option name different properties.
    AddParam(2, "Application Name", {"ApplicationName"}, varString, 1001, String());
  }
};

// The fake dialect defines FAKE and spells UPPER as UCASE.
class TFakeSqlFormatter : public TOmniSqlFormatter {
  HALVOY_CLASS(TFakeSqlFormatter, TOmniSqlFormatter)
 public:
  // With these entries {fn UPPER(name)} becomes UCASE(name), and {if FAKE} takes its first branch:
  // the empty value still counts as defined.
  TFakeSqlFormatter() {
    Functions().Add("UPPER", "UCASE(%s)");
    PredefinedMacros().Add("FAKE", "");
  }
};

const TEnumTypeInfo& FakeModeInfo() {
  // A function-local static is built on the first call and lives until the program ends, so the
  // returned reference stays valid for the options that use it.
  static const TEnumTypeInfo info("_TFakeMode", 0, 2, "_Fast, _Safe");
  return info;
}

}  // namespace

HALVOY_CLASS_IMPL_META(TFakeConnectionStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TFakeConnectionStringBuilder>)
HALVOY_CLASS_IMPL(TFakeSqlFormatter, TOmniSqlFormatter)
HALVOY_CLASS_IMPL(TRefusingConnection, TFakeConnection)
HALVOY_CLASS_IMPL(TFakeAlerter, TDalAlerter)
HALVOY_CLASS_IMPL(TFakeOmniMetaData, TDalMetaData)
HALVOY_CLASS_IMPL(TFakeMetaConnection, TFakeConnection)

TDalRecordSet* TFakeOmniMetaData::CreateRecordSet() { return Create<TFakeRecordSet>(); }
HALVOY_CLASS_IMPL(TFakeOmniConnectionParameters, TDalConnectionParameters)
HALVOY_CLASS_IMPL(TFake2Blob, TCompressedBlob)
HALVOY_CLASS_IMPL(TFake2Cursor, TDalCursor)
HALVOY_CLASS_IMPL_META(TFakeOmniProvider, TOmniProvider, TOmniProviderMetaOf<TFakeOmniProvider>)
HALVOY_CLASS_IMPL_META(TFake2OmniProvider, TFakeOmniProvider, TOmniProviderMetaOf<TFake2OmniProvider>)

TConnectionStringBuilderClass TFakeOmniProvider::ConnectionStringBuilderClass() {
  return ConnectionStringBuilderClassOf<TFakeConnectionStringBuilder>();
}

TClass TFakeOmniProvider::GetConnectionClass() const { return ConnectionClass; }

void TRefusingConnection::Connect(const String&) {
  EDAError error(28000, "password authentication failed");
  // The component is set before the throw because throwing copies the local error; the connection
  // text is ignored, so every attempt fails alike.
  error.SetComponent(Component());
  throw error;
}

// The database, the port and all numbers from kFirstProviderProp up are kept in Props, where a
// second set overwrites the first; the remaining numbers go to the base class, which may refuse
// them.
bool TFakeOmniConnectionParameters::SetProp(Integer prop, const Variant& value) {
  if (prop != prDatabase && prop != prPort && prop < TFakeConnection::kFirstProviderProp)
    return TDalConnectionParameters::SetProp(prop, value);
  Props[prop] = value;
  return true;
}

// Equal sizes plus every own key found in the other map mean that both hold the same keys, so one
// pass is enough. Values are compared as text: a port stored as the number 5432 equals one stored
// as "5432", while a port set on one side only makes the two differ.
bool TFakeOmniConnectionParameters::Equals(const TDalConnectionParameters* other) const {
  const auto* key = dynamic_cast<const TFakeOmniConnectionParameters*>(other);
  if (key == nullptr || key->Props.size() != Props.size() || !TDalConnectionParameters::Equals(other))
    return false;
  for (const auto& [prop, value] : Props) {
    auto found = key->Props.find(prop);
    if (found == key->Props.end() || VarToStr(found->second) != VarToStr(value)) return false;
  }
  return true;
}

void TFakeOmniConnectionParameters::AssignTo(TPersistent* dest) const {
  TDalConnectionParameters::AssignTo(dest);
  // The whole map is replaced, so properties that only the destination had are lost. A destination
  // of another class gets just what the base class copies.
  if (auto* key = dynamic_cast<TFakeOmniConnectionParameters*>(dest)) key->Props = Props;
}

TParserClass TFakeOmniProvider::GetParserClass() const { return ParserClassOf<TSQLParser>(); }

TClass TFakeOmniProvider::GetConnectDialogServiceClass() const {
  return TConnectDialogService::StaticClass();
}

TClass TFakeOmniProvider::GetSqlFormatterClass() const { return TFakeSqlFormatter::StaticClass(); }

TOwned<TOptionsList> TFakeOmniProvider::CreateConnectionOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  const std::vector<TClass> connection{TFakeConnection::StaticClass()};
  // This option lists the parameters class as well as the connection class; the others in this
  // list name the connection alone.
  list->Add(new TStringOption("ApplicationName", nullptr, String(),
                              {TFakeConnection::StaticClass(), TFakeOmniConnectionParameters::StaticClass()},
                              1001));
  list->Add(new TIntegerOption("ConnectionTimeout", nullptr, 15, connection, 4));
  list->Add(new TBooleanOption("UseUnicode", nullptr, false, connection, 1002));
  list->Add(new TEnumeratorOption("Protocol", *TypeInfo<TFakeProtocol>(), Byte{fpV3}, connection, 1003));
  list->Add(new TEnumeratorOption("Mode", FakeModeInfo(), Byte{0}, connection, 1004));
  return list;
}

TOwned<TOptionsList> TFakeOmniProvider::CreateSQLOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  // The setter is bound to this provider, so the provider must outlive any use of the option.
  list->Add(new TIntegerOption("CommandTimeout", MakeMethod<&TFakeOmniProvider::SetCommandTimeout>(this), 0,
                               {TFakeCommand::StaticClass()}, 1011));
  return list;
}

TOwned<TOptionsList> TFakeOmniProvider::CreateDataSetOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  list->Add(new TBooleanOption("FetchAll", MakeMethod<&TFakeOmniProvider::SetFetchAll>(this), true,
                               {TFakeRecordSet::StaticClass(), TFakeCommand::StaticClass()}, 12));
  return list;
}

void TFakeOmniProvider::CreateTransactionOptions() {
  transaction_options_ = MakeOwned<TOptionsList>(GetProviderName());
  transaction_options_->Add(new TBooleanOption("Lock", MakeMethod<&TFakeOmniProvider::SetLock>(this), false,
                                               {TFakeTransaction::StaticClass()}, 1021));
  // The base class runs last, when transaction_options_ already holds the new list with Lock in
  // it; calling it earlier would let the assignment above discard whatever it had put there.
  TOmniProvider::CreateTransactionOptions();
}

void TFakeOmniProvider::CreateLoaderOptions() {
  loader_options_ = MakeOwned<TOptionsList>(GetProviderName());
  loader_options_->Add(new TBooleanOption("QuoteNames", nullptr, false, {TDalLoader::StaticClass()}, 21));
}

void TFakeOmniProvider::CreateAlerterOptions() {
  alerter_options_ = MakeOwned<TOptionsList>(GetProviderName());
  alerter_options_->Add(new TIntegerOption("Interval", MakeMethod<&TFakeOmniProvider::SetInterval>(this), 5,
                                           {TFakeAlerter::StaticClass()}, 1031));
}

void TFake2OmniProvider::CreateScriptOptions() {
  script_options_ = MakeOwned<TOptionsList>(GetProviderName());
  // SetDelimiter is inherited from TFakeOmniProvider, which defines the setter but offers no
  // script option itself.
  script_options_->Add(new TStringOption("Delimiter", MakeMethod<&TFake2OmniProvider::SetDelimiter>(this),
                                         ";", {TDAScriptProcessor::StaticClass()}, 1041));
}

void TFake2OmniProvider::CreateDumpOptions() {
  dump_options_ = MakeOwned<TOptionsList>(GetProviderName());
  dump_options_->Add(new TIntegerOption("Rows", MakeMethod<&TFake2OmniProvider::SetRows>(this), 0,
                                        {TDADumpProcessor::StaticClass()}, 1051));
}

// Like the setters below, appends one entry of class name, option name and value as text. Setting
// ";" on a script processor adds its class name, "Delimiter" and ";". Repeated calls add further
// entries instead of replacing the earlier one, and the object must not be null.
void TFakeOmniProvider::SetDelimiter(TObject* object, const Variant& value) {
  Settings.push_back({object->ClassName(), "Delimiter", VarToStr(value)});
}

void TFakeOmniProvider::SetRows(TObject* object, const Variant& value) {
  Settings.push_back({object->ClassName(), "Rows", VarToStr(value)});
}

void TFakeOmniProvider::SetInterval(TObject* object, const Variant& value) {
  Settings.push_back({object->ClassName(), "Interval", VarToStr(value)});
}

void TFakeOmniProvider::SetCommandTimeout(TObject* object, const Variant& value) {
  Settings.push_back({object->ClassName(), "CommandTimeout", VarToStr(value)});
}

// The option covers commands and record sets alike: for a command the cast yields null and the
// entry in Settings is the only effect.
void TFakeOmniProvider::SetFetchAll(TObject* object, const Variant& value) {
  Settings.push_back({object->ClassName(), "FetchAll", VarToStr(value)});
  // A record set takes it as its FetchAll, as a provider's record set does.
  if (auto* recordSet = dynamic_cast<TDalRecordSet*>(object)) recordSet->SetProp(prFetchAll, value);
}

void TFakeOmniProvider::SetLock(TObject* object, const Variant& value) {
  Settings.push_back({object->ClassName(), "Lock", VarToStr(value)});
}

// Replaces the first provider's list without calling it, so ApplicationName, Mode and the rest are
// absent here. The timeout also differs: default 30 under number 1001, against 15 under number 4.
TOwned<TOptionsList> TFake2OmniProvider::CreateConnectionOptions() {
  auto list = MakeOwned<TOptionsList>(GetProviderName());
  list->Add(new TIntegerOption("ConnectionTimeout", nullptr, 30, {}, 1001));
  return list;
}

TClass TFake2OmniProvider::GetParamObjectClass(const TDAParam& param) const {
  if (param.DataType() == ftCursor) return TFake2Cursor::StaticClass();
  // The result is dropped on purpose; the call is made so that an exception the first provider
  // raises for this parameter still reaches the caller. Cursors return before it.
  TFakeOmniProvider::GetParamObjectClass(param);
  return TFake2Blob::StaticClass();
}

// Must choose the same class as GetParamObjectClass for a given data type: a cursor for ftCursor,
// a blob for everything else. Only the blob uses the wide flag.
TSharedObject* TFake2OmniProvider::CreateParamObject(const TDAParam& param, bool wide) const {
  if (param.DataType() == ftCursor) return Create<TFake2Cursor>();
  // The first provider's object is released at once, since a blob of this provider's own class
  // takes its place and nothing else would free it.
  ReleaseShared(TFakeOmniProvider::CreateParamObject(param, wide));
  return Create<TFake2Blob>(wide);
}

TFakeProvidersScope::TFakeProvidersScope() {
  OmniProviders().RegisterProviderDesc("Fake");
  OmniProviders().RegisterProviderDesc("Fake2");
  OmniProviders().RegisterProvider(OmniProviderClassOf<TFakeOmniProvider>());
  OmniProviders().RegisterProvider(OmniProviderClassOf<TFake2OmniProvider>());
}

// Unregisters in the reverse order of the constructor, the derived provider first. References
// obtained from Fake() or Fake2() should not be used after this.
TFakeProvidersScope::~TFakeProvidersScope() {
  OmniProviders().UnRegisterProvider(OmniProviderClassOf<TFake2OmniProvider>());
  OmniProviders().UnRegisterProvider(OmniProviderClassOf<TFakeOmniProvider>());
}

TFakeOmniProvider& TFakeProvidersScope::Fake() const {
  // A reference cast throws std::bad_cast when the registered provider is of another class, so a
  // wrong registration fails here and not later in the test.
  return dynamic_cast<TFakeOmniProvider&>(*OmniProviders().GetProvider("Fake"));
}

// Returned as the base type, which is enough to read Settings; virtual calls still reach the
// second provider's overrides.
TFakeOmniProvider& TFakeProvidersScope::Fake2() const {
  return dynamic_cast<TFakeOmniProvider&>(*OmniProviders().GetProvider("Fake2"));
}

}  // namespace halvoy::test
