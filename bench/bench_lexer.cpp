// Lexing a generated SQL script token by token against a byte loop that only classifies the
// characters. The script is built once per size, outside the timed loops; the sanitizer tree's
// smoke run uses a 1 MB script, the Release tree the 50 MB one.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <random>

#include "Common/sql/DalParser.h"
#include "bench/BenchCommon.h"

namespace {

using namespace halvoy;

const String& Script(std::int64_t megabytes) {
  static std::map<std::int64_t, String> scripts;
  String& script = scripts[megabytes];
  if (!script.empty()) return script;
  static const char* const tables[] = {"patient", "cert_form", "doctor", "\xC8\xAF\xC0\xDA"};       // 환자
  static const char* const columns[] = {"id", "name", "issued_at", "form_no", "\xC0\xCC\xB8\xA7"};  // 이름
  std::mt19937 rng(20261212);
  auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  script.reserve(size + 512);
  while (script.size() < size) {
    switch (rng() % 4) {
      case 0:
        script += "SELECT p.";
        script += pick(columns);
        script += ", count(*) AS n\r\n  FROM ";
        script += pick(tables);
        script +=
            " p\r\n  WHERE p.id > " + std::to_string(rng() % 100000) + " AND p.name <> 'x\xB0\xA1y'\r\n";
        script += "  GROUP BY p.name ORDER BY 2 DESC;\r\n";
        break;
      case 1:
        script += "INSERT INTO ";
        script += pick(tables);
        script += " (id, name, amount) VALUES (" + std::to_string(rng()) + ", '\xC8\xAB\xB1\xE6\xB5\xBF', " +
                  std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) + ");\r\n";  // 홍길동
        break;
      case 2:
        script += "-- form ";
        script += std::to_string(rng() % 1000);
        script += "\r\nUPDATE cert_form SET printed = printed + 1 WHERE form_no = :form_no;\r\n";
        break;
      default:
        script +=
            "/* report */ DELETE FROM doctor WHERE id IN (SELECT id FROM \"old doctors\" WHERE x >= 3);\r\n";
        break;
    }
  }
  return script;
}

std::int64_t ClassifyLoop(const String& s) {
  static const std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        t[c] = 1;
      else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128)
        t[c] = 2;
      else if (c >= '0' && c <= '9')
        t[c] = 3;
      else
        t[c] = 4;
    }
    return t;
  }();
  std::int64_t counts[5] = {};
  for (unsigned char c : s) ++counts[classes[c]];
  benchmark::DoNotOptimize(counts);
  return counts[1] + counts[2];
}

std::int64_t LexAll(TParser& parser) {
  parser.ToBegin();
  std::int64_t lexems = 0;
  while (parser.GetNextCode() != LexemEnd) ++lexems;
  return lexems;
}

// Seconds per pass of the byte loop, the best of a few.
double ByteLoopSeconds(const String& s) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ClassifyLoop(s));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_ClassifyBytes(benchmark::State& state) {
  const String& s = Script(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ClassifyLoop(s));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
}

void BM_LexScript(benchmark::State& state) {
  const String& s = Script(state.range(0));
  const double baseline = ByteLoopSeconds(s);
  // The parser copies the text once; the timed part is the lexing.
  TOwned<TParser> parser = ParserClassOf<TSQLParser>()->Create(s);
  std::int64_t lexems = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    lexems = LexAll(*parser);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
  state.counters["lexems"] = static_cast<double>(lexems);
  // Speed of the lexer as a share of the byte loop's speed (at least 1/3 is the goal).
  state.counters["vs_byte_loop"] = baseline * static_cast<double>(state.iterations()) / seconds;
}

#if defined(HALVOY_BENCH_ASAN)
constexpr std::int64_t kScriptMB = 1;
#else
constexpr std::int64_t kScriptMB = 50;
#endif

BENCHMARK(BM_ClassifyBytes)->Arg(kScriptMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexScript)->Arg(kScriptMB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
