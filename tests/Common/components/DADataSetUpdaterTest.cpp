#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DASQLGenerator.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DAUpdateSQL.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/Blob.h"
#include "platform/db/Fields.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/components/UpdaterFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::DataSetUpdater;
using test::RaisedMessage;
using test::TFakeCalls;
using test::TFakeRecordSet;

// A generator whose changes test a flag mask with the bitwise operator, as a server's SQL may.
class TMaskGenerator : public TDASQLGenerator {
  HALVOY_CLASS(TMaskGenerator, TDASQLGenerator)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  void GenerateSQL(TDAParamsInfo* paramsInfo, TStatementType statementType, String& sql, Integer index,
                   bool modifiedFieldsOnly) override {
    TDASQLGenerator::GenerateSQL(paramsInfo, statementType, sql, index, modifiedFieldsOnly);
    sql += " AND FLAGS&MASK = 0";
  }
};

HALVOY_DA_SQL_GENERATOR_IMPL(TMaskGenerator, TDASQLGenerator)

// A generated insert, update or delete is sent as generated: a macro character in it names no
// macro. A refresh, which may carry the dataset's own condition, is still scanned.
TEST_F(DataSetUpdater, AGeneratedChangeIsSentWithoutMacroExpansion) {
  auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
  service->SetSQLGenerator(Create<TMaskGenerator>(SQLGeneratorServiceClassOf<TDASQLGeneratorService>()));
  Rename("z");
  Query->Append();
  Query->FieldByName("ID")->SetAsInteger(3);
  Query->Post();
  Query->Delete();
  for (TStatementType type : {stUpdate, stInsert, stDelete}) {
    SCOPED_TRACE(static_cast<int>(type));
    TCustomDADataSet* query = Updater()->UpdateQuery(type);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->Macros()->Count(), 0);
    const String sent = query->GetFinalSQL();
    EXPECT_EQ(sent.substr(sent.size() - 19), " AND FLAGS&MASK = 0") << sent;
  }
  ServerRows = {{1, "z"}};
  Query->First();
  Updater()->PerformRefreshRecord();
  EXPECT_EQ(Updater()->UpdateQuery(stRefresh)->Macros()->Count(), 1);
}

TEST_F(DataSetUpdater, PostedChangesRunTheGeneratedStatementsWithTheRecordsValues) {
  ASSERT_NE(Updater(), nullptr);
  Rename("z");
  Query->Append();
  Query->FieldByName("ID")->SetAsInteger(3);
  Query->FieldByName("NAME")->SetAsString("c");
  Query->Post();
  Query->First();
  Query->Delete();
  const std::vector<std::string> expected = {
      "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=z | Old_ID=1",
      "INSERT INTO EMP\r\n  (ID, NAME)\r\nVALUES\r\n  (?, ?) | ID=3 | NAME=c",
      "DELETE FROM EMP\r\nWHERE\r\n  ID = ? | Old_ID=1",
  };
  EXPECT_EQ(Statements, expected);
  EXPECT_EQ(Query->AffectedRowCount(), 1);
}

TEST_F(DataSetUpdater, AnInsertReportsTheServersRowIdOnTheDataset) {
  Conn->Fake()->Props[prReserved35] = Int64{4711};
  Query->Append();
  Query->FieldByName("ID")->SetAsInteger(3);
  Query->Post();
  EXPECT_EQ(Query->LastInsertedId(), 4711);
}

TEST_F(DataSetUpdater, TheCheckModeSetOnTheDatasetReachesItsUpdater) {
  ASSERT_NE(Updater(), nullptr);
  for (TCheckMode mode : {cmRefresh, cmNone, cmException}) {
    Query->SetCheckMode(mode);
    EXPECT_EQ(Updater()->CheckMode(), mode);
  }
}

// The generated statements and the dataset's own texts alike, by the column's name or number.
TEST_F(DataSetUpdater, AColumnWithoutAFieldTakesItsValueFromTheRecord) {
  Query->Close();
  auto* name = Create<TStringField>(Query.get());
  name->SetFieldName("NAME");
  name->SetSize(10);
  name->SetDataSet(Query.get());
  struct Case {
    const char* update;
    const char* remove;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"",
       "",
       {"UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=z | Old_ID=2",
        "DELETE FROM EMP\r\nWHERE\r\n  ID = ? | Old_ID=2"}},
      {"UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID AND ID = :ID",
       "DELETE FROM EMP WHERE ID = :1",
       {"UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID AND ID = :ID | NAME=z | OLD_ID=2 | ID=2",
        "DELETE FROM EMP WHERE ID = :1 | 1=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    Query->StatementSQL(stUpdate)->SetText(c.update);
    Query->StatementSQL(stDelete)->SetText(c.remove);
    Query->Open();
    ASSERT_EQ(Query->FindField("ID"), nullptr);
    Statements.clear();
    Query->Next();
    Rename("z");
    Query->Delete();
    EXPECT_EQ(Statements, c.expected);
    Query->Close();
  }
}

TEST_F(DataSetUpdater, TheConnectionMayGoBeforeTheDatasetWhoseUpdaterUsedIt) {
  Rename("z");
  ASSERT_NE(Updater()->UpdateQuery(stUpdate), nullptr);
  Conn.reset();
  EXPECT_FALSE(Query->Active());
  Query.reset();
}

TEST_F(DataSetUpdater, StrictUpdateRefusesAnyCountButOneAndTheRecordKeepsTheUsersValues) {
  for (Integer rows : {0, 2}) {
    SCOPED_TRACE(rows);
    Rows = rows;
    Query->Edit();
    Query->FieldByName("NAME")->SetAsString("z");
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }),
              "Update failed. Found " + std::to_string(rows) + " records");
    EXPECT_EQ(Query->State(), dsEdit);
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "z");
    Query->Cancel();
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "a");
  }
  Query->Options()->SetStrictUpdate(false);
  Rows = 0;
  Rename("y");
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "y");
}

TEST_F(DataSetUpdater, AServerErrorLeavesTheRecordInEditState) {
  Conn->Fake()->FailExecute = true;
  Query->Edit();
  Query->FieldByName("NAME")->SetAsString("z");
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->Post(); }), "Statement failed");
  EXPECT_EQ(Query->State(), dsEdit);
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "z");
  Conn->Fake()->FailExecute = false;
  Query->Post();
  EXPECT_EQ(Query->State(), dsBrowse);
}

