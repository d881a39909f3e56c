// The ODBC command: preparing, executing with parameters, parameter arrays, values sent at
// execution time, the call text of a procedure and the rows of each statement of a text of several.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "ODBC/OdbcCommand.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_command {
namespace {

using namespace odbc;
using TCounts = std::vector<std::pair<String, Integer>>;

// A null connection is accepted at this point; it is Prepare that refuses it. Nothing is prepared
// here, so a test can still set parameters and properties before the first run.
TOwned<TODBCCommand> NewCommand(TODBCConnection* connection, const String& sql) {
  TOwned<TODBCCommand> command = MakeOwned<TODBCCommand>();
  command->SetConnection(connection);
  command->SetSQL(sql);
  return command;
}

// Looks the parameter up by the name it has in the SQL text, so the command's text must be set
// first. Type, direction and size go in before the value.
TParamDesc* SetParam(TODBCCommand* command, const char* name, Word dataType, const Variant& value,
                     Integer size = 0) {
  TParamDesc* param = command->Params()->ParamByName(name);
  param->SetDataType(dataType);
  param->SetParamType(ptInput);
  param->SetSize(size);
  // A parameter that held an array in an earlier run goes back to one value here. For an array
  // variant the array size is left alone, and that includes the byte array of a binary value.
  if (!VarIsArray(value)) param->SetArraySize(1);
  param->SetValue(value);
  return param;
}

// Builds a zero-based array, so an item's position is also its row offset in ExecuteBatch: four
// items get the bounds 0 to 3. The callers keep the result in a local variable while the command
// runs and hand it over through VarArrayRef.
Variant ArrayOf(std::initializer_list<Variant> items) {
  Variant values = VarArrayCreate({0, static_cast<Integer>(items.size()) - 1}, varVariant);
  Integer i = 0;
  for (const Variant& item : items) VarArrayPut(values, item, {i++});
  return values;
}

TEST(OdbcCommand, PrepareRefusesWhatCannotRun) {
  TOwned<TODBCCommand> command = NewCommand(nullptr, "SELECT 1");
  EXPECT_EQ(RaisedMessage<Exception>([&] { command->Prepare(); }), "Connection is not defined");
  TOwned<TODBCConnection> connection = NewConnection(SqliteConnectString("command.db"));
  connection->Connect(String());
  command->SetConnection(connection.get());
  // Blanks and line breaks alone count as no statement, so the text is refused with the command's
  // own message instead of a driver error.
  command->SetSQL("  \r\n ");
  EXPECT_EQ(RaisedMessage<Exception>([&] { command->Prepare(); }), "No SQL statement provided");
  EXPECT_FALSE(command->GetPrepared());
  command->SetSQL("SELECT * FROM odbc_missing");
  EXPECT_NE(RaisedMessage<EODBCError>([&] { command->Prepare(); }), "<none>");
  EXPECT_FALSE(command->GetPrepared()) << "the handle of a failed prepare is freed";

  command->SetSQL("SELECT 1");
  // With prDetectFieldsOnPrepare off the command must still reach csPrepared; the kind of result
  // is checked after the execution.
  connection->SetProp(prDetectFieldsOnPrepare, false);
  command->Prepare();
  EXPECT_EQ(command->GetCursorState(), csPrepared);
  command->Execute();
  EXPECT_EQ(command->CommandType(), ckResultSet);
  // An open result: executing again does nothing.
  command->SetCursorState(csExecuted);
  // This text fails as soon as it reaches the driver, so an Execute that returns quietly shows
  // that the csExecuted state set by hand stopped it.
  command->SetSQL("SELECT * FROM odbc_missing");
  command->Execute();
  command->Unprepare();
  EXPECT_EQ(command->GetCursorState(), csInactive);
}

// MakeStoredProcCall returns the call with named markers and, as a side effect, stores the same
// call with question marks as the command's SQL. Both forms must list the parameters in the same
// order, since the driver knows them by position alone.
TEST(OdbcCommand, TheCallTextListsTheParameters) {
  TOwned<TODBCCommand> command = MakeOwned<TODBCCommand>();
  EXPECT_EQ(command->MakeStoredProcCall("P", false), "{call P()}");
  EXPECT_EQ(command->SQL(), "{call P()}");
  TParamDesc* result = command->AddParam();
  result->SetName("R");
  // The ptResult type puts a parameter in front of the call and keeps it out of the parentheses.
  result->SetParamType(ptResult);
  EXPECT_EQ(command->MakeStoredProcCall("P", false), "{:R = call P()}");
  EXPECT_EQ(command->SQL(), "{? = call P()}");
  // A and B get no parameter type and still become arguments, in the order in which they were
  // added. The list grows from call to call, so R stays in front.
  command->AddParam()->SetName("A");
  command->AddParam()->SetName("B");
  EXPECT_EQ(command->MakeStoredProcCall("P", false), "{:R = call P(:A, :B)}");
  EXPECT_EQ(command->SQL(), "{? = call P(?, ?)}");
}

// A driver may take a parameter array whole or refuse it, and it may report rows per set or as one
// total. The caller must see the same three rows in all four combinations.
TEST(OdbcCommand, ABatchCountsEachRowOnceWhetherArraysAreTakenOrNot) {
  struct TCase {
    SQLUINTEGER rowCounts;
    bool refuseArrays;
    // A refused array must not add an execution of its own: three rows run one by one make three
    // executions, not four.
    int executes;
  };
  // Per-row statuses or the driver's count; arrays taken, or refused and run row by row.
  for (const TCase& c : {TCase{SQL_PARC_NO_BATCH, true, 3}, TCase{SQL_PARC_BATCH, true, 3},
                         TCase{SQL_PARC_BATCH, false, 1}, TCase{SQL_PARC_NO_BATCH, false, 1}}) {
    SCOPED_TRACE(testing::Message() << "row counts " << c.rowCounts << ", arrays refused " << c.refuseArrays);
    TFakeDriverManagerScope fake;
    fake.Script().refuseArrays = c.refuseArrays;
    // The scripted count applies to a single execution. Three runs of 1 row and one run of 3 rows
    // both total 3; counting a row from its status and again from the driver's count would exceed
    // that.
    fake.Script().rowCount = c.refuseArrays ? 1 : 3;
    fake.Script().paramArrayRowCounts = c.rowCounts;
    TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
    connection->Connect(String());
    TOwned<TODBCCommand> command = NewCommand(connection.get(), "INSERT INTO t VALUES (:a)");
    Variant values = ArrayOf({1, 2, 3});
    // The value is an array, so SetParam leaves the array size alone and ExecuteBatch says how
    // many of its items to use.
    SetParam(command.get(), "a", dtInt32, VarArrayRef(values));
    command->ExecuteBatch(3, 0);
    EXPECT_EQ(fake.Script().executes, c.executes);
    EXPECT_EQ(command->RowsAffected(), 3);
    EXPECT_EQ(command->ParamsProcessed(), 3);
    EXPECT_EQ(command->BatchIters(), 1) << "a later plain execution runs one row";
  }
}

// Scripted results: what the command makes of results that a real driver does not give.
TEST(OdbcCommand, ResultsAreCountedOnlyWhenTheyMatchTheStatements) {
  struct TCase {
    const char* name;
    const char* sql;
    // Count of the first result, scripted apart from the others. The results below are those that
    // follow it, so a text of n statements pairs up when there are n - 1 of them.
    SQLLEN firstRows;
    // An entry holds the return code, the row count and the column count. A column count above
    // zero marks a result with rows to fetch, and the walk over the results ends there.
    std::vector<TFakeResult> results;
    // Expected pairs of a statement's first word, in upper case, and its rows. The list is empty
    // when statements and results cannot be matched one to one, or when there is a single result.
    TCounts counts;
    // Expected RowsAffected, which is the first result's count just as the driver gave it: an
    // unknown count stays -1 here although its pair shows 0.
    Int64 rows;
  };
  // The first case also has a semicolon inside a comment, which ends no statement, and a
  // lower-case delete reported as DELETE. In the second, the empty statement between two
  // semicolons is not counted, so two statements meet two results.
  const TCase cases[] = {
      {"one result a statement",
       "UPDATE a SET x = 1; /* ; */ delete FROM b",
       1,
       {{SQL_SUCCESS, 2, 0}},
       {{"UPDATE", 1}, {"DELETE", 2}},
       1},
      {"a count the driver does not know",
       "CREATE TABLE c (x int);; UPDATE c SET x = 1",
       -1,
       {{SQL_SUCCESS_WITH_INFO, 2, 0}},
       {{"CREATE", 0}, {"UPDATE", 2}},
       -1},
      // The walk stops at the rows; the statement after them is not reached yet.
      {"a result with rows",
       "UPDATE a SET x = 1; SELECT x FROM a; UPDATE a SET x = 2",
       2,
       {{SQL_SUCCESS, 5, 1}, {SQL_SUCCESS, 1, 0}},
       {{"UPDATE", 2}, {"SELECT", 5}},
       2},
      {"more results than statements",
       "UPDATE a SET x = 1",
       1,
       {{SQL_SUCCESS, 1, 0}, {SQL_SUCCESS, 1, 0}},
       {},
       1},
      {"a statement that starts with no word",
       "(SELECT 1); UPDATE a SET x = 1",
       1,
       {{SQL_SUCCESS, 1, 0}},
       {{"", 1}, {"UPDATE", 1}},
       1},
      {"one result", "UPDATE a SET x = 1; UPDATE b SET x = 1", 4, {}, {}, 4},
      {"a semicolon in a literal",
       "UPDATE a SET s = 'x;y'; DELETE FROM b",
       1,
       {{SQL_SUCCESS, 2, 0}},
       {{"UPDATE", 1}, {"DELETE", 2}},
       1},
      // The lexer splits a dollar-quoted body: more statements than results, so no pairing.
      {"a body the lexer splits", "UPDATE a SET s = $$x;y$$; DELETE FROM b", 1, {{SQL_SUCCESS, 2, 0}}, {}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for every case, so nothing scripted for one case is left over for the next.
    TFakeDriverManagerScope fake;
    TFakeOdbcScript& script = fake.Script();
    // Without columns the first result is a plain row count, and the command goes on to the
    // results after it.
    script.columns = 0;
    script.rowCount = c.firstRows;
    script.resultCount = static_cast<int>(c.results.size());
    for (std::size_t i = 0; i < c.results.size(); ++i) script.results[i] = c.results[i];
    TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
    connection->Connect(String());
    TOwned<TODBCCommand> command = NewCommand(connection.get(), c.sql);
    command->Execute();
    EXPECT_EQ(command->StatementRowCounts(), c.counts);
    EXPECT_EQ(command->RowsAffected(), c.rows);
  }
}

TEST(OdbcCommand, ALaterStatementsFailureRaisesAndArraysGiveNoCounts) {
  TFakeDriverManagerScope fake;
  TFakeOdbcScript& script = fake.Script();
  script.columns = 0;
  script.rowCount = 1;
  script.resultCount = 1;
  // The first statement takes its count from rowCount, which is 1, and the second takes the 2 from
  // here. These are the figures of the single-row run further down.
  script.results[0] = {SQL_SUCCESS, 2, 0};
  TOwned<TODBCConnection> connection = NewConnection("DRIVER=fake");
  connection->Connect(String());
  TOwned<TODBCCommand> command =
      NewCommand(connection.get(), "INSERT INTO a VALUES (:x); UPDATE b SET x = 1");
  TParamDesc* param = command->Params()->ParamByName("x");
  param->SetDataType(dtInt32);
  param->SetParamType(ptInput);
  Variant values = VarArrayCreate({0, 1}, varVariant);
  VarArrayPut(values, Variant(1), {0});
  VarArrayPut(values, Variant(2), {1});
  param->SetValue(VarArrayRef(values));
  // Arrays taken whole, and refused and run row by row: a driver may give a result per row.
  for (const bool refuseArrays : {false, true}) {
    SCOPED_TRACE(refuseArrays);
    script.refuseArrays = refuseArrays;
    command->ExecuteBatch(2, 0);
    EXPECT_EQ(command->StatementRowCounts(), TCounts{});
  }
  // Back to one value after the array runs. The results can then be paired with the two statements
  // again, and the counts return.
  param->SetArraySize(1);
  param->SetValue(7);
  command->Execute();
  EXPECT_EQ(command->StatementRowCounts(), (TCounts{{"INSERT", 1}, {"UPDATE", 2}}));

  // A driver that runs each statement as its result is taken tells of a failure only there.
  script.results[0] = {SQL_ERROR, 0, 0};
  // The first statement still succeeds with its scripted count. The failure comes up on moving to
  // the second result, and the error is made from the statement's diagnostic record filled here.
  std::snprintf(script.stmtDiag.state, sizeof script.stmtDiag.state, "%s", "23505");
  std::snprintf(script.stmtDiag.message, sizeof script.stmtDiag.message, "%s", "duplicate key");
  EXPECT_EQ(RaisedMessage<EODBCError>([&] { command->Execute(); }), "duplicate key");
  // The run before this one left INSERT 1 and UPDATE 2, so an empty list also shows that old
  // counts are cleared and not just left unset.
  EXPECT_EQ(command->StatementRowCounts(), TCounts{}) << "the failed run's counts are not kept";
}

// Gives each test a fresh odbc_params table on the PostgreSQL test server. Without a server SetUp
// returns early and connection_ stays null, which is why every test starts with HALVOY_REQUIRE_PG
// before it touches the connection.
class OdbcPgCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestPgServer() == nullptr) return;
    // Narrow text in code page 949, as the program sends it.
    connection_ = NewPgConnection("PostgreSQL ANSI", ";ConnSettings=SET client_encoding TO 'UHC'");
    connection_->Connect(String());
    // A run that broke off may have left the table behind, and CREATE TABLE would then fail.
    ExecSQL(connection_.get(), "DROP TABLE IF EXISTS odbc_params");
    ExecSQL(connection_.get(),
            "CREATE TABLE odbc_params (id integer PRIMARY KEY, s varchar(40), c char(5), n numeric(18,4), "
            "m numeric(18,4), d date, t time, ts timestamp(3), b smallint, f float8, big bigint, "
            "bin bytea, memo text)");
  }
  void TearDown() override {
    if (connection_ != nullptr) ExecSQL(connection_.get(), "DROP TABLE IF EXISTS odbc_params");
  }
  // Rows that meet the condition, counted by the rows an UPDATE of them affects.
  Int64 Rows(const String& condition) {
    // PostgreSQL counts every row the UPDATE matches, even when the new value equals the old one,
    // so the count works without reading a result set. A condition that comes out as null matches
    // nothing, hence the IS NULL tests below.
    return ExecSQL(connection_.get(), "UPDATE odbc_params SET id = id WHERE " + condition);
  }
  TOwned<TODBCConnection> connection_;
};

