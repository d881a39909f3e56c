// What the provider calls of an ODBC 3 driver manager: the types as unixODBC on x86-64 defines
// them, the constants by their standard values, and the entry points it binds by name at run
// time. Nothing here is linked: the table is filled by looking the names up in the loaded library.
#pragma once

#include <cstdint>

namespace halvoy::odbc {

using SQLCHAR = unsigned char;
using SQLSMALLINT = std::int16_t;
using SQLUSMALLINT = std::uint16_t;
using SQLINTEGER = std::int32_t;
using SQLUINTEGER = std::uint32_t;
using SQLLEN = std::int64_t;
using SQLULEN = std::uint64_t;
using SQLRETURN = SQLSMALLINT;
using SQLPOINTER = void*;
using SQLHANDLE = void*;
using SQLHENV = SQLHANDLE;
using SQLHDBC = SQLHANDLE;
using SQLHSTMT = SQLHANDLE;
using SQLHDESC = SQLHANDLE;
using SQLHWND = void*;
// The driver manager's wide characters are UTF-16 units.
using SQLWCHAR = char16_t;

// Drivers write lengths and indicators through SQLLEN pointers. With a width other than the driver
// manager's, such a write could overrun the variable or leave half of it stale, and a NULL
// indicator of -1 would no longer compare equal.
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8, "unixODBC's lengths are 64-bit");

// Return codes.
inline constexpr SQLRETURN SQL_SUCCESS = 0;
// Also a success: the call did its work and left a diagnostic record, for instance about truncated
// data. Code that compares with SQL_SUCCESS alone would take it for a failure.
inline constexpr SQLRETURN SQL_SUCCESS_WITH_INFO = 1;
// Neither success nor failure: the statement waits for parameter values marked SQL_DATA_AT_EXEC.
// SQLParamData names the next one, SQLPutData sends its pieces, and the statement runs once
// SQLParamData no longer returns this code.
inline constexpr SQLRETURN SQL_NEED_DATA = 99;
// The end of rows, results, list entries or diagnostic records. It is positive, so a test for
// negative codes does not catch it. Under ODBC 3 an UPDATE or DELETE that touches no row may
// return it as well.
inline constexpr SQLRETURN SQL_NO_DATA = 100;
inline constexpr SQLRETURN SQL_ERROR = -1;
// Unlike SQL_ERROR, this leaves no diagnostics to fetch, because the handle they would be read
// from is the one refused.
inline constexpr SQLRETURN SQL_INVALID_HANDLE = -2;

// Directions of SQLDataSources.
inline constexpr SQLUSMALLINT SQL_FETCH_NEXT = 1;
// Starts the list again, whereas SQL_FETCH_NEXT continues it. SQLDrivers takes the same two
// directions, and both functions end with SQL_NO_DATA.
inline constexpr SQLUSMALLINT SQL_FETCH_FIRST = 2;

// Handle kinds.
inline constexpr SQLSMALLINT SQL_HANDLE_ENV = 1;
// Handles form a chain: a connection is allocated from an environment and a statement from a
// connection. They are released in the opposite order, with SQLDisconnect before the connection
// handle is freed.
inline constexpr SQLSMALLINT SQL_HANDLE_DBC = 2;
inline constexpr SQLSMALLINT SQL_HANDLE_STMT = 3;
// Stands in for the parent when an environment is allocated, since an environment has none.
inline constexpr SQLHANDLE SQL_NULL_HANDLE = nullptr;

