/*
 * Points the program's queries at the demo database and lets a test watch them from outside. A
 * TQueryScope installs a provider factory and a statement hook, and the provider then sets up its
 * connection for the PostgreSQL client or for ODBC each time it tries to connect. Both roads give
 * their sessions one application name built from the process id. TObserver works on a connection
 * of its own and uses that name to count the program's sessions or end them, polling where the
 * server may lag behind the client.
 */
#include "tests/app/foundation/db/QueryTestBed.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/foundation/db/ServerSettings.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

// Binding to port 0, left by the zeroed address, makes the kernel pick a free port, and
// getsockname reads which one. The socket never listens and is closed before the return, so a
// connect to that port is refused.
int UnusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string TestApplicationName() { return "test_foundation_" + std::to_string(getpid()); }

// Ownership goes to the caller while connection_ keeps referring to the object, so this must run
// before ApplySlot or Connect can work.
TOwned<TOmniConnection> TTestBedProvider::CreateConnection() {
  // Named at once, as a query's SQL is parsed by the provider's rules before the first connect.
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName(road_ == TTestRoad::Odbc ? "ODBC" : "PostgreSQL");
  connection_ = connection.get();
  return connection;
}

bool TTestBedProvider::GetConnected() const { return connection_ != nullptr && connection_->Connected(); }

// Both arguments are ignored: role, password and database are the demo's, whatever slot the
// program asks for.
void TTestBedProvider::ApplySlot(const TDBConnection_Info&, bool) {
  // A test bed server is needed even when the provider has a port of its own, because the host
  // comes from it.
  const PgServer& server = *TestPgServer();
  const std::string port = port_ != 0 ? std::to_string(port_) : server.port;
  connection_->Disconnect();
  connection_->SetUsername("hlv");
  connection_->SetPassword("hlv2000");
  connection_->SetLoginPrompt(false);
  // Each attempt adds its options anew, so those of the previous one are dropped first.
  connection_->SpecificOptions().Clear();
  if (road_ == TTestRoad::Odbc) {
    connection_->SetProviderName("ODBC");
    connection_->SpecificOptions().Add("ODBC.DSNType=ntConnectionString");
    // The whole connection string travels as the server name, which is why port, database and
    // application name are part of it and not set one by one as on the other road. The pqopt entry
    // hands the application name on to libpq.
    connection_->SetServer(
        "DRIVER={PostgreSQL Unicode};SERVER=" + server.host + ";PORT=" + port +
        ";DATABASE=" + DemoDatabase() +
        ";SSLmode=disable;Protocol=7.4-1;pqopt={application_name=" + TestApplicationName() + "}");
    return;
  }
  connection_->SetProviderName("PostgreSQL");
  connection_->SetServer(server.host);
  connection_->SetPort(std::stoi(port));
  connection_->SetDatabase(DemoDatabase());
  connection_->SpecificOptions().SetValue("ApplicationName", TestApplicationName());
}

bool TTestBedProvider::Connect() {
  if (GetConnected()) return true;
  // A call that finds a live connection has returned by now, so Attempts() counts real tries,
  // failed ones included.
  ++attempts_;
  try {
    ApplySlot(TDBConnection_Info{}, false);
    connection_->Connect();
  } catch (const Exception&) {
    return false;
  }
  return GetConnected();
}

TQueryScope::TQueryScope(int port, TTestRoad road)
    : sent_(std::make_shared<std::vector<TSentStatement>>()), saved_kind_(DbmsKind()) {
  SetDbmsKind(kPostgreSql);
  SetDbProviderFactory([port, road](Integer) { return std::make_unique<TTestBedProvider>(port, road); });
  // The hook holds its own share of the vector, so it never depends on the scope object's address
  // or lifetime.
  SetStatementHook([sent = sent_](const TSentStatement& statement) { sent->push_back(statement); });
}

// The export flag is cleared although the constructor does not touch it, so a test that raised it
// does not leave it on for the next.
TQueryScope::~TQueryScope() {
  SetStatementHook(nullptr);
  SetDbProviderFactory(nullptr);
  SetDbExportInProgress(false);
  SetDbmsKind(saved_kind_);
}

TObserver::TObserver() : connection_(ConnectOmni(DemoDatabase())) {}

TObserver::~TObserver() { connection_->Disconnect(); }

std::vector<std::string> TObserver::Rows(const std::string& sql) { return QueryRows(connection_.get(), sql); }

// Gives the first row, or an empty string when there is none, so the two cases look alike to a
// caller whose value may be empty.
std::string TObserver::Value(const std::string& sql) {
  const auto rows = Rows(sql);
  return rows.empty() ? std::string() : rows.front();
}

void TObserver::Execute(const std::string& sql) { halvoy::test::Execute(connection_.get(), sql); }

int TObserver::Sessions() {
  return std::stoi(Value("select count(*) from pg_stat_activity where application_name = " +
                         QuotedStr(TestApplicationName())));
}

// The trailing % also takes in 'idle in transaction (aborted)'. A session busy with a statement is
// 'active' and is not counted.
int TObserver::SessionsInTransaction() {
  return std::stoi(Value("select count(*) from pg_stat_activity where application_name = " +
                         QuotedStr(TestApplicationName()) + " and state like 'idle in transaction%'"));
}

namespace {

// Asks at once, then up to 500 times more at 20 ms intervals, about ten seconds plus the queries.
// A count that never settles is returned as last seen, so the caller's expectation shows the real
// number.
int CountSettledAt(int expected, const std::function<int()>& count) {
  int last = count();
  for (int i = 0; i < 500 && last != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    last = count();
  }
  return last;
}

}  // namespace

int TObserver::SessionsSettledAt(int expected) {
  return CountSettledAt(expected, [this] { return Sessions(); });
}

int TObserver::SessionsInTransactionSettledAt(int expected) {
  return CountSettledAt(expected, [this] { return SessionsInTransaction(); });
}

// The condition is pasted into the SQL as it stands, so it must be a complete boolean expression
// over pg_stat_activity.
int TObserver::TerminateProgramSessions(const std::string& condition) {
  const std::vector<std::string> pids =
      Rows("select pid from pg_stat_activity where application_name = " + QuotedStr(TestApplicationName()) +
           " and " + condition);
  // An empty list would give "in ()", which PostgreSQL rejects as a syntax error.
  if (pids.empty()) return 0;
  std::string list;
  for (const std::string& pid : pids) list += (list.empty() ? "" : ",") + pid;
  // The process ids are used from here on, not the application name, so a session the program
  // opens meanwhile is neither ended nor waited for.
  Rows("select pg_terminate_backend(pid) from pg_stat_activity where pid in (" + list + ")");
  // The server ends them in the background: wait until they are gone.
  for (int i = 0;
       i < 500 && Value("select count(*) from pg_stat_activity where pid in (" + list + ")") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return static_cast<int>(pids.size());
}

}  // namespace halvoy::test
