#include "RtlInit.h"

#include "FormatSettings.h"
#include "SysTime.h"

namespace halvoy {

void InitializeRtl() {
  InitializeSysTime();
  ResetFormatSettings();
}

void FinalizeRtl() {}

}  // namespace halvoy
