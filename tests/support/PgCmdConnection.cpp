/*
 * Lets TPgSQLConnection create this provider's commands and record sets by overriding its two
 * class getters, and opens such a connection to the test server under a given role.
 */
#include "tests/support/PgCmdConnection.h"

#include <string>

#include "PostgreSql/PgProps.h"
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLRecordSet.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TCmdConnection, TPgSQLConnection)

TClass TCmdConnection::GetCommandClass() { return TPgSQLCommand::StaticClass(); }

TClass TCmdConnection::GetRecordSetClass() { return TPgSQLRecordSet::StaticClass(); }

TOwned<TCmdConnection> ConnectCmdConnection(const PgRole& role) {
  // Dereferenced without a check, so a test server must be configured before this is called.
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TCmdConnection>();
  connection->SetServer(server.host);
  connection->SetUsername(role.user);
  connection->SetPassword(role.password);
  connection->SetProp(prDatabase, String(server.database));
  // The port is kept as text; std::stoi throws if it doesn't start with a number.
  connection->SetProp(prPort, std::stoi(server.port));
  connection->SetProp(prConnectionTimeout, 15);
  connection->Connect(String());
  return connection;
}

}  // namespace halvoy::test
