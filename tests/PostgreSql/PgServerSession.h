// Sessions with the test bed's server and one-row queries, for the tests that need the server.
#pragma once

#include <string>

#include "PostgreSql/PgSQLProtocol.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

inline TOwned<TTestProtocol> ConnectAs(const PgRole& role, bool tap = false,
                                       const String& appName = "halvoy tests", const String& database = {}) {
  const PgServer& server = *TestPgServer();
  auto protocol = MakeOwned<TTestProtocol>();
  protocol->tap = tap;
  protocol->SetUseUnicode(true);
  protocol->Connect(server.host, std::stoi(server.port), 15, database.empty() ? server.database : database,
                    role.user, role.password, appName, ivIPv4);
  return protocol;
}

inline TOwned<TTestProtocol> ConnectSuper(bool tap = false) { return ConnectAs(TestPgServer()->super, tap); }

// The first value of a one-row query.
inline String Scalar(TPgSQLProtocol& protocol, const String& sql) {
  TPgSQLResultSet result(&protocol);
  result.ExecuteSQL(sql);
  return result.RecordCount() > 0 ? result.GetValue(0, 0) : String("<no row>");
}

}  // namespace halvoy::test
