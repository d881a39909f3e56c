// Inserting into a universal query over the provider "PostgreSQL" and thinking better of it:
// whatever way the rows are fetched, a cancelled insert leaves the cursor on the row it stood on
// and the count as it was, and a posted row deleted again leaves the rows as they were.
#include <gtest/gtest.h>
#include <unistd.h>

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
  test::CheckRowsGoneWhileAGridPaints(
      [&](TFetchMode mode, Integer window) {
        if (Query != nullptr) Query->Close();
        Reset();
        Open(mode, window);
        return Query.get();
      },
      [&](const std::vector<Integer>& gone) {
        std::string ids;
        for (const Integer id : gone) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        Run("DELETE FROM " + table_ + " WHERE id IN (" + ids + ")");
      },
      [&] { Grid.Paint(Query.get()); });
  // Nothing of the cancelled inserts reached the server.
  EXPECT_EQ(ServerRows(), "58|1|60");
}

}  // namespace
}  // namespace halvoy
