// Edits of a query dataset over the provider "PostgreSQL" with statements the dataset generates
// itself (no texts of the user's): "$n" markers, a serial key brought back by RETURNING, rows
// affected under StrictUpdate and the generated row lock seen from a second session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// "긴 메모" in the program's code page.
constexpr const char* kLongMemo = "\xB1\xE4 \xB8\xDE\xB8\xF0";

class PgGeneratedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    Conn = test::ConnectOmni();
    Other = test::ConnectOmni();
    table_ = "gen_upd_" + std::to_string(getpid());
    Run("DROP TABLE IF EXISTS " + table_);
    Run("CREATE TABLE " + table_ +
        " (id serial PRIMARY KEY, name varchar(20), memo text, ver int DEFAULT 1, grp int)");
    Run("INSERT INTO " + table_ + " (name, grp) VALUES ('a', 7), ('b', 7), ('c', 8)");
    Query = MakeOwned<TOmniQuery>(nullptr);
    Query->SetName("GenQuery");
    Query->SetConnection(Conn.get());
    Query->SQL()->SetText("SELECT id, name, memo, ver, grp FROM " + table_ + " ORDER BY id");
    Query->SetKeyFields("id");
    Query->SpecificOptions().Add("KeySequence=" + table_ + "_id_seq");
  }
  void TearDown() override {
    if (Query != nullptr) Query->Close();
    if (Conn != nullptr) Run("DROP TABLE IF EXISTS " + table_);
  }

  void Run(const std::string& sql, TOmniConnection* on = nullptr) {
    auto statement = MakeOwned<TOmniQuery>(nullptr);
    statement->SetConnection(on != nullptr ? on : Conn.get());
    statement->SQL()->SetText(sql);
    statement->Execute();
  }
  // The table as the second session sees it.
  std::vector<std::string> ServerRows() {
    return test::QueryRows(Other.get(), "SELECT id, name, memo, ver FROM " + table_ + " ORDER BY id");
  }
  // The text of the statement last generated for the type, as the query's lines give it.
  std::string Generated(TStatementType type) {
    auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
    TCustomDADataSet* query = service != nullptr ? service->Updater()->UpdateQuery(type) : nullptr;
    return query != nullptr ? query->SQL()->Text() : "<none>";
  }
  std::string LockFromOther(Integer id) {
    return RaisedMessage<Exception>([&] {
      Run("SELECT id FROM " + table_ + " WHERE id = " + std::to_string(id) + " FOR UPDATE NOWAIT",
          Other.get());
    });
  }

  TOwned<TOmniConnection> Conn;
  TOwned<TOmniConnection> Other;
  TOwned<TOmniQuery> Query;
  std::string table_;
};

TEST_F(PgGeneratedUpdate, EditsInsertsAndDeletesRunWithNumberedMarkers) {
  Query->Open();
  Query->Edit();
  Query->FieldByName("name")->SetAsString("z");
  Query->FieldByName("memo")->SetAsString(kLongMemo);
  Query->Post();
  EXPECT_EQ(Query->AffectedRowCount(), 1);
  const std::string update = Generated(stUpdate);
  EXPECT_NE(update.find("$1"), std::string::npos) << update;
  EXPECT_EQ(update.find(':'), std::string::npos) << update;

  // The key comes from the sequence inside the INSERT and back through RETURNING.
  Query->Append();
  Query->FieldByName("name")->SetAsString("d");
  Query->FieldByName("memo")->SetAsString("memo d");
  Query->Post();
  // The INSERT returns its row: the count comes from the tag after it.
  EXPECT_EQ(Query->AffectedRowCount(), 1);
  EXPECT_EQ(Query->FieldByName("id")->AsInteger(), 4);
  const std::string insert = Generated(stInsert);
  EXPECT_NE(insert.find("NEXTVAL('" + table_ + "_id_seq')"), std::string::npos) << insert;
  EXPECT_NE(insert.find("RETURNING"), std::string::npos) << insert;
  // One value of the sequence was used: no separate statement took another.
  EXPECT_EQ(test::QueryRows(Other.get(), "SELECT last_value FROM " + table_ + "_id_seq"),
            std::vector<std::string>{"4"});

  ASSERT_TRUE(Query->Locate("id", 2, {}));
  Query->Delete();
  EXPECT_EQ(Query->AffectedRowCount(), 1);
  EXPECT_EQ(ServerRows(),
            (std::vector<std::string>{std::string("1|z|") + kLongMemo + "|1", "3|c||1", "4|d|memo d|1"}));
}

