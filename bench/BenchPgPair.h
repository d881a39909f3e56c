// What the libpq-anchored PostgreSQL benchmarks share: a libpq session and a server connection of
// ours, both on the test bed's server as the superuser without TLS, opened once per process.
#pragma once

#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// A statement through libpq that returns no error.
inline bool LibpqExec(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  PQclear(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// One row of the first-screen benchmarks' select, as a program keeps it.
struct TFirstRow {
  int cno;
  std::string patient;
  std::string birthday;
};

// The libpq anchor of a first screen: the first rows of a select of (cno, patient, birthday) through
// a cursor in one exchange, decoded as a program keeps them, and the cursor closed; the row count,
// -1 on an error.
inline int LibpqCursorFirstRows(PGconn* conn, const std::string& select, int rows) {
  PGresult* result = PQexec(conn, ("BEGIN; DECLARE first_rows NO SCROLL CURSOR FOR " + select + "; FETCH " +
                                   std::to_string(rows) + " FROM first_rows")
                                      .c_str());
  int read = -1;
  if (PQresultStatus(result) == PGRES_TUPLES_OK) {
    read = PQntuples(result);
    std::vector<TFirstRow> values(static_cast<std::size_t>(read));
    for (int r = 0; r < read; ++r) {
      TFirstRow& row = values[static_cast<std::size_t>(r)];
      row.cno = static_cast<int>(std::strtol(PQgetvalue(result, r, 0), nullptr, 10));
      row.patient.assign(PQgetvalue(result, r, 1), static_cast<std::size_t>(PQgetlength(result, r, 1)));
      row.birthday.assign(PQgetvalue(result, r, 2), static_cast<std::size_t>(PQgetlength(result, r, 2)));
    }
  }
  PQclear(result);
  if (!LibpqExec(conn, "CLOSE first_rows; COMMIT")) return -1;
  return read;
}

inline void CloseSessionPair(TPgSessionPair& pair) {
  if (pair.libpq != nullptr) PQfinish(pair.libpq);
  pair.libpq = nullptr;
  pair.ours.reset();
  pair.ready = false;
}

}  // namespace halvoy::bench
