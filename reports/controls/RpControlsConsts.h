// Messages of the printable controls.
#pragma once

namespace halvoy {

// What an expression control shows without an expression, between brackets.
inline constexpr const char* SRpNone = "none";
// A control whose expression or mask failed while printing: its name, its expression, the cause.
inline constexpr const char* SRpExprControlError = "Expression control %s (%s): %s";

}  // namespace halvoy
