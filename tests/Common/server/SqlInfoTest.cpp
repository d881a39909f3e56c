// A dialect's names and what it reads out of a SELECT: tables of cases, and the server as the
// judge of the names it would give the same identifiers, object names, tables and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "Common/server/DalSqlInfo.h"
#include "platform/rtl/StringList.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestSqlInfo.h"

namespace halvoy {
namespace {

using test::TTestSQLInfo;

// Korean text in code page 949: two bytes per syllable, both at 0x80 or above.
const String kKoreanName = "\xC8\xAF\xC0\xDA";  // 환자

// An unquoted name needs no quotes only if the dialect's folding gives back the same name. So ABC
// passes with icUpper but needs quotes with icLower, which would read it as abc, while icMixed
// keeps both ABC and abc. A digit, an underscore or a dollar sign may follow a letter but not
// start the name, and the empty name needs no quotes in any of the three cases.
TEST(SqlInfo, QuotesNeededByIdentifierCase) {
  struct Case {
    String name;
    bool upper, lower, mixed;  // the answer with identifier case 0, 1 and 2
  };
  const std::vector<Case> cases = {
      {"", false, false, false},      {"ABC", false, true, false},     {"abc", true, false, false},
      {"MyTable", true, true, false}, {"_x", true, true, true},        {"x1$", true, false, false},
      {"X1$_", false, true, false},   {"1abc", true, true, true},      {"$a", true, true, true},
      {"a b", true, true, true},      {"a-b", true, true, true},       {"a.b", true, true, true},
      {"\"a\"", true, true, true},    {kKoreanName, true, true, true}, {"a" + kKoreanName, true, true, true},
  };
  for (const Case& c : cases) {
    // The info is asked about the raw text. A name that already carries quotes is therefore
    // answered with true, since the quote character itself is not allowed in a bare name.
    EXPECT_EQ(TTestSQLInfo(icUpper).QuotesNeeded(c.name), c.upper) << c.name;
    EXPECT_EQ(TTestSQLInfo(icLower).QuotesNeeded(c.name), c.lower) << c.name;
    EXPECT_EQ(TTestSQLInfo(icMixed).QuotesNeeded(c.name), c.mixed) << c.name;
  }
}

// Quote adds a pair only if the text is not already enclosed in one, so quoting twice changes
// nothing. A single quote character is not a pair: its one character cannot be both the opening
// and the closing quote, so it is wrapped, and UnQuote leaves it as it is. QuoteIfNeeded differs
// from Quote in the rows abc and the empty name, which stay bare.
TEST(SqlInfo, QuotesAndUnquotes) {
  const TTestSQLInfo info(icLower);
  struct Case {
    String name, quoted, unquoted, quotedIfNeeded;
  };
  const std::vector<Case> cases = {
      {"abc", "\"abc\"", "abc", "abc"},
      {"Abc", "\"Abc\"", "Abc", "\"Abc\""},
      {"\"abc\"", "\"abc\"", "abc", "\"abc\""},
      {"\"", "\"\"\"", "\"", "\"\"\""},
      {"\"\"", "\"\"", "", "\"\""},
      {"", "\"\"", "", ""},
      {"\"a", "\"\"a\"", "\"a", "\"\"a\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info.Quote(c.name), c.quoted) << c.name;
    EXPECT_EQ(info.UnQuote(c.name), c.unquoted) << c.name;
    EXPECT_EQ(info.QuoteIfNeeded(c.name), c.quotedIfNeeded) << c.name;
  }
  EXPECT_EQ(info.QuoteWith("a", '[', ']'), "[a]");
  // Unlike Quote, the literal form does not look for quotes already there: it doubles each inner
  // one and then wraps the whole. Two quotes become four, and the outer pair makes six, so the
  // result must not be passed through a second time.
  EXPECT_EQ(TSQLInfo::QuoteStringLiteral("it's"), "'it''s'");
  EXPECT_EQ(TSQLInfo::QuoteStringLiteral("''"), "''''''");
  EXPECT_EQ(TSQLInfo::QuoteStringLiteral(""), "''");
}

// Each part between dots is handled alone, by whether it arrives quoted. A quoted part keeps its
// letters, and unquote strips its quotes. A bare part is quoted as written with quoteNames;
// otherwise it is folded, and then quoted if it still needs it and unquote is off. With icLower,
// My Table becomes "my table", or my table with unquote.
TEST(SqlInfo, NormalizesNamesPartByPart) {
  struct Case {
    Integer identCase;
    String name;
    // With both flags set, unquote acts only on parts that came in quoted: MyTable gains quotes,
    // while "mytable" loses them.
    bool quoteNames, unquote;
    String expected;
  };
  const std::vector<Case> cases = {
      {icLower, "MyTable", false, false, "mytable"},
      {icUpper, "MyTable", false, false, "MYTABLE"},
      {icMixed, "MyTable", false, false, "MyTable"},
      {icLower, "MyTable", true, false, "\"MyTable\""},
      {icLower, "MyTable", false, true, "mytable"},
      {icLower, "MyTable", true, true, "\"MyTable\""},
      {icLower, "\"My Table\"", false, false, "\"My Table\""},
      {icLower, "\"My Table\"", false, true, "My Table"},
      {icLower, "\"My Table\"", true, false, "\"My Table\""},
      {icLower, "\"mytable\"", false, false, "\"mytable\""},
      {icLower, "\"mytable\"", false, true, "mytable"},
      {icLower, "\"mytable\"", true, true, "mytable"},
      {icLower, "\"MyTable\"", false, true, "MyTable"},
      {icLower, "My Table", false, false, "\"my table\""},
      {icLower, "My Table", false, true, "my table"},
      {icLower, "s.\"a.b\"", false, false, "s.\"a.b\""},
      {icLower, "S.\"a.b\"", false, true, "s.a.b"},
      {icLower, "\"a.b\".T", false, false, "\"a.b\".t"},
      {icLower, "\"A\".\"B\"", false, true, "A.B"},
      {icUpper, "cat.Sch.tab", false, false, "CAT.SCH.TAB"},
      {icUpper, "cat.Sch.tab", true, false, "\"cat\".\"Sch\".\"tab\""},
      {icLower, kKoreanName, false, false, "\"" + kKoreanName + "\""},
      {icLower, "A" + kKoreanName, false, true, "a" + kKoreanName},
      {icLower, "", true, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTestSQLInfo(c.identCase).NormalizeName(c.name, c.quoteNames, c.unquote), c.expected)
        << c.name << " case " << c.identCase << " quote " << c.quoteNames << " unquote " << c.unquote;
  }
  // Other quotes than the dialect's are recognised as quotes too.
  EXPECT_EQ(TTestSQLInfo(icLower).NormalizeNameWith("[A b].C", '[', ']', false, false), "[A b].c");
  EXPECT_EQ(TTestSQLInfo(icLower).NormalizeNameWith("[A b].C", '[', ']', false, true), "A b.c");
  // Quoting keeps the written case, so C stays a capital here although the dialect folds to lower
  // case, and each part gets a bracket pair of its own.
  EXPECT_EQ(TTestSQLInfo(icLower).NormalizeNameWith("x.C", '[', ']', true, false), "[x].[C]");
}

// The last part is the object, the one before it the schema and the one before that the catalog;
// parts further left are dropped, so x.c.s.t gives c, s and t. Dots inside quotes do not split,
// and a doubled quote does not end the quoted part. The parts keep their quotes, so callers that
// want the bare name must still normalise them.
TEST(SqlInfo, SplitsObjectNamesFromTheRight) {
  struct Case {
    String name;
    String catalog, schema, object;
  };
  const std::vector<Case> cases = {
      {"t", "", "", "t"},
      {"s.t", "", "s", "t"},
      {"c.s.t", "c", "s", "t"},
      {"x.c.s.t", "c", "s", "t"},
      {"\"a.b\".t", "", "\"a.b\"", "t"},
      {"\"a.b\".\"t.u\"", "", "\"a.b\"", "\"t.u\""},
      {"\"a\"\".b\".t", "", "\"a\"\".b\"", "t"},
      {".t", "", "", "t"},
      {"s.", "", "s", ""},
      {"", "", "", ""},
  };
  const TTestSQLInfo info(icLower);
  for (const Case& c : cases) {
    TSQLObjectInfo parts;
    // A leftover value shows that the split also resets the field it has nothing to put into. A
    // caller may thus reuse one structure for several names without carrying a link over.
    parts.DBLink = "stale";
    info.SplitObjectName(c.name, parts);
    EXPECT_EQ(parts.Catalog, c.catalog) << c.name;
    EXPECT_EQ(parts.Schema, c.schema) << c.name;
    EXPECT_EQ(parts.Name, c.object) << c.name;
    EXPECT_EQ(parts.DBLink, "") << c.name;
  }
}

// The last argument chooses between names as written and normalised ones: with true, "Id" loses
// its quotes but keeps its case and Name is folded to name; with false both stay untouched. Blanks
// round an entry are trimmed and empty entries dropped, so b,, c yields two names.
TEST(SqlInfo, NameListsSplitAtCommasAndSemicolons) {
  const TTestSQLInfo info(icLower);
  TOwned<TStringList> list = MakeOwned<TStringList>();
  // This entry must be gone after the call: NamesToList replaces what the list holds and does not
  // append to it.
  list->Add("stale");
  info.NamesToList("  a ; b,, c  ", list.get(), true);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Strings(0), "a");
  EXPECT_EQ(list->Strings(1), "b");
  EXPECT_EQ(list->Strings(2), "c");

  info.NamesToList("\"Id\", Name;\"x y\"", list.get(), true);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Strings(0), "Id");
  EXPECT_EQ(list->Strings(1), "name");
  EXPECT_EQ(list->Strings(2), "x y");