// Environment, connection and statement attributes.
inline constexpr SQLINTEGER SQL_ATTR_ODBC_VERSION = 200;
// The value for SQL_ATTR_ODBC_VERSION, not an attribute itself. It has to be set on the
// environment before a connection is allocated from it, or the driver manager refuses the
// allocation.
inline constexpr SQLINTEGER SQL_OV_ODBC3 = 3;
inline constexpr SQLINTEGER SQL_ATTR_AUTOCOMMIT = 102;
// In seconds, and set before connecting, since it limits the connection attempt itself; 0 waits
// without limit.
inline constexpr SQLINTEGER SQL_ATTR_LOGIN_TIMEOUT = 103;
inline constexpr SQLINTEGER SQL_ATTR_TXN_ISOLATION = 108;
// With autocommit off, work stays in an open transaction until SQLEndTran commits it or rolls it
// back. ODBC connections start with autocommit on.
inline constexpr SQLUINTEGER SQL_AUTOCOMMIT_OFF = 0;
inline constexpr SQLUINTEGER SQL_AUTOCOMMIT_ON = 1;
// The four levels are separate bits, so a driver can report a set of them in one mask.
// SQL_ATTR_TXN_ISOLATION takes exactly one.
inline constexpr SQLUINTEGER SQL_TXN_READ_UNCOMMITTED = 1;
inline constexpr SQLUINTEGER SQL_TXN_READ_COMMITTED = 2;
inline constexpr SQLUINTEGER SQL_TXN_REPEATABLE_READ = 4;
inline constexpr SQLUINTEGER SQL_TXN_SERIALIZABLE = 8;
// In seconds, with 0 for no limit. The attribute's own number is 0 too, so a zero attribute
// argument is a valid request and not a missing one.
inline constexpr SQLINTEGER SQL_ATTR_QUERY_TIMEOUT = 0;
inline constexpr SQLINTEGER SQL_ATTR_ROW_BIND_TYPE = 5;
inline constexpr SQLINTEGER SQL_ATTR_PARAM_BIND_TYPE = 18;
// Points to an array with one SQLUSMALLINT per parameter set. For a paramset size of 50 it needs
// 50 elements, and it must stay valid until the execution has finished.
inline constexpr SQLINTEGER SQL_ATTR_PARAM_STATUS_PTR = 20;
// Points to one SQLULEN that receives the number of parameter sets processed, including those that
// failed. It is therefore no count of successes; the status array tells them apart.
inline constexpr SQLINTEGER SQL_ATTR_PARAMS_PROCESSED_PTR = 21;
inline constexpr SQLINTEGER SQL_ATTR_PARAMSET_SIZE = 22;
// Points to a SQLULEN set by each fetch. With a row array size of 100 and 250 rows, three fetches
// report 100, 100 and 50, so the last block must be read by this count and not by the array size.
inline constexpr SQLINTEGER SQL_ATTR_ROWS_FETCHED_PTR = 26;
inline constexpr SQLINTEGER SQL_ATTR_ROW_ARRAY_SIZE = 27;
// Each parameter has its own array, and element i stands at i times the element size. A nonzero
// bind type is instead the byte size of one row structure.
inline constexpr SQLULEN SQL_PARAM_BIND_BY_COLUMN = 0;
inline constexpr SQLUSMALLINT SQL_PARAM_SUCCESS = 0;
// The set was not executed, typically because the driver stopped at an earlier failure. It must
// not be counted as done.
inline constexpr SQLUSMALLINT SQL_PARAM_UNUSED = 7;

// Transaction ends.
inline constexpr SQLSMALLINT SQL_COMMIT = 0;
// The last argument of SQLEndTran. The handle kind before it decides the scope: one connection, or
// all connections of an environment.
inline constexpr SQLSMALLINT SQL_ROLLBACK = 1;

// SQLGetInfo items and answers.
inline constexpr SQLUSMALLINT SQL_DRIVER_VER = 7;
// The shape of the answer depends on the item: the name and version items return text,
// SQL_IDENTIFIER_CASE a 16-bit value, and the batch and row count items 32-bit values. The buffer
// has to match the item.
inline constexpr SQLUSMALLINT SQL_DBMS_NAME = 17;
inline constexpr SQLUSMALLINT SQL_DBMS_VER = 18;
inline constexpr SQLUSMALLINT SQL_IDENTIFIER_CASE = 28;
inline constexpr SQLUSMALLINT SQL_DRIVER_ODBC_VER = 77;
inline constexpr SQLUSMALLINT SQL_BATCH_SUPPORT = 121;
inline constexpr SQLUSMALLINT SQL_PARAM_ARRAY_ROW_COUNTS = 153;
// How the database stores unquoted names. Under SQL_IC_UPPER a table created as orders is listed
// as ORDERS, so a catalog search has to use that spelling.
inline constexpr SQLUSMALLINT SQL_IC_UPPER = 1;
inline constexpr SQLUSMALLINT SQL_IC_LOWER = 2;
inline constexpr SQLUSMALLINT SQL_IC_SENSITIVE = 3;
// Names keep the case they were written in but are matched without regard to it, unlike
// SQL_IC_SENSITIVE.
inline constexpr SQLUSMALLINT SQL_IC_MIXED = 4;
// Each parameter set has its own row count, reached one after another with SQLMoreResults. With
// SQL_PARC_NO_BATCH there is a single count for the whole array.
inline constexpr SQLUINTEGER SQL_PARC_BATCH = 1;
inline constexpr SQLUINTEGER SQL_PARC_NO_BATCH = 2;

