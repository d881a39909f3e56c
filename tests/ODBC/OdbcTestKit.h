// What the ODBC tests share: connections over the test bed's PostgreSQL and SQLite files through
// the system's drivers, and the fake driver manager with its script.
#pragma once

#include <string>
#include <vector>

#include "ODBC/OdbcClasses.h"
#include "tests/ODBC/fake/FakeDriverManager.h"

namespace halvoy {
class TOmniConnection;
}

namespace halvoy::test {

// A folder of its own for the test program's files, removed at exit.
const std::string& OdbcTempDir();

// A DSN-less string for the test bed's UTF8 database through the named driver ("PostgreSQL
// Unicode" or "PostgreSQL ANSI"), without user and password: the connection adds them.
String PgConnectString(const char* driver = "PostgreSQL Unicode", const char* extra = "");
// A DSN-less string for a SQLite file in the temporary folder.
String SqliteConnectString(const std::string& file);

// A new connection with the server text, user and password set, not yet connected.
TOwned<TODBCConnection> NewConnection(const String& server, const String& user = String(),
                                      const String& password = String());
// The same for the test bed's superuser.
TOwned<TODBCConnection> NewPgConnection(const char* driver = "PostgreSQL Unicode", const char* extra = "");

// A universal connection over the provider "odbc", as the program makes one: a whole driver string
// as the server. ConnectOdbcOmni connects it; NewOdbcOmni leaves that to the caller.
TOwned<TOmniConnection> NewOdbcOmni(const String& server, const String& user = String(),
                                    const String& password = String());
TOwned<TOmniConnection> ConnectOdbcOmni(const String& server, const String& user = String(),
                                        const String& password = String());
// The same over psqlODBC for the test bed's superuser.
TOwned<TOmniConnection> ConnectPgOdbcOmni(const char* driver = "PostgreSQL Unicode", const char* extra = "");

// Every row of a query on the universal connection, its fields' texts joined by ":".
std::vector<String> QueryRows(TOmniConnection* connection, const String& sql);

// Runs a statement on the connection and answers the rows it affected.
Int64 ExecSQL(TODBCConnection* connection, const String& sql);

// Frees the idle connections of every ODBC pool at the end of the scope. An idle pooled connection
// holds the shared environment, so a test that pools connections would leave the driver manager
// loaded for the tests after it (which count on the last connection unloading it).
class TOdbcPoolsScope {
 public:
  TOdbcPoolsScope() = default;
  ~TOdbcPoolsScope();
  TOdbcPoolsScope(const TOdbcPoolsScope&) = delete;
  TOdbcPoolsScope& operator=(const TOdbcPoolsScope&) = delete;
};

// Points the process at the fake driver manager for the life of the scope, with a fresh script,
// and back at the system's at its end. No environment may outlive the scope.
class TFakeDriverManagerScope {
 public:
  TFakeDriverManagerScope();
  ~TFakeDriverManagerScope();
  TFakeDriverManagerScope(const TFakeDriverManagerScope&) = delete;
  TFakeDriverManagerScope& operator=(const TFakeDriverManagerScope&) = delete;
  TFakeOdbcScript& Script() { return *script_; }

 private:
  void* module_;
  TFakeOdbcScript* script_;
};

}  // namespace halvoy::test
