// The query class's tests against the demo database: a provider that connects to the test bed's
// server as the program's role, statements seen from a second session, and the sessions the
// program holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/TsQuery.h"

namespace halvoy::test {

// How the test provider reaches the server: the PostgreSQL client, or the ODBC provider over the
// system's PostgreSQL driver (the SQL Anywhere road's provider).
enum class TTestRoad { PostgreSql, Odbc };

// Connects the shared connection to the demo database, as the program's providers do, under an
// application name of this test process's own. port 0: the test bed's.
class TTestBedProvider : public TDbProvider {
 public:
  explicit TTestBedProvider(int port = 0, TTestRoad road = TTestRoad::PostgreSql)
      : port_(port), road_(road) {}
  TOwned<TOmniConnection> CreateConnection() override;
  bool GetConnected() const override;
  void ApplySlot(const TDBConnection_Info& slot, bool useHostName) override;
  // Connected already: true; else one attempt, its failure swallowed.
  bool Connect() override;
  int Attempts() const noexcept { return attempts_; }
  // The port of the next connect (0: the test bed's).
  void SetPort(int port) noexcept { port_ = port; }

 private:
  int port_;
  TTestRoad road_;
  int attempts_ = 0;
};

// A loopback port nothing listens on.
int UnusedLoopbackPort();

// The application name the test provider's sessions carry.
std::string TestApplicationName();

// Queries see the demo database through the test provider while the scope lives (DbmsKind
// PostgreSQL); the statements sent are recorded.
class TQueryScope {
 public:
  explicit TQueryScope(int port = 0, TTestRoad road = TTestRoad::PostgreSql);
  ~TQueryScope();
  TQueryScope(const TQueryScope&) = delete;
  TQueryScope& operator=(const TQueryScope&) = delete;
  const std::vector<TSentStatement>& Sent() const noexcept { return *sent_; }
  void ClearSent() { sent_->clear(); }

 private:
  std::shared_ptr<std::vector<TSentStatement>> sent_;
  Byte saved_kind_;
};

// A second session, as the superuser, on the demo database.
class TObserver {
 public:
  TObserver();
  ~TObserver();
  TObserver(const TObserver&) = delete;
  TObserver& operator=(const TObserver&) = delete;
  std::vector<std::string> Rows(const std::string& sql);
  std::string Value(const std::string& sql);
  void Execute(const std::string& sql);
  // The sessions of this process's program (its application name), and how many are inside a
  // transaction.
  int Sessions();
  int SessionsInTransaction();
  // The counts once the server has read what the program sent: a session given back sends its
  // COMMIT, and a closed one its goodbye, without waiting for an answer, so the server may still
  // show it inside a transaction, or at all. Asks until the count is `expected` (or a few seconds
  // have passed) and gives the last count.
  int SessionsSettledAt(int expected);
  int SessionsInTransactionSettledAt(int expected);
  // Ends every session of the program, as an administrator would; the count ended.
  int TerminateProgramSessions(const std::string& condition = "true");

 private:
  TOwned<TOmniConnection> connection_;
};

}  // namespace halvoy::test
