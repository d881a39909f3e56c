// Scripts through the universal script component with the provider "ODBC", on both drivers: the
// provider's processor splits them, and batches never hand a driver more statements than it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniScript.h"
#include "ODBC/OdbcOmniProvider.h"
#include "ODBC/OdbcScriptProcessor.h"
#include "platform/rtl/StringList.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_script {
namespace {

// Strings and comments that hold delimiters, a "/" line, and a last piece of comments only.
const char* const kScript =
    "-- the clinic's notes; DRIVER={x};Database=y\r\n"
    "CREATE TEMPORARY TABLE script_notes (id INTEGER PRIMARY KEY, body VARCHAR(40));\r\n"
    "INSERT INTO script_notes VALUES (1, 'semi;colon');\r\n"
    "/* a comment; with a delimiter */\r\n"
    "INSERT INTO script_notes VALUES (2, 'it''s; quoted'), (3, 'three');\r\n"
    "UPDATE script_notes SET body = body || '!' WHERE id > 1\r\n"
    "/\r\n"
    "-- nothing after this\r\n";

// Notes each failing statement and stops the script there.
struct TAbortOnError {
  std::vector<String> failed;
  void OnError(TObject*, const Exception&, const String& sql, TErrorAction& action) {
    failed.push_back(sql);
    action = eaAbort;
  }
};

enum class TDriver { Sqlite, Pg };

struct TScriptCase {
  TDriver driver;
  bool batch;
};

std::string Name(const TScriptCase& c) {
  return std::string(c.driver == TDriver::Sqlite ? "Sqlite" : "Pg") + (c.batch ? "Batch" : "OneByOne");
}
std::string CaseName(const testing::TestParamInfo<TScriptCase>& info) { return Name(info.param); }
// Shown by its name: gtest's byte dump of the case would read the struct's padding.
void PrintTo(const TScriptCase& c, std::ostream* os) { *os << Name(c); }

class OdbcScript : public ::testing::TestWithParam<TScriptCase> {
 protected:
  void SetUp() override {
    if (GetParam().driver == TDriver::Pg) {
      HALVOY_REQUIRE_PG();
      Conn = ConnectPgOdbcOmni();
    } else {
      Conn = ConnectOdbcOmni(SqliteConnectString("script.db"));
    }
    Script = MakeOwned<TOmniScript>(nullptr);
    Script->SetConnection(Conn.get());
    Script->SetBatchStatements(GetParam().batch);
    Script->AfterExecute = MakeMethod<&OdbcScript::Ran>(this);
  }
  void TearDown() override {
    Script.reset();
    Conn.reset();
  }
  void Ran(TObject*, const String& sql) { ran_.push_back(sql); }

  std::vector<String> Rows(const String& sql) { return QueryRows(Conn.get(), sql); }