TEST_F(OdbcPgCommand, TypedParametersReachTheServerExactly) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCCommand> command =
      NewCommand(connection_.get(),
                 "INSERT INTO odbc_params (id, s, c, n, m, d, t, ts, b, f, big, bin) "
                 "VALUES (:id, :s, :c, :n, :m, :d, :t, :ts, :b, :f, :big, :bin)");
  SetParam(command.get(), "id", dtInt32, 1);
  // Six bytes of code page 949 text followed by an apostrophe. The bytes must arrive unchanged for
  // the server to convert them, and the apostrophe must not end a literal.
  SetParam(command.get(), "s", dtAnsiText, "\xC1\xF5\xB8\xED\xBC\xAD it's", 40);
  SetParam(command.get(), "c", dtFixedAnsiText, "ab", 5);
  SetParam(command.get(), "n", dtFmtBcd, "1234.5678");
  // Currency is scaled by 10000, so -125000 stands for -12.5, the value the check below looks for.
  SetParam(command.get(), "m", dtBcd, Variant(Currency::FromScaled(-125000)));
  SetParam(command.get(), "d", dtDate, VarFromDateTime(EncodeDate(2024, 1, 31)));
  SetParam(command.get(), "t", dtTime, VarFromDateTime(EncodeTime(23, 59, 58, 0)));
  // The 456 milliseconds fit the column's three fractional digits and must arrive without
  // rounding.
  SetParam(command.get(), "ts", dtDateTime, VarFromDateTime(EncodeDateTime(2024, 1, 31, 10, 20, 30, 456)));
  // True is sent as -1, not 1, as the check on column b shows.
  SetParam(command.get(), "b", dtBoolean, true);
  SetParam(command.get(), "f", dtDouble, 0.1);
  // This is 2^53 + 1, which a double cannot hold: on a detour through floating point it would
  // arrive as 9007199254740992.
  SetParam(command.get(), "big", dtInt64, Variant(Int64{9007199254740993}));
  // The bytes are FF 00 FF. The zero in the middle shows that the length comes from the array and
  // not from a terminator.
  Variant bytes = VarArrayCreate({0, 2}, varByte);
  for (Integer i = 0; i < 3; ++i)
    VarArrayPut(bytes, Variant(static_cast<unsigned char>(i == 1 ? 0 : 0xFF)), {i});
  SetParam(command.get(), "bin", dtVarBytes, bytes, 10);
  command->Execute();
  EXPECT_EQ(command->RowsAffected(), 1);
  EXPECT_EQ(Rows("s = convert_from('\\xc1f5b8edbcad'::bytea, 'UHC') || ' it''s'"), 1);
  EXPECT_EQ(Rows("c = 'ab   ' AND n = 1234.5678 AND m = -12.5 AND d = '2024-01-31' AND t = '23:59:58'"), 1);
  EXPECT_EQ(Rows("ts = '2024-01-31 10:20:30.456' AND b = -1 AND f = 0.1 AND big = 9007199254740993"), 1);
  EXPECT_EQ(Rows("bin = '\\xff00ff'::bytea"), 1);

  // Nulls, and the same statement again with new values.
  for (const char* name : {"s", "c", "n", "m", "d", "t", "ts", "b", "f", "big", "bin"})
    command->Params()->ParamByName(name)->SetValue(Null());
  // The id is the primary key, so the second run needs one of its own. The other parameters keep
  // the types and sizes set above, and just their values are null now.
  SetParam(command.get(), "id", dtInt32, 2);
  command->Execute();
  EXPECT_EQ(Rows("id = 2 AND s IS NULL AND ts IS NULL AND b IS NULL AND bin IS NULL"), 1);
}

