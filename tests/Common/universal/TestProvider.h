// Providers over the fake server layer, registered under their own names ("Fake" and "Fake2"),
// for tests of the registry, the options and the universal components.
#pragma once

#include <map>
#include <vector>

#include "Common/components/DAError.h"
#include "Common/server/DalAlerter.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/server/DalLoader.h"
#include "Common/server/DalMetaData.h"
#include "Common/store/Blob.h"
#include "Common/universal/OmniProvider.h"
#include "platform/rtl/EnumInfo.h"
#include "tests/support/FakeProvider.h"

namespace halvoy::test {

// Refuses every connect with an EDAError of code 28000, as a server refusing a login does.
class TRefusingConnection : public TFakeConnection {
  HALVOY_CLASS(TRefusingConnection, TFakeConnection)
 public:
  void Connect(const String& connectString) override;
};

// The fake kind's pool key: it also keeps the database (24), the port (25) and the provider's
// own properties (from 1001), as a provider's key does.
class TFakeOmniConnectionParameters : public TDalConnectionParameters {
  HALVOY_CLASS(TFakeOmniConnectionParameters, TDalConnectionParameters)
 public:
  using TDalConnectionParameters::TDalConnectionParameters;
  bool SetProp(Integer prop, const Variant& value) override;
  // Equal keys also have equal properties.
  bool Equals(const TDalConnectionParameters* other) const override;
  std::map<Integer, Variant> Props;

 protected:
  void AssignTo(TPersistent* dest) const override;
};

// A metadata object that knows only the kinds every server answers (the kinds list and the
// restrictions); the fake record set serves its statements.
class TFakeOmniMetaData : public TDalMetaData {
  HALVOY_CLASS(TFakeOmniMetaData, TDalMetaData)
 protected:
  TDalRecordSet* CreateRecordSet() override;
  TData* GetTables(TStrings*) override { return nullptr; }
  TData* GetColumns(TStrings*) override { return nullptr; }
  TData* GetProcedures(TStrings*) override { return nullptr; }
  TData* GetProcedureParameters(TStrings*) override { return nullptr; }
  TData* GetIndexes(TStrings*) override { return nullptr; }
  TData* GetIndexColumns(TStrings*) override { return nullptr; }
  TData* GetConstraints(TStrings*) override { return nullptr; }
};

// A fake connection whose metadata class is TFakeOmniMetaData.
class TFakeMetaConnection : public TFakeConnection {
  HALVOY_CLASS(TFakeMetaConnection, TFakeConnection)
 public:
  TClass GetMetaDataClass() override { return TFakeOmniMetaData::StaticClass(); }
};

// An alerter that hears nothing, for the provider's alerter options.
class TFakeAlerter : public TDalAlerter {
  HALVOY_CLASS(TFakeAlerter, TDalAlerter)
 public:
  void SendEvent(const String&, const String&) override {}
  void Start() override { SetActive(true); }
  void Stop() override { SetActive(false); }
};

enum TFakeProtocol { fpV2, fpV3, fpAuto };
HALVOY_ENUM_INFO(TFakeProtocol, fpV2, fpV3, fpAuto)

// Connection options: ApplicationName (text, 1001, also to the pool key), ConnectionTimeout (integer, 4,
// default 15), UseUnicode (boolean, 1002), Protocol (TFakeProtocol, 1003, default fpV3) and Mode (an internal
// enumeration, 1004). SQL: CommandTimeout (integer, 1011, through the value setter). Dataset: FetchAll
// (boolean, default True, to the record set and its command through the value setter; a record set also takes
// it as its FetchAll). Transaction: Lock (boolean, 1021, through the value setter).
class TFakeOmniProvider : public TOmniProvider {
  HALVOY_CLASS(TFakeOmniProvider, TOmniProvider)
 public:
  using TOmniProvider::TOmniProvider;
  static String ProviderName() { return "Fake"; }
  static TConnectionStringBuilderClass ConnectionStringBuilderClass();

  bool IsDatabaseSupported() const override { return true; }
  bool IsPortSupported() const override { return true; }
  bool IsMultipleTransactionsSupported() const override { return MultipleTransactions; }

