// The universal formatter's rewritten texts as the test bed's PostgreSQL 15 reads them.
#include <gtest/gtest.h>

#include "Common/universal/OmniSqlFormatter.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// Each statement, rewritten, runs on a fresh two-row table; the rows left show what it deleted.
TEST(PgUniversalSql, RewrittenCommentsKeepTheStatementsMeaning) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  auto protocol = MakeOwned<test::TTestProtocol>();
  protocol->SetUseUnicode(true);
  protocol->Connect(server.host, std::stoi(server.port), 15, server.database, server.super.user,
                    server.super.password, "halvoy tests", ivIPv4);
  struct Case {
    const char* text;
    const char* rowsLeft;
  };
  const Case cases[] = {
      {"DELETE FROM t -- all but one\nWHERE id = 1", "1"},
      // As a block comment the first line comment would open a nested comment that the second
      // one closes: the server would delete every row.
      {"DELETE FROM t -- a /*\nWHERE id = 1 -- b */", "1"},
      {"DELETE FROM t -- a */\nWHERE id = 1", "1"},
      {"DELETE FROM t WHERE id = 1 --", "1"},
      {"DELETE FROM t WHERE id = 1 -- b /* c", "1"},
      // A macro value that ends in a line comment keeps the rest of the statement out of it.
      {"{kept} WHERE id = 1", "1"},
      {"{note WHERE id = 1}", "1"},
  };
  TStringList names, values;
  names.Add("KEPT");
  values.Add("DELETE FROM t -- a */");
  names.Add("NOTE");
  values.Add("DELETE FROM t -- all");
  TOwned<TOmniSqlFormatter> formatter = MakeOwned<TOmniSqlFormatter>();
  formatter->SetUserMacros(&names, &values);
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "create temp table t (id int)", 0);
  for (const Case& c : cases) {
    protocol->ExecuteSimpleQuery(statement, "truncate t; insert into t values (1), (2)", 0);
    String text = c.text;
    formatter->Expand(text);
    protocol->ExecuteSimpleQuery(statement, text, 0);
    TPgSQLResultSet result(protocol.get());
    result.ExecuteSQL("select count(*) from t");
    EXPECT_EQ(result.GetValue(0, 0), c.rowsLeft) << c.text << " became " << text;
  }
}

}  // namespace
}  // namespace halvoy
