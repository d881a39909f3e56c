// Filter expressions and constraints: the grammar, the truth of expressions on records (with
// PostgreSQL's WHERE and LIKE as the oracle), the null and pattern rules, and constraints.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "Common/store/FieldDesc.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::OpenStore;
using test::RaisedMessage;

// A member left empty is not written to the record, so {} is a row of nulls. That keeps null apart
// from a stored 0: ID IS NULL holds for {} but not for {.id = 0}.
struct Row {
  std::optional<int> id = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<double> amount = std::nullopt;
  std::optional<bool> flag = std::nullopt;
  std::optional<TDateTime> born = std::nullopt;
};

// Each test gets a new store in data_ and can ask about a text in three ways: Holds evaluates the
// parsed tree, PlanHolds goes through a TConditionPlan, and ParseError returns the message of a
// failed parse. Options are set on data_ itself and act on the calls that follow.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first five fields must keep the order of Row's members, since Record writes them by
    // position 0 to 4. The last two can be named only in brackets: one name holds a space, the
    // other is a keyword.
    data_ = OpenStore({{"ID", dtInt32},
                       {"NAME", dtAnsiTextRef, 30},
                       {"AMOUNT", dtDouble},
                       {"FLAG", dtBoolean},
                       {"BORN", dtDate},
                       {"FIRST NAME", dtAnsiText, 10},
                       {"LIKE", dtInt32}});
  }
  void TearDown() override {
    data_->SetFilterCaseInsensitive(false);
    data_->SetFilterNoPartialCompare(false);
    // The tolerances are not part of data_, so a value set by one test would otherwise reach the
    // tests that run after it in the same process.
    CompareTolerances() = TCompareTolerances();
  }

  std::unique_ptr<test::TRecBuf> Record(const Row& row) {
    auto rec = std::make_unique<test::TRecBuf>(*data_);
    auto put = [&](int index, const Variant& value) {
      data_->SetFieldAsVariant(data_->Fields()[index], *rec, value);
    };
    if (row.id) put(0, Variant(*row.id));
    if (row.name) put(1, Variant(String(*row.name)));
    if (row.amount) put(2, Variant(*row.amount));
    if (row.flag) put(3, Variant(*row.flag));
    if (row.born) put(4, VarFromDateTime(*row.born));
    return rec;
  }

  // The text is parsed anew on each call, so the options in force on data_ at that moment count.
  // It must not be blank, as that leaves no tree to evaluate.
  bool Holds(const String& text, const Row& row) {
    TFilter filter(data_.get(), text);
    filter.CreateExpression();
    auto rec = Record(row);
    return EvalExpression(*data_, filter.Expression(), TEvalContext{*rec});
  }

  // The answer of a plan made for the store, as a filter pass gives it.
  bool PlanHolds(const String& text, const Row& row) {
    TFilter filter(data_.get(), text);
    filter.CreateExpression();
    auto rec = Record(row);
    TConditionPlan plan;
    return plan.Eval(*data_, filter, *rec);
  }

  String ParseError(const String& text) {
    return RaisedMessage<Exception>([&] {
      TFilter filter(data_.get(), text);
      filter.CreateExpression();
    });
  }

  TOwned<test::TTestRecordSet> data_;
};

