// The server-access layer: the abstract server connection, transaction, command and record set
// that every provider derives from. The component layer talks to a server only through these.
#pragma once

#include <atomic>

#include "Common/server/DalParamDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class AnsiStringBuilder;
class TComponent;
class TDalConnection;
class TDalConnectionPool;
class TDalCursor;
class TDalIOHandler;
class TDalMapRules;
class TDalTransaction;
class TDBObject;
class THttpOptions;
class TMTSTransaction;
class TProxyOptions;
class TSSLOptions;

// ---- Numbered properties ------------------------------------------------------------------------
// Ids below 1000 are common to every provider; a provider's own ids start at 1001.

// Connection.
inline constexpr Integer prUsername = 1;
inline constexpr Integer prPassword = 2;
inline constexpr Integer prServer = 3;
inline constexpr Integer prConnectionTimeout = 4;
inline constexpr Integer prAutoCommit = 5;
inline constexpr Integer prConvertEOL = 16;
inline constexpr Integer prDisconnectedMode = 19;
inline constexpr Integer prIsolationLevel = 22;
inline constexpr Integer prReadOnly = 23;
inline constexpr Integer prDatabase = 24;
inline constexpr Integer prPort = 25;
inline constexpr Integer prDefaultParamSize = 26;
inline constexpr Integer prEnableBCD = 27;
inline constexpr Integer prEnableFMTBCD = 28;
inline constexpr Integer prDefaultSortType = 34;
inline constexpr Integer prReserved35 = 35;  // answers 0; no provider of ours uses it
inline constexpr Integer prMultipleConnections = 46;
inline constexpr Integer prUuidWithBraces = 47;
inline constexpr Integer prUseHttp = 50;
inline constexpr Integer prHttpUrl = 51;
inline constexpr Integer prHttpUsername = 52;
inline constexpr Integer prHttpPassword = 53;
inline constexpr Integer prHttpTrustServerCertificate = 54;
inline constexpr Integer prProxyHostname = 55;
inline constexpr Integer prProxyPort = 56;
inline constexpr Integer prProxyUsername = 57;
inline constexpr Integer prProxyPassword = 58;
inline constexpr Integer prProxySocksVersion = 59;
inline constexpr Integer prProxyResolveDNS = 60;
inline constexpr Integer prUseSSL = 61;
inline constexpr Integer prSSLCA = 62;
inline constexpr Integer prSSLCert = 63;
inline constexpr Integer prSSLKey = 64;
inline constexpr Integer prSSLCipher = 65;
inline constexpr Integer prSSLIgnoreServerCertificateValidity = 66;
inline constexpr Integer prSSLIgnoreServerCertificateConstraints = 67;
inline constexpr Integer prSSLTrustServerCertificate = 68;
inline constexpr Integer prSSLIgnoreServerCertificateInsecurity = 69;
inline constexpr Integer prIPVersion = 80;
inline constexpr Integer prUseUnicode = 90;

// Command.
inline constexpr Integer prScanParams = 7;
inline constexpr Integer prRowsAffected = 9;  // the provider's
inline constexpr Integer prCompressBlobMode = 18;
inline constexpr Integer prDisableParamScan = 20;
inline constexpr Integer prQuoteNames = 21;
inline constexpr Integer prOutParamValues = 29;  // output values wait to be read back
inline constexpr Integer prStoredProc = 31;
inline constexpr Integer prRowsAffectedOnOpen = 32;
inline constexpr Integer prParamsFromServer = 40;
inline constexpr Integer prParamsProcessed = 88;
inline constexpr Integer prCommandTimeout = 89;
inline constexpr Integer prNonBlocking = 92;
inline constexpr Integer prBatchIters = 93;
inline constexpr Integer prBatchOffset = 94;

// A failed reconnect is tried again at most this often before the error is raised: a server that
// stays unreachable must not keep the caller in the error path for ever.
inline constexpr Integer kMaxReconnectAttempts = 3;

