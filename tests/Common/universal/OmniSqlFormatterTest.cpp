#include <gtest/gtest.h>

#include "Common/universal/OmniSqlFormatter.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// A formatter with a small dialect: FAKE defined, a few functions and literal templates.
class FormatterTest : public ::testing::Test {
 protected:
  FormatterTest() {
    formatter_->Functions().Add("UPPER", "UPPER(%s)");
    formatter_->Functions().Add("TRIM", "TRIM(%s)");
    formatter_->Functions().Add("CONCAT", "%s || %s");
    formatter_->Functions().Add("SWAP", "%1:s, %s, %0:s");
    formatter_->Functions().Add("NOW", "CURRENT_TIMESTAMP");
    formatter_->Functions().Add("__DATE_LITERAL", "DATE %s");
    formatter_->Functions().Add("__TIME_LITERAL", "TIME %s");
    formatter_->Functions().Add("__DATE_TIME_LITERAL", "TIMESTAMP %s");
    formatter_->PredefinedMacros().Add("FAKE", "");
    formatter_->PredefinedMacros().Add("VERSION", "15");
    formatter_->SetUserMacros(&names_, &values_);
  }

  void AddMacro(const String& name, const String& value) {
    names_.Add(name);
    values_.Add(value);
  }

  String Expanded(const String& text) {
    String result = text;
    formatter_->Expand(result);
    return result;
  }

  TOwned<TOmniSqlFormatter> formatter_ = MakeOwned<TOmniSqlFormatter>();
  TStringList names_;
  TStringList values_;
};

TEST_F(FormatterTest, TextsAreRewritten) {
  AddMacro("TBL", "patients");
  AddMacro("COLS", "{fn UPPER(name)}, id");
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"select 1", "select 1"},
      {"select \"Name\" from t", "select \"Name\" from t"},
      {"select 1 -- note", "select 1 /* note */"},
      {"select 1 --", "select 1 /* */"},
      {"select 1 -- a */ b", "select 1 -- a */ b"},
      {"select '--x' from t", "select '--x' from t"},
      {"{if FAKE}a{else}b{endif}", "a"},
      {"{if OTHER}a{else}b{endif}", "b"},
      {"{if fake}x{if VERSION}y{endif}{endif}", "xy"},
      {"{if FAKE}x{if OTHER}y{endif}z{endif}", "xz"},
      {"{if OTHER}x{if FAKE}y{endif}{endif}", ""},
      {"{fn UPPER(name)}", "UPPER(name)"},
      {"{fn UPPER({fn TRIM(x)})}", "UPPER(TRIM(x))"},
      {"{fn CONCAT(a, f(b, c))}", "a ||  f(b, c)"},
      {"{fn SWAP(a,b,c)}", "b, c, a"},
      {"{fn NOW}", "CURRENT_TIMESTAMP"},
      {"{fn upper()}", "UPPER()"},
      {"{fn UPPER('a,b)')}", "UPPER('a,b)')"},
      {"{date '2024-01-31'}", "DATE '2024-01-31'"},
      {"{time '10:11:12'}", "TIME '10:11:12'"},
      {"{timestamp '2024-01-31 10:11:12'}", "TIMESTAMP '2024-01-31 10:11:12'"},
      {"select * from {tbl}", "select * from patients"},
      {"select {cols} from t", "select UPPER(name), id from t"},
      {"select {version} x", "select 15 x"},
      {"select {nothing} x", "select  x"},
      {"select {TBL where} x", "select patients where x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.text), c.expanded) << c.text;
}

// A line comment holding "/*" stays a line comment: as a block comment it would open a nested
// comment that the next line's "*/" closes, cutting the WHERE clause out of the statement.
TEST_F(FormatterTest, ALineCommentOpeningABlockCommentIsKept) {
  EXPECT_EQ(Expanded("DELETE FROM t -- a /*\nWHERE id = 1 -- b */"),
            "DELETE FROM t -- a /*\nWHERE id = 1 -- b */");
  EXPECT_EQ(Expanded("SELECT 1 -- a\nFROM t -- b /* c\n"), "SELECT 1 /* a */\nFROM t -- b /* c\n");
}

TEST_F(FormatterTest, OtherQuotesReplaceDoubleQuotesOfNames) {
  struct TBracketFormatter : TOmniSqlFormatter {
    char LeftQuote() const override { return '['; }
    char RightQuote() const override { return ']'; }
  } brackets;
  String text = "select \"My Name\", \"a\" from t";
  brackets.Expand(text);
  EXPECT_EQ(text, "select [My Name], [a] from t");
}