  info.NamesToList("\"Id\", Name", list.get(), false);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(0), "\"Id\"");
  EXPECT_EQ(list->Strings(1), "Name");

  info.NamesToList(" ; , ", list.get(), true);
  EXPECT_EQ(list->Count(), 0);

  list->Clear();
  for (const char* name : {"Id", "name", "\"x y\"", "x y"}) list->Add(name);
  // In this direction the flag folds bare names and adds quotes where they are needed, so x y and
  // "x y" come out alike. A bare Id counts as unquoted and becomes id; its capital survives only
  // if the entry still has its quotes. Without the flag the entries are joined as they stand.
  EXPECT_EQ(info.NamesFromList(list.get(), true, ", "), "id, name, \"x y\", \"x y\"");
  EXPECT_EQ(info.NamesFromList(list.get(), false, ";"), "Id;name;\"x y\";x y");
}

// ---------------------------------------------------------------------------------------------
// Tables of a FROM list

using TableList = std::vector<std::pair<String, String>>;  // name, alias

// The list is new for each call, so whatever one read passes on to the next comes from the parsing
// side and not from here. The helper uses EXPECT because the ASSERT macros can only be used in
// functions that return void.
TableList ParseTables(const TSQLInfo& info, const String& sql) {
  TOwned<TDalTablesInfo> tables = MakeOwned<TDalTablesInfo>(TableInfoClassOf<TDalTableInfo>());
  info.ParseTablesInfo(sql, tables.get());
  TableList result;
  for (Integer i = 0; i < tables->GetCount(); ++i) {
    EXPECT_EQ(tables->GetItem(i)->Index(), i);
    result.emplace_back(tables->GetItem(i)->TableName(), tables->GetItem(i)->TableAlias());
  }
  return result;
}

// One statement and the name and alias pairs that a lower case dialect without ONLY must read from
// it, in the order of the text. An empty alias means that none was written.
struct TablesCase {
  String sql;
  TableList expected;
  // As the default is true, a new case is also sent to the server, where it must be valid against
  // the tables of CreateFixture. Cases that expect no tables are not sent, whatever this says.
  bool serverAgrees = true;  // the server plans a scan of each of these tables, and of no other
};

