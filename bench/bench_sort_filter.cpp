// Local sorting and filtering of 1,000,000 records. Sorting by (ID int32 ascending, NAME text
// descending) is held against std::sort over a vector of equivalent structs with the same
// comparison; the filter «ID > 500000 and NAME like 'x%'» against a hand-written loop over the
// same records, on a store that reads its fields in place and on one that takes the general value
// path as the PostgreSQL and ODBC record sets do. The combined benchmarks time both in one
// iteration and report the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"
#include "platform/rtl/Collation.h"

namespace {

using namespace halvoy;
using test::TTestRecordSet;

// HALVOY_BENCH_ROWS gives a smaller count for instruction counts under callgrind.
const Integer kRecords = bench::RowCount(1000000 / bench::kSmokeDivisor);
// Texts of 3 to 12 letters in the 20-character NAME column.
constexpr Integer kTextLength = 12;

struct Row {
  Integer a;
  std::string b;
};

// Rows with many equal A values, so that the text decides often.
std::vector<Row> MakeRows(Integer n, Integer aRange) {
  std::mt19937 rng(104);
  std::vector<Row> rows(static_cast<std::size_t>(n));
  const char letters[] = "abcdefghijklmnopqrstuvwxyz";
  for (Row& row : rows) {
    row.a = std::uniform_int_distribution<Integer>(0, aRange - 1)(rng);
    const int length = std::uniform_int_distribution<int>(3, kTextLength)(rng);
    row.b.resize(static_cast<std::size_t>(length));
    for (char& c : row.b) c = letters[std::uniform_int_distribution<int>(0, 25)(rng)];
  }
  return rows;
}

// A store whose class may override the value hooks, as the PostgreSQL and ODBC record sets do: its
// values and filter take the general path instead of reading fields in place.
class TGeneralPathStore : public TTestRecordSet {};

TOwned<TTestRecordSet> MakeStore(const std::vector<Row>& rows, bool generalPath = false) {
  auto data = bench::OpenResultStore(generalPath ? MakeOwned<TGeneralPathStore>() : nullptr);
  const TFieldDesc* a = data->Fields()[0];
  const TFieldDesc* b = data->Fields()[3];
  Byte* rec = data->AllocRecBuf();
  for (const Row& row : rows) {
    data->InitRecord(rec);
    data->PutField(a, rec, &row.a, 0, false);
    data->PutField(b, rec, row.b.data(), static_cast<Word>(row.b.size()), false);
    data->AppendRecord(rec);
  }
  TData::FreeRecBuf(rec);
  return data;
}

// The comparison both sorts make: A ascending, then B descending in the locale order.
int CompareRows(Integer a1, std::string_view b1, Integer a2, std::string_view b2) {
  if (a1 != a2) return a1 < a2 ? -1 : 1;
  return -CompareStringA(SORT_STRINGSORT, b1, b2);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double SortVector(std::vector<Row> rows) {
  const auto start = std::chrono::steady_clock::now();
  std::sort(rows.begin(), rows.end(),
            [](const Row& x, const Row& y) { return CompareRows(x.a, x.b, y.a, y.b) < 0; });
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(rows.data());
  return seconds;
}

double SortStore(TTestRecordSet& data) {
  const auto start = std::chrono::steady_clock::now();
  data.SetIndexFieldNames("ID; NAME DESC");
  const double seconds = SecondsSince(start);
  data.SetIndexFieldNames("");
  return seconds;
}

void BM_Sort_StoreVersusStdSort(benchmark::State& state) {
  const std::vector<Row> rows = MakeRows(static_cast<Integer>(state.range(0)), 20000);
  auto data = MakeStore(rows);
  double vectorSeconds = 0, storeSeconds = 0;
  for (auto _ : state) {
    vectorSeconds += SortVector(rows);
    storeSeconds += SortStore(*data);
  }
  bench::ReportPair(state, "std_sort_ms", vectorSeconds, "store_ms", storeSeconds);
}
BENCHMARK(BM_Sort_StoreVersusStdSort)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(2);

// The hand-written filter: the same records, read straight from their buffers.
double FilterByHand(TTestRecordSet& data, Integer& kept) {
  const auto start = std::chrono::steady_clock::now();
  const TFieldDesc* a = data.Fields()[0];
  const TFieldDesc* b = data.Fields()[3];
  kept = 0;
  for (TItemHeader* item = data.FirstItem(); item != nullptr; item = item->Next) {
    Byte* rec = ItemRecord(item);
    if (data.GetNull(a, rec) || data.GetNull(b, rec)) continue;
    Integer value;
    std::memcpy(&value, rec + a->DataOffset(), sizeof value);
    if (value > 500000 && rec[b->DataOffset()] == 'x') ++kept;
  }
  return SecondsSince(start);
}

double FilterStore(TTestRecordSet& data, Integer& kept) {
  const auto start = std::chrono::steady_clock::now();
  data.SetFilterText("ID > 500000 and NAME like 'x%'");
  data.FilterUpdated();
  kept = data.GetRecordCount();
  return SecondsSince(start);
}

// Outside the measured pass, on both the clock and the instruction count.
void ClearFilter(TTestRecordSet& data) {
  data.SetFilterText("");
  data.FilterUpdated();
}

void Filter(benchmark::State& state, bool generalPath) {
  const std::vector<Row> rows = MakeRows(static_cast<Integer>(state.range(0)), 1000000);
  auto data = MakeStore(rows, generalPath);
  if (data->PlainValues() == generalPath) {
    state.SkipWithError("the store took the other value path");
    return;
  }
  Integer counted = 0;
  const std::string name = generalPath ? "Filter_GeneralPath" : "Filter";
  bench::CollectInstructions(name + " loop", [&] { FilterByHand(*data, counted); });
  bench::CollectInstructions(name + " store", [&] { FilterStore(*data, counted); });
  ClearFilter(*data);
  double loopSeconds = 0, storeSeconds = 0;
  for (auto _ : state) {
    Integer byHand = 0, byStore = 0;
    loopSeconds += FilterByHand(*data, byHand);
    storeSeconds += FilterStore(*data, byStore);
    ClearFilter(*data);
    if (byHand != byStore) state.SkipWithError("the filter kept other records");
  }
  bench::ReportPair(state, "loop_ms", loopSeconds, "store_ms", storeSeconds);
}
void BM_Filter_StoreVersusLoop(benchmark::State& state) { Filter(state, false); }
void BM_Filter_GeneralPathStoreVersusLoop(benchmark::State& state) { Filter(state, true); }
BENCHMARK(BM_Filter_StoreVersusLoop)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Filter_GeneralPathStoreVersusLoop)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
