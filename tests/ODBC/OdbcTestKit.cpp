/*
 * Builds the connections and connect strings for the ODBC tests, and the scopes that restore
 * process-wide state. The connect string functions feed the connection makers: the New functions
 * return an unconnected object, the Connect functions also open it. QueryRows and ExecSQL then
 * work on a connection the caller keeps. The temporary folder is shared by the whole process, as
 * are the pools and the driver manager setting that the two scopes clean up in their destructors.
 */
#include "tests/ODBC/OdbcTestKit.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "Common/components/DADataSet.h"
#include "Common/universal/OmniConnection.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcConnectionPool.h"
#include "platform/db/Fields.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

namespace {

// Owns a fresh folder: made in the constructor, deleted with its contents in the destructor.
struct TTempDir {
  std::string path;
  TTempDir() {
    // A writable array, because mkdtemp replaces the six X characters in place with the unique
    // suffix.
    char pattern[] = "/tmp/halvoy-odbc-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TTempDir() {
    // With an error code remove_all reports a failure there and does not throw, which would end
    // the program if it left a destructor.
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

// The folder is made on the first call, and later calls answer the same path, so a file name used
// twice means the same database file.
const std::string& OdbcTempDir() {
  static const TTempDir dir;
  return dir.path;
}

// Empty when there is no test server. The extra text is appended as it stands after the Protocol
// entry, so it has to bring its own leading ";".
String PgConnectString(const char* driver, const char* extra) {
  const PgServer* server = TestPgServer();
  if (server == nullptr) return String();
  // Protocol 7.4-1: an error rolls back the transaction. The driver's default rolls back the
  // statement through a savepoint of its own around each prepared statement, which takes the
  // caller's savepoints with it.
  return String("DRIVER={") + driver + "};SERVER=" + server->host + ";PORT=" + server->port +
         ";DATABASE=" + server->database + ";SSLmode=disable;Protocol=7.4-1" + extra;
}

String SqliteConnectString(const std::string& file) {
  return "DRIVER={SQLite3};Database=" + OdbcTempDir() + "/" + file;
}

TOwned<TODBCConnection> NewConnection(const String& server, const String& user, const String& password) {
  TOwned<TODBCConnection> connection = MakeOwned<TODBCConnection>();
  connection->SetProp(prServer, server);
  connection->SetProp(prUsername, user);
  connection->SetProp(prPassword, password);
  return connection;
}

// Without a test server this still gives a connection object, with empty server, user and
// password, where ConnectPgOdbcOmni gives null.
TOwned<TODBCConnection> NewPgConnection(const char* driver, const char* extra) {
  const PgServer* server = TestPgServer();
  return NewConnection(PgConnectString(driver, extra), server != nullptr ? server->super.user : String(),
                       server != nullptr ? server->super.password : String());
}

TOwned<TOmniConnection> NewOdbcOmni(const String& server, const String& user, const String& password) {
  TOwned<TOmniConnection> connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("odbc");
  // Makes the provider take the server text as a complete connection string and not as the name of
  // a data source.
  connection->SpecificOptions().Add("ODBC.DSNType=ntConnectionString");
  connection->SetServer(server);
  connection->SetUsername(user);
  connection->SetPassword(password);
  connection->SetLoginPrompt(false);
  return connection;
}

TOwned<TOmniConnection> ConnectOdbcOmni(const String& server, const String& user, const String& password) {
  TOwned<TOmniConnection> connection = NewOdbcOmni(server, user, password);
  connection->Connect();
  return connection;
}

TOwned<TOmniConnection> ConnectPgOdbcOmni(const char* driver, const char* extra) {
  const PgServer* server = TestPgServer();
  if (server == nullptr) return nullptr;
  return ConnectOdbcOmni(PgConnectString(driver, extra), server->super.user, server->super.password);
}

// Fields are joined without escaping, so a value that holds ":" cannot be told from two fields. A
// query without rows gives an empty list.
std::vector<String> QueryRows(TOmniConnection* connection, const String& sql) {
  TOwned<TCustomDADataSet> query = connection->CreateDataSet();
  query->SQL()->SetText(sql);
  query->Open();
  std::vector<String> rows;
  for (; !query->Eof(); query->Next()) {
    String row;
    for (Integer i = 0; i < query->Fields()->Count(); ++i)
      row += (i > 0 ? ":" : "") + query->Fields()->Fields(i)->AsString();
    rows.push_back(row);
  }
  return rows;
}

Int64 ExecSQL(TODBCConnection* connection, const String& sql) {
  TOwned<TODBCCommand> command = MakeOwned<TODBCCommand>();
  command->SetConnection(connection);
  command->SetSQL(sql);
  command->Execute();
  return command->RowsAffected();
}

TOdbcPoolsScope::~TOdbcPoolsScope() {
  TDalConnectionPoolManager* manager =
      TDalConnectionPoolManager::FindManager(TODBCConnectionPoolManager::Class());
  // Without a manager there are no pools to clear.
  if (manager != nullptr) manager->ClearPools();
}

TFakeDriverManagerScope::TFakeDriverManagerScope() {
  // The provider's own load of the same file finds this instance, so the script is shared.
  module_ = dlopen(HALVOY_FAKE_ODBC_DM, RTLD_NOW | RTLD_LOCAL);
  // Thrown before the process setting changes, which matters because the destructor does not run
  // for a constructor that fails.
  if (module_ == nullptr) throw std::runtime_error(dlerror());
  auto* script = reinterpret_cast<TFakeOdbcScript* (*)()>(dlsym(module_, "FakeOdbcScript"));
  script_ = script();
  *script_ = TFakeOdbcScript();
  // Comes after the script is reset, so the provider never starts on an earlier test's script.
  SetODBCDriverManager(HALVOY_FAKE_ODBC_DM);
}

TFakeDriverManagerScope::~TFakeDriverManagerScope() {
  // The setting moves away from the fake before its module is released; a reference from Script()
  // is dead after dlclose.
  SetODBCDriverManager("odbc32.dll");
  dlclose(module_);
}

}  // namespace halvoy::test
