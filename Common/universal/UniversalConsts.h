// Message texts of the universal layer (providers, options, the universal connection and the SQL
// formatter). Texts with %s are Format patterns. Only the constants: no includes.
#pragma once

namespace halvoy {

// The provider registry (universal/OmniProvider).
inline constexpr const char* SProviderNotDefined = "Provider is not defined";
inline constexpr const char* SInvalidProviderName = "%s is not a valid provider name";
inline constexpr const char* SProviderNotRegistered =
    "%s provider is not registered. You should add the %s unit to the uses clause of any unit in your "
    "project or place the %s component on the form.";
inline constexpr const char* SUnknownDataType = "Unknown data type";

// Provider options (universal/OmniOptions).
inline constexpr const char* SInvalidOptionName = "\"%s\" is not a valid option name for %s OmniProvider";
inline constexpr const char* SInvalidOptionValue = "Invalid value: %s for option %s";

// The universal connection (universal/OmniConnection).
inline constexpr const char* SProviderChangeOnActive = "This operation is not allowed on active connection";
inline constexpr const char* SCyclicMacroConditions = "Cyclic macros conditions";

// The universal SQL formatter (universal/OmniSqlFormatter).
inline constexpr const char* SEmptyMacroOrFunctionName = "Empty macro or function name";
inline constexpr const char* SUnexpectedChar = "Unexpected character";
inline constexpr const char* SUnexpectedElse = "Unexpected {else}";
inline constexpr const char* SUnexpectedEndif = "Unexpected {endif}";
inline constexpr const char* SIfNotCompleted = "{if} statement not completed";
inline constexpr const char* SEmptyFunctionName = "Empty function name";
inline constexpr const char* SInvalidBracketCount = "Invalid bracket count in function call";
inline constexpr const char* SUnknownFunction = "Unknown function: %s";
inline constexpr const char* SWrongArgCnt = "Wrong argument count for function: %s";
inline constexpr const char* SWrongDateFormat =
    "Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}";
inline constexpr const char* SWrongTimeFormat =
    "Invalid hour-minute-second string. The format is {time 'hh:mm:ss'}";
inline constexpr const char* SWrongTimestampFormat =
    "Invalid timestamp string. The format is {timestamp 'yyyy-mm-dd hh:mm:ss'}";
// Our own: a macro whose value leads back to itself.
inline constexpr const char* SMacroTooDeep = "Macro %s is expanded too deeply: its value refers to itself";
// Our own: macro values that refer to others so often that the text would grow without end.
inline constexpr const char* SMacroExpansionsTooMany =
    "Macros are expanded more than %d times in one statement: their values refer to one another too often";
// Our own: escapes and macro values inside one another past the formatter's limit.
inline constexpr const char* SNestedTooDeeply = "Escapes and macros are nested too deeply";
// Our own: an escape whose closing brace never comes.
inline constexpr const char* SEscapeNotClosed = "Escape is not closed: } expected";
// Our own: a function template asks for more arguments than the call gives.
inline constexpr const char* STemplateArgs = "Function %s is called with too few arguments for its template";

}  // namespace halvoy