TEST_F(PgGeneratedUpdate, StrictUpdateCountsTheRowsTheGeneratedStatementTouched) {
  Query->Open();
  Run("DELETE FROM " + table_ + " WHERE id = 3", Other.get());
  ASSERT_TRUE(Query->Locate("id", 3, {}));
  Query->Edit();
  Query->FieldByName("name")->SetAsString("gone");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }),
            "GenQuery: Update failed. Found 0 records");
  EXPECT_EQ(Query->State(), dsEdit);
  Query->Cancel();

  // A key that is not unique: the generated UPDATE reaches two rows.
  Query->Close();
  Query->SetKeyFields("grp");
  Query->Open();
  Query->Edit();
  Query->FieldByName("name")->SetAsString("two");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Post(); }),
            "GenQuery: Update failed. Found 2 records");
  Query->Cancel();
  // The count is checked after the statement ran; under AutoCommit what it did stands.
  EXPECT_EQ(ServerRows(), (std::vector<std::string>{"1|two||1", "2|two||1"}));
}

TEST_F(PgGeneratedUpdate, TheGeneratedLockHoldsTheRowAgainstASecondSession) {
  Query->SetLockMode(lmPessimistic);
  Query->Open();
  Query->Edit();
  const std::string lock = Generated(stLock);
  EXPECT_NE(lock.find("FOR UPDATE NOWAIT"), std::string::npos) << lock;
  EXPECT_NE(LockFromOther(1), "<none>");
  EXPECT_EQ(LockFromOther(2), "<none>");
  Query->FieldByName("name")->SetAsString("locked");
  Query->Post();
  EXPECT_EQ(LockFromOther(1), "<none>");
  EXPECT_EQ(ServerRows()[0], "1|locked||1");
  Query->Edit();
  EXPECT_NE(LockFromOther(1), "<none>");
  Query->Cancel();
  EXPECT_EQ(LockFromOther(1), "<none>");
}

// The catalogue's column information is not needed: the updating table comes from the statement.
TEST_F(PgGeneratedUpdate, TheTableAndKeyAreFoundWithoutSettings) {
  struct Case {
    const char* extendedInfo;
    const char* keyFields;
  } cases[] = {{"True", "id"}, {"False", "id"}, {"True", ""}, {"False", ""}};
  for (const Case& c : cases) {
    Query->Close();
    Query->SpecificOptions().SetValues("ExtendedFieldsInfo", c.extendedInfo);
    Query->SetKeyFields(c.keyFields);
    Query->Open();
    const std::string name = std::string("n") + c.extendedInfo + c.keyFields;
    Query->Edit();
    Query->FieldByName("name")->SetAsString(name);
    Query->Post();
    EXPECT_EQ(Generated(stUpdate), "UPDATE " + table_ + "\r\nSET\r\n  name = $1\r\nWHERE\r\n  id = $2\r\n")
        << c.extendedInfo << " " << c.keyFields;
    EXPECT_EQ(ServerRows()[0], "1|" + name + "||1");
  }
}

// The key of a table the server knows: the columns of its first unique index, the primary key first.
TEST_F(PgGeneratedUpdate, TheUniqueIndexColumnsAreTheFirstIndexs) {
  const std::string other = table_ + "_two";
  Run("DROP TABLE IF EXISTS " + other);
  Run("CREATE TABLE " + other + " (code int NOT NULL, grp int NOT NULL, name varchar(20))");
  Run("CREATE UNIQUE INDEX " + other + "_a ON " + other + " (code, grp)");
  Run("CREATE UNIQUE INDEX " + other + "_b ON " + other + " (name)");
  Run("DROP TABLE IF EXISTS \"" + table_ + "_Mixed\"");
  Run("CREATE TABLE \"" + table_ + "_Mixed\" (\"Id\" int PRIMARY KEY)");
  Run("ALTER TABLE " + table_ + " ADD CONSTRAINT " + table_ + "_u UNIQUE (name)");
  Query->Open();
  auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
  ASSERT_NE(service, nullptr);
  const struct {
    std::string table;
    std::string columns;
  } cases[] = {
      {table_, "id"},        {"public." + table_, "id"},         {other, "code;grp"},
      {"no_such_table", ""}, {"\"" + table_ + "_Mixed\"", "Id"},
  };
  for (const auto& c : cases) EXPECT_EQ(service->GetUniqueIndexColumns(c.table, ""), c.columns) << c.table;
  Query->Close();
  Run("DROP TABLE " + other);
  Run("DROP TABLE \"" + table_ + "_Mixed\"");
}

