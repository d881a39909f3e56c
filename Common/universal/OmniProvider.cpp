/*
 * Supplies the default behaviour of a database provider and keeps the registry through which
 * providers are found by name. A provider builds its option lists once after construction; they
 * are then used to check option names and values for components and to pass option text to the
 * property setters of server objects. The registry holds a descriptive row for each known kind,
 * and RegisterProvider puts a provider instance into an existing row. InitializeOmniProvider must
 * run before OmniProviders() is called, and FinalizeOmniProvider drops the registry. One lock
 * guards the rows and the instances in them.
 */
#include "Common/universal/OmniProvider.h"

#include "Common/CommonConsts.h"
#include "Common/components/DADump.h"
#include "Common/components/DAParams.h"
#include "Common/components/DAScript.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/DataSetService.h"
#include "Common/server/DalAlerter.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/server/DalLoader.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalServerEnumerator.h"
#include "Common/store/Blob.h"
#include "Common/universal/OmniOptions.h"
#include "Common/universal/UniversalConsts.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TOmniProvider, TComponent, TOmniProviderMetaOf<TOmniProvider>)
HALVOY_CLASS_IMPL(TConnectDialogService, TObject)

// ---- The provider ------------------------------------------------------------------------------

TOmniProvider::TOmniProvider(TComponent* owner) : TComponent(owner) {}

TOmniProvider::~TOmniProvider() = default;

// A virtual call in a C++ constructor stops at the class under construction, so work that depends
// on a descendant belongs here. The first three lists are returned and stored; the other five
// methods fill their own members.
void TOmniProvider::AfterConstruction() {
  TComponent::AfterConstruction();
  connection_options_ = CreateConnectionOptions();
  sql_options_ = CreateSQLOptions();
  dataset_options_ = CreateDataSetOptions();
  CreateScriptOptions();
  CreateLoaderOptions();
  CreateDumpOptions();
  CreateAlerterOptions();
  CreateTransactionOptions();
}

// The cast is by reference, so a class whose metaclass is not a TOmniProviderMeta raises
// std::bad_cast instead of giving null.
TOmniProviderClass TOmniProvider::ProviderClass() const {
  return &dynamic_cast<const TOmniProviderMeta&>(*ClassType());
}

String TOmniProvider::ProviderName() { AssertFailed(SMustBeOverrided); }

TConnectionStringBuilderClass TOmniProvider::ConnectionStringBuilderClass() {
  AssertFailed(SMustBeOverrided);
}

// Creates a list only when there is none, so one a descendant has already filled is kept. An empty
// list differs from no list: FindOptionFor rejects an option name it cannot find in a list, but
// returns null quietly when there is no list.
void TOmniProvider::EnsureEmptyList(TOwned<TOptionsList>& list) {
  if (list == nullptr) list = MakeOwned<TOptionsList>(GetProviderName());
}

void TOmniProvider::CreateScriptOptions() { EnsureEmptyList(script_options_); }
void TOmniProvider::CreateLoaderOptions() { EnsureEmptyList(loader_options_); }
void TOmniProvider::CreateDumpOptions() { EnsureEmptyList(dump_options_); }
void TOmniProvider::CreateAlerterOptions() { EnsureEmptyList(alerter_options_); }
void TOmniProvider::CreateTransactionOptions() { EnsureEmptyList(transaction_options_); }

TClass TOmniProvider::GetAlerterClass() const { return TDalDummyAlerter::StaticClass(); }

// Must name exactly the class that CreateParamObject makes. TOmniParam::GetParamObject compares
// the two for equality, so a mismatch would make it build a new native object on each call. A
// descendant that changes one has to change the other.
TClass TOmniProvider::GetParamObjectClass(const TDAParam& param) const {
  if (!IsServerBlobType(param.DataType())) DatabaseError(SUnknownDataType);
  return TCompressedBlob::StaticClass();
}

TSharedObject* TOmniProvider::CreateParamObject(const TDAParam& param, bool wide) const {
  if (!IsServerBlobType(param.DataType())) DatabaseError(SUnknownDataType);
  return Create<TCompressedBlob>(wide);
}