TEST_F(FilterTest, GrammarAcceptsTheLanguageAndRejectsTheRest) {
  // Only the parse is tested, so a list or range for a number field may hold text. Blank text is
  // accepted as no condition.
  const char* accepted[] = {
      "ID = 1",
      "  ",
      "",
      "(ID > 1) and (NAME like 'a%') or not FLAG = TRUE",
      "ID IN (1, -2, +3.5, 'x')",
      "ID NOT IN (1)",
      "ID BETWEEN 1 AND 5 AND AMOUNT NOT BETWEEN -1.5 AND 'x'",
      "NAME IS NULL OR NAME IS NOT NULL",
      "[FIRST NAME] = 'a' and [LIKE] = 1",
      "LOWER(NAME) = 'a' or UPPER('b') = NAME or lower(NAME) like upper('x')",
      "TRUE",
      "NOT (FALSE)",
      "-1 < ID",
      "'it''s' = NAME",
  };
  for (const char* text : accepted) EXPECT_EQ(ParseError(text), "<none>") << text;
  // The field names in these texts exist, so none fails for an unknown name instead. A minus may
  // stand before a number but not before a field, LOWER takes a field or quoted text but no
  // number, and a bare LIKE stays a keyword although the store has a field of that name.
  const char* rejected[] = {
      "ID = 1)",
      "(ID = 1",
      "ID =",
      "ID",
      "ID 1",
      "ID IN 1",
      "ID IN ()",
      "ID IN (1,)",
      "ID IN (ID)",
      "ID IS 1",
      "ID IS NOT 1",
      "ID BETWEEN ID AND 5",
      "ID BETWEEN 1 OR 5",
      "ID NOT = 1",
      "LOWER NAME",
      "LOWER(1) = NAME",
      "LOWER(NAME = 'a'",
      "[FIRST NAME = 'a'",
      "] = 1",
      "ID = 1 ID = 2",
      "- ID = 1",
      "ID = \x01",
      "LIKE = 1",
      "AND",
  };
  for (const char* text : rejected) EXPECT_EQ(ParseError(text), "Illegal filter expression") << text;
  // An unknown field is reported by its name, not as a grammar error. The brackets are dropped
  // from it, and T.X is looked up as one name with its dot.
  EXPECT_EQ(ParseError("NOPE = 1"), "Field NOPE not found");
  EXPECT_EQ(ParseError("[NO PE] = 1"), "Field NO PE not found");
  EXPECT_EQ(ParseError("LOWER(T.X) = 'a'"), "Field T.X not found");
}

TEST_F(FilterTest, EqualityOnTextIsAPatternUnlessPartialCompareIsForbidden) {
  EXPECT_TRUE(Holds("NAME = 'A%'", {.name = "Anna"}));
  EXPECT_FALSE(Holds("NAME = 'A%'", {.name = "Bob"}));
  data_->SetFilterNoPartialCompare(true);
  EXPECT_FALSE(Holds("NAME = 'A%'", {.name = "Anna"}));
  EXPECT_TRUE(Holds("NAME = 'A%'", {.name = "A%"}));
  // LIKE stays a pattern.
  EXPECT_TRUE(Holds("NAME LIKE 'A%'", {.name = "Anna"}));
}

