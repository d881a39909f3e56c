#include "CommonInit.h"

#include "DalFunctions.h"
#include "DalParser.h"
#include "DalTypes.h"
#include "Encoding.h"
#include "MTSCall.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeEncodings();
  InitializeDalParser();
  InitializeDalFunctions();
  InitializeMemUtils();
  InitializeMTSCall();
}

void FinalizeCommon() {
  FinalizeMTSCall();
  FinalizeMemUtils();
  FinalizeDalFunctions();
  FinalizeDalParser();
  FinalizeEncodings();
  FinalizeDalTypes();
}

}  // namespace halvoy
