/*
 * Gives the framework's start-up and shut-down two entry points with empty bodies.
 */
#include "platform/db/DbInit.h"

namespace halvoy {

void InitializeDbFramework() {}

void FinalizeDbFramework() {}

}  // namespace halvoy