// The HTTP (50-54), proxy (55-60) and TLS file and cipher (62-65) settings by property id; false for
// any other id.
bool SetTransportOptionProp(THttpOptions& http, TProxyOptions& proxy, TSSLOptions& ssl, Integer prop,
                            const Variant& value);

// A new object of cls, which must be a T: an assertion failure names both otherwise.
template <class T>
T* NewObjectOf(TClass cls) {
  TObject* obj = cls->NewInstance();
  if (!Is<T>(obj)) {
    FreeObject(obj);
    AssertFailed(String(cls->ClassName()) + " is not a " + T::StaticClass()->ClassName());
  }
  return static_cast<T*>(obj);
}

// ---- Errors and handlers -------------------------------------------------------------------------

// Raised by the error path after a successful reconnect when the interrupted operation is to run
// again; the operation catches it and repeats. Its message is empty.
class EFailOver : public Exception {
  HALVOY_CLASS(EFailOver, Exception)
 public:
  explicit EFailOver(TConnLostCause cause) : Exception(String()), conn_lost_cause_(cause) {}
  TConnLostCause ConnLostCause() const noexcept { return conn_lost_cause_; }

 private:
  TConnLostCause conn_lost_cause_;
};

// The component's error procedure: (error, fail, reconnect, re-execute, attempt, lost-connection
// cause). Fail, reconnect and re-execute come in set and go out as the handler decides; the cause
// is the handler's answer.
using TErrorProc = TMethod<void(Exception* error, bool& fail, bool& reconnect, bool& reexecute,
                                Integer attempt, TConnLostCause& connLostCause)>;
using TReconnectNotify = TMethod<void()>;
using TConnectionFactory = TMethod<TDalConnection*()>;

enum TDalIsolationLevel : Byte {
  ilReadCommitted,
  ilReadUnCommitted,
  ilRepeatableRead,
  ilIsolated,
  ilSnapshot,
  ilCustom,
};

enum TDalTransactionAction : Byte { taCommit, taRollback };

// ---- Command and record set ----------------------------------------------------------------------

// What executing the statement yields; providers set it once they have described the statement.
enum TCommandResultKind : Byte {
  ckUnknown = 0,
  ckNoResultSet = 1,
  ckResultSet = 2,
};

// The kind of the command's statement as the scan or the first keyword tells it. 9 to 11 are
// left to providers.
enum TParsedStatementKind : Byte {
  skNotParsed = 0,
  skUnknown = 1,
  skSelect = 2,  // also a statement beginning with WITH
  skCursor = 3,  // the dialect's cursor keyword came first
  skInsert = 4,
  skUpdate = 5,
  skDelete = 6,
  skInsertReturning = 7,
  skUpdateReturning = 8,
  skStoredProc = 12,
  skSelectNoFrom = 13,
  skSelectInto = 14,
};

// Compared by order: above csPrepared means executed or later.
enum TCommandCursorState : Byte {
  csInactive = 0,
  csPrepared = 3,
  csExecuted = 7,
  csFetching = 8,
  csFetchingAll = 9,
  csFetched = 10,
};

// Class operations of the server commands: what is asked of a command class before, or without,
// an object of it.
class TDalCommandMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDalTableInfoClass GetTableInfoClass() const = 0;
  virtual TSQLInfoClass GetSQLInfoClass() const = 0;
  virtual TParserClass GetParserClass() const = 0;
  virtual TClass GetParamDescClass() const = 0;
  virtual TClass GetMapRulesClass() const = 0;
  // Whether parameters of the internal data type may carry arrays of values.
  virtual bool IsAllowedArrayType(Word dataType) const = 0;

  // A new SQL info of GetSQLInfoClass, built with GetParserClass.
  TSQLInfo* CreateSQLInfo() const;
};
using TDalCommandClass = const TDalCommandMeta*;

