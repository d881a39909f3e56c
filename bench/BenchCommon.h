// What the benchmarks share: the record set their records live in, and a main body that
// initialises the libraries around the run.
#pragma once

#include <benchmark/benchmark.h>

#include "Common/CommonInit.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/RtlInit.h"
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

// Runs the registered benchmarks between the libraries' initialisation and finalisation;
// beforeFinalize (when given) frees what the benchmarks kept.
inline int RunBenchmarks(int argc, char** argv, void (*beforeFinalize)() = nullptr) {
  InitializeRtl();
  InitializeDbFramework();
  InitializeOs();
  InitializeCommon();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeFinalize != nullptr) beforeFinalize();
  FinalizeCommon();
  FinalizeOs();
  FinalizeDbFramework();
  FinalizeRtl();
  return 0;
}

}  // namespace halvoy::bench
