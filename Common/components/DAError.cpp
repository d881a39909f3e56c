/*
 * Holds the out-of-line class definition of EDAError, whose methods are inline.
 */
#include "Common/components/DAError.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EDAError, EDatabaseError)

}  // namespace halvoy
