// The PostgreSQL statement generator: "$n" markers, NEXTVAL and RETURNING in the INSERT, DEFAULT
// VALUES, the lock with NOWAIT, TRUNCATE and the record count, as texts and then on the test bed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/universal/OmniConnection.h"
#include "PostgreSql/services/PgSQLGenerator.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/GeneratorBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::GeneratorBed;

// Generates statements with the PostgreSQL generator over a bed of fake columns and checks them
// twice, as exact text and by running them on a server. GeneratedStatements builds one list for
// both uses, so the text compared is also the text executed, and kRecCountCases is shared in the
// same way. On the server the fixture makes a temporary table with matching column names and puts
// literal values in place of the "$n" markers. The class reference returned here is what makes the
// bed create this generator.
TDASQLGeneratorClass PgGeneratorClass() { return DASQLGeneratorClassOf<TCustomPgSQLGenerator>(); }

struct PgBed : GeneratorBed {
  explicit PgBed(std::vector<test::TFakeColumn> columns = {{"K", dtInt32}, {"A", dtInt32}, {"B", dtInt32}})
      : GeneratorBed("", "K", std::move(columns), PgGeneratorClass()) {}
  // The cast holds because the constructor passes PgGeneratorClass to the bed.
  TCustomPgSQLGenerator* Pg() const { return static_cast<TCustomPgSQLGenerator*>(generator.get()); }
  // K takes its value from the sequence inside the INSERT.
  void UseSequence() {
    // The key field is detected first, then given its sequence. SetReturnSequenceValue is what
    // adds RETURNING K, even without SetDMLRefresh.
    set->DetectKeyGeneratorField();
    Pg()->SetKeySequence("t_k_seq");
    Pg()->SetReturnSequenceValue(true);
  }
};

// A statement under the name the tests find it by. Each entry of Params reads as parameter name,
// old or new value, and marker, such as "Old_K old $2".
struct TGenerated {
  std::string Name;
  std::string SQL;
  std::vector<std::string> Params;
};

// Old K=1, A=2, B=3; new A=20 unless a case says otherwise.
std::vector<TGenerated> GeneratedStatements() {
  std::vector<TGenerated> result;
  auto add = [&](const std::string& name, PgBed& bed, TStatementType type, bool modifiedOnly = true) {
    const String sql = bed.Generate(type, -1, modifiedOnly);
    result.push_back({name, sql, bed.Params(sql)});
  };
  // Takes the old and the new value of each field. Only A differs, so the UPDATE sets A alone
  // while the INSERT still writes all three.
  auto edited = [](PgBed& bed) {
    bed.Set("K", 1, 1);
    bed.Set("A", 2, 20);
    bed.Set("B", 3, 3);
  };
  {
    // One bed makes four statements in a row, so numbering has to start again each time: the
    // INSERT ends at $3 and the UPDATE begins at $1.
    PgBed bed;
    edited(bed);
    add("insert", bed, stInsert);
    add("update", bed, stUpdate);
    add("delete", bed, stDelete);
    add("lock", bed, stLock);
  }
  {
    PgBed bed;
    add("insert of nothing", bed, stInsert);
    bed.Pg()->SetDMLRefresh(true);
    add("insert of nothing, refreshed", bed, stInsert);
  }
  {
    // K has no value of its own and is written as NEXTVAL, which takes no marker, so A becomes $1.
    PgBed bed;
    bed.UseSequence();
    bed.Set("A", Null(), 20);
    add("insert with the sequence", bed, stInsert);
  }
  {
    // The memo and blob columns are there to be left out: the expected RETURNING lists K and A
    // only.
    PgBed bed({{"K", dtInt32}, {"A", dtInt32}, {"M", dtMemo}, {"BL", dtBlob}});
    bed.Set("K", 1, 1);
    bed.Set("A", 2, 20);
    bed.Pg()->SetDMLRefresh(true);
    add("insert, refreshed", bed, stInsert);
    add("update, refreshed", bed, stUpdate);
  }
  return result;
}