TEST_F(OdbcPgCommand, ParameterArraysRunInOneExecution) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCCommand> command =
      NewCommand(connection_.get(), "INSERT INTO odbc_params (id, s) VALUES (:id, :s)");
  Variant ids = ArrayOf({10, 11, 12, 13});
  Variant texts = ArrayOf({"a", Null(), "ccc", "dddd"});
  SetParam(command.get(), "id", dtInt32, VarArrayRef(ids));
  SetParam(command.get(), "s", dtAnsiText, VarArrayRef(texts), 10);
  command->Prepare();
  // Three rows starting at index 1: ids 11, 12 and 13 go with null, "ccc" and "dddd". The item at
  // index 0, id 10 with "a", is skipped, and the same offset must apply to both arrays.
  command->ExecuteBatch(3, 1);
  EXPECT_EQ(command->ParamsProcessed(), 3);
  EXPECT_EQ(Rows("id IN (11, 12, 13)"), 3);
  EXPECT_EQ(Rows("id = 11 AND s IS NULL"), 1);
  EXPECT_EQ(Rows("id = 13 AND s = 'dddd'"), 1);
  // One row again on the same statement: the driver keeps nothing of the batch (its size, the
  // status array that went with it).
  SetParam(command.get(), "id", dtInt32, 20);
  SetParam(command.get(), "s", dtAnsiText, "e", 10);
  command->Execute();
  // A batch size of 3 left on the statement would make this run read past the single value now
  // bound.
  EXPECT_EQ(command->RowsAffected(), 1);
  EXPECT_EQ(Rows("id = 20 AND s = 'e'"), 1);
  command->Unprepare();
  // A duplicate key fails the whole array.
  Variant again = ArrayOf({30, 31, 11});
  SetParam(command.get(), "id", dtInt32, VarArrayRef(again));
  // Every parameter needs a value for each of the three rows, so the text column gets an array of
  // nulls as long as the id array.
  Variant nulls = ArrayOf({Null(), Null(), Null()});
  SetParam(command.get(), "s", dtAnsiText, VarArrayRef(nulls), 10);
  try {
    command->ExecuteBatch(3, 0);
    FAIL() << "no error";
  } catch (const EODBCError& e) {
    EXPECT_TRUE(e.IsKeyViolation()) << e.SqlState();
  }
  // Ids 30 and 31 come before the duplicate 11 in the array, yet neither stays in the table.
  EXPECT_EQ(Rows("id IN (30, 31)"), 0);
}

