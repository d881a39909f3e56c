// The ODBC provider's server classes: the connection and its transaction, the SQL info that
// knows the driver's identifier case, and the command over one statement handle.
#pragma once

#include <vector>

#include "Common/server/DalAccess.h"
#include "ODBC/OdbcCall.h"
#include "platform/rtl/EnumInfo.h"

namespace halvoy {

class TODBCConnection;
class TODBCMetaDataRecordSet;

// How the server property names the data source.
enum TDSNType : Byte { ntAuto, ntName, ntFile, ntConnectionString };
HALVOY_ENUM_INFO(TDSNType, ntAuto, ntName, ntFile, ntConnectionString)

// The provider's own property ids.
inline constexpr Integer prDSNType = 1004;
inline constexpr Integer prDetectFieldsOnPrepare = 1005;
inline constexpr Integer prVarBinaryAsBlob = 1007;
inline constexpr Integer prLongVarBinaryAsBlob = 1008;
inline constexpr Integer prColumnWiseBinding = 1009;
inline constexpr Integer prDriverManager = 1010;
inline constexpr Integer prUnknownAsString = 1011;

// The identifier case beside the SQL info's upper, lower and mixed: mixed and case-sensitive.
inline constexpr Integer kIdentCaseSensitive = 3;

// The size given to a parameter without a declared size.
inline constexpr Integer kODBCDefaultParamSize = 4000;

// The driver's identifier case as SQL infos count it; mixed without a connection.
class TODBCSQLInfo : public TSQLInfo {
  HALVOY_CLASS(TODBCSQLInfo, TSQLInfo)
 public:
  explicit TODBCSQLInfo(TParserClass parserClass) : TSQLInfo(parserClass) {}
  Integer IdentCase() const override;
  void SetConnection(TODBCConnection* value) noexcept { connection_ = value; }

 private:
  TODBCConnection* connection_ = nullptr;
};

class TODBCConnection : public TDalConnection {
  HALVOY_CLASS(TODBCConnection, TDalConnection)
 public:
  TODBCConnection() = default;
  ~TODBCConnection() override;

  // The base's SQL info, told this connection.
  TSQLInfo* CreateSQLInfo() override;
  TClass GetCommandClass() override;
  TClass GetRecordSetClass() override;
  TClass GetMetaDataClass() override;
  TClass GetTransactionClass() override;
  TClass GetMapRulesClass() override;
  TClass GetLoaderClass() override;

  // Builds the connect string from the server, user name and password; the argument is unused.
  void Connect(const String& connectString) override;
  void Disconnect() override;
  // "SELECT 1": a lost connection (SQLSTATE 08001, 08S01) raises, any other server error counts
  // as an answer.
  void Ping() override;
  void Assign(TDalConnection* source) override;
  // Shares the other connection's live handle without owning it.
  void AssignConnect(TDalConnection* source) override;
  bool CheckIsValid() override { return true; }
  String GetServerVersion() override;
  String GetServerVersionFull() override;
  String GetClientVersion() override;
  bool CanChangeDatabase() override { return false; }
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  virtual TODBCEnvironmentRef GetEnvironment();
  // A catalogue record set bound to this connection; the caller owns it.
  virtual TOwned<TODBCMetaDataRecordSet> CreateMetaDataRecordSet();
  virtual String BuildConnectString();
  virtual void AfterConnect() {}
  virtual bool IsCommentAllowed() { return true; }
  virtual bool IsEmptyStringAllowed() { return true; }
  // The driver's ODBC version is 3.0 or later.
  virtual bool IsODBC3Driver() { return driver_version_ >= 0x300; }
  virtual bool IsReturnValueAllowed() { return true; }
  virtual bool OutParamIsInOut() { return false; }
  // Raises the error of a failed call on the handle after the base's connection-loss handling;
  // a silent abort when that handling reconnected and the operation is to run again.
  [[noreturn]] virtual void DoError(odbc::SQLSMALLINT handleType, odbc::SQLHANDLE handle,
                                    TComponent* component, odbc::SQLRETURN code);
  virtual String GetCurrentCatalog() { return String(); }
  String GetCachedCatalog();
  virtual String GetCurrentSchema() { return String(); }
  String GetCachedSchema();

  // Raises through DoError for a failing code on the connection handle.
  void Check(odbc::SQLRETURN code) {
    if (IsODBCError(code)) DoError(odbc::SQL_HANDLE_DBC, hdbc_, Component(), code);
  }
  // SQLGetInfo's text for the item (at most 255 bytes).
  String GetInfoString(odbc::SQLUSMALLINT item);

  // The entry points; valid while connected.
  TODBCCliAPI* CliAPI() const;
  odbc::SQLHDBC HDBC() const noexcept { return hdbc_; }
  Word DriverVersion() const noexcept { return driver_version_; }
  Integer IdentCase() const noexcept { return ident_case_; }

  bool UseUnicode() const noexcept { return use_unicode_; }
  Integer ConnectionTimeout() const noexcept { return connection_timeout_; }
  TDSNType DSNType() const noexcept { return dsn_type_; }
  bool DetectFieldsOnPrepare() const noexcept { return detect_fields_on_prepare_; }
  bool VarBinaryAsBlob() const noexcept { return var_binary_as_blob_; }
  bool LongVarBinaryAsBlob() const noexcept { return long_var_binary_as_blob_; }
  bool ColumnWiseBinding() const noexcept { return column_wise_binding_; }

 protected:
  void ReadDriverInfo();

 private:
  // name=value after a ";" when needed; nothing for an empty value.
  static void AddConnectStringPair(String& text, const String& name, const String& value);

  TODBCEnvironmentRef environment_;
  odbc::SQLHDBC hdbc_ = nullptr;
  bool use_unicode_ = false;
  Integer connection_timeout_ = 0;
  TDSNType dsn_type_ = ntAuto;
  Word driver_version_ = 0;
  Integer ident_case_ = 0;
  bool detect_fields_on_prepare_ = true;
  bool var_binary_as_blob_ = false;
  bool long_var_binary_as_blob_ = false;
  bool column_wise_binding_ = false;
  String cached_catalog_;
  String cached_schema_;
};

class TODBCTransaction : public TDalTransaction {
  HALVOY_CLASS(TODBCTransaction, TDalTransaction)
 public:
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;

 private:
  TODBCConnection* FirstConnection();
  void EndTransaction(odbc::SQLSMALLINT completion);

  bool started_odbc_ = false;
};

}  // namespace halvoy
