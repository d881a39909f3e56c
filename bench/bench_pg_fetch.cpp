// Fetching a million rows (int4, int8, text, timestamp, numeric(18,4)) from generate_series: libpq's
// PQexec with every value parsed into the same C types (the anchor) against the record set reading
// them into typed field values, all at once and in blocks of 25, timed in the same iterations after
// one untimed run of each. A grid scrolling through the query 25 rows at a time is held against
// libpq's cursor fetching 25 rows at a time.
// Peak memory of each side is the rise of the process's peak resident set over its start
// (/proc/self/clear_refs resets the peak), measured once after the timing. Under callgrind
// (scripts/bench-instructions) each side's instructions are collected once more after that and
// dumped under its name: a figure the machine's load does not move. HALVOY_BENCH_ROWS sets a
// smaller row count for such runs.
#include <libpq-fe.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "bench/BenchCommon.h"
#include "bench/BenchMemory.h"
#include "bench/BenchPgPair.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

Integer Rows() {
  static const Integer rows = bench::RowCount(1000000 / bench::kSmokeDivisor);
  return rows;
}

std::string Sql() {
  return "SELECT g::int4, g::int8 * 1000, 'text ' || g, timestamp '2000-01-01' + g * interval '1.5 second', "
         "(g / 7.0)::numeric(18,4) FROM generate_series(1, " +
         std::to_string(Rows()) + ") g";
}

// The anchor's row in C types.
struct TRow {
  int i4;
  long long i8;
  std::string text;
  double stamp;
  double number;
};

// "YYYY-MM-DD HH:MM:SS[.f]" as days since 1899-12-30.
double ParseStamp(const char* text) {
  std::tm tm{};
  const char* rest = strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
  const double fraction = rest != nullptr && *rest == '.' ? std::strtod(rest, nullptr) : 0;
  return static_cast<double>(timegm(&tm)) / 86400.0 + 25569.0 + fraction / 86400.0;
}

// Row r of a result into the C types.
void ParseRow(const PGresult* result, int r, TRow& row) {
  row.i4 = static_cast<int>(std::strtol(PQgetvalue(result, r, 0), nullptr, 10));
  row.i8 = std::strtoll(PQgetvalue(result, r, 1), nullptr, 10);
  row.text.assign(PQgetvalue(result, r, 2), static_cast<std::size_t>(PQgetlength(result, r, 2)));
  row.stamp = ParseStamp(PQgetvalue(result, r, 3));
  row.number = std::strtod(PQgetvalue(result, r, 4), nullptr);
}

Integer LibpqFetch(PGconn* conn) {
  PGresult* result = PQexec(conn, Sql().c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    PQclear(result);
    return -1;
  }
  const int rows = PQntuples(result);
  std::vector<TRow> values(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    ParseRow(result, r, values[static_cast<std::size_t>(r)]);
  }
  PQclear(result);
  return rows;
}

// A grid's reading through libpq: a cursor in a transaction, the next 25 rows fetched and parsed as
// the user scrolls on, until none come.
Integer LibpqCursorFetch(PGconn* conn) {
  const auto run = [conn](const std::string& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
  };
  if (!run("BEGIN")) return -1;
  Integer rows = -1;
  if (run("DECLARE grid NO SCROLL CURSOR FOR " + Sql())) {
    rows = 0;
    TRow row;
    for (;;) {
      PGresult* result = PQexec(conn, "FETCH 25 FROM grid");
      if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        rows = -1;
        break;
      }
      const int block = PQntuples(result);
      for (int r = 0; r < block; ++r) ParseRow(result, r, row);
      PQclear(result);
      rows += block;
      if (block == 0) break;
    }
  }
  run("COMMIT");
  return rows;
}

// Every row through the record set: all at once, or block by block as a walk asks for them.
Integer RecordSetFetch(TPgSQLConnection* connection, bool fetchAll) {
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection);
  recordSet->SetProp(prFetchAll, fetchAll);
  recordSet->SetSQL(Sql());
  recordSet->Open();
  if (!fetchAll) recordSet->SetToEnd();
  const Integer rows = recordSet->GetRecordCount();
  recordSet->Close();
  return rows;
}

// The current row's typed field values into the C types.
void ReadRow(TField* const (&fields)[5], TRow& row) {
  row.i4 = fields[0]->AsInteger();
  row.i8 = fields[1]->AsLargeInt();
  row.text = fields[2]->AsString();
  row.stamp = fields[3]->AsDateTime();
  row.number = fields[4]->AsFloat();
}

