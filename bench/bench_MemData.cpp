// The record store against a std::vector of an equivalent struct: filling 1,000,000 records of
// (int32, int64, double, 20-character text, date) and reading every value back. The combined
// benchmark times both in the same iteration and reports the time and memory ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"
#include "bench/BenchMemory.h"
#include "platform/rtl/DateTime.h"

namespace {

using namespace halvoy;
using bench::kTextLength;

// HALVOY_BENCH_ROWS gives a smaller count for instruction counts under callgrind.
const Integer kRecords = bench::RowCount(1000000 / bench::kSmokeDivisor);

struct Row {
  Integer id;
  Int64 amount;
  Double price;
  std::string name;
  TDateTime date;
};

// A 20-character text that differs per record.
void MakeName(Integer i, char* out) {
  std::memcpy(out, "patient-", 8);
  for (int k = kTextLength - 1; k >= 8; --k) {
    out[k] = static_cast<char>('0' + i % 10);
    i /= 10;
  }
}

Integer DayOf(Integer i) { return DateDelta + 40000 + i % 3650; }

struct Outcome {
  double seconds;
  std::size_t bytes;
  Int64 checksum;
};

// Hands freed memory back before a run, so that neither run inherits the other's free lists.
void SettleHeap() { malloc_trim(0); }

Outcome RunVector(Integer n) {
  SettleHeap();
  auto start = std::chrono::steady_clock::now();
  std::size_t before = bench::HeapInUse();
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(n));
  char name[kTextLength];
  for (Integer i = 0; i < n; ++i) {
    MakeName(i, name);
    rows.push_back(Row{i, Int64(i) * 1000, i * 0.25, std::string(name, kTextLength),
                       static_cast<TDateTime>(DayOf(i) - DateDelta)});
  }
  std::size_t bytes = bench::HeapInUse() - before;
  Int64 sum = 0;
  for (const Row& row : rows) {
    sum += row.id + row.amount + static_cast<Int64>(row.price) + static_cast<Int64>(row.name.size()) +
           row.name[19] + static_cast<Int64>(row.date);
  }
  benchmark::DoNotOptimize(sum);
  rows = {};
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, bytes, sum};
}

// A store whose class may override the value hooks, as the PostgreSQL and ODBC record sets do: its
// values take the general path instead of being written and read in place.
class TGeneralPathStore : public test::TTestRecordSet {};

Outcome RunMemData(Integer n, bool generalPath = false) {
  SettleHeap();
  auto start = std::chrono::steady_clock::now();
  std::size_t before = bench::HeapInUse();
  auto data = bench::OpenResultStore(generalPath ? MakeOwned<TGeneralPathStore>() : nullptr);
  const TFieldDesc* id = data->Fields()[0];
  const TFieldDesc* amount = data->Fields()[1];
  const TFieldDesc* price = data->Fields()[2];
  const TFieldDesc* name = data->Fields()[3];
  const TFieldDesc* day = data->Fields()[4];
  Byte* rec = data->AllocRecBuf();
  char text[kTextLength + 1];
  for (Integer i = 0; i < n; ++i) {
    data->InitRecord(rec);
    Int64 a = Int64(i) * 1000;
    Double p = i * 0.25;
    Integer d = DayOf(i);
    MakeName(i, text);
    data->PutField(id, rec, &i, 0, false);
    data->PutField(amount, rec, &a, 0, false);
    data->PutField(price, rec, &p, 0, false);
    data->PutField(name, rec, text, kTextLength, false);
    data->PutField(day, rec, &d, 0, false);
    data->AppendRecord(rec);
  }
  std::size_t bytes = bench::HeapInUse() - before;
  Int64 sum = 0;
  Word len = 0;
  bool blank = false;
  data->SetToBegin();
  for (data->GetNextRecord(rec); !data->Eof(); data->GetNextRecord(rec)) {
    Integer i = 0;
    Int64 a = 0;
    Double p = 0;
    Integer d = 0;
    data->GetField(id, rec, &i, len, false, blank);
    data->GetField(amount, rec, &a, len, false, blank);
    data->GetField(price, rec, &p, len, false, blank);
    data->GetField(name, rec, text, len, false, blank);
    Int64 textLen = len;
    data->GetField(day, rec, &d, len, false, blank);
    sum += i + a + static_cast<Int64>(p) + textLen + text[19] + (d - DateDelta);
  }
  benchmark::DoNotOptimize(sum);
  TData::FreeRecBuf(rec);
  data.reset();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, bytes, sum};
}

void BM_Vector_FillAndRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunVector(static_cast<Integer>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Vector_FillAndRead)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void BM_MemData_FillAndRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunMemData(static_cast<Integer>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemData_FillAndRead)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// Both in one iteration: the ratios the store is held to (at most 1.5 each).
void VersusVector(benchmark::State& state, bool generalPath) {
  double vectorSeconds = 0;
  double storeSeconds = 0;
  std::size_t vectorBytes = 0;
  std::size_t storeBytes = 0;
  const auto n = static_cast<Integer>(state.range(0));
  const std::string name = generalPath ? "MemData_GeneralPath" : "MemData";
  bench::CollectInstructions(name + " vector", [&] { RunVector(n); });
  bench::CollectInstructions(name + " store", [&] { RunMemData(n, generalPath); });
  for (auto _ : state) {
    Outcome v = RunVector(static_cast<Integer>(state.range(0)));
    Outcome m = RunMemData(static_cast<Integer>(state.range(0)), generalPath);
    if (v.checksum != m.checksum) state.SkipWithError("the store read back other values");
    vectorSeconds += v.seconds;
    storeSeconds += m.seconds;
    vectorBytes = v.bytes;
    storeBytes = m.bytes;
  }
  bench::ReportPair(state, "vector_ms", vectorSeconds, "store_ms", storeSeconds);
  state.counters["vector_MB"] = static_cast<double>(vectorBytes) / 1e6;
  state.counters["store_MB"] = static_cast<double>(storeBytes) / 1e6;
  state.counters["bytes_ratio"] =
      vectorBytes > 0 ? static_cast<double>(storeBytes) / static_cast<double>(vectorBytes) : 0;
}
void BM_MemData_VersusVector(benchmark::State& state) { VersusVector(state, false); }
BENCHMARK(BM_MemData_VersusVector)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemData_GeneralPathVersusVector(benchmark::State& state) { VersusVector(state, true); }
BENCHMARK(BM_MemData_GeneralPathVersusVector)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
