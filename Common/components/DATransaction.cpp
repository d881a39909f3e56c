/*
 * Runs one server transaction over a list of connection components. A start passes through
 * PrepareTransaction, which checks or acquires the connections, lets CheckITransaction create or
 * borrow the server transaction and registers the server connections with it; EndTransaction ends
 * it and UnPrepareTransaction gives everything back. Statements use the same path through
 * AutoStart, AutoCommit and Release, in that order, and start_count_ and uncommitted_count_ tell
 * these calls whether to end the transaction or keep it. Around a lost connection, SaveAndClose
 * must run before RestoreAfterReconnect, which relies on the count saved there.
 */
#include "Common/components/DATransaction.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/components/DAError.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DBAccess.h"
#include "Common/store/MemData.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDATransaction, TComponent)

// ---- Life cycle --------------------------------------------------------------------------------

TDATransaction::TDATransaction(TComponent* owner) : TComponent(owner) {
  design_created_ = owner != nullptr && owner->ComponentState().Contains(csDesigning);
}

TDATransaction::~TDATransaction() = default;

void TDATransaction::BeforeDestruction() {
  // Destroying comes first because CloseTransaction looks for csDestroying to decide whether a
  // fatal error may be dropped. The server transaction is freed last, since closing and
  // RemoveConnection still work on it.
  Destroying();
  // Asked while the connections are still there to answer.
  const TSQLMonitorMeta* monitor = GetSQLMonitorClass();
  // A transaction over a shared server transaction (a connection's internal one) is not traced.
  const bool traced = !shares_server_transaction_;
  CloseTransaction(true);
  for (IDAConnectionClient* client : ClientsUsingThis()) client->ForgetTransaction(this);
  while (!connections_.empty()) RemoveConnection(connections_.back());
  FreeITransaction();
  if (traced) monitor->ObjectDestroyed(this);
  TComponent::BeforeDestruction();
}

const TSQLMonitorMeta* TDATransaction::GetSQLMonitorClass() const {
  if (default_connection_ != nullptr) return default_connection_->GetSQLMonitorClass();
  if (!connections_.empty()) return connections_.front()->GetSQLMonitorClass();
  return SQLMonitorClassOf(TCustomDASQLMonitor::StaticClass());
}

void TDATransaction::Loaded() {
  TComponent::Loaded();
  design_created_ = false;
}

void TDATransaction::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // SetDefaultConnection(nullptr) also takes the dying connection out of connections_, so neither
  // the member nor the list keeps a dangling pointer.
  if (operation == opRemove && component != nullptr && component == default_connection_)
    SetDefaultConnection(nullptr);
}

// Collects the clients of the listed connections whatever transaction they use, so a caller that
// needs just its own must compare UsedTransaction, as SaveAndClose does. Datasets without the
// client interface are skipped, while an entry of sql_clients_ without it throws from the
// reference cast.
std::vector<IDAConnectionClient*> TDATransaction::ClientsUsingThis() const {
  std::vector<IDAConnectionClient*> clients;
  for (TCustomDAConnection* connection : connections_) {
    for (Integer i = 0; i < connection->DataSetCount(); ++i) {
      if (auto* client = dynamic_cast<IDAConnectionClient*>(connection->DataSets(i)))
        clients.push_back(client);
    }
    for (TObject* sql : connection->sql_clients_)
      clients.push_back(&dynamic_cast<IDAConnectionClient&>(*sql));
  }
  return clients;
}

// ---- Connections -------------------------------------------------------------------------------

void TDATransaction::SetDefaultConnection(TCustomDAConnection* value) {
  if (value == default_connection_) return;
  // Leaving the old connection and joining the new one can each end an active native transaction.
  // That close is not forced, so its error reaches the caller, and a failure in RemoveConnection
  // leaves the old default in place.
  if (TCustomDAConnection* old = default_connection_) {
    RemoveConnection(old);
    old->RemoveFreeNotification(this);
  }
  default_connection_ = value;
  if (value != nullptr) {
    AddConnection(value);
    value->FreeNotification(this);
  }
}

TCustomDAConnection* TDATransaction::GetConnection() const {
  if (default_connection_ != nullptr) return default_connection_;
  return connections_.empty() ? nullptr : connections_.front();
}

