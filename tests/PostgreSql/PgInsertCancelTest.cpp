// Inserting into a universal query over the provider "PostgreSQL" and thinking better of it:
// whatever way the rows are fetched, a cancelled insert leaves the cursor on the row it stood on
// and the count as it was, and a posted row deleted again leaves the rows as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/EditWalk.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::fmFetchAll;
using test::fmLiveBlock;
using test::fmSmartFetch;
using test::TFetchMode;

class PgInsertCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    Conn = test::ConnectOmni();
    table_ = "insert_cancel_" + std::to_string(getpid());
    Run("DROP TABLE IF EXISTS " + table_);
    Run("CREATE TABLE " + table_ + " (id int PRIMARY KEY, name varchar(20), note text)");
    Reset();
  }
  // The table's rows as they were at the start.
  void Reset() {
    Run("TRUNCATE " + table_);
    Run("INSERT INTO " + table_ + " SELECT g, 'row ' || g, 'note ' || g FROM generate_series(1, 60) g");
  }
  void TearDown() override {
    Grid.Clear();
    Query.reset();
    if (Conn != nullptr) Run("DROP TABLE IF EXISTS " + table_);
  }

  void Run(const std::string& sql) {
    auto statement = MakeOwned<TOmniQuery>(nullptr);
    statement->SetConnection(Conn.get());
    statement->SQL()->SetText(sql);
    statement->Execute();
  }
  // A new query over the table, fetched as the mode says, shown in a window of window buffers.
  void Open(TFetchMode mode, Integer window) {
    Grid.Clear();
    Query = MakeOwned<TOmniQuery>(nullptr);
    Query->SetConnection(Conn.get());
    Query->SQL()->SetText("SELECT id, name, note FROM " + table_ + " ORDER BY id");
    Query->SetKeyFields("id");
    Query->SetFetchRows(25);
    Query->SpecificOptions().SetValue("FetchAll", mode == fmFetchAll ? "True" : "False");
    Query->SmartFetch()->SetLiveBlock(mode == fmLiveBlock);
    Query->SmartFetch()->SetEnabled(mode == fmSmartFetch || mode == fmLiveBlock);
    Grid.Show(Query.get(), window);
    Query->Open();
  }
  // The count, lowest and highest key of the table's rows.
  std::string ServerRows() {
    return test::QueryRows(Conn.get(), "SELECT count(*), min(id), max(id) FROM " + table_).at(0);
  }

  TOwned<TOmniConnection> Conn;
  TOwned<TOmniQuery> Query;
  test::TWalkGrid Grid;
  std::string table_;
};

TEST_F(PgInsertCancel, InsertsCancelledOrDeletedAgainLeaveTheCursorTheCountAndTheRows) {
  test::CheckInsertsEverywhere(
      [&](TFetchMode mode, Integer window) {
        if (Query != nullptr) Query->Close();
        Reset();
        Open(mode, window);
        return Query.get();
      },
      [&] { Grid.Paint(Query.get()); });
}

// Random walks with edits, checked against a list of the rows: the row under the cursor, the count
// and the rows' order stay what the list says in every mode.
TEST_F(PgInsertCancel, RandomWalksWithEditsMatchAListOfTheRows) {
  test::CheckEditWalksEverywhere(10, [&](TFetchMode mode, Integer window) {
    if (Query != nullptr) Query->Close();
    Reset();
    Open(mode, window);
    return Query.get();
  });
}

// Rows deleted on the server after the keys were read go when their data is read by key, here while
// a grid paints its window: an insert cancelled there afterwards leaves every buffer a row to show.
TEST_F(PgInsertCancel, RowsGoneOnTheServerWhileAGridPaintsLeaveTheBuffersWhole) {
  std::vector<Integer> left = test::FirstIds();
  left.erase(std::remove_if(left.begin(), left.end(), [](Integer id) { return id == 29 || id == 40; }),
             left.end());
  for (TFetchMode mode : {fmSmartFetch, fmLiveBlock}) {
    SCOPED_TRACE(test::FetchModeName(mode));
    if (Query != nullptr) Query->Close();
    Reset();
    Open(mode, 8);
    Run("DELETE FROM " + table_ + " WHERE id IN (29, 40)");
    Query->MoveBy(30);
    Grid.Paint(Query.get());
    // The row under the cursor, its number and the count of the rows left stay.
    EXPECT_EQ(test::CurrentId(Query.get()), 31);
    const Integer recNo = Query->RecNo();
    Query->Insert();
    Grid.Paint(Query.get());
    Query->FieldByName("id")->SetAsInteger(1000);
    Query->Cancel();
    Grid.Paint(Query.get());
    EXPECT_EQ(Query->State(), dsBrowse);
    EXPECT_EQ(test::CurrentId(Query.get()), 31);
    EXPECT_EQ(Query->RecNo(), recNo);
    EXPECT_EQ(test::WalkBothWays(Query.get()), test::IdsText(left));
    EXPECT_EQ(Query->RecordCount(), static_cast<Integer>(left.size()));
    // Nothing of the cancelled insert reached the server.
    EXPECT_EQ(ServerRows(), "58|1|60");
  }
}

}  // namespace
}  // namespace halvoy