// Conditions are two-valued: on a row of nulls ID > 5 is false, so NOT (ID > 5) is true, and ID
// NOT IN (1) is true as well. SQL would give null for all three and drop the row.
TEST_F(FilterTest, PatternsListsAndRanges) {
  struct Case {
    const char* text;
    Row row;
    bool expected;
  };
  // The C++ text '\\_' reaches the parser as \_, an underscore that matches just itself: A\_%
  // takes A_b but not Ab. A star works like %. BETWEEN includes both ends. AND binds tighter than
  // OR: with ID 1 and NAME y, ID = 1 OR (ID = 2 AND NAME = 'x') holds by its left side, while the
  // form with brackets around the OR fails on NAME.
  const Case cases[] = {
      {"NAME LIKE 'A\\_%'", {.name = "A_b"}, true},
      {"NAME LIKE 'A\\_%'", {.name = "Ab"}, false},
      {"NAME LIKE 'A_'", {.name = "Ab"}, true},
      {"NAME LIKE 'A_'", {.name = "Abc"}, false},
      {"NAME LIKE 'A*c'", {.name = "Abbbc"}, true},
      {"NAME LIKE '_'", {.name = "\xC7\xD1"}, true},  // 한: one character
      {"ID IN (1, 2.5, -3)", {.id = 1}, true},
      {"ID IN (1, 2.5, -3)", {.id = -3}, true},
      {"ID IN (1, 2.5, -3)", {.id = 2}, false},
      {"AMOUNT IN (1, 2.5, -3)", {.amount = 2.5}, true},
      {"ID NOT IN (1)", {.id = 1}, false},
      {"ID NOT IN (1)", {.id = 7}, true},
      {"ID NOT IN (1)", {}, true},
      {"ID BETWEEN 18 AND 65", {.id = 18}, true},
      {"ID BETWEEN 18 AND 65", {.id = 65}, true},
      {"ID BETWEEN 18 AND 65", {.id = 66}, false},
      {"ID NOT BETWEEN 18 AND 65", {.id = 17}, true},
      {"ID NOT BETWEEN 18 AND 65", {.id = 66}, true},
      {"ID NOT BETWEEN 18 AND 65", {.id = 40}, false},
      {"ID IS NULL", {}, true},
      {"ID IS NULL", {.id = 0}, false},
      {"ID IS NOT NULL", {.id = 0}, true},
      {"ID > 5", {}, false},
      {"NOT (ID > 5)", {}, true},
      {"NAME IS NULL", {.name = ""}, true},
      {"NAME IS NOT NULL", {.name = ""}, false},
      {"NAME IS NULL", {.name = "x"}, false},
      {"FLAG = TRUE", {.flag = true}, true},
      {"FLAG = FALSE", {.flag = true}, false},
      {"FLAG <> TRUE", {.flag = false}, true},
      {"BORN = '2024-03-10'", {.born = EncodeDate(2024, 3, 10)}, true},
      {"BORN > '2024-03-10'", {.born = EncodeDate(2024, 3, 11)}, true},
      {"BORN < '2024-03-10'", {.born = EncodeDate(2024, 3, 11)}, false},
      {"LOWER(NAME) = 'abc'", {.name = "AbC"}, true},
      {"UPPER(NAME) = 'abc'", {.name = "AbC"}, false},
      {"NAME = UPPER('abc')", {.name = "ABC"}, true},
      {"ID = 1 OR ID = 2 AND NAME = 'x'", {.id = 1, .name = "y"}, true},
      {"(ID = 1 OR ID = 2) AND NAME = 'x'", {.id = 1, .name = "y"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Holds(c.text, c.row), c.expected) << c.text;
}

TEST_F(FilterTest, CaseInsensitiveFilterFoldsTextAndLists) {
  EXPECT_FALSE(Holds("NAME = 'abc'", {.name = "ABC"}));
  // Folding goes to capitals on the field, the constant and the items of an IN list, so 'aBc' and
  // ABC meet as ABC. Were it to small letters, LOWER(NAME) = 'abc' below would hold.
  data_->SetFilterCaseInsensitive(true);
  EXPECT_TRUE(Holds("NAME = 'abc'", {.name = "ABC"}));
  EXPECT_TRUE(Holds("NAME = 'abc'", {.name = "abc"}));
  EXPECT_TRUE(Holds("NAME IN ('x', 'aBc')", {.name = "ABC"}));
  // LOWER applies after the folding, so it undoes it on its own side only.
  EXPECT_FALSE(Holds("LOWER(NAME) = 'abc'", {.name = "ABC"}));
  EXPECT_TRUE(Holds("LOWER(NAME) = LOWER('abc')", {.name = "ABC"}));
}

TEST_F(FilterTest, DoubleToleranceAppliesToFloatFields) {
  EXPECT_FALSE(Holds("AMOUNT = 1.0001", {.amount = 1.0}));
  // 1.0001 is 0.0001 away from 1.0, within the tolerance, and now counts as equal; 1.01 is 0.01
  // away and does not.
  CompareTolerances().DoubleTolerance = 0.001;
  EXPECT_TRUE(Holds("AMOUNT = 1.0001", {.amount = 1.0}));
  EXPECT_FALSE(Holds("AMOUNT = 1.01", {.amount = 1.0}));
}

TEST_F(FilterTest, CalculatedFieldsMarkTheRoot) {
  auto calc = OpenStore({{"ID", dtInt32}, {"C", dtInt32, 0, 0, false, fdkCalculated}});
  TFilter plain(calc.get(), "ID = 1");
  plain.CreateExpression();
  EXPECT_FALSE(plain.Expression()->UseCalculatedFields);
  TFilter withCalc(calc.get(), "ID = 1 OR C = 2");
  withCalc.CreateExpression();
  EXPECT_TRUE(withCalc.Expression()->UseCalculatedFields);
  // Blank text parses without an error and leaves a null tree, also when the filter held one
  // before, so code that reads Expression() has to allow for null.
  withCalc.SetText(" ");
  withCalc.CreateExpression();
  EXPECT_EQ(withCalc.Expression(), nullptr);
}

TEST(Constraint, FieldConstraintTakesAnUnknownNameAsItsAlias) {
  auto data = OpenStore({{"AMOUNT", dtInt32}, {"PRICE", dtInt32}});
  TFieldDesc* amount = data->Fields()[0];
  // VALUE is no field of this store, so it becomes another name for AMOUNT. No CreateExpression is
  // called: the constraint parses its text in the constructor, where a bad text also raises.
  TFieldConstraint simple(data.get(), true, amount, "must be positive", "VALUE > 0");
  EXPECT_EQ(simple.Alias(), "VALUE");
  EXPECT_FALSE(simple.Complex());
  test::TRecBuf rec(*data);
  data->SetFieldAsVariant(amount, rec, Variant(5));
  const Variant zero(0);
  EXPECT_TRUE(EvalExpression(*data, simple.Expression(), TEvalContext{rec}));
  // The extra field and value replace what the record holds for AMOUNT: the record still has 5,
  // but the test runs on 0, and 0 > 0 fails. The value is passed by address and must outlive the
  // call.
  EXPECT_FALSE(EvalExpression(*data, simple.Expression(), TEvalContext{rec, amount, &zero}));

  // Reading a field other than its own makes a constraint complex. PRICE does so here, while
  // amount in small letters further down is still the field itself.
  TFieldConstraint complex(data.get(), true, amount, "too cheap", "AMOUNT > PRICE");
  EXPECT_TRUE(complex.Alias().empty());
  EXPECT_TRUE(complex.Complex());
  TFieldConstraint own(data.get(), true, amount, "m", "amount > 1");
  EXPECT_FALSE(own.Complex());
  // VALUE takes the one place for an alias, so OTHER is looked up as a field and raises.
  EXPECT_EQ(
      RaisedMessage<Exception>([&] { TFieldConstraint(data.get(), true, amount, "m", "VALUE > OTHER"); }),
      "Field OTHER not found");
  EXPECT_EQ(RaisedMessage<Exception>([&] { TConstraint(data.get(), true, "m", "AMOUNT >"); }),
            "Illegal constraint expression");
  TConstraint record(data.get(), true, "m", "AMOUNT > PRICE");
  EXPECT_EQ(record.ErrorMessage(), "m");
  record.FreeExpression();
  EXPECT_EQ(record.Expression(), nullptr);
}

// LIKE against PostgreSQL's, whose escape is also the backslash: patterns of %, _, \ and a few
// letters, on texts of those letters.
TEST(Filter, LikeMatchingAgreesWithPostgresql) {
  HALVOY_REQUIRE_PG();
  std::mt19937 rng(1105);
  const char textChars[] = "ab%_\\";
  const char patternChars[] = "ab%_\\%_ab";
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string values;
  for (int i = 0; i < 1500; ++i) {
    std::string text, pattern;
    const int tl = std::uniform_int_distribution<int>(0, 7)(rng);
    const int pl = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int k = 0; k < tl; ++k)
      text += textChars[std::uniform_int_distribution<int>(0, 4)(rng) % (k % 3 ? 2 : 5)];
    for (int k = 0; k < pl; ++k) {
      const char c = patternChars[std::uniform_int_distribution<int>(0, 8)(rng)];
      // A backslash only before % _ or \, where both dialects agree.
      if (c == '\\') {
        // The backslash is written together with the character it escapes, so a pattern can grow
        // past pl. It also keeps a pattern from ending in a lone backslash, which PostgreSQL
        // refuses.
        pattern += '\\';
        pattern += "%_\\"[std::uniform_int_distribution<int>(0, 2)(rng)];
      } else {
        pattern += c;
      }
    }
    pairs.emplace_back(text, pattern);
    auto quote = [](const std::string& s) {
      std::string q = "E'";
      for (char c : s) {
        if (c == '\\' || c == '\'') q += '\\';
        q += c;
      }
      return q + "'";
    };
    values += (values.empty() ? "" : ",") + std::string("(") + std::to_string(i) + "," + quote(text) + "," +
              quote(pattern) + ")";
  }
  const auto rows =
      test::PsqlRows("SELECT i, t LIKE p FROM (VALUES " + values + ") AS v(i, t, p) ORDER BY i");
  ASSERT_EQ(rows.size(), pairs.size());
  for (const auto& row : rows) {
    const auto& [text, pattern] = pairs[std::stoul(row[0])];
    EXPECT_EQ(MatchLikePattern(text, pattern), row[1] == "t") << "'" << text << "' LIKE '" << pattern << "'";
  }
}

// A field against a constant is answered straight from the record; that answer must be the
// one of the general path (which reading the old values forces) for every operator, with null,
// empty and present values, with and without partial compare.
TEST_F(FilterTest, TheFastPathAnswersAsTheGeneralPath) {
  const std::vector<Row> rows = {{}, {.id = 0, .name = ""}, {.id = 1, .name = "a"}, {.id = -2, .name = "ab"}};
  const char* operators[] = {"=", "<>", ">", "<", ">=", "<=", "LIKE", "NOT LIKE"};
  const char* texts[] = {"''", "'a'", "'a%'", "'%'", "'_'", "'ab%%'", "'a*'", "'%b'", "'a\\%'", "'ab'"};
  // ID is a 32-bit field. Cutting 0.5 to 0 would make ID = 0.5 hold for the row with ID 0, and
  // 2147483648 is one past the largest 32-bit value, so it must not be narrowed.
  const char* numbers[] = {"0", "1", "-2", "0.5", "-3.5", "2147483648", "999999999999999999"};
  for (bool noPartial : {false, true}) {
    data_->SetFilterNoPartialCompare(noPartial);
    for (const char* op : operators) {
      std::vector<std::string> filters;
      for (const char* text : texts) filters.push_back(std::string("NAME ") + op + " " + text);
      if (std::string(op).find("LIKE") == std::string::npos) {
        for (const char* number : numbers) filters.push_back(std::string("ID ") + op + " " + number);
      }
      for (const std::string& text : filters) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
          SCOPED_TRACE(text + " on row " + std::to_string(r) + (noPartial ? " without partial compare" : ""));
          const bool fast = Holds(text, rows[r]);
          const bool planned = PlanHolds(text, rows[r]);
          // This is on just for the general answer. Left on, the next fast answer would come from
          // the general path too, and the comparison would prove nothing.
          data_->SetFilterUseRollback(true);
          const bool general = Holds(text, rows[r]);
          data_->SetFilterUseRollback(false);
          EXPECT_EQ(fast, general);
          EXPECT_EQ(planned, general);
        }
      }
    }
  }
}

