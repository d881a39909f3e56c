#include "CommonInit.h"

#include "DalFunctions.h"
#include "DalTypes.h"
#include "Encoding.h"
#include "MTSCall.h"
#include "MemData.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeEncodings();
  InitializeDalFunctions();
  InitializeMemUtils();
  InitializeMemData();
  InitializeMTSCall();
}

void FinalizeCommon() {
  FinalizeMTSCall();
  FinalizeMemData();
  FinalizeMemUtils();
  FinalizeDalFunctions();
  FinalizeEncodings();
  FinalizeDalTypes();
}

}  // namespace halvoy
