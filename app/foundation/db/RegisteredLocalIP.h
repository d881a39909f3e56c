// This computer as the clinic's table of workstations (PCINFO) knows it.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TtsQuery;

// The first of this computer's IPv4 addresses, in the resolver's order, that has a row in PCINFO;
// empty text when none has. The query's SQL is replaced; a database error rises from it.
String FindRegisteredLocalIP(TtsQuery& query);

}  // namespace halvoy
