#include "CommonInit.h"

#include "DalFunctions.h"
#include "DalTypes.h"
#include "Encoding.h"
#include "MTSCall.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeEncodings();
  InitializeDalFunctions();
  InitializeMemUtils();
  InitializeMTSCall();
}

void FinalizeCommon() {
  FinalizeMTSCall();
  FinalizeMemUtils();
  FinalizeDalFunctions();
  FinalizeEncodings();
  FinalizeDalTypes();
}

}  // namespace halvoy
