// Message texts of the ODBC provider.
#pragma once

namespace halvoy {

// Ends in a colon and a space, ready for more text to be appended.
inline constexpr const char* SCannotLoadClientLibrary = "Cannot load client library: ";
inline constexpr const char* SCLIFunctionNotLinked = "CLI function is not linked";
// The placeholder takes one integer, the error code.
inline constexpr const char* SCannotInitEnvironment = "Can't initialize SQL environment. Error %d";
inline constexpr const char* SNoConnectionsInTransaction = "There are no connections in the transaction";
inline constexpr const char* SUnsupportedIsolationLevel = "Unsupported transaction isolation level";
// The field name comes first and the length second; arguments must follow that order.
inline constexpr const char* SValueLongerThanField =
    "Invalid data size: a value of field '%s' is longer than %d";
inline constexpr const char* SNotRows = "SQL statement doesn't return rows";

}  // namespace halvoy