TEST_F(DataSetUpdater, TheDatasetsOwnStatementBindsOldValuesByName) {
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID");
  Query->Edit();
  Query->FieldByName("ID")->SetAsInteger(7);
  Query->FieldByName("NAME")->SetAsString("z");
  Query->Post();
  EXPECT_EQ(Statements,
            (std::vector<std::string>{"UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID | NAME=z | OLD_ID=1"}));

  Query->StatementSQL(stDelete)->SetText("DELETE FROM EMP WHERE ID = :NOPE");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] {
              Query->BeforeUpdateExecute = TUpdateExecuteEvent();
              Query->Delete();
            }),
            "Not found field corresponding parameter NOPE");
}

TEST_F(DataSetUpdater, AnUpdateWithoutKeyOrTableFailsWithTheTexts) {
  // No updating table: nothing to generate, so an insert finds no rows.
  Query->Close();
  RecordSet()->DescribeTables = false;
  RecordSet()->TablesInfo()->Clear();
  Query->Open();
  Query->Append();
  Query->FieldByName("ID")->SetAsInteger(3);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }), "Update failed. Found 0 records");
  EXPECT_EQ(Query->State(), dsInsert);
  Query->Cancel();
  // Nor is an edit or a delete kept only here, as if the server had taken it.
  Query->Edit();
  Query->FieldByName("NAME")->SetAsString("z");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }), "Update failed. Found 0 records");
  EXPECT_EQ(Query->State(), dsEdit);
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "z");
  Query->Cancel();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Delete(); }), "Update failed. Found 0 records");
  EXPECT_EQ(Query->RecordCount(), 2);
  // Posting an unchanged record sends nothing and is no failure.
  Query->Close();
  RecordSet()->DescribeTables = true;
  Query->Open();
  Query->Edit();
  Query->Post();
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_TRUE(Statements.empty());
}

TEST_F(DataSetUpdater, ARefreshCopiesTheServersRowIntoTheRecord) {
  Query->StatementSQL(stRefresh)->SetText("SELECT * FROM EMP");
  ServerRows = {{1, "fresh"}};
  Updater()->PerformRefreshRecord();
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "fresh");
  EXPECT_EQ(Query->AffectedRowCount(), 1);

  ServerRows = {{1, "x"}, {1, "y"}};
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Updater()->PerformRefreshRecord(); }),
            "Refresh failed. Found 2 records");
}

TEST_F(DataSetUpdater, CachedUpdatesSendTheCachedValuesWhenApplied) {
  Query->Close();
  Query->SetCachedUpdates(true);
  Query->Open();
  Rename("z");
  Query->Next();
  Query->Delete();
  EXPECT_TRUE(Statements.empty());
  Query->ApplyUpdates();
  const std::vector<std::string> expected = {
      "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=z | Old_ID=1",
      "DELETE FROM EMP\r\nWHERE\r\n  ID = ? | Old_ID=2",
  };
  EXPECT_EQ(Statements, expected);
}

TEST_F(DataSetUpdater, AReadOnlyDatasetIsNotEdited) {
  Query->Close();
  Query->SetReadOnly(true);
  Query->Open();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_TRUE(Statements.empty());
}

// A record whose change waits in the cache takes the server's row on a refresh: the cached change
// is dropped, not applied later over the refreshed values. Other records keep theirs.
TEST_F(DataSetUpdater, ARefreshOfACachedChangeDropsTheChange) {
  RenameTwoInTheCache();
  Conn->MultipleTransactions = false;
  Query->First();
  ServerRows = {{1, "server"}};
  Updater()->PerformRefreshRecord();
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "server");
  EXPECT_EQ(Query->UpdateStatus(), usUnmodified);
  Statements.clear();
  Query->ApplyUpdates();
  EXPECT_EQ(Statements, std::vector<std::string>{
                            "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=y | Old_ID=2"});
  Query->First();
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "server");
}

TEST_F(DataSetUpdater, ARefreshAfterUpdateTakesTheServersValuesIntoThePostedRecord) {
  Query->SetRefreshOptions(TRefreshOptions{roAfterUpdate});
  Query->StatementSQL(stRefresh)->SetText("SELECT * FROM EMP");
  ServerRows = {{1, "server"}};
  Rename("z");
  ASSERT_EQ(Statements.size(), 2u);
  EXPECT_EQ(Statements[1], "SELECT * FROM EMP");
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "server");
}

TEST_F(DataSetUpdater, ConstantDefaultsAreSetLocallyAndTheOthersSelectedInOneStatement) {
  TCustomDADataSet* custom = Updater()->PrepareCustomQuery("SELECT 0");
  auto* served = static_cast<TFakeRecordSet*>(custom->RecordSet());
  served->Columns = {{"A", dtInt32}, {"B", dtAnsiText, 10}};
  served->Rows = {{42, "srv"}};
  struct Case {
    const char* id;
    const char* name;
    const char* idValue;
    const char* nameValue;
  };
  const Case cases[] = {
      {"( 7 )", "( 'it''s' )", "7", "it's"},
      {"nextval('s')", "TRUE", "42", "TRUE"},
      {"((3))", "0.5", "3", "0,5"},
      {"(3", "'a' || 'b'", "42", "srv"},
  };
  const char saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Query->FieldByName("ID")->SetDefaultExpression(c.id);
    Query->FieldByName("NAME")->SetDefaultExpression(c.name);
    Query->Append();
    EXPECT_EQ(Query->FieldByName("ID")->AsString(), c.idValue);
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), c.nameValue);
    Query->Cancel();
  }
  FormatSettings().DecimalSeparator = saved;
  EXPECT_EQ(Trim(custom->SQL()->Text()), "SELECT (3, 'a' || 'b'");
  EXPECT_TRUE(Statements.empty());
}

