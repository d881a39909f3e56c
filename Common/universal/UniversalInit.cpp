/*
 * Forwards start-up and shut-down of the layer to the provider registry.
 */
#include "Common/universal/UniversalInit.h"

#include "Common/universal/OmniProvider.h"

namespace halvoy {

void InitializeUniversal() { InitializeOmniProvider(); }

void FinalizeUniversal() { FinalizeOmniProvider(); }

}  // namespace halvoy