bool TOmniProvider::IsWideMemoParam(const TDAParam& param) const { return param.DataType() == ftWideMemo; }

// The query datasets and SQL components tell their kind through the connection-client
// interface; the loader and alerter components are not built, so their lists are never chosen.
TOptionsList* TOmniProvider::GetOptionsListFor(const TComponent* component) const {
  if (dynamic_cast<const TCustomDAConnection*>(component) != nullptr) return GetConnectionOptions();
  if (const auto* client = dynamic_cast<const IDAConnectionClient*>(component)) {
    switch (client->ClientKind()) {
      case IDAConnectionClient::ckSQL: return GetSQLOptions();
      case IDAConnectionClient::ckQuery: return GetDataSetOptions();
      // Leaves the switch, not the method: a metadata client still passes the tests below and gets
      // null if it matches none of them.
      case IDAConnectionClient::ckMetaData: break;
    }
  }
  if (dynamic_cast<const TDAScript*>(component) != nullptr) return GetScriptOptions();
  if (dynamic_cast<const TDADump*>(component) != nullptr) return GetDumpOptions();
  if (dynamic_cast<const TDATransaction*>(component) != nullptr) return GetTransactionOptions();
  return nullptr;
}

// Two kinds of absence are kept apart. Null means the component takes no provider options at all;
// a name missing from an existing list raises SInvalidOptionName. providerName serves only the
// text of that error.
TOption* TOmniProvider::FindOptionFor(const TComponent* component, const String& providerName,
                                      const String& optionName) const {
  TOptionsList* list = GetOptionsListFor(component);
  if (list == nullptr) return nullptr;
  TOption* option = list->FindOption(optionName);
  if (option == nullptr) throw Exception(Format(SInvalidOptionName, {optionName, providerName}));
  return option;
}

// name is written last, so it keeps its old text if the lookup or CheckValue throws, and also when
// the component has no option list. On success it becomes the option's own title, whatever
// spelling optionName used.
void TOmniProvider::ValidateOption(const TComponent* component, const String& providerName, String& name,
                                   const String& value, const String& optionName) const {
  TOption* option = FindOptionFor(component, providerName, optionName);
  if (option == nullptr) return;
  option->CheckValue(value);
  name = option->OptionTitle();
}

void TOmniProvider::GetOptionName(const TComponent* component, const String& providerName, String& name,
                                  const String& optionName) const {
  if (TOption* option = FindOptionFor(component, providerName, optionName)) name = option->OptionTitle();
}

// The first matching class decides, and an object that matches no branch is left untouched without
// an error. The helper is generic because each branch needs SetProp called on its own static type.
// It captures the object pointer by value, while optionValues is shared by all branches.
void TOmniProvider::SetObjectProps(TObject* serverObject, const TStrings& optionValues) const {
  // The setter is chosen by the object's class.
  auto apply = [&](TOptionsList* list, auto* object) {
    list->ApplyOptions(optionValues, object,
                       [object](Integer prop, const Variant& value) { return object->SetProp(prop, value); });
  };
  if (auto* connection = dynamic_cast<TDalConnection*>(serverObject)) {
    apply(GetConnectionOptions(), connection);
  } else if (auto* poolKey = dynamic_cast<TDalConnectionParameters*>(serverObject)) {
    apply(GetConnectionOptions(), poolKey);
  } else if (auto* enumerator = dynamic_cast<TDalServerEnumerator*>(serverObject)) {
    apply(GetConnectionOptions(), enumerator);
  } else if (auto* service = dynamic_cast<TConnectDialogService*>(serverObject)) {
    apply(GetConnectionOptions(), service);
  } else if (auto* command = dynamic_cast<TDalCommand*>(serverObject)) {
    // A command passed on its own takes the SQL options. The command inside a record set is
    // reached through the branch below and takes the dataset options instead, so the same class is
    // configured from two different lists.
    apply(GetSQLOptions(), command);
  } else if (auto* recordSet = dynamic_cast<TDalRecordSet*>(serverObject)) {
    apply(GetDataSetOptions(), recordSet);
    // The record set's command takes the dataset options too, through its own setter.
    if (TDalCommand* own = recordSet->GetCommand()) {
      GetDataSetOptions()->ApplyOptions(
          optionValues, own, [own](Integer prop, const Variant& value) { return own->SetProp(prop, value); });
    }
  } else if (auto* script = dynamic_cast<TDAScriptProcessor*>(serverObject)) {
    apply(GetScriptOptions(), script);
  } else if (auto* loader = dynamic_cast<TDalLoader*>(serverObject)) {
    apply(GetLoaderOptions(), loader);
  } else if (auto* dump = dynamic_cast<TDADumpProcessor*>(serverObject)) {
    apply(GetDumpOptions(), dump);
  } else if (auto* alerter = dynamic_cast<TDalAlerter*>(serverObject)) {
    apply(GetAlerterOptions(), alerter);
  } else if (auto* dataSetService = dynamic_cast<TDataSetService*>(serverObject)) {
    apply(GetDataSetOptions(), dataSetService);
  } else if (auto* transaction = dynamic_cast<TDalTransaction*>(serverObject)) {
    apply(GetTransactionOptions(), transaction);
  }
}