TEST_F(DataSetUpdater, APessimisticLockHoldsTheRowInItsOwnTransactionUntilPostOrCancel) {
  Query->SetName("Q");
  Query->SetLockMode(lmPessimistic);
  Query->StatementSQL(stLock)->SetText("UPDATE EMP SET ID = ID WHERE ID = :OLD_ID");
  // Cancel: the transaction started for the lock is rolled back.
  Query->Edit();
  EXPECT_EQ(Updater()->LockState(), 1);
  EXPECT_TRUE(Query->GetUsedUpdateTransaction()->Active());
  Query->Cancel();
  EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
  EXPECT_EQ(Updater()->LockTransaction(), nullptr);
  // Post: the update runs in the lock's transaction, which then commits.
  Rename("z");
  EXPECT_EQ(Tr()->Calls, (TFakeCalls{"Start", "Rollback", "Start", "Commit"}));
  const std::vector<std::string> expected = {
      "UPDATE EMP SET ID = ID WHERE ID = :OLD_ID | OLD_ID=1",
      "UPDATE EMP SET ID = ID WHERE ID = :OLD_ID | OLD_ID=1",
      "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=z | Old_ID=1",
  };
  EXPECT_EQ(Statements, expected);
  EXPECT_EQ(Updater()->LockState(), 0);

  // Inside the user's transaction the lock is a savepoint, and the transaction stays the user's.
  Tr()->Calls.clear();
  Query->GetUsedUpdateTransaction()->StartTransaction();
  Query->Edit();
  Query->Cancel();
  Query->Lock();
  Query->UnLock();
  EXPECT_TRUE(Query->GetUsedUpdateTransaction()->Active());
  EXPECT_EQ(Tr()->Calls, (TFakeCalls{"Start", "Savepoint LOCK_Q", "RollbackToSavepoint LOCK_Q",
                                     "Savepoint LOCK_Q", "RollbackToSavepoint LOCK_Q"}));
  Query->GetUsedUpdateTransaction()->Rollback();
}

// On a connection with transactions of its own, a lock statement that reads no rows is counted as
// no change of the lock's transaction.
TEST_F(DataSetUpdater, ALockWithoutRowsLeavesNothingUncommitted) {
  Conn->MultipleTransactions = true;
  Query->SetLockMode(lmPessimistic);
  Query->StatementSQL(stLock)->SetText("UPDATE EMP SET ID = ID WHERE ID = :OLD_ID");
  TDATransaction* tr = Query->GetUsedUpdateTransaction();
  tr->StartTransaction();
  Query->Edit();
  EXPECT_EQ(Updater()->LockState(), 0);
  EXPECT_EQ(tr->UncommittedCount(), 0);
  Query->FieldByName("NAME")->SetAsString("z");
  Query->Post();
  EXPECT_EQ(Statements.size(), 2u);
  tr->Rollback();
}

TEST_F(DataSetUpdater, ALockOutlivingItsTransactionComponentIsForgotten) {
  Conn->MultipleTransactions = true;
  auto tr = MakeOwned<test::TFakeDATransaction>(nullptr);
  tr->SetDefaultConnection(Conn.get());
  Query->SetUpdateTransaction(tr.get());
  Query->SetLockMode(lmPessimistic);
  Query->StatementSQL(stLock)->SetText("UPDATE EMP SET ID = ID WHERE ID = :OLD_ID");
  Query->Edit();
  ASSERT_EQ(Updater()->LockTransaction(), tr.get());
  tr.reset();
  EXPECT_EQ(Updater()->LockTransaction(), nullptr);
  Query->Cancel();
  EXPECT_EQ(Query->State(), dsBrowse);
}

TEST_F(DataSetUpdater, ALockThatFindsNoRowIsUndoneAndTheEditRefused) {
  Query->SetLockMode(lmPessimistic);
  Query->StatementSQL(stLock)->SetText("UPDATE EMP SET ID = ID WHERE ID = :OLD_ID");
  Rows = 0;
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Edit(); }), "Record was changed by another user");
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
  EXPECT_EQ(Updater()->LockTransaction(), nullptr);
  // The same for a delete, which keeps the row.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Delete(); }), "Record was changed by another user");
  EXPECT_EQ(Query->RecordCount(), 2);
  EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
}

TEST_F(DataSetUpdater, AnOptimisticLockRunsAtPostAndAFailedUpdateUndoesIt) {
  Query->SetLockMode(lmOptimistic);
  Query->StatementSQL(stLock)->SetText("UPDATE EMP SET ID = ID WHERE ID = :OLD_ID");
  Query->Edit();
  EXPECT_TRUE(Statements.empty());
  Query->FieldByName("NAME")->SetAsString("z");
  Conn->Fake()->FailExecute = true;
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->Post(); }), "Statement failed");
  EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
  Conn->Fake()->FailExecute = false;
  Query->Post();
  // The failed lock, then the lock and the update.
  ASSERT_EQ(Statements.size(), 3u);
  EXPECT_EQ(Statements[1], "UPDATE EMP SET ID = ID WHERE ID = :OLD_ID | OLD_ID=1");
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "z");
  EXPECT_EQ(Tr()->Calls, (TFakeCalls{"Start", "Rollback", "Start", "Commit"}));
}

TEST_F(DataSetUpdater, ALockThatReadsTheRowComparesOrTakesTheServersValues) {
  Query->SetLockMode(lmPessimistic);
  Query->StatementSQL(stRefresh)->SetText("WHERE ID = :OLD_ID");
  Query->StatementSQL(stLock)->SetText("FOR UPDATE");
  ServerRows = {{1, "a"}};
  Query->Edit();
  EXPECT_EQ(Query->State(), dsEdit);
  Query->Cancel();
  ASSERT_EQ(Statements.size(), 1u);
  EXPECT_EQ(Statements[0], "SELECT * FROM EMP\r\nWHERE ID = :OLD_ID \r\nFOR UPDATE | OLD_ID=1");
  // The row as read differs from the record: someone else changed it.
  ServerRows = {{1, "changed"}};
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Edit(); }), "Record was changed by another user");
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Lock(); }), "Record was changed by another user");
  EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
  // cmRefresh takes the server's row into the record instead.
  Query->SetCheckMode(cmRefresh);
  Query->Edit();
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "changed");
  Query->Cancel();
}

