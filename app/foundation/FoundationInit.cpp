#include "app/foundation/FoundationInit.h"

#include "app/foundation/HintDesign.h"
#include "app/foundation/LogMan.h"

namespace halvoy {

void InitializeAppFoundation() { InitializeQueryErrorLog(); }

void FinalizeAppFoundation() {
  FinalizeHintDesign();
  FinalizeQueryErrorLog();
}

}  // namespace halvoy