// The metaclass of command class T (used with HALVOY_CLASS_IMPL_META): it answers with T's static
// class operations, so a command overrides one by declaring a static of the same name.
template <class T>
class TDalCommandMetaOf : public TClassOf<T, TDalCommandMeta> {
 public:
  using TClassOf<T, TDalCommandMeta>::TClassOf;
  TDalTableInfoClass GetTableInfoClass() const override { return T::GetTableInfoClass(); }
  TSQLInfoClass GetSQLInfoClass() const override { return T::GetSQLInfoClass(); }
  TParserClass GetParserClass() const override { return T::GetParserClass(); }
  TClass GetParamDescClass() const override { return T::GetParamDescClass(); }
  TClass GetMapRulesClass() const override { return T::GetMapRulesClass(); }
  bool IsAllowedArrayType(Word dataType) const override { return T::IsAllowedArrayType(dataType); }
};

// The class operations of a command class: its own metaclass's, or the nearest ancestor's when
// the class was registered without them.
TDalCommandClass CommandClassOf(TClass cls);

// One statement and its parameters. Providers prepare, execute and keep the cursor state; the
// base scans ":name" parameters into "?" markers, tells the statement kind and runs batches.
class TDalCommand : public TObject {
  HALVOY_CLASS(TDalCommand, TObject)
 public:
  // Class operations; base code asks them through CommandClass(), never directly, so that a
  // derived command's own answer counts.
  static TDalTableInfoClass GetTableInfoClass();
  static TSQLInfoClass GetSQLInfoClass();
  // Asserts "Must be overrided": every provider has its own lexer.
  static TParserClass GetParserClass();
  static TClass GetParamDescClass();
  static TClass GetMapRulesClass();
  // True below dtVariant: scalar, text, byte and large-object types.
  static bool IsAllowedArrayType(Word dataType);

  TDalCommand();
  ~TDalCommand() override;
  TDalCommand(const TDalCommand&) = delete;
  TDalCommand& operator=(const TDalCommand&) = delete;

  TDalCommandClass CommandClass() const { return CommandClassOf(ClassType()); }

  // A new SQL info of the class's SQL-info class, built with its parser class.
  virtual TSQLInfo* CreateSQLInfo();

  // Sets the cursor state to prepared.
  virtual void Prepare();
  // Sets the cursor state to inactive; a prepared batch command is unprepared as well.
  virtual void Unprepare();
  virtual bool GetPrepared() = 0;
  virtual void Execute() = 0;
  // Runs the statement for iters rows of the parameter arrays from row offset, inside a
  // transaction or savepoint of its own when the provider needs one; a failure undoes what the
  // batch did. Raises "The SQL statement is not allowable for a bulk operation" for a statement
  // that is not DML, and "Invalid batch parameters count" when the arrays are too short.
  virtual void ExecuteBatch(Integer iters, Integer offset);
  // Closes an open result.
  virtual void Close() {}
  virtual void SetConnection(TDalConnection* value) { connection_ = value; }
  virtual void SetTransaction(TDalTransaction*) {}
  virtual TDalTransaction* GetTransaction() { return nullptr; }
  virtual TCommandCursorState GetCursorState() = 0;
  virtual void SetCursorState(TCommandCursorState value) = 0;
  // Resets the statement kind and the batch settings, keeps the text as the user SQL and scans
  // it into the SQL unless the scan is disabled.
  virtual void SetSQL(const String& value);
  // SetSQL with the parameter scan off for the moment: the parameters stay and the text's markers
  // are matched with them, without the rescan that turning the scan back on makes.
  void SetSQLKeepingParams(const String& value);
  // The text with ":name" parameters turned into "?" markers; with params, a description for each
  // (or the list's own while the scan is off) and a position for each marker. Without params the
  // names are written after prefix instead. Sets the statement kind when the text has a colon.
  virtual String ParseSQL(const String& sql, TParamDescs* params, const String& prefix);
  void ParseCurrentSQLType() { ParseSQLType(sql_); }
  // The statement kind from the first keyword of the text.
  virtual void ParseSQLType(const String& sql);
  // The same, read by a lexer of the command's class standing at the text's start, set to skip
  // blanks and comments with upper-case keywords (a derived check reuses its own lexer). With
  // the text the lexer reads, a SELECT whose text cannot hold INTO is not read past its FROM.
  void ParseSQLTypeWith(TParser& parser, std::string_view text = {});
  // Whether the statement is DML (kinds insert to update-returning).
  virtual bool IsValidBatchSQL();
  // The call text of a stored procedure; with describe, its parameters are read from the server.
  virtual String MakeStoredProcCall(const String& name, bool describe) = 0;
  // A new description of the class's parameter-description class, added and linked to here.
  virtual TParamDesc* AddParam();
  virtual TDalCursor* GetCursor() { return nullptr; }
  // Raises "Operation is not supported by the database".
  virtual void SetCursor(TDalCursor* value);
  // Unknown ids are an assertion failure naming the id; the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  // prNonBlocking's answer, asked several times per open.
  virtual bool NonBlocking();
  // The answers of prRowsAffectedOnOpen, prRowsAffected and prParamsProcessed, read after every
  // statement; false where GetProp gives none (or, for the first, false).
  virtual bool RowsAffectedOnOpen();
  virtual bool GetRowsAffected(Integer& rows);
  virtual bool GetParamsProcessed(Integer& rows);
  // Interrupts a running statement.
  virtual void BreakExec() {}

