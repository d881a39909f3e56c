#include "app/foundation/FoundationInit.h"

#include "app/foundation/LogMan.h"

namespace halvoy {

void InitializeAppFoundation() { InitializeQueryErrorLog(); }

void FinalizeAppFoundation() { FinalizeQueryErrorLog(); }

}  // namespace halvoy
