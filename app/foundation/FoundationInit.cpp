/*
 * Starts this layer's services and shuts them down in a fixed order; the query error log comes up
 * first and goes down last, so it spans the other steps.
 */
#include "app/foundation/FoundationInit.h"

#include "app/foundation/controls/HintDesign.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/LogMan.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/settings/MOption.h"

namespace halvoy {

void InitializeAppFoundation() {
  InitializeQueryErrorLog();
  InitializeServerSettings();
  InstallGridDecryption();
}

void FinalizeAppFoundation() {
  FreeOptionCache();
  FreeCryptoModule();
  FinalizeServerSettings();
  FinalizeHintDesign();
  FinalizeQueryErrorLog();
}

}  // namespace halvoy
