// Sessions with the test bed's server, one-row queries and the cancel of a running statement, for
// the tests that need the server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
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

// Until the backend of pid sleeps in pg_sleep: a cancel or terminate sent sooner (a slow start on a
// loaded machine) would find it idle and miss the statement.
inline void WaitUntilSleeping(TPgSQLProtocol& observer, Integer pid) {
  const String sql = "select count(*) from pg_stat_activity where pid = " + std::to_string(pid) +
                     " and wait_event = 'PgSleep'";
  for (int i = 0; i < 1500 && Scalar(observer, sql) != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A cancel request sent while the session sleeps in a statement stops that statement with
// "query_canceled" (57014); the observer sees when it sleeps.
inline void ExpectCancelStopsTheStatement(TPgSQLProtocol& protocol, TPgSQLProtocol& observer) {
  std::thread canceller([&] {
    WaitUntilSleeping(observer, protocol.ProcessID());
    protocol.SendCancelRequest();
  });
  TPgSQLStatement statement;
  try {
    protocol.ExecuteSimpleQuery(statement, "select pg_sleep(30)", 0);
    ADD_FAILURE() << "not cancelled";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCodeText(), "57014");
  }
  canceller.join();
}

}  // namespace halvoy::test
