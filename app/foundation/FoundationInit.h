// Start-up and shut-down of this layer, in dependency order. The data-access libraries, the ODBC
// provider among them, are started first: the server settings ask the driver manager for drivers.
#pragma once

namespace halvoy {

void InitializeAppFoundation();
void FinalizeAppFoundation();

}  // namespace halvoy
