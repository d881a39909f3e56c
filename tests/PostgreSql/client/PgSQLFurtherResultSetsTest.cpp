// Texts of several statements read by a record set: further result sets replace or follow the
// rows, in the wire form each comes in, and what a value its field cannot hold leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/db/DbConsts.h"
#include "tests/PostgreSql/PgHangGuard.h"
#include "tests/PostgreSql/PgRecordSetRows.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::Connected;
using test::NewRecordSet;
using test::Rows;

// A text of several queries read all at once gives the rows of its last result set: each further
// result set replaces the rows read before it, across blocks. Read in blocks (on a spare session or
// on the connection's only session), the result sets' rows follow one another, wherever a block
// ends, read ahead or not. A further result set keeps the first one's fields: its columns fill them
// by position, a column beyond them is passed over, a field beyond its columns is null. The session
// reads on in step.
TEST(PgSQLRecordSet, FurtherResultSetsReplaceOrFollowTheRows) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  using TRow = std::vector<std::string>;
  struct Case {
    const char* sql;
    std::vector<TRow> all;  // first and last row when read all at once
    std::size_t allRows;
    std::vector<TRow> blocks;  // the same read in blocks
    std::size_t blockRows;
    // Rows of a result set of no columns, every value null (all at once, in blocks).
    std::size_t allEmpty = 0;
    std::size_t blockEmpty = 0;
  };
  const Case cases[] = {
      {"SELECT 1 AS a UNION ALL SELECT 2; SELECT 3 AS a UNION ALL SELECT 4 UNION ALL SELECT 5",
       {{"3"}, {"5"}},
       3,
       {{"1"}, {"5"}},
       5},
      {"SELECT g AS a FROM generate_series(1, 30) g; SELECT 7 AS a; "
       "SELECT g * 10 AS a FROM generate_series(1, 60) g",
       {{"10"}, {"600"}},
       60,
       {{"1"}, {"600"}},
       91},
      {"SELECT g AS a FROM generate_series(1, 3) g; SELECT 1 AS a WHERE false", {}, 0, {{"1"}, {"3"}}, 3},
      // Past the first block, where the rest is read ahead: more columns, then fewer.
      {"SELECT g AS a FROM generate_series(1, 30) g; "
       "SELECT g AS a, 'extra' AS b, 'more' AS c FROM generate_series(31, 60) g",
       {{"31"}, {"60"}},
       30,
       {{"1"}, {"60"}},
       60},
      {"SELECT g AS a, 'b' || g AS b FROM generate_series(1, 30) g; SELECT g AS a FROM generate_series(31, "
       "60) g",
       {{"31", "null"}, {"60", "null"}},
       30,
       {{"1", "b1"}, {"60", "null"}},
       60},
      // A set of no columns: rows without values, in the first block, read ahead among further
      // rows, and read ahead at the end.
      {"SELECT g AS a FROM generate_series(1, 3) g; SELECT FROM generate_series(1, 3); SELECT 9 AS a",
       {{"9"}, {"9"}},
       1,
       {{"1"}, {"9"}},
       7,
       0,
       3},
      {"SELECT g AS a FROM generate_series(1, 30) g; SELECT FROM generate_series(1, 3); "
       "SELECT g AS a FROM generate_series(31, 33) g",
       {{"31"}, {"33"}},
       3,
       {{"1"}, {"33"}},
       36,
       0,
       3},
      {"SELECT g AS a FROM generate_series(1, 30) g; SELECT FROM generate_series(1, 3)",
       {{"null"}, {"null"}},
       3,
       {{"1"}, {"null"}},
       33,
       3,
       3},
  };
  for (const bool multiple : {true, false}) {
    connection->SetProp(prMultipleConnections, multiple);
    for (const bool fetchAll : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + (fetchAll ? ", all at once" : ", blocks") +
                     (multiple ? "" : ", one session"));
        auto recordSet = NewRecordSet(connection.get(), c.sql, fetchAll);
        recordSet->SetProp(prUnpreparedExecute, true);
        recordSet->Open();
        const auto rows = Rows(*recordSet);
        ASSERT_EQ(rows.size(), fetchAll ? c.allRows : c.blockRows);
        EXPECT_EQ(recordSet->GetRecordCount(), static_cast<Integer>(rows.size()));
        if (!rows.empty()) {
          EXPECT_EQ((std::vector<TRow>{rows.front(), rows.back()}), fetchAll ? c.all : c.blocks);
        }
        const auto empty = std::count_if(rows.begin(), rows.end(), [](const TRow& row) {
          return std::all_of(row.begin(), row.end(), [](const std::string& v) { return v == "null"; });
        });
        EXPECT_EQ(static_cast<std::size_t>(empty), fetchAll ? c.allEmpty : c.blockEmpty);
        recordSet->Close();
        EXPECT_EQ(connection->SelectValue("SELECT 'next'"), "next");
      }
    }
  }
}

