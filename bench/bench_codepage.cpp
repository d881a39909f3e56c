// Conversion and comparison costs of the code-page service on Korean text.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchCommon.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace {

using namespace halvoy;

// A row of a certificate: name, address, diagnosis, mixed with ASCII.
String KoreanText(std::size_t repeat) {
  // Written as code page 949 bytes, so the source file's own encoding doesn't matter. One row is
  // 38 bytes: ten Hangul syllables of two bytes each and 18 ASCII characters, which makes 28 wide
  // characters.
  String row =
      "\xC8\xAB\xB1\xE6\xB5\xBF, \xBC\xAD\xBF\xEF\xBD\xC3 \xC1\xDF\xB1\xB8 123-4, J45.9 "
      "\xC3\xB5\xBD\xC4\n";  // 홍길동, 서울시 중구 123-4, J45.9 천식
  String r;
  for (std::size_t i = 0; i < repeat; ++i) r += row;
  return r;
}

void BM_AnsiToWide(benchmark::State& state) {
  const String text = KoreanText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(AnsiToWide(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiToWide)->Arg(1)->Arg(100);

void BM_WideToAnsi(benchmark::State& state) {
  const WideString text = AnsiToWide(KoreanText(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(WideToAnsi(text));
  // The input is wide here, so size() counts characters, not bytes, and the rate is given in
  // items: 28 per row against 38 bytes in BM_AnsiToWide.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WideToAnsi)->Arg(1)->Arg(100);

void BM_AnsiToUtf8(benchmark::State& state) {
  const String text = KoreanText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(AnsiToUtf8(text));
  // Counts input bytes; the UTF-8 result is longer, 48 bytes per row, because each syllable grows
  // from two bytes to three.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiToUtf8)->Arg(1)->Arg(100);

void BM_AnsiToWideAscii(benchmark::State& state) {
  // No double-byte characters at all, for comparison with the mixed Korean rows.
  const String text(1000, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(AnsiToWide(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiToWideAscii);

void BM_AnsiCompareText(benchmark::State& state) {
  // The two strings differ only in the case of their last two letters, so a comparison can't
  // settle on the leading bytes.
  const String a = "\xC8\xAB\xB1\xE6\xB5\xBF Kim";  // 홍길동 Kim
  const String b = "\xC8\xAB\xB1\xE6\xB5\xBF KIM";
  for (auto _ : state) benchmark::DoNotOptimize(AnsiCompareText(a, b));
}
BENCHMARK(BM_AnsiCompareText);

void BM_AnsiUpperCase(benchmark::State& state) {
  // Hangul has no case and the only Latin letter, J, is already a capital, so this measures going
  // through the text rather than changing letters.
  const String text = KoreanText(10);
  for (auto _ : state) benchmark::DoNotOptimize(AnsiUpperCase(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiUpperCase);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
