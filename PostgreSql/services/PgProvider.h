// The PostgreSQL provider of the universal components, registered as "PostgreSQL": its option
// lists, the classes it hands out, the SQL formatter with PostgreSQL's function and predefined
// macros, and the connect dialog's default database.
#pragma once

#include <vector>

#include "Common/universal/OmniProvider.h"
#include "Common/universal/OmniSqlFormatter.h"

namespace halvoy {

class TCustomPostgreSQLOmniProvider : public TOmniProvider {
  HALVOY_CLASS(TCustomPostgreSQLOmniProvider, TOmniProvider)
 public:
  using TOmniProvider::TOmniProvider;

  // The universal connection passes Database and Port as properties 24 and 25.
  bool IsDatabaseSupported() const override { return true; }
  bool IsPortSupported() const override { return true; }

  TClass GetConnectionParametersClass() const override;
  const TDalPoolManagerMeta* GetConnectionPoolingManagerClass() const override;
  TClass GetConnectionClass() const override;
  TClass GetServerEnumeratorClass() const override;
  TParserClass GetParserClass() const override;
  TDataSetServiceClass GetDataSetServiceClass() const override;
  TClass GetScriptProcessorClass() const override;
  TClass GetAlerterClass() const override;
  TClass GetDumpProcessorClass() const override;
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  TClass GetConnectDialogServiceClass() const override;
  TClass GetSqlFormatterClass() const override;
  TClass GetConverterManagerClass() const override;

  // A server connection first gets the program's object settings (dates and times as the record
  // store's, geometric values and rows as text, domains as their base types, intervals as text),
  // then the option values.
  void SetObjectProps(TObject* serverObject, const TStrings& optionValues) const override;
  // A cursor parameter holds a ref cursor, which a call's output names and a dataset fetches.
  TClass GetParamObjectClass(const TDAParam& param) const override;
  TSharedObject* CreateParamObject(const TDAParam& param, bool wide) const override;

 protected:
  TOwned<TOptionsList> CreateConnectionOptions() override;
  TOwned<TOptionsList> CreateSQLOptions() override;
  TOwned<TOptionsList> CreateDataSetOptions() override;
  void CreateLoaderOptions() override;
  void CreateDumpOptions() override;

  // The server classes of the statement layers that the options reach; empty for a layer that
  // is not built yet.
  static std::vector<TClass> CommandClasses();
  static std::vector<TClass> RecordSetClasses();
  static std::vector<TClass> DataSetServiceClasses();
  static std::vector<TClass> LoaderClasses();
  static std::vector<TClass> DumpProcessorClasses();
};

class TPostgreSQLOmniProvider : public TCustomPostgreSQLOmniProvider {
  HALVOY_CLASS(TPostgreSQLOmniProvider, TCustomPostgreSQLOmniProvider)
 public:
  using TCustomPostgreSQLOmniProvider::TCustomPostgreSQLOmniProvider;

  static String ProviderName() { return "PostgreSQL"; }
  static TConnectionStringBuilderClass ConnectionStringBuilderClass();

 protected:
  // The inherited list, then Charset, ProtocolVersion, Schema and UseUnicode.
  TOwned<TOptionsList> CreateConnectionOptions() override;
};

// The universal SQL formatter with PostgreSQL's function templates and predefined macros.
class TPgSqlFormatter : public TOmniSqlFormatter {
  HALVOY_CLASS(TPgSqlFormatter, TOmniSqlFormatter)
 public:
  TPgSqlFormatter();
};

class TPgConnectDialogService : public TConnectDialogService {
  HALVOY_CLASS(TPgConnectDialogService, TConnectDialogService)
 public:
  String GetDefaultDatabase() const override { return "template1"; }
};

// Registers the provider with the registry (which must exist) and unregisters it.
void InitializePgProvider();
void FinalizePgProvider();

}  // namespace halvoy
