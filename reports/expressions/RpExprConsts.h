// Message texts of the expression evaluator and the variable environments.
#pragma once

namespace halvoy {

inline constexpr const char* SRpErrorInExpression = "Error in expression : %s";
inline constexpr const char* SRpUnknownFunction = "Unknown function : %s";
inline constexpr const char* SRpMissing = "Missing %s";
inline constexpr const char* SRpIllegalNumeric = "Illegal character in numeric contant ";
inline constexpr const char* SRpInvalidNot = "Invalid use of NOT";
inline constexpr const char* SRpOperatorIncompatible = "Operator %s is not compatible with %s expressions";
inline constexpr const char* SRpCannotOperate = "Cannot %s %s expressions";
inline constexpr const char* SRpDivideByZero = "Cannot divide by 0";
inline constexpr const char* SRpFieldUnknownType = "Field %s is of unknown type";
inline constexpr const char* SRpTrue = "True";
inline constexpr const char* SRpFalse = "False";
inline constexpr const char* SRpEvaluatorNotPrepared = "Evaluator not prepared";
inline constexpr const char* SRpRecursiveCall = "Recursive calls not allowed";
// Our own: an expression nested deeper than the parser (or a chain of variables deeper than the
// evaluator) goes is refused instead of exhausting the stack.
inline constexpr const char* SRpTooDeep = "Expression nested too deeply";

}  // namespace halvoy
