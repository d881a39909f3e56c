// What the benchmarks share: the record set their records live in, and a main body that
// initialises the libraries around the run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>
// The instruction counts are optional: without valgrind's headers a benchmark only times.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define HALVOY_BENCH_CALLGRIND 1
#endif
// A sanitizer build only smoke-runs the benchmarks. gcc names AddressSanitizer with a macro, clang
// only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define HALVOY_BENCH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVOY_BENCH_ASAN 1
#endif
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/LibraryScope.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy::bench {

inline constexpr Integer kTextLength = 20;

// The error of a benchmark that needs the test bed's server when none is named: the run counts as
// skipped, not failed.
inline constexpr const char* kNoServer = "no PostgreSQL test server (PGHOST/PGPORT unset)";
// The exit status of a run whose benchmarks were skipped for want of a server (ctest's skip status).
inline constexpr int kSkippedStatus = 77;

// The sanitizer tree only smoke-runs the benchmarks; a tenth of the data keeps that quick.
#if defined(HALVOY_BENCH_ASAN)
inline constexpr Integer kSmokeDivisor = 10;
#else
inline constexpr Integer kSmokeDivisor = 1;
#endif

// The rows a benchmark works on: HALVOY_BENCH_ROWS when set (a smaller count for callgrind runs),
// else byDefault.
inline Integer RowCount(Integer byDefault) {
  const char* text = std::getenv("HALVOY_BENCH_ROWS");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  // A count the row counter cannot hold falls back to the default rather than wrapping.
  return value > 0 && value <= std::numeric_limits<Integer>::max() ? static_cast<Integer>(value) : byDefault;
}

// Under callgrind (scripts/bench-instructions): work's instructions alone, dumped under name as
// "<benchmark> <side>"; a no-op otherwise.
template <class Work>
void CollectInstructions([[maybe_unused]] const std::string& name, [[maybe_unused]] Work&& work) {
#ifdef HALVOY_BENCH_CALLGRIND
  if (RUNNING_ON_VALGRIND == 0) return;
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  work();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name.c_str());
#endif
}

// An open record set with the five columns of a result: ID int32, AMOUNT int64, PRICE double,
// NAME text of 20 characters, DAY date. A store of a derived class may be given.
inline TOwned<test::TTestRecordSet> OpenResultStore(TOwned<test::TTestRecordSet> data = nullptr) {
  if (data == nullptr) data = MakeOwned<test::TTestRecordSet>();
  data->specs = {{"ID", dtInt32},
                 {"AMOUNT", dtInt64},
                 {"PRICE", dtDouble},
                 {"NAME", dtAnsiText, kTextLength},
                 {"DAY", dtDate}};
  data->Open();
  return data;
}

// Appends records 0..count-1 to a result store: ID i, AMOUNT 3i, PRICE i/2, NAME "name <i>", DAY
// cycling over 1,000 days.
inline void FillResultStore(TData& store, Integer count) {
  Byte* rec = store.AllocRecBuf();
  char name[kTextLength + 1];
  for (Integer i = 0; i < count; ++i) {
    store.InitRecord(rec);
    const Int64 amount = static_cast<Int64>(i) * 3;
    const Double price = i * 0.5;
    const Integer length = std::snprintf(name, sizeof name, "name %d", i);
    const Integer day = 730000 + i % 1000;
    store.PutField(store.Fields()[0], rec, &i, 0, false);
    store.PutField(store.Fields()[1], rec, &amount, 0, false);
    store.PutField(store.Fields()[2], rec, &price, 0, false);
    store.PutField(store.Fields()[3], rec, name, static_cast<Word>(length), false);
    store.PutField(store.Fields()[4], rec, &day, 0, false);
    store.AppendRecord(rec);
  }
  TData::FreeRecBuf(rec);
  store.SetToBegin();
}

// The totals of a paired run, the anchor and the
// measured work timed in the same iterations, as milliseconds per iteration under their names, and the
// measured one's time over the anchor's.
inline void ReportPair(benchmark::State& state, const char* anchorMs, double anchorSeconds,
                       const char* measuredMs, double measuredSeconds) {
  const double n = static_cast<double>(state.iterations());
  state.counters[anchorMs] = 1000 * anchorSeconds / n;
  state.counters[measuredMs] = 1000 * measuredSeconds / n;
  state.counters["time_ratio"] = anchorSeconds > 0 ? measuredSeconds / anchorSeconds : 0;
}

// Runs anchor() then measured() in every iteration, skips with failure when agree(a, b) is false,
// and reports both as ReportPair does, with the lowest and highest ratio of one iteration's pair
// (on a loaded machine the spread tells how far one figure can be trusted).
template <class Anchor, class Measured, class Agree>
void TimePair(benchmark::State& state, const char* anchorMs, Anchor&& anchor, const char* measuredMs,
              Measured&& measured, Agree&& agree, const char* failure) {
  double anchorSeconds = 0;
  double measuredSeconds = 0;
  double lowest = 0;
  double highest = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto a = anchor();
    const auto t1 = std::chrono::steady_clock::now();
    const auto b = measured();
    const auto t2 = std::chrono::steady_clock::now();
    if (!agree(a, b)) state.SkipWithError(failure);
    const double anchorOnce = std::chrono::duration<double>(t1 - t0).count();
    const double measuredOnce = std::chrono::duration<double>(t2 - t1).count();
    anchorSeconds += anchorOnce;
    measuredSeconds += measuredOnce;
    if (anchorOnce > 0) {
      const double ratio = measuredOnce / anchorOnce;
      lowest = lowest == 0 || ratio < lowest ? ratio : lowest;
      highest = ratio > highest ? ratio : highest;
    }
  }
  ReportPair(state, anchorMs, anchorSeconds, measuredMs, measuredSeconds);
  state.counters["ratio_min"] = lowest;
  state.counters["ratio_max"] = highest;
}

// The console report, noting whether any run failed or was skipped for want of a server.
class TOutcomeReporter : public benchmark::ConsoleReporter {
 public:
  TOutcomeReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.error_occurred) (run.error_message == std::string_view(kNoServer) ? skipped : failed) = true;
    }
    ConsoleReporter::ReportRuns(reports);
  }
  bool failed = false;
  bool skipped = false;
};

// Runs the registered benchmarks; beforeFinalize (when given) frees what the benchmarks kept before the
// libraries stop. A run that reported an error fails the process (a disagreeing pair, a smoke run that
// broke); one skipped for want of a server exits with kSkippedStatus.
inline int RunRegistered(int argc, char** argv, void (*beforeFinalize)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TOutcomeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (beforeFinalize != nullptr) beforeFinalize();
  if (reporter.failed) return 1;
  return reporter.skipped ? kSkippedStatus : 0;
}

// RunRegistered with the libraries started (Top and those below it).
template <test::TLibrary Top = test::TLibrary::Common>
int RunBenchmarks(int argc, char** argv, void (*beforeFinalize)() = nullptr) {
  const test::TLibraryScope<Top> libraries;
  return RunRegistered(argc, argv, beforeFinalize);
}

}  // namespace halvoy::bench
