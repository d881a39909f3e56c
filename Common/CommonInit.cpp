#include "CommonInit.h"

#include "DalFunctions.h"
#include "MemData.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalFunctions();
  InitializeMemUtils();
  InitializeMemData();
}

void FinalizeCommon() {
  FinalizeMemData();
  FinalizeMemUtils();
  FinalizeDalFunctions();
}

}  // namespace halvoy