  TDalConnection* GetConnection() const noexcept { return connection_; }
  // The connection's while there is one, else an own one made on first use.
  TSQLInfo* GetSQLInfo();
  TDalCommand* GetBatchCommand() const noexcept { return batch_command_.get(); }
  // The command whose batches this one runs; nil for an ordinary command.
  TDalCommand* BatchOwner() const noexcept { return batch_owner_; }
  void AddParamPosition(const String& name, Integer startPosition, Integer endPosition, TParamDesc* param);

  // The scanned text sent to the server, and the text as the caller gave it.
  const String& SQL() const noexcept { return sql_; }
  const String& UserSQL() const noexcept { return user_sql_; }
  TParsedStatementKind StatementKind() const noexcept { return statement_kind_; }
  TCommandResultKind CommandType() const noexcept { return command_type_; }
  void SetCommandType(TCommandResultKind value) noexcept { command_type_ = value; }
  TParamDescs* Params() const noexcept { return params_.get(); }
  TDAParamsInfo* ParamsInfo() const noexcept { return params_info_.get(); }
  // The component on whose behalf the command runs; providers put it into their errors.
  TComponent* Component() const noexcept { return component_; }
  void SetComponent(TComponent* value) noexcept { component_ = value; }
  const TAfterExecuteNotify& AfterExecute() const noexcept { return after_execute_; }
  void SetAfterExecute(const TAfterExecuteNotify& value) noexcept { after_execute_ = value; }
  bool TrimFixedChar() const noexcept { return trim_fixed_char_; }
  void SetTrimFixedChar(bool value) noexcept { trim_fixed_char_ = value; }
  bool AutoCommit() const noexcept { return auto_commit_; }
  bool ScanParams() const noexcept { return scan_params_; }
  bool DisableParamScan() const noexcept { return disable_param_scan_; }
  bool QuoteNames() const noexcept { return quote_names_; }
  Byte CompressBlobMode() const noexcept { return compress_blob_mode_; }
  bool EnableBCD() const noexcept { return enable_bcd_; }
  bool EnableFMTBCD() const noexcept { return enable_fmt_bcd_; }
  Integer BatchIters() const noexcept { return batch_iters_; }
  Integer BatchOffset() const noexcept { return batch_offset_; }
  Integer LastBatchIters() const noexcept { return last_batch_iters_; }
  void SetLastBatchIters(Integer value) noexcept { last_batch_iters_ = value; }
  Integer ParamsProcessed() const noexcept { return params_processed_; }
  void SetParamsProcessed(Integer value) noexcept { params_processed_ = value; }

