// The dataset's own update texts and long memos on the test bed's server: a text of two
// statements kept prepared from post to post, and the line ends of a memo long enough to travel
// as a plain string.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

class PgUpdateTexts : public ::testing::Test {
 public:
  // Refuses the post once the refresh after it has read the row.
  void RefuseAfterRefresh(TDataSet*, TStatementTypes types, TDAParams*) {
    if (types.Contains(stRefresh)) throw Exception("refused after the refresh");
  }

 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    Conn = test::ConnectOmni();
    Other = test::ConnectOmni();
    table_ = "upd_texts_" + std::to_string(getpid());
    Run("DROP TABLE IF EXISTS " + table_ + ", " + table_ + "_log");
    Run("CREATE TABLE " + table_ + " (id int PRIMARY KEY, name varchar(20), note varchar(300), memo text)");
    Run("CREATE TABLE " + table_ + "_log (id int, name varchar(20))");
    Run("INSERT INTO " + table_ + " (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    Query = MakeOwned<TOmniQuery>(nullptr);
    Query->SetConnection(Conn.get());
    Query->SQL()->SetText("SELECT id, name, note, memo FROM " + table_ + " ORDER BY id");
    Query->SetKeyFields("id");
  }
  void TearDown() override {
    if (Query != nullptr) Query->Close();
    if (Conn != nullptr) Run("DROP TABLE IF EXISTS " + table_ + ", " + table_ + "_log");
  }
  void Run(const std::string& sql) {
    auto statement = MakeOwned<TOmniQuery>(nullptr);
    statement->SetConnection(Conn.get());
    statement->SQL()->SetText(sql);
    statement->Execute();
  }
  std::vector<std::string> Rows(const std::string& sql) { return test::QueryRows(Other.get(), sql); }

  std::string table_;
  TOwned<TOmniConnection> Conn;
  TOwned<TOmniConnection> Other;
  TOwned<TOmniQuery> Query;
};

// Two statements in one update text run on every post, with PrepareUpdateSQL on or off, under
// StrictUpdate (which judges the update, not the log row beside it).
TEST_F(PgUpdateTexts, AnUpdateTextOfTwoStatementsRunsWithPrepareUpdateSQL) {
  Query->Options()->SetStrictUpdate(true);
  Query->StatementSQL(stUpdate)->SetText(
      "UPDATE " + table_ + " SET name = :name, memo = :memo WHERE id = :OLD_id;\r\nINSERT INTO " + table_ +
      "_log VALUES (:OLD_id, :name)");
  for (const bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "prepared" : "not prepared");
    Run("DELETE FROM " + table_ + "_log");
    Query->Options()->SetPrepareUpdateSQL(prepared);
    Query->Open();
    for (Integer id : {1, 2, 3}) {
      ASSERT_TRUE(Query->Locate("id", id, {}));
      Query->Edit();
      Query->FieldByName("name")->SetAsString((prepared ? "p" : "u") + std::to_string(id));
      Query->Post();
    }
    const std::string p = prepared ? "p" : "u";
    EXPECT_EQ(Rows("SELECT id || name FROM " + table_ + " ORDER BY id"),
              (std::vector<std::string>{"1" + p + "1", "2" + p + "2", "3" + p + "3"}));
    EXPECT_EQ(Rows("SELECT id || name FROM " + table_ + "_log ORDER BY id"),
              (std::vector<std::string>{"1" + p + "1", "2" + p + "2", "3" + p + "3"}));
    Query->Close();
  }
}

// With ConvertEOL a memo is stored with LF whatever its length: a varchar(300) read as a memo
// (LongStrings off) travels as a plain string and a text column as the record's blob.
TEST_F(PgUpdateTexts, MemoLineEndsAreStoredAsLFWhateverTheMemosLength) {
  Conn->SetConvertEOL(true);
  Query->Options()->SetLongStrings(false);
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "not prepared");
    Query->Options()->SetPrepareUpdateSQL(prepared);
    Query->Open();
    ASSERT_EQ(Query->FieldByName("note")->DataType(), ftMemo);
    Query->Edit();
    Query->FieldByName("note")->SetAsString("x\r\ny" + std::string(prepared ? "1" : "0"));
    Query->FieldByName("memo")->SetAsString("k\r\nl");
    Query->Post();
    EXPECT_EQ(Rows("SELECT note = E'x\\ny" + std::string(prepared ? "1" : "0") +
                   "' AND memo = E'k\\nl' FROM " + table_ + " WHERE id = 1"),
              std::vector<std::string>{"True"});
    // Read back with CR LF, and a post of another column leaves both as they are.
    EXPECT_EQ(Query->FieldByName("note")->AsString(), "x\r\ny" + std::string(prepared ? "1" : "0"));
    Query->Edit();
    Query->FieldByName("name")->SetAsString("n");
    Query->Post();
    EXPECT_EQ(Rows("SELECT position(chr(13) in note || memo) FROM " + table_ + " WHERE id = 1"),
              std::vector<std::string>{"0"});
    Query->Close();
  }
}