TEST_F(DataSetUpdater, AppliedCachedUpdatesGoInBatchesWhoseParametersHaveNamesOfTheirOwn) {
  Query->Close();
  RecordSet()->Rows = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
  Query->SetCachedUpdates(true);
  Query->Options()->SetUpdateBatchSize(3);
  Query->Open();
  const char* names[] = {"w", "x", "y", "z"};
  for (const char* name : names) {
    Rename(name);
    Query->Next();
  }
  Rows = 3;
  Query->ApplyUpdates();
  const std::string update = "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ?;";
  const std::vector<std::string> expected = {
      update + "\r\n" + update + "\r\n" + update +
          " | P_0_NAME=w | P_0_Old_ID=1 | P_1_NAME=x | P_1_Old_ID=2 | P_2_NAME=y | P_2_Old_ID=3",
      update + " | P_0_NAME=z | P_0_Old_ID=4",
  };
  EXPECT_EQ(Statements, expected);
  EXPECT_FALSE(Query->UpdatesPending());
  EXPECT_EQ(Updater()->BatchStatementCount(), 0);

  // The dataset's own text: its parameters are renamed for each statement.
  Statements.clear();
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID");
  Query->First();
  Rename("p");
  Query->Next();
  Rename("q");
  Query->ApplyUpdates();
  EXPECT_EQ(Statements,
            (std::vector<std::string>{
                "UPDATE EMP SET NAME = :P_0_NAME WHERE ID = :P_0_OLD_ID;\r\n"
                "UPDATE EMP SET NAME = :P_1_NAME WHERE ID = :P_1_OLD_ID; | P_0_NAME=p | P_0_OLD_ID=1 | "
                "P_1_NAME=q | P_1_OLD_ID=2"}));
}

TEST_F(DataSetUpdater, CachedUpdatesApplyInOneTransactionAndAgainAfterALostConnection) {
  // A server that keeps transactions apart: the apply starts one of its own.
  RenameTwoInTheCache();
  ASSERT_FALSE(Query->GetUsedUpdateTransaction()->Active());
  Query->BeforeUpdateExecute = MakeMethod<&DataSetUpdater::LoseOnce>(this);
  Losses = 1;
  Query->ApplyUpdates();
  // The first statement was cut off; both records went in the second run.
  ASSERT_EQ(Statements.size(), 3u);
  EXPECT_EQ(Statements[0], Statements[1]);
  EXPECT_FALSE(Query->UpdatesPending());
  EXPECT_TRUE(Query->AutoCommit());
  EXPECT_FALSE(Query->GetUsedUpdateTransaction()->Active());
  EXPECT_EQ(Tr()->Calls, (TFakeCalls{"Start", "Commit"}));

  // Any other lost operation is not this one's to repeat.
  Statements.clear();
  Query->First();
  Rename("x");
  Losses = 1;
  LostCause = clExecute;
  EXPECT_THROW(Query->ApplyUpdates(), EFailOver);
  EXPECT_TRUE(Query->UpdatesPending());
  EXPECT_TRUE(Query->AutoCommit());
  EXPECT_EQ(Statements.size(), 1u);
}

TEST_F(DataSetUpdater, ARecordAppliedInTheTransactionALostConnectionEndedIsAppliedAgain) {
  RenameTwoInTheCache();
  Query->BeforeUpdateExecute = MakeMethod<&DataSetUpdater::LoseOnSecond>(this);
  Losses = 1;
  Query->ApplyUpdates();
  // The first record's update went down with the transaction: the second run sends it again.
  ASSERT_EQ(Statements.size(), 4u);
  EXPECT_EQ(Statements[2], Statements[0]);
  EXPECT_EQ(Statements[3], Statements[1]);
  EXPECT_FALSE(Query->UpdatesPending());
  EXPECT_EQ(Tr()->Calls, (TFakeCalls{"Start", "Commit"}));
}

TEST_F(DataSetUpdater, ReturnedParameterValuesGoBackIntoThePostedRecord) {
  Query->Options()->SetReturnParams(true);
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID");
  // The server changed the value on its way in (as a trigger would).
  Query->BeforeUpdateExecute = MakeMethod<&DataSetUpdater::ServerChangesName>(this);
  Rename("z");
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "Z!");
  // The old value is never written back.
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 1);
}

TEST_F(DataSetUpdater, TheUpdateObjectsStatementsReplaceTheGeneratedOnes) {
  auto update = MakeOwned<TCustomDAUpdateSQL>(nullptr);
  update->ModifySQL()->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID");
  Query->SetUpdateObject(update.get());
  EXPECT_EQ(update->DataSet(), Query.get());
  Rename("z");
  // A statement component of the object runs its own text.
  auto sql = MakeOwned<TCustomDASQL>(nullptr);
  sql->SetConnection(Conn.get());
  sql->SQL()->SetText("DELETE FROM EMP WHERE ID = :OLD_ID");
  // Prepared, so the server command is there to say how many rows it touched.
  sql->Prepare();
  update->SetStatementObject(stDelete, sql.get());
  Query->Delete();
  // So does the component's own call for the current record.
  update->ExecSQL(ukModify);
  const std::vector<std::string> expected = {
      "UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID | NAME=z | OLD_ID=1",
      "SQL: DELETE FROM EMP WHERE ID = :OLD_ID | OLD_ID=1",
      "UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID | NAME=b | OLD_ID=2",
  };
  EXPECT_EQ(Statements, expected);
  EXPECT_EQ(Query->RecordCount(), 1);

  // A statement component without text is refused.
  sql->SQL()->Clear();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Delete(); }),
            "SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty");
  EXPECT_EQ(Query->RecordCount(), 1);

  // Another dataset takes the object over; freeing it leaves no reference behind.
  auto other = MakeOwned<TCustomDADataSet>(nullptr);
  other->SetUpdateObject(update.get());
  EXPECT_EQ(Query->UpdateObject(), nullptr);
  EXPECT_EQ(update->DataSet(), other.get());
  update.reset();
  EXPECT_EQ(other->UpdateObject(), nullptr);
}

TEST_F(DataSetUpdater, AnInsertThroughTheUpdateObjectsSQLComponentReportsItsRowId) {
  auto update = MakeOwned<TCustomDAUpdateSQL>(nullptr);
  auto sql = MakeOwned<TCustomDASQL>(nullptr);
  sql->SetConnection(Conn.get());
  sql->SQL()->SetText("INSERT INTO EMP (ID, NAME) VALUES (:ID, :NAME)");
  sql->Prepare();
  update->SetStatementObject(stInsert, sql.get());
  Query->SetUpdateObject(update.get());
  Conn->Fake()->Props[prReserved35] = Int64{4712};
  Query->Append();
  Query->FieldByName("ID")->SetAsInteger(3);
  Query->FieldByName("NAME")->SetAsString("c");
  Query->Post();
  EXPECT_EQ(
      Statements,
      (std::vector<std::string>{"SQL: INSERT INTO EMP (ID, NAME) VALUES (:ID, :NAME) | ID=3 | NAME=c"}));
  EXPECT_EQ(Query->LastInsertedId(), 4712);
  EXPECT_EQ(Query->RecordCount(), 3);
}

