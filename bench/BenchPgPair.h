// What the libpq-anchored PostgreSQL benchmarks share: a libpq session and a server connection of
// ours, both on the test bed's server as the superuser without TLS, opened once per process.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "Common/server/DalAccess.h"
#include "Common/universal/OmniConnection.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "tests/support/TestEnv.h"

namespace halvoy::bench {

struct TPgSessionPair {
  PGconn* libpq = nullptr;
  TOwned<TPgSQLConnection> ours;
  bool ready = false;
};

// Opens both sessions of pair; false without a test server or when libpq cannot log in.
inline bool OpenSessionPair(TPgSessionPair& pair) {
  const test::PgServer* server = test::TestPgServer();
  if (server == nullptr) return false;
  const std::string conninfo = "host=" + server->host + " port=" + server->port +
                               " dbname=" + server->database + " user=" + server->super.user +
                               " password=" + server->super.password + " sslmode=disable";
  pair.libpq = PQconnectdb(conninfo.c_str());
  if (PQstatus(pair.libpq) != CONNECTION_OK) return false;
  pair.ours = MakeOwned<TPgSQLConnection>();
  pair.ours->SetServer(server->host);
  pair.ours->SetUsername(server->super.user);
  pair.ours->SetPassword(server->super.password);
  pair.ours->SetProp(prDatabase, String(server->database));
  pair.ours->SetProp(prPort, std::stoi(server->port));
  pair.ours->Connect(String());
  pair.ready = true;
  return true;
}

// The universal connection with the provider "PostgreSQL" to the test bed's server as the
// superuser, connected, as the program's connections are made.
inline TOwned<TOmniConnection> ConnectOmni(const test::PgServer& server) {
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

inline void CloseSessionPair(TPgSessionPair& pair) {
  if (pair.libpq != nullptr) PQfinish(pair.libpq);
  pair.libpq = nullptr;
  pair.ours.reset();
  pair.ready = false;
}

}  // namespace halvoy::bench
