// The program's query class on the test bed's server against libpq in the same iterations:
// the first 25 rows of a 100,000-row table (libpq: BEGIN; DECLARE CURSOR; FETCH 25; CLOSE;
// COMMIT), and a one-row SELECT by key and a one-row UPDATE by key (libpq: PQexecParams). The
// query class runs each as a form does: SQL text with the value quoted in, Open or ExecSQL, the
// fields read, then Close.
#include <libpq-fe.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "Common/universal/OmniConnection.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "bench/BenchCommon.h"
#include "bench/BenchDbProvider.h"
#include "bench/BenchPgPair.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

// The divisor shrinks the table for smoke runs. It must leave at least 25 rows (a divisor of at
// most 4000), or neither side can reach kScreenRows and the first-screen check fails.
constexpr Integer kRows = 100000 / bench::kSmokeDivisor;
constexpr int kScreenRows = 25;
const std::string kTable = "tsquery_bench";

bool Exec(PGconn* conn, const std::string& sql) { return bench::LibpqExec(conn, sql); }

// The literal 25 has to stay equal to kScreenRows, because the benchmark's check compares this
// side's row count with that constant.
int LibpqFirstRows(PGconn* conn) {
  return bench::LibpqCursorFirstRows(conn, "SELECT cno, patient, birthday FROM " + kTable, 25);
}

// Returns an empty string both when the query fails and when it does not give exactly one row, so
// the caller tests for emptiness rather than for an error.
std::string LibpqSelectByKey(PGconn* conn, int key) {
  const std::string value = std::to_string(key);
  // The array holds only pointers, so the string with the key's digits must outlive the call. Null
  // types leave the server to infer them, and the final 0 asks for text results.
  const char* params[] = {value.c_str()};
  PGresult* result = PQexecParams(conn, ("SELECT patient FROM " + kTable + " WHERE cno = $1").c_str(), 1,
                                  nullptr, params, nullptr, nullptr, 0);
  // PQgetvalue points into the result, so the text is copied into a std::string before PQclear
  // frees it.
  std::string patient =
      PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  return patient;
}

bool LibpqUpdateByKey(PGconn* conn, int key, const std::string& patient) {
  const std::string value = std::to_string(key);
  const char* params[] = {patient.c_str(), value.c_str()};
  PGresult* result = PQexecParams(conn, ("UPDATE " + kTable + " SET patient = $1 WHERE cno = $2").c_str(), 2,
                                  nullptr, params, nullptr, nullptr, 0);
  // A command can succeed and match no row, so the affected count is checked as well. PQcmdTuples
  // gives it as text, hence the comparison with "1".
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK && std::string(PQcmdTuples(result)) == "1";
  PQclear(result);
  return ok;
}

struct TSessions : bench::TPgSessionPair {
  TOwned<TtsQuery> screen;
  TOwned<TtsQuery> row;
};

TSessions* Sessions() {
  static TSessions sessions;
  if (sessions.ready) return &sessions;
  if (!bench::OpenSessionPair(sessions)) return nullptr;
  // Keeps the server from sending a notice when DROP TABLE IF EXISTS finds no table.
  Exec(sessions.libpq, "SET client_min_messages = warning");
  // The steps stop at the first failure. The primary key is added after the load and gives the
  // by-key statements an index, and ANALYZE then gives the planner statistics. Row 3 holds cno 3,
  // 'patient 3' and 1950-01-04; the birthdays repeat every 20,000 rows.
  if (!Exec(sessions.libpq, "DROP TABLE IF EXISTS " + kTable) ||
      !Exec(sessions.libpq, "CREATE TABLE " + kTable +
                                " AS SELECT g AS cno, ('patient ' || g)::varchar(20) AS patient, "
                                "date '1950-01-01' + g % 20000 AS birthday FROM generate_series(1, " +
                                std::to_string(kRows) + ") g") ||
      !Exec(sessions.libpq, "ALTER TABLE " + kTable + " ADD PRIMARY KEY (cno)") ||
      !Exec(sessions.libpq, "ANALYZE " + kTable))
    return nullptr;
  // The dialect and the provider factory are process-wide settings, put in place before either
  // query is made. The factory ignores its argument, so each provider it makes names the same test
  // database.
  SetDbmsKind(kPostgreSql);
  SetDbProviderFactory(
      [](Integer) { return std::make_unique<bench::TBenchDbProvider>(test::TestPgServer()->database); });
  sessions.screen = MakeOwned<TtsQuery>(nullptr);
  sessions.row = MakeOwned<TtsQuery>(nullptr);
  return &sessions;
}

// Undoes the setup: the table goes while the libpq session is still open, and both queries are
// destroyed before the factory is cleared and the session pair closed.
void CloseSessions() {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) return;
  Exec(sessions->libpq, "DROP TABLE IF EXISTS " + kTable);
  sessions->screen.reset();
  sessions->row.reset();
  SetDbProviderFactory(nullptr);
  bench::CloseSessionPair(*sessions);
}

