// The connection component's transactions, its operation stack, the error handler that decides
// on reconnecting, and the connection-wide apply of cached updates.
#include <algorithm>
#include <exception>

#include "Common/CommonConsts.h"
#include "Common/components/DAError.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/server/DalConnectionPool.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// The operation stack grows by this many entries when it is full.
constexpr std::size_t kOperationsStep = 50;

// A stack entry packs a cause into its low byte and the permission to fail over into the bits
// above, as PushOperation writes them. Cause 3 pushed with permission is 0x103, which unpacks to 3
// and true; without it, 0x003 gives 3 and false. Cause values therefore have to stay within 0 to
// 255.
TConnLostCause EntryCause(Word entry) { return static_cast<TConnLostCause>(entry & 0xFF); }
bool EntryAllowed(Word entry) { return (entry >> 8) != 0; }

}  // namespace

// ---- The transaction list ----------------------------------------------------------------------

TDATransaction* TCustomDAConnection::DefaultOrInternalTransaction() const {
  // The result is null when neither transaction is set, so callers have to allow for that.
  return default_transaction_ != nullptr ? default_transaction_ : internal_transaction_.get();
}

void TCustomDAConnection::AddTransaction(TDATransaction* transaction) {
  // A transaction already listed returns here, so AddConnection is not called a second time for
  // it.
  if (std::find(transactions_.begin(), transactions_.end(), transaction) != transactions_.end()) return;
  transactions_.push_back(transaction);
  transaction->AddConnection(this);
}

void TCustomDAConnection::RemoveTransaction(TDATransaction* transaction) {
  transaction->RemoveConnection(this);
  std::erase(transactions_, transaction);
  // With the default cleared, DefaultOrInternalTransaction falls back to the internal transaction
  // instead of handing out a removed pointer.
  if (transaction == default_transaction_) default_transaction_ = nullptr;
}

// With no default and no internal transaction the forwarded call does nothing and raises no error.
#define HALVOY_FORWARD(call)                                          \
  if (TDATransaction* transaction = DefaultOrInternalTransaction()) { \
    transaction->call;                                                \
  }

void TCustomDAConnection::StartTransaction() { HALVOY_FORWARD(StartTransaction()) }
void TCustomDAConnection::Commit() { HALVOY_FORWARD(Commit()) }
void TCustomDAConnection::Rollback() { HALVOY_FORWARD(Rollback()) }
void TCustomDAConnection::CommitRetaining() { HALVOY_FORWARD(CommitRetaining()) }
void TCustomDAConnection::RollbackRetaining() { HALVOY_FORWARD(RollbackRetaining()) }
void TCustomDAConnection::Savepoint(const String& name) { HALVOY_FORWARD(Savepoint(name)) }
void TCustomDAConnection::RollbackToSavepoint(const String& name) {
  HALVOY_FORWARD(RollbackToSavepoint(name))
}
void TCustomDAConnection::ReleaseSavepoint(const String& name) { HALVOY_FORWARD(ReleaseSavepoint(name)) }

#undef HALVOY_FORWARD

bool TCustomDAConnection::DetectInTransaction(bool checkInternal) const {
  for (TDATransaction* transaction : transactions_) {
    // The internal transaction is asked only on request: statements start and end it themselves.
    if (transaction == internal_transaction_.get() && !checkInternal) continue;
    if (transaction->Active()) return true;
  }
  return false;
}

// Without support for multiple transactions, the first active one in the list wins, even over an
// assigned default. Only when none is active does the usual default-or-internal choice apply.
TDATransaction* TCustomDAConnection::UsedTransaction() const {
  if (!IsMultipleTransactionsSupported()) {
    for (TDATransaction* transaction : transactions_) {
      if (transaction->Active()) return transaction;
    }
  }
  return DefaultOrInternalTransaction();
}

void TCustomDAConnection::CloseTransactions() {
  // A forced close drops its errors; a copy, since closing may change the list.
  const std::vector<TDATransaction*> transactions = transactions_;
  for (TDATransaction* transaction : transactions) transaction->CloseTransaction(true);
  // The transactions let go of the server connection in a second pass, after every one of them has
  // been closed.
  if (server_connection_ != nullptr) {
    for (TDATransaction* transaction : transactions) transaction->ForgetServerConnection(server_connection_);
  }
}

// Counterpart of ResumeTransactions: DoError suspends on the first attempt after a fatal error,
// and ApplyUpdates resumes when it catches EFailOver. Like CloseTransactions, both walk a copy of
// the list.
void TCustomDAConnection::SuspendTransactions() {
  const std::vector<TDATransaction*> transactions = transactions_;
  for (TDATransaction* transaction : transactions) transaction->SaveAndClose();
}