  TOwned<TOmniConnection> Conn;
  TOwned<TOmniScript> Script;
  std::vector<String> ran_;
};

TEST_P(OdbcScript, SplitsAndRunsTheScript) {
  Script->SQL()->SetText(kScript);
  EXPECT_EQ(Script->Statements()->Count(), 5);  // the last, comments only, is not run
  // The run connects before the first statement, whose comment holds a delimiter.
  Conn->Disconnect();
  Script->Execute();
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(Script->Processor()->ClassType(), TODBCScriptProcessor::StaticClass());
  ASSERT_EQ(ran_.size(), 4u);
  EXPECT_EQ(ran_[1], "INSERT INTO script_notes VALUES (1, 'semi;colon')");
  // psqlODBC gets the statement as written; SQLite, which takes one statement per call and reads
  // the ";" in the comment as the end of one, without the comment that leads it.
  if (GetParam().driver == TDriver::Pg)
    EXPECT_EQ(ran_[2].substr(0, 33), "/* a comment; with a delimiter */");
  else
    EXPECT_EQ(ran_[2].substr(0, 32), "INSERT INTO script_notes VALUES ");
  EXPECT_EQ(Rows("SELECT id, body FROM script_notes ORDER BY id"),
            (std::vector<String>{"1:semi;colon", "2:it's; quoted!", "3:three!"}));
}

// A delimiter in a comment inside a statement ends nothing: the statement runs whole on both
// drivers, one by one and in batches, and no error is raised.
TEST_P(OdbcScript, ADelimiterInACommentInsideAStatementEndsNothing) {
  Script->SQL()->SetText(
      "CREATE TEMPORARY TABLE /* kept */ script_inner (id INTEGER, body VARCHAR(20));\r\n"
      "INSERT INTO script_inner /* one; two */ VALUES (1, 'a;b');\r\n"
      "INSERT INTO script_inner -- three; four\r\n"
      "  VALUES (2, '/* x; */');\r\n"
      "UPDATE script_inner SET body = body || '!' /* five;\r\nsix; */ WHERE id = 2;\r\n");
  TAbortOnError handler;
  Script->OnError = MakeMethod<&TAbortOnError::OnError>(&handler);
  EXPECT_EQ(Script->Statements()->Count(), 4);
  Script->Execute();
  EXPECT_TRUE(handler.failed.empty()) << (handler.failed.empty() ? String() : handler.failed[0]);
  // SQLite gets each comment that holds a delimiter as a blank; other comments, strings and
  // psqlODBC's statements stay as written.
  ASSERT_EQ(ran_.size(), 4u);
  EXPECT_EQ(ran_[0], "CREATE TEMPORARY TABLE /* kept */ script_inner (id INTEGER, body VARCHAR(20))");
  if (GetParam().driver == TDriver::Sqlite) {
    EXPECT_EQ(ran_[1], "INSERT INTO script_inner   VALUES (1, 'a;b')");
    EXPECT_EQ(ran_[2], "INSERT INTO script_inner  \r\n  VALUES (2, '/* x; */')");
    EXPECT_EQ(ran_[3], "UPDATE script_inner SET body = body || '!'   WHERE id = 2");
  } else {
    EXPECT_EQ(ran_[1], "INSERT INTO script_inner /* one; two */ VALUES (1, 'a;b')");
  }
  EXPECT_EQ(Rows("SELECT id, body FROM script_inner ORDER BY id"),
            (std::vector<String>{"1:a;b", "2:/* x; */!"}));
}

// A failing statement stops the script where the error action says so. One by one, or in batches
// on SQLite (which takes one statement per call), the statements before it have run and the ones
// after it have not; psqlODBC takes the batch as one call, which fails and is undone as a whole.
TEST_P(OdbcScript, AFailingStatementStopsTheScript) {
  Script->SQL()->SetText(
      "CREATE TEMPORARY TABLE script_stop (id INTEGER);\r\n"
      "INSERT INTO script_stop VALUES (1);\r\n"
      "INSERT INTO no_such_table VALUES (2);\r\n"
      "INSERT INTO script_stop VALUES (3);\r\n");
  TAbortOnError handler;
  Script->OnError = MakeMethod<&TAbortOnError::OnError>(&handler);
  Script->Execute();
  ASSERT_EQ(handler.failed.size(), 1u);
  if (GetParam().driver == TDriver::Pg && GetParam().batch) {
    EXPECT_EQ(handler.failed[0],
              "CREATE TEMPORARY TABLE script_stop (id INTEGER);\r\n"
              "INSERT INTO script_stop VALUES (1);\r\n"
              "INSERT INTO no_such_table VALUES (2);\r\n"
              "INSERT INTO script_stop VALUES (3)");
    EXPECT_TRUE(Rows("SELECT 1 FROM pg_class WHERE relname = 'script_stop'").empty());
  } else {
    EXPECT_EQ(handler.failed[0], "INSERT INTO no_such_table VALUES (2)");
    EXPECT_EQ(Rows("SELECT id FROM script_stop"), std::vector<String>{"1"});
  }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, OdbcScript,
                         testing::Values(TScriptCase{TDriver::Sqlite, false},
                                         TScriptCase{TDriver::Sqlite, true}, TScriptCase{TDriver::Pg, false},
                                         TScriptCase{TDriver::Pg, true}),
                         CaseName);

// A pooled connection that is not connected cannot be asked what its driver takes: its statements
// still go one at a time and without leading comments, so SQLite runs the script.
TEST(OdbcScriptProcessor, APooledConnectionNotYetConnectedRunsTheScript) {
  const TOdbcPoolsScope pools;  // the connection goes back to its pool when freed
  TOwned<TOmniConnection> connection = NewOdbcOmni(SqliteConnectString("scriptpool.db"));
  connection->SetPooling(true);
  TOwned<TOmniScript> script = MakeOwned<TOmniScript>(nullptr);
  script->SetConnection(connection.get());
  script->SetBatchStatements(true);
  script->SQL()->SetText(
      "-- notes; DRIVER={x}\r\n"
      "DROP TABLE IF EXISTS script_pooled;\r\n"
      "/* a; b */ CREATE TABLE script_pooled (id INTEGER);\r\n"
      "INSERT INTO script_pooled VALUES (1);\r\n");
  script->Execute();
  EXPECT_EQ(QueryRows(connection.get(), "SELECT id FROM script_pooled"), std::vector<String>{"1"});
}

// A connection that cannot connect fails the statement that would run on it, and the failure goes
// to the script's error event like any other.
TEST(OdbcScriptProcessor, AConnectionThatCannotConnectFailsThroughTheErrorEvent) {
  TOwned<TOmniConnection> connection = NewOdbcOmni("DRIVER={No Such Driver};Database=x");
  TOwned<TOmniScript> script = MakeOwned<TOmniScript>(nullptr);
  script->SetConnection(connection.get());
  script->SQL()->SetText("-- first; second\r\nSELECT 1;\r\nSELECT 2;\r\n");
  TAbortOnError handler;
  script->OnError = MakeMethod<&TAbortOnError::OnError>(&handler);
  EXPECT_NO_THROW(script->Execute());
  ASSERT_EQ(handler.failed.size(), 1u);
  EXPECT_EQ(handler.failed[0], "SELECT 1");
  EXPECT_FALSE(connection->Connected());
}

TEST(OdbcScriptProcessor, SplitsWithTheProvidersLexer) {
  TOwned<TOmniScript> script = MakeOwned<TOmniScript>(nullptr);
  TODBCScriptProcessor processor(script.get());
  EXPECT_EQ(processor.GetParserClass(), ParserClassOf<TODBCParser>());
}

}  // namespace
}  // namespace halvoy::test::odbc_script
