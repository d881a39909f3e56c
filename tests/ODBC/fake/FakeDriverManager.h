// A driver manager for the error paths no real driver takes: the tests load it through the
// provider's DriverManager option and script its answers through FakeOdbcScript().
#pragma once

#include "ODBC/OdbcApi.h"

namespace halvoy::test {

// One diagnostic record; an empty state means the handle has none.
struct TFakeDiag {
  char state[6] = "";
  int native = 0;
  char message[128] = "";
};

// A result after the first: SQLMoreResults's answer on reaching it, its rows and its columns.
struct TFakeResult {
  odbc::SQLRETURN more = odbc::SQL_SUCCESS;
  odbc::SQLLEN rows = 0;
  odbc::SQLSMALLINT columns = 0;
};

struct TFakeOdbcScript {
  // Answers of the environment's allocation and ODBC version setting.
  odbc::SQLRETURN envAlloc = odbc::SQL_SUCCESS;
  odbc::SQLRETURN envAttr = odbc::SQL_SUCCESS;
  // SQL_DRIVER_ODBC_VER and SQL_IDENTIFIER_CASE.
  char driverOdbcVer[16] = "03.52";
  odbc::SQLUSMALLINT identCase = 4;
  // SQLExecute's answer and the rows each execution affects.
  odbc::SQLRETURN execute = odbc::SQL_SUCCESS;
  odbc::SQLLEN rowCount = 0;
  // The first result's columns, and the results after it in order (each execution starts at the
  // first); past the last, SQLMoreResults answers SQL_NO_DATA.
  odbc::SQLSMALLINT columns = 1;
  TFakeResult results[4];
  int resultCount = 0, resultAt = 0;
  // SQL_PARAM_ARRAY_ROW_COUNTS, and whether SQL_ATTR_PARAMSET_SIZE is refused above 1.
  odbc::SQLUINTEGER paramArrayRowCounts = 0;
  bool refuseArrays = false;
  // Whether an identifier-case request fails after the connect succeeded.
  bool identCaseFails = false;
  // Diagnostic records by handle kind (environment, connection, statement).
  TFakeDiag envDiag, dbcDiag, stmtDiag;
  // Environment handles allocated and freed, statements executed.
  int envAllocs = 0, envFrees = 0, executes = 0, binds = 0;
  // Connection handles freed, and disconnects; a connected handle is not freed, as by the real
  // driver manager.
  int dbcFrees = 0, disconnects = 0;
  bool connected = false;
  // What the statement was given for parameter arrays: each execution reports every row of the
  // array as succeeded.
  odbc::SQLULEN paramsetSize = 1;
  odbc::SQLUSMALLINT* paramStatus = nullptr;
  odbc::SQLULEN* paramsProcessed = nullptr;
};

}  // namespace halvoy::test

// The script, found with dlsym by the tests.
extern "C" halvoy::test::TFakeOdbcScript* FakeOdbcScript();
