// The driver manager loaded at run time, the shared environment and the driver's errors.
#include <gtest/gtest.h>

#include "ODBC/OdbcCall.h"
#include "ODBC/OdbcCommand.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test::odbc_call {
namespace {

using namespace odbc;

// Text longer than the record's buffer is cut and still terminated. The native code is written on
// every call, so leaving it out resets an earlier one to 0.
void SetDiag(TFakeDiag& diag, const char* state, const char* message, int native = 0) {
  std::snprintf(diag.state, sizeof diag.state, "%s", state);
  std::snprintf(diag.message, sizeof diag.message, "%s", message);
  diag.native = native;
}

TEST(OdbcEnvironment, ConnectionsShareOneLibraryAndOneEnvironmentUntilTheLastGoes) {
  TOwned<TODBCConnection> first = NewConnection(SqliteConnectString("share.db"));
  TOwned<TODBCConnection> second = NewConnection(SqliteConnectString("share.db"));
  first->Connect(String());
  second->Connect(String());
  EXPECT_EQ(first->GetEnvironment(), second->GetEnvironment());
  EXPECT_EQ(first->CliAPI(), second->CliAPI());
  EXPECT_NE(GetODBCEnvironment()->GetHEnv(), nullptr);
  // Both connections must be gone before the check below, because they share the environment and
  // it lasts until the last of them releases it.
  first.reset();
  second.reset();
  // Nobody holds it now: the next one starts unloaded.
  EXPECT_FALSE(GetODBCEnvironment()->IsInitialized());
}

TEST(OdbcEnvironment, AMissingDriverManagerIsNamedAndNothingStaysLoaded) {
  // Setting the name loads nothing by itself: the bad path shows up as an error at
  // InitEnvironment, whose message quotes the path.
  SetODBCDriverManager("/nonexistent/libnothing.so");
  TODBCEnvironmentRef environment = GetODBCEnvironment();
  EXPECT_EQ(RaisedMessage<Exception>([&] { environment->InitEnvironment(); }),
            "Cannot load client library: /nonexistent/libnothing.so");
  EXPECT_FALSE(environment->IsInitialized());
  EXPECT_EQ(environment->GetCliAPI(), nullptr);
  // The setting is process-wide, so leaving the missing path in place would make later loads fail
  // too.
  SetODBCDriverManager("odbc32.dll");
  // The name counts at the next load: the same object now loads the system's driver manager.
  environment->InitEnvironment();
  EXPECT_TRUE(environment->IsInitialized());
}

TEST(OdbcEnvironment, AMissingEntryPointRaisesOnlyWhenCalled) {
  TFakeDriverManagerScope fake;
  TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
  connection->Connect(String());
  EXPECT_TRUE(connection->GetConnected());
  // Connecting got through although this entry point could not be linked. The call raises before
  // it reaches any driver code, and the statement after it shows that the connection still works.
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->CliAPI()->SQLBulkOperations(nullptr, 4); }),
            "CLI function is not linked");
  EXPECT_EQ(ExecSQL(connection.get(), "SELECT 1"), 0);
}

TEST(OdbcEnvironment, AFailedVersionSettingFreesTheEnvironmentHandle) {
  TFakeDriverManagerScope fake;
  // The handle is allocated first and the version set on it afterwards, so this failure strikes
  // while a handle is already held.
  fake.Script().envAttr = SQL_ERROR;
  {
    // The block ends this reference before the next case, which then asks for the environment
    // again.
    TODBCEnvironmentRef environment = GetODBCEnvironment();
    EXPECT_EQ(RaisedMessage<Exception>([&] { environment->InitEnvironment(); }),
              "Can't initialize SQL environment. Error -1");
    EXPECT_FALSE(environment->IsInitialized());
    // One allocation matched by one free: the handle is given back although the initialization
    // ends in an exception.
    EXPECT_EQ(fake.Script().envAllocs, 1);
    EXPECT_EQ(fake.Script().envFrees, 1);
  }
  fake.Script().envAttr = SQL_SUCCESS;
  // With the version setting succeeding again, the allocation itself is what fails. The message
  // carries the return code of the failing call: SQL_ERROR is -1, SQL_INVALID_HANDLE is -2.
  fake.Script().envAlloc = SQL_INVALID_HANDLE;
  TODBCEnvironmentRef environment = GetODBCEnvironment();
  EXPECT_EQ(RaisedMessage<Exception>([&] { environment->InitEnvironment(); }),
            "Can't initialize SQL environment. Error -2");
}

