#include "RtlInit.h"

#include "FormatSettings.h"
#include "SysTime.h"
#include "VarUtils.h"

namespace halvoy {

void InitializeRtl() {
  InitializeSysTime();
  ResetFormatSettings();
  InitializeVariants();
}

void FinalizeRtl() { FinalizeVariants(); }

}  // namespace halvoy