int QueryFirstRows(TtsQuery& query) {
  query.Close();
  query.SQL()->SetText("SELECT cno, patient, birthday FROM " + kTable);
  query.Open();
  int rows = 0;
  // Summing the text lengths makes the loop use each value it reads. A total of zero turns the
  // result into -1, which can't pass the check against kScreenRows.
  std::size_t bytes = 0;
  // A screen of 25 rows never moves to the 26th: that step would read the next block, which the
  // anchor's FETCH 25 never reads.
  while (!query.Eof()) {
    for (Integer c = 0; c < 3; ++c) bytes += query.Fields()->Fields(c)->AsString().size();
    if (++rows == kScreenRows) break;
    query.Next();
  }
  query.Close();
  return bytes > 0 ? rows : -1;
}

std::string QuerySelectByKey(TtsQuery& query, int key) {
  query.Close();
  query.SQL()->SetText("SELECT patient FROM " + kTable + " WHERE cno = " + std::to_string(key));
  query.Open();
  // No matching row gives an empty string, as on the libpq side. The value is copied out before
  // Close.
  std::string patient = query.Eof() ? "" : query.Fields()->Fields(0)->AsString();
  query.Close();
  return patient;
}

bool QueryUpdateByKey(TtsQuery& query, int key, const std::string& patient) {
  // The value becomes part of the SQL text, so SqlQuoted has to deal with an apostrophe such as
  // the one in O'Brien; the libpq side binds it as a parameter instead.
  query.SQL()->SetText("UPDATE " + kTable + " SET patient = " + SqlQuoted(patient) +
                       " WHERE cno = " + std::to_string(key));
  query.ExecSQL();
  return query.AffectedRowCount() == 1;
}

void BM_FirstScreen(benchmark::State& state) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  // These untimed runs come before the instruction counts too, so first-run costs stay out of both
  // figures.
  LibpqFirstRows(sessions->libpq);
  QueryFirstRows(*sessions->screen);
  bench::CollectInstructions("BM_FirstScreen libpq", [&] { LibpqFirstRows(sessions->libpq); });
  bench::CollectInstructions("BM_FirstScreen halvoy", [&] { QueryFirstRows(*sessions->screen); });
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqFirstRows(sessions->libpq); }, "tsquery_ms",
      [&] { return QueryFirstRows(*sessions->screen); },
      [](int a, int b) { return a == kScreenRows && b == kScreenRows; },
      "a side did not read the first 25 rows");
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);

void BM_SelectByKey(benchmark::State& state) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  int key = 0;
  QuerySelectByKey(*sessions->row, 1);
  bench::CollectInstructions("BM_SelectByKey libpq", [&] { LibpqSelectByKey(sessions->libpq, 2); });
  bench::CollectInstructions("BM_SelectByKey halvoy", [&] { QuerySelectByKey(*sessions->row, 2); });
  // Only the query's lambda advances the key, so the pair reads the same row as long as libpq goes
  // first in an iteration. Key 0 reads cno 1, key kRows - 1 reads cno kRows, and the next wraps to
  // 1. Comparing the two answers, not a fixed text, also holds once names have been updated.
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqSelectByKey(sessions->libpq, key % kRows + 1); }, "tsquery_ms",
      [&] { return QuerySelectByKey(*sessions->row, key++ % kRows + 1); },
      [](const std::string& a, const std::string& b) { return !a.empty() && a == b; }, "the rows differ");
}
BENCHMARK(BM_SelectByKey)->Unit(benchmark::kMillisecond);

void BM_UpdateByKey(benchmark::State& state) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  int key = 0;
  // The warm-up and the counted runs write the names rows 1 and 2 were created with.
  QueryUpdateByKey(*sessions->row, 1, "patient 1");
  bench::CollectInstructions("BM_UpdateByKey libpq",
                             [&] { LibpqUpdateByKey(sessions->libpq, 2, "patient 2"); });
  bench::CollectInstructions("BM_UpdateByKey halvoy",
                             [&] { QueryUpdateByKey(*sessions->row, 2, "patient 2"); });
  // Both sides update the same row in turn. The second writes a value already there, yet
  // PostgreSQL still counts the row as affected, so both can report 1. The libpq update commits by
  // itself and leaves no row lock for the other session to wait on.
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqUpdateByKey(sessions->libpq, key % kRows + 1, "O'Brien"); },
      "tsquery_ms", [&] { return QueryUpdateByKey(*sessions->row, key++ % kRows + 1, "O'Brien"); },
      [](bool a, bool b) { return a && b; }, "an update did not change its row");
}
BENCHMARK(BM_UpdateByKey)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
  // first; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv, &CloseSessions);
}