TEST(OdbcErrors, TheStatementsRecordOrElseTheEnvironmentsMakesTheError) {
  TFakeDriverManagerScope fake;
  TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
  connection->Connect(String());
  // Execution stays scripted to fail for all three cases; what changes between them is which
  // diagnostic record is filled.
  fake.Script().execute = SQL_ERROR;
  SetDiag(fake.Script().stmtDiag, "23505", "duplicate key", 7);
  try {
    ExecSQL(connection.get(), "INSERT");
    FAIL() << "no error";
  } catch (const EODBCError& e) {
    EXPECT_EQ(e.Message(), "duplicate key");
    EXPECT_EQ(e.SqlState(), "23505");
    EXPECT_EQ(e.NativeError(), 7);
    // The return code of the call and the driver's native code are kept apart: here -1 from the
    // execution and 7 from the record.
    EXPECT_EQ(e.ErrorCode(), SQL_ERROR);
  }
  // The statement has no record: the environment's is taken.
  fake.Script().stmtDiag = TFakeDiag();
  SetDiag(fake.Script().envDiag, "HY000", "from the environment");
  EXPECT_EQ(RaisedMessage<EODBCError>([&] { ExecSQL(connection.get(), "INSERT"); }), "from the environment");
  // Neither has one: the return code alone.
  fake.Script().envDiag = TFakeDiag();
  try {
    ExecSQL(connection.get(), "INSERT");
    FAIL() << "no error";
  } catch (const EODBCError& e) {
    EXPECT_EQ(e.Message(), "");
    EXPECT_EQ(e.SqlState(), "");
    EXPECT_EQ(e.ErrorCode(), SQL_ERROR);
  }
}

// The first two characters of a SQLSTATE are its class, and 23 is the integrity constraint class:
// both 23000 and 23505 match, while an empty state matches nothing.
TEST(OdbcErrors, OnlyTheIntegrityConstraintClassIsAKeyViolation) {
  struct Case {
    const char* state;
    bool key;
  } cases[] = {{"23000", true}, {"23505", true}, {"08S01", false}, {"42P01", false}, {"", false}};
  for (const Case& c : cases) {
    const EODBCError error(SQL_ERROR, "x", c.state, 0);
    EXPECT_EQ(error.IsKeyViolation(), c.key) << c.state;
    EXPECT_FALSE(error.IsFatalError()) << c.state;
  }
  EXPECT_FALSE(IsODBCError(SQL_SUCCESS));
  EXPECT_FALSE(IsODBCError(SQL_SUCCESS_WITH_INFO));
  // Anything but the two success codes counts as an error here, even "no data" and "need data", so
  // code that expects either of them has to handle it before asking IsODBCError.
  EXPECT_TRUE(IsODBCError(SQL_NO_DATA));
  EXPECT_TRUE(IsODBCError(SQL_NEED_DATA));
  EXPECT_TRUE(IsODBCError(SQL_ERROR));
}

TEST(OdbcErrors, TheRealDriversErrorCarriesItsState) {
  TOwned<TODBCConnection> connection = NewConnection(SqliteConnectString("errors.db"));
  connection->Connect(String());
  // Together with the DELETE this gives an empty table whether or not the file already held one,
  // so inserting id 1 cannot collide.
  ExecSQL(connection.get(), "CREATE TABLE IF NOT EXISTS k (id INTEGER PRIMARY KEY)");
  ExecSQL(connection.get(), "DELETE FROM k");
  ExecSQL(connection.get(), "INSERT INTO k VALUES (1)");
  try {
    ExecSQL(connection.get(), "SELECT * FROM missing_table");
    FAIL() << "no error";
  } catch (const EODBCError& e) {
    // The wording belongs to the driver, so the test looks for the table's name alone and for a
    // state of the standard five characters.
    EXPECT_NE(e.Message().find("missing_table"), String::npos) << e.Message();
    EXPECT_EQ(e.SqlState().size(), 5u);
  }
}

}  // namespace
}  // namespace halvoy::test::odbc_call
