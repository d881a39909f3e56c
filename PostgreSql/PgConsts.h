// Message texts the PostgreSQL client raises or reports. Texts with %s or %d are Format patterns.
// Only the constants: no includes, so that any file may take it.
#pragma once

namespace halvoy {

// Message loop and framing.
inline constexpr const char* SPgUnexpectedServerResponse = "Unexpected server response";
inline constexpr const char* SPgNoSQLStatement = "No SQL statement provided";
// The length goes first and the message name second, as in: Invalid length 3 of server message
// 'D'. In protocol 3.0 a length counts its own 4 bytes, so less than 4 cannot be right.
inline constexpr const char* SPgBadMessageLength = "Invalid length %d of server message '%s'";
inline constexpr const char* SPgFieldTooLong = "Server message field longer than its message";
inline constexpr const char* SPgConnectionClosed = "Connection closed by the server";
inline constexpr const char* SPgSupported30Only = "Supported in 3.0 protocol only";
inline constexpr const char* SPgNoServerVersion = "Unable to get server version";
inline constexpr const char* SPgNoActiveStatement = "No active statement";
// The server takes copy data only after it has accepted a COPY statement that reads from STDIN.
inline constexpr const char* SPgNotCopying = "Not in COPY FROM STDIN";
inline constexpr const char* SPgNoTransport = "No transport is open";
inline constexpr const char* SPgRowDataEnded = "Row data ended before its values";
// The result's size goes first and the buffer's room second; both are %d, so swapped arguments
// would go unnoticed.
inline constexpr const char* SPgFunctionResultTooLarge =
    "Function result of %d bytes exceeds the buffer of %d bytes";

// Connecting and authentication.
inline constexpr const char* SPgUnknownAuthMethod = "Unknown auth method";
inline constexpr const char* SPgForciblyClosed = "The server forcibly closed the connection";
inline constexpr const char* SPgSpecifyDatabase =
    "Try to specify the database name in the connection settings.";
inline constexpr const char* SPgSSLNotAllowed = "SSL connection is not allowed";
inline constexpr const char* SPgSSLViaHttp = "Can't create SSL connection via HTTP";
inline constexpr const char* SPgTLSNotAvailable = "This transport cannot take up TLS";
// The server accepts an SSL request with a single byte, and TLS starts right after it. Bytes that
// came along with that answer are not encrypted and must not be read as part of the TLS session.
inline constexpr const char* SPgUnencryptedAfterSSLAnswer = "Received unencrypted data after the SSL answer";
// This SCRAM variant ties the login to the TLS channel, so without TLS it has nothing to bind to.
inline constexpr const char* SPgChannelBindingNotAvailable = "SCRAM-SHA-256-PLUS needs a TLS connection";
inline constexpr const char* SPgTransportNotAvailable = "This transport is not available yet";
inline constexpr const char* SPgSSPINotAvailable = "SSPI authentication is not available on this platform";
inline constexpr const char* SPgAuthenticationFailed = "Authentication failed";

// The connection and its transactions.
inline constexpr const char* SPgConnectionNotOpen = "Operation is not allowed when the connection is closed";
inline constexpr const char* SPgInvalidObjectType = "Invalid object type";
inline constexpr const char* SPgPostgreSQLNotSupported = "PostgreSQL servers are not supported";
inline constexpr const char* SPgRedshiftNotSupported = "Redshift servers are not supported";
inline constexpr const char* SPgNoConnectionsInTransaction = "There are no connections in the transaction";
inline constexpr const char* SPgUnsupportedIsolationLevel = "Unsupported transaction isolation level";
// The server answers COMMIT in a failed transaction not with an error but with the command tag
// ROLLBACK, so the loss shows only in that tag.
inline constexpr const char* SPgCommitRolledBack =
    "The transaction was rolled back, not committed: a statement in it had failed, and the server "
    "answered COMMIT with ROLLBACK";

// Date and time values.
inline constexpr const char* SPgTimeStampRange = "Value is either too large or too small for PgTimeStamp";
inline constexpr const char* SPgMonthRange = "Month is out of range";
inline constexpr const char* SPgDayRange = "Day is out of range";
inline constexpr const char* SPgHourRange = "Hour is out of range";
inline constexpr const char* SPgMinuteRange = "Minute is out of range";
inline constexpr const char* SPgSecondRange = "Second is out of range";
inline constexpr const char* SPgMicrosecondRange = "Microsecond is out of range";
inline constexpr const char* SPgMillisecondRange = "MilliSecond is out of range";
inline constexpr const char* SPgInvalidTimeStamp = "Invalid TIMESTAMP string";
inline constexpr const char* SPgInvalidTime = "Invalid TIME string";
inline constexpr const char* SPgInvalidDate = "Invalid DATE string";
inline constexpr const char* SPgJulianDayRange = "Day number below Julian day 0";

// Values.
inline constexpr const char* SPgNumericOutOfRange = "Numeric value %s is out of range for the field";
inline constexpr const char* SPgInvalidNumericString = "Invalid NUMERIC string: '%s'";
// The binary form is four 16-bit header fields followed by 16-bit digit groups, so a size below 8
// or an odd one cannot be right.
inline constexpr const char* SPgBadNumericValue = "Invalid binary numeric value of %d bytes";
// The size comes before the data type; both are integers, so the order must be kept by hand.
inline constexpr const char* SPgBadBinaryValue = "Invalid binary value of %d bytes for data type %d";
inline constexpr const char* SPgNoBinaryForm = "Data type %d has no binary form";
inline constexpr const char* SPgIntegerOutOfRange = "Value %s is out of range for data type %d";
inline constexpr const char* SPgBadTextValue = "Invalid text value '%s' for data type %d";
// Bytea text is either \x with two hex digits for each byte, as in \x4A, or the escape form with
// octal codes, where the same byte may be written \112. A lone hex digit after \x is no byte.
inline constexpr const char* SPgBadBytea = "Invalid bytea text";
inline constexpr const char* SPgNoTextForm = "Data type %d has no text form";
// In UTF-8, for example, the byte C3 must be followed by a continuation byte; alone it is no
// character.
inline constexpr const char* SPgBrokenCharacter = "A text holds a broken character of the client encoding";
// Interval and geometric values.
inline constexpr const char* SPgInvalidInterval = "Invalid interval string";
inline constexpr const char* SPgInvalidPoint = "Invalid POINT string";
inline constexpr const char* SPgInvalidGeometric = "Invalid geometric string";
// Composite types and rows.
inline constexpr const char* SPgInvalidRowString = "Invalid ROW string";
inline constexpr const char* SPgRowTypeNotSet = "Row type not set";
inline constexpr const char* SPgRowTypeInUse = "Row type %s is in use and cannot be described again";
inline constexpr const char* SPgRowValueTooLong = "A value is too long for the row attribute %s";
// Large objects.
inline constexpr const char* SPgLOConnectionNotDefined = "Connection is not defined";
inline constexpr const char* SPgLOConnectionNotConnected = "Connection is not connected";
// A large object descriptor lives only until its transaction ends, and outside an explicit
// transaction each statement is a transaction of its own.
inline constexpr const char* SPgLOTransactionRequired =
    "Active transaction is required for operations with large objects";
// Unless it was declared WITH HOLD, the server closes a cursor at the end of its transaction, so
// the rows must be fetched before that.
inline constexpr const char* SPgRefCursorTransactionRequired =
    "Active transaction is required for operations with REFCURSOR";
// A write that takes nothing makes no progress, so repeating it for the remaining bytes might not
// end.
inline constexpr const char* SPgLOWriteNothing = "The server took no bytes of a large object write";

// Commands and record sets.
inline constexpr const char* SPgInvalidParams = "Invalid parameters specified";
inline constexpr const char* SPgOutParamTypeMismatch =
    "DataType of %s output parameter does not correspond to the type returned by query";
inline constexpr const char* SPgNotRows = "SQL statement doesn't return rows";
// The schema goes first, then the procedure. The quotes are in the pattern, so the names go in
// without quotes of their own.
inline constexpr const char* SPgStoredProcNotFound = "Stored procedure \"%s\".\"%s\" not found";
inline constexpr const char* SPgProcedureNameRequired = "PROCEDURE_NAME restriction must be set";

}  // namespace halvoy
