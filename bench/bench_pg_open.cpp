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

struct TRow {
  int cno;
  std::string patient;
  std::string birthday;
};

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  PQclear(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int LibpqFirstRows(PGconn* conn) {
  PGresult* result = PQexec(conn, ("BEGIN; DECLARE open_anchor NO SCROLL CURSOR FOR " + Sql() + "; FETCH " +
                                   std::to_string(kFirstRows) + " FROM open_anchor")
                                      .c_str());
  int rows = -1;
  if (PQresultStatus(result) == PGRES_TUPLES_OK) {
    rows = PQntuples(result);
    std::vector<TRow> values(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      TRow& row = values[static_cast<std::size_t>(r)];
      row.cno = static_cast<int>(std::strtol(PQgetvalue(result, r, 0), nullptr, 10));
      row.patient.assign(PQgetvalue(result, r, 1), static_cast<std::size_t>(PQgetlength(result, r, 1)));
      row.birthday.assign(PQgetvalue(result, r, 2), static_cast<std::size_t>(PQgetlength(result, r, 2)));
    }
  }
  PQclear(result);
  if (!Exec(conn, "CLOSE open_anchor; COMMIT")) return -1;
  return rows;
}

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
  std::vector<TRow> values(kFirstRows);
  int rows = 0;
  for (; rows < kFirstRows && !query->Eof(); query->Next(), ++rows) {
    TRow& row = values[static_cast<std::size_t>(rows)];
    row.cno = fields[0]->AsInteger();
    row.patient = fields[1]->AsString();
    row.birthday = fields[2]->AsString();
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