// A plan turns AND, OR and NOT into jumps between its tests: nested and negated expressions, with
// tests it answers from the record and tests the general path answers (a function, IN), agree with
// the tree on every row.
TEST_F(FilterTest, APlanAnswersAsTheTreeThroughAndOrAndNot) {
  const std::vector<Row> rows = {{},
                                 {.id = 0, .name = "", .amount = 0.0},
                                 {.id = 3, .name = "ab", .amount = 1.5},
                                 {.id = -2, .name = "xa", .amount = -2.0},
                                 {.id = 7, .name = "x"}};
  // In the sixth filter a row with ID 3 makes not (ID = 3) false, which settles the AND, and the
  // outer NOT turns it to true. With ID -2 and name xa both sides of the AND hold, so the result
  // is false.
  const char* filters[] = {
      "ID > 0 and NAME like 'x%'",
      "ID > 0 or NAME like 'x%'",
      "not (ID > 0 and NAME like 'x%')",
      "not ID > 0 or not NAME = 'ab'",
      "(ID < 5 or AMOUNT > 1) and (NAME <> '' or ID in (0, 7))",
      "not (not (ID = 3) and (UPPER(NAME) = 'XA' or ID between -3 and 0))",
      "(ID >= 0 and (NAME like '%a' or (AMOUNT <= 0 and not NAME is null))) or ID = -2",
      "true and (false or ID <> 3)",
      "not true or ID is null",
  };
  for (const char* text : filters) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(std::string(text) + " on row " + std::to_string(r));
      EXPECT_EQ(PlanHolds(text, rows[r]), Holds(text, rows[r]));
    }
  }
}