// Column attributes (SQLColAttribute).
inline constexpr SQLUSMALLINT SQL_DESC_UNSIGNED = 8;
// Numeric attributes such as this one come back through the last argument of SQLColAttribute, a
// SQLLEN pointer. The table, schema and catalog names come back as text through the buffer
// argument.
inline constexpr SQLUSMALLINT SQL_DESC_UPDATABLE = 10;
inline constexpr SQLUSMALLINT SQL_DESC_AUTO_UNIQUE_VALUE = 11;
inline constexpr SQLUSMALLINT SQL_DESC_TABLE_NAME = 15;
inline constexpr SQLUSMALLINT SQL_DESC_SCHEMA_NAME = 16;
inline constexpr SQLUSMALLINT SQL_DESC_CATALOG_NAME = 17;

// SQLDriverConnect, SQLFreeStmt.
inline constexpr SQLUSMALLINT SQL_DRIVER_NOPROMPT = 0;
// Closes the cursor and drops its pending rows but keeps the prepared statement and the bindings.
// It succeeds when no cursor is open, where SQLCloseCursor reports an error.
inline constexpr SQLUSMALLINT SQL_CLOSE = 0;
// Column buffers are held by address, so they must be unbound before their memory goes away, or a
// later fetch writes into freed memory. SQL_RESET_PARAMS does the same for parameter buffers.
inline constexpr SQLUSMALLINT SQL_UNBIND = 2;
inline constexpr SQLUSMALLINT SQL_RESET_PARAMS = 3;

// Lengths and indicators.
inline constexpr SQLLEN SQL_NULL_DATA = -1;
inline constexpr SQLLEN SQL_DATA_AT_EXEC = -2;
// More data exists but the driver cannot tell how much. Like SQL_NULL_DATA it is negative, so it
// has to be tested for before an indicator is used as a byte count.
inline constexpr SQLLEN SQL_NO_TOTAL = -4;
// Passed in place of a text length when the text ends with a zero character. Widening to
// SQLINTEGER or SQLLEN keeps the value -3.
inline constexpr SQLSMALLINT SQL_NTS = -3;

// Parameter directions.
inline constexpr SQLSMALLINT SQL_PARAM_INPUT = 1;
inline constexpr SQLSMALLINT SQL_PARAM_INPUT_OUTPUT = 2;
// The directions are not consecutive: 3 marks a result column of a procedure, not a parameter.
inline constexpr SQLSMALLINT SQL_PARAM_OUTPUT = 4;

// SQL types.
inline constexpr SQLSMALLINT SQL_UNKNOWN_TYPE = 0;
inline constexpr SQLSMALLINT SQL_CHAR = 1;
inline constexpr SQLSMALLINT SQL_NUMERIC = 2;
inline constexpr SQLSMALLINT SQL_DECIMAL = 3;
inline constexpr SQLSMALLINT SQL_INTEGER = 4;
inline constexpr SQLSMALLINT SQL_SMALLINT = 5;
// Double precision despite its name: it pairs with SQL_C_DOUBLE, while SQL_REAL is the single
// precision type that pairs with SQL_C_FLOAT.
inline constexpr SQLSMALLINT SQL_FLOAT = 6;
inline constexpr SQLSMALLINT SQL_REAL = 7;
inline constexpr SQLSMALLINT SQL_DOUBLE = 8;
// The codes 9 to 11 are the ODBC 2 date and time types. An ODBC 3 application is given 91 to 93
// instead, so code that switches on a column type may need both sets.
inline constexpr SQLSMALLINT SQL_DATE = 9;
inline constexpr SQLSMALLINT SQL_TIME = 10;
inline constexpr SQLSMALLINT SQL_TIMESTAMP = 11;
inline constexpr SQLSMALLINT SQL_VARCHAR = 12;
inline constexpr SQLSMALLINT SQL_TYPE_DATE = 91;
inline constexpr SQLSMALLINT SQL_TYPE_TIME = 92;
inline constexpr SQLSMALLINT SQL_TYPE_TIMESTAMP = 93;
// The long types may have no useful maximum size, so their values are usually fetched in pieces
// with SQLGetData instead of into a bound buffer.
inline constexpr SQLSMALLINT SQL_LONGVARCHAR = -1;
inline constexpr SQLSMALLINT SQL_BINARY = -2;
inline constexpr SQLSMALLINT SQL_VARBINARY = -3;
inline constexpr SQLSMALLINT SQL_LONGVARBINARY = -4;
inline constexpr SQLSMALLINT SQL_BIGINT = -5;
// The type code does not say whether the value is signed; SQL_DESC_UNSIGNED does, and it decides
// between SQL_C_STINYINT and SQL_C_UTINYINT. The other integer types work the same way.
inline constexpr SQLSMALLINT SQL_TINYINT = -6;
inline constexpr SQLSMALLINT SQL_BIT = -7;
inline constexpr SQLSMALLINT SQL_WCHAR = -8;
inline constexpr SQLSMALLINT SQL_WVARCHAR = -9;
inline constexpr SQLSMALLINT SQL_WLONGVARCHAR = -10;
inline constexpr SQLSMALLINT SQL_GUID = -11;

