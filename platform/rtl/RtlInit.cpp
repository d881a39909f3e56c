/*
 * Sets up the run-time layer in a fixed order; shutdown undoes only the variant step.
 */
#include "platform/rtl/RtlInit.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

void InitializeRtl() {
  InitializeSysTime();
  ResetFormatSettings();
  InitializeVariants();
}

void FinalizeRtl() { FinalizeVariants(); }

}  // namespace halvoy
