// The road of one query end to end: a universal connection with the provider "PostgreSQL" and a
// query dataset running real statements on the test bed's server.
#include <gtest/gtest.h>

#include <string>

#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalAccess.h"
#include "Common/universal/OmniConnection.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

TEST(PgOmniQuery, RunsRealStatements) {
  HALVOY_REQUIRE_PG();
  auto connection = test::ConnectOmni();
  auto query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(connection.get());

  // A table every session sees: the program's blocks are read on a spare session.
  query->SQL()->SetText(
      "DROP TABLE IF EXISTS e2e; CREATE TABLE e2e (id int PRIMARY KEY, name varchar(20), note text)");
  query->Execute();
  // The dataset hands its parameters to the server command through the SQL component, which is
  // not built yet: the statements here carry their values.
  query->SQL()->SetText(
      "INSERT INTO e2e SELECT g, 'row ' || g, CASE WHEN g % 2 = 0 THEN 'it''s even' ELSE E'odd \\\\ one' END "
      "FROM generate_series(1, 60) g");
  query->Execute();
  EXPECT_EQ(query->AffectedRowCount(), 60);

  // Blocks of 25 as the program opens its queries.
  query->SQL()->SetText("SELECT id, name, note FROM e2e WHERE id > 10 ORDER BY id");
  query->Open();
  EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 11);
  EXPECT_EQ(query->FieldByName("NAME")->AsString(), "row 11");
  EXPECT_EQ(query->FieldByName("NOTE")->AsString(), "odd \\ one");
  Integer rows = 0;
  Integer sum = 0;
  for (; !query->Eof(); query->Next()) {
    ++rows;
    sum += query->FieldByName("ID")->AsInteger();
  }
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(sum, (11 + 60) * 50 / 2);
  query->Close();

  // A statement error leaves the connection usable and the dataset closed.
  query->SQL()->SetText("SELECT 1 / (id - 30) FROM e2e ORDER BY id");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { query->Open(); }), "division by zero");
  EXPECT_FALSE(query->Active());
  query->SQL()->SetText("SELECT count(*) AS n FROM e2e");
  query->Open();
  EXPECT_EQ(query->FieldByName("N")->AsInteger(), 60);
  query->Close();
  query->SQL()->SetText("DROP TABLE e2e");
  query->Execute();
}

// The counts a dataset keeps after each kind of statement, and the command's answers to them
// read without a Variant, which must be GetProp's.
TEST(PgOmniQuery, CountsRowsAsTheCommandAnswers) {
  HALVOY_REQUIRE_PG();
  auto connection = test::ConnectOmni();
  auto query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(connection.get());
  // Every session sees it: a SELECT reads on a spare session.
  query->SQL()->SetText(
      "DROP TABLE IF EXISTS row_counts; CREATE TABLE row_counts (id int PRIMARY KEY, name text)");
  query->Execute();

  struct Case {
    const char* sql;
    bool open;  // a statement that returns rows is opened
    Integer affected;
    bool onOpen;  // the command counts the rows of its open
  };
  const Case cases[] = {
      {"INSERT INTO row_counts SELECT g, 'n' || g FROM generate_series(1, 5) g", false, 5, false},
      {"UPDATE row_counts SET name = 'm' WHERE id <= 3", false, 3, false},
      {"UPDATE row_counts SET name = 'x' WHERE id > 100", false, 0, false},
      {"SELECT id, name FROM row_counts ORDER BY id", true, -1, false},
      {"UPDATE row_counts SET name = 'r' WHERE id <= 2 RETURNING id", true, 2, true},
      {"INSERT INTO row_counts VALUES (6, 'six'), (7, 'seven') RETURNING id", true, 2, true},
      {"DELETE FROM row_counts WHERE id = 7 RETURNING id, name", true, 1, true},
      {"DELETE FROM row_counts WHERE id > 3", false, 3, false},
      {"CREATE INDEX row_counts_name ON row_counts (name)", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    query->SQL()->SetText(c.sql);
    if (c.open)
      query->Open();
    else
      query->Execute();
    EXPECT_EQ(query->AffectedRowCount(), c.affected);

    TDalCommand* command = query->ServerCommand();
    ASSERT_NE(command, nullptr);
    Variant value;
    ASSERT_TRUE(command->GetProp(prRowsAffectedOnOpen, value));
    EXPECT_EQ(command->RowsAffectedOnOpen(), VarToBoolean(value));
    EXPECT_EQ(command->RowsAffectedOnOpen(), c.onOpen);
    Integer rows = -7;
    ASSERT_TRUE(command->GetProp(prRowsAffected, value));
    ASSERT_TRUE(command->GetRowsAffected(rows));
    EXPECT_EQ(rows, VarToInteger(value));
    ASSERT_TRUE(command->GetProp(prParamsProcessed, value));
    ASSERT_TRUE(command->GetParamsProcessed(rows));
    EXPECT_EQ(rows, VarToInteger(value));
    // An open starts the count of parameter rows over.
    EXPECT_EQ(query->ProcessedParamRows(), c.open ? 0 : rows);
    query->Close();
  }
  query->SQL()->SetText("SELECT count(*) AS n FROM row_counts");
  query->Open();
  EXPECT_EQ(query->FieldByName("N")->AsInteger(), 3);
  query->Close();

  // A statement run for an array of parameter rows counts the rows it ran.
  query->SQL()->SetText("INSERT INTO row_counts VALUES (:id, 'batch')");
  TDAParam* id = query->Params()->ParamByName("id");
  id->SetDataType(ftInteger);
  id->SetValueCount(4);
  for (Integer row = 0; row < 4; ++row) id->Values(row)->SetAsInteger(20 + row);
  query->ExecuteIterations(3, 1);
  EXPECT_EQ(query->ProcessedParamRows(), 3);
  EXPECT_EQ(query->AffectedRowCount(), 3);
  Integer processed = -7;
  ASSERT_TRUE(query->ServerCommand()->GetParamsProcessed(processed));
  EXPECT_EQ(processed, 3);
  query->SQL()->SetText("DROP TABLE row_counts");
  query->Execute();
}

}  // namespace
}  // namespace halvoy