 protected:
  // After the scan wrote a marker for param.
  virtual void AfterParamScanned(AnsiStringBuilder* sb, TParser* parser, TParamDesc* param);
  // Whether a colon before the lexem code, after the lexem prevCode, is something else than a
  // parameter.
  virtual bool IsColonNotParam(Integer code, Integer prevCode);
  // A batch command of the connection's command class, with the scan disabled.
  virtual void CreateBatchCommand();
  virtual String GetBatchSQL(Integer iters, Integer offset);
  // How many of iters rows one statement may carry.
  virtual Integer GetBatchIters(Integer iters) { return iters; }
  virtual bool NeedBatchTransaction() { return false; }
  virtual bool NeedBatchSavepoint() { return false; }
  // Runs the batch on the batch command.
  virtual void InternalExecuteBatch(Integer iters, Integer offset);

  void SetStatementKind(TParsedStatementKind value) noexcept { statement_kind_ = value; }
  void SetSQLText(const String& value) { sql_ = value; }
  // A text the command built itself (a procedure call): the caller's form and the parsed form, with
  // the markers and positions as built; nothing is scanned again.
  void SetBuiltSQL(const String& userText, const String& text) {
    user_sql_ = userText;
    sql_ = text;
  }

 private:
  void ParseParam(TParser& parser, AnsiStringBuilder& sb, TParamDescs* params, const String& prefix,
                  Integer prevCode, char leftQuote, char rightQuote);
  void RescanUserSQL();
  // "SAVEPOINT_BU_" and this command's number.
  String BatchSavepointName() const;

  TOwned<TSQLInfo> own_sql_info_;
  TDalCommand* batch_owner_ = nullptr;
  TOwned<TDalCommand> batch_command_;
  TComponent* component_ = nullptr;
  TDalConnection* connection_ = nullptr;
  TCommandResultKind command_type_ = ckUnknown;
  String sql_;
  String user_sql_;
  TParsedStatementKind statement_kind_ = skNotParsed;
  TOwned<TParamDescs> params_;
  TOwned<TDAParamsInfo> params_info_;
  bool auto_commit_ = false;
  TAfterExecuteNotify after_execute_;
  bool scan_params_ = true;
  bool disable_param_scan_ = false;
  bool quote_names_ = false;
  bool trim_fixed_char_ = false;
  Byte compress_blob_mode_ = 0;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  Integer batch_iters_ = 1;
  Integer batch_offset_ = 0;
  Integer last_batch_iters_ = 0;
  Integer params_processed_ = 0;
  // Stands for the object's address in the savepoint name: 8 hex digits, unique per command.
  Cardinal number_;
};

// ---- Connection ----------------------------------------------------------------------------------

class TDalConnection : public TObject {
  HALVOY_CLASS(TDalConnection, TObject)
 public:
  TDalConnection();
  ~TDalConnection() override;
  TDalConnection(const TDalConnection&) = delete;
  TDalConnection& operator=(const TDalConnection&) = delete;
  // Makes the internal transaction of the provider's class and the provider's map rules.
  void AfterConstruction() override;
  // Disconnects through the provider.
  void BeforeDestruction() override;

  // The SQL info of the command class, built with the command class's parser class.
  virtual TSQLInfo* CreateSQLInfo();
  virtual TDalMapRules* CreateMapRules();
  // Both raise "MS DTC transactions not supported".
  virtual void Enlist(TMTSTransaction* transaction);
  virtual void UnEnlist(TMTSTransaction* transaction);
  virtual TClass GetInternalCommandClass() { return GetCommandClass(); }
  virtual bool CanReuseCommand(TDalCommand*) { return true; }
  virtual void InitCommandProp(TDalCommand*) {}
  virtual bool CanReuseRecordSet(TDalRecordSet*) { return true; }
  // Internal record sets fetch everything at once into plain buffers.
  virtual void InitRecordSetProp(TDalRecordSet* recordSet);

