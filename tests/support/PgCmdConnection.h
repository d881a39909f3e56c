// A PostgreSQL server connection to the test bed that hands out this provider's commands and record
// sets, for tests and benchmarks of them until the connection's own class getters name them.
#pragma once

#include "PostgreSql/PgSQLConnection.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

class TCmdConnection : public TPgSQLConnection {
  HALVOY_CLASS(TCmdConnection, TPgSQLConnection)
 public:
  TClass GetCommandClass() override;
  TClass GetRecordSetClass() override;
};

// Connected to the test bed's UTF8 database as the role, without TLS.
TOwned<TCmdConnection> ConnectCmdConnection(const PgRole& role);

}  // namespace halvoy::test
