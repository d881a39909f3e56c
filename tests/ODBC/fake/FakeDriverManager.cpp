// The fake driver manager: only the entry points the connection and command tests reach, so that
// every other one (SQLBulkOperations among them) is missing.
#include "tests/ODBC/fake/FakeDriverManager.h"

#include <cstring>

using namespace halvoy::odbc;
using halvoy::test::TFakeDiag;
using halvoy::test::TFakeOdbcScript;

namespace {

// Each entry point answers from this one script, which tests fill in beforehand and read back for
// counters and recorded state. Statement attributes are stored here, and SQLExecute writes through
// the stored pointers and rewinds to the first result. SQLRowCount and SQLNumResultCols then
// describe the current result, and SQLMoreResults moves to the next. Handle values are not looked
// at, so all connections and statements share this state.
TFakeOdbcScript script;
// Distinct addresses stand for the handles.
char envHandle, dbcHandle, stmtHandle;

// Reports the full text length even when the copy is cut short: "03.52" into a 4-byte buffer
// stores "03." and a terminator but reports 5. A null buffer or a non-positive size gets the
// length alone.
void CopyText(const char* text, SQLPOINTER buffer, SQLSMALLINT size, SQLSMALLINT* length) {
  const std::size_t n = std::strlen(text);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(n);
  if (buffer == nullptr || size <= 0) return;
  const std::size_t copied = n < static_cast<std::size_t>(size) ? n : static_cast<std::size_t>(size) - 1;
  std::memcpy(buffer, text, copied);
  static_cast<char*>(buffer)[copied] = 0;
}

}  // namespace

extern "C" {

TFakeOdbcScript* FakeOdbcScript() { return &script; }

SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) {
  switch (type) {
    case SQL_HANDLE_ENV:
      // A scripted failure leaves both the count and the caller's handle untouched.
      if (script.envAlloc != SQL_SUCCESS) return script.envAlloc;
      ++script.envAllocs;
      *out = &envHandle;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *out = &dbcHandle; return SQL_SUCCESS;
    default: *out = &stmtHandle; return SQL_SUCCESS;
  }
}

SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE) {
  if (type == SQL_HANDLE_ENV) ++script.envFrees;
  if (type == SQL_HANDLE_DBC) {
    if (script.connected) return SQL_ERROR;
    ++script.dbcFrees;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return script.envAttr; }

SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE, SQLSMALLINT record, SQLCHAR* state, SQLINTEGER* native,
                        SQLCHAR* message, SQLSMALLINT size, SQLSMALLINT* length) {
  const TFakeDiag& diag = type == SQL_HANDLE_ENV   ? script.envDiag
                          : type == SQL_HANDLE_DBC ? script.dbcDiag
                                                   : script.stmtDiag;
  // Only record 1 can exist, so a caller looping over records stops at the second.
  if (record != 1 || diag.state[0] == 0) return SQL_NO_DATA;
  // Five state characters and their terminator; the caller's buffer must hold all six.
  std::memcpy(state, diag.state, 6);
  *native = diag.native;
  CopyText(diag.message, message, size, length);
  return SQL_SUCCESS;
}

SQLRETURN SQLDriverConnect(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                           SQLUSMALLINT) {
  script.connected = true;
  return SQL_SUCCESS;
}

SQLRETURN SQLDisconnect(SQLHDBC) {
  script.connected = false;
  ++script.disconnects;
  return SQL_SUCCESS;
}

SQLRETURN SQLGetInfo(SQLHDBC, SQLUSMALLINT item, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length) {
  switch (item) {
    case SQL_DRIVER_ODBC_VER: CopyText(script.driverOdbcVer, value, size, length); return SQL_SUCCESS;
    case SQL_IDENTIFIER_CASE:
      if (script.identCaseFails) return SQL_ERROR;
      *static_cast<SQLUSMALLINT*>(value) = script.identCase;
      return SQL_SUCCESS;
    case SQL_PARAM_ARRAY_ROW_COUNTS:
      *static_cast<SQLUINTEGER*>(value) = script.paramArrayRowCounts;
      return SQL_SUCCESS;
    default: CopyText("fake", value, size, length); return SQL_SUCCESS;
  }
}

SQLRETURN SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) { return SQL_SUCCESS; }

SQLRETURN SQLSetStmtAttr(SQLHSTMT, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  switch (attribute) {
    case SQL_ATTR_PARAMSET_SIZE:
      // The size travels as an integer inside the pointer argument. A refusal keeps the previous
      // size.
      if (script.refuseArrays && reinterpret_cast<SQLULEN>(value) > 1) return SQL_ERROR;
      script.paramsetSize = reinterpret_cast<SQLULEN>(value);
      break;
    // The pointer is kept, so the array must outlive later executions and hold paramsetSize
    // entries.
    case SQL_ATTR_PARAM_STATUS_PTR: script.paramStatus = static_cast<SQLUSMALLINT*>(value); break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: script.paramsProcessed = static_cast<SQLULEN*>(value); break;
    default: break;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQLBindParameter(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                           SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
  ++script.binds;
  return SQL_SUCCESS;
}

SQLRETURN SQLPrepare(SQLHSTMT, SQLCHAR*, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQLExecute(SQLHSTMT) {
  ++script.executes;
  // Row statuses are filled in whatever script.execute says, so a scripted failure still reports
  // its rows as succeeded.
  if (script.paramStatus != nullptr)
    for (SQLULEN row = 0; row < script.paramsetSize; ++row) script.paramStatus[row] = SQL_PARAM_SUCCESS;
  if (script.paramsProcessed != nullptr) *script.paramsProcessed = script.paramsetSize;
  script.resultAt = 0;
  return script.execute;
}

// Position 0 is the first result, held in rowCount; position k reads results[k - 1].
SQLRETURN SQLRowCount(SQLHSTMT, SQLLEN* rows) {
  *rows = script.resultAt == 0 ? script.rowCount : script.results[script.resultAt - 1].rows;
  return SQL_SUCCESS;
}

SQLRETURN SQLNumResultCols(SQLHSTMT, SQLSMALLINT* columns) {
  *columns = script.resultAt == 0 ? script.columns : script.results[script.resultAt - 1].columns;
  return SQL_SUCCESS;
}

SQLRETURN SQLMoreResults(SQLHSTMT) {
  if (script.resultAt >= script.resultCount) return SQL_NO_DATA;
  // Returns the entry's answer and makes it current in one step, even if that answer is an error.
  // With resultCount 2, two calls return entries 0 and 1; the third gives SQL_NO_DATA and entry 1
  // stays current. resultCount must not exceed the four entries of results.
  return script.results[script.resultAt++].more;
}

SQLRETURN SQLCloseCursor(SQLHSTMT) { return SQL_SUCCESS; }

SQLRETURN SQLFreeStmt(SQLHSTMT, SQLUSMALLINT) { return SQL_SUCCESS; }

}  // extern "C"