  // Class getters: what a provider must supply asserts "Must be overrided" in the base. The base
  // transaction class is TDalTransaction, whose start, commit and rollback assert instead.
  virtual TClass GetCommandClass();
  virtual TClass GetRecordSetClass();
  virtual TClass GetTransactionClass();
  virtual TClass GetLoaderClass();
  virtual TClass GetMetaDataClass();
  virtual TClass GetMapRulesClass();

  // Raises "Operation is not supported by the database" in the base.
  virtual TDBObject* CreateObject(Word dataType, TDalTransaction* transaction);

  // The one path by which a provider reports a server error: the error handler decides whether
  // to reconnect and run the operation again. Fail stays true when the error is to be raised;
  // raises EFailOver when the operation is to run again after a successful reconnect.
  virtual void ProcessConnectionLoss(Exception* error, bool& fail);

  // Base part: providers open their link first, then call it.
  virtual void Connect(const String& connectString);
  // Nothing to close in the base; providers close their link.
  virtual void Disconnect() {}
  virtual void Ping();
  virtual void Assign(TDalConnection* source);
  virtual void AssignConnect(TDalConnection* source);
  virtual TDalTransaction* GetInternalTransaction() { return internal_transaction_.get(); }
  virtual void SetIsolationLevel(TDalIsolationLevel value) { default_isolation_level_ = value; }
  virtual void SetUsername(const String& value) { username_ = value; }
  virtual void SetPassword(const String& value) { password_ = value; }
  virtual void SetServer(const String& value) { server_ = value; }
  virtual bool CheckIsValid();
  virtual void ReturnToPool();
  virtual String GetServerVersion();
  virtual String GetServerVersionFull();
  virtual String GetClientVersion();
  virtual bool CanChangeDatabase() { return true; }

  // Settings by numeric id: true for an id the connection handles; an unknown id is an assertion
  // failure naming the id, and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  // Made by CreateSQLInfo on first use; commands with a connection use it.
  TSQLInfo* GetSQLInfo();

  // A new command of the internal command class, bound to this connection and its component.
  TDalCommand* CreateCommand();
  TDalRecordSet* CreateRecordSet();

  // The one-entry cache of an internal command and record set; safe across threads.
  TDalCommand* GetInternalCommand();
  // Keeps the command when the cache is empty, frees it otherwise; the variable becomes null.
  void ReleaseInternalCommand(TDalCommand*& command);
  TDalRecordSet* GetInternalRecordSet();
  // Closes the record set first; a record set that fails to close is freed and the error passes on.
  void ReleaseInternalRecordSet(TDalRecordSet*& recordSet);
  // Runs the text on the internal command, which goes back to the cache also on failure.
  void ExecuteSQL(const String& text);

  bool GetConnected() const noexcept { return connected_; }
  // Whether the link to the server belongs to this connection (true until a provider borrows one).
  bool GetOwnsLink() const noexcept { return owns_link_; }
  void SetOwnsLink(bool value) noexcept { owns_link_ = value; }
  const String& GetUsername() const noexcept { return username_; }
  const String& GetPassword() const noexcept { return password_; }
  const String& GetServer() const noexcept { return server_; }

  const TErrorProc& OnError() const noexcept { return on_error_; }
  void SetOnError(const TErrorProc& value) noexcept { on_error_ = value; }
  const TReconnectNotify& OnReconnectError() const noexcept { return on_reconnect_error_; }
  void SetOnReconnectError(const TReconnectNotify& value) noexcept { on_reconnect_error_ = value; }
  const TReconnectNotify& OnReconnected() const noexcept { return on_reconnected_; }
  void SetOnReconnected(const TReconnectNotify& value) noexcept { on_reconnected_ = value; }
  // The component's own server-connection factory, for providers that need a second connection.
  const TConnectionFactory& ConnectionFactory() const noexcept { return connection_factory_; }
  void SetConnectionFactory(const TConnectionFactory& value) noexcept { connection_factory_ = value; }