Integer TDATransaction::AddConnection(TCustomDAConnection* connection) {
  // A connection already listed is not added twice: with A and B in the list, adding B again
  // returns 1, and adding C returns 2.
  auto found = std::find(connections_.begin(), connections_.end(), connection);
  if (found != connections_.end()) return static_cast<Integer>(found - connections_.begin());
  // A running ttMTS transaction takes the newcomer in, provided it has a server connection. A
  // native one is closed first, so its set of connections changes between transactions and not
  // during one.
  if (Active()) {
    if (transaction_type_ == ttMTS) {
      if (connection->ServerConnection() != nullptr)
        server_transaction_->AddConnection(connection->ServerConnection());
    } else {
      CloseTransaction(false);
    }
  }
  connections_.push_back(connection);
  connection->AddTransaction(this);
  return static_cast<Integer>(connections_.size()) - 1;
}

void TDATransaction::RemoveConnection(TCustomDAConnection* connection) {
  if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end()) return;
  // Closed while the connection is still in the list, so that EndTransaction reaches its clients
  // and UnPrepareTransaction can restore its auto-commit and release it.
  if (Active() && transaction_type_ == ttNative) CloseTransaction(false);
  if (default_connection_ == connection) {
    default_connection_ = nullptr;
    connection->RemoveFreeNotification(this);
  }
  std::erase(connections_, connection);
  std::erase(acquired_, connection);
  // A shared server transaction belongs to the connection itself, so its membership is not touched
  // here.
  if (!shares_server_transaction_ && server_transaction_ != nullptr &&
      connection->ServerConnection() != nullptr)
    server_transaction_->RemoveConnection(connection->ServerConnection());
  connection->RemoveTransaction(this);
}

void TDATransaction::SetSharesServerTransaction(bool value) {
  if (value == shares_server_transaction_) return;
  // Must run before the flag changes, because FreeITransaction reads the flag to decide on
  // ownership. The other order would leak an owned transaction or free a borrowed one.
  FreeITransaction();
  shares_server_transaction_ = value;
}

void TDATransaction::ForgetServerConnection(TDalConnection* connection) {
  if (server_transaction_ == nullptr) return;
  // A shared transaction belongs to the server connection, so the pointer is dropped if it came
  // from this one. An own transaction lives on and just loses the connection.
  if (shares_server_transaction_) {
    if (connection->GetInternalTransaction() == server_transaction_) server_transaction_ = nullptr;
  } else {
    server_transaction_->RemoveConnection(connection);
  }
}

// ---- The server transaction --------------------------------------------------------------------

TClass TDATransaction::GetITransactionClass() const {
  if (transaction_type_ == ttMTS) return TMTSTransaction::StaticClass();
  AssertFailed(SMustBeOverrided);
}

// Frees an owned server transaction and merely forgets a shared one. The member is cleared first,
// so it never points at an object being freed.
void TDATransaction::FreeITransaction() {
  TDalTransaction* old = server_transaction_;
  server_transaction_ = nullptr;
  if (old != nullptr && !shares_server_transaction_) old->Free();
}

// Isolation level and read-only mode are handed over here because their setters may have run
// before a server transaction existed. The caller must not pass the owned transaction that is
// already bound, since it is freed first.
void TDATransaction::SetITransaction(TDalTransaction* transaction) {
  FreeITransaction();
  server_transaction_ = transaction;
  if (transaction == nullptr) return;
  transaction->SetProp(prIsolationLevel, Integer{isolation_level_});
  transaction->SetProp(prReadOnly, read_only_);
  transaction->SetOnError(MakeMethod<&TDATransaction::HandleError>(this));
}

void TDATransaction::CheckITransaction() {
  if (shares_server_transaction_) {
    // The connection's own transaction is of the connection's class by construction.
    Assert(default_connection_ != nullptr, "DefaultConnection");
    TDalConnection* server = default_connection_->ServerConnection();
    Assert(server != nullptr, "ServerConnection");
    // The internal transaction is compared on each preparation, as the server connection may by
    // now have a different one; binding again also passes on the properties and the error handler.
    if (server_transaction_ != server->GetInternalTransaction())
      SetITransaction(server->GetInternalTransaction());
    return;
  }
  // An own transaction is kept as long as its class is the wanted one or derived from it;
  // otherwise it is replaced by a new object.
  TClass cls = GetITransactionClass();
  if (server_transaction_ != nullptr && !server_transaction_->ClassType()->InheritsFrom(cls))
    FreeITransaction();
  if (server_transaction_ == nullptr) SetITransaction(NewObjectOf<TDalTransaction>(cls));
}

bool TDATransaction::GetInTransaction() const {
  return server_transaction_ != nullptr && server_transaction_->GetInTransaction();
}

