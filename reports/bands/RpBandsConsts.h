// Messages of the measures, frames and printables.
#pragma once

namespace halvoy {

inline constexpr const char* SRpCharacterSize = "Character units need a font size above 0";
inline constexpr const char* SRpStoredValues = "Measures hold %d values, not %d";
inline constexpr const char* SRpRangeCheck = "Range check error";
inline constexpr const char* SRpMeasureRange = "Measure out of range: %s";

}  // namespace halvoy