void TCustomDAConnection::ResumeTransactions() {
  const std::vector<TDATransaction*> transactions = transactions_;
  for (TDATransaction* transaction : transactions) transaction->RestoreAfterReconnect();
}

// Inactive transactions don't count, so an empty or idle list allows failover. A single active
// transaction that can't restart forbids it.
bool TCustomDAConnection::IsFailOverAllowed() const {
  for (TDATransaction* transaction : transactions_) {
    if (transaction->Active() && !transaction->CanRestart()) return false;
  }
  return true;
}

// ---- The operation stack -----------------------------------------------------------------------

void TCustomDAConnection::PushOperation(TConnLostCause operation, bool allowFailOver) {
  // PopOperation tests the same option, so it must not change between a push and its pop, or the
  // count no longer matches the calls in progress.
  if (!options_->LocalFailover()) return;
  // The vector's size is capacity only and operation_count_ is the real depth. With 50 slots and a
  // count of 50 it grows to 100 before the write; popping never shrinks it.
  if (static_cast<std::size_t>(operation_count_) == operations_.size())
    operations_.resize(operations_.size() + kOperationsStep);
  operations_[static_cast<std::size_t>(operation_count_++)] =
      static_cast<Word>(operation | (allowFailOver ? 0x100 : 0));
}

TConnLostCause TCustomDAConnection::PopOperation() {
  if (!options_->LocalFailover() || operation_count_ == 0) return clUnknown;
  return EntryCause(operations_[static_cast<std::size_t>(--operation_count_)]);
}

// Walks the stack from the innermost operation outwards and keeps the cause with the greatest enum
// value, together with that entry's permission. The order of TConnLostCause therefore decides
// which operation is blamed. It also raises use_count_ as a side effect, which DoError has to
// undo.
TConnLostCause TCustomDAConnection::DetectConnLostCause(TComponent* component) {
  TConnLostCause cause = clUnknown;
  bool allowed = true;
  auto* client = dynamic_cast<IDAConnectionClient*>(component);
  const bool statement = client != nullptr && client->ClientKind() != IDAConnectionClient::ckMetaData &&
                         client->WithoutResultSet();
  for (Integer i = operation_count_ - 1; i >= 0; --i) {
    const Word entry = operations_[static_cast<std::size_t>(i)];
    // Strictly greater: of two entries with the same cause, the inner one's permission counts.
    if (EntryCause(entry) > cause) {
      cause = EntryCause(entry);
      allowed = EntryAllowed(entry);
    }
    // The statement keeps its connection while the transactions let go of theirs.
    if ((cause == clExecute || cause == clOpen) && statement) {
      // This runs once for each entry visited while the cause stands, not once per call.
      // failover_uses_ counts the same additions so that DoError knows how many to take back.
      ++use_count_;
      ++failover_uses_;
    }
    if (cause == clConnect) {
      // Only an implicit connect (a dataset's) may be repeated.
      auto* connection = dynamic_cast<TCustomDAConnection*>(component);
      if (connection != nullptr && connection->prompt_on_implicit_connect_) cause = clUnknown;
      break;
    }
  }
  if (!allowed) cause = clUnknown;
  // These causes are repeated inside the transactions, so each active one must be restartable.
  // clConnectionApply is exempt because ApplyUpdates repeats the whole work itself; its permission
  // was settled when it was pushed.
  if ((cause == clExecute || cause == clOpen || cause == clServiceQuery || cause == clTransStart) &&
      !IsFailOverAllowed())
    cause = clUnknown;
  return cause;
}

// ---- The error handler -------------------------------------------------------------------------

