// Walking 1,000,000 records through the dataset (Next, reading five fields through their field
// objects) against the record store's own walk reading the same values. The combined benchmark
// times both in the same iteration and reports the ratio (held to at most 2).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/BenchDataSet.h"
#include "platform/rtl/DateTime.h"

namespace {

using namespace halvoy;

constexpr Integer kRecords = 1000000 / bench::kSmokeDivisor;

struct Fixture {
  Fixture() {
    dataSet = bench::OpenResultDataSet(kRecords);
    data = dataSet->Data();
    for (Integer i = 0; i < 5; ++i) fields[i] = dataSet->Fields()->Fields(i);
  }
  TOwned<TMemDataSet> dataSet;
  TData* data = nullptr;
  TField* fields[5] = {};
};

// Built on first use, freed before the libraries finalise.
std::unique_ptr<Fixture> g_fixture;

Fixture& Shared() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// What both walks add up, so that neither can skip a value.
Double Sum(Integer id, Int64 amount, Double price, const String& name, TDateTime day) {
  return id + static_cast<Double>(amount) + price + static_cast<Double>(name.size()) + day;
}

Double WalkDataSet(Fixture& f) {
  Double sum = 0;
  TMemDataSet& ds = *f.dataSet;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    sum += Sum(f.fields[0]->AsInteger(), f.fields[1]->AsLargeInt(), f.fields[2]->AsFloat(),
               f.fields[3]->AsString(), f.fields[4]->AsDateTime());
  }
  return sum;
}

Double WalkStore(TData& store, Byte* rec) {
  Double sum = 0;
  const TFieldDescs& fields = store.Fields();
  Integer id = 0;
  Int64 amount = 0;
  Double price = 0;
  char name[bench::kTextLength + 1];
  Integer day = 0;
  Word length = 0;
  bool blank = false;
  store.SetToBegin();
  for (store.GetNextRecord(rec); !store.Eof(); store.GetNextRecord(rec)) {
    store.GetField(fields[0], rec, &id, length, false, blank);
    store.GetField(fields[1], rec, &amount, length, false, blank);
    store.GetField(fields[2], rec, &price, length, false, blank);
    store.GetField(fields[3], rec, name, length, false, blank);
    const String text(name, length);
    store.GetField(fields[4], rec, &day, length, false, blank);
    sum += Sum(id, amount, price, text, TimeStampToDateTime(TTimeStamp{0, day}));
  }
  return sum;
}

void BM_DataSet_Walk(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(WalkDataSet(f));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DataSet_Walk)->Unit(benchmark::kMillisecond);

void BM_DataSet_WalkVersusStore(benchmark::State& state) {
  Fixture& f = Shared();
  Byte* rec = f.data->AllocRecBuf();
  bench::TimePair(
      state, "store_ms", [&] { return WalkStore(*f.data, rec); }, "dataset_ms",
      [&] { return WalkDataSet(f); }, [](Double a, Double b) { return a == b; },
      "the dataset read other values");
  TData::FreeRecBuf(rec);
}
BENCHMARK(BM_DataSet_WalkVersusStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return halvoy::bench::RunBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
