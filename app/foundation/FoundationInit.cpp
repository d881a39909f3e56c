#include "FoundationInit.h"

namespace halvoy {

void InitializeAppFoundation() {}

void FinalizeAppFoundation() {}

}  // namespace halvoy
