// Start-up and shut-down of the universal layer: the provider registry. Providers register
// after InitializeUniversal and unregister before FinalizeUniversal.
#pragma once

namespace halvoy {

void InitializeUniversal();
void FinalizeUniversal();

}  // namespace halvoy
