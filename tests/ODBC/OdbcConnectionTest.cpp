// The ODBC connection: the connect string, connecting through both drivers by string, DSN and
// file DSN, the driver's information, sharing a handle, ping and transactions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "Common/universal/OmniConnection.h"
#include "ODBC/OdbcCommand.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_connection {
namespace {

using namespace odbc;

// Each row pairs a server text, user and password with the exact connect string. A key already in
// the server text wins over the connection's own user or password, so it appears once and with the
// text's value.
TEST(OdbcConnectString, IsBuiltFromTheServerTextByItsKind) {
  struct Case {
    // With ntAuto the text decides: key=value pairs are taken as a connect string, the .dsn ending
    // as a file, anything else as a name. An explicit kind overrules this, so "a=b" under ntName
    // becomes a braced DSN value and "MyDsn" under ntConnectionString stays as it is.
    TDSNType kind;
    // A trailing semicolon in the text is not doubled when further keys are added after it.
    const char* server;
    const char* user;
    // An empty password adds no PWD key, just as an empty user adds no UID. Inside braces a
    // closing brace is doubled: p;{q} becomes {p;{q}}}, where the first two closing braces stand
    // for one character and the third ends the value.
    const char* password;
    const char* expected;
  } cases[] = {
      {ntAuto, "MyDsn", "u", "", "DSN=MyDsn;UID=u"},
      {ntAuto, "MyDsn", "u", "p", "DSN=MyDsn;UID=u;PWD=p"},
      {ntAuto, "clinic.dsn", "", "", "FILEDSN=clinic.dsn"},
      {ntAuto, "/data/clinic;1.dsn", "u", "", "FILEDSN={/data/clinic;1.dsn};UID=u"},
      // Only the lower-case extension makes a file DSN.
      {ntAuto, "clinic.DSN", "", "", "DSN=clinic.DSN"},
      {ntAuto, "DRIVER=x;UID=a", "b", "p", "DRIVER=x;UID=a;PWD=p"},
      {ntAuto, "DRIVER=x;PrefetchRows=200;", "u", "p", "DRIVER=x;PrefetchRows=200;UID=u;PWD=p"},
      // Keys in any case and with blanks around them are the driver's; a key's text inside a
      // braced value, or ending another key, is none.
      {ntAuto, "DRIVER=x;uid=a", "b", "p", "DRIVER=x;uid=a;PWD=p"},
      {ntAuto, "DRIVER=x;pwd=q", "u", "p", "DRIVER=x;pwd=q;UID=u"},
      {ntAuto, "DRIVER=x; Pwd =q;Uid=a", "u", "p", "DRIVER=x; Pwd =q;Uid=a"},
      {ntAuto, "DRIVER=x;PWD=q", "u", "p", "DRIVER=x;PWD=q;UID=u"},
      {ntAuto, "DRIVER=x;PWD={a;UID=b}", "u", "p", "DRIVER=x;PWD={a;UID=b};UID=u"},
      {ntAuto, "DRIVER=x;Database={d;}}PWD=z}", "u", "p", "DRIVER=x;Database={d;}}PWD=z};UID=u;PWD=p"},
      {ntAuto, "DRIVER=x;NOPWD=z;XUID=y", "u", "p", "DRIVER=x;NOPWD=z;XUID=y;UID=u;PWD=p"},
      {ntAuto, "DRIVER=x;UID={a;b}", "u", "p;{q}", "DRIVER=x;UID={a;b};PWD={p;{q}}}"},
      {ntConnectionString, "", "u", "", "UID=u"},
      {ntConnectionString, "MyDsn", "", "", "MyDsn"},
      {ntName, "a=b", "", "", "DSN={a=b}"},
      {ntFile, "x", "u", "", "FILEDSN=x;UID=u"},
      {ntName, "MyDsn", "u", "p;q", "DSN=MyDsn;UID=u;PWD={p;q}"},
      // A value goes braced when it would end its pair or lose its blanks; quotes are no quoting.
      {ntName, "MyDsn", " u", "\"p\"", "DSN=MyDsn;UID={ u};PWD=\"p\""},
  };
  for (const Case& c : cases) {
    TOwned<TODBCConnection> connection = NewConnection(c.server, c.user, c.password);
    connection->SetProp(prDSNType, Integer{c.kind});
    // The string is built without a connection, so no driver needs to be loaded for these cases.
    EXPECT_EQ(connection->BuildConnectString(), c.expected) << c.server;
  }
}

TEST(OdbcConnection, PropertiesKeepTheirValuesAndTheDriverManagerIsProcessWide) {
  TOwned<TODBCConnection> connection = MakeOwned<TODBCConnection>();
  Variant value;
  ASSERT_TRUE(connection->GetProp(prDetectFieldsOnPrepare, value));
  EXPECT_TRUE(VarToBoolean(value));
  ASSERT_TRUE(connection->GetProp(prDefaultParamSize, value));
  EXPECT_EQ(VarToInteger(value), 4000);
  connection->SetProp(prConnectionTimeout, 15);
  connection->SetProp(prUseUnicode, true);
  connection->SetProp(prColumnWiseBinding, true);
  connection->SetProp(prDSNType, Integer{ntFile});
  TOwned<TODBCConnection> copy = MakeOwned<TODBCConnection>();
  // Set to the opposite of the source's value before Assign, so the check below can tell a value
  // that was skipped from one that was copied.
  copy->SetProp(prDetectFieldsOnPrepare, false);
  copy->Assign(connection.get());
  EXPECT_EQ(copy->ConnectionTimeout(), 15);
  EXPECT_TRUE(copy->UseUnicode());
  EXPECT_TRUE(copy->ColumnWiseBinding());
  EXPECT_EQ(copy->DSNType(), ntFile);
  EXPECT_FALSE(copy->DetectFieldsOnPrepare()) << "not copied";

  // Set through one connection and read through the other: the value is not kept per object, so a
  // change reaches every connection in the process.
  connection->SetProp(prDriverManager, "other.dll");
  ASSERT_TRUE(copy->GetProp(prDriverManager, value));
  EXPECT_EQ(VarToStr(value), "other.dll");
  // Puts a usable name back, since later connections would otherwise look for other.dll.
  copy->SetProp(prDriverManager, "odbc32.dll");
  EXPECT_EQ(ODBCDriverManager(), "odbc32.dll");
}

TEST(OdbcConnection, SqliteConnectsReadsItsDriverAndDisconnects) {
  TOwned<TODBCConnection> connection = NewConnection(SqliteConnectString("connect.db"));
  connection->SetProp(prConnectionTimeout, 5);
  connection->Connect(String());
  ASSERT_TRUE(connection->GetConnected());
  EXPECT_NE(connection->HDBC(), nullptr);
  // The high byte holds the major version and the low byte the minor one, so 0x300 is ODBC 3.0.
  EXPECT_EQ(connection->DriverVersion(), 0x300);
  EXPECT_TRUE(connection->IsODBC3Driver());
  EXPECT_EQ(connection->IdentCase(), kIdentCaseSensitive);
  EXPECT_EQ(connection->GetSQLInfo()->IdentCase(), kIdentCaseSensitive);
  EXPECT_FALSE(connection->GetServerVersion().empty());
  EXPECT_EQ(connection->GetServerVersionFull(), "SQLite " + connection->GetServerVersion());
  EXPECT_FALSE(connection->GetClientVersion().empty());
  connection->Ping();
  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->HDBC(), nullptr);
  // Disconnecting a connection that is already closed must do nothing and raise nothing.
  connection->Disconnect();
}