  TClass GetConnectionParametersClass() const override { return ParametersClass; }
  const TDalPoolManagerMeta* GetConnectionPoolingManagerClass() const override { return PoolManager; }
  bool IsPoolingSupported() const override { return PoolingSupported; }
  TClass GetConnectionClass() const override;
  TClass GetServerEnumeratorClass() const override { return nullptr; }
  TParserClass GetParserClass() const override;
  TDataSetServiceClass GetDataSetServiceClass() const override { return nullptr; }
  TClass GetScriptProcessorClass() const override { return nullptr; }
  TClass GetDumpProcessorClass() const override { return nullptr; }
  TFieldTypeMapClass GetFieldTypeMapClass() const override { return nullptr; }
  TClass GetConnectDialogServiceClass() const override;
  TClass GetSqlFormatterClass() const override;
  TClass GetConverterManagerClass() const override { return nullptr; }
  String GetDefaultSchemaName() const override { return "fake_schema"; }

  // What the value-setter options were given: the object's class name and the value's text.
  struct TSetting {
    String ClassName;
    String Option;
    String Value;
  };
  std::vector<TSetting> Settings;
  bool MultipleTransactions = false;
  // The server connection class handed out.
  TClass ConnectionClass = TFakeConnection::StaticClass();
  // The pool's classes handed out: none unless a test sets them.
  TClass ParametersClass = nullptr;
  TDalPoolManagerClass PoolManager = nullptr;
  bool PoolingSupported = true;

 protected:
  TOwned<TOptionsList> CreateConnectionOptions() override;
  TOwned<TOptionsList> CreateSQLOptions() override;
  TOwned<TOptionsList> CreateDataSetOptions() override;
  void CreateTransactionOptions() override;
  void CreateLoaderOptions() override;
  void CreateAlerterOptions() override;
  // The value setters of the second kind's script and dump options.
  void SetDelimiter(TObject* object, const Variant& value);
  void SetRows(TObject* object, const Variant& value);

 private:
  void SetCommandTimeout(TObject* object, const Variant& value);
  void SetFetchAll(TObject* object, const Variant& value);
  void SetLock(TObject* object, const Variant& value);
  void SetInterval(TObject* object, const Variant& value);
};

// The blob class of the second kind's parameters.
class TFake2Blob : public TCompressedBlob {
  HALVOY_CLASS(TFake2Blob, TCompressedBlob)
 public:
  using TCompressedBlob::TCompressedBlob;
};

// The cursor class of the second kind's parameters; it can always fetch.
class TFake2Cursor : public TDalCursor {
  HALVOY_CLASS(TFake2Cursor, TDalCursor)
 public:
  bool CanFetch() override { return true; }
};

// A second kind with one connection option, ConnectionTimeout (integer, 1001, default 30), that
// applies to no class of the fake layer, its own blob and cursor classes for parameters, and a
// script option Delimiter (text, 1041) and a dump option Rows (integer, 1051), both through the
// value setter.
class TFake2OmniProvider : public TFakeOmniProvider {
  HALVOY_CLASS(TFake2OmniProvider, TFakeOmniProvider)
 public:
  using TFakeOmniProvider::TFakeOmniProvider;
  static String ProviderName() { return "Fake2"; }
  TClass GetParamObjectClass(const TDAParam& param) const override;
  TSharedObject* CreateParamObject(const TDAParam& param, bool wide) const override;

 protected:
  TOwned<TOptionsList> CreateConnectionOptions() override;
  void CreateScriptOptions() override;
  void CreateDumpOptions() override;
};

// Adds the registry rows "Fake" and "Fake2" (once) and registers both providers; the scope's
// end unregisters them.
class TFakeProvidersScope {
 public:
  TFakeProvidersScope();
  ~TFakeProvidersScope();
  TFakeProvidersScope(const TFakeProvidersScope&) = delete;
  TFakeProvidersScope& operator=(const TFakeProvidersScope&) = delete;

  TFakeOmniProvider& Fake() const;
  TFakeOmniProvider& Fake2() const;
};

}  // namespace halvoy::test