// The program's reading settings: rows in blocks of 25 while the key is asked of the server on the
// same session at open, then an edit of a row of a later block.
TEST_F(PgGeneratedUpdate, TheKeyIsAskedWhileRowsAreStillToCome) {
  Run("INSERT INTO " + table_ + " (name, grp) SELECT 'r' || g, 9 FROM generate_series(1, 60) g");
  for (const char* multiple : {"False", "True"}) {
    Query->Close();
    Query->SetKeyFields("");
    Query->SpecificOptions().SetValues("ExtendedFieldsInfo", "False");
    Query->SpecificOptions().SetValues("FetchAll", "False");
    Query->SetFetchRows(25);
    Conn->SpecificOptions().SetValues("MultipleConnections", multiple);
    Query->Open();
    ASSERT_TRUE(Query->Locate("id", 50, {})) << multiple;
    Query->Edit();
    Query->FieldByName("name")->SetAsString(std::string("late") + multiple);
    Query->Post();
    EXPECT_EQ(test::QueryRows(Other.get(), "SELECT name FROM " + table_ + " WHERE id = 50"),
              std::vector<std::string>{std::string("late") + multiple});
    Query->Last();
    EXPECT_EQ(Query->RecordCount(), 63) << multiple;
  }
}

// Without the catalogue, a statement whose one table is a name its WITH defines has no table to
// write to: an edit is refused before any statement reaches the server. Blanks, a comment or a
// lower-case keyword before the WITH change nothing.
TEST_F(PgGeneratedUpdate, ANameAWithDefinesIsNoTableToWriteTo) {
  Query->SpecificOptions().SetValues("ExtendedFieldsInfo", "False");
  for (const char* opening : {"WITH", "  \r\n\twith", "/* the list */ WITH", "-- the list\nWith"}) {
    SCOPED_TRACE(opening);
    Query->Close();
    Query->SQL()->SetText(std::string(opening) + " x AS (SELECT id, name FROM " + table_ +
                          ") SELECT id, name FROM x");
    Query->Open();
    EXPECT_EQ(RaisedMessage<Exception>([&] {
                Query->Edit();
                Query->FieldByName("name")->SetAsString("q");
                Query->Post();
              }),
              "GenQuery: Cannot modify a read-only dataset");
    if (Query->State() != dsBrowse) Query->Cancel();
    EXPECT_EQ(ServerRows()[0], "1|a||1");
  }
}

// With DMLRefresh the row the server made comes back: the serial key and the column default.
TEST_F(PgGeneratedUpdate, AnInsertBringsBackWhatTheServerFilledIn) {
  Query->SpecificOptions().Clear();
  Query->SetDMLRefresh(true);
  Query->Open();
  Query->Append();
  Query->FieldByName("name")->SetAsString("d");
  Query->Post();
  EXPECT_EQ(Query->FieldByName("id")->AsInteger(), 4);
  EXPECT_EQ(Query->FieldByName("ver")->AsInteger(), 1);
  EXPECT_EQ(Query->AffectedRowCount(), 1);
  // The memo is left out of what comes back.
  EXPECT_EQ(
      Generated(stInsert),
      "INSERT INTO " + table_ + "\r\n  (name)\r\nVALUES\r\n  ($1)\r\nRETURNING\r\n  id, name, ver, grp\r\n");

  // A record with nothing set takes every column's default.
  Query->Close();
  Query->SQL()->SetText("SELECT id, ver FROM " + table_ + " ORDER BY id");
  Query->Open();
  Query->Append();
  Query->Post();
  EXPECT_EQ(Generated(stInsert), "INSERT INTO " + table_ + " DEFAULT VALUES\r\nRETURNING\r\n  id, ver\r\n");
  EXPECT_EQ(Query->FieldByName("id")->AsInteger(), 5);
  EXPECT_EQ(Query->FieldByName("ver")->AsInteger(), 1);
  EXPECT_EQ(ServerRows().back(), "5|||1");
}

