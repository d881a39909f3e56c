// Start-up and shut-down of the run-time layer, in dependency order.
#pragma once

namespace halvoy {

void InitializeRtl();
void FinalizeRtl();

}  // namespace halvoy
