// The query dataset's parameters: scanned from its final SQL, and their values written to the
// server command's descriptions before every run (prepare, open, execute, refresh, detail refresh);
// and what it tells the SQL monitor of those runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"

namespace halvoy {
namespace {

using test::TFakeCommand;
using test::TFakeDAConnection;
using test::TFakeRecordSet;

// Each test starts with a connected query over one integer column, ID, and two rows, 1 and 2, and
// with no SQL text. The fake serves these rows whatever the statement says, so the tests look at
// parameters and bound values, not at which rows a condition selects.
class QueryParams : public ::testing::Test {
 protected:
  QueryParams() {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    Rows(Query.get())->Columns = {{"ID", dtInt32}};
    Rows(Query.get())->Rows = {{1}, {2}};
  }
  // Takes the dataset as an argument because the master-detail test also fills a second one. The
  // cast is unchecked, so it holds only for datasets on a TFakeDAConnection.
  static TFakeRecordSet* Rows(TCustomDADataSet* dataSet) {
    return static_cast<TFakeRecordSet*>(dataSet->RecordSet());
  }
  // The value the command holds for its n-th marker.
  Variant Bound(Integer index) const { return Query->ServerCommand()->Params()->GetItem(index)->GetValue(); }

  // Must stay declared before Query: Query's initializer calls Conn->CreateDataSet(), and members
  // are destroyed in reverse order, so the query goes while its connection still exists.
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = Conn->CreateDataSet();
};

TEST_F(QueryParams, TextChangeMakesTheParametersKeepingValuesByName) {
  Query->SQL()->SetText("SELECT * FROM t WHERE a = :A AND b = :B");
  ASSERT_EQ(Query->Params()->Count(), 2);
  Query->Params()->ParamByName("B")->SetAsInteger(5);
  // Of A and B only B is still named, so it moves to index 0 and keeps its 5, A goes, and C
  // arrives without a value.
  Query->SQL()->SetText("SELECT * FROM t WHERE b = :B AND c = :C");
  ASSERT_EQ(Query->Params()->Count(), 2);
  EXPECT_EQ(Query->Params()->Items(0)->Name(), "B");
  EXPECT_EQ(Query->Params()->ParamByName("B")->AsInteger(), 5);
  EXPECT_TRUE(Query->Params()->ParamByName("C")->IsNull());
  // The lookup ignores case, so "c" finds C, and a name that is gone gives null instead of
  // raising.
  EXPECT_EQ(Query->FindParam("c"), Query->Params()->Items(1));
  EXPECT_EQ(Query->FindParam("A"), nullptr);
  // A text without markers drops them all; the next one with markers makes its own.
  Query->SQL()->SetText("SELECT * FROM t WHERE b = 5");
  EXPECT_EQ(Query->Params()->Count(), 0);
  Query->SQL()->SetText("SELECT * FROM t");
  EXPECT_EQ(Query->Params()->Count(), 0);
  Query->SQL()->SetText("SELECT * FROM t WHERE c = :C");
  ASSERT_EQ(Query->Params()->Count(), 1);
  EXPECT_EQ(Query->Params()->Items(0)->Name(), "C");
}

TEST_F(QueryParams, TextSetWithoutAConnectionGetsItsParametersWhenOneIsSet) {
  // Made without the connection's CreateDataSet, so nothing can scan the text yet. SetConnection
  // alone has to bring the parameter; neither a prepare nor an open follows.
  TOwned<TCustomDADataSet> lone = MakeOwned<TCustomDADataSet>(nullptr);
  lone->SQL()->SetText("SELECT * FROM t WHERE id = :ID");
  EXPECT_EQ(lone->Params()->Count(), 0);
  lone->SetConnection(Conn.get());
  EXPECT_NE(lone->Params()->FindParam("ID"), nullptr);
}

TEST_F(QueryParams, ParamCheckTurnedOnScansTheText) {
  Query->SetParamCheck(false);
  Query->SQL()->SetText("SELECT * FROM t WHERE id = :ID");
  EXPECT_EQ(Query->Params()->Count(), 0);
  Query->SetParamCheck(true);
  ASSERT_NE(Query->Params()->FindParam("ID"), nullptr);
  Query->Params()->ParamByName("ID")->SetAsInteger(4);
  // Setting the value it already has must not cost the parameter its 4.
  Query->SetParamCheck(true);
  EXPECT_EQ(Query->Params()->ParamByName("ID")->AsInteger(), 4);
}

// Each run gets a different number, 1 to 4, so a value left over from the run before would show.
// The runs are an open after Prepare, a refresh, an open that was not prepared first, and an
// Execute of another statement.
TEST_F(QueryParams, EveryRunSendsTheCurrentValues) {
  Query->SQL()->SetText("SELECT * FROM t WHERE id = :ID");
  Query->Params()->ParamByName("ID")->SetAsInteger(1);
  Query->Prepare();
  Query->Open();
  EXPECT_EQ(VarToInteger(Bound(0)), 1);
  Query->Params()->ParamByName("ID")->SetAsInteger(2);
  Query->Refresh();
  EXPECT_EQ(VarToInteger(Bound(0)), 2);
  Query->Close();
  Query->UnPrepare();
  Query->Params()->ParamByName("ID")->SetAsInteger(3);
  Query->Open();
  EXPECT_EQ(VarToInteger(Bound(0)), 3);
  Query->Close();
  Query->SQL()->SetText("DELETE FROM t WHERE id = :ID");
  Query->Params()->ParamByName("ID")->SetAsInteger(4);
  Query->Execute();
  EXPECT_EQ(VarToInteger(Bound(0)), 4);
  // The fake logs the text the server command ran, where the named marker has become a question
  // mark.
  EXPECT_EQ(Conn->Fake()->Calls.back(), "Execute DELETE FROM t WHERE id = ?");
}

// The fake command describes every marker: a name used twice is one parameter, and each of its
// markers is bound, before and after the collection is changed by hand.
TEST_F(QueryParams, ANameUsedTwiceIsOneParameterBoundAtEachMarker) {
  // The markers stand in the order A, B, A: two parameters in the collection, but three
  // descriptions on the command, with A's 7 at positions 0 and 2.
  Query->SQL()->SetText("SELECT * FROM t WHERE a = :A OR b = :B OR c = :A");
  ASSERT_EQ(Query->Params()->Count(), 2);
  Query->Params()->ParamByName("A")->SetAsInteger(7);
  Query->Params()->ParamByName("B")->SetAsInteger(8);
  Query->Open();
  ASSERT_EQ(Query->ServerCommand()->Params()->Count(), 3);
  EXPECT_EQ(VarToInteger(Bound(0)), 7);
  EXPECT_EQ(VarToInteger(Bound(1)), 8);
  EXPECT_EQ(VarToInteger(Bound(2)), 7);
  Query->Close();
  // A collection of one parameter per marker binds each marker to its own.
  Query->Params()->Clear();
  // With one item per marker the binding goes by position and gives 1, 2, 3. A lookup by name
  // would find the first A for both of its markers and give 1, 2, 1.
  for (const auto& [name, value] : {std::pair{"A", 1}, std::pair{"B", 2}, std::pair{"A", 3}}) {
    auto* param = static_cast<TDAParam*>(Query->Params()->Add());
    param->SetName(name);
    param->SetAsInteger(value);
  }
  // The text is not set again before this open, since a new scan would merge the two A items into
  // one.
  Query->Open();
  ASSERT_EQ(Query->ServerCommand()->Params()->Count(), 3);
  EXPECT_EQ(VarToInteger(Bound(0)), 1);
  EXPECT_EQ(VarToInteger(Bound(1)), 2);
  EXPECT_EQ(VarToInteger(Bound(2)), 3);
}

TEST_F(QueryParams, AParameterWithoutValueBindsNull) {
  Query->SQL()->SetText("DELETE FROM t WHERE id = :ID");
  Query->Execute();
  EXPECT_TRUE(Query->ServerCommand()->Params()->GetItem(0)->GetNull());
}

TEST_F(QueryParams, TheDetailGetsItsMasterParameterAndRunsWithTheMastersValue) {
  TOwned<TCustomDADataSet> master = Conn->CreateDataSet();
  master->CheckConnected();
  Rows(master.get())->Columns = {{"DEPTNO", dtInt32}};
  Rows(master.get())->Rows = {{10}, {20}};
  master->SQL()->SetText("SELECT * FROM dept");
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  // The detail's own text has no marker. The DEPTNO parameter comes from the link, whose condition
  // is added to the final SQL.
  Query->SQL()->SetText("SELECT * FROM emp");
  Query->SetMasterFields("DEPTNO");
  Query->SetDetailFields("DEPTNO");
  Query->SetMasterSource(source.get());
  master->Open();
  Query->Open();
  EXPECT_EQ(VarToInteger(Query->Params()->ParamByName("DEPTNO")->Value()), 10);
  EXPECT_EQ(VarToInteger(Bound(0)), 10);
  // Nothing is called on the detail here: the master's move from 10 to 20 alone makes it run again
  // with the new value.
  master->Next();
  EXPECT_EQ(VarToInteger(Bound(0)), 20);
  // Query is a fixture member and outlives the local source and master, so it is closed and
  // unlinked before they are destroyed.
  Query->Close();
  Query->SetMasterSource(nullptr);
}

// Show is installed as a plain function and can carry no state of its own, so its lines are
// collected in this static list. The list lasts for the whole process, hence the Clear at the
// start of the test.
std::vector<std::string>& Shown() {
  static std::vector<std::string> shown;
  return shown;
}

// Writes one line per call, such as "Prepare: SELECT * FROM t WHERE id = :ID (1)", with the number
// of parameters in brackets. The brackets are left out when no collection is passed, which keeps
// that case apart from an empty one, "(0)".
void Show(TObject*, const String& sql, TDAParams* params, const String& label) {
  Shown().push_back(label + ": " + sql +
                    (params != nullptr ? " (" + std::to_string(params->Count()) + ")" : ""));
}

TEST_F(QueryParams, DebugShowsEachRunWithTheFinalSQL) {
  Shown().clear();
  SetDebugDialogProc(&Show);
  Query->SQL()->SetText("SELECT * FROM t WHERE id = :ID");
  // Debug is still off, so this open and close must add nothing to the list although the procedure
  // is already installed.
  Query->Open();
  Query->Close();
  Query->SetDebug(true);
  Query->Prepare();
  Query->Open();
  Query->Refresh();
  Query->Close();
  Query->UnPrepare();
  Query->SQL()->SetText("DELETE FROM t");
  Query->Execute();
  // Taken out before the comparison, so that datasets of later tests do not go on calling Show.
  SetDebugDialogProc(nullptr);
  // Closing the query and changing its text add no line, and opening the prepared query adds only
  // an Execute, not a second Prepare. The text shown keeps the name :ID, unlike the one sent to
  // the server.
  EXPECT_EQ(Shown(),
            (std::vector<std::string>{
                "Prepare: SELECT * FROM t WHERE id = :ID (1)", "Execute: SELECT * FROM t WHERE id = :ID (1)",
                "Refresh: SELECT * FROM t WHERE id = :ID (1)",
                "Unprepare: SELECT * FROM t WHERE id = :ID (1)", "Execute: DELETE FROM t (0)"}));
}

}  // namespace
}  // namespace halvoy