void TCustomDAConnection::DoError(Exception* error, bool& fail, bool& reconnect, bool& reexecute,
                                  Integer reconnectAttempt, TConnLostCause& connLostCause) {
  connLostCause = clUnknown;
  if (error != nullptr) GetSQLMonitorClass()->DBError(*error);
  auto* daError = dynamic_cast<EDAError*>(error);
  const bool fatal = daError != nullptr && daError->IsFatalError();
  TComponent* component = daError != nullptr ? daError->Component() : nullptr;
  // The uses that DetectConnLostCause adds keep a statement's connection through the suspend;
  // they go again afterwards, also when a handler raises, so that a later last release in
  // disconnected mode still disconnects.
  struct TGiveBackUses {
    TCustomDAConnection& self;
    const Integer before;
    ~TGiveBackUses() {
      // Only this call's share is returned, which keeps nested calls apart. If failover_uses_ was
      // 2 and is now 5, 3 uses go back and it returns to 2. The limit at 0 covers a use count that
      // has dropped in the meantime.
      const Integer added = self.failover_uses_ - before;
      self.failover_uses_ = before;
      self.use_count_ = std::max(0, self.use_count_ - added);
    }
  } giveBack{*this, failover_uses_};
  if (fatal) {
    connLostCause = DetectConnLostCause(component);
    // A reconnect is considered on the first attempt while connected, on later attempts only with
    // local failover, or for a lost connect in disconnected mode. On top of that the active
    // transactions must be restartable, except during a connection-wide apply.
    reconnect =
        ((GetConnected() && reconnectAttempt == 0) || (options_->LocalFailover() && reconnectAttempt > 0) ||
         (options_->DisconnectedMode() && connLostCause == clConnect)) &&
        (IsFailOverAllowed() || connLostCause == clConnectionApply);
    if (reconnect) {
      for (Integer i = 0; i < DataSetCount() && reconnect; ++i) {
        auto* client = dynamic_cast<IDAConnectionClient*>(DataSets(i));
        if (client == nullptr || client->ClientKind() != IDAConnectionClient::ckQuery) continue;
        if (client->BlocksReconnect()) {
          reconnect = false;
        } else if (client->HasRowsToFetch()) {
          // Rows still to be fetched would be lost with the connection, so they veto the reconnect
          // unless the cause excuses them. If A is half fetched and the open of B fails, A is
          // excused; if A's own open fails, it is not. For a refresh it is the other way round.
          const bool self = DataSets(i) == component;
          const bool excused = connLostCause == clTransStart || (connLostCause == clOpen && !self) ||
                               (connLostCause == clRefresh && self);
          if (!excused) reconnect = false;
        }
      }
    }
    if (reconnect) {
      for (TObject* sql : sql_clients_) {
        // The cast is to a reference and throws std::bad_cast on a mismatch, so sql_clients_ may
        // hold only objects that implement IDAConnectionClient.
        if (dynamic_cast<IDAConnectionClient&>(*sql).BlocksReconnect()) {
          reconnect = false;
          break;
        }
      }
    }
  }
  if (reconnect && options_->LocalFailover()) {
    // This is the default that OnConnectionLost may override. With no handler, a lost clOpen gives
    // reconnect and reexecute true and fail false, while a lost clExecute gives reconnect and
    // reexecute false and fail true.
    TRetryMode retryMode =
        (connLostCause == clUnknown || connLostCause == clExecute) ? rmRaise : rmReconnectExecute;
    if (OnConnectionLost) OnConnectionLost(this, component, connLostCause, retryMode);
    reconnect = retryMode != rmRaise;
    // An unknown cause is not re-executed, whatever the handler chose. For clConnect, any mode but
    // rmRaise counts as a repeat.
    reexecute = (retryMode == rmReconnectExecute && connLostCause != clUnknown) ||
                (connLostCause == clConnect && retryMode != rmRaise);
    fail = !reexecute;
  }
  // OnError is passed over when the operation will be repeated. Otherwise its handler has the last
  // word on fail.
  if (!reexecute && OnError && daError != nullptr) OnError(this, daError, fail);
  if (fatal && server_connection_ != nullptr) {
    server_connection_->SetValid(false);
    // The other connections of its pool may have lost their server too. The pool is claimed: a
    // clearing of the pools on another thread could free it between the look and the call.
    const TDalConnectionPool::TClaim claim(server_connection_);
    if (claim.Pool() != nullptr) claim.Pool()->RequireValidation();
  }
  // Suspending has to follow the checks above, which look at active transactions, and precede
  // Disconnect. It happens on the first attempt only, whether or not a reconnect follows.
  if (fatal && reconnectAttempt == 0) SuspendTransactions();
  // The flag keeps a fatal error raised during Disconnect, and reported here again, from starting
  // another Disconnect.
  if (fatal && reconnectAttempt == 0 && !reconnect && !error_disconnecting_) {
    error_disconnecting_ = true;
    try {
      Disconnect();
    } catch (...) {
      // The error being handled is the one the caller hears of.
    }
    error_disconnecting_ = false;
  }
}

// ---- Applying cached updates -------------------------------------------------------------------

void TCustomDAConnection::ApplyUpdates() {
  std::vector<TMemDataSet*> dataSets;
  for (Integer i = 0; i < DataSetCount(); ++i) {
    auto* client = dynamic_cast<IDAConnectionClient*>(DataSets(i));
    auto* dataSet = dynamic_cast<TMemDataSet*>(DataSets(i));
    if (client != nullptr && dataSet != nullptr && client->ClientKind() == IDAConnectionClient::ckQuery)
      dataSets.push_back(dataSet);
  }
  ApplyUpdates(dataSets);
}

