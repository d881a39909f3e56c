// The provider registry: a provider hands the universal components the server-layer classes,
// option lists and SQL tools of one kind of database server, and the registry finds it by name.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Common/components/DAConnectionString.h"
#include "Common/dataset/DataSetService.h"
#include "Common/dataset/FieldTypeMap.h"
#include "platform/rtl/Component.h"

namespace halvoy {

class TDAParam;
class TDalConnection;
class TDalPoolManagerMeta;
class TOmniProvider;
class TOption;
class TOptionsList;
class TSharedObject;
class TStrings;

// A provider instance; the registry and every component that uses it share it, so a provider
// registered again or unregistered lives on while a component still points at it.
using TOmniProviderPtr = std::shared_ptr<TOmniProvider>;

// Class operations of providers: asked of a provider class without an instance.
class TOmniProviderMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  // A new provider without owner, its option lists built.
  virtual TOmniProviderPtr CreateProvider() const = 0;
  // The registry name ("PostgreSQL"); the base asserts and yields empty text.
  virtual String GetProviderName() const = 0;
  // The provider's connection-string builder; the base asserts and yields none.
  virtual TConnectionStringBuilderClass GetConnectionStringBuilderClass() const = 0;
};
using TOmniProviderClass = const TOmniProviderMeta*;

// The metaclass of provider class T (used with HALVOY_CLASS_IMPL_META); T supplies the static
// ProviderName() and ConnectionStringBuilderClass().
template <class T>
class TOmniProviderMetaOf : public TOmniProviderMeta {
 public:
  using TOmniProviderMeta::TOmniProviderMeta;
  TOmniProviderPtr CreateProvider() const override;
  String GetProviderName() const override { return T::ProviderName(); }
  TConnectionStringBuilderClass GetConnectionStringBuilderClass() const override {
    return T::ConnectionStringBuilderClass();
  }
};

template <class T>
TOmniProviderClass OmniProviderClassOf() {
  return &dynamic_cast<const TOmniProviderMeta&>(*T::StaticClass());
}

// The abstract provider. Built through its class (CreateProvider): the eight option lists are
// made in AfterConstruction, where the descendant's builders dispatch.
class TOmniProvider : public TComponent {
  HALVOY_CLASS(TOmniProvider, TComponent)
 public:
  explicit TOmniProvider(TComponent* owner);
  ~TOmniProvider() override;
  void AfterConstruction() override;

  TOmniProviderClass ProviderClass() const;
  String GetProviderName() const { return ProviderClass()->GetProviderName(); }
  // Assert "Must be overrided" for the base.
  static String ProviderName();
  static TConnectionStringBuilderClass ConnectionStringBuilderClass();

  TOptionsList* GetConnectionOptions() const noexcept { return connection_options_.get(); }
  TOptionsList* GetSQLOptions() const noexcept { return sql_options_.get(); }
  TOptionsList* GetDataSetOptions() const noexcept { return dataset_options_.get(); }
  TOptionsList* GetScriptOptions() const noexcept { return script_options_.get(); }
  TOptionsList* GetLoaderOptions() const noexcept { return loader_options_.get(); }
  TOptionsList* GetDumpOptions() const noexcept { return dump_options_.get(); }
  TOptionsList* GetAlerterOptions() const noexcept { return alerter_options_.get(); }
  virtual TOptionsList* GetTransactionOptions() const { return transaction_options_.get(); }

  // Capabilities.
  virtual bool IsDatabaseSupported() const { return false; }
  virtual bool IsPortSupported() const { return false; }
  virtual bool IsMultipleTransactionsSupported() const { return false; }
  virtual bool IsParamScanSupported() const { return true; }
  virtual bool ReadsUnknownTypeParams() const { return true; }
  virtual bool IsPoolingSupported() const { return true; }
  virtual bool NeedRecreateProcCall() const { return false; }
  virtual bool UsesObjectFieldNames() const { return false; }
  // Whether the parameter's blob holds UTF-16 text: its type is ftWideMemo.
  virtual bool IsWideMemoParam(const TDAParam& param) const;

  // The classes of the provider's server layer and tools. Those of the pool key, server
  // enumerators, script and dump processors and converter managers are plain class references;
  // a provider answers none for what it lacks.
  virtual TClass GetConnectionParametersClass() const = 0;
  // The pool manager's class (Common/server/DalConnectionPool.h); none: no pooling.
  virtual const TDalPoolManagerMeta* GetConnectionPoolingManagerClass() const = 0;
  virtual TClass GetConnectionClass() const = 0;
  virtual TClass GetServerEnumeratorClass() const = 0;
  virtual TParserClass GetParserClass() const = 0;
  virtual TDataSetServiceClass GetDataSetServiceClass() const = 0;
  virtual TClass GetScriptProcessorClass() const = 0;
  // A TDalAlerter descendant; TDalDummyAlerter, which refuses everything, unless the server has
  // events.
  virtual TClass GetAlerterClass() const;
  virtual TClass GetDumpProcessorClass() const = 0;
  virtual TFieldTypeMapClass GetFieldTypeMapClass() const = 0;
  virtual TClass GetConnectDialogServiceClass() const = 0;
  // A TOmniSqlFormatter descendant.
  virtual TClass GetSqlFormatterClass() const = 0;
  virtual TClass GetConverterManagerClass() const = 0;