TEST_F(FormatterTest, MalformedEscapesRaiseTheirTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{ fn x}", "Empty macro or function name"},
      {"{}", "Empty macro or function name"},
      {"{fn(x)}", "Unexpected character"},
      {"{else}", "Unexpected {else}"},
      {"{if FAKE}{else}{else}{endif}", "Unexpected {else}"},
      {"{endif}", "Unexpected {endif}"},
      {"{if FAKE}a", "{if} statement not completed"},
      {"{fn 'x'}", "Empty function name"},
      {"{fn UPPER x}", "Unexpected character"},
      {"{fn UPPER(x}", "Invalid bracket count in function call"},
      {"{fn UPPER(x))}", "Invalid bracket count in function call"},
      {"{fn LOWER(x)}", "Unknown function: LOWER"},
      {"{fn UPPER(a,b,c,d)}", "Wrong argument count for function: UPPER"},
      {"{fn CONCAT(a)}", "Function CONCAT is called with too few arguments for its template"},
      // An escape left open would swallow the rest: DELETE FROM t would lose its WHERE clause.
      {"DELETE FROM t {nothing WHERE id = 1", "Escape is not closed: } expected"},
      {"select {fn UPPER(x)", "Escape is not closed: } expected"},
      {"select {VERSION -- }\nfrom t", "Escape is not closed: } expected"},
      {"{time '}", "Escape is not closed: } expected"},
      {"{date 2024-01-31}", "Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}"},
      {"{time 10:11:12}", "Invalid hour-minute-second string. The format is {time 'hh:mm:ss'}"},
      {"{timestamp x}", "Invalid timestamp string. The format is {timestamp 'yyyy-mm-dd hh:mm:ss'}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage<Exception>([&] { Expanded(c.text); }), c.message) << c.text;
}

TEST_F(FormatterTest, AMacroLeadingBackToItselfStops) {
  AddMacro("A", "x {B}");
  AddMacro("B", "y {A}");
  EXPECT_EQ(RaisedMessage<Exception>([&] { Expanded("select {a}"); }),
            "Macro A is expanded too deeply: its value refers to itself");
  // A chain of as many macros as the limit expands; one more does not.
  names_.Clear();
  values_.Clear();
  const Integer last = TOmniSqlFormatter::kMaxMacroDepth - 1;
  for (Integer i = 0; i < last; ++i) {
    AddMacro("M" + IntToStr(static_cast<Int64>(i)), "{M" + IntToStr(static_cast<Int64>(i + 1)) + "}");
  }
  AddMacro("M" + IntToStr(static_cast<Int64>(last)), "end");
  EXPECT_EQ(Expanded("{M0}"), "end");
  AddMacro("BEFORE", "{M0}");
  EXPECT_EQ(
      RaisedMessage<Exception>([&] { Expanded("{before}"); }),
      "Macro M" + IntToStr(static_cast<Int64>(last)) + " is expanded too deeply: its value refers to itself");
}

// Values that each name the next macro twice double the text at every level: past the limit of
// expansions the statement is refused instead of growing without end.
TEST_F(FormatterTest, MacrosThatMultiplyTheTextStop) {
  auto doubling = [&](Integer levels) {
    names_.Clear();
    values_.Clear();
    for (Integer i = 0; i < levels; ++i) {
      const String next = "{M" + IntToStr(static_cast<Int64>(i + 1)) + "}";
      AddMacro("M" + IntToStr(static_cast<Int64>(i)), next + next);
    }
    AddMacro("M" + IntToStr(static_cast<Int64>(levels)), "x");
  };
  // 2^12 values of "x" take 2^13 - 1 expansions, below the limit; one level more is past it.
  doubling(12);
  // The count starts afresh with every statement.
  for (Integer i = 0; i < 2; ++i) EXPECT_EQ(Expanded("{M0}"), String(4096, 'x'));
  for (const Integer levels : {13, 40}) {
    doubling(levels);
    EXPECT_EQ(RaisedMessage<Exception>([&] { Expanded("select {m0}"); }),
              "Macros are expanded more than 10000 times in one statement: their values refer to one another "
              "too often")
        << levels;
  }
}

// A line comment that ends a macro value ends its line too: the statement's text after the
// escape, or the macro's arguments, would otherwise become part of the comment.
TEST_F(FormatterTest, ALineCommentEndingAMacroValueEndsItsLine) {
  AddMacro("KEPT", "a -- x */");
  AddMacro("OPEN", "b -- y /*");
  AddMacro("NOTE", "c -- z");
  AddMacro("OUTER", "{kept}");
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"select {kept} from t", "select a -- x */\n from t"},
      {"select {open} from t", "select b -- y /*\n from t"},
      {"select {note} from t", "select c /* z */ from t"},
      {"select {outer} from t", "select a -- x */\n from t"},
      {"{note where id = 1}", "c /* z */\nwhere id = 1"},
      {"{kept where id = 1}", "a -- x */\nwhere id = 1"},
      {"select 1 -- a */", "select 1 -- a */"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.text), c.expanded) << c.text;
}

// Escapes inside escapes recurse; past the limit the text is refused instead of running the
// stack out.
TEST_F(FormatterTest, EscapesNestedPastTheLimitAreRefused) {
  auto nested = [](Integer levels) {
    String text;
    for (Integer i = 0; i < levels; ++i) text += "{nothing ";
    return text + "x" + String(static_cast<std::size_t>(levels), '}');
  };
  EXPECT_EQ(Expanded("a" + nested(TOmniSqlFormatter::kMaxNesting)), "a");
  for (Integer levels : {TOmniSqlFormatter::kMaxNesting + 1, Integer{100000}}) {
    EXPECT_EQ(RaisedMessage<Exception>([&] { Expanded(nested(levels)); }),
              "Escapes and macros are nested too deeply")
        << levels;
  }
}

TEST_F(FormatterTest, ConditionsAndDefinedNames) {
  AddMacro("USER1", "v");
  EXPECT_TRUE(formatter_->IsMacroDefined("USER1"));
  EXPECT_TRUE(formatter_->IsMacroDefined("VERSION"));
  EXPECT_FALSE(formatter_->IsMacroDefined("OTHER"));
  EXPECT_TRUE(formatter_->IsConditionTrue("  "));
  EXPECT_TRUE(formatter_->IsConditionTrue(" fake "));
  EXPECT_FALSE(formatter_->IsConditionTrue("other"));
}

}  // namespace
}  // namespace halvoy::test