TEST(PgSQLGenerator, StatementsOfAnEditedRecord) {
  // Compared by position, so the order must follow the add calls in GeneratedStatements. Markers
  // are numbered as they appear in the text, which puts A in SET before K in WHERE.
  const std::vector<TGenerated> expected = {
      {"insert",
       "INSERT INTO T\r\n  (K, A, B)\r\nVALUES\r\n  ($1, $2, $3)",
       {"K new $1", "A new $2", "B new $3"}},
      {"update", "UPDATE T\r\nSET\r\n  A = $1\r\nWHERE\r\n  K = $2", {"A new $1", "Old_K old $2"}},
      {"delete", "DELETE FROM T\r\nWHERE\r\n  K = $1", {"Old_K old $1"}},
      {"lock", "SELECT * FROM T\r\nWHERE\r\n  K = $1\r\nFOR UPDATE NOWAIT", {"Old_K old $1"}},
      {"insert of nothing", "INSERT INTO T DEFAULT VALUES", {}},
      {"insert of nothing, refreshed", "INSERT INTO T DEFAULT VALUES\r\nRETURNING\r\n  K, A, B", {}},
      {"insert with the sequence",
       "INSERT INTO T\r\n  (K, A)\r\nVALUES\r\n  (NEXTVAL('t_k_seq'), $1)\r\nRETURNING\r\n  K",
       {"A new $1"}},
      {"insert, refreshed",
       "INSERT INTO T\r\n  (K, A)\r\nVALUES\r\n  ($1, $2)\r\nRETURNING\r\n  K, A",
       {"K new $1", "A new $2"}},
      {"update, refreshed",
       "UPDATE T\r\nSET\r\n  A = $1\r\nWHERE\r\n  K = $2\r\nRETURNING\r\n  K, A",
       {"A new $1", "Old_K old $2"}},
  };
  const std::vector<TGenerated> generated = GeneratedStatements();
  // The loop indexes both lists, so unequal lengths must stop the test first.
  ASSERT_EQ(generated.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(generated[i].SQL, expected[i].SQL);
    EXPECT_EQ(generated[i].Params, expected[i].Params);
  }
}

TEST(PgSQLGenerator, KeyGeneratorIsNeverNullAndTruncateEmptiesTheTable) {
  PgBed bed;
  bed.UseSequence();
  // Neither field has a value, yet K does not count as null because the sequence will supply it.
  EXPECT_FALSE(bed.Pg()->IsNull(bed.Field("K"), false));
  EXPECT_TRUE(bed.Pg()->IsNull(bed.Field("A"), false));
  EXPECT_EQ(bed.Pg()->GenerateEmptyTableSQL("T"), "TRUNCATE TABLE T");
  // Generating the INSERT records the sequence field, and Clear has to forget it again.
  bed.Generate(stInsert);
  EXPECT_NE(bed.Pg()->SequenceField(), nullptr);
  bed.Pg()->Clear();
  EXPECT_EQ(bed.Pg()->SequenceField(), nullptr);
}

struct TRecCountCase {
  const char* query;
  const char* counted;  // the query as it stands inside the count
};

// FOR inside the parentheses of substring or overlay is part of the call, and FOR UPDATE inside a
// string or a comment is only text. Those stay, while an outer ORDER BY or lock clause goes.
const TRecCountCase kRecCountCases[] = {
    {"SELECT * FROM T", "SELECT * FROM T"},
    {"SELECT k, a FROM T ORDER BY a DESC FOR UPDATE", "SELECT k, a FROM T"},
    {"SELECT k FROM T FOR NO KEY UPDATE OF T NOWAIT", "SELECT k FROM T"},
    {"SELECT k FROM T WHERE a > 0 for share", "SELECT k FROM T WHERE a > 0"},
    {"SELECT substring(s FROM 1 FOR 3) AS p FROM T", "SELECT substring(s FROM 1 FOR 3) AS p FROM T"},
    {"SELECT overlay(s PLACING 'x' FROM 2 FOR 1) FROM T ORDER BY 1 FOR UPDATE",
     "SELECT overlay(s PLACING 'x' FROM 2 FOR 1) FROM T"},
    {"SELECT k FROM T WHERE s <> 'FOR UPDATE' /* FOR UPDATE */",
     "SELECT k FROM T WHERE s <> 'FOR UPDATE' /* FOR UPDATE */"},
};

TEST(PgSQLGenerator, RecordCountDropsOnlyTheOrderAndTheOuterLock) {
  for (const TRecCountCase& c : kRecCountCases) {
    SCOPED_TRACE(c.query);
    PgBed bed;
    bed.Service()->BaseSQL = c.query;
    EXPECT_EQ(bed.Pg()->GenerateRecCountSQL(true),
              std::string("SELECT count(*) FROM (\r") + c.counted + "\r) t");
    // The general path by statement type must give the same text as the direct call.
    EXPECT_EQ(bed.Generate(stRecCount), bed.Pg()->GenerateRecCountSQL(true));
  }
}