TEST_F(DataSetUpdater, AnUpdateObjectMayNotRunItsStatementsThroughItsOwnDataset) {
  auto update = MakeOwned<TCustomDAUpdateSQL>(nullptr);
  update->SetStatementObject(stUpdate, Query.get());
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->SetUpdateObject(update.get()); }),
            "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects");
  EXPECT_EQ(Query->UpdateObject(), nullptr);
}

// A provider's updater whose VER column tells rows changed since the last quick refresh.
class TVersionUpdater : public TDADataSetUpdater {
 public:
  using TDADataSetUpdater::TDADataSetUpdater;
  bool IsRefreshQuickField(const TFieldDesc* desc) const override { return desc->Name() == "VER"; }
  void SaveMaxRefreshQuickValue(const TFieldDesc*, const Variant& value) override {
    Saved.push_back(VarToStr(value));
  }
  std::vector<std::string> Saved;
};

TEST_F(DataSetUpdater, AQuickRefreshTakesChangedAndNewRowsAndDropsDeletedOnes) {
  // Without a row-version column there is nothing to start from.
  Query->RefreshQuick(true);
  EXPECT_TRUE(Statements.empty());

  Query->Close();
  RecordSet()->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"VER", dtInt32}};
  RecordSet()->Rows = {{1, "a", 10}, {2, "b", 10}, {3, "c", 10}};
  Query->Open();
  auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
  auto* updater = Create<TVersionUpdater>(service);
  service->SetDataSetUpdater(updater);
  Query->Next();
  ServerRows = {{1, "a", 10}, {2, "B", 11}, {4, "d", 12}};
  Query->RefreshQuick(true);
  ASSERT_EQ(Statements.size(), 2u);
  EXPECT_EQ(Statements[0].rfind("SELECT ", 0), 0u) << Statements[0];
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "B");
  EXPECT_EQ(Query->AffectedRowCount(), 2);
  EXPECT_EQ(updater->Saved, (std::vector<std::string>{"10", "11", "12"}));
  std::vector<std::string> rows;
  for (Query->First(); !Query->Eof(); Query->Next())
    rows.push_back(Query->FieldByName("ID")->AsString() + Query->FieldByName("NAME")->AsString() +
                   Query->FieldByName("VER")->AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"1a10", "2B11", "4d12"}));
  // Rows the server sent are not sent back, and the dataset holds no pending change.
  EXPECT_EQ(Statements.size(), 2u);
  EXPECT_EQ(Query->State(), dsBrowse);

  // Without the check the deleted rows stay.
  Statements.clear();
  ServerRows = {{1, "a", 10}};
  Query->RefreshQuick(false);
  EXPECT_EQ(Statements.size(), 1u);
  EXPECT_EQ(Query->RecordCount(), 3);
  // The record that was current stays current.
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 4);

  Query->Close();
  Query->SetKeyFields("");
  RecordSet()->DescribeTables = false;
  RecordSet()->TablesInfo()->Clear();
  Query->Open();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->RefreshQuick(false); }), "Unique key fields required");
}

TEST_F(DataSetUpdater, RowsAQuickRefreshBringsIntoCachedUpdatesAreNotSentBack) {
  Query->Close();
  RecordSet()->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"VER", dtInt32}};
  RecordSet()->Rows = {{1, "a", 10}, {2, "b", 10}};
  Query->SetCachedUpdates(true);
  Query->Open();
  auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
  service->SetDataSetUpdater(Create<TVersionUpdater>(service));
  ServerRows = {{2, "B", 11}, {3, "c", 12}};
  Query->RefreshQuick(false);
  EXPECT_EQ(Query->RecordCount(), 3);
  EXPECT_FALSE(Query->UpdatesPending());
  Statements.clear();
  Query->ApplyUpdates();
  EXPECT_TRUE(Statements.empty());

  // A record inserted into the cache is not on the server yet: the deleted-rows check keeps it.
  Query->Append();
  Query->FieldByName("ID")->SetAsInteger(5);
  Query->FieldByName("NAME")->SetAsString("new");
  Query->Post();
  ServerRows = {{1, "a", 10}, {2, "B", 11}, {3, "c", 12}};
  Query->RefreshQuick(true);
  EXPECT_EQ(Query->RecordCount(), 4);
  EXPECT_TRUE(Query->Locate("ID", 5, {}));
  EXPECT_TRUE(Query->UpdatesPending());
  // Two rows gone at once.
  ServerRows = {{2, "B", 11}};
  Query->RefreshQuick(true);
  std::vector<Integer> ids;
  for (Query->First(); !Query->Eof(); Query->Next()) ids.push_back(Query->FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<Integer>{2, 5}));
}

TEST_F(DataSetUpdater, TheLockNameIsCutToThirtyCharacters) {
  Query->SetName("A123456789B123456789C123456789D");
  EXPECT_EQ(Updater()->GetLockName(false), "LOCK_A123456789B123456789C1234");
  EXPECT_EQ(Updater()->GetLockName(true), "LOCK_CU_A123456789B123456789C1");
}

// Records what the base asks of a provider's updater for its internal queries.
class TOptionsUpdater : public TDADataSetUpdater {
 public:
  using TDADataSetUpdater::TDADataSetUpdater;
  void SetUpdateQueryOptions(TStatementType type, bool generated) override {
    // The query of the type exists when its options are set.
    Calls.push_back(std::to_string(type) + (generated ? " generated" : " made") +
                    (UpdateQuery(type) != nullptr ? "" : " without query"));
  }
  std::vector<std::string> Calls;
};

TEST_F(DataSetUpdater, TheBaseGivesEachInternalQueryItsProviderOptions) {
  auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
  auto* updater = Create<TOptionsUpdater>(service);
  service->SetDataSetUpdater(updater);
  Rename("z");
  EXPECT_EQ(updater->Calls, (std::vector<std::string>{"2 made"}));
  updater->Calls.clear();
  updater->SetPrepareUpdateQueryOptions(true);
  Rename("y");
  Query->StatementSQL(stDelete)->SetText("DELETE FROM EMP WHERE ID = :OLD_ID");
  Query->Delete();
  // Before a generated text only; the dataset's own text takes no second call.
  EXPECT_EQ(updater->Calls, (std::vector<std::string>{"2 made", "2 generated", "3 made"}));
}

