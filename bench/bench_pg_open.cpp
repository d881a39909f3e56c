// Opening a query over a 100,000-row table and reading its first 25 rows: libpq through a cursor
// (BEGIN; DECLARE ... CURSOR; FETCH 25, then CLOSE; COMMIT: two exchanges, the anchor) against
// the universal query as the program opens it (blocks of 25 on a spare session), each value read
// into the same C types, opened and closed in every run. Both sides run in the same iterations
// after one untimed run of each.
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "bench/BenchCommon.h"
#include "bench/BenchPgPair.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

constexpr Integer kRows = 100000 / bench::kSmokeDivisor;
constexpr int kFirstRows = 25;
const char* const kTable = "bench_open_rows";

std::string Sql() { return std::string("SELECT cno, patient, birthday FROM ") + kTable; }

bool Exec(PGconn* conn, const std::string& sql) { return bench::LibpqExec(conn, sql); }

int LibpqFirstRows(PGconn* conn) { return bench::LibpqCursorFirstRows(conn, Sql(), kFirstRows); }

struct TSessions : bench::TPgSessionPair {
  TOwned<TOmniConnection> omni;
  TOwned<TOmniQuery> query;
};

TSessions* Sessions() {
  static TSessions sessions;
  if (sessions.ready) return &sessions;
  if (!bench::OpenSessionPair(sessions)) return nullptr;
  if (!Exec(sessions.libpq, std::string("DROP TABLE IF EXISTS ") + kTable) ||
      !Exec(sessions.libpq, std::string("CREATE TABLE ") + kTable +
                                " AS SELECT g AS cno, ('patient ' || g)::varchar(20) AS patient, "
                                "date '1950-01-01' + g % 20000 AS birthday FROM generate_series(1, " +
                                std::to_string(kRows) + ") g") ||
      !Exec(sessions.libpq, std::string("ANALYZE ") + kTable))
    return nullptr;
  sessions.omni = bench::ConnectOmni(*test::TestPgServer());
  // A dialog's query lives as long as the dialog; each search opens it again.
  sessions.query = MakeOwned<TOmniQuery>(nullptr);
  sessions.query->SetConnection(sessions.omni.get());
  sessions.query->SetFetchRows(kFirstRows);
  sessions.query->SpecificOptions().SetValue("FetchAll", "False");
  sessions.query->SQL()->SetText(Sql());
  return &sessions;
}

void CloseSessions() {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) return;
  Exec(sessions->libpq, std::string("DROP TABLE IF EXISTS ") + kTable);
  sessions->query.reset();
  sessions->omni.reset();
  bench::CloseSessionPair(*sessions);
}

int QueryFirstRows(TOmniQuery* query) {
  query->Open();
  TField* fields[3];
  for (Integer i = 0; i < 3; ++i) fields[i] = query->FieldByNumber(i + 1);
  std::vector<bench::TFirstRow> values(kFirstRows);
  int rows = 0;
  // A screen of 25 rows never moves to the 26th: that step would read the next block, which the
  // anchor's FETCH 25 never reads.
  while (!query->Eof()) {
    bench::TFirstRow& row = values[static_cast<std::size_t>(rows)];
    row.cno = fields[0]->AsInteger();
    row.patient = fields[1]->AsString();
    row.birthday = fields[2]->AsString();
    if (++rows == kFirstRows) break;
    query->Next();
  }
  query->Close();
  return rows;
}

void BM_OpenFirst25(benchmark::State& state) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  LibpqFirstRows(sessions->libpq);
  QueryFirstRows(sessions->query.get());
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqFirstRows(sessions->libpq); }, "halvoy_ms",
      [&] { return QueryFirstRows(sessions->query.get()); },
      [](int a, int b) { return a == kFirstRows && b == kFirstRows; }, "a side did not read the first rows");
}
BENCHMARK(BM_OpenFirst25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv, &CloseSessions);
}
