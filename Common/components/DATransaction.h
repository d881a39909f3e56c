// The transaction component: one server transaction over one or more connection components,
// started and ended explicitly or implicitly around statements, kept across a lost connection.
#pragma once

#include <vector>

#include "Common/server/DalAccess.h"
#include "platform/rtl/Component.h"

namespace halvoy {

class EDAError;
class TCustomDAConnection;
class TCustomDADataSet;
class TDalRecordSet;
class TDalTablesInfo;
class TDAParams;
class TDATransaction;
class TStrings;
class TSQLMonitorMeta;

enum TTransactionType : Byte { ttNative, ttMTS };

using TDATransactionErrorEvent = TMethod<void(TObject* sender, EDAError* error, bool& fail)>;

class TDATransaction : public TComponent {
  HALVOY_CLASS(TDATransaction, TComponent)
 public:
  explicit TDATransaction(TComponent* owner);
  ~TDATransaction() override;
  // Closes itself (forced), leaves its clients and connections and lets the server transaction go.
  void BeforeDestruction() override;

  TCustomDAConnection* DefaultConnection() const noexcept { return default_connection_; }
  void SetDefaultConnection(TCustomDAConnection* value);
  // DefaultConnection, else the first connection of the list, else none.
  TCustomDAConnection* GetConnection() const;
  Integer ConnectionsCount() const noexcept { return static_cast<Integer>(connections_.size()); }
  TCustomDAConnection* Connections(Integer index) const {
    return connections_.at(static_cast<std::size_t>(index));
  }

  TTransactionType TransactionType() const noexcept { return transaction_type_; }
  void SetTransactionType(TTransactionType value);
  TDalIsolationLevel IsolationLevel() const noexcept { return isolation_level_; }
  void SetIsolationLevel(TDalIsolationLevel value);
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  TDalTransactionAction DefaultCloseAction() const noexcept { return default_close_action_; }
  void SetDefaultCloseAction(TDalTransactionAction value) noexcept { default_close_action_ = value; }

  TDATransactionErrorEvent OnError;
  TNotifyEvent OnStart, OnCommit, OnRollback, OnCommitRetaining, OnRollbackRetaining;

  bool Active() const { return GetInTransaction(); }
  virtual bool GetInTransaction() const;
  // "Can't perform operation on inactive transaction" / "... on active transaction".
  void CheckActive() const;
  void CheckInactive() const;

  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  // An active transaction ends by its default close action. With force, an error is dropped
  // and the server transaction forgets its state.
  virtual void CloseTransaction(bool force);

  // The implicit transaction of statements: a start per statement, a commit or a note that one
  // is owed after it, a release when it is done.
  virtual void AutoStart();
  virtual void AutoCommit(bool commit);
  virtual void Release();
  virtual bool CanAutoCommitExplicit() const { return true; }

  // The index of connection in the list.
  virtual Integer AddConnection(TCustomDAConnection* connection);
  virtual void RemoveConnection(TCustomDAConnection* connection);

  // Before the server connection is lost: the state is remembered and the transaction closed.
  void SaveAndClose();
  // After a reconnect: a remembered transaction starts again.
  void RestoreAfterReconnect();
  // Whether its server transaction can be started again after a reconnect.
  bool CanRestart() const;

  // The server transaction; none until first use.
  TDalTransaction* ServerTransaction() const noexcept { return server_transaction_; }
  // The server transaction is the default connection's own internal one, and not owned.
  bool SharesServerTransaction() const noexcept { return shares_server_transaction_; }
  // A server transaction of its own is freed first, so switching loses none.
  void SetSharesServerTransaction(bool value);
  // The server connection the transaction let go of (its own when shared).
  void ForgetServerConnection(TDalConnection* connection);

  Integer StartCount() const noexcept { return start_count_; }
  Integer UncommittedCount() const noexcept { return uncommitted_count_; }
  // A statement counted as uncommitted changed nothing to commit (a row lock): the count goes
  // back by one.
  void TakeBackUncommitted() noexcept {
    if (uncommitted_count_ > 0) --uncommitted_count_;
  }
  bool ExplicitlyStarted() const noexcept { return explicitly_started_; }
  bool Prepared() const noexcept { return prepared_; }

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // The class of an own server transaction: TMTSTransaction for ttMTS; a provider's otherwise
  // (asserts "Must be overrided" here).
  virtual TClass GetITransactionClass() const;
  // The monitor class that traces this transaction: its connection's (the base class's, which has
  // no monitor, without one).
  virtual const TSQLMonitorMeta* GetSQLMonitorClass() const;
  // Releases the current server transaction and binds transaction (owned unless shared).
  virtual void SetITransaction(TDalTransaction* transaction);