// The internal queries read and write values as the dataset does.
TEST_F(DataSetUpdater, TheInternalQueriesTakeTheDatasetsValueOptions) {
  Query->Close();
  TDADataSetOptions* own = Query->Options();
  own->SetTrimFixedChar(false);
  own->SetTrimVarChar(true);
  own->SetSetEmptyStrToNull(true);
  own->SetInsertAllSetFields(true);
  own->SetEnableBCD(true);
  own->SetEnableFMTBCD(true);
  own->SetCompressBlobMode(cbClient);
  own->SetLongStrings(false);
  Query->Open();
  ServerRows = {{1, "a"}};
  Query->SetRefreshOptions(TRefreshOptions{roAfterUpdate});
  Rename("z");
  for (TStatementType type : {stUpdate, stRefresh}) {
    SCOPED_TRACE(static_cast<int>(type));
    const TDADataSetOptions* options = Updater()->UpdateQuery(type)->Options();
    EXPECT_FALSE(options->TrimFixedChar());
    EXPECT_TRUE(options->TrimVarChar());
    EXPECT_TRUE(options->SetEmptyStrToNull());
    EXPECT_TRUE(options->InsertAllSetFields());
    EXPECT_TRUE(options->EnableBCD());
    EXPECT_TRUE(options->EnableFMTBCD());
    EXPECT_EQ(options->CompressBlobMode(), cbClient);
    EXPECT_TRUE(options->FlatBuffers());
    EXPECT_FALSE(options->NumberRange());
  }
  // Long strings only for the statements that read rows back.
  EXPECT_TRUE(Updater()->UpdateQuery(stUpdate)->Options()->LongStrings());
  EXPECT_FALSE(Updater()->UpdateQuery(stRefresh)->Options()->LongStrings());
}

// Captures what the debug routine is handed: the label of each traced execution.
std::vector<std::string>& TracedLabels() {
  static std::vector<std::string> labels;
  return labels;
}
void RecordTrace(TObject*, const String& sql, TDAParams*, const String& label) {
  TracedLabels().push_back(label + ": " + Trim(sql).substr(0, 12));
}

TEST_F(DataSetUpdater, TheUpdatersStatementsAreTracedOnceUnderTheirKinds) {
  TracedLabels().clear();
  SetDebugDialogProc(&RecordTrace);
  Query->SetDebug(true);
  Rename("z");
  Query->Delete();
  Query->FieldByName("NAME")->SetDefaultExpression("upper('x')");
  TCustomDADataSet* custom = Updater()->PrepareCustomQuery("SELECT 0");
  auto* served = static_cast<TFakeRecordSet*>(custom->RecordSet());
  served->Columns = {{"A", dtAnsiText, 10}};
  served->Rows = {{"X"}};
  Query->Append();
  Query->Cancel();
  EXPECT_EQ(Updater()->ExecuteScalar("Get value", "SELECT 1"), Variant("X"));
  // Without Debug (and no monitor) nothing is traced.
  Query->SetDebug(false);
  Rename("y");
  SetDebugDialogProc(nullptr);
  const std::vector<std::string> expected = {"Update: UPDATE EMP\r\n", "Delete: DELETE FROM ",
                                             "Select default values: SELECT upper", "Get value: SELECT 1"};
  EXPECT_EQ(TracedLabels(), expected);
}

TEST_F(DataSetUpdater, AScalarIsTheFirstFieldOfTheFirstRowOrNull) {
  TCustomDADataSet* custom = Updater()->PrepareCustomQuery("SELECT 0");
  auto* served = static_cast<TFakeRecordSet*>(custom->RecordSet());
  served->Columns = {{"N", dtInt32}, {"M", dtInt32}};
  served->Rows = {{7, 8}, {9, 10}};
  EXPECT_EQ(Updater()->ExecuteScalar("Count", "SELECT N, M FROM T"), Variant(7));
  EXPECT_FALSE(custom->Active());
  served->Rows.clear();
  EXPECT_TRUE(VarIsNull(Updater()->ExecuteScalar("Count", "SELECT N FROM T")));
  Conn->Fake()->FailExecute = true;
  EXPECT_EQ(RaisedMessage<Exception>([&] { Updater()->ExecuteScalar("Count", "SELECT N FROM T"); }),
            "Statement failed");
  Conn->Fake()->FailExecute = false;
  // The failure gave the dataset's connection use back.
  served->Rows = {{1, 2}};
  EXPECT_EQ(Updater()->ExecuteScalar("Count", "SELECT N FROM T"), Variant(1));
}

TEST_F(DataSetUpdater, UnpreparingTheDatasetUnpreparesItsUpdateQueriesAndForgetsTheLock) {
  Rename("z");
  TCustomDADataSet* update = Updater()->UpdateQuery(stUpdate);
  ASSERT_NE(update, nullptr);
  update->Prepare();
  ASSERT_TRUE(update->Prepared());
  Query->Close();
  Query->Prepare();
  Query->UnPrepare();
  EXPECT_FALSE(update->Prepared());
  Query->Open();

  Query->SetLockMode(lmPessimistic);
  Query->Edit();
  ASSERT_NE(Updater()->LockTransaction(), nullptr);
  Updater()->UnprepareUpdateQueries();
  EXPECT_EQ(Updater()->LockTransaction(), nullptr);
  EXPECT_EQ(Updater()->LockState(), 0);
  Query->Cancel();
}

// Choosing, binding, running and reading back one statement take one use of the connection, so a
// connection in DisconnectedMode is made once for the statement and dropped after it.
TEST_F(DataSetUpdater, AStatementRunsInsideOneUseOfTheConnection) {
  const Integer idle = Conn->UseCount();
  Rename("z");
  Query->SetRefreshOptions(TRefreshOptions{roAfterUpdate});
  ServerRows = {{2, "Y"}};
  Query->Next();
  Rename("y");
  EXPECT_EQ(UsesDuring, (std::vector<Integer>{idle + 1, idle + 1, idle + 1}));
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "Y");
  EXPECT_EQ(Conn->UseCount(), idle);

  Query->Close();
  Query->SetRefreshOptions({});
  Conn->Options()->SetDisconnectedMode(true);
  Query->Open();
  Query->Last();
  ASSERT_FALSE(Conn->Connected());
  Conn->Fake()->Calls.clear();
  Rename("x");
  EXPECT_FALSE(Conn->Connected());
  Integer connects = 0;
  for (const std::string& call : Conn->Fake()->Calls) connects += call.rfind("Connect", 0) == 0 ? 1 : 0;
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(Statements.back(), "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=x | Old_ID=2");
}

