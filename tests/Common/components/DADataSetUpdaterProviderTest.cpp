/*
 * Drives the methods a provider calls on a dataset (PSExecuteStatement, PSSetParams, PSReset,
 * PSUpdateRecord and the transaction pair) and checks what reaches a fake connection. The fixture
 * supplies the open Query, its connection Conn, the transaction log behind Tr() and the Rows count
 * that fake statements report. Tests clear the Calls logs just before the step under test, so what
 * they then read belongs to that step. The last test installs its own updater and follows the
 * connection's use count through edit, post, cancel and lock. Settings left by one step often
 * decide the outcome of the next, so the order of steps matters.
 */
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
using test::TFakeCommand;
using test::TFakeRecordSet;

TEST_F(DataSetUpdater, ProviderStatementsNumberTheirMarkersAndRunInTheUpdateTransaction) {
  TOwned<TDATransaction> updates(Create<test::TFakeDATransaction>(nullptr));
  updates->SetDefaultConnection(Conn.get());
  Conn->MultipleTransactions = true;
  Query->SetUpdateTransaction(updates.get());
  struct Case {
    const char* sql;
    const char* sent;
  };
  // Only question marks outside literals and comments are markers, numbered from 1. In the second
  // case the quoted one and the one after the dashes stay, so the single marker in the condition
  // becomes :1.
  const Case cases[] = {
      {"UPDATE T SET A = ? WHERE B = ?", "UPDATE T SET A = :1 WHERE B = :2"},
      {"SELECT '?' FROM T WHERE A = ? -- ?", "SELECT '?' FROM T WHERE A = :1 -- ?"},
      {"DELETE FROM T", "DELETE FROM T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParams given;
    // The direction is left unknown on purpose: the parameter must arrive as ptInput, or the check
    // on Items(0) below fails.
    given.CreateParam(ftString, "A", ptUnknown)->SetValue("x");
    given.CreateParam(ftInteger, "B", ptInput)->SetValue(5);
    Conn->Fake()->Calls.clear();
    Query->PSExecuteStatement(c.sql, &given);
    ASSERT_FALSE(Conn->Fake()->Calls.empty());
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(Conn->Fake()->Calls.back().rfind("Execute ", 0), 0u);
    TCustomDADataSet* custom = Updater()->UpdateQuery(stCustom);
    EXPECT_EQ(Trim(custom->SQL()->Text()), c.sent);
    EXPECT_EQ(custom->Transaction(), updates.get());
    TDAParams* sent = custom->Params();
    // Both parameters are passed on whatever the text uses, so the count is 2 even for the DELETE
    // without markers. They are renamed by position: A becomes 1 and B becomes 2.
    ASSERT_EQ(sent->Count(), 2);
    EXPECT_EQ(sent->Items(0)->Name(), "1");
    EXPECT_EQ(sent->Items(0)->ParamType(), ptInput);
    EXPECT_EQ(VarToStr(sent->Items(0)->Value()), "x");
    EXPECT_EQ(sent->Items(1)->Name(), "2");
    EXPECT_EQ(sent->Items(1)->AsInteger(), 5);
  }
  // The rows affected come back.
  static_cast<TFakeCommand*>(Updater()->UpdateQuery(stCustom)->ServerCommand())->RowsAffected = 3;
  // The count of 3 comes back because this call runs on the same stCustom query, and so the same
  // server command, that the loop above used. A null list stands for no parameters.
  EXPECT_EQ(Query->PSExecuteStatement("DELETE FROM T", nullptr), 3);

  // With a result set the statement runs on a new dataset of the connection, which the caller owns.
  TOwned<TDataSet> result;
  Conn->Fake()->Calls.clear();
  TParams one;
  one.CreateParam(ftInteger, "ID", ptInput)->SetValue(1);
  Query->PSExecuteStatement("UPDATE T SET A = 1 WHERE ID = ?", &one, &result);
  auto* rows = dynamic_cast<TCustomDADataSet*>(result.get());
  ASSERT_NE(rows, nullptr);
  EXPECT_NE(rows, Updater()->UpdateQuery(stCustom));
  // The two texts differ by design: the log shows the statement with its plain marker, while the
  // dataset's SQL holds the numbered form.
  EXPECT_EQ(Conn->Fake()->Calls.back(), "Execute UPDATE T SET A = 1 WHERE ID = ?");
  EXPECT_EQ(Trim(rows->SQL()->Text()), "UPDATE T SET A = 1 WHERE ID = :1");
  EXPECT_EQ(rows->Params()->Items(0)->AsInteger(), 1);
  // Query belongs to the fixture and outlives the local transaction, so the reference is dropped
  // before that transaction is destroyed.
  Query->SetUpdateTransaction(nullptr);
}

TEST_F(DataSetUpdater, TheProviderInterfaceAnswersForTheDataset) {
  EXPECT_TRUE(Query->PSIsSQLBased());
  EXPECT_TRUE(Query->PSIsSQLSupported());
  EXPECT_EQ(Query->PSGetQuoteChar(), "\"");
  EXPECT_EQ(Query->PSGetParams(), Query->Params());
  // An empty command text is ignored, and the SELECT already set stays.
  Query->PSSetCommandText("");
  EXPECT_EQ(Trim(Query->SQL()->Text()), "SELECT * FROM EMP");
  Query->PSSetCommandText("SELECT * FROM EMP WHERE ID = :A AND NAME = :B OR ID = :C");
  ASSERT_EQ(Query->Params()->Count(), 3);

  // Fewer parameters go by name, else by place.
  TParams two;
  two.CreateParam(ftInteger, "C", ptInput)->SetValue(3);
  two.CreateParam(ftString, "Z", ptInput)->SetValue("by place");
  // C matches by name and sets the third parameter to 3. Z matches no name, so its index 1 puts it
  // into B. Nothing is left for A, which stays null.
  Query->PSSetParams(&two);
  EXPECT_TRUE(Query->Params()->Items(0)->IsNull());
  EXPECT_EQ(VarToStr(Query->Params()->Items(1)->Value()), "by place");
  EXPECT_EQ(Query->Params()->Items(2)->AsInteger(), 3);
  // As many or more replace the dataset's.
  TParams three;
  // Four against three replaces the whole list, names included, although the text has only three
  // markers.
  for (const char* name : {"X", "Y", "Z", "W"}) three.CreateParam(ftInteger, name, ptInput)->SetValue(1);
  Query->PSSetParams(&three);
  ASSERT_EQ(Query->Params()->Count(), 4);
  EXPECT_EQ(Query->Params()->Items(3)->Name(), "W");
  // An empty list changes nothing.
  TParams none;
  Query->PSSetParams(&none);
  EXPECT_EQ(Query->Params()->Count(), 4);

  // PSReset opens an open dataset again on its current text.
  Query->PSSetCommandText("SELECT * FROM EMP");
  Query->Open();
  // The rows change behind the open dataset, so a count of 3 shows that PSReset read them again.
  RecordSet()->Rows = {{1, "a"}, {2, "b"}, {3, "c"}};
  Query->PSReset();
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 3);
  Query->Close();
  Query->PSReset();
  EXPECT_FALSE(Query->Active());
}