// Three tests share these cases: the plain read, the comparison with the server, and the one that
// cuts each text at every byte. The last uses only the texts, so a long statement added here costs
// a read for each of its bytes times the number of ends. The expected tables are those of the
// outer FROM list: subqueries and the bodies of WITH name none, but a reference to a WITH name
// counts as a table.
std::vector<TablesCase> TablesCases() {
  return {
      {"SELECT * FROM srv_a x JOIN srv_b ON x.id = srv_b.id, (SELECT 1) s WHERE 1=1",
       {{"srv_a", "x"}, {"srv_b", ""}}},
      {"SELECT * FROM srv_a", {{"srv_a", ""}}},
      {"select * from srv_a", {{"srv_a", ""}}},
      {"SELECT * FROM srv_a AS x", {{"srv_a", "x"}}},
      {"SELECT * FROM srv_a, srv_b y, srv_c AS z WHERE srv_a.id = y.id",
       {{"srv_a", ""}, {"srv_b", "y"}, {"srv_c", "z"}}},
      {"SELECT * FROM srv_a x LEFT OUTER JOIN srv_b y ON x.id = y.id RIGHT JOIN srv_c ON srv_c.id = y.id",
       {{"srv_a", "x"}, {"srv_b", "y"}, {"srv_c", ""}}},
      {"SELECT * FROM srv_a x INNER JOIN srv_b y ON (x.id = y.id AND y.v IN (SELECT v FROM srv_c)) "
       "FULL JOIN srv_c z ON z.id = x.id",
       {{"srv_a", "x"}, {"srv_b", "y"}, {"srv_c", "z"}},
       false},
      {"SELECT * FROM srvinfo.srv_a t ORDER BY 1", {{"srvinfo.srv_a", "t"}}},
      {"SELECT \"Q\".id FROM \"srv_a\" \"Q\" GROUP BY 1", {{"\"srv_a\"", "\"Q\""}}},
      {"SELECT * FROM (srv_a x JOIN srv_b y ON x.id = y.id) WHERE x.id > 0",
       {{"srv_a", "x"}, {"srv_b", "y"}}},
      {"SELECT * FROM (srv_a x JOIN (srv_b y JOIN srv_c z ON y.id = z.id) ON x.id = y.id)",
       {{"srv_a", "x"}, {"srv_b", "y"}, {"srv_c", "z"}}},
      {"WITH w AS (SELECT * FROM srv_c) SELECT * FROM srv_a, w WHERE srv_a.id = w.id",
       {{"srv_a", ""}, {"w", ""}},
       false},
      // A WITH in brackets names the same tables as without them; a bracketed SELECT names none.
      {"/* list */ ( (WITH w AS (SELECT * FROM srv_c) SELECT * FROM srv_a, w WHERE srv_a.id = w.id))",
       {{"srv_a", ""}, {"w", ""}},
       false},
      {"(SELECT * FROM srv_a) UNION (SELECT * FROM srv_b)", {}, false},
      {"((SELECT * FROM srv_a))", {}, false},
      {"(WITH w AS (SELECT * FROM srv_a) SELECT * FROM w) ORDER BY 1 LIMIT 2", {{"w", ""}}, false},
      {"(WITH RECURSIVE t(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM t WHERE n < 3) SELECT n FROM t)",
       {{"t", ""}},
       false},
      {"(WITH w AS (SELECT * FROM srv_a) SELECT * FROM w", {{"w", ""}}, false},
      {"((", {}, false},
      {"", {}, false},
      {"SELECT (SELECT max(id) FROM srv_c) FROM srv_a /* , srv_b */ -- , srv_c\n", {{"srv_a", ""}}, false},
      // A table without alias stands for every later alias of the same table.
      {"SELECT * FROM srv_a, srv_a x, srv_a", {{"srv_a", ""}}, false},
      {"SELECT * FROM srv_a x, srv_a, srv_a x", {{"srv_a", "x"}, {"srv_a", ""}}, false},
      {"SELECT * FROM generate_series(1, 3) g, srv_a", {{"srv_a", ""}}, false},
      {"SELECT * FROM srv_a UNION SELECT * FROM srv_b", {{"srv_a", ""}}, false},
      {"SELECT * FROM (SELECT * FROM srv_b) q, srv_a x", {{"srv_a", "x"}}, false},
      // Bytes of a double-byte text always need quotes, so such a name is kept quoted.
      {"SELECT * FROM " + kKoreanName + " k, " + kKoreanName,
       {{"\"" + kKoreanName + "\"", "k"}, {"\"" + kKoreanName + "\"", ""}},
       false},
      {"SELECT 1", {}},
      {"UPDATE srv_a SET v = 1", {}},
      {"", {}},
  };
}

TEST(SqlInfo, ReadsTheTablesOfTheOuterFromList) {
  const TTestSQLInfo info(icLower);
  for (const TablesCase& c : TablesCases()) EXPECT_EQ(ParseTables(info, c.sql), c.expected) << c.sql;

  // A dialect with table inheritance reads ONLY as a prefix; others take it for a name.
  EXPECT_EQ(ParseTables(TTestSQLInfo(icLower, true), "SELECT * FROM ONLY srv_a x"),
            (TableList{{"srv_a", "x"}}));
  // ONLY is folded like any other name and srv_a falls into the place of the alias. The x left
  // over adds nothing.
  EXPECT_EQ(ParseTables(info, "SELECT * FROM ONLY srv_a x"), (TableList{{"only", "srv_a"}}));
  // Names and aliases come out as the dialect normalises them.
  EXPECT_EQ(ParseTables(TTestSQLInfo(icUpper), "SELECT * FROM Srv_A x"), (TableList{{"SRV_A", "X"}}));
}

