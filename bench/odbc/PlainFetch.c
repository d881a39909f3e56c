/*
 * Connects through the ODBC driver manager and runs a query whose rows are fetched one at a time
 * into a bound buffer, then copied to a growing array. The array is freed before returning, so the
 * caller gets only the count. One session serves any number of fetches, each with its own
 * statement handle, and must be closed at the end.
 */
#include "bench/odbc/PlainFetch.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <string.h>

struct PlainOdbcSession {
  SQLHENV henv;
  SQLHDBC hdbc;
};

typedef struct {
  SQLINTEGER i4;
  SQLBIGINT i8;
  /* Twenty characters and the terminating zero. */
  char text[21];
  SQL_TIMESTAMP_STRUCT stamp;
  double number;
} PlainRow;

PlainOdbcSession* plain_odbc_connect(const char* connect_string) {
  PlainOdbcSession* session = calloc(1, sizeof *session);
  if (session == NULL) return NULL;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->henv);
  /* The version must be set before a connection handle can be allocated from the environment. */
  SQLSetEnvAttr(session->henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, session->henv, &session->hdbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(session->hdbc, NULL, (SQLCHAR*)connect_string, SQL_NTS, NULL, 0, NULL,
                                      SQL_DRIVER_NOPROMPT))) {
    SQLFreeHandle(SQL_HANDLE_DBC, session->hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, session->henv);
    free(session);
    return NULL;
  }
  return session;
}

long plain_odbc_fetch(PlainOdbcSession* session, const char* sql) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, session->hdbc, &hstmt))) return -1;
  size_t capacity = 1024;
  size_t count = 0;
  PlainRow* rows = malloc(capacity * sizeof *rows);
  PlainRow row;
  SQLLEN indicators[5];
  memset(&row, 0, sizeof row);
  SQLRETURN rc = SQLExecDirect(hstmt, (SQLCHAR*)sql, SQL_NTS);
  if (SQL_SUCCEEDED(rc)) {
    SQLBindCol(hstmt, 1, SQL_C_SLONG, &row.i4, 0, &indicators[0]);
    SQLBindCol(hstmt, 2, SQL_C_SBIGINT, &row.i8, 0, &indicators[1]);
    SQLBindCol(hstmt, 3, SQL_C_CHAR, row.text, sizeof row.text, &indicators[2]);
    SQLBindCol(hstmt, 4, SQL_C_TYPE_TIMESTAMP, &row.stamp, 0, &indicators[3]);
    SQLBindCol(hstmt, 5, SQL_C_DOUBLE, &row.number, 0, &indicators[4]);
    /* A failed malloc skips the loop with rc still a success code, so the result is -1. */
    while (rows != NULL && SQL_SUCCEEDED(rc = SQLFetch(hstmt))) {
      /* Capacity doubles when full: 3,000 rows grow it from 1,024 to 2,048 and then 4,096. */
      if (count == capacity) {
        capacity *= 2;
        PlainRow* grown = realloc(rows, capacity * sizeof *rows);
        if (grown == NULL) break;
        rows = grown;
      }
      rows[count++] = row;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  free(rows);
  /* Only a fetch that reached the end leaves SQL_NO_DATA; a failed query, fetch or realloc gives
     -1. */
  return rc == SQL_NO_DATA ? (long)count : -1;
}

void plain_odbc_close(PlainOdbcSession* session) {
  if (session == NULL) return;
  /* A connection handle cannot be freed while still connected. */
  SQLDisconnect(session->hdbc);
  SQLFreeHandle(SQL_HANDLE_DBC, session->hdbc);
  SQLFreeHandle(SQL_HANDLE_ENV, session->henv);
  free(session);
}
