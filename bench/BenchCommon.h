// What the benchmarks of the data-access library share: the record set their records live in,
// and a main body that initialises the libraries around the run. Each benchmark program
// includes it once.
#pragma once

#include <benchmark/benchmark.h>

#include "Common/CommonInit.h"
#include "Common/store/MemData.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/RtlInit.h"

namespace halvoy::bench {

inline constexpr Integer kTextLength = 20;

// The sanitizer tree only smoke-runs the benchmarks; a tenth of the data keeps that quick.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr Integer kSmokeDivisor = 10;
#else
inline constexpr Integer kSmokeDivisor = 1;
#endif

// The five columns of a result, as a record set describes them: ID int32, AMOUNT int64, PRICE
// double, NAME text of 20 characters, DAY date.
class TBenchRecordSet : public TMemData {
  HALVOY_CLASS(TBenchRecordSet, TMemData)
 protected:
  void CreateFieldDescs() override {
    struct {
      const char* name;
      Word dataType;
      Word length;
    } columns[] = {{"ID", dtInt32, 0},
                   {"AMOUNT", dtInt64, 0},
                   {"PRICE", dtDouble, 0},
                   {"NAME", dtAnsiText, kTextLength},
                   {"DAY", dtDate, 0}};
    Word no = 0;
    for (const auto& c : columns) {
      TFieldDesc* field = CreateFieldDesc();
      field->SetName(c.name);
      field->SetDataType(c.dataType);
      field->SetLength(c.length);
      field->SetSize(GetBufferSize(c.dataType, c.length));
      field->SetFieldNo(++no);
      Fields().Add(field);
    }
  }
  void InternalOpen(bool) override { InitFields(); }
};

HALVOY_DATA_IMPL(TBenchRecordSet, TMemData)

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
