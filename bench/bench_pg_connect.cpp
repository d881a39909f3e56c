// Opening a session with SCRAM-SHA-256 against the test bed's server: libpq's PQconnectdb (the
// anchor) and the library's protocol, each closing its session again, timed in the same
// iterations. Both go without TLS, since the library's TLS transport is not built yet. Opening a
// session here includes the "SELECT VERSION()" query; the second pair gives libpq that query
// too, so that the two do the same work.
#include <libpq-fe.h>

#include <string>

#include "bench/BenchCommon.h"
#include "bench/BenchPg.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

void ConnectScram(benchmark::State& state, bool anchorAsksVersion) {
  const test::PgServer* server = test::TestPgServer();
  if (server == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  const std::string conninfo = "host=" + server->host + " port=" + server->port +
                               " dbname=" + server->database + " user=" + server->scram.user +
                               " password=" + server->scram.password + " sslmode=disable";
  bench::TimePair(
      state, "libpq_ms",
      [&] {
        PGconn* conn = PQconnectdb(conninfo.c_str());
        const bool ok = PQstatus(conn) == CONNECTION_OK;
        if (ok && anchorAsksVersion) PQclear(PQexec(conn, "SELECT VERSION()"));
        PQfinish(conn);
        return ok;
      },
      "halvoy_ms", [&] { return bench::OpenAndCloseScramSession(*server); },
      [](bool a, bool b) { return a && b; }, "a session did not open");
}
void BM_ConnectScram(benchmark::State& state) { ConnectScram(state, false); }
void BM_ConnectScramSameWork(benchmark::State& state) { ConnectScram(state, true); }
BENCHMARK(BM_ConnectScram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectScramSameWork)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv); }
