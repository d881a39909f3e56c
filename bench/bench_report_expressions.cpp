// A report evaluates its compiled expressions once per record. Walking 1,000,000 records and
// evaluating a compiled expression of ten elements over their fields, against the same walk with
// the same computation written in C++ over the same field objects: the ratio is what the
// interpreter costs per record. Compiling happens once, outside the timed walk, as in a report run.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchDataSet.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExpr.h"

namespace {

using namespace halvoy;

constexpr Integer kRecords = 1000000 / bench::kSmokeDivisor;
// Ten elements: "+", "*", DIV, ID, 7, the argument end, PRICE, "-", ID, 3.
constexpr const char* kExpression = "DIV(ID, 7) * PRICE + ID - 3";
constexpr int kElements = 10;

struct Fixture {
  Fixture() {
    dataSet = bench::OpenResultDataSet(kRecords);
    id = dataSet->FieldByName("ID");
    price = dataSet->FieldByName("PRICE");
    list.push_back(dataSet.get());
    evaluator.SetDataSetList(&list);
    evaluator.Compile(kExpression);
  }
  TOwned<TMemDataSet> dataSet;
  TField* id = nullptr;
  TField* price = nullptr;
  TRpDataSetList list;
  TRpEvaluator evaluator;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& Shared() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// The expression written out: integer division, then float arithmetic as the evaluator unifies it.
Double WalkDirect(Fixture& f) {
  Double sum = 0;
  TMemDataSet& ds = *f.dataSet;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    const Integer id = f.id->AsInteger();
    sum += static_cast<Double>(id / 7) * f.price->AsFloat() + static_cast<Double>(id - 3);
  }
  return sum;
}

Double WalkEvaluator(Fixture& f) {
  Double sum = 0;
  TMemDataSet& ds = *f.dataSet;
  TRpEvResult result;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    f.evaluator.Evaluate(result);
    sum += result.AsFloat();
  }
  return sum;
}

bool Ready(benchmark::State& state, Fixture& f) {
  const TRpFiFo* sequence = f.evaluator.Sequence();
  if (sequence == nullptr || sequence->Count() != kElements) {
    state.SkipWithError("the expression did not compile to ten elements");
    return false;
  }
  return true;
}

void BM_ReportExpression_Evaluate(benchmark::State& state) {
  Fixture& f = Shared();
  if (!Ready(state, f)) return;
  for (auto _ : state) benchmark::DoNotOptimize(WalkEvaluator(f));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReportExpression_Evaluate)->Unit(benchmark::kMillisecond);

void BM_ReportExpression_Direct(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(WalkDirect(f));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReportExpression_Direct)->Unit(benchmark::kMillisecond);

// Both walks in each iteration; time_ratio is the evaluator's time over the direct code's.
void BM_ReportExpression_EvaluateVersusDirect(benchmark::State& state) {
  Fixture& f = Shared();
  if (!Ready(state, f)) return;
  bench::TimePair(
      state, "direct_ms", [&] { return WalkDirect(f); }, "evaluator_ms", [&] { return WalkEvaluator(f); },
      [](Double a, Double b) { return a == b; }, "the evaluator computed another value");
  state.counters["direct_ns_per_record"] = state.counters["direct_ms"] * 1e6 / kRecords;
  state.counters["evaluator_ns_per_record"] = state.counters["evaluator_ms"] * 1e6 / kRecords;
}
BENCHMARK(BM_ReportExpression_EvaluateVersusDirect)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  halvoy::InitializeExpressions("bench");
  const int status = halvoy::bench::RunRegistered(argc, argv, [] { g_fixture.reset(); });
  halvoy::FinalizeExpressions();
  return status;
}