// ---- On the test bed -----------------------------------------------------------------------------

class PgGeneratedOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    connection_ = test::ConnectOmni();
    // A temporary table belongs to its session, so each test has its own. The serial column
    // creates t_k_seq, the sequence PgBed names, and the default of s lets rows be inserted
    // without it.
    Run("CREATE TEMP TABLE t (k serial PRIMARY KEY, a int, b int, m text, bl bytea, s text DEFAULT "
        "'abcdef')");
  }
  void Run(const String& sql) {
    auto query = MakeOwned<TCustomDADataSet>(nullptr);
    query->SetConnection(connection_.get());
    query->SQL()->SetText(sql);
    query->Execute();
  }
  std::vector<std::string> Rows(const String& sql) { return test::QueryRows(connection_.get(), sql); }

  // A generated statement with its markers replaced by the values given.
  static String Bound(String sql, const std::vector<std::string>& values) {
    // Goes from the highest marker down, since "$1" is also the beginning of "$10". The values are
    // spliced in as SQL text, so a string would need its own quotes.
    for (std::size_t n = values.size(); n > 0; --n) {
      const String marker = "$" + std::to_string(n);
      for (std::size_t at = sql.find(marker); at != String::npos; at = sql.find(marker, at))
        sql.replace(at, marker.size(), values[n - 1]);
    }
    return sql;
  }
  // Its rows; one that modifies runs inside a WITH, so its RETURNING rows come back as a query's.
  std::vector<std::string> Returning(const String& sql, const std::vector<std::string>& values) {
    const String bound = Bound(sql, values);
    // The lock statement is a SELECT and runs as it is. PostgreSQL can read from a modifying
    // statement in a WITH only if it has RETURNING, so the plain INSERT and DELETE go through Run
    // instead.
    return Rows(bound.rfind("SELECT", 0) == 0 ? bound : "WITH r AS (" + bound + ") SELECT * FROM r");
  }

  TOwned<TOmniConnection> connection_;
};

TEST_F(PgGeneratedOnServer, GeneratedStatementsRunAndReturnWhatTheyName) {
  const std::vector<TGenerated> generated = GeneratedStatements();
  // Finds a statement by its name; an unknown name is reported as a failure and gives an empty
  // text.
  auto sql = [&](const std::string& name) {
    for (const TGenerated& g : generated)
      if (g.Name == name) return g.SQL;
    ADD_FAILURE() << name;
    return std::string();
  };
  // The steps build on each other. This row takes 1 from the sequence and leaves a and b null, and
  // the next INSERT takes 2.
  EXPECT_EQ(Returning(sql("insert of nothing, refreshed"), {}), std::vector<std::string>{"1||"});
  EXPECT_EQ(Returning(sql("insert with the sequence"), {"20"}), std::vector<std::string>{"2"});
  // An explicit key of 7 leaves the sequence alone and gives the lock and the DELETE a row of
  // their own.
  Run(Bound(sql("insert"), {"7", "70", "700"}));
  EXPECT_EQ(Returning(sql("update, refreshed"), {"21", "2"}), std::vector<std::string>{"2|21"});
  // SELECT * returns all six columns: m and bl are null and s has its default, hence the empty
  // places before "abcdef".
  EXPECT_EQ(Returning(sql("lock"), {"7"}), std::vector<std::string>{"7|70|700|||abcdef"});
  Run(Bound(sql("delete"), {"7"}));
  EXPECT_EQ(Rows("SELECT k, a FROM t ORDER BY k"), (std::vector<std::string>{"1|", "2|21"}));
}

TEST_F(PgGeneratedOnServer, RecordCountsCountTheQuerysRows) {
  // Gives a the values 1 to 12 and s "row 1" to "row 12", so the conditions a > 0 and s <> 'FOR
  // UPDATE' keep every row and all cases count 12.
  Run("INSERT INTO t (a, s) SELECT g, 'row ' || g FROM generate_series(1, 12) g");
  for (const TRecCountCase& c : kRecCountCases) {
    SCOPED_TRACE(c.query);
    PgBed bed;
    bed.Service()->BaseSQL = c.query;
    EXPECT_EQ(Rows(bed.Pg()->GenerateRecCountSQL(true)), std::vector<std::string>{"12"});
  }
}

}  // namespace
}  // namespace halvoy