bool TDATransaction::CanRestart() const {
  return server_transaction_ != nullptr && server_transaction_->CanRestartAfterReconnect();
}

void TDATransaction::CheckActive() const {
  if (!Active()) DatabaseError(STransactionNotInProgress);
}

void TDATransaction::CheckInactive() const {
  if (Active()) DatabaseError(STransactionInProgress);
}

void TDATransaction::SetTransactionType(TTransactionType value) {
  // The check precedes the comparison, so even setting the present type raises an error while
  // active. After a real change the old object is freed and CheckITransaction later builds one of
  // the right class.
  CheckInactive();
  if (value == transaction_type_) return;
  transaction_type_ = value;
  FreeITransaction();
}

void TDATransaction::SetIsolationLevel(TDalIsolationLevel value) {
  CheckInactive();
  isolation_level_ = value;
  if (server_transaction_ != nullptr) server_transaction_->SetProp(prIsolationLevel, Integer{value});
}

void TDATransaction::SetReadOnly(bool value) {
  CheckInactive();
  read_only_ = value;
  if (server_transaction_ != nullptr) server_transaction_->SetProp(prReadOnly, value);
}

// ---- Preparing -----------------------------------------------------------------------------------

void TDATransaction::PrepareTransaction(bool savepointOnly) {
  // This pass runs before anything is acquired, so a refusal needs no undoing. A closed connection
  // in DisconnectedMode passes for a full preparation, because it is acquired below, but not for a
  // savepoint, which acquires nothing.
  for (TCustomDAConnection* connection : connections_) {
    if ((savepointOnly || !connection->Options()->DisconnectedMode()) && !connection->Connected())
      DatabaseError(SConnectionInTransactionNotActive);
  }
  std::vector<TCustomDAConnection*> acquired;
  try {
    if (!savepointOnly) {
      for (TCustomDAConnection* connection : connections_) {
        if (!connection->Options()->DisconnectedMode()) continue;
        connection->AcquireConnection();
        acquired.push_back(connection);
      }
    }
    CheckITransaction();
  } catch (...) {
    // Nothing is prepared: the uses taken so far go back.
    for (TCustomDAConnection* connection : acquired) connection->ReleaseConnection();
    throw;
  }
  // One connection outside DisconnectedMode is enough to make this false. Release reads it to
  // decide whether the last statement may close the transaction.
  disconnected_mode_only_ = true;
  for (TCustomDAConnection* connection : connections_) {
    if (connection->ServerConnection() != nullptr)
      server_transaction_->AddConnection(connection->ServerConnection());
    if (!connection->Options()->DisconnectedMode()) disconnected_mode_only_ = false;
  }
  // A savepoint leaves prepared_ false, so it owes no release and a later EndTransaction still
  // makes the full preparation.
  prepared_ = !savepointOnly;
  // Appended, not replaced: StartTransaction prepares again after a failover while the earlier
  // uses are still held. Each entry stands for one release owed, so a connection may appear twice.
  if (prepared_) acquired_.insert(acquired_.end(), acquired.begin(), acquired.end());
}

void TDATransaction::ReleaseConnections() {
  // Walks a copy, so a change to connections_ during a release cannot invalidate the loop.
  for (TCustomDAConnection* connection : std::vector<TCustomDAConnection*>(connections_))
    connection->ReleaseConnection();
}

void TDATransaction::UnPrepareTransaction() {
  // Returns at once when nothing is prepared, so the several paths that end a transaction can all
  // call it. Clearing prepared_ first also stops a nested call from repeating the work.
  if (!prepared_) return;
  prepared_ = false;
  start_count_ = 0;
  explicitly_started_ = false;
  uncommitted_count_ = 0;
  // Gives these connections back the auto-commit setting that StartTransaction switched off.
  for (TCustomDAConnection* connection : connections_) {
    if (!connection->IsMultipleTransactionsSupported() && connection->ServerConnection() != nullptr)
      connection->ServerConnection()->SetProp(prAutoCommit, connection->AutoCommit());
  }
  // The list is emptied before the first release, so a nested call finds no use to give back a
  // second time.
  for (TCustomDAConnection* connection : std::exchange(acquired_, {})) connection->ReleaseConnection();
}

// ---- Explicit transactions -----------------------------------------------------------------------

