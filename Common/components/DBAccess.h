// The connection component: what a program makes, fills with options and mapping rules, and opens.
// It never talks to a server itself; its server connection does.
#pragma once

#include <vector>

#include "Common/components/DAConnectionString.h"
#include "Common/dataset/FieldTypeMap.h"
#include "Common/server/DalAccess.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

class EDAError;
class TCustomDAConnection;
class TCustomDADataSet;
class TDAConnectionOptions;
class TDAMapRules;
class TDAParams;
class TDATransaction;
class TDataSet;
class TMemDataSet;
class TPoolingOptions;
class TDAConnectionSSLOptions;
class TDalConnectionParameters;
class TDalEncryptor;
class TDalPoolManagerMeta;
class TSQLMonitorMeta;
class TStrings;

// Kinds of statements that the updaters generate; a set of them is a bit mask by ordinal.
enum TStatementType : Byte {
  stQuery = 0,
  stInsert = 1,
  stUpdate = 2,
  stDelete = 3,
  stLock = 4,
  stRefresh = 5,
  stCustom = 6,
  stRefreshQuick = 7,
  stRefreshCheckDeleted = 8,
  stBatchUpdate = 9,
  stRecCount = 10,
};

// stUpdate, stInsert or stDelete; any other kind is an assertion failure giving stCustom.
TStatementType UpdateKindToStatementType(TUpdateKind updateKind);

// The routine that shows a busy cursor: takes a cursor code, answers the previous one.
using TCursorHook = Integer (*)(Integer code);
// Installs the cursor routine (nil: none, the start-up state).
void SetCursorHook(TCursorHook hook);
// The installed routine's answer for code; code itself without one.
Integer CallCursorHook(Integer code);

// What the application's handler of a lost connection wants done.
enum TRetryMode : Byte { rmRaise = 0, rmReconnect = 1, rmReconnectExecute = 2 };

using TDAConnectionErrorEvent = TMethod<void(TObject* sender, EDAError* error, bool& fail)>;
using TConnectionLostEvent = TMethod<void(TObject* sender, TComponent* component,
                                          TConnLostCause connLostCause, TRetryMode& retryMode)>;
using TDAConnectionLoginEvent = TMethod<void(TCustomDAConnection* connection, TStrings* loginParams)>;
// Around each execution of a statement by the SQL component or a query dataset.
using TBeforeExecuteEvent = TMethod<void(TObject* sender)>;
using TAfterExecuteEvent = TMethod<void(TObject* sender, bool result)>;

// What the connection asks of the components bound to it. The query dataset, the metadata
// dataset and the SQL component implement it; a query is also a TMemDataSet, the metadata
// dataset a TDataSet, and both reach the connection through its dataset list, the SQL component
// through RegisterClient.
class IDAConnectionClient {
 public:
  enum TKind : Byte { ckQuery, ckMetaData, ckSQL };

  virtual TKind ClientKind() const = 0;
  // The component's connection becomes none; it leaves the connection's lists.
  virtual void DetachConnection() = 0;
  // The server object it holds (a query's record set, a SQL component's command) takes
  // connection; nothing when it holds none.
  virtual void RebindServerConnection(TDalConnection* connection) = 0;
  // A prepared query, or a SQL component whose command is prepared and not executing: its
  // server objects would not survive a reconnect.
  virtual bool BlocksReconnect() const = 0;
  // An active query that does not fetch all its rows and still has rows on the server.
  virtual bool HasRowsToFetch() const { return false; }
  // A query whose statement gives no result set, or a SQL component.
  virtual bool WithoutResultSet() const = 0;
  // The transaction it works in; its update transaction for cached updates.
  virtual TDATransaction* UsedTransaction() const = 0;
  virtual TDATransaction* UpdateTransaction() const { return UsedTransaction(); }
  virtual bool ClientAutoCommit() const { return false; }
  virtual void SetClientAutoCommit(bool) {}
  // The transaction it uses ends (commit or rollback on a connection with several transactions).
  virtual void TransactionEnding(TDATransaction*) {}
  // Its server objects let go of a connection about to be lost.
  virtual void DisconnectServerObjects() {}
  // The transaction it names goes away.
  virtual void ForgetTransaction(TDATransaction*) {}

 protected:
  ~IDAConnectionClient() = default;
};

