// The road of one query end to end: a universal connection with the provider "PostgreSQL" and a
// query dataset running real statements on the test bed's server.
#include <gtest/gtest.h>

#include <string>

#include "Common/components/DADataSet.h"
#include "Common/universal/OmniConnection.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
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

}  // namespace
}  // namespace halvoy
