// A universal connection with the provider "PostgreSQL", logged in to the test bed's server as
// its superuser.
#pragma once

#include <string>

#include "Common/universal/OmniConnection.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

inline TOwned<TOmniConnection> ConnectOmni() {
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

}  // namespace halvoy::test