TEST_F(PgGeneratedUpdate, AMemoIsWrittenAndClearedByTheGeneratedUpdate) {
  Query->Open();
  // A text without a marker the simple protocol could take, then none at all.
  for (const char* memo : {"it's \\ $1", ""}) {
    Query->Edit();
    if (*memo != 0)
      Query->FieldByName("memo")->SetAsString(memo);
    else
      Query->FieldByName("memo")->Clear();
    Query->Post();
    EXPECT_EQ(ServerRows()[0], std::string("1|a|") + memo + "|1");
    EXPECT_EQ(test::QueryRows(Other.get(), "SELECT memo IS NULL FROM " + table_ + " WHERE id = 1"),
              std::vector<std::string>{*memo != 0 ? "False" : "True"});
  }
}

TEST_F(PgGeneratedUpdate, AnEditReadsTheRowAgainFirst) {
  Query->SetRefreshOptions(TRefreshOptions{roBeforeEdit});
  Query->Open();
  Run("UPDATE " + table_ + " SET name = 'changed', ver = 5 WHERE id = 2", Other.get());
  ASSERT_TRUE(Query->Locate("id", 2, {}));
  Query->Edit();
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "changed");
  EXPECT_EQ(Query->FieldByName("ver")->AsInteger(), 5);
  Query->Cancel();
  const std::string refresh = Generated(stRefresh);
  EXPECT_NE(refresh.find("WHERE"), std::string::npos) << refresh;
  EXPECT_NE(refresh.find("$1"), std::string::npos) << refresh;
}

// With PrepareUpdateSQL the server parses the UPDATE once: the same prepared statement serves every
// post, and closing the dataset lets it go.
TEST_F(PgGeneratedUpdate, PrepareUpdateSQLParsesTheUpdateOnceForEveryPost) {
  Query->Options()->SetPrepareUpdateSQL(true);
  Query->Open();
  const std::string prepared =
      "SELECT name || '|' || prepare_time FROM pg_prepared_statements WHERE statement LIKE 'UPDATE " +
      table_ + "%'";
  std::vector<std::string> first;
  for (Integer id : {1, 2, 3}) {
    ASSERT_TRUE(Query->Locate("id", id, {}));
    Query->Edit();
    Query->FieldByName("name")->SetAsString("p" + std::to_string(id));
    Query->Post();
    const std::vector<std::string> now = test::QueryRows(Conn.get(), prepared);
    ASSERT_EQ(now.size(), 1u) << id;
    if (first.empty()) first = now;
    EXPECT_EQ(now, first) << id;
  }
  EXPECT_EQ(ServerRows(), (std::vector<std::string>{"1|p1||1", "2|p2||1", "3|p3||1"}));
  Query->Close();
  EXPECT_EQ(test::QueryRows(Conn.get(), prepared), std::vector<std::string>{});

  // Without the option nothing stays prepared between posts.
  Query->Options()->SetPrepareUpdateSQL(false);
  Query->Open();
  Query->Edit();
  Query->FieldByName("name")->SetAsString("q");
  Query->Post();
  EXPECT_EQ(test::QueryRows(Conn.get(), prepared), std::vector<std::string>{});
  EXPECT_EQ(ServerRows()[0], "1|q||1");
}

// A bigint set through its new value reaches the server exact beyond 2^31 and 2^53.
TEST_F(PgGeneratedUpdate, ALargeIntegersNewValueReachesTheServerExact) {
  Run("ALTER TABLE " + table_ + " ADD big bigint");
  Query->SQL()->SetText("SELECT id, big FROM " + table_ + " ORDER BY id");
  Query->Open();
  const Int64 values[] = {Int64{2147483648}, Int64{9007199254740993}, std::numeric_limits<Int64>::min()};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(Query->Locate("id", static_cast<Integer>(i + 1), {}));
    Query->Edit();
    Query->FieldByName("big")->SetNewValue(Variant(values[i]));
    Query->Post();
  }
  EXPECT_EQ(test::QueryRows(Other.get(), "SELECT big FROM " + table_ + " ORDER BY id"),
            (std::vector<std::string>{"2147483648", "9007199254740993", "-9223372036854775808"}));
}

