/*
 * Runs a transaction as SQL text on the first connection in the transaction's list.
 * StartTransaction sends BEGIN with the isolation level, then marks both this object and the
 * connection as in a transaction. Finish, which serves Commit and Rollback, sends the closing
 * statement and clears both marks. The savepoint calls need an active transaction and leave the
 * marks alone.
 */
#include "PostgreSql/PgSQLTransaction.h"

#include "Common/CommonConsts.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/PgSQLConnection.h"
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
    // Thrown while the text is still being built, so no BEGIN has been sent yet.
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

void TPgSQLTransaction::StartTransaction() {
  TPgSQLConnection* connection = FirstConnection();
  if (!connection->GetConnected()) throw EDatabaseError(SConnectionInTransactionNotActive);
  // Sent before the marks are set: if this throws, both marks stay as they were.
  connection->ExecuteSimple(BeginText(IsolationLevel(), ReadOnly()));
  SetInTransaction(true);
  begun_by_sql_ = true;
  connection->SetInTransaction(true);
}

void TPgSQLTransaction::Finish(const char* statement) {
  CheckActive();
  TPgSQLConnection* connection = FirstConnection();
  // When begun_by_sql_ is false nothing is sent and only the marks are cleared; if the statement
  // throws, the marks stay set.
  if (begun_by_sql_) connection->ExecuteSimple(statement);
  SetInTransaction(false);
  connection->SetInTransaction(false);
}

void TPgSQLTransaction::Commit() { Finish("COMMIT"); }

void TPgSQLTransaction::Rollback() { Finish("ROLLBACK"); }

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