TEST_F(OdbcPgCommand, EachStatementsRowsAreKeptUntilTheNextExecution) {
  HALVOY_REQUIRE_PG();
  // Two rows with b = 7 and one with b = 8: the counts below tell from these which parameter value
  // a run used.
  ExecSQL(connection_.get(), "INSERT INTO odbc_params (id, b) VALUES (1, 7), (2, 7), (3, 8)");
  // A query first: the kind of result it found must not stand for the next text.
  TOwned<TODBCCommand> command = NewCommand(connection_.get(), "SELECT 1");
  command->Execute();
  ASSERT_EQ(command->CommandType(), ckResultSet);
  command->SetSQL(
      "UPDATE odbc_params SET b = b WHERE b = :b;\n-- the log; of it\n"
      "INSERT INTO odbc_params (id, b) VALUES (4, 9); DELETE FROM odbc_params WHERE id = 0; SET search_path "
      "TO public");
  TParamDesc* param = command->Params()->ParamByName("b");
  param->SetDataType(dtInt32);
  param->SetParamType(ptInput);
  // The value 7 matches ids 1 and 2, so UPDATE gives 2. INSERT adds id 4, DELETE finds no id 0,
  // and SET affects no rows and is listed with 0.
  param->SetValue(7);
  command->Execute();
  EXPECT_EQ(command->StatementRowCounts(),
            (TCounts{{"UPDATE", 2}, {"INSERT", 1}, {"DELETE", 0}, {"SET", 0}}));
  EXPECT_EQ(command->RowsAffected(), 2) << "the first statement's";
  // Prepared once, run again: the counts are the new run's.
  command->Prepare();
  param->SetValue(8);
  // The prepared text inserts id 4 again, and the row left by the first run would make that a
  // duplicate key.
  ExecSQL(connection_.get(), "DELETE FROM odbc_params WHERE id = 4");
  command->Execute();
  // The counts are read after Unprepare on purpose: they belong to the command and outlive the
  // statement handle. The value 8 matches id 3 alone, so UPDATE gives 1 this time.
  command->Unprepare();
  EXPECT_EQ(command->StatementRowCounts(),
            (TCounts{{"UPDATE", 1}, {"INSERT", 1}, {"DELETE", 0}, {"SET", 0}}));
  // A single statement gives none.
  command->SetSQL("UPDATE odbc_params SET b = b");
  command->Execute();
  EXPECT_EQ(command->StatementRowCounts(), TCounts{});
  // Ids 1, 2, 3 and the newly inserted 4. The total of a single statement is reported here, while
  // the list of counts stays empty.
  EXPECT_EQ(command->RowsAffected(), 4);
  // A failing run neither keeps the last counts nor runs a statement after the failing one.
  command->SetSQL(
      "UPDATE odbc_params SET b = 1; INSERT INTO odbc_params (id, b) VALUES (1, 1); DELETE FROM odbc_params");
  EXPECT_NE(RaisedMessage<EODBCError>([&] { command->Execute(); }).find("duplicate key"), std::string::npos);
  EXPECT_EQ(command->StatementRowCounts(), TCounts{});
  // Id 1 exists already, so the INSERT fails. Had the DELETE after it still run, the table would
  // be empty instead of holding four rows.
  EXPECT_EQ(ExecSQL(connection_.get(), "UPDATE odbc_params SET b = b"), 4);
}

