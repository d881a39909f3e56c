#include "PostgreSql/client/PgSQLTransaction.h"

#include "Common/CommonConsts.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLTransaction, TDalTransaction)

String TPgSQLTransaction::LevelName(TDalIsolationLevel level) {
  switch (level) {
    case ilReadCommitted: return "READ COMMITTED";
    case ilReadUnCommitted: return "READ UNCOMMITTED";
    case ilRepeatableRead: return "REPEATABLE READ";
    case ilIsolated:
    case ilSnapshot: return "SERIALIZABLE";
    default: throw EDatabaseError(SPgUnsupportedIsolationLevel);
  }
}

String TPgSQLTransaction::BeginText(TDalIsolationLevel level, bool readOnly) {
  String text = "BEGIN; SET TRANSACTION ISOLATION LEVEL " + LevelName(level);
  if (readOnly) text += " READ ONLY";
  return text;
}

TPgSQLConnection* TPgSQLTransaction::FirstConnection() {
  if (Connections().Count() == 0) throw EDatabaseError(SPgNoConnectionsInTransaction);
  TDalConnection* connection = Connections().GetItem(0);
  Assert(Is<TPgSQLConnection>(connection), "Not a PostgreSQL connection");
  return static_cast<TPgSQLConnection*>(connection);
}

namespace {

// The server's word on the session after its last reply: 'I' idle, 'T' in a transaction block,
// 'E' in a failed one; 0 where the protocol does not tell (2.0).
char TransactionStatusOf(TPgSQLConnection* connection) {
  const auto* protocol = dynamic_cast<const TPgSQLProtocol30*>(connection->GetProtocol());
  return protocol != nullptr ? protocol->TransactionStatus() : 0;
}

}  // namespace

void TPgSQLTransaction::StartTransaction() {
  TPgSQLConnection* connection = FirstConnection();
  if (!connection->GetConnected()) throw EDatabaseError(SConnectionInTransactionNotActive);
  const String text = BeginText(IsolationLevel(), ReadOnly());
  const bool idle = TransactionStatusOf(connection) == 'I';
  try {
    connection->ExecuteSimple(text);
  } catch (...) {
    // The BEGIN ran and the SET failed (serializable on a standby): the block it opened would
    // refuse every later statement, so it ends here; the start's own error is the one to tell.
    if (idle && connection->GetConnected()) {
      const char status = TransactionStatusOf(connection);
      if (status == 'E' || status == 'T') {
        try {
          connection->ExecuteSimple("ROLLBACK");
        } catch (...) {
        }
      }
    }
    throw;
  }
  SetInTransaction(true);
  begun_by_sql_ = true;
  connection->SetInTransaction(true);
}

void TPgSQLTransaction::StartTransactionWithNext(bool describing) {
  TPgSQLConnection* connection = FirstConnection();
  if (!connection->GetConnected()) throw EDatabaseError(SConnectionInTransactionNotActive);
  TPgSQLProtocol* protocol = connection->GetProtocol();
  bool written = false;
  if (protocol != nullptr) {
    // The statement runs before any BEGIN could set a level: only the session's own will do. A
    // pooled session may have served a user who changed its default since the connect read it.
    const bool implicit = describing && !ReadOnly() && connection->Pool() == nullptr &&
                          !connection->DefaultIsolation().empty() &&
                          connection->DefaultIsolationUpper() == LevelName(IsolationLevel());
    protocol->Lock();
    try {
      if (implicit) written = protocol->ArmImplicitTransaction();
      // The BEGIN's text only where one is sent: an armed implicit transaction needs none.
      if (!written) written = protocol->WriteQueryWithNext(BeginText(IsolationLevel(), ReadOnly()));
    } catch (...) {
      protocol->Unlock();
      throw;
    }
    protocol->Unlock();
  }
  if (!written) {
    StartTransaction();
    return;
  }
  SetInTransaction(true);
  begun_by_sql_ = true;
  connection->SetInTransaction(true);
}

