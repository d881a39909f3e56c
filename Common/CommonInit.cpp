#include "CommonInit.h"

#include "MemData.h"

namespace halvoy {

void InitializeCommon() { InitializeMemData(); }

void FinalizeCommon() { FinalizeMemData(); }

}  // namespace halvoy
