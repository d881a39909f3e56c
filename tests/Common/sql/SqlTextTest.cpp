// Reading and rewriting the clauses of a SELECT statement: SQL in, SQL out, and the server runs
// every rewrite and returns the rows of a hand-written equivalent.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "Common/sql/SqlText.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// A dialect whose clause list goes on after ORDER, as the PostgreSQL dialect's does.
class TLimitParser : public TSQLParser {
  HALVOY_CLASS(TLimitParser, TSQLParser)
 public:
  using TSQLParser::TSQLParser;

 protected:
  // The base class sets itself up first and the clause list is replaced last, so the list given
  // here is the one this dialect ends up with.
  void InitParser() override {
    TSQLParser::InitParser();
    // SetClauses gets the address of this list, not a copy made here, so the list is static and
    // outlives the call. LIMIT, OFFSET and FOR stand after ORDER: that lets an ORDER BY list end
    // at LIMIT and lets a new ORDER BY go in front of it.
    static TClauseList clauses{lxWHERE, lxGROUP, lxHAVING, lxUNION,  lxUnassignedClause,
                               lxMINUS, lxORDER, lxLIMIT,  lxOFFSET, lxFOR};
    SetClauses(&clauses);
  }
};
HALVOY_CLASS_IMPL_META(TLimitParser, TSQLParser, TParserMetaOf<TLimitParser>)

TParserClass SQL() { return ParserClassOf<TSQLParser>(); }
TParserClass Limit() { return ParserClassOf<TLimitParser>(); }

// One call of Read and the text it must give. The rows of the table are brace lists filled by
// position, so a row that names a dialect must also spell out skipComments, and a new field
// belongs at the end.
struct ReadCase {
  String sql;
  Integer clause;  // lxORDER: GetOrderByClause
  String expected;
  bool skipComments = true;
  // Null stands for the plain dialect; Read puts SQL() in its place.
  TParserClass dialect = nullptr;
};

String Read(const ReadCase& c) {
  TParserClass cls = c.dialect != nullptr ? c.dialect : SQL();
  // ORDER has a reader of its own, which returns the list behind BY: "ORDER BY 1" gives "1", and
  // "ORDER a" without BY gives an empty text. GetClause returns everything after the first
  // keyword, so GROUP comes back as "BY a".
  if (c.clause == lxORDER) return GetOrderByClause(c.sql, cls);
  // The "&" marks a macro. In "WHERE &ORDER BY a" the word behind it is therefore not taken for
  // the ORDER keyword, and the whole "&ORDER BY a" belongs to the WHERE clause.
  return GetClause(c.sql, cls, c.skipComments, "&", c.clause);
}