TEST_F(DataSetUpdater, AProviderStartsAndEndsTransactionsOnlyWhileNobodyElseCommits) {
  struct Case {
    bool datasetAutoCommit;
    bool connectionAutoCommit;
    bool commit;
    TFakeCalls calls;
  };
  // A transaction is started only with both auto-commit flags on. With one of them off, neither
  // the start nor the end reaches the transaction, and the commit flag has no effect.
  const Case cases[] = {
      {true, true, true, {"Start", "Commit"}},
      {true, true, false, {"Start", "Rollback"}},
      {false, true, true, {}},
      {true, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.datasetAutoCommit) + std::to_string(c.connectionAutoCommit));
    Query->SetAutoCommit(c.datasetAutoCommit);
    Conn->SetAutoCommit(c.connectionAutoCommit);
    Tr()->Calls.clear();
    Query->PSStartTransaction();
    // The expected call list doubles as the flag: an empty one means no transaction was started.
    EXPECT_EQ(Query->PSInTransaction(), !c.calls.empty());
    Query->PSEndTransaction(c.commit);
    EXPECT_FALSE(Query->PSInTransaction());
    EXPECT_EQ(Tr()->Calls, c.calls);
  }
}

TEST_F(DataSetUpdater, ADeltaRowGoesThroughTheDatasetsOwnTextOnly) {
  // The provider's delta: a second query whose current record was edited.
  TOwned<TCustomDADataSet> delta = MakeOwned<TCustomDADataSet>(nullptr);
  delta->SetConnection(Conn.get());
  delta->CheckConnected();
  auto* deltaRows = static_cast<TFakeRecordSet*>(delta->RecordSet());
  deltaRows->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
  deltaRows->Rows = {{1, "a"}};
  delta->SQL()->SetText("SELECT * FROM EMP");
  delta->Open();
  delta->Edit();
  // The edit is left unposted, so the delta carries both values: NAME is now z, while the old ID
  // is still 1.
  delta->FieldByName("NAME")->SetAsString("z");

  // No text of its own: nothing generated, nothing sent.
  EXPECT_FALSE(Query->PSUpdateRecord(ukModify, delta.get()));
  EXPECT_TRUE(Statements.empty());
  EXPECT_EQ(Conn->Fake()->Calls.back().rfind("Execute UPDATE", 0), std::string::npos);

  // NAME binds the edited value and the OLD_ prefix the value before the edit. GONE has no column
  // in the delta and is sent as null instead of raising an error.
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID AND X = :GONE");
  Conn->Fake()->Calls.clear();
  EXPECT_TRUE(Query->PSUpdateRecord(ukModify, delta.get()));
  ASSERT_FALSE(Conn->Fake()->Calls.empty());
  EXPECT_EQ(Conn->Fake()->Calls.back(), "Execute UPDATE EMP SET NAME = ? WHERE ID = ? AND X = ?");
  TDAParams* sent = Updater()->UpdateQuery(stUpdate)->Params();
  EXPECT_EQ(VarToStr(sent->ParamByName("NAME")->Value()), "z");
  EXPECT_EQ(sent->ParamByName("OLD_ID")->AsInteger(), 1);
  EXPECT_TRUE(sent->ParamByName("GONE")->IsNull());

  // OnUpdateRecord that applies the row is the end of it.
  Conn->Fake()->Calls.clear();
  Query->OnUpdateRecord = MakeMethod<&DataSetUpdater::ApplyDelta>(this);
  EXPECT_TRUE(Query->PSUpdateRecord(ukModify, delta.get()));
  EXPECT_TRUE(Conn->Fake()->Calls.empty());
  // The handler is given the delta, not the dataset whose method was called.
  EXPECT_EQ(Handled, delta.get());
  // One that leaves it failed lets the updater send it.
  ApplyAction = uaFail;
  EXPECT_TRUE(Query->PSUpdateRecord(ukModify, delta.get()));
  EXPECT_FALSE(Conn->Fake()->Calls.empty());
  delta->Cancel();
}