// A text read just before is not read again up to the blank after the keyword that ended its
// FROM list: each read here must still give its own tables.
TEST(SqlInfo, ATextThatStartsLikeTheLastReadNamesItsOwnTables) {
  const TTestSQLInfo lower(icLower);
  const TTestSQLInfo upper(icUpper);
  // The dialect is held by pointer so that the steps go through the same two infos again and
  // again, which a fresh info in each step would not test.
  struct Step {
    const TTestSQLInfo* info;
    String sql;
    TableList expected;
  };
  // The order of the steps is part of the test: many texts share their start with the one before
  // and differ only after it. Moving or inserting a step changes what has been read just before,
  // and so which shortcut is put to the test.
  const std::vector<Step> steps = {
      {&lower, "SELECT * FROM srv_a x WHERE x.id = 1", {{"srv_a", "x"}}},
      {&lower, "SELECT * FROM srv_a x WHERE x.id = 2 OR x.id IN (SELECT id FROM srv_b)", {{"srv_a", "x"}}},
      // The same start read by another dialect comes out in its case.
      {&upper, "SELECT * FROM srv_a x WHERE x.id = 3", {{"SRV_A", "X"}}},
      {&upper, "SELECT * FROM srv_a x WHERE x.id = 4", {{"SRV_A", "X"}}},
      {&lower, "SELECT * FROM srv_a x WHERE x.id = 5", {{"srv_a", "x"}}},
      // The keyword's letters go on: a name, not the clause.
      {&lower, "SELECT * FROM srv_a x WHEREy, srv_b", {{"srv_a", "x"}, {"srv_b", ""}}},
      {&lower, "SELECT * FROM srv_a WHERE\n1 = 1", {{"srv_a", ""}}},
      {&lower, "SELECT * FROM srv_a WHEREas srv_b", {{"srv_a", "whereas"}}},
      {&lower, "SELECT * FROM srv_a WHERE\t1 = 1", {{"srv_a", ""}}},
      // A list that ends with the text is kept whole: a longer text is read again.
      {&lower, "SELECT * FROM srv_a", {{"srv_a", ""}}},
      {&lower, "SELECT * FROM srv_a, srv_b", {{"srv_a", ""}, {"srv_b", ""}}},
      {&lower, "SELECT * FROM srv_a, srv_b", {{"srv_a", ""}, {"srv_b", ""}}},
      {&lower, "SELECT * FROM srv_a ORDER", {{"srv_a", ""}}},
      {&lower, "SELECT * FROM srv_a ORDER BY 1", {{"srv_a", ""}}},
      {&lower, "SELECT * FROM srv_a ORDERx", {{"srv_a", "orderx"}}},
      {&lower, "(SELECT * FROM srv_a) UNION (SELECT * FROM srv_b)", {}},
      {&lower, "(SELECT * FROM srv_a) UNION (SELECT * FROM srv_b) ORDER BY 1", {}},
  };
  for (const Step& step : steps) EXPECT_EQ(ParseTables(*step.info, step.sql), step.expected) << step.sql;

  // An info whose name case changes (an ODBC driver's comes with its connection) normalizes the
  // kept names in its new case.
  struct TSwitchingCaseInfo : TSQLInfo {
    TSwitchingCaseInfo() : TSQLInfo(ParserClassOf<TSQLParser>()) {}
    Integer IdentCase() const override { return identCase; }
    // A plain member that the test changes between two reads. IdentCase returns its current value,
    // so the info must be asked anew at each read.
    Integer identCase = icLower;
  } switching;
  EXPECT_EQ(ParseTables(switching, "SELECT * FROM Srv_A x WHERE 1 = 1"), (TableList{{"srv_a", "x"}}));
  // The two texts differ only in their last digit, well past the blank after WHERE, so the second
  // read can use what was kept from the first. The answer must still be SRV_A and X, not the lower
  // case names given out before.
  switching.identCase = icUpper;
  EXPECT_EQ(ParseTables(switching, "SELECT * FROM Srv_A x WHERE 1 = 2"), (TableList{{"SRV_A", "X"}}));

  // Infos made one after another at the same place, each reading ONLY its own way.
  for (const bool hasOnly : {false, true, false}) {
    // The info is declared inside the loop, so it dies with each round and the next one can get
    // the same address. The text stays the same too: a kept read matched by address and text alone
    // would return the answer of the round before, which is wrong each time hasOnly flips.
    const TTestSQLInfo info(icLower, hasOnly);
    const TableList expected = hasOnly ? TableList{{"srv_a", "x"}} : TableList{{"only", "srv_a"}};
    EXPECT_EQ(ParseTables(info, "SELECT * FROM ONLY srv_a x WHERE 1 = 1"), expected) << hasOnly;
  }
}

// Any start of a text read just before, with any end, names what a fresh read of it names (or
// fails as that read fails): each text of the table cut at every byte, then given each end.
TEST(SqlInfo, EveryStartOfTheLastReadTextWithAnyEndNamesWhatAFreshReadNames) {
  // This info lives through the whole test, while the other side of the comparison gets a new one
  // for each text. Both must be built with the same arguments, or they would differ for reasons
  // that have nothing to do with earlier reads.
  const TTestSQLInfo kept(icLower, true);
  std::vector<String> texts;
  for (const TablesCase& c : TablesCases()) texts.push_back(c.sql);
  // These texts put the ending keywords where they do not end the list: in a quoted name, a
  // string, a comment, a subquery or the middle of a longer word. Others vary the blank after
  // WHERE or the letter case.
  for (const String& text : {
           String("SELECT * FROM srv_a x WHERE x.id = 1"),
           String("select * from srv_a x where x.id = 1"),
           String("SELECT * FROM srv_a\tWHERE\r\nx.id = 1 ORDER BY 1"),
           String("SELECT * FROM ONLY srv_a x, srv_b 'a WHERE b' WHERE x = 'WHERE '"),
           String("SELECT * FROM \"srv WHERE a\" x /* WHERE */ -- WHERE \n WHERE 1 = 1"),
           String("SELECT * FROM srv_a x UNION SELECT * FROM srv_b y WHERE y.id = 1"),
           String(
               "SELECT * FROM srv_a x JOIN (srv_b y JOIN srv_c z ON y.v = (SELECT 1 FROM srv_d WHERE 1 = 1))"
               " ON x.id = y.id GROUP BY 1 HAVING 1 = 1"),
           String("SELECT * FROM " + kKoreanName + " WHERE" + kKoreanName + " WHERE " + kKoreanName + " = 1"),
           // Trail bytes that read as ASCII letters.
           String("SELECT * FROM \x81WHERE \x81W, srv_a WHERE 1 = 1"),
           String("SELECT * FROM srv_a WHEREAS, srv_b FOR UPDATE"),
       })
    texts.push_back(text);
  // Each end changes the meaning of the start in its own way. Cut after WHERE in WHEREAS, the end
  // x makes the alias wherex out of what would be a keyword. Others close a bracket, open a string
  // or finish a comment. In the one with \x81W the escape stops before W because that is no hex
  // digit; a letter from A to F there would be swallowed by the escape.
  const std::vector<String> ends = {"",
                                    "x",
                                    ", srv_y WHERE 1",
                                    ") q, srv_y",
                                    "'",
                                    "-- c\n, srv_y",
                                    "\x81W srv_y",
                                    " UNION SELECT * FROM srv_y"};
  // A failure is a result like any other here: the message is compared along with the tables. If
  // the parse raises, the assignment does not happen and the tables stay empty, so two reads agree
  // only if both fail with the same message.
  const auto read = [](const TSQLInfo& info, const String& sql) {
    TableList tables;
    const std::string raised = test::RaisedMessage<Exception>([&] { tables = ParseTables(info, sql); });
    return std::make_pair(tables, raised);
  };
  for (const String& text : texts) {
    // Both bounds count: a cut of 0 reads the end alone, and a cut at the full size reads the
    // whole text with the end added. Cuts go by bytes, so they can split a Korean syllable and
    // leave a lead byte next to the first byte of the end.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      for (const String& end : ends) {
        const String sql = text.substr(0, cut) + end;
        // The result is dropped; the call only makes this text the last one read. It has to be
        // repeated for each end, because the read that follows takes that place.
        read(kept, text);
        const auto fromKept = read(kept, sql);
        const auto fresh = read(TTestSQLInfo(icLower, true), sql);
        ASSERT_EQ(fromKept, fresh) << "after: " << text << "\nread: " << sql;
      }
    }
  }
}