// With PrepareUpdateSQL the update query is prepared once and runs prepared from post to post with
// each record's values; closing the dataset unprepares it. Without the option, in DisconnectedMode
// or in a batch, nothing stays prepared.
TEST_F(DataSetUpdater, PrepareUpdateSQLKeepsTheUpdateQueryPreparedUntilTheDatasetCloses) {
  const Integer idle = Conn->UseCount();
  Query->Options()->SetPrepareUpdateSQL(true);
  Rename("z");
  TCustomDADataSet* update = Updater()->UpdateQuery(stUpdate);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->Prepared());
  const TDalCommand* command = update->ServerCommand();
  Query->Next();
  Rename("y");
  EXPECT_TRUE(update->Prepared());
  EXPECT_EQ(update->ServerCommand(), command);
  EXPECT_EQ(Statements, (std::vector<std::string>{
                            "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=z | Old_ID=1",
                            "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=y | Old_ID=2"}));
  Query->Close();
  EXPECT_FALSE(update->Prepared());
  EXPECT_EQ(Conn->UseCount(), idle);

  // The option turned off lets the statement go at its next run.
  Query->Open();
  Rename("x");
  EXPECT_TRUE(update->Prepared());
  Query->Options()->SetPrepareUpdateSQL(false);
  Rename("w");
  EXPECT_FALSE(update->Prepared());

  Query->Close();
  Query->Options()->SetPrepareUpdateSQL(true);
  Conn->Options()->SetDisconnectedMode(true);
  Query->Open();
  Query->Last();
  Rename("v");
  EXPECT_FALSE(update->Prepared());
  EXPECT_FALSE(Conn->Connected());
}

// A parameter is typed from the column's description: its kind, sub-type, national flag,
// encryptor, length and scale.
TEST_F(DataSetUpdater, AParameterTakesItsTypeFromTheColumnsDescription) {
  struct Case {
    Word dataType;
    Word length;
    bool fixed;
    TFieldType type;
    Word subType;
  };
  const Case cases[] = {
      {dtAnsiText, 10, false, ftString, dtAnsiText},
      {dtAnsiText, 10, true, ftFixedChar, dtAnsiText},
      {dtWideText, 5, true, ftFixedWideChar, dtWideText},
      {dtMemo, 255, false, ftMemo, dtMemo},
      {dtMemo, 300, false, ftString, dtMemo},
      {dtWideMemo, 256, false, ftWideString, dtWideMemo},
      {dtInt8, 0, false, ftSmallint, dtInt8},
      {dtInt64, 0, false, ftLargeint, dtInt64},
  };
  TOwned<TDAParams> params = MakeOwned<TDAParams>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataType) + " " + std::to_string(c.length) + " " + std::to_string(c.fixed));
    TOwned<TDalFieldDesc> desc = MakeOwned<TDalFieldDesc>(AsDataClass(TDalRecordSet::StaticClass()));
    desc->SetDataType(c.dataType);
    desc->SetLength(c.length);
    desc->SetFixed(c.fixed);
    TDAParam* param = params->CreateParam(ftUnknown, "P", ptInput);
    Query->AssignFieldType(param, desc.get());
    EXPECT_EQ(param->DataType(), c.type);
    EXPECT_EQ(param->SubDataType(), c.subType);
    EXPECT_EQ(param->GetSize(), c.length);
    params->Clear();
  }
  // A set sub-type, the national flag, the encryptor and the scale go along; a value held already
  // survives the change of type.
  TOwned<TDalFieldDesc> desc = MakeOwned<TDalFieldDesc>(AsDataClass(TDalRecordSet::StaticClass()));
  desc->SetDataType(dtBcd);
  desc->SetLength(18);
  desc->SetScale(4);
  desc->SetSubDataType(dtCurrency);
  desc->SetIsNational(true);
  desc->SetEncryptProc(MakeMethod<&DataSetUpdater::NoEncryption>(this));
  TDAParam* param = params->CreateParam(ftString, "P", ptInput);
  param->SetValue("12.5");
  Query->AssignFieldType(param, desc.get());
  EXPECT_EQ(param->DataType(), ftBCD);
  EXPECT_EQ(param->SubDataType(), dtCurrency);
  EXPECT_TRUE(param->National());
  EXPECT_TRUE(static_cast<bool>(param->Encryptor()));
  EXPECT_EQ(param->GetSize(), 18);
  EXPECT_EQ(param->NumericScale(), 4);
  EXPECT_EQ(param->AsFloat(), 12.5);
}

// A memo goes to the statement as the record's own blob (no copy), its old value as the content
// before the edit; a memo column long enough to travel as a string keeps its value and is sized
// for it in bytes.
TEST_F(DataSetUpdater, AMemoParameterSharesTheRecordsBlobAndItsOldValueIsTheContentBeforeTheEdit) {
  Query->Close();
  RecordSet()->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"MEMO", dtMemo}, {"NOTE", dtMemo, 300}};
  RecordSet()->Rows = {{1, "a", "first", "n"}};
  Query->StatementSQL(stUpdate)->SetText(
      "UPDATE EMP SET MEMO = :MEMO, NOTE = :NOTE WHERE ID = :OLD_ID AND MEMO = :OLD_MEMO");
  Query->BeforeUpdateExecute = MakeMethod<&DataSetUpdater::CaptureParams>(this);
  Query->Open();
  Query->Edit();
  Query->FieldByName("MEMO")->SetAsString("second");
  const std::string note(400, 'x');
  Query->FieldByName("NOTE")->SetAsString(note);
  TBlob* memo = Query->GetBlob("MEMO");
  Query->Post();
  ASSERT_EQ(Captured.size(), 4u);
  EXPECT_EQ(Captured[0].type, ftMemo);
  EXPECT_EQ(Captured[0].object, memo);
  EXPECT_EQ(Captured[0].value, "second");
  EXPECT_EQ(Captured[1].type, ftString);
  EXPECT_EQ(Captured[1].value, note);
  EXPECT_EQ(Captured[1].size, 400);
  EXPECT_EQ(Captured[3].name, "OLD_MEMO");
  EXPECT_EQ(Captured[3].value, "first");
  EXPECT_NE(Captured[3].object, memo);
  EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "second");
  // After the run the statement lets the record's blob go.
  EXPECT_EQ(Updater()->UpdateQuery(stUpdate)->Params()->Items(0)->GetObject()->RefCount(), 1);
}