// The internal SQL component's side of the direct statements; the SQL component implements it.
class IDAInternalSQL {
 public:
  virtual void SetDebug(bool value) = 0;
  virtual TFieldTypeMapClass GetFieldTypeMapClass() const = 0;
  // Replaces the text; the parameters are scanned from it.
  virtual void SetSQLText(const String& text) = 0;
  virtual TDAParams* Params() = 0;
  // Whether parameters of unknown type are read back after the statement runs.
  virtual bool ReadsBackUnknownParams() const { return true; }
  // The text becomes the call of stored procedure name, its parameters those the server describes.
  virtual void PrepareStoredProcCall(const String& name) = 0;
  virtual void Execute() = 0;

 protected:
  ~IDAInternalSQL() = default;
};

// The metadata dataset's side of the metadata lists; the metadata dataset (a TDataSet)
// implements it.
class IDAMetaData {
 public:
  // "tables", "columns", ...: which list the dataset opens.
  virtual void SetMetaDataKind(const String& kind) = 0;
  // Lines "NAME=value" that narrow the list.
  virtual TStrings* Restrictions() = 0;

 protected:
  ~IDAMetaData() = default;
};

class TCustomConnectDialog;
class TDalServerEnumerator;
class TRegistryStore;

// One input field of the connect dialog: server, user name or password.
class TConnectDialogOption : public TPersistent {
  HALVOY_CLASS(TConnectDialogOption, TPersistent)
 public:
  enum TKind : Byte { okServer = 0, okUserName = 1, okPassword = 2 };
  TConnectDialogOption(TCustomConnectDialog* owner, TKind kind, Integer order, bool visible);

  TCustomConnectDialog* Owner() const noexcept { return owner_; }
  TKind Kind() const noexcept { return kind_; }
  Integer Order() const noexcept { return order_; }
  // A negative order is ignored.
  void SetOrder(Integer value);
  const String& Caption() const noexcept { return caption_; }
  // A new caption makes the dialog's labels custom.
  void SetCaption(const String& value);
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool value) { visible_ = value; }

 protected:
  // To another option: the caption and the visibility.
  void AssignTo(TPersistent* dest) const override;

 private:
  TCustomConnectDialog* owner_;
  TKind kind_;
  Integer order_;
  String caption_;
  bool visible_;
};

// Shows a login dialog for the dialog's connection; true when the user connected.
using TConnectDialogHook = bool (*)(TCustomConnectDialog* dialog);
// The dialog routines; none is installed by default, and then Execute reports failure.
void SetConnectDialogHooks(TConnectDialogHook first, TConnectDialogHook second) noexcept;

// The connect dialog's base: captions in one of eight language sets, the login values remembered
// per host program and a most-recent-first server history in the user's settings store, and the
// dialog itself through an installed routine.
class TCustomConnectDialog : public TComponent {
  HALVOY_CLASS(TCustomConnectDialog, TComponent)
 public:
  explicit TCustomConnectDialog(TComponent* owner);
  // The virtual constructor builds a temporary dialog without owner.
  TCustomConnectDialog() : TCustomConnectDialog(nullptr) {}
  ~TCustomConnectDialog() override;

  TCustomDAConnection* Connection() const noexcept { return connection_; }
  // The dialog hears of the connection's end, whoever owns either of them.
  void SetConnection(TCustomDAConnection* value);
  // "Connection is not defined" without a connection. Loads the remembered login values into the
  // connection, shows the dialog and, when the user connected, remembers them again; otherwise the
  // connection's user name, password and server are put back.
  virtual bool Execute();

  Word Retries = 3;
  bool SavePassword = false;
  bool StoreLogInfo = true;
  bool UseServerHistory = true;
  bool ExtraOption = true;
  String Caption;
  String ConnectButton;
  String CancelButton;
  TConnectDialogOption* ServerOption() const noexcept { return server_option_.get(); }
  TConnectDialogOption* UserNameOption() const noexcept { return user_name_option_.get(); }
  TConnectDialogOption* PasswordOption() const noexcept { return password_option_.get(); }
  // 0 custom; 1 (and above 8) English, 2 French, 3 German, 4 Italian, 5 Polish, 6 Portuguese,
  // 7 Russian, 8 Spanish.
  Byte LabelSet() const noexcept { return label_set_; }
  virtual void SetLabelSet(Byte value);
  // A caption changed by hand: the labels become custom, unless a set is being loaded.
  void LabelsChanged();
  // A text of the built-in sets by its resource number (base + 0..5); empty for another number.
  static String GetString(Integer index);