// C types.
inline constexpr SQLSMALLINT SQL_C_CHAR = 1;
inline constexpr SQLSMALLINT SQL_C_DOUBLE = 8;
inline constexpr SQLSMALLINT SQL_C_FLOAT = 7;
// Buffer sizes and indicators for this type count bytes, not characters: "abc" has length 6 and
// needs 8 bytes with its terminator.
inline constexpr SQLSMALLINT SQL_C_WCHAR = -8;
inline constexpr SQLSMALLINT SQL_C_BINARY = -2;
// The integer C types are the SQL code less 20 when signed and less 22 when unsigned. SQL_TINYINT
// is -6, which gives -26 and -28; SQL_INTEGER is 4, which gives -16 and -18.
inline constexpr SQLSMALLINT SQL_C_STINYINT = -26;
inline constexpr SQLSMALLINT SQL_C_UTINYINT = -28;
inline constexpr SQLSMALLINT SQL_C_SSHORT = -15;
inline constexpr SQLSMALLINT SQL_C_USHORT = -17;
inline constexpr SQLSMALLINT SQL_C_SLONG = -16;
inline constexpr SQLSMALLINT SQL_C_ULONG = -18;
inline constexpr SQLSMALLINT SQL_C_SBIGINT = -25;
inline constexpr SQLSMALLINT SQL_C_UBIGINT = -27;
inline constexpr SQLSMALLINT SQL_C_TYPE_DATE = 91;
inline constexpr SQLSMALLINT SQL_C_TYPE_TIME = 92;
inline constexpr SQLSMALLINT SQL_C_TYPE_TIMESTAMP = 93;

// The value layouts of the date and time C types.
struct SQL_DATE_STRUCT {
  // Signed, unlike the other fields, so a year before 0 can be represented.
  SQLSMALLINT year;
  SQLUSMALLINT month;
  SQLUSMALLINT day;
};
struct SQL_TIME_STRUCT {
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
};
struct SQL_TIMESTAMP_STRUCT {
  SQLSMALLINT year;
  SQLUSMALLINT month;
  SQLUSMALLINT day;
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
  SQLUINTEGER fraction;  // nanoseconds
};
// Drivers fill these structures by address, so padding or a wider field would shift the values. In
// the timestamp six 2-byte fields take 12 bytes, which puts the 4-byte fraction on its natural
// boundary and makes 16.
static_assert(sizeof(SQL_DATE_STRUCT) == 6 && sizeof(SQL_TIME_STRUCT) == 6 &&
              sizeof(SQL_TIMESTAMP_STRUCT) == 16);

