// A PostgreSQL transaction on one connection, driven by BEGIN, COMMIT, ROLLBACK and savepoint
// statements.
#pragma once

#include "Common/server/DalAccess.h"

namespace halvoy {

class TPgSQLConnection;

class TPgSQLTransaction : public TDalTransaction {
  HALVOY_CLASS(TPgSQLTransaction, TDalTransaction)
 public:
  TPgSQLTransaction() = default;

  // "BEGIN; SET TRANSACTION ISOLATION LEVEL <level>[ READ ONLY]" as one simple query.
  void StartTransaction() override;
  // The same BEGIN, written to travel with the connection's next statement instead of waiting for
  // its own answer (a spare session's reader); a server error of it goes unreported, and the
  // statement after it meets the missing block.
  void StartTransactionWithNext();
  void Commit() override;
  // The COMMIT sent without waiting for its answer (TPgSQLProtocol::WriteCommitWithNext), the
  // transaction ended on this side; whoever reads the session next must settle it and hear a
  // failure. False, with the transaction as it was, where it cannot be sent so.
  bool CommitWithNext();
  void Rollback() override;
  // Names are written as given: they come from code, never from users.
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;

  // The statement StartTransaction sends for a level; raises for a level the server has none of.
  static String BeginText(TDalIsolationLevel level, bool readOnly);

 private:
  TPgSQLConnection* FirstConnection();
  void Finish(bool commit);

  bool begun_by_sql_ = false;
};

}  // namespace halvoy