  // The servers to offer: the enumerator's when the history is off and it finds some, else the
  // history.
  virtual void GetServerList(TStrings* list);
  // The three options, sorted by Order when asked.
  virtual void GetOptions(std::vector<TConnectDialogOption*>& options, bool sort);
  TDalServerEnumerator* ServerEnumerator() const noexcept { return server_enumerator_.get(); }
  // Frees the enumerator held and takes value.
  virtual void SetServerEnumerator(TDalServerEnumerator* value);

  // Key paths in the settings store: the history's and the login values' of the host program.
  virtual String GetKeyPath() const { return String(); }
  virtual String GetServerStoreName() const { return "Server"; }
  virtual String GetConnectKey() const { return GetKeyPath() + "Connect"; }
  String GetApplicationKey() const;
  virtual void SaveServerListToRegistry();
  virtual void LoadServerListFromRegistry(TStrings* list);
  virtual void SaveInfoToRegistry(TRegistryStore& registry, const String& key);
  virtual void LoadInfoFromRegistry(TRegistryStore& registry, const String& key);

 protected:
  // A connection that goes away leaves the dialog without one.
  void Notification(TComponent* component, TOperation operation) override;
  // A descendant's enumerator class; the base fails the assertion "Must be overrided".
  virtual TClass GetServerEnumeratorClass() const;
  // The dialog form's class; none in the base.
  virtual TClass DialogClass() const { return nullptr; }
  // The settings store; the user's own unless a descendant answers another.
  virtual TRegistryStore& Registry() const;
  // The key as it is, else under the maker's former name; empty when neither exists.
  String OpenKeyForReading(const String& key) const;

 private:
  void CheckServerEnumerator();

  TCustomDAConnection* connection_ = nullptr;
  TOwned<TConnectDialogOption> server_option_;
  TOwned<TConnectDialogOption> user_name_option_;
  TOwned<TConnectDialogOption> password_option_;
  Byte label_set_ = 0;
  bool loading_labels_ = false;
  TOwned<TDalServerEnumerator> server_enumerator_;
};
using TConnectDialogClass = TClass;

// The provider's pool-manager class (Common/server/DalConnectionPool.h); none: no pooling.
using TConnectionPoolingManager = const TDalPoolManagerMeta*;

class TCustomDAConnection : public TCustomConnection {
  HALVOY_CLASS(TCustomDAConnection, TCustomConnection)
 public:
  explicit TCustomDAConnection(TComponent* owner);
  ~TCustomDAConnection() override;
  // Makes the internal transaction, the options, the rules and the builder through the factories.
  void AfterConstruction() override;
  // Disconnects, then detaches the clients and lets go of every transaction and the server
  // connection, also when the disconnect raised.
  void BeforeDestruction() override;
  // Carries out a Connected read from a form resource, when KeepDesignConnected or designing.
  void Loaded() override;

  void Connect() { SetConnected(true); }
  void Disconnect() { SetConnected(false); }
  void SetConnected(bool value) override;
  // The connect step itself: events, DoConnect, the connect broadcast.
  void PerformConnect(bool retry);

  // Nil while there is none.
  TDalConnection* ServerConnection() const noexcept { return server_connection_; }

  const String& Username() const noexcept { return username_; }
  void SetUsername(const String& value);
  const String& Password() const noexcept { return password_; }
  void SetPassword(const String& value);
  const String& Server() const noexcept { return server_; }
  virtual void SetServer(const String& value);
  bool Pooling() const noexcept { return pooling_; }
  // A change disconnects and frees the server connection first.
  void SetPooling(bool value);
  bool AutoCommit() const noexcept { return auto_commit_; }
  void SetAutoCommit(bool value);
  bool ConvertEOL() const noexcept { return convert_eol_; }
  void SetConvertEOL(bool value);
  bool Debug() const noexcept { return debug_; }
  void SetDebug(bool value);

