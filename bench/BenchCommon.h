// What the benchmarks share: the record set their records live in, and a main body that
// initialises the libraries around the run.
#pragma once

#include <benchmark/benchmark.h>

#include "tests/support/LibraryScope.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy::bench {

inline constexpr Integer kTextLength = 20;

// The sanitizer tree only smoke-runs the benchmarks; a tenth of the data keeps that quick.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr Integer kSmokeDivisor = 10;
#else
inline constexpr Integer kSmokeDivisor = 1;
#endif

// An open record set with the five columns of a result: ID int32, AMOUNT int64, PRICE double,
// NAME text of 20 characters, DAY date.
inline TOwned<test::TTestRecordSet> OpenResultStore() {
  return test::OpenStore({{"ID", dtInt32},
                          {"AMOUNT", dtInt64},
                          {"PRICE", dtDouble},
                          {"NAME", dtAnsiText, kTextLength},
                          {"DAY", dtDate}});
}

// Runs the registered benchmarks with the libraries started; beforeFinalize (when given) frees
// what the benchmarks kept before they stop.
inline int RunBenchmarks(int argc, char** argv, void (*beforeFinalize)() = nullptr) {
  const test::TLibraryScope<test::TLibrary::Common> libraries;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeFinalize != nullptr) beforeFinalize();
  return 0;
}

}  // namespace halvoy::bench
