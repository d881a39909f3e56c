#include "platform/ui/UiInit.h"

namespace halvoy {

void InitializeUi() {}

void FinalizeUi() {}

}  // namespace halvoy