// A user and password the server text names, in any case and braced, are the ones the driver
// gets: the connection's own, wrong ones, are not added after them. SQLite ignores both keys.
TEST(OdbcConnection, TheServerTextsOwnUserAndPasswordConnect) {
  // In the braced password the doubled brace stands for a single one, so the value is a;b}c. The
  // semicolon inside it must not be taken for the end of the pair.
  const String sqlite = SqliteConnectString("keys.db") + ";uid=someone;Pwd={a;b}}c}";
  TOwned<TODBCConnection> connection = NewConnection(sqlite, "other", "wrong");
  EXPECT_EQ(connection->BuildConnectString(), sqlite);
  connection->Connect(String());
  EXPECT_TRUE(connection->GetConnected());
  // The SQLite part comes first, so it runs even where no PostgreSQL server is available.
  HALVOY_REQUIRE_PG();
  const PgServer* server = TestPgServer();
  for (const char* keys : {";uid=%s;pwd={%s}", ";Uid = %s; Pwd={%s}"}) {
    SCOPED_TRACE(keys);
    const String text =
        PgConnectString() + Format(keys, {String(server->scram.user), String(server->scram.password)});
    // The connection's own password is wrong on purpose: logging in can succeed only if the user
    // and password in the text are the ones that count.
    connection = NewConnection(text, server->super.user, "wrong");
    connection->Connect(String());
    EXPECT_TRUE(connection->GetConnected());
    connection->Disconnect();
  }
}

