// Texts of the function library: the built-ins' messages, sentences and vendor.
#pragma once

namespace halvoy {

// Messages of the built-ins (error results, never exceptions).
inline constexpr const char* SRpWrongArguments = "Wrong arguments for %s";
// Names its function in the text itself, so there is no %s to fill in.
inline constexpr const char* SRpInvalidSqrt = "Invalid argument to SQRT function";
inline constexpr const char* SRpDivisionByZero = "Division by Zero";
inline constexpr const char* SRpConversionError = "Conversion error";
// The %s takes one text; a changed wording has to keep exactly one, or it no longer fits a format
// call that passes one.
inline constexpr const char* SRpMissingArgument = "Missing argument for %s";
inline constexpr const char* SRpInvalidFormat = "Invalid format or value specified";
// Joined behind SRpCountPrefix this reads "COUNT - Too many arguments"; the prefix already ends in
// a space, so the join needs none.
inline constexpr const char* SRpTooManyArguments = "Too many arguments";
inline constexpr const char* SRpUnknownType = "Unknown type";
// COUNT puts this before "Too many arguments".
inline constexpr const char* SRpCountPrefix = "COUNT - ";

// TYPEOF's answers, by result kind.
inline constexpr const char* SRpTypeInteger = "INTEGER";
inline constexpr const char* SRpTypeFloat = "FLOAT";
inline constexpr const char* SRpTypeString = "STRING";
inline constexpr const char* SRpTypeBoolean = "BOOLEAN";
// An error is a kind of result like the others, so it has a type name too.
inline constexpr const char* SRpTypeError = "ERROR";

// The sentences of the built-ins' descriptions (after the syntax line and "|").
inline constexpr const char* SRpIfSentence = "Returns <X> or <Y> depending on the boolean expression <Exp>";
inline constexpr const char* SRpStrSentence = "Convert a numeric <X> to a string";
inline constexpr const char* SRpUpperSentence = "Converts a string to upper case letters";
inline constexpr const char* SRpLowerSentence = "Converts a string to lower case letters";
// The rule covers the whole string, not each word: "hELLO wORLD" becomes "Hello world".
inline constexpr const char* SRpPrettySentence =
    "Makes the first character upper case and the rest lower case";
inline constexpr const char* SRpTimeSentence = "Return current time as a string";
inline constexpr const char* SRpDateSentence = "Return current date as a string";
inline constexpr const char* SRpCopySentence = "Returns a substring of string X";
inline constexpr const char* SRpSumSentence = "Sums the numeric <X>";
// Names no <X>, unlike its neighbours, because COUNT rejects any argument.
inline constexpr const char* SRpCountSentence = "Increments for each iteration";
inline constexpr const char* SRpMaxSentence = "Returns the highest <X>";
inline constexpr const char* SRpMinSentence = "Returns the lowest <X>";
// AVERAGE builds on SUM, so both sentences ask for a numeric <X>, while those of MAX and MIN do
// not.
inline constexpr const char* SRpAverageSentence = "Returns the average of numeric <X>";
// Worded to fit either constant: TRpEvTrue and TRpEvFalse have no sentences of their own, which is
// why 21 built-ins need only 20 sentences.
inline constexpr const char* SRpBooleanSentence = "boolean value";
inline constexpr const char* SRpIntSentence = "Returns the integer part of <X>";
inline constexpr const char* SRpFracSentence = "Returns the fractional part of <X>";
inline constexpr const char* SRpSqrtSentence = "Returns square root of <X>";
inline constexpr const char* SRpDivSentence = "Integer division of <X> by <Y>";
inline constexpr const char* SRpTypeOfSentence = "Returns the data type of <Exp>";
inline constexpr const char* SRpFormatNumericSentence = "Formats numeric <N> using the mask in <F>";

// The maker named by every built-in's entry; nothing reads it.
inline constexpr const char* SRpVendor = "Halvoy report engine";

}  // namespace halvoy
