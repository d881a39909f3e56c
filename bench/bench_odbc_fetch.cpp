// Fetching a million rows (int4, int8, varchar(20), timestamp, numeric(18,4)) from generate_series
// through the PostgreSQL ODBC driver: a plain loop of SQLFetch over columns bound to C types, each
// row copied into a vector (the anchor), against the ODBC provider's record set reading every row
// into its typed field values. Both sides use the same driver and the same connect string, and are
// timed in the same iterations after one untimed run of each.
#include <string>

#include "ODBC/OdbcClasses.h"
#include "ODBC/OdbcInit.h"
#include "ODBC/OdbcRecordSet.h"
#include "bench/BenchCommon.h"
#include "bench/odbc/PlainFetch.h"
#include "tests/ODBC/OdbcProcess.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

constexpr Integer kRows = 1000000 / bench::kSmokeDivisor;

std::string Sql() {
  return "SELECT g::int4, g::int8 * 1000, ('text ' || g)::varchar(20), "
         "timestamp '2000-01-01' + g * interval '1.5 second', (g / 7.0)::numeric(18,4) "
         "FROM generate_series(1, " +
         std::to_string(kRows) + ") g";
}

std::string ConnectString(const test::PgServer& server) {
  return "DRIVER={PostgreSQL Unicode};SERVER=" + server.host + ";PORT=" + server.port +
         ";DATABASE=" + server.database + ";SSLmode=disable;UID=" + server.super.user +
         ";PWD=" + server.super.password;
}

// Every row through the provider's record set, all fetched on open.
Integer RecordSetFetch(TODBCConnection* connection) {
  TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
  recordSet->SetProp(prFetchAll, true);
  recordSet->SetSQL(Sql());
  recordSet->Open();
  const Integer rows = recordSet->GetRecordCount();
  recordSet->Close();
  return rows;
}

struct TSessions {
  PlainOdbcSession* plain = nullptr;
  TOwned<TODBCConnection> ours;
  bool ready = false;
};

TSessions* Sessions() {
  static TSessions sessions;
  if (sessions.ready) return &sessions;
  const test::PgServer* server = test::TestPgServer();
  if (server == nullptr) return nullptr;
  const std::string text = ConnectString(*server);
  sessions.plain = plain_odbc_connect(text.c_str());
  if (sessions.plain == nullptr) return nullptr;
  sessions.ours = MakeOwned<TODBCConnection>();
  sessions.ours->SetProp(prServer, String(text));
  sessions.ours->Connect(String());
  sessions.ready = true;
  return &sessions;
}

void CloseSessions() {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) return;
  plain_odbc_close(sessions->plain);
  sessions->ours.reset();
}

void BM_FetchAll(benchmark::State& state) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  // One untimed run of each side first: the first run in a process pays for the server's and
  // the heap's warm-up, which would land on the anchor alone.
  const std::string sql = Sql();
  plain_odbc_fetch(sessions->plain, sql.c_str());
  RecordSetFetch(sessions->ours.get());
  bench::TimePair(
      state, "sqlfetch_ms",
      [&] { return static_cast<Integer>(plain_odbc_fetch(sessions->plain, sql.c_str())); }, "halvoy_ms",
      [&] { return RecordSetFetch(sessions->ours.get()); },
      [](Integer a, Integer b) { return a == kRows && b == kRows; }, "a side did not read every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Each iteration takes seconds: a fixed few smooth out the server's share.
constexpr int kIterations = bench::kSmokeDivisor == 1 ? 3 : 1;
BENCHMARK(BM_FetchAll)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
  test::PinDriverLibraries();
  const test::TLibraryScope<test::TLibrary::Universal> libraries;
  InitializeOdbc();
  const int status = bench::RunRegistered(argc, argv, &CloseSessions);
  FinalizeOdbc();
  return status;
}