// A large integer written through its new value stays exact beyond 2^31 and 2^53.
TEST_F(DataSetUpdater, ALargeIntegersNewValueIsExact) {
  Query->Close();
  RecordSet()->Columns = {{"ID", dtInt32}, {"BIG", dtInt64}};
  RecordSet()->Rows = {{1, Int64{5}}};
  Query->Open();
  TField* big = Query->FieldByName("BIG");
  const std::pair<Variant, std::string> cases[] = {
      {Variant(Int64{2147483648}), "2147483648"},
      {Variant(Int64{9007199254740993}), "9007199254740993"},
      {Variant(std::numeric_limits<Int64>::max()), "9223372036854775807"},
      {Variant(std::numeric_limits<Int64>::min()), "-9223372036854775808"},
      {Variant("9007199254740995"), "9007199254740995"},
      {Null(), ""},
  };
  Query->Edit();
  for (const auto& [value, text] : cases) {
    big->SetNewValue(value);
    EXPECT_EQ(big->AsString(), text);
    EXPECT_EQ(big->IsNull(), text.empty());
  }
  big->SetNewValue(Variant(Int64{9007199254740993}));
  Query->Post();
  EXPECT_EQ(Statements.back(),
            "UPDATE EMP\r\nSET\r\n  BIG = ?\r\nWHERE\r\n  ID = ? | BIG=9007199254740993 | Old_ID=1");
}

// With the connection's ConvertEOL a memo reads with CR LF line ends, without the reading
// counting as a change of the record.
TEST_F(DataSetUpdater, AMemoReadsWithCRLFWhenTheConnectionConvertsLineEnds) {
  Query->Close();
  RecordSet()->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"MEMO", dtMemo}, {"WIDE", dtWideMemo}};
  RecordSet()->Rows = {{1, "a", "x\ny\r\nz", WideString(u"k\nl")}};
  Query->Open();
  EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "x\ny\r\nz");
  Conn->SetConvertEOL(true);
  EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "x\r\ny\r\nz");
  EXPECT_EQ(Query->FieldByName("WIDE")->AsWideString(), u"k\r\nl");
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "a");
  Query->Edit();
  EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "x\r\ny\r\nz");
  Query->FieldByName("NAME")->SetAsString("b");
  Query->Post();
  EXPECT_EQ(Statements.back(), "UPDATE EMP\r\nSET\r\n  NAME = ?\r\nWHERE\r\n  ID = ? | NAME=b | Old_ID=1");
  // What the user writes is kept as written.
  Query->Edit();
  Query->FieldByName("MEMO")->SetAsString("p\nq");
  TBlob* memo = Query->GetBlob("MEMO");
  EXPECT_EQ(memo->GetAsString(), "p\nq");
  Query->Cancel();
}

// Text in the record and text in the string heap, both read in place, read with CR LF line ends
// while the connection converts them, in the browse state, in the edit buffer and as old values;
// and as stored once it stops.
TEST_F(DataSetUpdater, TextReadsWithCRLFWhileTheConnectionConvertsLineEnds) {
  Query->Close();
  RecordSet()->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtAnsiTextRef, 40}};
  RecordSet()->Rows = {{1, "a\nb", "x\ny\r\nz"}};
  Query->Open();
  ASSERT_EQ(RecordSet()->FieldByName("NAME")->PlainForm(), pfAnsiText);
  ASSERT_EQ(RecordSet()->FieldByName("NOTE")->PlainForm(), pfAnsiTextRef);
  for (const bool convert : {true, false}) {
    SCOPED_TRACE(convert ? "CR LF" : "as stored");
    Conn->SetConvertEOL(convert);
    const char* const name = convert ? "a\r\nb" : "a\nb";
    const char* const note = convert ? "x\r\ny\r\nz" : "x\ny\r\nz";
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), name);
    EXPECT_EQ(Query->FieldByName("NOTE")->AsString(), note);
    Query->Edit();
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), name);
    EXPECT_EQ(Query->FieldByName("NOTE")->AsString(), note);
    EXPECT_EQ(VarToStr(Query->FieldByName("NOTE")->OldValue()), note);
    Query->Cancel();
  }
}

TEST_F(DataSetUpdater, SortingAndFilteringAreRefusedWhereTheRowsCannotBeHeld) {
  // Smart fetch with a live block lets rows go that a local sort would need.
  Query->Close();
  Query->SmartFetch()->SetEnabled(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->SetIndexFieldNames("NAME"); }),
            "IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode");
  Query->SetIndexFieldNames("");
  Query->SmartFetch()->SetLiveBlock(false);
  Query->SetIndexFieldNames("NAME");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->SmartFetch()->SetLiveBlock(true); }),
            "IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode");
  Query->SetIndexFieldNames("");
  Query->SmartFetch()->SetEnabled(false);
  Query->SmartFetch()->SetLiveBlock(true);
  Query->Open();
  EXPECT_THROW(Query->SmartFetch()->SetEnabled(true), EDatabaseError);

  // A clone reads another dataset's rows: it neither sorts nor filters them.
  TOwned<TCustomDADataSet> clone = MakeOwned<TCustomDADataSet>(nullptr);
  clone->SetConnection(Conn.get());
  clone->CheckConnected();
  clone->SQL()->SetText("SELECT * FROM EMP");
  clone->AssignDataFrom(Query.get());
  ASSERT_TRUE(clone->Active());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { clone->SetIndexFieldNames("NAME"); }),
            "IndexFieldNames cannot be used with a cloned cursor");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { clone->SetFiltered(true); }),
            "Filter cannot be used with a cloned cursor");
  clone.reset();
}

TEST_F(DataSetUpdater, FilteringKeepsTheCurrentRecordWhileTheFilterLetsItThrough) {
  Query->Close();
  RecordSet()->Rows = {{1, "a"}, {2, "b"}, {3, "a"}};
  Query->Open();
  Query->SetFilter("NAME = 'a'");
  Query->Last();
  Query->SetFiltered(true);
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 3);
  Query->First();
  Query->SetFiltered(false);
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 1);
  Query->Next();
  // The record the filter drops leaves the first one current.
  Query->SetFiltered(true);
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 1);
}

}  // namespace
}  // namespace halvoy
