// Loading a million rows (int4, int8, float8, text, date) into a table through COPY: libpq's
// PQputCopyData with the rows encoded by hand, 8 KB at a time (the anchor), against the loader
// putting the same rows value by value, timed in the same iterations after one untimed run of
// each. Each format has its own anchor: the server reads text COPY more slowly than binary, which
// no client can change. Both tables are compared afterwards.
#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/tools/PgSQLLoader.h"
#include "bench/BenchCommon.h"
#include "bench/BenchPgPair.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

// The sanitizer tree's smoke run loads a hundredth; HALVOY_BENCH_ROWS sets a smaller count for
// callgrind runs (scripts/bench-instructions).
Integer RowCount() {
  // Settled on the first call, so the generated rows, the row checks and the reported throughput
  // share one count for the whole run.
  static const Integer rows = bench::RowCount(bench::kSmokeDivisor == 1 ? 1000000 : 10000);
  return rows;
}
// A threshold, not a maximum: the buffer goes out after the row that brings it to 8192 bytes or
// more, so a piece never splits a row and can run slightly over.
constexpr std::size_t kChunk = 8192;
// 2000-01-01, the server's day 0, as a date-time.
constexpr double kPgEpoch = 36526.0;

// The one source both sides load from; the field order is also the column order of both tables.
struct TRow {
  int id;
  long long amount;
  double price;
  std::string name;
  int day;  // days from 2000-01-01
};

// Built on the first call, which Copy makes in an untimed run, so generating the rows is not
// measured. Row 1500, for example, is {1500, 4500, 750.0, "name 1500", 500}. Prices are multiples
// of 0.5, which a double holds exactly, so the later comparison of the tables cannot trip over
// rounding.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> made(static_cast<std::size_t>(RowCount()));
    for (int i = 0; i < RowCount(); ++i)
      made[static_cast<std::size_t>(i)] = {i, i * 3LL, i * 0.5, "name " + std::to_string(i), i % 1000};
    return made;
  }();
  return rows;
}

// Must keep the order in which PutBinaryRow and PutTextRow write the fields, since COPY matches
// values to columns by position.
const char* kColumns = "(id, amount, price, name, day)";

// Most significant byte first, as binary COPY expects whatever the host's byte order: 5 becomes 00
// 00 00 05.
void Put32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v >> 32));
  Put32(out, static_cast<std::uint32_t>(v));
}

// True only for commands that return no rows; a SELECT would end in PGRES_TUPLES_OK and count as
// failed.
bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  return ok;
}

// A 16-bit field count of 5, then each field as a 32-bit byte length followed by its value. A row
// takes 46 bytes plus the name, so the one named "name 1500" takes 55. The count's length is given
// explicitly because its first byte is NUL.
void PutBinaryRow(std::string& out, const TRow& row) {
  out.append("\0\5", 2);
  Put32(out, 4);
  Put32(out, static_cast<std::uint32_t>(row.id));
  Put32(out, 8);
  Put64(out, static_cast<std::uint64_t>(row.amount));
  Put32(out, 8);
  // The double's bit pattern is copied into an integer so that Put64 can write it in network
  // order; converting the value instead would lose the fraction.
  std::uint64_t bits;
  std::memcpy(&bits, &row.price, 8);
  Put64(out, bits);
  Put32(out, static_cast<std::uint32_t>(row.name.size()));
  out += row.name;
  Put32(out, 4);
  Put32(out, static_cast<std::uint32_t>(row.day));
}