// A password holding the driver's delimiter, braces or quotes reaches the driver whole, and none
// of it is read as another key (here a user that would log in with it).
TEST(OdbcConnection, APasswordWithDelimitersAndBracesConnectsAsItsUser) {
  HALVOY_REQUIRE_PG();
  const PgServer* server = TestPgServer();
  TOwned<TODBCConnection> admin =
      NewConnection(PgConnectString(), server->super.user, server->super.password);
  admin->Connect(String());
  ExecSQL(admin.get(), "DROP ROLE IF EXISTS odbc_braced");
  ExecSQL(admin.get(), "DROP ROLE IF EXISTS odbc_other");
  // This role must exist with the password x: a misread password text would then log in as
  // odbc_other and be caught by its name, instead of merely failing.
  ExecSQL(admin.get(), "CREATE ROLE odbc_other LOGIN PASSWORD 'x'");
  // The third password spells out a UID and a PWD key after a semicolon. Sent without braces it
  // would switch the login to the other role.
  for (const char* password : {"a;b", "{a}}b", " a\"b;UID=odbc_other;PWD=x", "p;{q}"}) {
    SCOPED_TRACE(password);
    // The role is created anew with the password of each round. None of the passwords holds a
    // single quote, so they can stand in the SQL literal as they are.
    ExecSQL(admin.get(), "DROP ROLE IF EXISTS odbc_braced");
    ExecSQL(admin.get(), "CREATE ROLE odbc_braced LOGIN PASSWORD '" + String(password) + "'");
    TOwned<TOmniConnection> connection = ConnectOdbcOmni(PgConnectString(), "odbc_braced", password);
    // The server is asked who is logged in, because a successful connect alone would not tell
    // which role was used.
    EXPECT_EQ(QueryRows(connection.get(), "SELECT current_user"), std::vector<String>{"odbc_braced"});
    connection->Disconnect();
  }
  ExecSQL(admin.get(), "DROP ROLE odbc_braced");
  ExecSQL(admin.get(), "DROP ROLE odbc_other");
}

TEST(OdbcConnection, AFailedConnectLeavesNoHandle) {
  TOwned<TODBCConnection> connection = NewConnection("DRIVER={No Such Driver};Database=x");
  try {
    connection->Connect(String());
    FAIL() << "connected";
  } catch (const EODBCError& e) {
    // The name from the connect string must appear in the message, so the error comes from the
    // attempt itself and its diagnostic record was read before the handle was freed.
    EXPECT_NE(e.Message().find("No Such Driver"), String::npos) << e.Message();
  }
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->HDBC(), nullptr);
}

TEST(OdbcConnection, AFailureAfterTheDriverConnectedDisconnectsBeforeFreeing) {
  TFakeDriverManagerScope fake;
  // The driver is already connected when reading the identifier case fails, so the cleanup has
  // more to undo than after a refused connect.
  fake.Script().identCaseFails = true;
  TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
  EXPECT_THROW(connection->Connect(String()), EODBCError);
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->HDBC(), nullptr);
  // ODBC refuses to free a connection handle that is still connected, so the disconnect has to
  // come first and both must happen exactly once.
  EXPECT_EQ(fake.Script().disconnects, 1);
  EXPECT_EQ(fake.Script().dbcFrees, 1) << "the handle is gone";
}

TEST(OdbcConnection, ADsnAndAFileDsnWrittenByTheTestConnect) {
  const std::string dir = OdbcTempDir();
  {
    // The streams close at the end of this block, which puts both files on disk before the driver
    // manager reads them.
    std::ofstream ini(dir + "/odbc.ini");
    ini << "[HalvoyTest]\nDriver=SQLite3\nDatabase=" << dir << "/dsn.db\n";
    std::ofstream dsn(dir + "/clinic.dsn");
    dsn << "[ODBC]\nDRIVER=SQLite3\nDatabase=" << dir << "/filedsn.db\n";
  }
  const char* old = getenv("ODBCINI");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer serves just to tell whether the variable existed.
  const std::string saved = old != nullptr ? old : "";
  setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
  {
    TOwned<TODBCConnection> byName = NewConnection("HalvoyTest");
    byName->Connect(String());
    EXPECT_TRUE(byName->GetConnected());
    // SQLite writes its file with the first change to the database, so creating a table makes the
    // file the checks below look for.
    ExecSQL(byName.get(), "CREATE TABLE IF NOT EXISTS t (a INTEGER)");
    TOwned<TODBCConnection> byFile = NewConnection(dir + "/clinic.dsn");
    byFile->Connect(String());
    EXPECT_TRUE(byFile->GetConnected());
    ExecSQL(byFile.get(), "CREATE TABLE IF NOT EXISTS f (a INTEGER)");
  }
  // A variable that did not exist is removed again instead of being set to an empty text, which is
  // not the same for a program that reads it.
  if (old != nullptr)
    setenv("ODBCINI", saved.c_str(), 1);
  else
    unsetenv("ODBCINI");
  // The two databases have different names, so finding both files shows that each connection used
  // the Database entry of its own DSN.
  EXPECT_TRUE(std::ifstream(dir + "/dsn.db").good());
  EXPECT_TRUE(std::ifstream(dir + "/filedsn.db").good());
}

