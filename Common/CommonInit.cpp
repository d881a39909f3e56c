#include "CommonInit.h"

namespace halvoy {

void InitializeCommon() {}

void FinalizeCommon() {}

}  // namespace halvoy