// The entry points the provider binds, in binding order: the narrow-character functions first.
// X(name, parameter list) for each; every one returns SQLRETURN. The attribute and information
// functions take integer values in their pointer argument as (SQLPOINTER)(intptr_t)value.
#define HALVOY_ODBC_ENTRY_POINTS(X)                                                                          \
  X(SQLColAttribute, (SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*)) \
  X(SQLColumns,                                                                                              \
    (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))  \
  X(SQLConnect, (SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))              \
  X(SQLDataSources,                                                                                          \
    (SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*))       \
  X(SQLDescribeCol, (SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,    \
                     SQLSMALLINT*, SQLSMALLINT*))                                                            \
  X(SQLDriverConnect,                                                                                        \
    (SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT))            \
  X(SQLDrivers,                                                                                              \
    (SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*))       \
  X(SQLExecDirect, (SQLHSTMT, SQLCHAR*, SQLINTEGER))                                                         \
  X(SQLGetConnectAttr, (SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*))                           \
  X(SQLGetCursorName, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*))                                       \
  X(SQLGetDescField, (SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*))              \
  X(SQLGetDiagField,                                                                                         \
    (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*))               \
  X(SQLGetDiagRec,                                                                                           \
    (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*))       \
  X(SQLGetInfo, (SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*))                              \
  X(SQLGetStmtAttr, (SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*))                             \
  X(SQLPrepare, (SQLHSTMT, SQLCHAR*, SQLINTEGER))                                                            \
  X(SQLProcedureColumns,                                                                                     \
    (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))  \
  X(SQLProcedures, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))          \
  X(SQLSetConnectAttr, (SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER))                                        \
  X(SQLSetCursorName, (SQLHSTMT, SQLCHAR*, SQLSMALLINT))                                                     \
  X(SQLSetDescField, (SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER))                           \
  X(SQLSetStmtAttr, (SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER))                                          \
  X(SQLSpecialColumns, (SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,      \
                        SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT))                                            \
  X(SQLStatistics, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,           \
                    SQLUSMALLINT, SQLUSMALLINT))                                                             \
  X(SQLTables,                                                                                               \
    (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))  \
  X(SQLPrimaryKeys, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))         \
  X(SQLForeignKeys, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,          \
                     SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))                   \
  X(SQLColumnPrivileges,                                                                                     \
    (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))  \
  X(SQLTablePrivileges, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))     \
  X(SQLAllocHandle, (SQLSMALLINT, SQLHANDLE, SQLHANDLE*))                                                    \
  X(SQLBindCol, (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*))                          \
  X(SQLBindParameter, (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,  \
                       SQLPOINTER, SQLLEN, SQLLEN*))                                                         \
  X(SQLCloseCursor, (SQLHSTMT))                                                                              \
  X(SQLCopyDesc, (SQLHDESC, SQLHDESC))                                                                       \
  X(SQLDisconnect, (SQLHDBC))                                                                                \
  X(SQLEndTran, (SQLSMALLINT, SQLHANDLE, SQLSMALLINT))                                                       \
  X(SQLExecute, (SQLHSTMT))                                                                                  \
  X(SQLFetch, (SQLHSTMT))                                                                                    \
  X(SQLFetchScroll, (SQLHSTMT, SQLSMALLINT, SQLLEN))                                                         \
  X(SQLFreeHandle, (SQLSMALLINT, SQLHANDLE))                                                                 \
  X(SQLFreeStmt, (SQLHSTMT, SQLUSMALLINT))                                                                   \
  X(SQLGetData, (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*))                          \
  X(SQLGetEnvAttr, (SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*))                               \
  X(SQLMoreResults, (SQLHSTMT))                                                                              \
  X(SQLNumResultCols, (SQLHSTMT, SQLSMALLINT*))                                                              \
  X(SQLGetTypeInfo, (SQLHSTMT, SQLSMALLINT))                                                                 \
  X(SQLParamData, (SQLHSTMT, SQLPOINTER*))                                                                   \
  X(SQLPutData, (SQLHSTMT, SQLPOINTER, SQLLEN))                                                              \
  X(SQLRowCount, (SQLHSTMT, SQLLEN*))                                                                        \
  X(SQLSetEnvAttr, (SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER))                                            \
  X(SQLSetPos, (SQLHSTMT, SQLULEN, SQLUSMALLINT, SQLUSMALLINT))                                              \
  X(SQLBulkOperations, (SQLHSTMT, SQLSMALLINT))

// The pointer type of each entry point: TSQLPrepare, ...
#define HALVOY_ODBC_ENTRY_TYPE(Name, Params) using T##Name = SQLRETURN(*) Params;
// Expands to one alias per entry, for example TSQLFetch as SQLRETURN(*)(SQLHSTMT). An address
// looked up by name carries no type, so the compiler cannot check a parameter list against the
// library: a wrong one in the table shows up only as a bad call at run time.
HALVOY_ODBC_ENTRY_POINTS(HALVOY_ODBC_ENTRY_TYPE)
#undef HALVOY_ODBC_ENTRY_TYPE

// An integer attribute value in the pointer argument.
inline SQLPOINTER AttrValue(std::intptr_t value) noexcept { return reinterpret_cast<SQLPOINTER>(value); }

}  // namespace halvoy::odbc