  TDAConnectionOptions* Options() const noexcept { return options_.get(); }
  TPoolingOptions* PoolingOptions() const noexcept { return pooling_options_.get(); }
  // The transport option objects: none unless CreateSSLOptions gives secure-transport options.
  TDAConnectionSSLOptions* SSLOptions() const noexcept { return ssl_options_.get(); }
  THttpOptions* HttpOptions() const noexcept { return http_options_.get(); }
  TProxyOptions* ProxyOptions() const noexcept { return proxy_options_.get(); }
  TDAMapRules* DataTypeMap() const noexcept { return data_type_map_.get(); }
  TCustomConnectDialog* ConnectDialog() const noexcept { return connect_dialog_; }
  void SetConnectDialog(TCustomConnectDialog* value);
  TDalIOHandler* IOHandler() const noexcept { return io_handler_; }
  void SetIOHandler(TDalIOHandler* value);
  TDATransaction* DefaultTransaction() const noexcept { return default_transaction_; }
  void SetDefaultTransaction(TDATransaction* value);
  TDATransaction* InternalTransaction() const noexcept { return internal_transaction_.get(); }

  // The connection's own login event: it receives the login values as "NAME=value" lines.
  TDAConnectionLoginEvent OnLogin;
  TDAConnectionErrorEvent OnError;
  TConnectionLostEvent OnConnectionLost;

  virtual TFieldTypeMapClass GetFieldTypeMapClass() const;
  // The monitor class whose hooks trace this connection and the components on it (connects,
  // disconnects, errors, statements, object ends); the base class's has no monitor.
  virtual const TSQLMonitorMeta* GetSQLMonitorClass() const;
  // Nothing when not connected; a connection being designed or updated is closed; any other
  // raises "Cannot perform this operation on an opened connection".
  void CheckInactive();

  // The counted connect and release of datasets and SQL components.
  virtual void AcquireConnection();
  virtual void ReleaseConnection();
  Integer UseCount() const noexcept { return use_count_; }
  // Whether an implicit connect may show the login prompt.
  bool PromptOnImplicitConnect() const noexcept { return prompt_on_implicit_connect_; }

  void RegisterClient(TObject* client, TConnectChangeEvent event = nullptr) override;
  void UnRegisterClient(TObject* client) override;
  Integer SQLClientCount() const noexcept { return static_cast<Integer>(sql_clients_.size()); }
  // Taken around connect broadcasts and client registration, and by datasets while they bind.
  TCriticalSection& Lock() noexcept { return lock_; }

  // A new query dataset whose connection is this one (DADataSet.cpp).
  virtual TOwned<TCustomDADataSet> CreateDataSet();
  // A new server command of the command class, bound to no connection; a new record set bound
  // to the current server connection.
  TDalCommand* CreateServerCommand();
  TDalRecordSet* CreateRecordSet();
  // The class CreateRecordSet makes: a dataset replaces a record set of another class.
  TClass RecordSetClass() const { return GetServerRecordSetClass(); }
  // The class CreateServerCommand makes: a SQL component replaces a command of another class.
  TClass CommandClass() const { return GetServerCommandClass(); }
  // The class of the server metadata object a metadata dataset makes.
  TClass MetaDataClass() const { return GetServerMetaDataClass(); }
  // Set while the connection tells its clients it disconnects.
  bool Disconnecting() const noexcept { return disconnecting_; }

  // ---- Transactions ----
  Integer TransactionCount() const noexcept { return static_cast<Integer>(transactions_.size()); }
  TDATransaction* Transactions(Integer index) const {
    return transactions_.at(static_cast<std::size_t>(index));
  }
  // Each is the default-or-internal transaction's operation of the same name.
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  // Whether any transaction of the connection is active; the internal one counts only with
  // checkInternal.
  virtual bool DetectInTransaction(bool checkInternal) const;
  virtual bool InTransaction() const { return DetectInTransaction(false); }
  // The transaction of components that have none of their own.
  virtual TDATransaction* UsedTransaction() const;
  virtual bool IsMultipleTransactionsSupported() const { return false; }
  bool KeepsOuterTransactions() const { return IsMultipleTransactionsSupported(); }
  // Applies the cached updates of every query of the connection, or of those given, in their
  // update transactions.
  void ApplyUpdates();
  virtual void ApplyUpdates(const std::vector<TMemDataSet*>& dataSets);

