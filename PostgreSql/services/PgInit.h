// Start-up and shut-down of this layer, in dependency order.
#pragma once

namespace halvoy {

void InitializePostgreSql();
void FinalizePostgreSql();

}  // namespace halvoy
