#include "PostgreSql/client/PgSQLTransaction.h"

#include "Common/CommonConsts.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/db/DbConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLTransaction, TDalTransaction)

String TPgSQLTransaction::BeginText(TDalIsolationLevel level, bool readOnly) {
  String text = "BEGIN; SET TRANSACTION ISOLATION LEVEL ";
  switch (level) {
    case ilReadCommitted: text += "READ COMMITTED"; break;
    case ilReadUnCommitted: text += "READ UNCOMMITTED"; break;
    case ilRepeatableRead: text += "REPEATABLE READ"; break;
    case ilIsolated:
    case ilSnapshot: text += "SERIALIZABLE"; break;
    default: throw EDatabaseError(SPgUnsupportedIsolationLevel);
  }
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

void TPgSQLTransaction::StartTransactionWithNext() {
  TPgSQLConnection* connection = FirstConnection();
  if (!connection->GetConnected()) throw EDatabaseError(SConnectionInTransactionNotActive);
  const String text = BeginText(IsolationLevel(), ReadOnly());
  TPgSQLProtocol* protocol = connection->GetProtocol();
  bool written = false;
  if (protocol != nullptr) {
    protocol->Lock();
    try {
      written = protocol->WriteQueryWithNext(text);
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

void TPgSQLTransaction::Finish(bool commit) {
  CheckActive();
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