TEST(OdbcConnection, TheDriversVersionTextMakesTheVersionWord) {
  struct Case {
    const char* text;
    // Major part in the high byte, minor part in the low byte, both read as decimal: in "03.52"
    // the 52 is 0x34, which gives 0x0334. A missing minor part counts as 0, and text without
    // digits gives 0, which is no ODBC 3 driver.
    Word word;
    bool odbc3;
  } cases[] = {{"03.52", 0x0334, true}, {"02.50", 0x0232, false}, {"03", 0x0300, true}, {"x.y", 0, false}};
  for (const Case& c : cases) {
    TFakeDriverManagerScope fake;
    std::snprintf(fake.Script().driverOdbcVer, sizeof fake.Script().driverOdbcVer, "%s", c.text);
    fake.Script().identCase = SQL_IC_UPPER;
    TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
    connection->Connect(String());
    EXPECT_EQ(connection->DriverVersion(), c.word) << c.text;
    EXPECT_EQ(connection->IsODBC3Driver(), c.odbc3) << c.text;
    EXPECT_EQ(connection->IdentCase(), icUpper);
  }
}

TEST(OdbcConnection, PingPassesOnlyALostConnection) {
  TFakeDriverManagerScope fake;
  TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
  connection->Connect(String());
  // The statement behind Ping fails in every case, and the state alone decides whether the error
  // gets out. States of class 08 concern the connection; any other error still shows that
  // something answered.
  fake.Script().execute = SQL_ERROR;
  struct Case {
    const char* state;
    bool raises;
  } cases[] = {{"42S02", false}, {"HY000", false}, {"08S01", true}, {"08001", true}};
  for (const Case& c : cases) {
    // Six bytes are five characters of state and the terminator.
    std::snprintf(fake.Script().stmtDiag.state, 6, "%s", c.state);
    std::snprintf(fake.Script().stmtDiag.message, 32, "failed");
    EXPECT_EQ(RaisedMessage<EODBCError>([&] { connection->Ping(); }), c.raises ? "failed" : "<none>")
        << c.state;
  }
}

TEST(OdbcConnection, ABorrowerLeavesTheSharedHandleOpen) {
  TOwned<TODBCConnection> owner = NewConnection(SqliteConnectString("share2.db"));
  owner->Connect(String());
  ExecSQL(owner.get(), "CREATE TABLE IF NOT EXISTS s (a INTEGER)");
  TOwned<TODBCConnection> borrower = MakeOwned<TODBCConnection>();
  // The borrower takes over the owner's handle and what was read from the driver, such as the
  // identifier case, but GetOwnsLink turns false, so it must not close the handle.
  borrower->AssignConnect(owner.get());
  EXPECT_TRUE(borrower->GetConnected());
  EXPECT_FALSE(borrower->GetOwnsLink());
  EXPECT_EQ(borrower->HDBC(), owner->HDBC());
  EXPECT_EQ(borrower->IdentCase(), owner->IdentCase());
  ExecSQL(borrower.get(), "INSERT INTO s VALUES (1)");
  borrower->Disconnect();
  EXPECT_TRUE(borrower->GetOwnsLink());
  // The owner can still run statements, and it finds the row the borrower inserted, since both
  // used the same handle. The borrower's Disconnect merely let go of it.
  EXPECT_GE(ExecSQL(owner.get(), "DELETE FROM s"), 1);
  borrower->AssignConnect(owner.get());
  // Destroying a borrower without disconnecting it must spare the handle as well; the owner's
  // statement below would raise otherwise.
  borrower.reset();
  ExecSQL(owner.get(), "DELETE FROM s");
}