// A further result set is read in the form its rows come in, read ahead or not: a binary cursor's
// rows after a text query's, or a text query's after a binary cursor's, whether the change falls in
// the first block, in a block read ahead, or right at a block's end. Read all at once the last set's
// rows are the set's; read in blocks (a walk, or a walk to the end) they follow one another.
TEST(PgSQLRecordSet, FurtherResultSetsAreReadInTheFormTheyComeIn) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // The cursor is the connection's own session's.
  connection->SetProp(prMultipleConnections, false);
  using TRow = std::vector<std::string>;
  struct Part {
    bool binary;  // rows of the binary cursor, else of a text query
    Integer count;
  };
  // The text query's rows go from 1, the cursor's from 101, each on from where the last part of its
  // kind stopped; the same three fields throughout.
  const std::vector<Part> cases[] = {
      {{false, 30}, {true, 40}},
      {{false, 3}, {true, 40}},
      {{true, 30}, {false, 30}},
      {{false, 50}, {true, 10}},
      {{false, 30}, {true, 10}, {false, 20}},
      {{true, 30}, {false, 3}, {true, 30}},
  };
  for (const auto& parts : cases) {
    std::string sql;
    std::vector<std::vector<TRow>> sets;
    Integer nextText = 1, nextBinary = 1;
    for (const Part& part : parts) {
      Integer& next = part.binary ? nextBinary : nextText;
      sql += part.binary ? "FETCH " + std::to_string(part.count) + " FROM bc; "
                         : "SELECT g AS a, 'x' || g AS b, date '2024-05-06' AS c FROM generate_series(" +
                               std::to_string(next) + ", " + std::to_string(next + part.count - 1) + ") g; ";
      sets.emplace_back();
      for (Integer g = next; g < next + part.count; ++g) {
        sets.back().push_back(part.binary
                                  ? TRow{std::to_string(g + 100), "y" + std::to_string(g), "2020-01-02"}
                                  : TRow{std::to_string(g), "x" + std::to_string(g), "2024-05-06"});
      }
      next += part.count;
    }
    std::vector<TRow> following;
    for (const auto& set : sets) following.insert(following.end(), set.begin(), set.end());
    for (const bool fetchAll : {true, false}) {
      for (const bool toEnd : {false, true}) {
        SCOPED_TRACE(sql + (fetchAll ? "all at once" : "blocks") + (toEnd ? ", to the end first" : ""));
        connection->ExecuteSimple(
            "DECLARE bc BINARY CURSOR WITH HOLD FOR SELECT g + 100 AS a, 'y' || g AS b, date '2020-01-02' AS "
            "c "
            "FROM generate_series(1, 100) g");
        auto recordSet = NewRecordSet(connection.get(), sql, fetchAll);
        recordSet->SetProp(prUnpreparedExecute, true);
        try {
          recordSet->Open();
          if (toEnd) recordSet->SetToEnd();
          EXPECT_EQ(Rows(*recordSet), fetchAll ? sets.back() : following);
        } catch (const Exception& e) {
          ADD_FAILURE() << e.Message();
        }
        recordSet->Close();
        connection->ExecuteSimple("CLOSE bc");
        EXPECT_EQ(connection->SelectValue("SELECT 'next'"), "next");
      }
    }
  }
}

// A further result set's columns of other types fill the first set's fields by position, read ahead
// or not: a text of digits fills an integer field, a date a text field. A value its field cannot hold
// fails the fetch, read ahead or not, and the session reads on.
TEST(PgSQLRecordSet, FurtherResultSetsOfOtherTypesFillTheFirstSetsFields) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  using TRow = std::vector<std::string>;
  struct Case {
    Integer first;  // rows of the first set: 3 end in the first block, 30 are read ahead past it
    const char* further;
    std::vector<TRow> ends;  // the further set's first and last row; none when it fails
  };
  const Case cases[] = {
      {3,
       "SELECT '4' || g AS a, date '2024-01-01' + g AS b FROM generate_series(1, 30) g",
       {{"41", "2024-01-02"}, {"430", "2024-01-31"}}},
      {30,
       "SELECT '4' || g AS a, date '2024-01-01' + g AS b FROM generate_series(1, 30) g",
       {{"41", "2024-01-02"}, {"430", "2024-01-31"}}},
      {3, "SELECT 'abc' || g AS a, 'd' AS b FROM generate_series(1, 30) g", {}},
      {30, "SELECT 'abc' || g AS a, 'd' AS b FROM generate_series(1, 30) g", {}},
  };
  for (const bool multiple : {true, false}) {
    connection->SetProp(prMultipleConnections, multiple);
    for (const bool fetchAll : {true, false}) {
      for (const Case& c : cases) {
        const std::string sql = "SELECT g AS a, 'x' || g AS b FROM generate_series(1, " +
                                std::to_string(c.first) + ") g; " + c.further;
        SCOPED_TRACE(sql + (fetchAll ? ", all at once" : ", blocks") + (multiple ? "" : ", one session"));
        auto recordSet = NewRecordSet(connection.get(), sql, fetchAll);
        recordSet->SetProp(prUnpreparedExecute, true);
        if (c.ends.empty()) {
          EXPECT_EQ(test::RaisedMessage<Exception>([&] {
                      recordSet->Open();
                      Rows(*recordSet);
                    }),
                    "Invalid text value 'abc1' for data type 9");
        } else {
          recordSet->Open();
          ASSERT_EQ(recordSet->Fields().GetItem(0)->DataType(), dtInt32);
          const auto rows = Rows(*recordSet);
          ASSERT_EQ(rows.size(), fetchAll ? 30u : static_cast<std::size_t>(c.first) + 30);
          EXPECT_EQ(rows.front(), fetchAll ? c.ends.front() : TRow({"1", "x1"}));
          EXPECT_EQ(rows[rows.size() - 30], c.ends.front());
          EXPECT_EQ(rows.back(), c.ends.back());
        }
        recordSet->Close();
        EXPECT_EQ(connection->SelectValue("SELECT 'next'"), "next");
      }
    }
  }
}

