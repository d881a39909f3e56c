#include "CommonInit.h"

#include "DalTypes.h"
#include "MTSCall.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeMTSCall();
}

void FinalizeCommon() {
  FinalizeMTSCall();
  FinalizeDalTypes();
}

}  // namespace halvoy
