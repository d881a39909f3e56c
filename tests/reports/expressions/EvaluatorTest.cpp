/*
 * Checks the expression evaluator from text to value: precedence, result kinds, messages, the
 * compiled sequence, and limits on depth and time. EvalText compiles and evaluates a text in one
 * step, and faults in the text or its operations come back as a result of kind rkError. An
 * exception is expected only where Evaluate() is called with nothing compiled. Tables of cases go
 * through Check(), and names resolve in a local environment only where a test passes one.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/rtl/FormatSettings.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExpr.h"
#include "reports/expressions/RpExprConsts.h"
#include "tests/reports/expressions/ExprTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using K = TRpEvResultKind;
using test::EvalText;

struct Case {
  const char* text;
  K kind;
  String value;  // the text rule's text, or the error message
};

// Kind and text are both compared because the text alone cannot tell an integer from a float: 8 /
// 2 * 2 shows as 8 but is a float.
void Check(const Case& c, TRpEvEnvironment* local = nullptr) {
  const TRpEvResult result = EvalText(c.text, local);
  EXPECT_EQ(result.Kind, c.kind) << c.text << " gave " << RpEvResultText(result);
  EXPECT_EQ(RpEvResultText(result), c.value) << c.text;
}

String Quoted(const String& text) { return "\"" + text + "\""; }

// Division gives a float even when it comes out whole, and a whole number too large for 32 bits,
// such as 2147483648, is read as a float. Adding a string to another kind joins texts, so 1 + 'x'
// is 1x. An error in an operand passes through the operation around it: (1/0) + 1 still reports
// the division.
TEST(RpEvaluator, ValuesKindsAndMessages) {
  // Some texts split in ways that are easy to misread. A level takes one comparison, so in 1 < b <
  // c the rest, b < c, is looked up as a single name. NOTE is read as NOT followed by more text,
  // and only square brackets make it a name. A number ends at a sign, so 1e-5 fails on 1e.
  const Case cases[] = {
      // precedence and left-to-right order
      {"1 + 2 * 3", K::rkInteger, "7"},
      {"10 - 4 + 3", K::rkInteger, "9"},
      {"10 - 4 - 3", K::rkInteger, "3"},
      {"10 - (4 - 3)", K::rkInteger, "9"},
      {"8 / 2 * 2", K::rkFloat, "8"},
      {"100 / 10 / 5", K::rkFloat, "2"},
      {"(1 + 2) * 3", K::rkInteger, "9"},
      {"1.5", K::rkFloat, "1.5"},
      {"1e3", K::rkFloat, "1000"},
      {"2147483648", K::rkFloat, "2147483648"},
      {"'it''s'", K::rkString, "it''s"},
      {"", K::rkString, " "},
      {"+4", K::rkInteger, "4"},
      // kinds brought together
      {"1 + 'x'", K::rkString, "1x"},
      {"1 + 2.5", K::rkFloat, "3.5"},
      {"(1=1) + 1", K::rkString, "True1"},
      {"'a' * 2", K::rkError, "Cannot multiply string expressions"},
      // comparisons, one per level
      {"1 < 2", K::rkBoolean, "True"},
      {"2 >= 2", K::rkBoolean, "True"},
      {"1 <= 0", K::rkBoolean, "False"},
      {"1 <> 2", K::rkBoolean, "True"},
      {"1.5 > 1", K::rkBoolean, "True"},
      {"'B' < 'a'", K::rkBoolean, "True"},
      {"'ab' = 'ab'", K::rkBoolean, "True"},
      {"(1=1) = (2=2)", K::rkBoolean, "True"},
      {"(1=1) < (1=2)", K::rkError, "Operator < is not compatible with boolean expressions"},
      {"1 < b < c", K::rkError, "Unknown function : B < C"},
      // logic and bits
      {"5 or 3", K::rkInteger, "7"},
      {"6 and 3", K::rkInteger, "2"},
      {"(1=1) and (1=2)", K::rkBoolean, "False"},
      {"(1=2) or (1=1)", K::rkBoolean, "True"},
      {"1.5 or 2", K::rkError, "Operator OR is not compatible with numeric expressions"},
      {"'a' and 'b'", K::rkError, "Operator AND is not compatible with string expressions"},
      {"not (1 = 2)", K::rkBoolean, "True"},
      {"not 5", K::rkError, "Invalid use of NOT"},
      {"NOTE", K::rkError, "Invalid use of NOT"},
      {"[NOTE]", K::rkError, "Unknown function : NOTE"},
      {"x or y", K::rkError, "Unknown function : X"},
      {"x OR(y)", K::rkError, "Unknown function : X OR"},
      // operations a kind does not have
      {"'ab' - 'c'", K::rkError, "Cannot subtract string expressions"},
      {"(1=1) + (1=1)", K::rkError, "Cannot add boolean expressions"},
      {"(1=1) / (1=1)", K::rkError, "Cannot divide boolean expressions"},
      {"7 / 0", K::rkError, "Cannot divide by 0"},
      {"7.0 / 0", K::rkError, "Cannot divide by 0"},
      {"(1/0) + 1", K::rkError, "Cannot divide by 0"},
      {"1 + 'a' * 2", K::rkError, "Cannot multiply string expressions"},
      // parse faults become error values
      {"'abc", K::rkError, "Missing '"},
      {"(1+2", K::rkError, "Missing )"},
      {"[x", K::rkError, "Missing ]"},
      {"#", K::rkError, "Error in expression : #"},
      {"  ", K::rkError, "Error in expression :  "},
      {"12a", K::rkError, "Illegal character in numeric contant " + Quoted("12a")},
      {"1.2.3", K::rkError, "Illegal character in numeric contant " + Quoted("1.2.3")},
      {"1e-5", K::rkError, "Illegal character in numeric contant " + Quoted("1e")},
      {"name", K::rkError, "Unknown function : NAME"},
      {"foo()", K::rkError, "Unknown function : FOO"},
      {"foo(1)", K::rkError, "Unknown function : FOO"},
      {"foo(1", K::rkError, "Unknown function : "},
  };
  for (const Case& c : cases) Check(c);
}

// A sign after an operator is a sign: the right operand of "-" keeps it when its operators are exchanged.
TEST(RpEvaluator, SignsAfterOperatorsStaySigns) {
  // 10 - -2 + 1 is evaluated as 10 - (-2 - 1): the plus is exchanged but the sign of -2 is not,
  // giving 13. Exchanging the sign too would give 10 - (2 - 1) = 9. The dash in 'a-b' is plain
  // text, and the case fails only because strings cannot be subtracted.
  const Case cases[] = {
      {"2 - -3", K::rkInteger, "5"},       {"10 - 2 * -3", K::rkInteger, "16"},
      {"10 - -2 + 1", K::rkInteger, "13"}, {"2 * -3", K::rkInteger, "-6"},
      {"--3", K::rkInteger, "3"},          {"-2 - 3", K::rkInteger, "-5"},
      {"1 - +2", K::rkInteger, "-1"},      {"0 or -1", K::rkInteger, "-1"},
      {"-(2 - 5)", K::rkInteger, "3"},     {"2 - 'a-b'", K::rkError, "Cannot subtract string expressions"},
  };
  for (const Case& c : cases) Check(c);
}

// The right operand of "-" or "/" has its operators exchanged; a name in square brackets keeps its own.
TEST(RpEvaluator, BracketedNamesKeepTheirSigns) {
  TRpEvEnvironment env;
  env.AddVariable("X-Y", "2");
  env.AddVariable("P/Q", "4");
  env.PrepareAll();
  // 8 / 2 * [P/Q] becomes 8 / (2 / 4) = 16: the multiplication is exchanged, the slash inside the
  // name is not. If it were, the lookup would be for P*Q, which does not exist. In the same way 10
  // - 1 - [x-y] + 1 becomes 10 - (1 + 2 - 1) = 8.
  const Case cases[] = {
      {"10 - [X-Y]", K::rkInteger, "8"},
      {"10 - 1 - [x-y] + 1", K::rkInteger, "8"},
      {"8 / [P/Q]", K::rkFloat, "2"},
      {"8 / 2 * [P/Q]", K::rkFloat, "16"},
  };
  for (const Case& c : cases) Check(c, &env);
  env.UnprepareAll();
}

// Integer results keep their low 32 bits, read as a signed number. 65537 * 65537 is 4295098369,
// which is 4294967296 + 131073, so 131073 remains. This concerns results only; a literal beyond
// the range is a float and does not wrap.
TEST(RpEvaluator, IntegerArithmeticWrapsIn32Bits) {
  const Case cases[] = {
      {"2147483647 + 1", K::rkInteger, "-2147483648"},
      {"0 - 2147483647 - 2", K::rkInteger, "2147483647"},
      {"65536 * 65536", K::rkInteger, "0"},
      {"65537 * 65537", K::rkInteger, "131073"},
      {"2147483647 * 2147483647", K::rkInteger, "1"},
  };
  for (const Case& c : cases) Check(c);
}

// Each operator stands before its operands, so 1 + 2 * 3 is stored as + 1 * 2 3. The
// multiplication sits whole in the place of the second operand of the plus, which is how
// precedence is kept without brackets.
TEST(RpEvaluator, CompilesToPrefixOrder) {
  TRpEvaluator evaluator;
  evaluator.Compile("1 + 2 * 3");
  const TRpFiFo& sequence = *evaluator.Sequence();
  ASSERT_EQ(sequence.Count(), 5);
  auto opAt = [&](int i) { return dynamic_cast<TRpEvElementOperator*>(sequence.Item(i)); };
  auto constantAt = [&](int i) {
    // An element that is no constant gives -1, which none of the expected values equals, so a
    // wrong sequence fails the check and no null pointer is followed.
    auto* constant = dynamic_cast<TRpEvElementConstant*>(sequence.Item(i));
    return constant == nullptr ? -1 : constant->Value().IntegerValue;
  };
  ASSERT_NE(opAt(0), nullptr);
  EXPECT_EQ(opAt(0)->Op(), TRpEvOpCode::eoAdd);
  EXPECT_EQ(constantAt(1), 1);
  ASSERT_NE(opAt(2), nullptr);
  EXPECT_EQ(opAt(2)->Op(), TRpEvOpCode::eoMultiply);
  EXPECT_EQ(constantAt(3), 2);
  EXPECT_EQ(constantAt(4), 3);
}

TEST(RpEvaluator, EvaluatingWithoutCompilingRaises) {
  TRpEvaluator evaluator;
  TRpEvResult result;
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { evaluator.Evaluate(result); }), "Evaluator not prepared");
  // Release() puts the evaluator back where it was before its first Compile(), so the same
  // exception is expected again.
  evaluator.Compile("1");
  evaluator.Release();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { evaluator.Evaluate(result); }), "Evaluator not prepared");
  // Compiling again replaces the sequence; evaluating twice gives the same value.
  evaluator.Compile("2 + 2");
  evaluator.Compile("3 * 3");
  evaluator.Evaluate(result);
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 9);
}

TEST(RpEvaluator, NumbersFollowTheLocaleDecimalSeparator) {
  // The separator is a shared setting, so it is set back right after the evaluation, before the
  // checks. The literal is written with a point and must still read as 1.5 while the separator is
  // a comma.
  FormatSettings().DecimalSeparator = ',';
  const TRpEvResult result = EvalText("1.5 + 1");
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(result.Kind, K::rkFloat);
  EXPECT_EQ(result.FloatValue, 2.5);
}

// Unbalanced, deep and long texts give error values, never a crash or an exhausted stack.
TEST(RpEvaluator, BadInputGivesErrorValues) {
  // The depth limit lies somewhere between the two bracket tests: 5000 levels are refused, 100 are
  // accepted.
  const String deep = String(5000, '(') + "1" + String(5000, ')');
  EXPECT_EQ(RpEvResultText(EvalText(deep)), SRpTooDeep);
  const String nested = String(100, '(') + "1" + String(100, ')');
  EXPECT_EQ(RpEvResultText(EvalText(nested)), "1");
  String chain = "1";
  // A flat sum is deep as well, because "+" groups to the right and each term sits one level
  // further in. That is why 20000 terms hit the limit while the 300 subtractions below still give
  // -300.
  for (int i = 0; i < 20000; ++i) chain += "+1";
  EXPECT_EQ(RpEvResultText(EvalText(chain)), SRpTooDeep);
  String minus = "0";
  for (int i = 0; i < 300; ++i) minus += "-1";
  EXPECT_EQ(RpEvResultText(EvalText(minus)), "-300");
  String signs(20000, '-');
  EXPECT_EQ(RpEvResultText(EvalText(signs + "1")), SRpTooDeep);

  // Length by itself is not limited, only nesting: a literal of 200000 characters comes back
  // whole.
  const String longText(200000, 'x');
  const TRpEvResult literal = EvalText("'" + longText + "'");
  EXPECT_EQ(literal.Kind, K::rkString);
  EXPECT_EQ(literal.Text, longText);
  // The message shows at most 255 bytes of the faulty factor.
  EXPECT_EQ(RpEvResultText(EvalText("#" + longText)), "Error in expression : #" + longText.substr(0, 254));
  // Unlike the faulty factor above, an unknown name is quoted in full and in upper case.
  EXPECT_EQ(EvalText(longText).Text, "Unknown function : " + String(200000, 'X'));

  // Only the error kind is checked here, so the wording of these messages may change without
  // breaking the test.
  for (const char* text :
       {"((1)", "(1))", "[a]]", ")(",  "1 +", "* 2", "()", "[]",     "''+",      "'",
        "(",    "[",    "1 < ", "not", "- ",  "x(",  "x)", "(1, 2)", "\xB0\xA1", "1 = = 2"}) {
    EXPECT_EQ(EvalText(text).Kind, K::rkError) << text;
  }
}

// A stored report's expression is data: a text of 100,000 tokens nested past the cap compiles
// to the error in a processor time of microseconds a token, not a scan of the whole text at
// every level.
TEST(RpEvaluator, LongTextsCompileInTimeLinearInTheirTokens) {
  String nots;
  String brackets;
  for (int i = 0; i < 100000; ++i) {
    nots += "NOT ";
    brackets += "(1+";
  }
  // The closing brackets match the opening ones, so this text is well formed and depth is the only
  // reason for it to fail.
  brackets += "1" + String(100000, ')');
  struct TLong {
    const char* name;
    String text;
  };
  // Rescanning the rest of the text at every level would cost the run of 100,000 signs about
  // 100,000 * 100,000 / 2, or 5 billion, character reads, far more than the time limit allows.
  const TLong texts[] = {{"NOT", nots + "1"}, {"(1+", brackets}, {"-", String(100000, '-') + "1"}};
  for (const TLong& text : texts) {
    const std::clock_t start = std::clock();
    EXPECT_EQ(EvalText(text.text).Kind, K::rkError) << text.name;
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // 5 microseconds a token at most, sanitizers and a busy machine included (a tenth of that
    // when idle).
    EXPECT_LT(seconds, 0.5) << text.name;
  }
}

}  // namespace
}  // namespace halvoy
