// PostgreSQL server connections to the test bed, with a wire tap on their protocol when asked.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PostgreSql/client/PgSQLConnection.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
class TOmniConnection;
class TOmniQuery;
}  // namespace halvoy

namespace halvoy::test {

// A connection whose protocol records both directions while Tap is set; its spare connections
// are of the same class, so they record too.
class TTapConnection : public TPgSQLConnection {
  HALVOY_CLASS(TTapConnection, TPgSQLConnection)
 public:
  bool Tap = true;
  TTestProtocol* TestProtocol() const { return static_cast<TTestProtocol*>(GetProtocol()); }
  // The simple queries sent since the last ClearTap, in order.
  std::vector<std::string> SentQueries() const;
  void ClearTap() const;
  // The sessions tap connections have opened in this process, spare ones included.
  static int SessionsMade() noexcept { return sessions_made_; }

 private:
  // Spare sessions of several threads may connect at once.
  static inline std::atomic<int> sessions_made_{0};

 protected:
  TOwned<TPgSQLProtocol> CreateProtocol() override;
};

// A connection to a scripted server (of an older version, say) that reports none of its settings at
// start-up unless given some: each simple query is answered from a table, one text value or no
// row, or with the whole reply a test gives; an unknown query fails the test.
class TScriptedConnection : public TPgSQLConnection {
  HALVOY_CLASS(TScriptedConnection, TPgSQLConnection)
 public:
  // The answer to "SELECT VERSION()".
  std::string version = "PostgreSQL 15.5 on x86_64";
  // The parameters reported at start-up, in order.
  std::vector<std::pair<std::string, std::string>> reported;
  std::map<std::string, std::optional<std::string>> answers;
  std::map<std::string, std::string> replies;
  // Every simple query received, in order.
  std::vector<std::string> queries;

 protected:
  TOwned<TPgSQLProtocol> CreateProtocol() override;
};

// A connection to the test bed's server (its UTF8 database unless another is named), set up as
// the program sets one up, not yet connected.
TOwned<TTapConnection> NewTestConnection(const PgRole& role, const std::string& database = {});
inline TOwned<TTapConnection> NewSuperConnection() { return NewTestConnection(TestPgServer()->super); }
// The same, connected.
TOwned<TTapConnection> Connected();

// A universal connection with the provider "PostgreSQL" to the database (the test bed's own when
// empty) as role, without a login prompt; connected unless asked not to be.
TOwned<TOmniConnection> NewOmniConnection(const PgRole& role, bool connect = true,
                                          const std::string& database = {});
// The same as the superuser, connected.
TOwned<TOmniConnection> ConnectOmni(const std::string& database = {});

// The server process an open universal query over PostgreSQL reads its rows from (a block-wise
// query may read on a session of its own). A partly read query's last statement on the server may
// be the BEGIN that made its portal's transaction a block, so tests find it by this, not by text.
Integer ReaderProcessId(TOmniQuery& query);

}  // namespace halvoy::test
