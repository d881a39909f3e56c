#include "CommonInit.h"

#include "DalTypes.h"
#include "Encoding.h"
#include "MTSCall.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeEncodings();
  InitializeMTSCall();
}

void FinalizeCommon() {
  FinalizeMTSCall();
  FinalizeEncodings();
  FinalizeDalTypes();
}

}  // namespace halvoy
