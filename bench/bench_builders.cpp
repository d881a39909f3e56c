// The growable builders and the memory stream against std::string and std::vector appends.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Common/base/CLRClasses.h"
#include "bench/BenchCommon.h"

namespace {

using namespace halvoy;

// One SQL text of n short pieces, as the lexer and the SQL generator assemble them.
void BM_AnsiStringBuilder_Append(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    AnsiStringBuilder b(16);
    for (int i = 0; i < n; ++i) {
      b.Append("col_");
      b.AppendChar(',');
    }
    String s = b.ToString();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_AnsiStringBuilder_Append)->Arg(64)->Arg(4096);

void BM_StdString_Append(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    s.reserve(16);
    for (int i = 0; i < n; ++i) {
      s += "col_";
      s += ',';
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StdString_Append)->Arg(64)->Arg(4096);

// A protocol message of n small fields.
void BM_MemoryStream_Write(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const Byte field[6] = {0, 0, 0, 2, 'o', 'k'};
  for (auto _ : state) {
    MemoryStream s(16);
    for (int i = 0; i < n; ++i) s.WriteBuffer(field, sizeof field);
    TBytes bytes = s.ToArray();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_MemoryStream_Write)->Arg(64)->Arg(4096);

void BM_StdVector_Insert(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const Byte field[6] = {0, 0, 0, 2, 'o', 'k'};
  for (auto _ : state) {
    std::vector<Byte> v;
    v.reserve(16);
    for (int i = 0; i < n; ++i) v.insert(v.end(), field, field + sizeof field);
    std::vector<Byte> bytes(v);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_StdVector_Insert)->Arg(64)->Arg(4096);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
