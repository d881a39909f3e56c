#include "CommonInit.h"

#include "DalFunctions.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalFunctions();
  InitializeMemUtils();
}

void FinalizeCommon() {
  FinalizeMemUtils();
  FinalizeDalFunctions();
}

}  // namespace halvoy
