#include "CommonInit.h"

#include "DalFunctions.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalFunctions();
}

void FinalizeCommon() {
  FinalizeDalFunctions();
}

}  // namespace halvoy
