// Text routines against the C and C++ library baselines.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "bench/BenchCommon.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace {

using namespace halvoy;

// Both message benchmarks take the host from this one string, so they format the same text.
const String kHost = "db.clinic.local";

void BM_Format_Message(benchmark::State& state) {
  int code = 10061;
  for (auto _ : state) {
    // The code is passed twice because each placeholder consumes its own argument: 10061 is
    // printed as 10061 and then as $274D.
    String s = Format("Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                      {kHost, "Connection refused", code, code});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Format_Message);

void BM_Snprintf_Message(benchmark::State& state) {
  int code = 10061;
  for (auto _ : state) {
    char buf[256];
    // The finished message is 105 characters, so buf holds it whole. This matters because snprintf
    // returns the full length even when it truncates, and that length is used for the copy below.
    int n = std::snprintf(buf, sizeof buf,
                          "Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                          kHost.c_str(), "Connection refused", code, code);
    std::string s(buf, static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Snprintf_Message);

void BM_IntToStr(benchmark::State& state) {
  Int64 v = 1234567;
  for (auto _ : state) {
    String s = IntToStr(v);
    benchmark::DoNotOptimize(s);
    // The step gives each pass a different number, 1234567 and then 1242486.
    v += 7919;
  }
}
BENCHMARK(BM_IntToStr);

void BM_ToChars_Int(benchmark::State& state) {
  Int64 v = 1234567;
  for (auto _ : state) {
    // An Int64 needs at most 20 characters, 19 digits and a sign. to_chars writes no terminator,
    // so r.ptr marks the end of the text.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s);
    v += 7919;
  }
}
BENCHMARK(BM_ToChars_Int);

void BM_FloatToStr(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    String s = FloatToStr(v);
    benchmark::DoNotOptimize(s);
    v *= 1.0001;
  }
}
BENCHMARK(BM_FloatToStr);

void BM_Snprintf_15g(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    // The longest %.15g text has 22 characters: sign, 15 digits, point and a five-character
    // exponent.
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s(buf, static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(s);
    v *= 1.0001;
  }
}
BENCHMARK(BM_Snprintf_15g);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