TEST_F(OdbcPgCommand, LongValuesOfAnArrayAreSentRowByRow) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCCommand> command =
      NewCommand(connection_.get(), "INSERT INTO odbc_params (id, s, memo) VALUES (:id, :s, :memo)");
  Variant ids = ArrayOf({40, 41, 42});
  Variant texts = ArrayOf({"a", "b", "c"});
  // A long value, a null and a short one in consecutive rows: each row must send its own length,
  // and nothing of the 70000 characters may carry over into the rows after it.
  Variant memos = ArrayOf({String(70000, 'x'), Null(), String(5, 'z')});
  SetParam(command.get(), "id", dtInt32, VarArrayRef(ids));
  SetParam(command.get(), "s", dtAnsiText, VarArrayRef(texts), 10);
  SetParam(command.get(), "memo", dtMemo, VarArrayRef(memos));
  command->ExecuteBatch(3, 0);
  EXPECT_EQ(command->ParamsProcessed(), 3);
  // The short parameters have to move along with the long one, so each check ties id, s and memo
  // of the same row together.
  EXPECT_EQ(Rows("id = 40 AND s = 'a' AND length(memo) = 70000"), 1);
  EXPECT_EQ(Rows("id = 41 AND s = 'b' AND memo IS NULL"), 1);
  EXPECT_EQ(Rows("id = 42 AND s = 'c' AND memo = 'zzzzz'"), 1);
}

