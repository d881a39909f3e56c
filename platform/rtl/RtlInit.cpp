#include "RtlInit.h"

#include "FormatSettings.h"

namespace halvoy {

void InitializeRtl() {
  ResetFormatSettings();
}

void FinalizeRtl() {}

}  // namespace halvoy