// ---- The connect dialog service ----------------------------------------------------------------

bool TConnectDialogService::SetProp(Integer prop, const Variant&) { AssertFailed(IntToStr(prop)); }

// This base class knows no properties, so any number ends in an assertion whose text is that
// number: prop 7 reports "7". A service that accepts options has to override the pair.
bool TConnectDialogService::GetProp(Integer prop, Variant&) { AssertFailed(IntToStr(prop)); }

// ---- The registry ------------------------------------------------------------------------------

namespace {

// A function-local static is built on the first call, so the slot is usable whatever the order in
// which other static objects are initialised. It is returned by reference because
// InitializeOmniProvider and FinalizeOmniProvider replace its content.
std::unique_ptr<TOmniProviders>& RegistrySlot() {
  static std::unique_ptr<TOmniProviders> registry;
  return registry;
}

// Folds only the letters A to Z and compares other bytes exactly, so the result does not depend on
// the locale. "MYSQL" matches "MySQL", but "SQLServer" does not match "SQL Server": 9 characters
// against 10 fail at the length test, which also keeps b[i] in range.
bool SameAsciiText(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

TOmniProviders::TOmniProviders() = default;

TOmniProviders::~TOmniProviders() = default;

// Also called by methods that already hold lock_, so lock_ must be a mutex the same thread can
// take again; a plain std::mutex would not do. The returned pointer survives later registrations,
// because growing rows_ moves the owning pointers and not the rows. Only the full provider name is
// compared, not the short one.
TOmniProviderDesc* TOmniProviders::FindProviderDesc(const String& name) {
  std::lock_guard guard(lock_);
  for (const auto& row : rows_) {
    if (SameAsciiText(row->ProviderName, name)) return row.get();
  }
  return nullptr;
}

// The first registration of a name wins: a later one, even with other details or another letter
// case, changes nothing. The search and the insertion share one lock, so two threads cannot both
// add the same name.
void TOmniProviders::RegisterProviderDesc(const String& name, const String& shortName,
                                          const String& packageName, const String& productName,
                                          const String& assemblyName) {
  std::lock_guard guard(lock_);
  if (FindProviderDesc(name) != nullptr) return;
  auto row = std::make_unique<TOmniProviderDesc>();
  row->ProviderName = name;
  row->ProviderShortName = shortName.empty() ? name : shortName;
  row->PackageName = packageName;
  row->ProductName = productName;
  row->AssemblyName = assemblyName;
  rows_.push_back(std::move(row));
}

// The row must exist already; a class with an unlisted name raises SInvalidProviderName before
// anything is built. The lock stays held while the provider is constructed, so other threads wait
// for the registry during that time.
void TOmniProviders::RegisterProvider(TOmniProviderClass providerClass) {
  std::lock_guard guard(lock_);
  TOmniProviderDesc* row = GetProviderDesc(providerClass->GetProviderName());
  // The new instance is built before the old one is let go, so a failing build keeps it.
  TOmniProviderPtr provider = providerClass->CreateProvider();
  row->Provider = std::move(provider);
}

// Empties the instance but keeps the row, so the name stays known: GetProvider then gives null,
// and the class can be registered again.
void TOmniProviders::UnRegisterProvider(TOmniProviderClass providerClass) {
  std::lock_guard guard(lock_);
  GetProviderDesc(providerClass->GetProviderName())->Provider.reset();
}

TOmniProviderDesc* TOmniProviders::GetProviderDesc(const String& name) {
  TOmniProviderDesc* row = FindProviderDesc(name);
  if (row == nullptr) throw Exception(Format(SInvalidProviderName, {name}));
  return row;
}

// The pointer is copied under the lock, so the caller's copy does not change when the row is later
// given another instance or emptied. Null covers both an unknown name and a known one with no
// instance; CheckProviderRegistered tells those apart.
TOmniProviderPtr TOmniProviders::GetProvider(const String& name) {
  std::lock_guard guard(lock_);
  TOmniProviderDesc* row = FindProviderDesc(name);
  return row != nullptr ? row->Provider : nullptr;
}

// Chooses the error to raise and does not return normally, so it belongs after GetProvider has
// given null. An empty name raises SProviderNotDefined, an unknown one SInvalidProviderName, and a
// known one SProviderNotRegistered with the unit and component class from its row. The row's
// Provider is not consulted.
void TOmniProviders::CheckProviderRegistered(const String& name) {
  if (name.empty()) DatabaseError(SProviderNotDefined);
  std::lock_guard guard(lock_);
  const TOmniProviderDesc* row = GetProviderDesc(name);
  throw Exception(
      Format(SProviderNotRegistered, {row->ProviderName, row->UnitName(), row->ComponentClassName()}));
}

// Counts rows, not instances. Right after InitializeOmniProvider it gives 29, although no provider
// has been registered yet.
Integer TOmniProviders::Count() {
  std::lock_guard guard(lock_);
  return static_cast<Integer>(rows_.size());
}

// The reference is good until FinalizeOmniProvider or another InitializeOmniProvider destroys this
// registry, so it should not be kept across either.
TOmniProviders& OmniProviders() {
  std::unique_ptr<TOmniProviders>& registry = RegistrySlot();
  Assert(registry != nullptr, "The provider registry is not initialised");
  return *registry;
}

void InitializeOmniProvider() {
  auto registry = std::make_unique<TOmniProviders>();
  static constexpr struct {
    const char* name;
    const char* shortName;
  } kKinds[] = {
      {"Access", ""},
      {"Advantage", ""},
      {"ASE", ""},
      {"DB2", ""},
      {"DBF", ""},
      {"InterBase", ""},
      {"MySQL", ""},
      {"MongoDB", ""},
      {"NexusDB", ""},
      {"ODBC", ""},
      {"Oracle", ""},
      {"PostgreSQL", ""},
      {"Redshift", ""},
      {"SQL Server", "SQLServer"},
      {"SQLite", ""},
      {"BigCommerce", ""},
      {"BigQuery", ""},
      {"Dynamics 365", "DynamicsCRM"},
      {"FreshBooks", ""},
      {"HubSpot", ""},
      {"Magento", ""},
      {"MailChimp", ""},
      {"NetSuite", ""},
      {"OData", ""},
      {"QuickBooks", ""},
      {"Salesforce", ""},
      {"Salesforce MC", "SalesforceMC"},
      {"SugarCRM", ""},
      {"Zoho CRM", "ZohoCRM"},
  };
  // An empty short name makes RegisterProviderDesc repeat the full one: "DB2" stays "DB2", while
  // "Zoho CRM" gets "ZohoCRM".
  for (const auto& kind : kKinds) registry->RegisterProviderDesc(kind.name, kind.shortName);
  // The registry is published only once it is filled, so a failure above leaves the previous one
  // in place. A second call swaps in fresh rows, and providers registered in the old ones must be
  // registered again.
  RegistrySlot() = std::move(registry);
}

// Later calls of OmniProviders() fail its assertion until the registry is initialised again.
// Calling this twice is harmless, since resetting an empty slot does nothing.
void FinalizeOmniProvider() { RegistrySlot().reset(); }

}  // namespace halvoy
