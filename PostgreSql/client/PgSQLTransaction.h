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
  // With describing set, the next statement is one ExecuteDescribing sends: where the level asked
  // for is the session's default and the transaction is not read-only, that statement opens the
  // transaction itself (TPgSQLProtocol::ArmImplicitTransaction) and a BEGIN goes only when its
  // portal must live on; a result read whole in its first block then needs no BEGIN nor COMMIT.
  void StartTransactionWithNext(bool describing = false);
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
  // The level's name as the server writes it in upper case ("READ COMMITTED").
  static String LevelName(TDalIsolationLevel level);

 private:
  TPgSQLConnection* FirstConnection();
  void Finish(bool commit);
  // Ends a transaction its statement opened itself and that did not become a block: true when
  // nothing is left to send.
  bool FinishImplicit(bool commit);

  bool begun_by_sql_ = false;
};

}  // namespace halvoy