// The default info has no parser class. Its quoting works all the same, but both parse methods
// raise an assertion failure, even for a text as plain as SELECT 1.
TEST(SqlInfo, StatementsNeedAParserClass) {
  ASSERT_NE(DefaultSQLInfo(), nullptr);
  EXPECT_EQ(DefaultSQLInfo()->ParserClass(), nullptr);
  EXPECT_EQ(DefaultSQLInfo()->QuoteIfNeeded("a b"), "\"a b\"");
  TOwned<TDalTablesInfo> tables = MakeOwned<TDalTablesInfo>(TableInfoClassOf<TDalTableInfo>());
  TOwned<TDalColumnsInfo> columns = MakeOwned<TDalColumnsInfo>();
  // The wording of the message is left open. The check only rules out the text that stands for no
  // exception at all.
  EXPECT_NE(test::RaisedMessage<EAssertionFailed>(
                [&] { DefaultSQLInfo()->ParseTablesInfo("SELECT 1", tables.get()); }),
            "<none>");
  EXPECT_NE(test::RaisedMessage<EAssertionFailed>(
                [&] { DefaultSQLInfo()->ParseColumnsInfo("SELECT 1", columns.get()); }),
            "<none>");
}

TEST(SqlInfo, TablesInfoLooksUpByNameAndAlias) {
  TOwned<TDalTablesInfo> tables = MakeOwned<TDalTablesInfo>(TableInfoClassOf<TDalTableInfo>());
  // The item is in the list before it has a name or an alias, so the lookups must follow the
  // setters and cannot rely on what Add saw.
  const auto add = [&](const String& name, const String& alias) {
    TDalTableInfo* t = tables->Add();
    t->SetTableName(name);
    t->SetTableAlias(alias);
  };
  add("zeta", "z");
  add("Alpha", "");
  add("alpha", "a2");
  add("mid", "M");

  // Alpha at 1 and alpha at 2 are equal while case is ignored, and the lookup gives the first of
  // them.
  EXPECT_EQ(tables->IndexByName("ALPHA"), 1);
  EXPECT_EQ(tables->IndexByName("zeta"), 0);
  EXPECT_EQ(tables->IndexByName("nope"), -1);
  EXPECT_EQ(tables->IndexByAlias("m"), 3);
  EXPECT_EQ(tables->IndexByAlias("A2"), 2);
  // The empty alias is looked up like any other and finds the first table without one, here Alpha.
  EXPECT_EQ(tables->IndexByAlias(""), 1);
  EXPECT_EQ(tables->FindByName("MID"), tables->GetItem(3));
  EXPECT_EQ(tables->FindByName("x"), nullptr);
  // The alias must match, or the table have none.
  EXPECT_EQ(tables->FindByNameAndAlias("alpha", "a2"), tables->GetItem(1));
  // The table zeta has an alias of its own, z, so q does not fit it. Alpha, which has none,
  // accepted a2 just before and won over the exact match at 2 because it comes first.
  EXPECT_EQ(tables->FindByNameAndAlias("zeta", "q"), nullptr);
  EXPECT_EQ(tables->FindByNameAndAlias("zeta", "Z"), tables->GetItem(0));

  // The switch takes effect on a list that is already filled, so lookups made before it must not
  // linger. Now alpha finds 2 instead of 1, and ALPHA finds nothing.
  tables->SetCaseSensitive(true);
  EXPECT_EQ(tables->IndexByName("alpha"), 2);
  EXPECT_EQ(tables->IndexByName("ALPHA"), -1);
  EXPECT_EQ(tables->FindByNameAndAlias("zeta", "Z"), nullptr);
  tables->SetCaseSensitive(false);

  // Renaming through the item keeps the lookups current, also inside an update.
  tables->GetItem(0)->SetTableName("omega");
  tables->GetItem(3)->SetTableAlias("mm");
  EXPECT_EQ(tables->IndexByName("omega"), 0);
  EXPECT_EQ(tables->IndexByName("zeta"), -1);
  EXPECT_EQ(tables->IndexByAlias("mm"), 3);
  // Lookups between BeginUpdate and EndUpdate must already see the table added and the new name.
  // The same questions are asked again after EndUpdate, which must not change the answers.
  tables->BeginUpdate();
  add("beta", "b");
  tables->GetItem(1)->SetTableName("gamma");
  EXPECT_EQ(tables->IndexByName("BETA"), 4);
  EXPECT_EQ(tables->IndexByName("gamma"), 1);
  tables->EndUpdate();
  EXPECT_EQ(tables->IndexByName("beta"), 4);
  EXPECT_EQ(tables->IndexByAlias("B"), 4);
  EXPECT_EQ(tables->IndexByName("gamma"), 1);

  // Five tables are in the list by now, so 5 is the first index past the end.
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { tables->GetItem(5); }), "List index out of bounds (5)");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { tables->GetItem(-1); }), "List index out of bounds (-1)");
  tables->Clear();
  EXPECT_EQ(tables->GetCount(), 0);
  EXPECT_EQ(tables->IndexByName("beta"), -1);
  EXPECT_EQ(tables->IndexByAlias("b"), -1);
  EXPECT_EQ(tables->IndexByAlias(""), -1);

  // A cleared list is filled again, as each statement's tables are: the lookups know only the new
  // tables, numbered from the start, and a table named as a gone one is found once.
  for (int round = 0; round < 3; ++round) {
    // The trace names the round in a failure message. A fault in reusing the list would show only
    // from the second round on.
    SCOPED_TRACE(round);
    add("beta", "b");
    add("kappa", "");
    EXPECT_EQ(tables->GetCount(), 2);
    EXPECT_EQ(tables->GetItem(1)->Index(), 1);
    EXPECT_EQ(tables->IndexByName("beta"), 0);
    EXPECT_EQ(tables->IndexByName("KAPPA"), 1);
    // The names mid and mm belong to the first filling, before any round. They must stay unknown
    // although the list again has entries at low indexes.
    EXPECT_EQ(tables->IndexByName("mid"), -1);
    EXPECT_EQ(tables->IndexByAlias("B"), 0);
    EXPECT_EQ(tables->IndexByAlias(""), 1);
    EXPECT_EQ(tables->IndexByAlias("mm"), -1);
    EXPECT_EQ(tables->FindByNameAndAlias("beta", "b"), tables->GetItem(0));
    tables->Clear();
    EXPECT_EQ(tables->GetCount(), 0);
    EXPECT_EQ(tables->IndexByName("beta"), -1);
    EXPECT_EQ(tables->IndexByAlias(""), -1);
  }
}

