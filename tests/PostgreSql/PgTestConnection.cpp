/*
 * Connects tests to PostgreSQL, or to a script that plays the server. Two connection classes
 * replace the protocol their base class would make: one can record the bytes it sends, from which
 * the simple queries are read back, the other answers each query from tables of prepared replies.
 * The remaining functions build plain or universal connections from the test bed's settings and a
 * role, where an empty database name means the server's default. Settings that shape a session
 * have to be in place before it connects.
 */
#include "tests/PostgreSql/PgTestConnection.h"

#include <gtest/gtest.h>

#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "tests/PostgreSql/PgScript.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TTapConnection, TPgSQLConnection)
HALVOY_CLASS_IMPL(TScriptedConnection, TPgSQLConnection)

TOwned<TPgSQLProtocol> TTapConnection::CreateProtocol() {
  // Counts every protocol made for this connection.
  ++sessions_made_;
  auto protocol = MakeOwned<TTestProtocol>();
  protocol->tap = Tap;
  // Ownership moves from the derived handle to one of the base type, so release keeps the protocol
  // from being freed here.
  return TOwned<TPgSQLProtocol>(protocol.release());
}

// Returns the simple queries found in the recorded bytes, in sending order; messages of other
// types are skipped. Without a protocol the list is empty.
std::vector<std::string> TTapConnection::SentQueries() const {
  std::vector<std::string> queries;
  if (TestProtocol() == nullptr) return queries;
  std::string sent = TestProtocol()->sent;
  // The start-up message has no type byte: its length comes first.
  if (sent.size() >= 4 && sent[0] == 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(sent.data());
    // The length counts its own four bytes, so erasing that many removes the whole message: 00 00
    // 00 54 stands for 84 bytes. The bytes are read as unsigned, or those from 0x80 up would turn
    // negative.
    sent.erase(0, (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
  }
  for (const TFrame& frame : Frames(sent)) {
    // A query's body ends in a zero byte, which is cut off.
    if (frame.type == 'Q') queries.push_back(frame.body.substr(0, frame.body.size() - 1));
  }
  return queries;
}

void TTapConnection::ClearTap() const {
  if (TestProtocol() == nullptr) return;
  TestProtocol()->ClearTap();
}

TOwned<TPgSQLProtocol> TScriptedConnection::CreateProtocol() {
  auto protocol = MakeOwned<TTestProtocol>();
  TPgFakeVio* vio = protocol->AddFake();
  // The callback keeps a pointer to this connection, which therefore has to outlive the protocol's
  // last write. It is handed all that was sent so far, not just the latest write.
  vio->OnWrite = [this](TPgFakeVio& fake, const std::string& sent) {
    const auto* p = reinterpret_cast<const unsigned char*>(sent.data());
    const std::size_t startup = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    // Nothing but the start-up message has been sent yet, so the reply is the login with the
    // reported parameters.
    if (sent.size() == startup) {
      std::string start = AuthOk();
      for (const auto& [name, value] : reported) start += ParamStatus(name, value);
      fake.AddChunk(start + KeyData() + Ready());
      return;
    }
    std::vector<std::string> sentQueries;
    for (const TFrame& frame : Frames(sent.substr(startup))) {
      if (frame.type == 'Q') sentQueries.push_back(frame.body.substr(0, frame.body.size() - 1));
    }
    // Queries already answered are passed over: with two in the list and three sent, only the
    // third gets a reply.
    for (std::size_t i = queries.size(); i < sentQueries.size(); ++i) {
      const std::string& sql = sentQueries[i];
      queries.push_back(sql);
      // Prepared replies come first, so a test can also override the answers to the version query
      // and to SET.
      if (const auto reply = replies.find(sql); reply != replies.end()) {
        fake.AddChunk(reply->second);
      } else if (sql == "SELECT VERSION()") {
        fake.AddChunk(VersionReply(version));
      } else if (sql.rfind("SET ", 0) == 0) {
        fake.AddChunk(Complete("SET") + Ready());
      } else {
        const auto answer = answers.find(sql);
        // An unexpected query fails the test and leaves the callback without a reply.
        ASSERT_NE(answer, answers.end()) << sql;
        // An answer without a value becomes a result of no rows.
        fake.AddChunk(
            TextColumns({"value"}) +
            (answer->second ? DataRow({*answer->second}) + Complete("SELECT 1") : Complete("SELECT 0")) +
            Ready());
      }
    }
  };
  return TOwned<TPgSQLProtocol>(protocol.release());
}

TOwned<TTapConnection> NewTestConnection(const PgRole& role, const std::string& database) {
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TTapConnection>();
  connection->SetServer(server.host);
  connection->SetUsername(role.user);
  connection->SetPassword(role.password);
  connection->SetProp(prDatabase, String(database.empty() ? server.database : database));
  connection->SetProp(prPort, std::stoi(server.port));
  connection->SetProp(prConnectionTimeout, 15);
  connection->SetProp(prApplicationName, String("halvoy tests"));
  return connection;
}

TOwned<TTapConnection> Connected() {
  auto connection = NewSuperConnection();
  connection->Connect(String());
  return connection;
}

// With connect false the caller can still change settings before logging in.
TOwned<TOmniConnection> NewOmniConnection(const PgRole& role, bool connect, const std::string& database) {
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("PostgreSQL");
  connection->SetServer(server.host);
  connection->SetPort(std::stoi(server.port));
  connection->SetDatabase(database.empty() ? server.database : database);
  connection->SetUsername(role.user);
  connection->SetPassword(role.password);
  connection->SetLoginPrompt(false);
  if (connect) connection->Connect();
  return connection;
}

TOwned<TOmniConnection> ConnectOmni(const std::string& database) {
  return NewOmniConnection(TestPgServer()->super, true, database);
}

// Asks the connection the command really used, which may be a spare one. The query needs a record
// set, and the cast holds only for the PostgreSQL provider.
Integer ReaderProcessId(TOmniQuery& query) {
  return static_cast<TPgSQLCommand*>(query.RecordSet()->GetCommand())
      ->UsedConnection()
      ->GetProtocol()
      ->ProcessID();
}

}  // namespace halvoy::test