// A plan judging a whole list gives each item the verdict it gives one record, and numbers the shown
// items on from the number it is handed, which it leaves at the next free one.
TEST_F(FilterTest, APlanJudgesAListAsItJudgesEachRecord) {
  const std::vector<Row> rows = {{.id = 3, .name = "xa"}, {.id = 9, .name = "b"},  {},
                                 {.id = 5, .name = "x"},  {.id = 2, .name = "xb"}, {.id = 8, .name = "xc"}};
  for (const Row& row : rows) {
    auto rec = Record(row);
    data_->AppendRecord(*rec);
    data_->CreateComplexFields(*rec, false);  // the store owns the values now
  }
  for (const char* text : {"ID > 2 and NAME like 'x%'", "ID > 100", "not (ID = 9) or NAME is null"}) {
    SCOPED_TRACE(text);
    TFilter filter(data_.get(), text);
    filter.CreateExpression();
    TConditionPlan plan;
    plan.Prepare(*data_, filter);
    // Starting at 4 shows that numbering goes on from the given number. For the first filter rows
    // 0, 3 and 5 hold and get 4, 5 and 6, so shown is 3 and number ends at 7. For ID > 100 shown
    // is 0 and number stays 4.
    Integer number = 4;
    const Integer shown = plan.JudgeItems(*data_, data_->FirstItem(), number);
    Integer expected = 4;
    std::size_t r = 0;
    for (TItemHeader* item = data_->FirstItem(); item != nullptr; item = item->Next, ++r) {
      const bool holds = Holds(text, rows[r]);
      EXPECT_EQ(item->FilterResult, holds ? fsNotOmitted : fsOmitted) << "row " << r;
      // The macro evaluates expected++ once, and only for a shown item. An omitted item must have
      // order 0 even if the filter before had numbered it, as happens to row 0 with ID > 100.
      EXPECT_EQ(item->Order, holds ? expected++ : 0) << "row " << r;
    }
    EXPECT_EQ(r, rows.size());
    EXPECT_EQ(shown, expected - 4);
    EXPECT_EQ(number, expected);
  }
}