// A provider's table info, made through the class reference the list is given.
class TNamedTableInfo : public TDalTableInfo {
  HALVOY_CLASS(TNamedTableInfo, TDalTableInfo)
 public:
  using TDalTableInfo::TDalTableInfo;
  // The prefix makes the override visible: db.t2 can only come from an item of this class.
  String GetTableNameFull() const override { return "db." + TableName(); }
};
HALVOY_CLASS_IMPL_META(TNamedTableInfo, TDalTableInfo, TDalTableInfoMetaOf<TNamedTableInfo>)

TEST(SqlInfo, TablesInfoMakesItemsOfItsItemClass) {
  TOwned<TDalTablesInfo> tables = MakeOwned<TDalTablesInfo>(TableInfoClassOf<TNamedTableInfo>());
  // The parser adds its tables through the list, so the class given to the list decides what is
  // made, not the dialect. The list also becomes the owner of each item.
  TTestSQLInfo(icLower).ParseTablesInfo("SELECT * FROM t1, t2", tables.get());
  ASSERT_EQ(tables->GetCount(), 2);
  EXPECT_TRUE(Is<TNamedTableInfo>(tables->GetItem(1)));
  EXPECT_EQ(tables->GetItem(1)->GetTableNameFull(), "db.t2");
  EXPECT_EQ(tables->GetItem(1)->Owner(), tables.get());
}

// ---------------------------------------------------------------------------------------------
// Columns of a select list

struct ColumnRow {
  // A row has either a name or an expr, not both: a plain column fills the name, with the table if
  // one was written, and everything else goes into expr. The alias can go with either.
  String table, name, alias, expr;
  bool operator==(const ColumnRow&) const = default;
};

// Lets a failed comparison print readable rows. It must stay in the namespace of ColumnRow, since
// googletest finds the operator through the argument's type.
std::ostream& operator<<(std::ostream& out, const ColumnRow& r) {
  return out << "{" << r.table << "|" << r.name << "|" << r.alias << "|" << r.expr << "}";
}

std::vector<ColumnRow> ParseColumns(const TSQLInfo& info, const String& sql) {
  TOwned<TDalColumnsInfo> columns = MakeOwned<TDalColumnsInfo>();
  info.ParseColumnsInfo(sql, columns.get());
  std::vector<ColumnRow> result;
  for (Integer i = 0; i < columns->Count(); ++i) {
    const TDalColumnInfo* c = columns->Items(i);
    // Parsing the select list alone does not tie a column to an entry of a tables list, so the
    // index keeps the value for none.
    EXPECT_EQ(c->TableIndex, -1);
    result.push_back({c->Table, c->Name, c->Alias, c->Expr});
  }
  return result;
}

struct ColumnsCase {
  String sql;
  std::vector<ColumnRow> expected;
  bool serverAgrees = true;  // the server names each named column so
};

// The expected rows are those of a lower case dialect: ID gives id, while "Id" keeps its capital
// and loses its quotes. An expression is its tokens joined without the blanks and comments between
// them, so max(v) + 1 becomes max(v)+1 and CASE WHEN v runs together as CASEWHENv. Such a text
// identifies the expression but cannot be sent back as SQL. Blanks inside a quoted name stay, as
// in Big Id.
std::vector<ColumnsCase> ColumnsCases() {
  return {
      {"SELECT id, name FROM srv_a", {{"", "id", "", ""}, {"", "name", "", ""}}},
      {"SELECT x.id, x.name AS n, v w FROM srv_a x",
       {{"x", "id", "", ""}, {"x", "name", "n", ""}, {"", "v", "w", ""}}},
      {"SELECT DISTINCT srvinfo.srv_a.id, \"Id\" FROM srvinfo.srv_a, srv_b \"Id\"",
       {{"srvinfo.srv_a", "id", "", ""}, {"", "Id", "", ""}}},
      {"SELECT ALL ID AS \"Big Id\", Name \"N\" FROM srv_a",
       {{"", "id", "Big Id", ""}, {"", "name", "N", ""}}},
      {"SELECT count(*) FROM srv_a", {{"", "", "", "count(*)"}}},
      {"SELECT count(*) AS n, max(v) + 1 m FROM srv_a",
       {{"", "", "n", "count(*)"}, {"", "", "m", "max(v)+1"}}},
      {"SELECT id + 1 AS next_id, 'it''s' txt, 2 FROM srv_a",
       {{"", "", "next_id", "id+1"}, {"", "", "txt", "'it''s'"}, {"", "", "", "2"}}},
      {"SELECT x.v * 2 doubled FROM srv_a x", {{"", "", "doubled", "x.v*2"}}},
      {"SELECT NULL, NULL AS nothing FROM srv_a", {{"", "", "", "NULL"}, {"", "", "nothing", "NULL"}}},
      {"SELECT CASE WHEN v > 1 THEN 'a' ELSE 'b' END FROM srv_a",
       {{"", "", "", "CASEWHENv>1THEN'a'ELSE'b'END"}}},
      {"SELECT CASE WHEN v IS NULL THEN 1 END AS k FROM srv_a", {{"", "", "k", "CASEWHENvISNULLTHEN1END"}}},
      {"SELECT (SELECT max(v) FROM srv_b) AS top, id FROM srv_a",
       {{"", "", "top", "(SELECTmax(v)FROMsrv_b)"}, {"", "id", "", ""}}},
      {"SELECT *, x.* FROM srv_a x", {{"", "*", "", ""}, {"x", "*", "", ""}}},
      {"WITH w AS (SELECT id FROM srv_b) SELECT w.id, 1 one FROM w",
       {{"w", "id", "", ""}, {"", "", "one", "1"}}},
      {"SELECT id /* the key */, -- and its name\n name FROM srv_a",
       {{"", "id", "", ""}, {"", "name", "", ""}}},
      {"SELECT 1", {{"", "", "", "1"}}},
      // Brackets round the whole statement end its select list as its end does.
      {"( (WITH w AS (SELECT id FROM srv_b) SELECT w.id, 1 one FROM w) )",
       {{"w", "id", "", ""}, {"", "", "one", "1"}}},
      {"(WITH w AS (SELECT 1 a) SELECT a, 1 AS b FROM w) ORDER BY b",
       {{"", "a", "", ""}, {"", "", "b", "1"}}},
      {"(WITH w AS (SELECT 1 a) SELECT 2 AS b, (SELECT a FROM w) c)",
       {{"", "", "b", "2"}, {"", "", "c", "(SELECTaFROMw)"}}},
      {"(WITH w AS (SELECT 1 a) SELECT 2 AS b) UNION SELECT 3", {{"", "", "b", "2"}}},
      {"SELECT k." + kKoreanName + " " + kKoreanName + "2 FROM t k",
       {{"k", kKoreanName, kKoreanName + "2", ""}},
       false},
      {"DELETE FROM srv_a", {}},
  };
}

