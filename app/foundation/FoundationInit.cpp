#include "app/foundation/FoundationInit.h"

namespace halvoy {

void InitializeAppFoundation() {}

void FinalizeAppFoundation() {}

}  // namespace halvoy