// Every row through the universal query with the provider "PostgreSQL", as the program opens its
// queries: each row's values read from its typed fields into the anchor's C types.
Integer QueryFetch(TOmniConnection* connection, bool fetchAll) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection);
  query->SetFetchRows(25);
  query->SetFetchAll(fetchAll);
  query->SQL()->SetText(Sql());
  query->Open();
  TField* fields[5];
  for (Integer i = 0; i < 5; ++i) fields[i] = query->FieldByNumber(i + 1);
  Integer rows = 0;
  TRow row;
  for (; !query->Eof(); query->Next()) {
    ReadRow(fields, row);
    ++rows;
  }
  query->Close();
  return rows;
}

struct TSessions : bench::TPgSessionPair {
  TOwned<TOmniConnection> omni;
};

TSessions* Sessions() {
  static TSessions sessions;
  if (sessions.ready) return &sessions;
  if (!bench::OpenSessionPair(sessions)) return nullptr;
  sessions.omni = bench::ConnectOmni(*test::TestPgServer());
  return &sessions;
}

void CloseSessions() {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) return;
  sessions->omni.reset();
  bench::CloseSessionPair(*sessions);
}

// The paths measured against the anchor.
enum class TPath { RecordSet, RecordSetOneSession, Query, QueryGrid };

Integer OursFetch(TSessions& sessions, TPath path, bool fetchAll) {
  switch (path) {
    case TPath::Query: return QueryFetch(sessions.omni.get(), fetchAll);
    // The walk reads the next block of 25 when it reaches it, as a grid scrolling on does.
    case TPath::QueryGrid: return QueryFetch(sessions.omni.get(), false);
    case TPath::RecordSetOneSession: {
      // Blocks read ahead off the connection instead of a spare session's portal.
      sessions.ours->SetProp(prMultipleConnections, false);
      const Integer rows = RecordSetFetch(sessions.ours.get(), fetchAll);
      sessions.ours->SetProp(prMultipleConnections, true);
      return rows;
    }
    default: return RecordSetFetch(sessions.ours.get(), fetchAll);
  }
}

void Fetch(benchmark::State& state, const char* name, TPath path, bool fetchAll) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  // One untimed run of each side first: the first run in a process pays for the server's and
  // the heap's warm-up (several times a later run), which would land on the anchor alone.
  // A grid's walk is held against libpq's cursor read in the same blocks.
  const auto anchor = [&] {
    return path == TPath::QueryGrid ? LibpqCursorFetch(sessions->libpq) : LibpqFetch(sessions->libpq);
  };
  anchor();
  OursFetch(*sessions, path, fetchAll);
  bench::TimePair(
      state, "libpq_ms", anchor, "halvoy_ms", [&] { return OursFetch(*sessions, path, fetchAll); },
      [](Integer a, Integer b) { return a == Rows() && b == Rows(); }, "a side did not read every row");
  const long libpqKb = bench::PeakRiseKb(anchor);
  const long oursKb = bench::PeakRiseKb([&] { OursFetch(*sessions, path, fetchAll); });
  state.counters["libpq_peak_mb"] = libpqKb / 1024.0;
  state.counters["halvoy_peak_mb"] = oursKb / 1024.0;
  state.counters["memory_ratio"] = libpqKb > 0 ? static_cast<double>(oursKb) / libpqKb : 0;
  state.SetItemsProcessed(state.iterations() * Rows());
  bench::CollectInstructions(std::string(name) + " libpq", anchor);
  bench::CollectInstructions(std::string(name) + " halvoy", [&] { OursFetch(*sessions, path, fetchAll); });
}

void BM_FetchAll(benchmark::State& state) { Fetch(state, "FetchAll", TPath::RecordSet, true); }
// Open and read to the end in blocks of 25 outside a transaction: on a spare session
// (MultipleConnections, the default) and on the connection itself.
void BM_FetchBlocksOf25(benchmark::State& state) { Fetch(state, "FetchBlocksOf25", TPath::RecordSet, false); }
void BM_FetchBlocksOf25OneSession(benchmark::State& state) {
  Fetch(state, "FetchBlocksOf25OneSession", TPath::RecordSetOneSession, false);
}
void BM_QueryFetchAll(benchmark::State& state) { Fetch(state, "QueryFetchAll", TPath::Query, true); }
void BM_QueryBlocksOf25(benchmark::State& state) { Fetch(state, "QueryBlocksOf25", TPath::Query, false); }
// Blocks of 25 as a grid scrolls through them, against libpq's cursor fetching 25 at a time.
void BM_GridBlocksOf25(benchmark::State& state) { Fetch(state, "GridBlocksOf25", TPath::QueryGrid, false); }
// Each iteration takes seconds: a fixed few smooth out the server's share.
constexpr int kIterations = bench::kSmokeDivisor == 1 ? 3 : 1;
BENCHMARK(BM_FetchAll)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_FetchBlocksOf25)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_FetchBlocksOf25OneSession)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_QueryFetchAll)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_QueryBlocksOf25)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_GridBlocksOf25)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv, &CloseSessions);
}
