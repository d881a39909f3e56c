#include "app/foundation/FoundationInit.h"

#include "app/foundation/ColumnCrypto.h"
#include "app/foundation/HintDesign.h"
#include "app/foundation/LogMan.h"
#include "app/foundation/MOption.h"
#include "app/foundation/ServerSettings.h"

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
