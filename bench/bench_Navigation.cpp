// Walking 1,000,000 records forward and back through the record store (GetNextRecord and
// GetPriorRecord, each record copied into a buffer) against iterating a std::list of records of
// the same size and copying each. The combined benchmark times both in the same iteration and
// reports the ratio (held to at most 1.5).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>

#include "bench/BenchCommon.h"

namespace {

using namespace halvoy;

// Builds one store and one list holding the same ids 0 to kRecords - 1, shared by the three
// benchmarks and created by whichever runs first. Each walk goes forward and then back, adding up
// the id it reads from the front of every copied record, so equal sums show that both sides
// visited the same records. The store keeps a cursor that the walks move, while the list is only
// read.
constexpr Integer kRecords = 1000000 / bench::kSmokeDivisor;

// A record of the store's size, as the list holds it.
constexpr std::size_t kRecordBytes = 56;
using Record = std::array<Byte, kRecordBytes>;

struct Fixture {
  Fixture() {
    store = bench::OpenResultStore();
    // Both sides must copy the same number of bytes per record, so a store layout of another size
    // ends the program instead of skewing the ratio.
    if (static_cast<std::size_t>(store->RecordSize()) != kRecordBytes) std::abort();
    Byte* rec = store->AllocRecBuf();
    Record r{};
    for (Integer i = 0; i < kRecords; ++i) {
      store->InitRecord(rec);
      store->PutField(store->Fields()[0], rec, &i, 0, false);
      store->AppendRecord(rec);
      // The id goes into the first four bytes, where both walks look for it; the rest of the list
      // record stays zero.
      std::memcpy(r.data(), &i, sizeof i);
      list.push_back(r);
    }
    TData::FreeRecBuf(rec);
  }
  TOwned<test::TTestRecordSet> store;
  std::list<Record> list;
};

// Built on first use, freed before the libraries finalise.
std::unique_ptr<Fixture> g_fixture;

Fixture& Shared() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// Each id counts once per direction: three records give 0+1+2 and 2+1+0, so 6. For a million
// records the sum is 999,999,000,000, which needs the Int64.
Int64 WalkList(const std::list<Record>& list) {
  Int64 sum = 0;
  Record buf;
  Integer id = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    std::memcpy(buf.data(), it->data(), kRecordBytes);
    std::memcpy(&id, buf.data(), sizeof id);
    sum += id;
    // Keeps the full copy alive; otherwise the compiler could read the id straight from the node
    // and drop the other bytes.
    benchmark::DoNotOptimize(buf);
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    std::memcpy(buf.data(), it->data(), kRecordBytes);
    std::memcpy(&id, buf.data(), sizeof id);
    sum += id;
    benchmark::DoNotOptimize(buf);
  }
  return sum;
}

Int64 WalkStore(TMemData& store, Byte* rec) {
  Int64 sum = 0;
  Integer id = 0;
  store.SetToBegin();
  // Eof is tested after each fetch, so the fetch that finds no further record ends the loop before
  // its buffer is counted.
  for (store.GetNextRecord(rec); !store.Eof(); store.GetNextRecord(rec)) {
    std::memcpy(&id, rec, sizeof id);
    sum += id;
  }
  // No repositioning here: the forward loop has left the cursor behind the last record, so the
  // first step back returns that record again.
  for (store.GetPriorRecord(rec); !store.Bof(); store.GetPriorRecord(rec)) {
    std::memcpy(&id, rec, sizeof id);
    sum += id;
  }
  return sum;
}

void BM_List_WalkBothWays(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(WalkList(f.list));
  state.SetItemsProcessed(state.iterations() * 2 * kRecords);
}
BENCHMARK(BM_List_WalkBothWays)->Unit(benchmark::kMillisecond);

void BM_MemData_WalkBothWays(benchmark::State& state) {
  Fixture& f = Shared();
  Byte* rec = f.store->AllocRecBuf();
  for (auto _ : state) benchmark::DoNotOptimize(WalkStore(*f.store, rec));
  TData::FreeRecBuf(rec);
  state.SetItemsProcessed(state.iterations() * 2 * kRecords);
}
BENCHMARK(BM_MemData_WalkBothWays)->Unit(benchmark::kMillisecond);

void BM_MemData_WalkVersusList(benchmark::State& state) {
  Fixture& f = Shared();
  Byte* rec = f.store->AllocRecBuf();
  double listSeconds = 0;
  double storeSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const Int64 a = WalkList(f.list);
    auto t1 = std::chrono::steady_clock::now();
    const Int64 b = WalkStore(*f.store, rec);
    auto t2 = std::chrono::steady_clock::now();
    if (a != b) state.SkipWithError("the store walked other records");
    listSeconds += std::chrono::duration<double>(t1 - t0).count();
    storeSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  TData::FreeRecBuf(rec);
  bench::ReportPair(state, "list_ms", listSeconds, "store_ms", storeSeconds);
}
BENCHMARK(BM_MemData_WalkVersusList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return halvoy::bench::RunBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
