/*
 * Start and end hooks of this layer; both do nothing.
 */
#include "platform/os/OsInit.h"

namespace halvoy {

void InitializeOs() {}

void FinalizeOs() {}

}  // namespace halvoy
