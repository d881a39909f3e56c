// The PostgreSQL command's text side: markers, statement kinds and the tuple brackets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"

namespace halvoy {
namespace {

struct ParseCase {
  const char* name;
  String sql;
  String expected;
  std::vector<String> params;
  Byte kind;
  bool merge = true;
};

std::vector<String> ParamNames(TDalCommand& command) {
  std::vector<String> names;
  for (Integer i = 0; i < command.Params()->Count(); ++i)
    names.push_back(command.Params()->GetItem(i)->GetName());
  return names;
}

// Shown by its name: gtest's byte dump of the case would read the struct's padding.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class PgParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PgParseTable, MarkersAndKind) {
  const ParseCase& c = GetParam();
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  if (!c.merge) command->SetProp(prMergeSameNameParams, false);
  command->SetSQL(c.sql);
  EXPECT_EQ(command->SQL(), c.expected) << c.name;
  EXPECT_EQ(ParamNames(*command), c.params) << c.name;
  EXPECT_EQ(static_cast<int>(command->StatementKind()), c.kind) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    PgSQLCommand, PgParseTable,
    ::testing::Values(
        ParseCase{"same name merges",
                  "SELECT * FROM t WHERE a = :p AND b = :P",
                  "SELECT * FROM t WHERE a = $1 AND b = $1",
                  {"p"},
                  2},
        ParseCase{"same name apart without merging",
                  "SELECT * FROM t WHERE a = :p AND b = :p",
                  "SELECT * FROM t WHERE a = $1 AND b = $2",
                  {"p", "p"},
                  2,
                  false},
        ParseCase{"cast stays", "SELECT x::text", "SELECT x::text", {}, 13},
        ParseCase{"cast after a marker", "SELECT :a::int FROM t", "SELECT $1::int FROM t", {"a"}, 2},
        ParseCase{"insert returning",
                  "INSERT INTO t(a) VALUES(:a) RETURNING id",
                  "INSERT INTO t(a) VALUES($1) RETURNING id",
                  {"a"},
                  7},
        ParseCase{"update returning",
                  "UPDATE t SET a = :a RETURNING a",
                  "UPDATE t SET a = $1 RETURNING a",
                  {"a"},
                  8},
        ParseCase{"delete returning",
                  "DELETE FROM t WHERE a = :a RETURNING *",
                  "DELETE FROM t WHERE a = $1 RETURNING *",
                  {"a"},
                  15},
        ParseCase{"on conflict",
                  "INSERT INTO t VALUES (:a) ON CONFLICT DO NOTHING",
                  "INSERT INTO t VALUES ($1) ON CONFLICT DO NOTHING",
                  {"a"},
                  16},
        // Quotes, dollar quotes, escape strings and comments hide what looks like a marker.
        ParseCase{"markers only outside strings and comments",
                  "SELECT ':p', $$ :q $$, e'\\' :r', /* :s */ :t -- :u\n, \":v\" FROM t",
                  "SELECT ':p', $$ :q $$, e'\\' :r', /* :s */ $1 -- :u\n, \":v\" FROM t",
                  {"t"},
                  2},
        ParseCase{"quoted and numbered names",
                  "SELECT :\"My Name\", :1 FROM t",
                  "SELECT $1, $2 FROM t",
                  {"My Name", "1"},
                  2},
        ParseCase{
            "a colon before a blank is text", "SELECT a[1 : 2] FROM t", "SELECT a[1 : 2] FROM t", {}, 2},
        ParseCase{"with before an update",
                  "WITH x AS (SELECT :a) UPDATE t SET b = :b",
                  "WITH x AS (SELECT $1) UPDATE t SET b = $2",
                  {"a", "b"},
                  5},
        ParseCase{"with before a select",
                  "WITH x AS (SELECT 1), y AS (SELECT 2) SELECT * FROM x, y",
                  "WITH x AS (SELECT 1), y AS (SELECT 2) SELECT * FROM x, y",
                  {},
                  2},
        ParseCase{"with in brackets before a select",
                  "/* list */ ((WITH x AS (SELECT :a) SELECT * FROM x))",
                  "/* list */ ((WITH x AS (SELECT $1) SELECT * FROM x))",
                  {"a"},
                  2},
        // Without markers the kinds that only the whole text tells stay as they were.
        ParseCase{"select without markers",
                  "SELECT a FROM t WHERE b = 'x'",
                  "SELECT a FROM t WHERE b = 'x'",
                  {},
                  2},
        // INTO is looked for after FROM only where the text holds its letters; a name or a
        // string that holds them is no INTO.
        ParseCase{"select into after its from", "select a from t Into u", "select a from t Into u", {}, 14},
        ParseCase{"select into after a with",
                  "WITH x AS (SELECT 1) SELECT * FROM x\ninto u",
                  "WITH x AS (SELECT 1) SELECT * FROM x\ninto u",
                  {},
                  14},
        // A lower-case WITH after blank lines, a comment or a bracket is read as one.
        ParseCase{"lower-case with after blank lines and a comment",
                  "\n\n\t-- c\n with x as (select 1) delete from t",
                  "\n\n\t-- c\n with x as (select 1) delete from t",
                  {},
                  6},
        ParseCase{"lower-case with in a bracket before a select into",
                  " (with x as (select 1) select * from x into u)",
                  " (with x as (select 1) select * from x into u)",
                  {},
                  14},
        ParseCase{"a name that starts like with", "withdrawn", "withdrawn", {}, 1},
        ParseCase{"the letters of into in a name and a string",
                  "SELECT a FROM t WHERE pinto = 'into' AND intox = 1",
                  "SELECT a FROM t WHERE pinto = 'into' AND intox = 1",
                  {},
                  2},
        ParseCase{"delete returning without markers",
                  "delete from t returning *",
                  "delete from t returning *",
                  {},
                  15},
        ParseCase{"on conflict without markers",
                  "INSERT INTO t VALUES (1) On Conflict DO NOTHING",
                  "INSERT INTO t VALUES (1) On Conflict DO NOTHING",
                  {},
                  16}));

// The one-pass reading of a plain text gives the lexer's kind, or leaves the text to the lexer.
TEST(PgSQLCommand, PlainTextsReadInOnePassAsTheLexerReadsThem) {
  struct Case {
    const char* sql;
    bool plain;
  };
  const Case cases[] = {
      {"SELECT patient FROM t WHERE cno = 5", true},
      {"  select 1", true},
      {"select x into y from t", true},
      {"SELECT a, b INTO c", true},
      {"Select * From t Where a = 'from x into y'", true},
      {"UPDATE t SET patient = 'O''Brien' WHERE cno = 5", true},
      {"UPDATE t SET note = 'returning' WHERE id = 1", true},
      {"delete from t where a <> 1.5", true},
      {"INSERT INTO t SELECT * FROM s", true},
      {"SELECT fromx, xinto, _from, from_ FROM t", true},
      {"SELECT t.from FROM t", true},
      {"SELECT 1;\r\nSELECT 2 FROM t", true},
      {"SELECT (a+b)*2 % 3 FROM t WHERE NOT a != b", true},
      {"SELECT (SELECT 1 FROM s)", true},
      {"SELECT (SELECT x INTO y) FROM t", true},
      {"SELECT a FROM (SELECT 1) s INTO z", true},
      {"SELECT a) FROM t", true},
      {"SELECT selected, update_time FROM t WHERE a = E'it''s' FOR UPDATE", true},
      {"UPDATE t SET update_time = 1, selected = 'x;y'", true},
      {"SELECT\ta\rFROM\tt\n", true},
      {"SELECT 'a'from t", true},
      {"SELECT (a FROM b) INTO c", true},
      {"SELECT a FROM t WHERE b = E'\\n'", false},
      {"selected FROM t", false},
      {"SELECT a FROM t WHERE b = ?", false},
      {"SELECT 1from t", false},
      {"SELECT 1e5 FROM t", false},
      {"SELECT 1.from FROM t", false},
      {"SELECT :a FROM t", false},
      {"SELECT a::int FROM t", false},
      {"SELECT 'a\\' FROM t", false},
      {"SELECT 'open FROM t", false},
      {"SELECT \"from\" FROM t", false},
      {"SELECT $$x$$ FROM t", false},
      {"SELECT a -- c\r\nFROM t", false},
      {"SELECT /* into */ a FROM t", false},
      {"UPDATE t SET a = 1 RETURNING a", false},
      {"INSERT INTO t VALUES (1)", false},
      {"INSERT INTO t SELECT 1 ON CONFLICT DO NOTHING", false},
      {"WITH q AS (SELECT 1) SELECT * FROM q", false},
      {"(SELECT 1)", false},
      {"VACUUM t", false},
      {"SELECT \xB0\xA1 FROM t", false},
      {"SELECT a#b FROM t", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParsedStatementKind plain = skUnknown;
    ASSERT_EQ(TPgSQLCommand::PlainStatementKind(c.sql, plain), c.plain);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetSQL(c.sql);
    if (!c.plain) continue;
    EXPECT_EQ(command->SQL(), c.sql);
    EXPECT_EQ(command->StatementKind(), plain);
    command->ParseSQLType(c.sql);
    EXPECT_EQ(command->StatementKind(), plain);
  }
  // Texts put together from words the two readings could tell apart: where the one pass answers,
  // the lexer gives the same kind.
  const std::vector<std::string> leads = {"SELECT", "select", "INSERT", "Update", "DELETE", "VALUES", "1"};
  const std::vector<std::string> words = {"FROM", "from", "INTO", "into",    "fromx",  "x_into",   "t1",
                                          "_a",   "1",    "2.5",  "=",       "(",      ")",        ",",
                                          "*",    ";",    "'s'",  "'it''s'", "'from'", "'into'",   "E'x'",
                                          "1e5",  ".",    "\r\n", "a.from",  "SELECT", "returning"};
  std::mt19937 random(20261216);
  Integer answered = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string sql = leads[random() % leads.size()];
    const std::size_t count = random() % 8;
    for (std::size_t k = 0; k < count; ++k)
      sql += (random() % 3 == 0 ? "" : " ") + words[random() % words.size()];
    TParsedStatementKind plain = skUnknown;
    if (!TPgSQLCommand::PlainStatementKind(sql, plain)) continue;
    ++answered;
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->ParseSQLType(sql);
    EXPECT_EQ(command->StatementKind(), plain) << sql;
  }
  EXPECT_GT(answered, 1000);
}

// A control character the lexer does not know is refused, whatever the statement holds.
TEST(PgSQLCommand, UnknownControlCharactersAreRefused) {
  for (const char* sql : {"DELETE FROM t\x01", "CREATE TABLE t (a int)\x0C", "SELECT :a\x01"}) {
    SCOPED_TRACE(sql);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    EXPECT_THROW(command->SetSQL(sql), Exception);
  }
}

// The VALUES tuple a batch repeats: the last top-level list before any RETURNING, whose calls
// have brackets of their own, when it is a VALUES list of one row.
TEST(PgSQLCommand, TupleBracketsOfTheLastTopLevelList) {
  const struct {
    const char* sql;
    const char* tuple;
  } cases[] = {
      {"INSERT INTO t(a, b) VALUES (:a, f(:b)) RETURNING a", "($1, f($2))"},
      {"INSERT INTO t(a, b) VALUES (:a, :b) RETURNING id, upper(b), convert_to(b, 'UTF8')", "($1, $2)"},
      {"INSERT INTO t(a) VALUES (:a) RETURNING (SELECT max(x) FROM u)", "($1)"},
      {"insert into t(a) /* ( */ values -- (\n (:a)", "($1)"},
      {"insert into t(a, b) values (1, 'x')", "(1, 'x')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetSQL(c.sql);
    const String& sql = command->SQL();
    ASSERT_GE(command->LastTupleBracket(), 0);
    EXPECT_EQ(sql.substr(
                  static_cast<std::size_t>(command->LastTupleBracket()),
                  static_cast<std::size_t>(command->TupleClosingBracket() - command->LastTupleBracket() + 1)),
              c.tuple);
  }
  // A column list, a call, a second row's tuple or a common table expression is no row to repeat.
  for (const char* sql :
       {"INSERT INTO t(a) SELECT :a", "INSERT INTO t SELECT :a, abs(:b)", "INSERT INTO t VALUES (:a), (:b)",
        "WITH x AS (SELECT :a) INSERT INTO t SELECT * FROM x"}) {
    SCOPED_TRACE(sql);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetSQL(sql);
    EXPECT_EQ(command->LastTupleBracket(), -1);
  }
}

TEST(PgSQLCommand, MergingChangedScansTheTextAgain) {
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetSQL("SELECT :p, :p");
  EXPECT_EQ(command->Params()->Count(), 1);
  command->SetProp(prMergeSameNameParams, false);
  EXPECT_EQ(command->SQL(), "SELECT $1, $2");
  EXPECT_EQ(command->Params()->Count(), 2);
}

// Which texts may run as a batch: DML, calls, a SELECT without FROM (a function's call), DELETE
// ... RETURNING, and INSERT ... ON CONFLICT, which a server before 9.5 refuses (a connection not
// yet connected knows no version: its 0.0 is before 9.5). A text starting with ";" has no kind
// the batch could repeat.
TEST(PgSQLCommand, BatchTextsByKind) {
  TOwned<TPgSQLConnection> connection(Create<TPgSQLConnection>());
  const struct {
    const char* sql;
    bool alone;       // without a connection
    bool connection;  // on a connection that knows no version
  } cases[] = {
      {"INSERT INTO t VALUES (:a)", true, true},
      {"UPDATE t SET a = :a RETURNING a", true, true},
      {"DELETE FROM t WHERE a = :a RETURNING a", true, true},
      {"SELECT f(:a)", true, true},
      {"INSERT INTO t VALUES (:a) ON CONFLICT DO NOTHING", true, false},
      {"SELECT * FROM t WHERE a = :a", false, false},
      {"; UPDATE t SET a = :a", false, false},
      {"CREATE TABLE t (a int)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetSQL(c.sql);
    EXPECT_EQ(command->IsValidBatchSQL(), c.alone);
    command->SetConnection(connection.get());
    EXPECT_EQ(command->IsValidBatchSQL(), c.connection);
  }
}

// The chunk size the batch asks for, which only the command's own batch run uses.
class TChunkedCommand : public TPgSQLCommand {
 public:
  using TPgSQLCommand::GetBatchIters;
};

// A batch chunk keeps its markers within the protocol's 65535 parameters: a count below the limit
// runs whole, a larger one in equal chunks when a smooth divisor is not too small, else in chunks
// of the limit.
TEST(PgSQLCommand, BatchChunksStayWithinTheParameterLimit) {
  struct Case {
    const char* sql;
    Integer iters;
    Integer chunk;
  };
  const Case cases[] = {
      {"INSERT INTO t VALUES (:a, :b, :c)", 10, 10},
      {"INSERT INTO t VALUES (:a, :b, :c)", 21844, 21844},   // the limit is 65535 / 3 = 21845
      {"INSERT INTO t VALUES (:a, :b, :c)", 21845, 21845},   // 5 * 17 * 257: its divisor 5 is too small
      {"INSERT INTO t VALUES (:a, :b, :c)", 30000, 15000},   // two equal chunks
      {"INSERT INTO t VALUES (:a, :b, :c)", 100003, 21845},  // a prime
      {"INSERT INTO t VALUES (:a)", 65536, 32768},
      {"INSERT INTO t VALUES (1)", 70000, 35000},  // without parameters the limit is 65535
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " x" + std::to_string(c.iters));
    TOwned<TChunkedCommand> command(Create<TChunkedCommand>());
    command->SetSQL(c.sql);
    EXPECT_EQ(command->GetBatchIters(c.iters), c.chunk);
  }
}

}  // namespace
}  // namespace halvoy