  // Tick count of the last Connect.
  Cardinal ConnectTime() const noexcept { return connect_time_; }
  TDalMapRules* MapRules() const noexcept { return map_rules_.get(); }
  bool Valid() const noexcept { return valid_; }
  void SetValid(bool value) noexcept { valid_ = value; }
  // The result of the last reconnect attempt.
  bool Reconnected() const noexcept { return reconnected_; }
  // Read by the holder while the pool may end on another thread.
  TDalConnectionPool* Pool() const noexcept { return pool_.load(); }
  void SetPool(TDalConnectionPool* value) noexcept { pool_ = value; }
  // Its pool ended while it was taken: ReturnToPool frees it.
  void PoolEnded() noexcept {
    pool_ended_ = true;
    pool_ = nullptr;
  }
  // The pool's validation version when the connection was last validated or taken from it.
  Cardinal PoolVersion() const noexcept { return pool_version_; }
  void SetPoolVersion(Cardinal value) noexcept { pool_version_ = value; }
  TComponent* Component() const noexcept { return component_; }
  void SetComponent(TComponent* value) noexcept { component_ = value; }
  // Not owned.
  TDalIOHandler* IOHandler() const noexcept { return io_handler_; }
  void SetIOHandler(TDalIOHandler* value) noexcept { io_handler_ = value; }
  THttpOptions* HttpOptions() const noexcept { return http_options_.get(); }
  TProxyOptions* ProxyOptions() const noexcept { return proxy_options_.get(); }
  TSSLOptions* SSLOptions() const noexcept { return ssl_options_.get(); }

  bool AutoCommit() const noexcept { return auto_commit_; }
  bool ConvertEOL() const noexcept { return convert_eol_; }
  bool DisconnectedMode() const noexcept { return disconnected_mode_; }
  TDalIsolationLevel DefaultIsolationLevel() const noexcept { return default_isolation_level_; }
  bool EnableBCD() const noexcept { return enable_bcd_; }
  bool EnableFMTBCD() const noexcept { return enable_fmt_bcd_; }
  bool UuidWithBraces() const noexcept { return uuid_with_braces_; }
  Byte DefaultSortType() const noexcept { return default_sort_type_; }

 protected:
  // Providers own the connected flag.
  void SetConnected(bool value) noexcept { connected_ = value; }

 private:
  void TryReconnect(Integer attempt);
  void NotifyReconnectError();

  TErrorProc on_error_;
  TReconnectNotify on_reconnect_error_;
  TReconnectNotify on_reconnected_;
  Cardinal connect_time_ = 0;
  TOwned<TDalMapRules> map_rules_;
  TConnectionFactory connection_factory_;
  TOwned<TDalCommand> cached_command_;
  TOwned<TDalRecordSet> cached_record_set_;
  TCriticalSection cache_lock_;
  TOwned<TDalTransaction> internal_transaction_;
  TOwned<TSQLInfo> sql_info_;
  bool connected_ = false;
  bool owns_link_ = true;
  String username_;
  String password_;
  String server_;
  bool auto_commit_ = false;
  bool convert_eol_ = false;
  bool valid_ = true;
  std::atomic<TDalConnectionPool*> pool_ = nullptr;
  std::atomic<bool> pool_ended_ = false;
  Cardinal pool_version_ = 0;
  TComponent* component_ = nullptr;
  bool disconnected_mode_ = false;
  TDalIsolationLevel default_isolation_level_ = ilReadCommitted;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  bool uuid_with_braces_ = true;
  bool in_process_error_ = false;
  bool reconnected_ = false;
  Byte default_sort_type_ = 0;
  TDalIOHandler* io_handler_ = nullptr;
  TOwned<THttpOptions> http_options_;
  TOwned<TProxyOptions> proxy_options_;
  TOwned<TSSLOptions> ssl_options_;
};

