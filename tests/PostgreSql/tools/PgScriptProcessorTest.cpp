// Scripts on the test bed through the universal script component: the provider's processor splits
// with the PostgreSQL lexer (dollar quotes, E'' strings), statements run one by one, and errors
// follow the script's error actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniScript.h"
#include "PostgreSql/tools/PgScriptProcessor.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Schema, a function whose body holds delimiters, a DO block, strings and comments that hold
// delimiters, and a "/" line.
const char* const kScript =
    "-- the test bed's script\r\n"
    "CREATE TEMP TABLE notes (id int PRIMARY KEY, body text);\r\n"
    "CREATE FUNCTION pg_temp.add_note(n int, b text) RETURNS int AS $body$\r\n"
    "BEGIN\r\n"
    "  INSERT INTO notes VALUES (n, b || ';');\r\n"
    "  RETURN n;\r\n"
    "END;\r\n"
    "$body$ LANGUAGE plpgsql;\r\n"
    "INSERT INTO notes VALUES (1, 'semi;colon'), (2, E'it\\'s; escaped');\r\n"
    "/* a comment; with a delimiter */\r\n"
    "SELECT pg_temp.add_note(3, 'three');\r\n"
    "DO $$ BEGIN INSERT INTO notes VALUES (4, $q$dollar; quoted$q$); END $$;\r\n"
    "UPDATE notes SET body = body || '!' WHERE id > 2\r\n"
    "/\r\n"
    "-- nothing after this\r\n";

// Each test has its own script joined to one connection. AfterExecute feeds ran_, so a test can
// compare the statements that were run with the rows they left. Rows queries through that same
// connection, which matters because temporary tables are visible only to the session that made
// them.
class PgScript : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    connection_ = test::ConnectOmni();
    script_ = MakeOwned<TOmniScript>(nullptr);
    script_->SetConnection(connection_.get());
    script_->AfterExecute = MakeMethod<&PgScript::Ran>(this);
  }
  void Ran(TObject*, const String& sql) { ran_.push_back(sql); }
  std::vector<std::string> Rows(const String& sql) { return test::QueryRows(connection_.get(), sql); }

  // Declared before script_, so it is destroyed after it: the script holds a plain pointer to this
  // connection.
  TOwned<TOmniConnection> connection_;
  TOwned<TOmniScript> script_;
  std::vector<std::string> ran_;
};

TEST_F(PgScript, SplitsAndRunsTheScriptOnTheServer) {
  script_->SQL()->SetText(kScript);
  // Seven pieces: CREATE TABLE, CREATE FUNCTION, INSERT, SELECT, DO, UPDATE and the trailing
  // comment. The UPDATE has no semicolon, so the "/" line is what ends it. Splitting at semicolons
  // inside the function body, strings or comments would raise the count.
  EXPECT_EQ(script_->Statements()->Count(), 7);  // the last, comments only, is not run
  script_->Execute();
  EXPECT_EQ(script_->Processor()->ClassType(), TPgScriptProcessor::StaticClass());
  ASSERT_EQ(ran_.size(), 6u);
  EXPECT_EQ(ran_[1].substr(0, 28), "CREATE FUNCTION pg_temp.add_");
  EXPECT_EQ(ran_[4], "DO $$ BEGIN INSERT INTO notes VALUES (4, $q$dollar; quoted$q$); END $$");
  // Row 3 gets its ';' from add_note and its '!' from the UPDATE. Rows 1 and 2 stay as inserted
  // because the UPDATE takes ids above 2.
  EXPECT_EQ(Rows("SELECT id || ':' || body FROM notes ORDER BY id"),
            (std::vector<std::string>{"1:semi;colon", "2:it's; escaped", "3:three;!", "4:dollar; quoted!"}));
  EXPECT_EQ(script_->RowsAffected(), 2 + 2);  // the INSERT and the UPDATE
}

TEST_F(PgScript, ErrorActionsOnAServerError) {
  struct Handler {
    TErrorAction action;
    std::vector<std::string> errors;
    // The action parameter is a reference through which the decision goes back to the script. It
    // hides the field of the same name, hence this->action.
    void OnError(TObject*, const Exception& e, const String& sql, TErrorAction& action) {
      errors.push_back(sql + " / " + e.Message());
      action = this->action;
    }
  } handler{eaContinue, {}};
  script_->OnError = MakeMethod<&Handler::OnError>(&handler);
  script_->SQL()->SetText(
      "CREATE TEMP TABLE seen (n int);\nINSERT INTO seen VALUES (1);\nINSERT INTO missing VALUES (2);\n"
      "INSERT INTO seen VALUES (3);");
  script_->Execute();
  EXPECT_EQ(handler.errors,
            std::vector<std::string>{"INSERT INTO missing VALUES (2) / relation \"missing\" does not exist"});
  // Row 3 arrives after the failed INSERT, so the statements cannot share one plain transaction:
  // PostgreSQL would refuse everything after the error until a rollback.
  EXPECT_EQ(Rows("SELECT n FROM seen ORDER BY n"), (std::vector<std::string>{"1", "3"}));

  handler.action = eaAbort;
  script_->SQL()->SetText("INSERT INTO seen VALUES (4); SELECT 1 / 0; INSERT INTO seen VALUES (5);");
  script_->Execute();
  // Abort ends the script quietly: 4 was inserted before the division, 5 is never reached, and
  // Execute raises nothing.
  EXPECT_EQ(Rows("SELECT n FROM seen ORDER BY n"), (std::vector<std::string>{"1", "3", "4"}));

  handler.action = eaFail;
  // The SQL text is still the one from the abort case, so 4 is inserted a second time before the
  // error, now raised to the caller. That is why the count below is 2.
  EXPECT_EQ(RaisedMessage<Exception>([&] { script_->Execute(); }), "division by zero");
  EXPECT_EQ(Rows("SELECT count(*) FROM seen WHERE n = 4"), std::vector<std::string>{"2"});
}

TEST_F(PgScript, UnterminatedDollarQuoteRunsNothingOfIt) {
  script_->SQL()->SetText(
      "CREATE TEMP TABLE kept (n int);\nINSERT INTO kept VALUES (1);\n"
      "CREATE FUNCTION pg_temp.f() RETURNS int AS $fn$ SELECT 1; INSERT INTO kept VALUES (2);");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { script_->Execute(); }),
            "Unterminated quoted text at line 3, column 44");
  EXPECT_EQ(ran_.size(), 2u);
  EXPECT_EQ(Rows("SELECT n FROM kept"), std::vector<std::string>{"1"});
  // An escape string whose last quote is escaped never closes.
  ran_.clear();
  script_->SQL()->SetText("INSERT INTO kept VALUES (3);\nSELECT E'it\\'; INSERT INTO kept VALUES (4);");
  // Column 9 is the quote itself, after "SELECT E". The INSERT of 4 lies inside the unclosed
  // string, so it is not run.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { script_->Execute(); }),
            "Unterminated quoted text at line 2, column 9");
  EXPECT_EQ(Rows("SELECT n FROM kept ORDER BY n"), (std::vector<std::string>{"1", "3"}));
}

}  // namespace
}  // namespace halvoy
