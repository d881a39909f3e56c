#include "CommonInit.h"

#include "DalFunctions.h"
#include "DalTypes.h"
#include "DalVioTcp.h"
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
  InitializeDalVioTcp();
}

void FinalizeCommon() {
  FinalizeDalVioTcp();
  FinalizeMTSCall();
  FinalizeMemUtils();
  FinalizeDalFunctions();
  FinalizeEncodings();
  FinalizeDalTypes();
}

}  // namespace halvoy