TEST(SqlInfo, ReadsTheColumnsOfTheOuterSelectList) {
  const TTestSQLInfo info(icLower);
  for (const ColumnsCase& c : ColumnsCases()) EXPECT_EQ(ParseColumns(info, c.sql), c.expected) << c.sql;
}

TEST(SqlInfo, ColumnSuffixHookRunsBeforeTheAlias) {
  struct TSkipCast : TTestSQLInfo {
    TSkipCast() : TTestSQLInfo(icLower) {}
    // The hook gets the token after the column and must leave code and text on the first token it
    // does not skip. For v::int n it is entered at the first colon and leaves at n, which is then
    // read as the alias, so v stays a plain column. Any other token must be left untouched, as
    // with the comma or FROM.
    void SkipColumnSuffix(TSQLParser& parser, Integer& code, String& text) const override {
      if (code != lxColon) return;
      code = parser.GetNext(text);  // the second colon
      code = parser.GetNext(text);  // the type name
      code = parser.GetNext(text);
    }
  };
  EXPECT_EQ(ParseColumns(TSkipCast(), "SELECT v::int n, id FROM srv_a"),
            (std::vector<ColumnRow>{{"", "v", "n", ""}, {"", "id", "", ""}}));
  // Without the hook the same cast turns the column into an expression: the name is empty and
  // v::int lands in expr.
  EXPECT_EQ(ParseColumns(TTestSQLInfo(icLower), "SELECT v::int n FROM srv_a"),
            (std::vector<ColumnRow>{{"", "", "n", "v::int"}}));
}

// ---------------------------------------------------------------------------------------------
// The server as the judge

void CreateFixture() {
  // Both server tests that need tables call this, in whatever order they run, and the flag limits
  // the work to once per process. It is set last, so an exception on the way leaves the next call
  // to try again.
  static bool created = false;
  if (created) return;
  // Each table gets a row because the column test reads its names from a row turned into JSON: a
  // query without rows would yield no names. The values 1, 2 and 3 in v play no part in the names.
  test::EnsureSchema(
      "srvinfo",
      "CREATE TABLE srvinfo.srv_a (id int, name text, v int, \"Id\" int);"
      "CREATE TABLE srvinfo.srv_b (id int, name text, v int);"
      "CREATE TABLE srvinfo.srv_c (id int, name text, v int);"
      "INSERT INTO srvinfo.srv_a VALUES (1, 'a', 1, 1); INSERT INTO srvinfo.srv_b VALUES (1, 'b', 2);"
      "INSERT INTO srvinfo.srv_c VALUES (1, 'c', 3);");
  created = true;
}

// Keeps the first cell of each row, in the order of the rows, since the tests compare by position.
// A row without cells counts as an empty string, so it does not shift the others.
std::vector<String> ServerColumn(const String& sql) {
  std::vector<String> values;
  for (const test::PsqlRow& row : test::PsqlRows(sql)) values.push_back(row.empty() ? "" : row[0]);
  return values;
}

TEST(SqlInfo, ServerNamesIdentifiersAsTheLowerCaseDialectDoes) {
  HALVOY_REQUIRE_PG();
  const TTestSQLInfo info(icLower);
  // Written identifiers: the server's name for each is its normalised, unquoted form.
  const std::vector<String> written = {"MyTable", "mytable", "\"MyTable\"", "\"my table\"", "x1$",
                                       "X1$_",    "_x",      "\"_x\"",      "\"1abc\"",     "\"a.b\""};
  // Raw names: quoted where needed, the server keeps each as it is.
  const std::vector<String> raw = {"MyTable", "mytable", "my table", "x1$", "_x", "1abc", "a.b", "A-b", "a$"};
  String select;
  // All names become column aliases of one SELECT, so a single query has the server judge them.
  // Only the first goes without a comma; the raw names below can always start with one.
  for (const String& w : written) select += (select.empty() ? "" : ", ") + String("1 AS ") + w;
  for (const String& r : raw) select += ", 1 AS " + info.QuoteIfNeeded(r);
  std::vector<String> expected;
  // The order must follow the select list built above, written names first and raw names after
  // them, as the keys come back in that order.
  for (const String& w : written) expected.push_back(info.NormalizeName(w, false, true));
  for (const String& r : raw) expected.push_back(r);
  // The json type keeps the order of the columns and repeated keys. Both matter, as MyTable and
  // mytable give the same key here; jsonb would sort the keys and merge the equal ones.
  EXPECT_EQ(ServerColumn("SELECT key FROM json_each((SELECT row_to_json(q) FROM (SELECT " + select + ") q))"),
            expected);

  // Quoting every part keeps the name as written, whatever the case.
  EXPECT_EQ(ServerColumn("SELECT key FROM json_each((SELECT row_to_json(q) FROM (SELECT 1 AS " +
                         info.NormalizeName("MyTable", true, false) + ") q))"),
            (std::vector<String>{"MyTable"}));
}