  // ---- Direct statements, metadata lists, login values, stored password ----
  // Runs text with params given in parameter order; the result parameter's value, else Null.
  Variant ExecSQL(const String& text, const std::vector<Variant>& params);
  // Params as name, value pairs (a single Null: none); the result parameter's value, else
  // Unassigned.
  Variant ExecSQLEx(const String& text, const std::vector<Variant>& params);
  // Runs stored procedure name with params in parameter order, the result parameter skipped.
  virtual Variant ExecProc(const String& name, const std::vector<Variant>& params);
  virtual Variant ExecProcEx(const String& name, const std::vector<Variant>& params);
  // Rewrites every row of the table with fields encrypted by encryptor, in one transaction.
  void EncryptTable(const String& tableName, TDalEncryptor* encryptor, const String& fields);
  // Each fills list (cleared first, between BeginUpdate and EndUpdate).
  void GetTableNames(TStrings* list, bool allTables = false, bool onlyTables = false);
  void GetDatabaseNames(TStrings* list);
  void GetStoredProcNames(TStrings* list, bool allProcs = false);
  void GetFieldNames(const String& tableName, TStrings* list);
  void GetKeyFieldNames(const String& tableName, TStrings* list);
  // The server's current schema; none in the base.
  virtual String GetCurrentSchema() { return String(); }
  // The internal SQL component, made on first need.
  IDAInternalSQL* EnsureInternalSQL();
  // The builder's callbacks for the codes the connection answers itself; any other raises
  // "Connection parameter is unknown".
  virtual Variant GetConnectionStringParam(Integer code);
  virtual void SetConnectionStringParam(Integer code, const Variant& value);
  String ConnectString();
  void SetConnectString(const String& value);
  // The stored form of the password: its UTF-16 little-endian bytes, each complemented, as
  // upper-case hexadecimal; reading stops at the first pair that is not hexadecimal.
  String EncryptedPassword() const;
  void SetEncryptedPassword(const String& value);
  static TBytes EncryptBytes(const TBytes& bytes);
  static TBytes DecryptBytes(const TBytes& bytes);

  // ---- The operation stack and the error handler ----
  void PushOperation(TConnLostCause operation, bool allowFailOver);
  // The operation of the entry removed; clUnknown when nothing was removed.
  TConnLostCause PopOperation();
  Integer OperationCount() const noexcept { return operation_count_; }
  Integer OperationsCapacity() const noexcept { return static_cast<Integer>(operations_.size()); }
  // The cause of a lost connection as the running operations tell it.
  virtual TConnLostCause DetectConnLostCause(TComponent* component);
  // Whether every active transaction could be started again after a reconnect.
  virtual bool IsFailOverAllowed() const;
  // The server connection's error handler; see the failover rules.
  virtual void DoError(Exception* error, bool& fail, bool& reconnect, bool& reexecute,
                       Integer reconnectAttempt, TConnLostCause& connLostCause);
  // Prepare every transaction for the loss of the server connection, and restart them after.
  virtual void SuspendTransactions();
  virtual void ResumeTransactions();

  // The transaction list; each tells the transaction as well.
  virtual void AddTransaction(TDATransaction* transaction);
  virtual void RemoveTransaction(TDATransaction* transaction);

  // Makes the server connection when there is none.
  virtual void EnsureServerConnection();
  // Binds conn (owned by this connection unless it came from a pool) and rebinds the clients'
  // server objects to it; the previous one is neither freed nor returned here.
  virtual void SetServerConnection(TDalConnection* conn);
  // Hands the server connection back to its pool, or frees it.
  void FreeServerConnection();

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void AssignTo(TPersistent* dest) const override;

  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override;

  // Class getters; those of the server classes assert "Must be overrided" here.
  virtual TClass GetServerConnectionClass() const;
  virtual TClass GetServerCommandClass() const;
  virtual TClass GetServerRecordSetClass() const;
  virtual TClass GetServerMetaDataClass() const;
  virtual TClass GetServerTransactionClass() const;
  virtual TConnectDialogClass GetConnectDialogClass() const { return TCustomConnectDialog::StaticClass(); }
  // The base pool manager, which providers replace with their own; none means no pooling.
  virtual TConnectionPoolingManager GetConnectionPoolingManagerClass() const;
  // The class of the pool key; TDalConnectionParameters in the base.
  virtual TClass GetConnectionParametersClass() const;
  // The pool sizes, lifetime, validate flag, pool id, login values, error handler and IO handler.
  virtual void FillConnectionParameters(TDalConnectionParameters* params);

