// A text of several statements through psqlODBC: each statement's rows as a dataset's command gives
// them, and the updater's StrictUpdate judging the record's own statement by them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "ODBC/OdbcCommand.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_statement_counts {
namespace {

using TCounts = std::vector<std::pair<String, Integer>>;

// The test bed's PostgreSQL through psqlODBC, which gives a result for each statement of a text.
class OdbcPgStatementCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestPgServer() == nullptr) return;
    connection_ = NewPgConnection();
    connection_->Connect(String());
    ExecSQL(connection_.get(), "DROP TABLE IF EXISTS odbc_counts");
    ExecSQL(connection_.get(), "CREATE TABLE odbc_counts (id integer PRIMARY KEY, grp integer)");
    ExecSQL(connection_.get(), "INSERT INTO odbc_counts VALUES (1, 7), (2, 7), (3, 8)");
  }
  void TearDown() override {
    if (connection_ != nullptr) ExecSQL(connection_.get(), "DROP TABLE IF EXISTS odbc_counts");
  }
  TOwned<TODBCConnection> connection_;
};

// Statements without rows before a query: the dataset opens on the query's rows.
TEST_F(OdbcPgStatementCounts, StatementsBeforeAQueryAreCountedAndItsRowsOpen) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> omni = ConnectPgOdbcOmni();
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(omni.get());
  query->SQL()->SetText(
      "UPDATE odbc_counts SET grp = 9 WHERE grp = 7; DELETE FROM odbc_counts WHERE id = 3; "
      "SELECT id FROM odbc_counts ORDER BY id");
  query->Open();
  std::vector<Integer> ids;
  for (; !query->Eof(); query->Next()) ids.push_back(query->Fields()->Fields(0)->AsInteger());
  EXPECT_EQ(ids, (std::vector<Integer>{1, 2}));
  const auto* command = dynamic_cast<const TODBCCommand*>(query->ServerCommand());
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->StatementRowCounts(), (TCounts{{"UPDATE", 2}, {"DELETE", 1}, {"SELECT", 2}}));
}

// A query over odbc_counts whose updates go through a text of two statements, StrictUpdate on:
// the record's statement is the first UPDATE, or the UPDATE after a log row's INSERT.
TEST_F(OdbcPgStatementCounts, StrictUpdateJudgesTheFirstStatementOfTheUpdatesKind) {
  HALVOY_REQUIRE_PG();
  ExecSQL(connection_.get(), "DROP TABLE IF EXISTS odbc_counts_log");
  ExecSQL(connection_.get(), "CREATE TABLE odbc_counts_log (id integer)");
  struct TCase {
    const char* update;
    const char* message;
    Integer affected;
  };
  const TCase cases[] = {
      {"UPDATE odbc_counts SET grp = :grp WHERE id = :OLD_id; UPDATE odbc_counts SET grp = grp WHERE grp = 7",
       "<none>", 1},
      {"UPDATE odbc_counts SET grp = grp WHERE grp = 7; UPDATE odbc_counts SET grp = :grp WHERE id = :OLD_id",
       "OdbcQuery: Update failed. Found 2 records", 2},
      // A first statement that hits no row: the results after it are still walked.
      {"DELETE FROM odbc_counts_log WHERE id = 0; UPDATE odbc_counts SET grp = :grp WHERE id = :OLD_id",
       "<none>", 0},
      {"UPDATE odbc_counts SET grp = :grp WHERE id = :OLD_id AND grp = 0; "
       "UPDATE odbc_counts SET grp = grp WHERE id = 3",
       "OdbcQuery: Update failed. Found 0 records", 0},
      {"INSERT INTO odbc_counts_log SELECT id FROM odbc_counts WHERE grp = 7; "
       "UPDATE odbc_counts SET grp = :grp WHERE id = :OLD_id",
       "<none>", 2},
      {"INSERT INTO odbc_counts_log VALUES (:OLD_id); UPDATE odbc_counts SET grp = :grp WHERE grp = 8 OR id "
       "= 1",
       "OdbcQuery: Update failed. Found 2 records", 1},
  };
  TOwned<TOmniConnection> omni = ConnectPgOdbcOmni();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.update);
    auto query = MakeOwned<TOmniQuery>(nullptr);
    query->SetName("OdbcQuery");
    query->SetConnection(omni.get());
    query->SQL()->SetText("SELECT id, grp FROM odbc_counts ORDER BY id");
    query->SetKeyFields("id");
    query->StatementSQL(stUpdate)->SetText(c.update);
    ASSERT_TRUE(query->Options()->StrictUpdate());
    query->Open();
    ASSERT_TRUE(query->Locate("id", 3, {}));
    query->Edit();
    query->FieldByName("grp")->SetAsInteger(8);
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { query->Post(); }), c.message);
    EXPECT_EQ(query->AffectedRowCount(), c.affected);
    if (query->State() == dsEdit) query->Cancel();
  }
  ExecSQL(connection_.get(), "DROP TABLE odbc_counts_log");
}

}  // namespace
}  // namespace halvoy::test::odbc_statement_counts