// A plan is made again when what it was made from changes: the filter options, or the condition parsed
// anew.
TEST_F(FilterTest, APlanFollowsTheOptionsAndTheParsedText) {
  TFilter filter(data_.get(), "NAME = 'ab'");
  filter.CreateExpression();
  auto rec = Record({.id = 1, .name = "AB"});
  TConditionPlan plan;
  EXPECT_FALSE(plan.Eval(*data_, filter, *rec));
  data_->SetFilterCaseInsensitive(true);
  EXPECT_TRUE(plan.Eval(*data_, filter, *rec));
  data_->SetFilterCaseInsensitive(false);
  EXPECT_FALSE(plan.Eval(*data_, filter, *rec));
  filter.SetText("ID = 1");
  filter.CreateExpression();
  EXPECT_TRUE(plan.Eval(*data_, filter, *rec));
  filter.SetText("");
  filter.CreateExpression();
  EXPECT_TRUE(plan.Eval(*data_, filter, *rec));
}

// Random expressions over random rows: the rows they keep agree with PostgreSQL's WHERE, each
// atom written in SQL with this language's two-valued null rules.
TEST_F(FilterTest, ExpressionsKeepTheRowsPostgresqlKeeps) {
  HALVOY_REQUIRE_PG();
  // With partial compare off, an equality on NAME is plain equality as in SQL, and patterns are
  // left to LIKE.
  data_->SetFilterNoPartialCompare(true);
  std::mt19937 rng(2103);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* words[] = {"ab", "abc", "b", "ba", "x", "xa", "xyz", ""};
  std::vector<Row> rows;
  std::string table;
  for (int i = 0; i < 120; ++i) {
    Row row;
    if (pick(8) != 0) row.id = pick(21) - 10;
    if (pick(8) != 0) row.name = words[pick(8)];
    // Quarters from -5 to 5 are exact in binary and in the six decimals of std::to_string, so both
    // sides compare the same numbers.
    if (pick(8) != 0) row.amount = (pick(41) - 20) / 4.0;
    rows.push_back(row);
    char line[160];
    // The strings behind c_str() are temporaries that live until the end of this statement, long
    // enough for the call. The casts give the nulls a type.
    std::snprintf(line, sizeof line, "%s(%d, %s, %s, %s)", table.empty() ? "" : ",", i,
                  row.id ? std::to_string(*row.id).c_str() : "NULL::int",
                  row.name ? ("'" + *row.name + "'").c_str() : "NULL::text",
                  row.amount ? std::to_string(*row.amount).c_str() : "NULL::float8");
    table += line;
  }
  // An atom in both languages.
  auto atom = [&]() -> std::pair<std::string, std::string> {
    const std::string n = std::to_string(pick(21) - 10);
    const std::string w = std::string("'") + words[pick(8)] + "'";
    const std::string a = std::to_string((pick(41) - 20) / 4.0);
    const char* ops[] = {">", "<", ">=", "<="};
    const std::string op = ops[pick(4)];
    switch (pick(12)) {
      // coalesce turns SQL's null into false, so a NOT put around the atom later gives true for a
      // null ID, as it does in this language.
      case 0: return {"ID " + op + " " + n, "coalesce(id " + op + " " + n + ", false)"};
      // IS NOT DISTINCT FROM answers true or false for null as well: a null ID does not equal n,
      // and the <> of the next case holds for it.
      case 1: return {"ID = " + n, "id IS NOT DISTINCT FROM " + n};
      case 2: return {"ID <> " + n, "id IS DISTINCT FROM " + n};
      case 3: return {"NAME = " + w, "name IS NOT DISTINCT FROM " + w};
      // COLLATE "C" orders by byte value; the database's own collation could put the words in
      // another order.
      case 4: return {"NAME " + op + " " + w, "coalesce(name " + op + " " + w + " COLLATE \"C\", false)"};
      case 5: {
        const char* patterns[] = {"'a%'", "'%a'", "'_'", "'x%'", "'%b%'", "''", "'a_c'"};
        const std::string p = patterns[pick(7)];
        return pick(2) ? std::pair{"NAME LIKE " + p, "coalesce(name, '') LIKE " + p}
                       : std::pair{"NAME NOT LIKE " + p, "NOT coalesce(name, '') LIKE " + p};
      }
      case 6: return {"ID IN (" + n + ", 3, -4)", "coalesce(id IN (" + n + ", 3, -4), false)"};
      case 7: return {"ID NOT IN (" + n + ", 0)", "NOT coalesce(id IN (" + n + ", 0), false)"};
      case 8: return {"AMOUNT BETWEEN -2.5 AND " + a, "coalesce(amount BETWEEN -2.5 AND " + a + ", false)"};
      case 9:
        // A null AMOUNT fails NOT BETWEEN just as it fails BETWEEN, so the coalesce encloses both
        // comparisons. NOT IN above differs: its NOT stands outside the coalesce and makes a null
        // ID pass.
        return {"AMOUNT NOT BETWEEN -2.5 AND " + a, "coalesce(amount < -2.5 OR amount > " + a + ", false)"};
      case 10:
        return pick(2) ? std::pair{std::string("NAME IS NULL"), std::string("name IS NULL")}
                       : std::pair{std::string("AMOUNT IS NOT NULL"), std::string("amount IS NOT NULL")};
      default: return {"AMOUNT " + op + " " + a, "coalesce(amount " + op + " " + a + ", false)"};
    }
  };
  // std::function lets the lambda call itself by name. Any level may stop at an atom, and depth 0
  // must, so expr(3) holds at most eight atoms.
  std::function<std::pair<std::string, std::string>(int)> expr =
      [&](int depth) -> std::pair<std::string, std::string> {
    if (depth == 0 || pick(3) == 0) return atom();
    const auto l = expr(depth - 1);
    const auto r = expr(depth - 1);
    switch (pick(3)) {
      case 0: return {"(" + l.first + ") AND (" + r.first + ")", "(" + l.second + ") AND (" + r.second + ")"};
      // The right side has no brackets in the filter but has them in SQL. If it is (a) AND (b),
      // the filter must still read as l OR (a AND b), which tests that AND binds tighter.
      case 1: return {"(" + l.first + ") or " + r.first, "(" + l.second + ") OR (" + r.second + ")"};
      default: return {"NOT (" + l.first + ")", "NOT (" + l.second + ")"};
    }
  };
  std::vector<std::string> filters;
  std::string query;
  for (int e = 0; e < 150; ++e) {
    const auto [ours, sql] = expr(3);
    filters.push_back(ours);
    // Each filter becomes one SELECT that gives its number and the kept row numbers joined by
    // commas. string_agg over no rows gives null, which becomes '-'.
    query += (query.empty() ? "" : " UNION ALL ") + std::string("SELECT ") + std::to_string(e) +
             ", coalesce((SELECT string_agg(i::text, ',' ORDER BY i) FROM t WHERE " + sql + "), '-')";
  }
  const auto result =
      test::PsqlRows("WITH t(i, id, name, amount) AS (VALUES " + table + ") " + query + " ORDER BY 1");
  ASSERT_EQ(result.size(), filters.size());
  for (const auto& r : result) {
    const std::string& text = filters[std::stoul(r[0])];
    std::string kept;
    std::string planned;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The plan is asked before the continue below, so its list also shows a row that it keeps
      // and the tree drops.
      if (PlanHolds(text, rows[i])) planned += (planned.empty() ? "" : ",") + std::to_string(i);
      if (!Holds(text, rows[i])) continue;
      kept += (kept.empty() ? "" : ",") + std::to_string(i);
    }
    EXPECT_EQ(kept.empty() ? "-" : kept, r[1]) << text;
    EXPECT_EQ(planned.empty() ? "-" : planned, r[1]) << text;
  }
}

}  // namespace
}  // namespace halvoy
