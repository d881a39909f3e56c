// What the PostgreSQL benchmarks share: a session of the protocol opened on the test bed's server
// as the SCRAM role and closed again.
#pragma once

#include <string>

#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "tests/support/TestEnv.h"

namespace halvoy::bench {

// Without TLS and without a connect time limit (a limit makes the transport connect on a thread of
// its own); true when the session was ready.
inline bool OpenAndCloseScramSession(const test::PgServer& server) {
  TPgSQLProtocol30 protocol;
  protocol.Connect(server.host, std::stoi(server.port), 0, server.database, server.scram.user,
                   server.scram.password, String(), ivIPv4);
  const bool ok = protocol.State() == psReady;
  protocol.Disconnect();
  return ok;
}

}  // namespace halvoy::bench
