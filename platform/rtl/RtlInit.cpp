#include "RtlInit.h"

#include "FormatSettings.h"
#include "VarUtils.h"

namespace halvoy {

void InitializeRtl() {
  ResetFormatSettings();
  InitializeVariants();
}

void FinalizeRtl() { FinalizeVariants(); }

}  // namespace halvoy
