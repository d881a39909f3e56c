#include "app/foundation/FoundationInit.h"

#include "app/foundation/HintDesign.h"
#include "app/foundation/LogMan.h"
#include "app/foundation/MOption.h"
#include "app/foundation/ServerSettings.h"

namespace halvoy {

void InitializeAppFoundation() {
  InitializeQueryErrorLog();
  InitializeServerSettings();
}

void FinalizeAppFoundation() {
  FinalizeServerSettings();
  FinalizeHintDesign();
  FinalizeQueryErrorLog();
}

}  // namespace halvoy