// A further result set's long text under a uuid field is cut to the field, read ahead or not: never
// written past the record.
TEST(PgSQLRecordSet, ALongValueUnderAUuidFieldIsCutToIt) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // The test connection shows uuids in braces.
  const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  const std::string cut = "{" + std::string(37, 'x');
  for (const Integer first : {3, 30}) {
    for (const bool fetchAll : {true, false}) {
      const std::string sql = "SELECT '" + uuid + "'::uuid AS a FROM generate_series(1, " +
                              std::to_string(first) +
                              "); SELECT repeat('x', 5000) AS a FROM generate_series(1, 30)";
      SCOPED_TRACE(sql + (fetchAll ? ", all at once" : ", blocks"));
      auto recordSet = NewRecordSet(connection.get(), sql, fetchAll);
      recordSet->SetProp(prUnpreparedExecute, true);
      recordSet->Open();
      ASSERT_EQ(recordSet->Fields().GetItem(0)->DataType(), dtGuid);
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), fetchAll ? 30u : static_cast<std::size_t>(first) + 30);
      EXPECT_EQ(rows.front()[0], fetchAll ? cut : "{" + uuid + "}");
      EXPECT_EQ(rows.back()[0], cut);
      recordSet->Close();
    }
  }
  EXPECT_EQ(connection->SelectValue("SELECT 'next'"), "next");
}

// A binary value read into a text field whose reader stops at a zero byte in it (a binary cursor's
// inet, or a binary further set's integers under the first set's text field) fails the fetch and
// leaves the reply in step: the set closes and the session reads on, whether the rows come straight
// off the session or from the read-ahead, and the error is the same on every road.
TEST(PgSQLRecordSet, AValueCutAtAZeroByteFailsAndTheSessionReadsOn) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a value cut at a zero byte");
  auto connection = Connected();
  connection->SetProp(prMultipleConnections, false);
  struct Case {
    const char* cursor;  // the binary cursor's column
    const char* sql;
  };
  const Case cases[] = {
      {"'1.2.3.4'::inet", "FETCH 40 FROM bc"},
      // The change of set in the first block, inside a block read ahead, and right at its end.
      {"1::int2", "SELECT 'x' || g AS a FROM generate_series(1, 3) g; FETCH 40 FROM bc"},
      {"1::int2", "SELECT 'x' || g AS a FROM generate_series(1, 30) g; FETCH 40 FROM bc"},
      {"1::int2", "SELECT 'x' || g AS a FROM generate_series(1, 50) g; FETCH 40 FROM bc"},
  };
  for (const Case& c : cases) {
    for (const bool fetchAll : {true, false}) {
      SCOPED_TRACE(std::string(c.cursor) + ": " + c.sql + (fetchAll ? ", all at once" : ", blocks"));
      connection->ExecuteSimple(std::string("DECLARE bc BINARY CURSOR WITH HOLD FOR SELECT ") + c.cursor +
                                " AS a FROM generate_series(1, 100) g");
      auto recordSet = NewRecordSet(connection.get(), c.sql, fetchAll);
      recordSet->SetProp(prUnpreparedExecute, true);
      EXPECT_EQ(test::RaisedMessage<Exception>([&] {
                  recordSet->Open();
                  Rows(*recordSet);
                }),
                SPgUnexpectedServerResponse);
      recordSet->Close();
      connection->ExecuteSimple("CLOSE bc");
      EXPECT_EQ(connection->SelectValue("SELECT 'next'"), "next");
    }
  }
}

}  // namespace
}  // namespace halvoy