// ---- Transactions --------------------------------------------------------------------------------

// The connections that take part in a transaction; the list does not own them.
class TDalConnections : public TList {
  HALVOY_CLASS(TDalConnections, TList)
 public:
  TDalConnection* GetItem(Integer index) const { return static_cast<TDalConnection*>(Items(index)); }
};

class TDalTransaction : public TObject {
  HALVOY_CLASS(TDalTransaction, TObject)
 public:
  TDalTransaction() = default;
  TDalTransaction(const TDalTransaction&) = delete;
  TDalTransaction& operator=(const TDalTransaction&) = delete;

  // Each answers whether the list changed.
  virtual bool AddConnection(TDalConnection* connection);
  virtual bool RemoveConnection(TDalConnection* connection);
  // Isolation level (22) and read-only (23); other ids are an assertion failure naming the id.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual bool GetInTransaction() { return in_transaction_; }
  // Whether the server still holds the transaction; the base trusts its own flag.
  virtual bool GetInTransactionOnServer() { return GetInTransaction(); }
  // Shares the source's state: a transaction taken over while active was not started here.
  virtual void AssignConnect(TDalTransaction* source);
  // The provider's; the base asserts "Must be overrided".
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  // The server's id of the transaction; 0 in the base.
  virtual Int64 GetTransactionId() { return 0; }
  // All raise "Operation is not supported by the database" in the base.
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  // Forgets the transaction without telling the server.
  virtual void ResetInTransaction() { in_transaction_ = false; }
  // Whether the transaction can be started again after a reconnect without losing work; no in
  // the base.
  virtual bool CanRestartAfterReconnect() { return false; }

  // The lock callers hold around a batch inside an active transaction; the transaction never
  // takes it itself.
  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }
  // "Can't perform operation on active transaction" / "... on inactive transaction".
  void CheckInactive();
  void CheckActive();

  TDalConnections& Connections() noexcept { return connections_; }
  TDalIsolationLevel IsolationLevel() const noexcept { return isolation_level_; }
  bool ReadOnly() const noexcept { return read_only_; }
  bool StartedHere() const noexcept { return started_here_; }
  const TErrorProc& OnError() const noexcept { return on_error_; }
  void SetOnError(const TErrorProc& value) noexcept { on_error_ = value; }

 protected:
  void SetInTransaction(bool value) noexcept { in_transaction_ = value; }

 private:
  TCriticalSection lock_;
  bool in_transaction_ = false;
  TErrorProc on_error_;
  TDalConnections connections_;
  TDalIsolationLevel isolation_level_ = ilReadCommitted;
  bool read_only_ = false;
  bool started_here_ = true;
};

struct IDalTransactionDispenserSC;
struct IDalTransactionSC;

// One distributed transaction over all its connections, through the system's transaction
// coordinator.
class TMTSTransaction : public TDalTransaction {
  HALVOY_CLASS(TMTSTransaction, TDalTransaction)
 public:
  TMTSTransaction() = default;
  ~TMTSTransaction() override;

  bool AddConnection(TDalConnection* connection) override;
  bool RemoveConnection(TDalConnection* connection) override;
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  // The same operation on the internal transaction of every connection, in list order.
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;

  virtual void StartMTSTransaction();
  virtual void CompleteMTSTransaction(bool commit);
  virtual void EnlistConnection(TDalConnection* connection);
  virtual void UnEnlistConnection(TDalConnection* connection);

  // The coordinator's isolation level for ours; "Transaction isolation level is not supported
  // with MTS" for the levels it has none for.
  static Integer MTSIsolationLevel(TDalIsolationLevel level);

  // The coordinator's transaction while one runs; for enlisting connections.
  IDalTransactionSC* MTSTransaction() const noexcept { return transaction_; }

 private:
  IDalTransactionDispenserSC* dispenser_ = nullptr;
  IDalTransactionSC* transaction_ = nullptr;
};

}  // namespace halvoy