template <class T>
void PutNumber(std::string& out, T value) {
  // 32 characters hold the longest int64 and the longest shortest-form double. to_chars writes no
  // terminator, so the returned end pointer bounds the append.
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Zero-padded to width digits.
void PutPadded(std::string& out, unsigned value, int width) {
  // Filled from the right, so 3 at width 2 gives "03". The width may be at most 8, and digits
  // beyond it are dropped.
  char text[8];
  for (int i = width - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  out.append(text, static_cast<std::size_t>(width));
}

// A row as a text COPY line, as a careful libpq caller writes it: numbers in their shortest form,
// the text escaped, the date as YYYY-MM-DD.
void PutTextRow(std::string& out, const TRow& row) {
  PutNumber(out, row.id);
  out += '\t';
  PutNumber(out, row.amount);
  out += '\t';
  PutNumber(out, row.price);
  out += '\t';
  // An unescaped tab would start the next column and a line break the next row, while a backslash
  // would begin an escape.
  for (const char c : row.name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '\t';
  // 10957 is the number of days from 1970-01-01, where sys_days starts, to 2000-01-01. Day 60
  // gives 2000-03-01, as 2000 is a leap year.
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{10957 + row.day}}};
  PutPadded(out, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  out += '-';
  PutPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  PutPadded(out, static_cast<unsigned>(date.day()), 2);
  out += '\n';
}

// Rows loaded, or -1.
Integer LibpqCopy(PGconn* conn, bool textMode) {
  // Each run starts from an empty table, so the rows left after the last run are that run's alone.
  if (!Exec(conn, "TRUNCATE copy_anchor")) return -1;
  PGresult* start = PQexec(
      conn,
      (std::string("COPY copy_anchor") + kColumns + " FROM STDIN" + (textMode ? "" : " BINARY")).c_str());
  const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
  PQclear(start);
  if (!copying) return -1;
  std::string buffer;
  if (!textMode) {
    // The binary header: an 11-byte signature, whose closing NUL needs the explicit length, then a
    // flags word and a header extension length, both zero.
    buffer.assign("PGCOPY\n\xFF\r\n\0", 11);
    Put32(buffer, 0);
    Put32(buffer, 0);
  }
  for (const TRow& row : Rows()) {
    if (textMode) {
      PutTextRow(buffer, row);
    } else {
      PutBinaryRow(buffer, row);
    }
    if (buffer.size() >= kChunk) {
      if (PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1) return -1;
      buffer.clear();
    }
  }
  // A field count of -1 marks the end of binary data.
  if (!textMode) buffer.append("\xFF\xFF", 2);
  // Sends what is left below the threshold, together with the trailer in binary mode.
  if (PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1) return -1;
  if (PQputCopyEnd(conn, nullptr) != 1) return -1;
  // The server's verdict on the whole load arrives only after the end of the copy. Results are
  // then read until null, which libpq requires before the connection takes another command.
  PGresult* result = PQgetResult(conn);
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  const Integer loaded = ok ? std::atoi(PQcmdTuples(result)) : -1;
  PQclear(result);
  while ((result = PQgetResult(conn)) != nullptr) PQclear(result);
  return loaded;
}

// The same rows through the loader, each value put as a caller puts it.
Integer LoaderCopy(TPgSQLConnection* connection, bool textMode) {
  connection->ExecuteSimple("TRUNCATE copy_ours");
  TOwned<TPgSQLLoader> loader(Create<TPgSQLLoader>());
  loader->SetConnection(connection);
  loader->SetTableName("copy_ours");
  loader->SetProp(prTextMode, textMode);
  // The position in this list is the column index that PutColumnData is given below.
  const std::pair<const char*, Word> columns[] = {
      {"id", dtInt32}, {"amount", dtInt64}, {"price", dtDouble}, {"name", dtAnsiText}, {"day", dtDate}};
  for (const auto& [name, type] : columns) {
    TDalLoaderColumn* column = loader->AddColumn();
    column->SetName(name);
    column->SetDataType(type);
  }
  loader->Prepare();
  // Rows are numbered from 1, columns from 0.
  Integer number = 0;
  for (const TRow& row : Rows()) {
    ++number;
    loader->PutColumnData(0, number, Variant(row.id));
    loader->PutColumnData(1, number, Variant(row.amount));
    loader->PutColumnData(2, number, Variant(row.price));
    loader->PutColumnData(3, number, Variant(row.name));
    loader->PutColumnData(4, number, VarFromDateTime(kPgEpoch + row.day));
  }
  loader->FlushPendingRows();
  loader->Finish();
  return loader->LoadedRows();
}

using TSessions = bench::TPgSessionPair;

// Opens the sessions and makes both tables on the first successful call, and returns the same pair
// afterwards. Failure is not remembered: ready is cleared when a table cannot be made, so the next
// call starts over.
TSessions* Sessions() {
  static TSessions sessions;
  if (sessions.ready) return &sessions;
  if (!bench::OpenSessionPair(sessions)) return nullptr;
  // Unlogged: the server's write-ahead log would take most of the time on either side.
  const std::string table = " (id int4, amount int8, price float8, name text, day date)";
  if (!Exec(sessions.libpq, "DROP TABLE IF EXISTS copy_anchor, copy_ours") ||
      !Exec(sessions.libpq, "CREATE UNLOGGED TABLE copy_anchor" + table) ||
      !Exec(sessions.libpq, "CREATE UNLOGGED TABLE copy_ours" + table)) {
    sessions.ready = false;
    return nullptr;
  }
  return &sessions;
}

// The tables are dropped while the libpq session is still open.
void CloseSessions() {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) return;
  Exec(sessions->libpq, "DROP TABLE IF EXISTS copy_anchor, copy_ours");
  bench::CloseSessionPair(*sessions);
}

void Copy(benchmark::State& state, bool textMode) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  LibpqCopy(sessions->libpq, textMode);
  LoaderCopy(sessions->ours.get(), textMode);
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqCopy(sessions->libpq, textMode); }, "halvoy_ms",
      [&] { return LoaderCopy(sessions->ours.get(), textMode); },
      [](Integer a, Integer b) { return a == RowCount() && b == RowCount(); },
      "a side did not load every row");
  // Counts rows found in one table but not the other. EXCEPT ignores duplicates, so this relies on
  // the row count check above to notice a row loaded twice.
  const String differing = sessions->ours->SelectValue(
      "SELECT count(*) FROM ((TABLE copy_anchor EXCEPT TABLE copy_ours) UNION ALL "
      "(TABLE copy_ours EXCEPT TABLE copy_anchor)) d");
  if (differing != "0") state.SkipWithError("the two sides loaded different rows");
  // Throughput is the inverse of time, so a time ratio of 2 becomes 0.5; a missing or zero ratio
  // gives 0 instead of a division by zero.
  const double ratio = state.counters["time_ratio"];
  state.counters["throughput_ratio"] = ratio > 0 ? 1 / ratio : 0;
  state.SetItemsProcessed(state.iterations() * RowCount());
  const std::string name = textMode ? "CopyText" : "CopyBinary";
  bench::CollectInstructions(name + " libpq", [&] { LibpqCopy(sessions->libpq, textMode); });
  bench::CollectInstructions(name + " halvoy", [&] { LoaderCopy(sessions->ours.get(), textMode); });
}

void BM_CopyBinary(benchmark::State& state) { Copy(state, false); }
void BM_CopyText(benchmark::State& state) { Copy(state, true); }
constexpr int kIterations = bench::kSmokeDivisor == 1 ? 3 : 1;
BENCHMARK(BM_CopyBinary)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_CopyText)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv, &CloseSessions);
}