// The server's parse_ident returns one entry for each part of a name, folded and without quotes.
// SplitObjectName keeps the parts as written, so each one is normalised before the two are
// compared.
TEST(SqlInfo, ServerSplitsObjectNamesIntoTheSameParts) {
  HALVOY_REQUIRE_PG();
  const TTestSQLInfo info(icLower);
  for (const String name :
       {"t", "s.t", "c.s.t", "\"a.b\".t", "\"A\".\"B\".\"c d\"", "Sch.Tab", "\"a\"\"b\".T"}) {
    TSQLObjectInfo parts;
    info.SplitObjectName(name, parts);
    std::vector<String> ours;
    for (const String* part : {&parts.Catalog, &parts.Schema, &parts.Name}) {
      // The server returns nothing for a part that was not written, so a missing catalog or schema
      // must not add an empty string.
      if (part->empty()) continue;
      // The server folds and strips quotes, and turns a doubled quote into one.
      String bare = info.NormalizeName(*part, false, true);
      // UnQuote removes only the outer pair, so "a""b" is still a""b here and becomes a"b. The
      // search goes on one past the quote that was kept; from the same place, four quotes in a row
      // would shrink to one and not to two.
      for (std::size_t at = bare.find("\"\""); at != String::npos; at = bare.find("\"\"", at + 1))
        bare.erase(at, 1);
      ours.push_back(bare);
    }
    EXPECT_EQ(ServerColumn("SELECT unnest(parse_ident(" + TSQLInfo::QuoteStringLiteral(name) + "))"), ours)
        << name;
  }
}

TEST(SqlInfo, ServerScansTheTablesReadFromTheFromList) {
  HALVOY_REQUIRE_PG();
  CreateFixture();
  const TTestSQLInfo info(icLower);
  // Takes the relation and alias of one scan from the JSON plan. The part between them cannot
  // cross a closing brace, so a relation is not paired with the alias of a node that comes after
  // its own has ended.
  const std::regex scan("\"Relation Name\": \"([^\"]+)\"[^}]*?\"Alias\": \"([^\"]+)\"");
  for (const TablesCase& c : TablesCases()) {
    if (!c.serverAgrees || c.expected.empty()) continue;
    String plan;
    // The search path is set in the same call as the EXPLAIN, so that bare names such as srv_a are
    // found in the fixture's schema. EXPLAIN without ANALYZE plans the statement but does not run
    // it.
    for (const test::PsqlRow& row :
         test::PsqlRows("SET search_path TO srvinfo; EXPLAIN (FORMAT JSON) " + c.sql))
      for (const std::string& cell : row) plan += cell;
    // Sets, because the planner chooses the order in which it scans the tables, and that need not
    // be the order of the FROM list.
    std::set<std::pair<String, String>> server;
    for (std::sregex_iterator it(plan.begin(), plan.end(), scan), end; it != end; ++it)
      server.emplace((*it)[1].str(), (*it)[2].str());
    std::set<std::pair<String, String>> ours;
    for (const auto& [name, alias] : ParseTables(info, c.sql)) {
      TSQLObjectInfo parts;
      info.SplitObjectName(name, parts);
      const String table = info.NormalizeName(parts.Name, false, true);
      // The plan gives the table without its schema and repeats its name as the alias when none
      // was written. So srvinfo.srv_a t becomes srv_a with t, and a plain srv_b becomes srv_b with
      // srv_b.
      ours.emplace(table, alias.empty() ? table : info.NormalizeName(alias, false, true));
    }
    // Guards the comparison below, which would also hold between two empty sets, for instance if
    // the pattern no longer matched the plan and the parser found nothing.
    EXPECT_FALSE(server.empty()) << c.sql << "\n" << plan;
    EXPECT_EQ(ours, server) << c.sql << "\n" << plan;
  }
}

TEST(SqlInfo, ServerNamesTheColumnsReadFromTheSelectList) {
  HALVOY_REQUIRE_PG();
  CreateFixture();
  const TTestSQLInfo info(icLower);
  std::size_t compared = 0;
  for (const ColumnsCase& c : ColumnsCases()) {
    const std::vector<ColumnRow> columns = ParseColumns(info, c.sql);
    // The server expands a star into the columns it stands for, so positions in its answer would
    // no longer match those of the parsed list.
    const bool star =
        std::any_of(columns.begin(), columns.end(), [](const ColumnRow& r) { return r.name == "*"; });
    if (!c.serverAgrees || columns.empty() || star) continue;
    // What the server calls each column it names after the select list: the alias, else the
    // column's own name; an unnamed expression gets a name of the server's choosing.
    std::vector<String> ours;
    // Remembers where the named columns stand, so the server's names can be picked from the same
    // places. For id + 1 AS next_id, 'it''s' txt, 2 it holds 0 and 1, and the server's own name
    // for the third column is left out.
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const ColumnRow& r = columns[i];
      if (!r.alias.empty() || r.expr.empty()) {
        ours.push_back(r.alias.empty() ? r.name : r.alias);
        named.push_back(i);
      }
    }
    // The statement is put in brackets with LIMIT 1 behind it, as the subquery inside json_each
    // may return only one row. A case meant for the server must therefore bear that addition: it
    // cannot have a LIMIT of its own or end in a line comment.
    const std::vector<String> server =
        ServerColumn("SET search_path TO srvinfo; SELECT key FROM json_each((SELECT row_to_json(q) FROM (" +
                     c.sql + " LIMIT 1) q))");
    // This has to be an ASSERT: the loop below indexes the server's names by position and would
    // run past the end if there were fewer. It ends the whole test, not just this case.
    ASSERT_EQ(server.size(), columns.size()) << c.sql;
    std::vector<String> serverNamed;
    for (std::size_t i : named) serverNamed.push_back(server[i]);
    EXPECT_EQ(ours, serverNamed) << c.sql;
    compared += named.size();
  }
  // Cases can drop out through serverAgrees, a star or an empty result. The lower bound makes the
  // test fail if so many do that hardly any name is compared.
  EXPECT_GE(compared, 15u);
}

}  // namespace
}  // namespace halvoy
