// What the dataset benchmarks share: a dataset opened over a filled result store.
#pragma once

#include "Common/dataset/MemDataSet.h"
#include "bench/BenchCommon.h"

namespace halvoy::bench {

// A dataset open over a result store of count records (FillResultStore); the dataset owns the store.
inline TOwned<TMemDataSet> OpenResultDataSet(Integer count) {
  auto store = OpenResultStore();
  FillResultStore(*store, count);
  auto dataSet = MakeOwned<TMemDataSet>(nullptr);
  dataSet->SetData(store.release());
  dataSet->Open();
  return dataSet;
}

}  // namespace halvoy::bench
