// Locate of a text key among 1,000,000 records through the dataset against a hand loop over the
// record store looking for the same key. The combined benchmark times both in the same iteration
// and reports the ratio (held to at most 1.5).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/BenchDataSet.h"

namespace {

using namespace halvoy;

constexpr Integer kRecords = 1000000 / bench::kSmokeDivisor;

struct Fixture {
  Fixture() {
    dataSet = bench::OpenResultDataSet(kRecords);
    data = dataSet->Data();
    key = "name " + std::to_string(kRecords - 1);  // the last record: a whole scan
  }
  TOwned<TMemDataSet> dataSet;
  TData* data = nullptr;
  String key;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& Shared() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// The record number of the first record whose text field equals the key; 0 for none.
Integer HandLoop(TData& store, Byte* rec, const String& key) {
  const TFieldDesc* field = store.Fields()[3];
  char name[bench::kTextLength + 1];
  Word length = 0;
  bool blank = false;
  store.SetToBegin();
  for (store.GetNextRecord(rec); !store.Eof(); store.GetNextRecord(rec)) {
    store.GetField(field, rec, name, length, false, blank);
    if (!blank && length == key.size() && std::memcmp(name, key.data(), length) == 0)
      return store.GetRecordNo();
  }
  return 0;
}

Integer LocateInDataSet(Fixture& f) {
  if (!f.dataSet->Locate(f.dataSet->Fields()->Fields(3)->FieldName(), Variant(f.key), {})) return 0;
  return f.dataSet->RecNo();
}

void BM_DataSet_Locate(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(LocateInDataSet(f));
}
BENCHMARK(BM_DataSet_Locate)->Unit(benchmark::kMillisecond);

void BM_DataSet_LocateVersusStore(benchmark::State& state) {
  Fixture& f = Shared();
  Byte* rec = f.data->AllocRecBuf();
  bench::TimePair(
      state, "store_ms", [&] { return HandLoop(*f.data, rec, f.key); }, "dataset_ms",
      [&] { return LocateInDataSet(f); }, [](Integer a, Integer b) { return a == kRecords && a == b; },
      "the searches found other records");
  TData::FreeRecBuf(rec);
}
BENCHMARK(BM_DataSet_LocateVersusStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return halvoy::bench::RunBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
