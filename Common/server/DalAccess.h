// The server-access layer: the abstract server connection, transaction, command and record set
// that every provider derives from. The component layer talks to a server only through these.
#pragma once

#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TComponent;
class TDalConnection;
class TDalConnectionPool;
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

// Record set.
inline constexpr Integer prFetchAll = 12;
inline constexpr Integer prLongStrings = 14;
inline constexpr Integer prFlatBuffers = 15;

// A failed reconnect is tried again at most this often before the error is raised: a server that
// stays unreachable must not keep the caller in the error path for ever.
inline constexpr Integer kMaxReconnectAttempts = 3;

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
// What the connection needs of them; the providers supply the rest.

class TDalCommand : public TObject {
  HALVOY_CLASS(TDalCommand, TObject)
 public:
  virtual void Execute() = 0;
  virtual void SetConnection(TDalConnection* value) { connection_ = value; }
  virtual void SetSQL(const String& value) { sql_ = value; }
  // Unknown ids are an assertion failure naming the id; the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  TDalConnection* GetConnection() const noexcept { return connection_; }
  const String& SQL() const noexcept { return sql_; }
  // The component on whose behalf the command runs; providers put it into their errors.
  TComponent* Component() const noexcept { return component_; }
  void SetComponent(TComponent* value) noexcept { component_ = value; }

 private:
  TComponent* component_ = nullptr;
  TDalConnection* connection_ = nullptr;
  String sql_;
};

class TDalRecordSet : public TMemData {
  HALVOY_CLASS(TDalRecordSet, TMemData)
 public:
  virtual void SetConnection(TDalConnection* value) { connection_ = value; }
  // Handles fetch all (12), long strings (14) and flat buffers (15); unknown ids are an assertion
  // failure naming the id, and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  TDalConnection* GetConnection() const noexcept { return connection_; }
  bool FetchAll() const noexcept { return fetch_all_; }
  bool LongStrings() const noexcept { return long_strings_; }
  bool FlatBuffers() const noexcept { return flat_buffers_; }

 private:
  TDalConnection* connection_ = nullptr;
  bool fetch_all_ = false;
  bool long_strings_ = false;
  bool flat_buffers_ = false;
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
  TDalConnectionPool* Pool() const noexcept { return pool_; }
  void SetPool(TDalConnectionPool* value) noexcept { pool_ = value; }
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
  bool connected_ = false;
  String username_;
  String password_;
  String server_;
  bool auto_commit_ = false;
  bool convert_eol_ = false;
  bool valid_ = true;
  TDalConnectionPool* pool_ = nullptr;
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
