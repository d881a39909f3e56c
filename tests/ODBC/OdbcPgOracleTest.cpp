// The same rows through the PostgreSQL provider and through the ODBC provider over psqlODBC, both
// as the universal query shows them, compare equal.
#include <gtest/gtest.h>

#include <vector>

#include "Common/universal/OmniConnection.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_pg_oracle {
namespace {

TOwned<TOmniConnection> ConnectPgProvider() {
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("PostgreSQL");
  connection->SetServer(server.host);
  connection->SetPort(std::stoi(server.port));
  connection->SetDatabase(server.database);
  connection->SetUsername(server.super.user);
  connection->SetPassword(server.super.password);
  connection->SetLoginPrompt(false);
  connection->Connect();
  return connection;
}

TEST(OdbcPgOracle, BothProvidersShowTheSameRows) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> pg = ConnectPgProvider();
  pg->ExecSQL("DROP TABLE IF EXISTS odbc_oracle", {});
  pg->ExecSQL(
      "CREATE TABLE odbc_oracle (id integer PRIMARY KEY, small smallint, big bigint, name varchar(40), "
      "fixed char(6), note text, amount numeric(18,4), ratio float8, day date, at timestamp(3), "
      "flag boolean)",
      {});
  // Text in the program's code page (949): "certificate" in Korean.
  pg->ExecSQL(
      "INSERT INTO odbc_oracle VALUES "
      "(1, -32768, -9223372036854775808, '\xC1\xF5\xB8\xED\xBC\xAD', 'ab', "
      "'line one' || chr(10) || 'line two', "
      "12345678901234.5678, 2.5, '2024-01-31', '2024-01-31 10:20:30.456', true), "
      "(2, 32767, 9223372036854775807, 'it''s', 'abcdef', '', -0.0001, -1e-300, '0001-01-01', "
      "'1999-12-31 23:59:59.999', false), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      {});
  const String sql = "SELECT * FROM odbc_oracle ORDER BY id";
  const std::vector<String> expected = QueryRows(pg.get(), sql);
  ASSERT_EQ(expected.size(), 3u);
  // Narrow text in the program's code page through the ANSI driver, and wide text through the
  // Unicode driver; booleans as the server's type, not as the driver's default text.
  struct {
    const char* driver;
    const char* extra;
    const char* useUnicode;
  } const drivers[] = {
      {"PostgreSQL ANSI", ";BoolsAsChar=0;ConnSettings=SET client_encoding TO 'UHC'", "False"},
      {"PostgreSQL Unicode", ";BoolsAsChar=0", "True"},
  };
  for (const auto& d : drivers) {
    SCOPED_TRACE(d.driver);
    const PgServer& server = *TestPgServer();
    TOwned<TOmniConnection> odbc =
        NewOdbcOmni(PgConnectString(d.driver, d.extra), server.super.user, server.super.password);
    odbc->SpecificOptions().Add(String("ODBC.UseUnicode=") + d.useUnicode);
    odbc->Connect();
    EXPECT_EQ(QueryRows(odbc.get(), sql), expected);
  }
  pg->ExecSQL("DROP TABLE odbc_oracle", {});
}

}  // namespace
}  // namespace halvoy::test::odbc_pg_oracle