  virtual TOwned<TDAConnectionOptions> CreateOptions();
  virtual TOwned<TPoolingOptions> CreatePoolingOptions();
  // The secure-transport options of a descendant that supports them; none here. When given, the
  // HTTP and proxy options are made with them.
  virtual TOwned<TDAConnectionSSLOptions> CreateSSLOptions();
  virtual TOwned<TDAMapRules> CreateDataTypeMap();
  // A transaction without owner whose default connection is this one.
  virtual TOwned<TDATransaction> CreateTransaction();

  // A new server connection, filled, not yet bound.
  virtual TDalConnection* CreateServerConnection();
  virtual void SetConnectionProps(TDalConnection* conn);
  virtual void SetConnectionOptions(TDalConnection* conn);
  virtual String GetServer() const { return server_; }
  virtual void AssignConnectParams(TCustomDAConnection* source);
  // Every registered SQL component and every query or metadata dataset lets go of the connection.
  virtual void DetachClients();
  // Before a disconnect: every transaction ends by its default close action, forced.
  virtual void CloseTransactions();
  virtual bool NeedPrompt() const;
  // Stored in a form resource only when connected and not in disconnected mode.
  virtual bool IsConnectedStored() const;

  // The SQL component and the metadata dataset (DAMetaData.cpp), without owner, bound to this
  // connection.
  virtual TOwned<TComponent> CreateSQL();
  virtual TOwned<TDataSet> CreateMetaData();
  virtual TOwned<TConnectionStringBuilder> CreateConnectStringBuilder();
  // The builder CreateConnectStringBuilder made.
  TConnectionStringBuilder* ConnectStringBuilder() const noexcept { return connect_string_builder_.get(); }

  // The login values for OnLogin, and taking them back.
  virtual void GetLoginParams(TStrings* list) const;
  virtual void SetLoginParams(TStrings* list);

 private:
  friend class TDATransaction;
  friend class TDBAccessUtils;

  bool InDesignNotReading() const;
  void CloseClients();
  void SetTransportProps(TDalConnection* conn);
  // Codes 50-60 and 62-65 as the transport option objects hold them; the SSL options in the order
  // cipher, CA, key, certificate.
  template <class Set>
  void ForEachTransportProp(Set set) const;
  // False when the code is no transport code or the option objects do not exist.
  bool HasTransportParam(Integer code) const noexcept;
  Variant TransportParam(Integer code) const;
  void SetTransportParam(Integer code, const Variant& value);
  void ServerDisconnectRequested();
  void ServerReconnected();
  TDATransaction* DefaultOrInternalTransaction() const;
  std::vector<IDAConnectionClient*> QueryClients() const;

  bool disconnecting_ = false;
  std::vector<TDATransaction*> transactions_;
  String username_;
  bool auto_commit_ = true;
  bool error_disconnecting_ = false;
  TCustomConnectDialog* connect_dialog_ = nullptr;
  bool debug_ = false;
  bool convert_eol_ = false;
  TOwned<TDAConnectionOptions> options_;
  TOwned<TPoolingOptions> pooling_options_;
  TOwned<TDAConnectionSSLOptions> ssl_options_;
  TOwned<THttpOptions> http_options_;
  TOwned<TProxyOptions> proxy_options_;
  bool pooling_ = false;
  TCriticalSection lock_;
  TOwned<TDAMapRules> data_type_map_;
  TDATransaction* default_transaction_ = nullptr;
  TOwned<TDATransaction> internal_transaction_;
  Integer use_count_ = 0;
  std::vector<TObject*> sql_clients_;
  // Owned unless it came from a pool (its Pool() is set then).
  TDalConnection* server_connection_ = nullptr;
  String server_;
  String password_;
  bool prompt_on_implicit_connect_ = true;
  // Connected was read from a form resource; Loaded carries it out.
  bool streamed_connected_ = false;
  // Uses DetectConnLostCause added while the error handler runs; the handler takes them back.
  Integer failover_uses_ = 0;
  // Low byte the cause, high byte whether failover is allowed.
  std::vector<Word> operations_;
  Integer operation_count_ = 0;
  TDalIOHandler* io_handler_ = nullptr;
  TOwned<TComponent> internal_sql_;
  TOwned<TConnectionStringBuilder> connect_string_builder_;
};

}  // namespace halvoy
