// Decoding a million numeric(18,4) and timestamp values: libpq's text form of them parsed with
// strtod and strptime (the anchor) against the binary converter reading their binary form into
// a double and a date-time, timed in the same iterations. Both forms come from the test bed's
// server through libpq, once, before the timing.
#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "bench/BenchCommon.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

// Number of rows fetched. Each row carries one numeric and one timestamp, so a pass decodes twice
// this many values.
constexpr Integer kValues = 1000000 / bench::kSmokeDivisor;

// One result column in both forms. The binary values lie back to back without separators, so only
// sizes, kept in row order, tells where one ends and the next begins.
struct TColumn {
  std::vector<std::string> text;  // libpq's text form
  std::string binary;             // the binary values one after another
  std::vector<Integer> sizes;
};

struct TData {
  TColumn numeric, stamp;
  bool loaded = false;
};

// Runs the same query twice, first for text and then for binary results, and fills both columns
// from each pass. Every return path releases the connection.
bool Load(TData& data, const test::PgServer& server) {
  const std::string conninfo = "host=" + server.host + " port=" + server.port + " dbname=" + server.database +
                               " user=" + server.super.user + " password=" + server.super.password +
                               " sslmode=disable";
  // libpq hands back a connection object even when connecting fails, so the failure path must
  // still call PQfinish.
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return false;
  }
  // Row g = 7 gives 12345.6789 - 5e9 = -4999987654.3211; row g = 1 gives 1990-01-01
  // 00:37:13.123456. The microseconds make the fraction matter in both decodings.
  const std::string sql =
      "select (g * 12345.6789 / 7 - 5e9)::numeric(18,4), timestamp '1990-01-01' + g * "
      "interval '37 minutes 13.123456 seconds' from generate_series(1, " +
      std::to_string(kValues) + ") g";
  TColumn* columns[2] = {&data.numeric, &data.stamp};
  for (int format = 0; format < 2; ++format) {
    PGresult* result = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, format);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      PQclear(result);
      PQfinish(conn);
      return false;
    }
    for (int row = 0; row < PQntuples(result); ++row) {
      for (int c = 0; c < 2; ++c) {
        // The pointer belongs to the result, so the bytes are copied before PQclear. Binary values
        // may contain zero bytes, hence the explicit length.
        const char* value = PQgetvalue(result, row, c);
        const int length = PQgetlength(result, row, c);
        if (format == 0) {
          columns[c]->text.emplace_back(value, length);
        } else {
          columns[c]->binary.append(value, length);
          columns[c]->sizes.push_back(length);
        }
      }
    }
    PQclear(result);
  }
  PQfinish(conn);
  return true;
}

// "YYYY-MM-DD HH:MM:SS.ffffff" as a date-time number, through strptime.
double ParseStamp(const std::string& text) {
  std::tm tm{};
  const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  // %S stops after the whole seconds, leaving rest at the point, and strtod reads ".123456" from
  // there as the fraction of a second.
  const double fraction = rest != nullptr && *rest == '.' ? std::strtod(rest, nullptr) : 0;
  // timegm takes the fields as UTC, so the machine's time zone shifts nothing. 25569 is the day
  // number of 1970-01-01 counted from 1899-12-30: 1990-01-01 is 7305 + 25569 = 32874.
  return static_cast<double>(timegm(&tm)) / 86400.0 + 25569.0 + fraction / 86400.0;
}

void BM_DecodeNumericAndTimestamp(benchmark::State& state) {
  const test::PgServer* server = test::TestPgServer();
  if (server == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  // Static, because the benchmark library may call this function several times while it settles
  // the iteration count.
  static TData data;
  if (!data.loaded) data.loaded = Load(data, *server);
  if (!data.loaded) {
    state.SkipWithError("the values could not be fetched");
    return;
  }
  const TPgValueSettings settings;
  test::TPgMemoryProvider numericBytes(data.numeric.binary);
  test::TPgMemoryProvider stampBytes(data.stamp.binary);
  // Both sides add all numerics first and then all timestamps. The sums are compared with a
  // relative tolerance because the two routes may round differently.
  bench::TimePair(
      state, "libpq_text_ms",
      [&] {
        double sum = 0;
        for (const std::string& text : data.numeric.text) sum += std::strtod(text.c_str(), nullptr);
        for (const std::string& text : data.stamp.text) sum += ParseStamp(text);
        return sum;
      },
      "halvoy_binary_ms",
      [&] {
        double sum = 0;
        // Each pass reads the bytes through to their end, so the next one has to start over.
        numericBytes.Rewind();
        stampBytes.Rewind();
        for (Integer size : data.numeric.sizes) {
          Double value;
          TPgBinaryConverter::ReadValue(numericBytes, size, settings, false, dtPgNumeric, dtDouble, &value);
          sum += value;
        }
        for (Integer size : data.stamp.sizes) {
          TDateTime value;
          TPgBinaryConverter::ReadValue(stampBytes, size, settings, false, 0, dtDateTime, &value);
          sum += value;
        }
        return sum;
      },
      [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(a); },
      "the two decodings disagree");
  state.SetItemsProcessed(state.iterations() * 2 * kValues);
}
BENCHMARK(BM_DecodeNumericAndTimestamp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv); }