// Works in three steps: check and collect all data sets before any transaction starts, apply them
// under their transactions with a repeat on failover, and mark the cached updates as committed
// only once everything has gone through.
void TCustomDAConnection::ApplyUpdates(const std::vector<TMemDataSet*>& dataSets) {
  std::vector<TDATransaction*> transactions;
  std::vector<std::pair<TMemDataSet*, IDAConnectionClient*>> pending;
  for (TMemDataSet* dataSet : dataSets) {
    auto* client = dynamic_cast<IDAConnectionClient*>(dataSet);
    const bool ours = client != nullptr && [&] {
      for (Integer i = 0; i < DataSetCount(); ++i) {
        if (DataSets(i) == dataSet) return true;
      }
      return false;
    }();
    if (!ours) DatabaseErrorFmt(SConnectionNotOwned, {dataSet->Name(), Name()});
    // Data sets that are closed or don't cache updates are skipped without an error.
    if (!dataSet->Active() || !dataSet->CachedUpdates()) continue;
    TDATransaction* transaction = client->UpdateTransaction();
    if (transaction == nullptr) throw Exception(STransactionNotAssigned);
    // Data sets sharing a transaction enter it once, so it is started and committed once for all
    // of them.
    if (std::find(transactions.begin(), transactions.end(), transaction) == transactions.end())
      transactions.push_back(transaction);
    pending.emplace_back(dataSet, client);
  }
  // The permission is evaluated before the loop below starts transactions, so it reflects only
  // those already active on entry.
  PushOperation(clConnectionApply, IsFailOverAllowed());
  try {
    std::vector<bool> startedHere(transactions.size(), false);
    bool retrying = false;
    for (;;) {
      try {
        for (std::size_t i = 0; i < transactions.size(); ++i) {
          if (transactions[i]->Active()) {
            // On a retry the earlier record must survive. A transaction started here and brought
            // back by ResumeTransactions is already active, and recording it anew would make it
            // look like the caller's and miss its Commit.
            if (!retrying) startedHere[i] = false;
          } else {
            if (!retrying) startedHere[i] = true;
            transactions[i]->StartTransaction();
          }
        }
        retrying = false;
        for (auto& [dataSet, client] : pending) {
          const bool autoCommit = client->ClientAutoCommit();
          // Auto-commit is off while the data set applies, so that one data set's changes aren't
          // committed before the others have succeeded. Both the normal and the error path restore
          // the setting.
          client->SetClientAutoCommit(false);
          try {
            dataSet->ApplyUpdates();
          } catch (...) {
            client->SetClientAutoCommit(autoCommit);
            throw;
          }
          client->SetClientAutoCommit(autoCommit);
        }
        if (auto_commit_) {
          for (std::size_t i = 0; i < transactions.size(); ++i) {
            // A transaction started here, or any when outer ones aren't kept, is committed
            // outright. One that was already active is committed with retaining if multiple
            // transactions are supported, and is otherwise left to whoever started it.
            if (!KeepsOuterTransactions() || startedHere[i]) {
              transactions[i]->Commit();
            } else if (IsMultipleTransactionsSupported()) {
              transactions[i]->CommitRetaining();
            }
          }
        }
        break;
      } catch (const EFailOver&) {
        // After the transactions are restored, the loop starts again with the first pending data
        // set, not the one that failed. This handler has to stand before the catch-all, which
        // would roll back instead.
        ResumeTransactions();
        retrying = true;
      } catch (...) {
        for (std::size_t i = 0; i < transactions.size(); ++i) {
          // Transactions no longer active, such as those closed by a suspend, have nothing to roll
          // back. The rest follow the same ownership rule as the commit, but regardless of
          // auto_commit_.
          if (!transactions[i]->Active()) continue;
          if (!KeepsOuterTransactions() || startedHere[i]) {
            transactions[i]->Rollback();
          } else if (IsMultipleTransactionsSupported()) {
            transactions[i]->RollbackRetaining();
          }
        }
        throw;
      }
    }
  } catch (...) {
    // The entry pushed above comes off on the error path as well; left behind, it would be taken
    // as the cause of later connection losses.
    PopOperation();
    throw;
  }
  PopOperation();
  // Reached only after the loop ended without an error, so a failed apply never gets as far as
  // this call for any data set.
  for (auto& entry : pending) entry.first->CommitUpdates();
}

}  // namespace halvoy