void TDATransaction::StartTransaction() {
  CheckInactive();
  // A connection without support for multiple transactions can carry one at a time, so a
  // transaction already open on it, perhaps started elsewhere, refuses this start before anything
  // is acquired.
  for (TCustomDAConnection* connection : connections_) {
    if (!connection->IsMultipleTransactionsSupported() && connection->DetectInTransaction(true))
      DatabaseError(SMultipleTransactionsNotSupported);
  }
  PrepareTransaction(false);
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->TRStart(this, true, monitorEvent);
  // A failover during the start is retried with exactly one connection. The pushed clTransStart
  // marks the operation under way, and the handler below compares the reported cause with it.
  TCustomDAConnection* single = connections_.size() == 1 ? connections_.front() : nullptr;
  if (single != nullptr) single->PushOperation(clTransStart, single->IsFailOverAllowed());
  CallBeginWaitHook();
  // Runs after success and failure alike. The preparation is undone just when the start left no
  // active transaction.
  auto cleanUp = [&] {
    CallEndWaitHook();
    if (single != nullptr) single->PopOperation();
    if (!Active()) UnPrepareTransaction();
  };
  try {
    // Left by a successful start or by an exception. After a failover the preparation is repeated,
    // because the server connection and its transaction may have to be bound again before the next
    // attempt.
    for (;;) {
      try {
        server_transaction_->StartTransaction();
        break;
      } catch (const EFailOver& failOver) {
        if (failOver.ConnLostCause() != clTransStart || single == nullptr) throw;
        single->ResumeTransactions();
        PrepareTransaction(false);
      }
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  // Reached after a successful start. With server auto-commit left on, each statement could be
  // committed by itself instead of belonging to this transaction.
  for (TCustomDAConnection* connection : connections_) {
    if (!connection->IsMultipleTransactionsSupported() && connection->ServerConnection() != nullptr)
      connection->ServerConnection()->SetProp(prAutoCommit, false);
  }
  // The explicit start counts as one level, so the first statement inside it raises the count to 2
  // and its Release brings it back to 1.
  start_count_ = 1;
  explicitly_started_ = true;
  GetSQLMonitorClass()->TRStart(this, false, monitorEvent);
  if (OnStart) OnStart(this);
}

void TDATransaction::EndTransaction(bool commit) {
  // Ending does not demand an active transaction. The preparation makes sure that
  // server_transaction_ exists before it is used below.
  if (!prepared_) PrepareTransaction(false);
  const TSQLMonitorMeta* monitor = GetSQLMonitorClass();
  Integer monitorEvent = 0;
  commit ? monitor->TRCommit(this, true, monitorEvent) : monitor->TRRollback(this, true, monitorEvent);
  CallBeginWaitHook();
  // If a failed commit leaves the server transaction open, the counts and acquired connections
  // stay, so the caller can still roll back.
  auto finish = [&] {
    if (server_transaction_ == nullptr || !server_transaction_->GetInTransaction()) UnPrepareTransaction();
    CallEndWaitHook();
  };
  try {
    // Clients are told before the end, while the transaction still exists. ClientsUsingThis
    // already spans all connections, so the first one that supports multiple transactions triggers
    // a single round and the loop stops.
    for (TCustomDAConnection* connection : connections_) {
      if (!connection->IsMultipleTransactionsSupported()) continue;
      for (IDAConnectionClient* client : ClientsUsingThis()) client->TransactionEnding(this);
      break;
    }
    if (commit) {
      server_transaction_->Commit();
      monitor->TRCommit(this, false, monitorEvent);
    } else {
      server_transaction_->Rollback();
      monitor->TRRollback(this, false, monitorEvent);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // The events come after finish, so a handler sees the counts reset and can start a new
  // transaction. A failed end raises no event.
  if (commit && OnCommit) OnCommit(this);
  if (!commit && OnRollback) OnRollback(this);
}

void TDATransaction::Commit() { EndTransaction(true); }

void TDATransaction::Rollback() { EndTransaction(false); }

void TDATransaction::CommitRetaining() {
  // The transaction goes on, so start_count_ and the acquired connections stay as they are. The
  // owed commits are cleared after the server call succeeds; an error leaves them counted.
  CheckActive();
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->TRCommitRetaining(this, true, monitorEvent);
  server_transaction_->CommitRetaining();
  GetSQLMonitorClass()->TRCommitRetaining(this, false, monitorEvent);
  uncommitted_count_ = 0;
  if (OnCommitRetaining) OnCommitRetaining(this);
}

void TDATransaction::RollbackRetaining() {
  CheckActive();
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->TRRollbackRetaining(this, true, monitorEvent);
  server_transaction_->RollbackRetaining();
  GetSQLMonitorClass()->TRRollbackRetaining(this, false, monitorEvent);
  uncommitted_count_ = 0;
  if (OnRollbackRetaining) OnRollbackRetaining(this);
}

void TDATransaction::Savepoint(const String& name) {
  // Without a full preparation this demands that every listed connection is already connected, and
  // it does so again on each call.
  if (!prepared_) PrepareTransaction(true);
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->TRSavepoint(this, name, true, monitorEvent);
  server_transaction_->Savepoint(name);
  GetSQLMonitorClass()->TRSavepoint(this, name, false, monitorEvent);
}

void TDATransaction::ReleaseSavepoint(const String& name) {
  if (!prepared_) PrepareTransaction(true);
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->TRReleaseSavepoint(this, name, true, monitorEvent);
  server_transaction_->ReleaseSavepoint(name);
  GetSQLMonitorClass()->TRReleaseSavepoint(this, name, false, monitorEvent);
}

void TDATransaction::RollbackToSavepoint(const String& name) {
  if (!prepared_) PrepareTransaction(true);
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->TRRollbackToSavepoint(this, name, true, monitorEvent);
  server_transaction_->RollbackToSavepoint(name);
  GetSQLMonitorClass()->TRRollbackToSavepoint(this, name, false, monitorEvent);
}

void TDATransaction::CloseTransaction(bool force) {
  if (!Active()) return;
  // Needed after a failed end: EndTransaction keeps the preparation while the server transaction
  // still reports itself active, so that state is cleared before unpreparing.
  auto reset = [&] {
    if (server_transaction_ != nullptr) server_transaction_->ResetInTransaction();
    UnPrepareTransaction();
  };
  try {
    EndTransaction(default_close_action_ == taCommit);
  } catch (const EDAError& error) {
    // During destruction a fatal error is dropped even without force. Other errors leave the state
    // alone and go to the caller unless force is set.
    if (ComponentState().Contains(csDestroying) && error.IsFatalError()) {
      reset();
      return;
    }
    if (!force) throw;
    reset();
  } catch (...) {
    if (!force) throw;
    reset();
  }
}

// ---- Implicit transactions -----------------------------------------------------------------------

void TDATransaction::AutoStart() {
  // Counts nested use and starts the server transaction on the first level. If one is already
  // active, as after Release left uncommitted work open, the count goes from 0 to 1 without a new
  // start.
  ++start_count_;
  if (start_count_ == 1 && !Active()) {
    try {
      StartTransaction();
    } catch (...) {
      // A start that failed is no level: the next statement must start the transaction again.
      start_count_ = 0;
      throw;
    }
    // StartTransaction marked the transaction as explicit; this one belongs to the statements.
    explicitly_started_ = false;
  }
}

void TDATransaction::AutoCommit(bool commit) {
  // A commit that is not wanted or not allowed is noted as owed. At count 1 the transaction really
  // ends; at 2, for example a statement inside an explicit start, CommitRetaining saves the work
  // and keeps it open. At 0 nothing happens.
  if (!commit || (explicitly_started_ && !CanAutoCommitExplicit())) {
    ++uncommitted_count_;
  } else if (start_count_ == 1) {
    Commit();
  } else if (start_count_ > 1) {
    CommitRetaining();
  }
}

void TDATransaction::Release() {
  // From 2 the count drops to 1 and the transaction stays. At 1, with all connections in
  // DisconnectedMode, it closes if no commit is owed; otherwise just the count goes to 0, so the
  // pending work stays open for a later commit. After a full Commit the count is already 0 and
  // nothing is left to do.
  if (start_count_ > 1) {
    --start_count_;
  } else if (start_count_ == 1 && disconnected_mode_only_) {
    if (uncommitted_count_ == 0) {
      CloseTransaction(false);
    } else {
      start_count_ = 0;
    }
  }
}

// ---- Connection loss -----------------------------------------------------------------------------

void TDATransaction::SaveAndClose() {
  // Each loss remembers afresh: a transaction that an earlier loss closed and nothing restarted
  // is not started again by a later one.
  saved_start_count_ = 0;
  if (Active()) {
    // Zero means that RestoreAfterReconnect will do nothing, which is the outcome when the server
    // transaction cannot be restarted.
    saved_start_count_ = CanRestart() ? start_count_ : 0;
    const Integer startCount = start_count_;
    for (IDAConnectionClient* client : ClientsUsingThis()) {
      if (client->UsedTransaction() != this) continue;
      try {
        client->DisconnectServerObjects();
      } catch (...) {
        // The link is gone already; what the client held is let go all the same.
      }
    }
    // Calls the server transaction directly instead of EndTransaction, so no commit or rollback
    // event or trace is raised here, and a failure just resets its state.
    try {
      if (default_close_action_ == taCommit) {
        server_transaction_->Commit();
      } else {
        server_transaction_->Rollback();
      }
    } catch (...) {
      server_transaction_->ResetInTransaction();
    }
    if (startCount == 1) ReleaseConnections();
  }
  // Cleared here as well because UnPrepareTransaction returns early when nothing was prepared.
  start_count_ = 0;
  uncommitted_count_ = 0;
  UnPrepareTransaction();
}

void TDATransaction::RestoreAfterReconnect() {
  if (saved_start_count_ <= 0) return;
  // Taken and cleared before the start, so a failed restart is not tried again from the same saved
  // value. StartTransaction sets the count to 1; a saved 3 is then put back so that the pending
  // Release calls still balance. Work done before the loss is not replayed.
  const Integer saved = saved_start_count_;
  saved_start_count_ = 0;
  if (!Active()) StartTransaction();
  start_count_ = saved;
}

void TDATransaction::HandleError(Exception* error, bool& fail, bool&, bool&, Integer, TConnLostCause&) {
  // The monitor hears of every error given, OnError just of an EDAError, and its handler can
  // change fail.
  if (error != nullptr) GetSQLMonitorClass()->DBError(*error);
  auto* daError = dynamic_cast<EDAError*>(error);
  if (OnError && daError != nullptr) OnError(this, daError, fail);
  // A fatal error ends the transaction by force. Closing may itself report an error through this
  // handler, and handling_error_ keeps that from closing again recursively.
  if (daError != nullptr && daError->IsFatalError() && !handling_error_) {
    handling_error_ = true;
    try {
      CloseTransaction(true);
    } catch (...) {
      // The error being reported is the one that counts.
    }
    handling_error_ = false;
  }
}

// ---- TDBAccessUtils ------------------------------------------------------------------------------

TDalConnection* TDBAccessUtils::GetServerConnection(TCustomDAConnection* connection) {
  return connection->ServerConnection();
}

void TDBAccessUtils::ReleaseConnection(TCustomDAConnection* connection) {
  Assert(connection != nullptr, "Connection");
  connection->ReleaseConnection();
}

bool TDBAccessUtils::IsMultipleTransactionsSupported(TCustomDAConnection* connection) {
  return connection->IsMultipleTransactionsSupported();
}

TDalTransaction* TDBAccessUtils::GetServerTransaction(TDATransaction* transaction) {
  return transaction->ServerTransaction();
}

TCustomDAConnection* TDBAccessUtils::GetTransactionConnection(TDATransaction* transaction, Integer index) {
  if (index < 0 || index >= transaction->ConnectionsCount()) return nullptr;
  return transaction->Connections(index);
}

Int64 TDBAccessUtils::GetTransactionId(TComponent* component) {
  TDalTransaction* server = nullptr;
  // Anything that is neither a transaction nor a connection goes through ClientOf, so null or an
  // unrelated class fails an assertion instead of giving 0.
  if (auto* transaction = dynamic_cast<TDATransaction*>(component)) {
    server = transaction->ServerTransaction();
  } else if (auto* connection = dynamic_cast<TCustomDAConnection*>(component)) {
    TDATransaction* used = connection->UsedTransaction();
    server = used != nullptr ? used->ServerTransaction() : nullptr;
  } else if (TDATransaction* used = UsedTransaction(component)) {
    server = used->ServerTransaction();
  }
  return server != nullptr && server->GetInTransaction() ? server->GetTransactionId() : 0;
}

namespace {

// With metaDataToo false, metadata clients are refused too: UsedTransaction accepts them,
// SetAutoCommit does not. Null is reported as "nil".
IDAConnectionClient& ClientOf(TComponent* component, bool metaDataToo) {
  auto* client = dynamic_cast<IDAConnectionClient*>(component);
  if (client == nullptr || (!metaDataToo && client->ClientKind() == IDAConnectionClient::ckMetaData))
    AssertFailed("Obj is " + String(component != nullptr ? component->ClassName() : "nil"));
  return *client;
}

}  // namespace

TDATransaction* TDBAccessUtils::UsedTransaction(TComponent* component) {
  return ClientOf(component, true).UsedTransaction();
}

void TDBAccessUtils::SetAutoCommit(TComponent* component, bool value) {
  ClientOf(component, false).SetClientAutoCommit(value);
}

}  // namespace halvoy
