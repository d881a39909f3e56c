/* The anchor of the ODBC fetch benchmark: a plain C loop of SQLFetch over bound columns. Kept in
   C and apart from the provider, whose own ODBC declarations clash with the system headers. */
#ifndef HALVOY_BENCH_ODBC_PLAIN_FETCH_H
#define HALVOY_BENCH_ODBC_PLAIN_FETCH_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlainOdbcSession PlainOdbcSession;

/* A connected session for the driver connect string, or NULL. */
PlainOdbcSession* plain_odbc_connect(const char* connect_string);
/* Runs sql (five columns: int4, int8, text of at most 20 bytes, timestamp, number) and copies
   every row into C types; the number of rows, or -1 on an error. */
long plain_odbc_fetch(PlainOdbcSession* session, const char* sql);
void plain_odbc_close(PlainOdbcSession* session);

#ifdef __cplusplus
}
#endif

#endif