bool TPgSQLTransaction::FinishImplicit(bool commit) {
  TPgSQLConnection* connection = FirstConnection();
  TPgSQLProtocol* protocol = connection->GetProtocol();
  if (protocol == nullptr) return false;
  const TPgSQLProtocol::TImplicitState state = protocol->ImplicitState();
  protocol->ClearImplicitState();
  if (state == TPgSQLProtocol::itNone || state == TPgSQLProtocol::itBegun) return false;
  SetInTransaction(false);
  connection->SetInTransaction(false);
  // Armed but never sent, there is nothing on the server; a reply not read to its end is ended
  // by a Sync, which commits or, after an error, rolls back.
  TOwned<EPgError> failure;
  if ((state == TPgSQLProtocol::itOpen || state == TPgSQLProtocol::itEnded) && connection->GetConnected()) {
    protocol->Lock();
    try {
      if (state == TPgSQLProtocol::itOpen)
        protocol->Sync(true);
      else
        failure = protocol->SettleDeferred();
    } catch (...) {
      protocol->Unlock();
      throw;
    }
    protocol->Unlock();
  }
  // After an error the Sync rolled back, which a commit must hear as a COMMIT would; a rollback
  // asked after the Sync committed a read has nothing left to undo.
  if (state == TPgSQLProtocol::itFailed && commit)
    failure = MakeOwned<EPgError>(psError, SPgCommitRolledBack);
  if (failure != nullptr && commit) connection->ProcessError(*failure, connection->Component());
  return true;
}

void TPgSQLTransaction::Finish(bool commit) {
  CheckActive();
  if (begun_by_sql_ && FinishImplicit(commit)) return;
  TPgSQLConnection* connection = FirstConnection();
  String tag;
  if (begun_by_sql_) tag = connection->ExecuteSimple(commit ? "COMMIT" : "ROLLBACK");
  SetInTransaction(false);
  connection->SetInTransaction(false);
  // After a failed statement the server ends the transaction by rolling it back whatever it is
  // asked, and says so only in its answer to COMMIT: nothing was kept, which the caller must hear.
  if (commit && tag == "ROLLBACK")
    connection->ProcessError(EPgError(psError, SPgCommitRolledBack), connection->Component());
}

void TPgSQLTransaction::Commit() { Finish(true); }

bool TPgSQLTransaction::CommitWithNext() {
  CheckActive();
  if (!begun_by_sql_) return false;
  TPgSQLConnection* connection = FirstConnection();
  TPgSQLProtocol* protocol = connection->GetProtocol();
  if (protocol == nullptr || !connection->GetConnected()) return false;
  switch (protocol->ImplicitState()) {
    case TPgSQLProtocol::itArmed:
    case TPgSQLProtocol::itEnded:
      // Nothing sent, or the Sync that ended it went out already: its answer is read as a
      // deferred COMMIT's.
      protocol->ClearImplicitState();
      SetInTransaction(false);
      connection->SetInTransaction(false);
      return true;
    case TPgSQLProtocol::itOpen:
    case TPgSQLProtocol::itFailed: return false;
    default: protocol->ClearImplicitState();
  }
  bool written = false;
  protocol->Lock();
  try {
    written = protocol->WriteCommitWithNext();
  } catch (...) {
    protocol->Unlock();
    throw;
  }
  protocol->Unlock();
  if (!written) return false;
  SetInTransaction(false);
  connection->SetInTransaction(false);
  return true;
}

void TPgSQLTransaction::Rollback() { Finish(false); }

void TPgSQLTransaction::Savepoint(const String& name) {
  CheckActive();
  FirstConnection()->ExecuteSimple("SAVEPOINT " + name);
}

void TPgSQLTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  FirstConnection()->ExecuteSimple("RELEASE SAVEPOINT " + name);
}

void TPgSQLTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  FirstConnection()->ExecuteSimple("ROLLBACK TO SAVEPOINT " + name);
}

}  // namespace halvoy