TEST_F(OdbcPgCommand, LongValuesAreSentAtExecutionTime) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCCommand> command =
      NewCommand(connection_.get(), "INSERT INTO odbc_params (id, bin, memo) VALUES (:id, :bin, :memo)");
  // The test holds its own reference to the blob and gives it up with Release at the end.
  TBlob* blob = Create<TBlob>();
  TBytes data(100000);
  // The bytes follow a pattern, so the last one can be worked out: 99999 * 7 is 699993, whose low
  // byte is 89. Together with the length it shows that the end of the data arrived.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i * 7);
  blob->SetAsBytes(data);
  SetParam(command.get(), "id", dtInt32, 1);
  SetParam(command.get(), "bin", dtBlob, TSharedObject::ToVariant(blob));
  SetParam(command.get(), "memo", dtMemo, String(70000, 'x'));
  command->Execute();
  EXPECT_EQ(Rows("id = 1 AND length(bin) = 100000 AND get_byte(bin, 99999) = " +
                 IntToStr((99999 * 7) & 0xFF) + " AND length(memo) = 70000"),
            1);
  // An empty blob is sent as NULL.
  blob->Clear();
  // The bin parameter is not set again: it refers to the same blob, so clearing the blob changes
  // what the next run sends.
  SetParam(command.get(), "id", dtInt32, 2);
  SetParam(command.get(), "memo", dtMemo, Null());
  command->Execute();
  EXPECT_EQ(Rows("id = 2 AND bin IS NULL AND memo IS NULL"), 1);
  // The command, whose parameter still refers to the blob, goes before the test gives up its own
  // reference.
  command.reset();
  blob->Release();
}

}  // namespace
}  // namespace halvoy::test::odbc_command

