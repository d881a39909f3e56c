// A universal connection with the provider "PostgreSQL" to the test bed's server.
#pragma once

#include <string>

#include "Common/universal/OmniConnection.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

// Set up as the program sets one up (no login prompt), logging in as role; not yet connected.
inline TOwned<TOmniConnection> NewOmniConnection(const PgRole& role) {
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("PostgreSQL");
  connection->SetServer(server.host);
  connection->SetPort(std::stoi(server.port));
  connection->SetDatabase(server.database);
  connection->SetUsername(role.user);
  connection->SetPassword(role.password);
  connection->SetLoginPrompt(false);
  return connection;
}

}  // namespace halvoy::test
