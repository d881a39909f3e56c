// Message texts of the geometry values. Texts with %s or %d are Format patterns.
// Only the constants: no includes, so that any file may take it.
#pragma once

namespace halvoy {

inline constexpr const char* SGisNullValue = "Variable not allow the null value";
inline constexpr const char* SGisInvalidType = "Invalid type of variable";
inline constexpr const char* SGisIndexOutOfRange = "Index out of range";
inline constexpr const char* SGisNotSupported = "Operation not supported";
inline constexpr const char* SGisRingEnds = "You cannot work with last and first element";
inline constexpr const char* SGisNotClosed = "The first and last points must be equal";
inline constexpr const char* SGisNotJoined =
    "The last point of the previos line must be equal to the first point of the next line";
inline constexpr const char* SGisOddPoints = "There must be an odd number of points greater than one";
inline constexpr const char* SGisCommaCount = "Invalid count of commas";
inline constexpr const char* SGisBracketCount = "Invalid count of bracket";
inline constexpr const char* SGisCommandFormat = "Invalid command format: %s";
inline constexpr const char* SGisInvalidValue = "Invalid variable value: %s";
inline constexpr const char* SGisInvalidLength = "Invalid value length: %s";
inline constexpr const char* SGisInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SGisInvalidInteger = "'%s' is not a valid integer value";
// Readers recurse once per level of members; a text deeper than any real geometry is refused
// before it can exhaust the stack.
inline constexpr const char* SGisTooDeep = "Geometry members nested deeper than %d levels";

}  // namespace halvoy