namespace halvoy::test::odbc_command {
namespace {

// Follows the chain from the first piece to the null link and collects the bytes used, not the
// bytes allocated. A blob without pieces gives an empty list.
std::vector<Integer> PieceSizes(TBlob* blob) {
  std::vector<Integer> sizes;
  for (PPieceHeader piece = blob->GetFirstPiece(); piece != nullptr; piece = piece->Next)
    sizes.push_back(piece->Used);
  return sizes;
}

TEST_F(OdbcPgCommand, LongColumnsAreReadInPieces) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCCommand> command = NewCommand(connection_.get(),
                                            "SELECT convert_to(repeat('x', 100000), 'UTF8'), repeat('y', "
                                            "100000), NULL::bytea, ''::text, 'abc'::bytea");
  // The command leaves the result open, and the test fetches the row itself before it reads the
  // long columns through ReadLongData.
  command->SetExecutingForRecordSet(true);
  command->Prepare();
  command->Execute();
  ASSERT_EQ(command->CliAPI()->SQLFetch(command->HSTMT()), SQL_SUCCESS);

  // One buffer is passed from read to read by reference. ReadLongData may hand it over to the blob
  // and then sets the pointer to null, so the caller must not keep using an old copy of it.
  PPieceHeader reusable = TBlob::AllocPiece(kDefaultPieceSize);
  TBlob* bytes = Create<TBlob>();
  // The columns are read in rising order, as many ODBC drivers demand of SQLGetData.
  EXPECT_TRUE(command->ReadLongData(bytes, 1, reusable, dtBlob));
  // 65514 bytes fill the first piece and the remaining 34486 make up the 100000.
  EXPECT_EQ(PieceSizes(bytes), (std::vector<Integer>{65514, 34486}));
  EXPECT_EQ(bytes->GetAsBytes(), TBytes(100000, 'x'));
  EXPECT_EQ(reusable, nullptr) << "a full reusable piece goes to the blob";