// With ConvertEOL a plain string read with CR LF goes back with LF, as a bound value and as a
// value written into the statement's text.
TEST_F(PgUpdateTexts, PlainStringsGoBackWithLFUnderConvertEOL) {
  Conn->SetConvertEOL(true);
  Run("UPDATE " + table_ + " SET name = E'a\\nb' WHERE id = 2");
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "not prepared");
    Query->Options()->SetPrepareUpdateSQL(prepared);
    Query->Open();
    ASSERT_TRUE(Query->Locate("id", 2, {}));
    EXPECT_EQ(Query->FieldByName("name")->AsString(), "a\r\nb");
    Query->Edit();
    Query->FieldByName("note")->SetAsString(prepared ? "p" : "u");
    Query->FieldByName("name")->SetAsString(Query->FieldByName("name")->AsString() + (prepared ? "p" : "u"));
    Query->Post();
    EXPECT_EQ(Rows("SELECT name FROM " + table_ + " WHERE id = 2"),
              std::vector<std::string>{std::string("a\nb") + (prepared ? "p" : "u")});
    Run("UPDATE " + table_ + " SET name = E'a\\nb' WHERE id = 2");
    Query->Close();
  }
  // A statement of the connection's own with a string parameter.
  auto statement = MakeOwned<TOmniQuery>(nullptr);
  statement->SetConnection(Conn.get());
  statement->SQL()->SetText("UPDATE " + table_ + " SET name = :name WHERE id = 3");
  statement->Params()->ParamByName("name")->SetAsString("x\r\ny");
  statement->Execute();
  EXPECT_EQ(Rows("SELECT name FROM " + table_ + " WHERE id = 3"), std::vector<std::string>{"x\ny"});
}

// Under StrictUpdate an update text of several statements is judged by the statement that
// updates the record, not by the rows of all its statements together.
TEST_F(PgUpdateTexts, StrictUpdateJudgesATextOfSeveralStatementsByItsUpdate) {
  Query->Options()->SetStrictUpdate(true);
  const std::string log = "INSERT INTO " + table_ + "_log VALUES (:OLD_id, :name)";
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // "" when the post goes through
  };
  const std::string update = "UPDATE " + table_ + " SET name = :name WHERE ";
  for (const Case& c : {Case{"update, then a log row", update + "id = :OLD_id;\r\n" + log, ""},
                        Case{"a log row, then the update", log + "; " + update + "id = :OLD_id", ""},
                        Case{"update and two log rows", update + "id = :OLD_id; " + log + "; " + log, ""},
                        Case{"an update that finds no row", update + "id = -:OLD_id; " + log,
                             "Update failed. Found 0 records"},
                        Case{"an update that finds two rows", update + "id IN (:OLD_id, 3); " + log,
                             "Update failed. Found 2 records"}}) {
    SCOPED_TRACE(c.name);
    Query->StatementSQL(stUpdate)->SetText(c.text);
    Query->Open();
    ASSERT_TRUE(Query->Locate("id", 1, {}));
    Query->Edit();
    Query->FieldByName("name")->SetAsString("s");
    if (*c.message == 0) {
      Query->Post();
      EXPECT_EQ(Rows("SELECT name FROM " + table_ + " WHERE id = 1"), std::vector<std::string>{"s"});
    } else {
      Conn->StartTransaction();
      EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { Query->Post(); }), c.message);
      EXPECT_EQ(Query->State(), dsEdit);
      EXPECT_EQ(Query->FieldByName("name")->AsString(), "s");
      Conn->Rollback();
      Query->Cancel();
    }
    Run("UPDATE " + table_ + " SET name = 'a' WHERE id = 1");
    Query->Close();
  }
}

// A post refused after the refresh that follows it read the server's values into the record:
// the edit stays with the user's values, and a post after it sends them again.
TEST_F(PgUpdateTexts, APostRefusedAfterItsRefreshKeepsTheUsersValues) {
  Query->SetRefreshOptions(TRefreshOptions{roAfterUpdate});
  Query->StatementSQL(stRefresh)->SetText(
      "SELECT id, name || '!' AS name, 'srv' AS note, 'srv memo'::text AS memo FROM " + table_ +
      " WHERE id = :id");
  Query->AfterUpdateExecute = MakeMethod<&PgUpdateTexts::RefuseAfterRefresh>(this);
  Query->Open();
  ASSERT_TRUE(Query->Locate("id", 2, {}));
  Query->Edit();
  Query->FieldByName("name")->SetAsString("typed");
  Query->FieldByName("memo")->SetAsString("typed memo");
  EXPECT_THROW(Query->Post(), Exception);
  EXPECT_EQ(Query->State(), dsEdit);
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "typed");
  EXPECT_TRUE(Query->FieldByName("note")->IsNull());
  EXPECT_EQ(Query->FieldByName("memo")->AsString(), "typed memo");
  Query->AfterUpdateExecute = {};
  Query->SetRefreshOptions({});
  Query->Post();
  EXPECT_EQ(Rows("SELECT coalesce(note, '-') || name || memo FROM " + table_ + " WHERE id = 2"),
            std::vector<std::string>{"-typedtyped memo"});
  EXPECT_EQ(Query->FieldByName("name")->AsString(), "typed");
}

}  // namespace
}  // namespace halvoy