// A clause found only in a sub-select or a WITH query counts as absent, and so does any clause of
// a text that is no SELECT; both read as empty. Blanks at the end of the text show a difference
// between the readers: FROM keeps them ("t  "), while the ORDER BY list loses them. "ORDER BY a
// LIMIT 5" reads as "a LIMIT 5" in the plain dialect, which has no LIMIT clause to stop at, and as
// "a" with Limit().
TEST(SqlText, ReadsClausesOfTheOuterSelect) {
  const std::vector<ReadCase> cases = {
      {"SELECT a FROM t WHERE x = 1", lxFROM, "t"},
      {"SELECT a FROM t WHERE x = 1", lxWHERE, "x = 1"},
      {"SELECT a FROM t  ", lxFROM, "t  "},
      {"WITH w AS (SELECT 1 FROM u WHERE k) SELECT * FROM w WHERE z", lxWHERE, "z"},
      {"SELECT * FROM t WHERE &WHERE", lxWHERE, "&WHERE"},
      {"SELECT * FROM t WHERE &ORDER BY a", lxWHERE, "&ORDER BY a"},
      {"SELECT * FROM (SELECT * FROM u WHERE a) x ORDER BY 1", lxWHERE, ""},
      {"SELECT * FROM (SELECT * FROM u WHERE a) x ORDER BY 1", lxORDER, "1"},
      {"SELECT * FROM (SELECT * FROM u WHERE a) x ORDER BY 1", lxFROM, "(SELECT * FROM u WHERE a) x"},
      {"SELECT a FROM t /* c */ WHERE x", lxFROM, "t /* c */", false},
      {"SELECT a FROM t /* c */ WHERE x", lxFROM, "t", true},
      {"SELECT a, count(*) FROM t GROUP BY a HAVING count(*) > 1", lxGROUP, "BY a"},
      {"SELECT * FROM t WHERE(a = 1)OR(b = 2)", lxWHERE, "(a = 1)OR(b = 2)"},
      {"SELECT * FROM t ORDER BY CASE WHEN a THEN 1 ELSE 2 END, b ", lxORDER,
       "CASE WHEN a THEN 1 ELSE 2 END, b"},
      {"SELECT * FROM t ORDER BY a LIMIT 5", lxORDER, "a LIMIT 5"},
      {"SELECT * FROM t ORDER BY a LIMIT 5", lxORDER, "a", true, Limit()},
      {"SELECT * FROM t ORDER a", lxORDER, ""},
      {"UPDATE t SET a = 1 WHERE b = 2", lxWHERE, ""},
      {"", lxFROM, ""},
      {"SELECT * FROM", lxFROM, ""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing rows, each with
  // its SQL and clause number.
  for (const ReadCase& c : cases) EXPECT_EQ(Read(c), c.expected) << c.sql << " / " << c.clause;
}

enum Op { kAdd, kSetWhere, kSetOrder };

// One rewrite, checked twice: its text against expected, and its rows on the server against those
// of equivalent. The fields are filled by position, so a row that sets skipComments or dialect has
// to give ordered as well.
struct EditCase {
  const char* name;
  Op op;
  String sql;
  // The condition for kAdd, the new clause for kSetWhere, or the column list for kSetOrder. An
  // empty text removes the clause for the two set operations, while a blank condition leaves the
  // SQL as it was for kAdd.
  String arg;
  String expected;
  String equivalent;  // runs on the server with the same rows; empty: not valid SQL
  // True where the row order is part of the result. Otherwise both row sets are sorted before they
  // are compared.
  bool ordered = false;
  // Decides on which side of a trailing comment the new text goes: before "-- note" with true,
  // after it with false. It has no effect on kSetOrder.
  bool skipComments = true;
  TParserClass dialect = nullptr;
};

String Edit(const EditCase& c) {
  TParserClass cls = c.dialect != nullptr ? c.dialect : SQL();
  switch (c.op) {
    // The old condition is put in brackets, so an OR inside it cannot take in the new one: "a = 1"
    // becomes "(a = 1) AND c = 2". If the old condition ends in an inline comment that is kept,
    // the closing bracket goes on the next line, or the comment would swallow it.
    case kAdd: return AddWhereCondition(c.sql, c.arg, cls, "&", c.skipComments);
    // Unlike kAdd, this drops the old condition. A clause that is new to the text follows its
    // layout: after a blank in a one-line text, on an indented line of its own in a text laid out
    // in lines.
    case kSetWhere: return SetWhereClause(c.sql, c.arg, cls, c.skipComments);
    // The columns come in separated by semicolons and go out separated by commas, so "b;c" gives
    // "ORDER BY b,c".
    case kSetOrder: return SetOrderByClause(c.sql, c.arg, cls);
  }
  // Reached only by a value outside the three operations.
  return {};
}

const std::vector<EditCase>& EditCases() {
  // Built at the first call, so Limit() runs when a test asks for the cases and not during static
  // initialization. Both tests below walk this one table, so the text that is compared is also the
  // text the server runs.
  static const std::vector<EditCase> cases = {
      // Adding a condition.
      {"condition joins a WHERE clause", kAdd, "SELECT * FROM t WHERE a = 1 ORDER BY b", "c = 2",
       "SELECT * FROM t WHERE (a = 1) AND c = 2  ORDER BY b",
       "SELECT * FROM t WHERE a = 1 AND c = 2 ORDER BY b", true},
      {"condition makes a WHERE clause", kAdd, "SELECT * FROM t ORDER BY b", "c = 2",
       "SELECT * FROM t\r\nWHERE c = 2  ORDER BY b", "SELECT * FROM t WHERE c = 2 ORDER BY b", true},
      {"condition before the terminator", kAdd, "SELECT * FROM t;", "c = 2",
       "SELECT * FROM t\r\nWHERE c = 2 ;", "SELECT * FROM t WHERE c = 2"},
      {"condition after an inline comment", kAdd, "SELECT * FROM t WHERE a = 1 -- note\r\nORDER BY b",
       "c = 2", "SELECT * FROM t WHERE (a = 1 -- note\r\n) AND c = 2 \r\nORDER BY b",
       "SELECT * FROM t WHERE a = 1 AND c = 2 ORDER BY b", true, false},
      {"condition before a skipped comment", kAdd, "SELECT * FROM t WHERE a = 1 -- note\r\nORDER BY b",
       "c = 2", "SELECT * FROM t WHERE (a = 1) AND c = 2  -- note\r\nORDER BY b",
       "SELECT * FROM t WHERE a = 1 AND c = 2 ORDER BY b", true, true},
      {"condition after a trailing comment", kAdd, "SELECT * FROM t -- note", "c = 2",
       "SELECT * FROM t -- note\r\nWHERE c = 2 ", "SELECT * FROM t WHERE c = 2", false, false},
      {"condition in the outer select after WITH", kAdd,
       "WITH w AS (SELECT * FROM u WHERE k = 1) SELECT * FROM w WHERE a > 0", "w < 2",
       "WITH w AS (SELECT * FROM u WHERE k = 1) SELECT * FROM w WHERE (a > 0) AND w < 2 ",
       "SELECT * FROM u WHERE k = 1 AND a > 0 AND w < 2"},
      {"condition after a sub-select in FROM", kAdd,
       "SELECT * FROM (SELECT * FROM t WHERE a = 1) x ORDER BY 2", "c = 2",
       "SELECT * FROM (SELECT * FROM t WHERE a = 1) x\r\nWHERE c = 2  ORDER BY 2",
       "SELECT * FROM t WHERE a = 1 AND c = 2 ORDER BY 2", true},
      {"condition before GROUP BY", kAdd, "SELECT a, count(*) FROM t GROUP BY a", "c = 2",
       "SELECT a, count(*) FROM t\r\nWHERE c = 2  GROUP BY a",
       "SELECT a, count(*) FROM t WHERE c = 2 GROUP BY a"},
      {"condition fills an empty WHERE", kAdd, "SELECT * FROM t WHERE", "c = 2",
       "SELECT * FROM t WHERE c = 2", "SELECT * FROM t WHERE c = 2"},
      {"condition next to a macro", kAdd, "SELECT * FROM t WHERE &WHERE", "c = 2",
       "SELECT * FROM t WHERE (&WHERE) AND c = 2 ", ""},
      {"condition with a bracket before ORDER", kAdd, "SELECT * FROM t WHERE (a = 1)ORDER BY b", "c = 2",
       "SELECT * FROM t WHERE ((a = 1)) AND c = 2 ORDER BY b",
       "SELECT * FROM t WHERE a = 1 AND c = 2 ORDER BY b", true},
      {"blank condition", kAdd, "SELECT * FROM t", "  ", "SELECT * FROM t", "SELECT * FROM t"},
      {"condition on no SELECT", kAdd, "UPDATE t SET a = 1", "c = 2", "UPDATE t SET a = 1", ""},

      // Replacing and removing the WHERE clause.
      {"WHERE removed before ORDER BY", kSetWhere, "SELECT * FROM t WHERE a = 1 ORDER BY b", "",
       "SELECT * FROM t ORDER BY b", "SELECT * FROM t ORDER BY b", true},
      {"WHERE removed at the end", kSetWhere, "SELECT * FROM t WHERE a = 1", "", "SELECT * FROM t",
       "SELECT * FROM t"},
      {"WHERE replaced", kSetWhere, "SELECT * FROM t WHERE a = 1 ORDER BY b", "c = 2",
       "SELECT * FROM t WHERE c = 2 ORDER BY b", "SELECT * FROM t WHERE c = 2 ORDER BY b", true},
      {"WHERE added before ORDER BY", kSetWhere, "SELECT * FROM t ORDER BY b", "c = 2",
       "SELECT * FROM t WHERE c = 2 ORDER BY b", "SELECT * FROM t WHERE c = 2 ORDER BY b", true},
      {"WHERE added in a text laid out in lines", kSetWhere, "SELECT *\r\nFROM t\r\nORDER BY b", "c = 2",
       "SELECT *\r\nFROM t\r\n  WHERE c = 2\r\nORDER BY b", "SELECT * FROM t WHERE c = 2 ORDER BY b", true},
      {"WHERE removed when ORDER follows a bracket", kSetWhere, "SELECT * FROM t WHERE (a = 1)ORDER BY b", "",
       "SELECT * FROM t ORDER BY b", "SELECT * FROM t ORDER BY b", true},
      {"WHERE replaced when ORDER follows a bracket", kSetWhere, "SELECT * FROM t WHERE (a = 1)ORDER BY b",
       "c = 2", "SELECT * FROM t WHERE c = 2 ORDER BY b", "SELECT * FROM t WHERE c = 2 ORDER BY b", true},
      {"WHERE added when ORDER follows a bracket", kSetWhere, "SELECT b FROM t JOIN u USING (a)ORDER BY b",
       "c = 2", "SELECT b FROM t JOIN u USING (a) WHERE c = 2 ORDER BY b",
       "SELECT b FROM t, u WHERE t.a = u.a AND c = 2 ORDER BY b", true},
      {"WHERE of the outer select after WITH", kSetWhere,
       "WITH w AS (SELECT * FROM u WHERE k = 1) SELECT * FROM w WHERE a > 1", "w = 2",
       "WITH w AS (SELECT * FROM u WHERE k = 1) SELECT * FROM w WHERE w = 2",
       "SELECT * FROM u WHERE k = 1 AND w = 2"},
      {"WHERE removed before GROUP BY", kSetWhere, "SELECT a FROM t WHERE c = 2 GROUP BY a", "",
       "SELECT a FROM t GROUP BY a", "SELECT DISTINCT a FROM t"},
      {"WHERE added before the terminator", kSetWhere, "SELECT * FROM t;", "c = 2",
       "SELECT * FROM t WHERE c = 2;", "SELECT * FROM t WHERE c = 2"},
      {"WHERE removed before the terminator", kSetWhere, "SELECT * FROM t WHERE a = 1 ;", "",
       "SELECT * FROM t ;", "SELECT * FROM t"},
      {"WHERE added after an inline comment", kSetWhere, "SELECT * FROM t -- note\nORDER BY b", "c = 2",
       "SELECT * FROM t -- note\r\n  WHERE c = 2\nORDER BY b", "SELECT * FROM t WHERE c = 2 ORDER BY b", true,
       false},
      {"WHERE on no SELECT", kSetWhere, "DELETE FROM t WHERE a = 1", "", "DELETE FROM t WHERE a = 1", ""},

      // Setting the ORDER BY list.
      {"ORDER BY replaced before LIMIT", kSetOrder, "SELECT * FROM t ORDER BY a DESC LIMIT 5", "b;c",
       "SELECT * FROM t ORDER BY b,c LIMIT 5", "SELECT * FROM t ORDER BY b, c LIMIT 5", true},
      {"ORDER BY added", kSetOrder, "SELECT * FROM t", "b;c", "SELECT * FROM t ORDER BY b,c",
       "SELECT * FROM t ORDER BY b, c", true},
      {"ORDER BY added in a text laid out in lines", kSetOrder, "SELECT *\r\nFROM t", "b;c",
       "SELECT *\r\nFROM t\r\n  ORDER BY b,c", "SELECT * FROM t ORDER BY b, c", true},
      {"ORDER BY with CASE replaced", kSetOrder,
       "SELECT * FROM t ORDER BY CASE WHEN a = 1 THEN 1 ELSE 2 END, b LIMIT 3", "b",
       "SELECT * FROM t ORDER BY b LIMIT 3", "SELECT * FROM t ORDER BY b LIMIT 3", true},
      {"ORDER BY removed", kSetOrder, "SELECT * FROM t ORDER BY b DESC", "", "SELECT * FROM t",
       "SELECT * FROM t"},
      {"ORDER BY removed before LIMIT", kSetOrder, "SELECT a FROM t ORDER BY a LIMIT 9", "",
       "SELECT a FROM t LIMIT 9", "SELECT a FROM t"},
      {"ORDER BY before the terminator", kSetOrder, "SELECT * FROM t ORDER BY a;", "b",
       "SELECT * FROM t ORDER BY b;", "SELECT * FROM t ORDER BY b", true},
      {"ORDER BY added before the terminator", kSetOrder, "SELECT * FROM t;", "b",
       "SELECT * FROM t ORDER BY b;", "SELECT * FROM t ORDER BY b", true},
      {"ORDER BY of a sub-select stays", kSetOrder, "SELECT * FROM (SELECT * FROM t ORDER BY a, b LIMIT 2) x",
       "b", "SELECT * FROM (SELECT * FROM t ORDER BY a, b LIMIT 2) x ORDER BY b",
       "SELECT * FROM t WHERE a = 1 AND b < 4 ORDER BY b", true},
      {"ORDER BY replaced when LIMIT follows a bracket", kSetOrder, "SELECT * FROM t ORDER BY (b)LIMIT 2",
       "c;b", "SELECT * FROM t ORDER BY c,b LIMIT 2", "SELECT * FROM t ORDER BY c, b LIMIT 2", true},
      {"ORDER BY removed when LIMIT follows a bracket", kSetOrder, "SELECT a FROM t ORDER BY (b)LIMIT 9", "",
       "SELECT a FROM t LIMIT 9", "SELECT a FROM t"},
      {"ORDER BY added before a later clause of the dialect", kSetOrder, "SELECT * FROM t LIMIT 2", "b",
       "SELECT * FROM t ORDER BY b LIMIT 2", "SELECT * FROM t ORDER BY b LIMIT 2", true, true, Limit()},
      {"ORDER BY added at the end in the plain dialect", kSetOrder, "SELECT * FROM t LIMIT 2", "b",
       "SELECT * FROM t LIMIT 2 ORDER BY b", ""},
      {"ORDER BY after WITH", kSetOrder, "WITH w AS (SELECT * FROM u ORDER BY a) SELECT * FROM w ORDER BY a",
       "w", "WITH w AS (SELECT * FROM u ORDER BY a) SELECT * FROM w ORDER BY w", "SELECT * FROM u ORDER BY w",
       true},
      {"ORDER without BY is no ORDER BY clause", kSetOrder, "SELECT * FROM t ORDER a", "b",
       "SELECT * FROM t ORDER a ORDER BY b", ""},
      {"ORDER BY on no SELECT", kSetOrder, "DELETE FROM t", "b", "DELETE FROM t", ""},
  };
  return cases;
}

// The comparison is exact down to blanks and line breaks. In "c = 2  ORDER BY b" one blank is
// added behind the condition and the other was already there; after "(a = 1)ORDER" only the added
// one remains, and it keeps the condition apart from ORDER.
TEST(SqlText, EditsGiveTheExpectedText) {
  for (const EditCase& c : EditCases()) EXPECT_EQ(Edit(c), c.expected) << c.name;
}

// The fixture tables of the server check, in a schema of their own.
void CreateFixture() {
  static bool created = false;
  if (created) return;
  // The cases lean on these values. In t, b has no duplicates, so sorting by it gives one order
  // only. Three rows have a = 1, four have c = 2 and two have both, so a lost condition shows.
  // LIMIT 9 exceeds the six rows and cuts nothing. "ORDER BY a, b LIMIT 2" picks b = 1 and 3, the
  // rows of "a = 1 AND b < 4".
  test::EnsureSchema(
      "sqltext",
      "CREATE TABLE sqltext.t (a int, b int, c int, x int, z int, k text);"
      "INSERT INTO sqltext.t VALUES (1, 3, 2, 1, 1, 'p'), (1, 1, 2, 0, 0, 'q'), (2, 2, 2, 1, 0, 'r'),"
      " (3, 5, 1, 1, 1, 's'), (1, 4, 1, 0, 1, 't'), (2, 6, 2, 0, 1, 'u');"
      "CREATE TABLE sqltext.u (a int, k int, w int);"
      "INSERT INTO sqltext.u VALUES (1, 1, 1), (2, 0, 5), (3, 1, 2), (4, 1, 1);");
  // Set only after the schema call has returned, so an exception there leaves the next caller to
  // try again.
  created = true;
}

using Rows = std::vector<test::PsqlRow>;

// The rows of both statements from one session; a line break ends each, so a trailing inline
// comment ends with its statement.
std::pair<Rows, Rows> ServerRows(const String& first, const String& second, bool ordered) {
  const String separator = "#second#";
  // The search path lets the cases name t and u without a schema. A rewrite that already ends in a
  // semicolon is followed by an empty statement, which returns no rows.
  const Rows rows = test::PsqlRows("SET search_path TO sqltext;\n" + first + "\n;SELECT '" + separator +
                                   "';\n" + second + "\n;");
  std::pair<Rows, Rows> result;
  Rows* target = &result.first;
  for (const test::PsqlRow& row : rows) {
    // The marker row switches the target and is itself dropped. The size test comes first, so
    // row[0] is not read from an empty row. No fixture value may equal the marker.
    if (row.size() == 1 && row[0] == separator)
      target = &result.second;
    else
      target->push_back(row);
  }
  // Without ORDER BY the server may return rows in any order. Sorting keeps duplicates, so "SELECT
  // a FROM t" must still give 1 three times, which a comparison of sets would miss.
  if (!ordered) {
    std::sort(result.first.begin(), result.first.end());
    std::sort(result.second.begin(), result.second.end());
  }
  return result;
}

TEST(SqlText, ServerRunsEveryRewriteWithTheRowsOfItsEquivalent) {
  HALVOY_REQUIRE_PG();
  CreateFixture();
  for (const EditCase& c : EditCases()) {
    // This also keeps the UPDATE and DELETE texts, which come back unchanged, away from the
    // server, where they would alter the tables the other cases read.
    if (c.equivalent.empty()) continue;
    const String rewritten = Edit(c);
    const auto [actual, expected] = ServerRows(rewritten, c.equivalent, c.ordered);
    // Two empty results would be equal and prove nothing, so a new case needs an equivalent that
    // finds at least one fixture row.
    EXPECT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(actual, expected) << c.name << ": " << rewritten;
  }
}

}  // namespace
}  // namespace halvoy