  // The read before took the buffer into its blob, so a new one is needed.
  reusable = TBlob::AllocPiece(kDefaultPieceSize);
  TBlob* text = Create<TBlob>();
  EXPECT_TRUE(command->ReadLongData(text, 2, reusable, dtMemo));
  // Character data comes with a terminator that takes up one byte of the buffer. The first piece
  // therefore holds 65513 characters and the second 34487, again 100000 together.
  EXPECT_EQ(PieceSizes(text), (std::vector<Integer>{65513, 34487}));
  EXPECT_EQ(text->GetAsAnsiString(), String(100000, 'y'));

  TBlob* empty = Create<TBlob>();
  // NULL in column 3 and an empty text in column 4 give the same answer, false, and add no piece.
  // That is why one blob can serve for both reads.
  EXPECT_FALSE(command->ReadLongData(empty, 3, reusable, dtBlob));
  EXPECT_FALSE(command->ReadLongData(empty, 4, reusable, dtMemo));
  EXPECT_EQ(empty->GetFirstPiece(), nullptr);

  // Remembers whichever buffer is current after the two empty reads, so the next read can be shown
  // to give the same one back.
  const PPieceHeader kept = reusable;
  TBlob* small = Create<TBlob>();
  EXPECT_TRUE(command->ReadLongData(small, 5, reusable, dtBlob));
  EXPECT_EQ(reusable, kept) << "a small value is copied out of the reusable piece";
  EXPECT_EQ(PieceSizes(small), std::vector<Integer>{3});
  // The piece is allocated for exactly the three bytes, so a small value does not tie up a whole
  // default-sized buffer.
  EXPECT_EQ(small->GetFirstPiece()->Size, 3);
  EXPECT_EQ(small->GetAsAnsiString(), "abc");

  // A piece still in the variable belongs to the caller and not to any blob, so it is freed by
  // hand; the others go with their blobs.
  std::free(reusable);
  for (TBlob* blob : {bytes, text, empty, small}) blob->Release();
  command->SetExecutingForRecordSet(false);
  command->Close();
  command->Unprepare();
}

}  // namespace
}  // namespace halvoy::test::odbc_command
