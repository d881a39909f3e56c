// The moment the program's routines count as now. Dates, ages and log file names follow it, so
// a test pins it instead of depending on the day it runs.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The local date and time, or the pinned moment.
TDateTime ProgramNow();
Word ProgramCurrentYear();

// Main thread only, like the routines that read the clock.
void PinProgramNow(TDateTime moment);
void UnpinProgramNow();

}  // namespace halvoy
