// Taking a session from the connection pool and giving it back, against opening and closing a new
// SCRAM-SHA-256 session, timed in the same iterations on the test bed's server. The provider's
// PostgreSQL connection class is not built yet, so the pooled sessions are server connections over
// the protocol alone (tests/support/PgPooledConnection.h), and the new session is the protocol's
// own connect, as bench_pg_connect opens it.
#include "bench/BenchCommon.h"
#include "bench/BenchPg.h"
#include "tests/support/PgPooledConnection.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

void BM_PooledTakeVsNewScramSession(benchmark::State& state) {
  const test::PgServer* server = test::TestPgServer();
  if (server == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  auto key = test::ScramPoolKey(*server);
  // The pool holds its session from the first take on.
  TDalConnectionPoolManager::GetConnection(test::TPgProtocolPoolManager::Class(), key.get(), nullptr)
      ->ReturnToPool();
  bench::TimePair(
      state, "new_session_ms", [&] { return bench::OpenAndCloseScramSession(*server); }, "pooled_ms",
      [&] {
        TDalConnection* connection = TDalConnectionPoolManager::GetConnection(
            test::TPgProtocolPoolManager::Class(), key.get(), nullptr);
        const bool ok = connection->GetConnected();
        connection->ReturnToPool();
        return ok;
      },
      [](bool a, bool b) { return a && b; }, "a session did not open");
  if (TDalConnectionPoolManager* manager =
          TDalConnectionPoolManager::FindManager(test::TPgProtocolPoolManager::Class()))
    manager->Free();
}
BENCHMARK(BM_PooledTakeVsNewScramSession)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv); }