  // The class of a parameter's object value by its data type: TCompressedBlob for the blob
  // types; any other raises "Unknown data type".
  virtual TClass GetParamObjectClass(const TDAParam& param) const;
  // A new object of that class (one reference, the caller's), UTF-16 when wide.
  virtual TSharedObject* CreateParamObject(const TDAParam& param, bool wide) const;
  virtual String NormalizeParamName(const String& name) const { return name; }
  // The schema whose tables a table-name listing shows unqualified; empty in the base.
  virtual String GetDefaultSchemaName() const { return String(); }

  // Applies a component's specific options to one server object: the option list and the
  // property setter are chosen by the object's class; objects of other classes get nothing.
  virtual void SetObjectProps(TObject* serverObject, const TStrings& optionValues) const;

  // The option list for a component by its kind, or none.
  TOptionsList* GetOptionsListFor(const TComponent* component) const;
  // Finds the option (raising for a name the provider does not know) and checks the value;
  // name becomes the option's own spelling. Without a list for the component nothing happens.
  void ValidateOption(const TComponent* component, const String& providerName, String& name,
                      const String& value, const String& optionName) const;
  // The same without the value check.
  void GetOptionName(const TComponent* component, const String& providerName, String& name,
                     const String& optionName) const;

 protected:
  virtual TOwned<TOptionsList> CreateConnectionOptions() = 0;
  virtual TOwned<TOptionsList> CreateSQLOptions() = 0;
  virtual TOwned<TOptionsList> CreateDataSetOptions() = 0;
  // Each an empty list named after the provider unless one exists.
  virtual void CreateScriptOptions();
  virtual void CreateLoaderOptions();
  virtual void CreateDumpOptions();
  virtual void CreateAlerterOptions();
  virtual void CreateTransactionOptions();

  // The lists a descendant may fill in its builders.
  TOwned<TOptionsList> script_options_;
  TOwned<TOptionsList> loader_options_;
  TOwned<TOptionsList> dump_options_;
  TOwned<TOptionsList> alerter_options_;
  TOwned<TOptionsList> transaction_options_;

 private:
  void EnsureEmptyList(TOwned<TOptionsList>& list);
  // The component's option of the name; none without a list for the component.
  TOption* FindOptionFor(const TComponent* component, const String& providerName,
                         const String& optionName) const;

  TOwned<TOptionsList> connection_options_;
  TOwned<TOptionsList> sql_options_;
  TOwned<TOptionsList> dataset_options_;
};

template <class T>
TOmniProviderPtr TOmniProviderMetaOf<T>::CreateProvider() const {
  if constexpr (std::is_abstract_v<T>) {
    AssertFailed(String("Cannot create an abstract ") + ClassName());
  } else {
    return TOmniProviderPtr(::halvoy::Create<T>(nullptr), TFreeDeleter());
  }
}

// The connect dialog's hook into a provider. No component of this program opens a connect
// dialog; the answers are the base ones.
class TConnectDialogService : public TObject {
  HALVOY_CLASS(TConnectDialogService, TObject)
 public:
  // Both assert with the id in decimal.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual Integer GetConnectMode() const { return 1; }
  virtual Integer GetServerEnumMode() const { return 0; }
  virtual String GetDefaultDatabase() const { return String(); }
  virtual bool UseDatabaseHistory() const { return true; }
  virtual bool UseServerHistory() const { return true; }
  virtual bool UsePort() const { return true; }
  virtual bool UseDatabase() const { return true; }
  virtual bool NeedConnect() const { return true; }
};

// One registry row: a kind of database server and its registered provider, if any.
struct TOmniProviderDesc {
  String ProviderName;
  // Forms the provider unit's name ("SQLServer" for "SQL Server").
  String ProviderShortName;
  String PackageName;
  String ProductName;
  String AssemblyName;
  TOmniProviderPtr Provider;

  // "<short name>OmniProvider" and "T<short name>OmniProvider", for the not-registered message.
  String UnitName() const { return ProviderShortName + "OmniProvider"; }
  String ComponentClassName() const { return "T" + UnitName(); }
};

// The registry. Every operation holds the list lock for its whole run; registering re-enters it.
class TOmniProviders {
 public:
  TOmniProviders();
  TOmniProviders(const TOmniProviders&) = delete;
  TOmniProviders& operator=(const TOmniProviders&) = delete;
  ~TOmniProviders();

  // The first row whose ProviderName matches, ignoring ASCII case; none when absent.
  TOmniProviderDesc* FindProviderDesc(const String& name);
  // Adds a row unless one of the name exists; an empty short name is the name.
  void RegisterProviderDesc(const String& name, const String& shortName = String(),
                            const String& packageName = String(), const String& productName = String(),
                            const String& assemblyName = String());
  // A fresh instance of the class takes the row of its name ("%s is not a valid provider name"
  // without one); the previous instance is released.
  void RegisterProvider(TOmniProviderClass providerClass);
  void UnRegisterProvider(TOmniProviderClass providerClass);
  // The row, or raises "%s is not a valid provider name".
  TOmniProviderDesc* GetProviderDesc(const String& name);
  // The registered instance; none when the name has no row or the row no instance.
  TOmniProviderPtr GetProvider(const String& name);
  // Raises why a needed provider was not found: "Provider is not defined" for an empty name,
  // else the invalid-name or the not-registered message.
  [[noreturn]] void CheckProviderRegistered(const String& name);
  Integer Count();

 private:
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TOmniProviderDesc>> rows_;
};

// The registry, between InitializeOmniProvider and FinalizeOmniProvider.
TOmniProviders& OmniProviders();

// Makes the registry and its rows of known database kinds; providers register afterwards.
void InitializeOmniProvider();
// Frees the registry; the providers have unregistered before.
void FinalizeOmniProvider();

}  // namespace halvoy