// A memo read with the connection's ConvertEOL shows CR LF; reading it and editing another column
// sends the other column only.
TEST_F(PgGeneratedUpdate, AMemoReadWithConvertedLineEndsIsNoChangeOfTheRecord) {
  Run("UPDATE " + table_ + " SET memo = E'x\\ny' WHERE id = 1");
  Conn->SetConvertEOL(true);
  Query->Open();
  EXPECT_EQ(Query->FieldByName("memo")->AsString(), "x\r\ny");
  Query->Edit();
  EXPECT_EQ(Query->FieldByName("memo")->AsString(), "x\r\ny");
  Query->FieldByName("name")->SetAsString("e");
  Query->Post();
  EXPECT_EQ(Generated(stUpdate), "UPDATE " + table_ + "\r\nSET\r\n  name = $1\r\nWHERE\r\n  id = $2\r\n");
  EXPECT_EQ(test::QueryRows(Other.get(), "SELECT memo = E'x\\ny' FROM " + table_ + " WHERE id = 1"),
            std::vector<std::string>{"True"});
  // A memo written with CR LF is stored with LF.
  Query->Edit();
  Query->FieldByName("memo")->SetAsString("p\r\nq");
  Query->Post();
  EXPECT_EQ(test::QueryRows(Other.get(), "SELECT memo = E'p\\nq' FROM " + table_ + " WHERE id = 1"),
            std::vector<std::string>{"True"});
}

}  // namespace
}  // namespace halvoy
namespace halvoy {
namespace {
// Korean memos of several lines, posted through statements kept prepared on a connection that
// converts line ends: stored with LF, read with CR LF; a post the server refuses keeps the
// user's values in the edit.
TEST_F(PgGeneratedUpdate, KoreanMemoLinesThroughPreparedUpdates) {
  Conn->SetConvertEOL(true);
  Query->Options()->SetPrepareUpdateSQL(true);
  Query->Open();
  const std::string lines = std::string(kLongMemo) + "\r\n" + kLongMemo + "\r\n";
  for (Integer id : {1, 2}) {
    ASSERT_TRUE(Query->Locate("id", id, {}));
    Query->Edit();
    Query->FieldByName("memo")->SetAsString(lines + std::to_string(id));
    Query->Post();
    EXPECT_EQ(Query->FieldByName("memo")->AsString(), lines + std::to_string(id));
  }
  const std::string stored = std::string(kLongMemo) + "\n" + kLongMemo + "\n";
  EXPECT_EQ(test::QueryRows(Other.get(), "SELECT memo FROM " + table_ + " WHERE id < 3 ORDER BY id"),
            (std::vector<std::string>{stored + "1", stored + "2"}));
  // The server refuses a name longer than its column: the edit stays with what the user typed.
  Query->Edit();
  Query->FieldByName("memo")->SetAsString(lines + "x");
  Query->FieldByName("name")->SetAsString(std::string(30, 'n'));
  EXPECT_THROW(Query->Post(), EDatabaseError);
  EXPECT_EQ(Query->State(), dsEdit);
  EXPECT_EQ(Query->FieldByName("memo")->AsString(), lines + "x");
  EXPECT_EQ(Query->FieldByName("name")->AsString(), std::string(30, 'n'));
  Query->FieldByName("name")->SetAsString("ok");
  Query->Post();
  EXPECT_EQ(test::QueryRows(Other.get(), "SELECT name || '|' || memo FROM " + table_ + " WHERE id = 2"),
            std::vector<std::string>{"ok|" + stored + "x"});
  Query->Edit();
  Query->FieldByName("memo")->SetAsString("y");
  Query->Cancel();
  EXPECT_EQ(Query->FieldByName("memo")->AsString(), lines + "x");
}
}  // namespace
}  // namespace halvoy
