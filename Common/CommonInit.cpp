#include "CommonInit.h"

#include "DalVioTcp.h"

namespace halvoy {

void InitializeCommon() { InitializeDalVioTcp(); }

void FinalizeCommon() { FinalizeDalVioTcp(); }

}  // namespace halvoy