  void CheckITransaction();
  void PrepareTransaction(bool savepointOnly);
  void UnPrepareTransaction();
  void FreeITransaction();

 private:
  friend class TCustomDAConnection;

  void HandleError(Exception* error, bool& fail, bool& reconnect, bool& reexecute, Integer attempt,
                   TConnLostCause& connLostCause);
  void EndTransaction(bool commit);
  void ReleaseConnections();
  std::vector<class IDAConnectionClient*> ClientsUsingThis() const;

  bool design_created_ = false;
  TCustomDAConnection* default_connection_ = nullptr;
  Integer start_count_ = 0;
  Integer uncommitted_count_ = 0;
  bool explicitly_started_ = false;
  bool disconnected_mode_only_ = false;
  Integer saved_start_count_ = 0;
  bool prepared_ = false;
  // The connections the preparation acquired (those in DisconnectedMode then): the ones its end
  // releases, so a connection that was never acquired keeps its use count.
  std::vector<TCustomDAConnection*> acquired_;
  TTransactionType transaction_type_ = ttNative;
  TDalTransactionAction default_close_action_ = taRollback;
  TDalIsolationLevel isolation_level_ = ilReadCommitted;
  bool read_only_ = false;
  bool handling_error_ = false;
  TDalTransaction* server_transaction_ = nullptr;
  bool shares_server_transaction_ = false;
  std::vector<TCustomDAConnection*> connections_;
};

// Reaches the parts of the components that the server layer and the providers need, without the
// components publishing them.
class TDBAccessUtils {
 public:
  TDBAccessUtils() = delete;
  static TDalConnection* GetServerConnection(TCustomDAConnection* connection);
  // Asserts a connection is given.
  static void ReleaseConnection(TCustomDAConnection* connection);
  static bool IsMultipleTransactionsSupported(TCustomDAConnection* connection);
  static TDalTransaction* GetServerTransaction(TDATransaction* transaction);
  // None beyond the count.
  static TCustomDAConnection* GetTransactionConnection(TDATransaction* transaction, Integer index);
  // The server's id of the active server transaction of a transaction or connection; else 0.
  static Int64 GetTransactionId(TComponent* component);
  // A query's or a SQL component's used transaction (through its client side).
  static TDATransaction* UsedTransaction(TComponent* component);
  // A query's or a SQL component's own auto-commit; anything else fails an assertion.
  static void SetAutoCommit(TComponent* component, bool value);

  // ---- Over query datasets and SQL components (DADataSetUtils.cpp). Those taking a component accept
  // a query dataset or a SQL component; anything else fails an assertion "Obj is <class>".
  // Connects the dataset's connection and binds its server objects, without counting a use.
  static void CheckConnected(TCustomDADataSet* dataSet);
  // The dataset's final text into its server command now, so what the command is then given about
  // the text's parameters is not scanned away when the dataset runs.
  static void SendSQL(TCustomDADataSet* dataSet);
  // None without a record set.
  static TDalTablesInfo* GetTablesInfo(TCustomDADataSet* dataSet);
  static TDalRecordSet* GetRecordSet(TCustomDADataSet* dataSet);
  static Byte GetLockMode(TCustomDADataSet* dataSet);
  static void SetTraceSuppressed(TComponent* component, bool value);
  static TStrings* GetSQL(TComponent* component);
  // The text of a SQL component with its two switches raised for the moment (no reset and rescan,
  // the parameters kept); a dataset takes the text plainly.
  static void SetSQLText(TComponent* component, const String& text, bool lockSQLChange,
                         bool disableScanParams);
  // A statement that names no macros (a generated one, whose quoted names or operators may hold
  // the macro character): the dataset takes the text without scanning it for macros.
  static void SetSQLTextWithoutMacros(TCustomDADataSet* dataSet, const String& text);
  static String GetFinalSQL(TComponent* component);
  static TDAParams* GetParams(TComponent* component);
  static void Execute(TComponent* component);
  static Integer GetRowsAffected(TComponent* component);
  static TDalCommand* GetServerCommand(TComponent* component);
};

}  // namespace halvoy
