// The ODBC provider as the universal components reach it: registered under "ODBC", it hands out
// the server classes, the option lists and the SQL formatter of the ODBC dialect.
#pragma once

#include "Common/sql/DalParser.h"
#include "Common/universal/OmniProvider.h"
#include "Common/universal/OmniSqlFormatter.h"

namespace halvoy {

// The provider's lexer: the base SQL dialect.
class TODBCParser : public TSQLParser {
  HALVOY_CLASS(TODBCParser, TSQLParser)
 public:
  using TSQLParser::TSQLParser;
};

// Rewrites the universal escapes with the provider's function and macro tables.
class TODBCFormatter : public TOmniSqlFormatter {
  HALVOY_CLASS(TODBCFormatter, TOmniSqlFormatter)
 public:
  TODBCFormatter();
};

// The connect dialog's hook: the base answers.
class TODBCConnectDialogService : public TConnectDialogService {
  HALVOY_CLASS(TODBCConnectDialogService, TConnectDialogService)
};

class TODBCOmniProvider : public TOmniProvider {
  HALVOY_CLASS(TODBCOmniProvider, TOmniProvider)
 public:
  using TOmniProvider::TOmniProvider;

  static String ProviderName() { return "ODBC"; }
  static TConnectionStringBuilderClass ConnectionStringBuilderClass();

  bool IsDatabaseSupported() const override { return false; }
  bool IsPortSupported() const override { return false; }
  bool ReadsUnknownTypeParams() const override { return true; }

  TClass GetConnectionParametersClass() const override;
  const TDalPoolManagerMeta* GetConnectionPoolingManagerClass() const override;
  TClass GetConnectionClass() const override;
  TClass GetServerEnumeratorClass() const override;
  TParserClass GetParserClass() const override;
  TDataSetServiceClass GetDataSetServiceClass() const override;
  TClass GetScriptProcessorClass() const override;
  TClass GetDumpProcessorClass() const override;
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  TClass GetConnectDialogServiceClass() const override;
  TClass GetSqlFormatterClass() const override;
  TClass GetConverterManagerClass() const override;

 protected:
  TOwned<TOptionsList> CreateConnectionOptions() override;
  TOwned<TOptionsList> CreateSQLOptions() override;
  TOwned<TOptionsList> CreateDataSetOptions() override;
};

// Registers the provider under "ODBC" (the registry must exist); the reverse at finalisation.
void RegisterODBCProvider();
void UnRegisterODBCProvider();

}  // namespace halvoy
