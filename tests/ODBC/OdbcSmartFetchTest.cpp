// Smart fetch of a universal query over the provider "ODBC", through the PostgreSQL and SQLite
// drivers: the key statement and the rows read by key go through the driver's parameter markers,
// and what a user sees equals a plain fetch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_smart_fetch {
namespace {

// Joins the fields with a bar, so a row can be compared as one text: id 17 reads "17|n3|memo 17",
// its name coming from 17 % 7 = 3.
std::string Row(TDataSet* query) {
  return query->FieldByName("id")->AsString() + "|" + query->FieldByName("name")->AsString() + "|" +
         query->FieldByName("memo")->AsString();
}

std::vector<std::string> Forward(TDataSet* query) {
  std::vector<std::string> rows;
  for (query->First(); !query->Eof(); query->Next()) rows.push_back(Row(query));
  return rows;
}

// Walks with Prior from the last row and then turns the list round, so the result compares
// directly with Forward's.
std::vector<std::string> Backward(TDataSet* query) {
  std::vector<std::string> rows;
  for (query->Last(); !query->Bof(); query->Prior()) rows.push_back(Row(query));
  std::reverse(rows.begin(), rows.end());
  return rows;
}

TEST(OdbcSmartFetch, WhatAUserSeesEqualsAPlainFetchAndEditsReachTheTable) {
  // The process id in the name keeps test programs that run side by side on one server from
  // sharing the table.
  const std::string table = "smart_" + std::to_string(getpid());
  // SQLite goes first, so its pass is complete before the PostgreSQL pass asks for a server.
  for (bool overPg : {false, true}) {
    SCOPED_TRACE(overPg ? "PostgreSQL driver" : "SQLite driver");
    if (overPg) HALVOY_REQUIRE_PG();
    TOwned<TOmniConnection> conn =
        overPg ? ConnectPgOdbcOmni() : ConnectOdbcOmni(SqliteConnectString("smart.db"));
    auto run = [&](const std::string& sql) {
      auto statement = MakeOwned<TOmniQuery>(nullptr);
      statement->SetConnection(conn.get());
      statement->SQL()->SetText(sql);
      statement->Execute();
    };
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (id int PRIMARY KEY, name varchar(20), memo varchar(40))");
    // Thirty rows share seven names, so the name alone does not settle the order; "id DESC" breaks
    // the ties. Row 9 carries the one NULL memo.
    for (int i = 1; i <= 30; ++i) {
      const std::string n = std::to_string(i);
      run("INSERT INTO " + table + " VALUES (" + n + ", 'n" + std::to_string(i % 7) + "', " +
          (i == 9 ? "NULL" : "'memo " + n + "'") + ")");
    }
    // This order differs from key order: the names "n0" come first, as 28, 21, 14, 7. Rows read by
    // key but left in key order would fail the comparison.
    const std::string sql = "SELECT id, name, memo FROM " + table + " ORDER BY name, id DESC";
    // The plain query stays open through both passes below, as the reference for row positions.
    auto plain = MakeOwned<TOmniQuery>(nullptr);
    plain->SetConnection(conn.get());
    plain->SQL()->SetText(sql);
    plain->Open();
    const std::vector<std::string> expected = Forward(plain.get());
    ASSERT_EQ(expected.size(), 30u);

    for (bool liveBlock : {false, true}) {
      SCOPED_TRACE(liveBlock ? "live block" : "no live block");
      auto query = MakeOwned<TOmniQuery>(nullptr);
      query->SetConnection(conn.get());
      query->SQL()->SetText(sql);
      // Five rows a fetch against thirty in the table, so both walks have to cross fetch
      // boundaries.
      query->SetFetchRows(5);
      query->SetKeyFields("id");
      query->SmartFetch()->SetLiveBlock(liveBlock);
      query->SmartFetch()->SetEnabled(true);
      query->Open();
      // Asserted before any comparison: if smart fetch had quietly stayed off, the rows would
      // match the plain fetch and prove nothing.
      ASSERT_EQ(query->RecordSet()->SmartFetchStage(), sfDataByKey);
      // The key statement keeps the whole ORDER BY, although name is no longer among its columns.
      EXPECT_EQ(query->RecordSet()->GetCommand()->SQL(),
                "SELECT id FROM " + table + " ORDER BY name, id DESC");
      EXPECT_EQ(query->RecordCount(), 30);
      EXPECT_EQ(Forward(query.get()), expected);
      EXPECT_EQ(Backward(query.get()), expected);

      // The memo is not in the key statement, so the search depends on data read by key.
      ASSERT_TRUE(query->Locate("memo", String("memo 17"), {}));
      ASSERT_TRUE(plain->Locate("memo", String("memo 17"), {}));
      // Four rows of "n0", five of "n1" and five of "n2" precede the "n3" group 24, 17, 10, 3,
      // which makes 17 the sixteenth row.
      EXPECT_EQ(query->RecNo(), plain->RecNo());
      query->Edit();
      query->FieldByName("memo")->SetAsString("edited");
      query->Post();
      EXPECT_EQ(QueryRows(conn.get(), "SELECT memo FROM " + table + " WHERE id = 17"),
                std::vector<String>{"edited"});
      query->Refresh();
      EXPECT_EQ(Row(query.get()), "17|n3|edited");
      EXPECT_EQ(query->RecNo(), plain->RecNo());
      // Puts the old memo back, since the second pass compares with rows collected before the
      // edit.
      run("UPDATE " + table + " SET memo = 'memo 17' WHERE id = 17");
    }
    run("DROP TABLE " + table);
  }
}

}  // namespace
}  // namespace halvoy::test::odbc_smart_fetch