TEST(OdbcTransaction, RefusesWithoutAnActiveConnectionOrAKnownLevel) {
  TOwned<TODBCConnection> connection = NewConnection(SqliteConnectString("tx.db"));
  TDalTransaction* transaction = connection->GetInternalTransaction();
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }),
            "One of the connections in the transaction is not active");
  connection->Connect(String());
  // The connection is active by now, so the level is what stops the start. The failed attempt
  // leaves the transaction inactive, and Commit is refused for that reason.
  transaction->SetProp(prIsolationLevel, Integer{ilCustom});
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->StartTransaction(); }),
            "Unsupported transaction isolation level");
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->Commit(); }),
            "Can't perform operation on inactive transaction");
  // A transaction created on its own has no connections, unlike the internal one, which comes with
  // its connection.
  TODBCTransaction empty;
  EXPECT_EQ(RaisedMessage<Exception>([&] { empty.StartTransaction(); }),
            "There are no connections in the transaction");
}

// Rows of table t through the rows an UPDATE of all of them affects.
Int64 CountRows(TODBCConnection* connection, const String& table) {
  return ExecSQL(connection, "UPDATE " + table + " SET a = a");
}

TEST(OdbcTransaction, CommitRollbackAndSavepointsOnPostgreSql) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  // The driver reports 03.51, and 51 is 0x33.
  EXPECT_EQ(connection->DriverVersion(), 0x0333);
  EXPECT_EQ(connection->IdentCase(), icLower);
  ExecSQL(connection.get(), "DROP TABLE IF EXISTS odbc_tx");
  ExecSQL(connection.get(), "CREATE TABLE odbc_tx (a integer)");
  TDalTransaction* transaction = connection->GetInternalTransaction();

  transaction->StartTransaction();
  ExecSQL(connection.get(), "INSERT INTO odbc_tx VALUES (1)");
  transaction->Rollback();
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_EQ(CountRows(connection.get(), "odbc_tx"), 0);

  transaction->SetProp(prIsolationLevel, Integer{ilIsolated});
  transaction->StartTransaction();
  ExecSQL(connection.get(), "INSERT INTO odbc_tx VALUES (1)");
  transaction->Savepoint("sp1");
  ExecSQL(connection.get(), "INSERT INTO odbc_tx VALUES (2)");
  // Row 2 is undone and row 1, inserted before the savepoint, stays. The transaction itself goes
  // on, so a new savepoint can be set and released before the commit.
  transaction->RollbackToSavepoint("sp1");
  transaction->Savepoint("sp2");
  transaction->ReleaseSavepoint("sp2");
  transaction->Commit();
  EXPECT_EQ(CountRows(connection.get(), "odbc_tx"), 1);
  // Autocommit is back on: a row inserted now stays after another connection rolls back nothing.
  ExecSQL(connection.get(), "INSERT INTO odbc_tx VALUES (3)");
  TOwned<TODBCConnection> other = NewPgConnection();
  other->Connect(String());
  // Rows 1 and 3. A second session sees committed rows alone, so row 3 was committed by its own
  // statement.
  EXPECT_EQ(CountRows(other.get(), "odbc_tx"), 2);
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction->Savepoint("x"); }),
            "Can't perform operation on inactive transaction");
  ExecSQL(connection.get(), "DROP TABLE odbc_tx");
}

TEST(OdbcConnection, PostgreSqlErrorsAndAKilledSessionReachPing) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  try {
    ExecSQL(connection.get(), "SELECT * FROM odbc_no_such_table");
    FAIL() << "no error";
  } catch (const EODBCError& e) {
    EXPECT_EQ(e.SqlState(), "42P01");
  }
  // The name marks this one session, so the query of the other connection ends it and no other.
  ExecSQL(connection.get(), "SET application_name = 'halvoy_ping'");
  // The failed SELECT before this left the session usable, so Ping raises nothing.
  connection->Ping();
  TOwned<TODBCConnection> killer = NewPgConnection();
  killer->Connect(String());
  ExecSQL(killer.get(),
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'halvoy_ping'");
  // The driver tells the loss only from the second statement after the kill on.
  String lost;
  // Stops at the first error and gives up after three tries, so a loss that is never reported
  // fails the check below instead of looping forever.
  for (int i = 0; i < 3 && lost.empty(); ++i) {
    try {
      connection->Ping();
    } catch (const EODBCError& e) {
      lost = e.SqlState();
    }
  }
  EXPECT_EQ(lost, "08S01");
}

}  // namespace
}  // namespace halvoy::test::odbc_connection
