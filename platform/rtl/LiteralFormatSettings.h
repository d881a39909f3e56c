// The settings that text read back by programs is written with: SQL literals, wire values.
#pragma once

namespace halvoy {

struct TFormatSettings;

// "." before decimals, "," between thousands, "-" in dates, ":" in times, whatever the desktop's
// settings say.
const TFormatSettings& LiteralFormatSettings();

}  // namespace halvoy
