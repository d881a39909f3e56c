// Start-up and shut-down of this layer, in dependency order.
#pragma once

namespace halvoy {

void InitializeReports();
void FinalizeReports();

}  // namespace halvoy
