// A dataset's refresh whose session is lost while it finds its record again among the new rows:
// the connection is back, so the refresh runs again and lands on the record.
#include <gtest/gtest.h>

#include "Common/components/DADataSet.h"
#include "Common/server/DalAccess.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"

namespace halvoy {
namespace {

using test::TFakeDAConnection;
using test::TFakeRecordSet;

// A record set whose read number LoseAtRead (counted from 0 since the statement ran) finds its
// session gone, while losses are left: the connection reconnected, as it reports to the operation
// that runs.
class TSessionLosingRecordSet : public TFakeRecordSet {
  HALVOY_CLASS(TSessionLosingRecordSet, TFakeRecordSet)
 public:
  Integer LoseAtRead = -1;
  Integer Losses = 0;

 protected:
  void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) override {
    if (Losses > 0 && static_cast<Integer>(Reads.size()) == LoseAtRead) {
      --Losses;
      throw EFailOver(clRefresh);
    }
    TFakeRecordSet::FetchBlock(block, fetchBack, rowsObtained);
  }
};
HALVOY_DATA_IMPL(TSessionLosingRecordSet, TFakeRecordSet)

class TSessionLosingConnection : public TFakeDAConnection {
 public:
  using TFakeDAConnection::TFakeDAConnection;

 protected:
  TClass GetServerRecordSetClass() const override { return TSessionLosingRecordSet::StaticClass(); }
};

TEST(QueryRefreshFailOver, ASessionLostWhileFindingTheRecordRunsTheRefreshAgain) {
  struct Case {
    const char* name;
    Integer fetchRows;
    Integer loseAtRead;  // the statement's first block is read 0: the reopen's, else the search's
  };
  for (const Case c : {Case{"while reading on to the record", 4, 1}, Case{"in the reopen's block", 4, 0},
                       Case{"all rows at once", 25, 0}}) {
    SCOPED_TRACE(c.name);
    TOwned<TSessionLosingConnection> conn = MakeOwned<TSessionLosingConnection>(nullptr);
    conn->Connect();
    TOwned<TCustomDADataSet> query = MakeOwned<TCustomDADataSet>(nullptr);
    query->SetConnection(conn.get());
    query->CheckConnected();
    auto* rs = static_cast<TSessionLosingRecordSet*>(query->RecordSet());
    rs->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
    for (Integer i = 1; i <= 20; ++i) rs->Rows.push_back({i, "row " + IntToStr(Int64{i})});
    query->SQL()->SetText("SELECT * FROM t");
    query->SetKeyFields("ID");
    query->SetFetchRows(c.fetchRows);
    query->Open();
    ASSERT_TRUE(query->Locate("ID", 10, {}));
    const Integer usesBefore = conn->UseCount();
    const std::size_t runsBefore = conn->Fake()->Calls.size();

    rs->LoseAtRead = c.loseAtRead;
    rs->Losses = 1;
    query->Refresh();
    EXPECT_EQ(rs->Losses, 0);
    EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 10);
    EXPECT_EQ(query->FieldByName("NAME")->AsString(), "row 10");
    // The statement ran twice: the lost run and the one that found the record.
    Integer runs = 0;
    for (std::size_t i = runsBefore; i < conn->Fake()->Calls.size(); ++i)
      runs += conn->Fake()->Calls[i] == "Execute SELECT * FROM t" ? 1 : 0;
    EXPECT_EQ(runs, 2);
    // The lost run gave its use of the connection back.
    EXPECT_EQ(conn->UseCount(), usesBefore);
    query->Last();
    EXPECT_EQ(query->RecordCount(), 20);
    query->Close();
  }
}

}  // namespace
}  // namespace halvoy
