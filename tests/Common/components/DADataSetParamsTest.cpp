// The query dataset's parameters: scanned from its final SQL, and their values written to the
// server command's descriptions before every run (prepare, open, execute, refresh, detail refresh).
#include <gtest/gtest.h>

#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"

namespace halvoy {
namespace {

using test::TFakeCommand;
using test::TFakeDAConnection;
using test::TFakeRecordSet;

class QueryParams : public ::testing::Test {
 protected:
  QueryParams() {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    Rows(Query.get())->Columns = {{"ID", dtInt32}};
    Rows(Query.get())->Rows = {{1}, {2}};
  }
  static TFakeRecordSet* Rows(TCustomDADataSet* dataSet) {
    return static_cast<TFakeRecordSet*>(dataSet->RecordSet());
  }
  // The value the command holds for its n-th marker.
  Variant Bound(Integer index) const { return Query->ServerCommand()->Params()->GetItem(index)->GetValue(); }

  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = Conn->CreateDataSet();
};

TEST_F(QueryParams, TextChangeMakesTheParametersKeepingValuesByName) {
  Query->SQL()->SetText("SELECT * FROM t WHERE a = :A AND b = :B");
  ASSERT_EQ(Query->Params()->Count(), 2);
  Query->Params()->ParamByName("B")->SetAsInteger(5);
  Query->SQL()->SetText("SELECT * FROM t WHERE b = :B AND c = :C");
  ASSERT_EQ(Query->Params()->Count(), 2);
  EXPECT_EQ(Query->Params()->Items(0)->Name(), "B");
  EXPECT_EQ(Query->Params()->ParamByName("B")->AsInteger(), 5);
  EXPECT_TRUE(Query->Params()->ParamByName("C")->IsNull());
}

TEST_F(QueryParams, TextSetWithoutAConnectionGetsItsParametersWhenOneIsSet) {
  TOwned<TCustomDADataSet> lone = MakeOwned<TCustomDADataSet>(nullptr);
  lone->SQL()->SetText("SELECT * FROM t WHERE id = :ID");
  EXPECT_EQ(lone->Params()->Count(), 0);
  lone->SetConnection(Conn.get());
  EXPECT_NE(lone->Params()->FindParam("ID"), nullptr);
}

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
  EXPECT_EQ(Conn->Fake()->Calls.back(), "Execute DELETE FROM t WHERE id = ?");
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
  Query->SQL()->SetText("SELECT * FROM emp");
  Query->SetMasterFields("DEPTNO");
  Query->SetDetailFields("DEPTNO");
  Query->SetMasterSource(source.get());
  master->Open();
  Query->Open();
  EXPECT_EQ(VarToInteger(Query->Params()->ParamByName("DEPTNO")->Value()), 10);
  EXPECT_EQ(VarToInteger(Bound(0)), 10);
  master->Next();
  EXPECT_EQ(VarToInteger(Bound(0)), 20);
  Query->Close();
  Query->SetMasterSource(nullptr);
}

}  // namespace
}  // namespace halvoy
