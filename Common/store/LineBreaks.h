// Line ends of text values: the record store reads them as CR LF under a connection's ConvertEOL
// and a value going back to the server takes LF again.
#pragma once

#include "platform/rtl/Variant.h"

namespace halvoy {

// A text variant (8-bit or UTF-16) with every CR LF turned into LF; any other value as it is.
Variant CollapseLineBreaks(const Variant& value);

}  // namespace halvoy