// A provider's updater whose inserts and edits hold the connection from their start to their end.
class THoldingUpdater : public TDADataSetUpdater {
 public:
  using TDADataSetUpdater::TDADataSetUpdater;
  // Both answers come from plain fields, so the test can switch the holding off later on the
  // installed updater.
  bool NeedInsertCheck() const override { return Insert; }
  bool NeedUpdateCheck() const override { return Edit; }
  bool Insert = true;
  bool Edit = true;
};

TEST_F(DataSetUpdater, AnEditHoldsTheConnectionUntilItsPostOrCancelWhenTheUpdaterSaysSo) {
  auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
  auto* updater = Create<THoldingUpdater>(service);
  service->SetDataSetUpdater(updater);
  // Later counts are compared with this one, so uses already held by the fixture do not matter.
  const Integer idle = Conn->UseCount();
  struct Case {
    bool insert;
    bool post;
  };
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.insert) + std::to_string(c.post));
    if (c.insert) {
      Query->Append();
      Query->FieldByName("ID")->SetAsInteger(9);
    } else {
      Query->Edit();
    }
    Query->FieldByName("NAME")->SetAsString("h");
    EXPECT_EQ(Conn->UseCount(), idle + 1);
    if (c.post)
      Query->Post();
    else
      Query->Cancel();
    EXPECT_EQ(Conn->UseCount(), idle);
  }
  // A post that fails keeps the edit open and its use held until the cancel.
  Query->Edit();
  Query->FieldByName("NAME")->SetAsString("f");
  // The update now reports no row, which makes the post fail. The value stays 0 until it is set
  // back to 1 below, and that is also why the pessimistic lock fails.
  Rows = 0;
  EXPECT_THROW(Query->Post(), EDatabaseError);
  EXPECT_EQ(Conn->UseCount(), idle + 1);
  Query->Cancel();
  EXPECT_EQ(Conn->UseCount(), idle);
  // A pessimistic lock that fails at the edit gives back every use it and the edit took.
  Query->SetLockMode(lmPessimistic);
  Query->StatementSQL(stLock)->SetText("UPDATE EMP SET ID = ID WHERE ID = :OLD_ID");
  EXPECT_THROW(Query->Edit(), EDatabaseError);
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_EQ(Conn->UseCount(), idle);
  Rows = 1;
  Query->Edit();
  // A lock that succeeds adds no lasting use of its own: edit and lock together still count one.
  EXPECT_EQ(Conn->UseCount(), idle + 1);
  Query->Cancel();
  EXPECT_EQ(Conn->UseCount(), idle);
  // An optimistic lock waits for the post, so the cancelled edit below runs no lock statement and
  // the count shows the edit alone.
  Query->SetLockMode(lmOptimistic);
  // The base updater holds nothing.
  updater->Insert = updater->Edit = false;
  Query->Edit();
  EXPECT_EQ(Conn->UseCount(), idle);
  Query->Cancel();
}

}  // namespace
}  // namespace halvoy
