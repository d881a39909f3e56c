/*
 * Checks the built-in function library in two ways: by reading the entries registered in
 * FunctionLibrary, and by evaluating expression texts and comparing the kind and text of the
 * result. Plain functions are tested from tables whose rows CheckLibrary runs one by one, each
 * with an evaluator of its own. Aggregates need a series of values, so CheckAggregate keeps one
 * TFeedEvaluator through compile, reset, steps and a final reset. In that evaluator the name V
 * stands for a constant that is overwritten before each step, which takes the place of a dataset
 * field. The format settings are shared by the whole process, and the test that changes them puts
 * them back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/FormatSettings.h"
#include "reports/expressions/RpExpr.h"
#include "reports/expressions/RpLibrary.h"
#include "reports/expressions/RpLibraryConsts.h"
#include "tests/reports/expressions/ExprTestSupport.h"

namespace halvoy {
namespace {

using K = TRpEvResultKind;

// One table row: an expression and what it must give. An error row with an empty value expects an
// error that carries no message, which is a different outcome from an empty string result, so the
// kind has to be stated as well.
struct LibraryCase {
  String text;
  K kind;
  String value;  // the text rule's text, or the error message
};

// Evaluates one row through EvalText, so nothing gathered or compiled for an earlier row can reach
// this one. Kind and text are both compared because the text alone is ambiguous: STR(12) and the
// number 12 both read "12". The EXPECT macros let the rest of the table run after a mismatch, and
// the expression in the message tells which row failed.
void CheckLibrary(const LibraryCase& c) {
  const TRpEvResult result = test::EvalText(c.text);
  EXPECT_EQ(result.Kind, c.kind) << c.text << " gave " << RpEvResultText(result);
  EXPECT_EQ(RpEvResultText(result), c.value) << c.text;
}

// Code page 949 characters whose trail byte is an ASCII letter.
const String kGa =
    "\x81"
    "a";  // 81 61
// The literal is in two pieces because a hex escape takes in all hex digits that follow it, and A
// is one. This character and kGa differ just in the trail byte, 41 against 61, so case mapping
// done byte by byte would turn one into the other.
const String kGA =
    "\x81"
    "A";  // 81 41

TEST(RpFunctionLibrary, EntriesInBuilderOrder) {
  // The assertion ends the test on a null pointer, since all later checks go through it.
  ASSERT_NE(FunctionLibrary, nullptr);
  const char* const names[] = {"IF",    "STR", "UPPER", "LOWER", "PRETTY", "TIME",    "DATE",
                               "COPY",  "SUM", "COUNT", "MAX",   "MIN",    "AVERAGE", "TRUE",
                               "FALSE", "INT", "FRAC",  "SQRT",  "DIV",    "TYPEOF",  "FORMATNUMERIC"};
  // This has to be an assertion and has to come before the loop: the loop runs to Count() and
  // indexes names with the same number, so a larger library would read past the end of the array.
  // Adding a function means changing both the number and the list.
  ASSERT_EQ(FunctionLibrary->Count(), 21);
  for (int i = 0; i < FunctionLibrary->Count(); ++i) {
    const TRpLibraryEntry& entry = FunctionLibrary->EntryAt(i);
    EXPECT_EQ(entry.Name, names[i]);
    EXPECT_EQ(entry.Vendor, SRpVendor);
    // The syntax line starts with the name; the builder splits at the bar.
    EXPECT_EQ(entry.Description.rfind(entry.Name, 0), 0U) << entry.Description;
    EXPECT_NE(entry.Description.find('|'), String::npos) << entry.Description;
  }
  struct Expect {
    int position;
    const char* code;
    const char* description;
  };
  // Positions count from zero in the order of names above, so 0 is IF and 20 is FORMATNUMERIC. An
  // entry inserted in the middle of the library shifts the positions after it. Descriptions are
  // compared exactly, including the spaces around the bar in the DIV entry.
  const Expect expects[] = {
      {0, "5BVV", "IF(<Exp>, <X>, <Y>)|Returns <X> or <Y> depending on the boolean expression <Exp>"},
      {5, "1", "TIME|Return current time as a string"},
      {7, "7SNN", "COPY(<X>, <St>,<Len>)|Returns a substring of string X"},
      {9, "3", "COUNT|Increments for each iteration"},
      {10, "3V", "MAX(<X>)|Returns the highest <X>"},
      {12, "3N", "AVERAGE(<X>)|Returns the average of numeric <X>"},
      {14, "5", "FALSE|boolean value"},
      {18, "2NN", "DIV(<X>, <Y>) | Integer division of <X> by <Y>"},
      {19, "6N", "TYPEOF(<Exp>)|Returns the data type of <Exp>"},
      {20, "7SN", "FORMATNUMERIC(<F>,<N>)|Formats numeric <N> using the mask in <F>"},
  };
  for (const Expect& e : expects) {
    EXPECT_EQ(FunctionLibrary->EntryAt(e.position).ArgumentCode, e.code);
    EXPECT_EQ(FunctionLibrary->EntryAt(e.position).Description, e.description);
  }
}

// The lookup ignores case and hands back an element that the caller owns. IsAggregate is asked of
// the new element itself, before it has any arguments or has been evaluated.
TEST(RpFunctionLibrary, CreatesElementsByNameInAnyCase) {
  const std::unique_ptr<TRpEvElementFunction> sum = FunctionLibrary->CreateFunctionElement("sum");
  ASSERT_NE(sum, nullptr);
  EXPECT_TRUE(sum->IsAggregate());
  const std::unique_ptr<TRpEvElementFunction> upper = FunctionLibrary->CreateFunctionElement("Upper");
  ASSERT_NE(upper, nullptr);
  EXPECT_FALSE(upper->IsAggregate());
  for (const char* aggregate : {"COUNT", "MAX", "MIN", "AVERAGE"})
    EXPECT_TRUE(FunctionLibrary->CreateFunctionElement(aggregate)->IsAggregate()) << aggregate;
  // A name that is not in the library, the empty one included, gives a null pointer, so callers
  // must test the result before using it.
  EXPECT_EQ(FunctionLibrary->CreateFunctionElement("NOSUCH"), nullptr);
  EXPECT_EQ(FunctionLibrary->CreateFunctionElement(""), nullptr);
}

TEST(RpFunctionLibrary, BuiltInValuesAndMessages) {
  // Some rows worked through. INT(4294967297.5) truncates to 4294967297, which is 2^32 + 1, and
  // the low 32 bits leave 1. DIV rounds its operands before dividing: 7.5 becomes 8 and gives 4,
  // 6.5 becomes 6 and gives 3, and 0.4 becomes 0, hence the division by zero. COPY counts from 1
  // and treats a lower start as 1, so a start of -5 with length 2 gives "ab"; a start plus length
  // beyond 32 bits must still give an empty text.
  const LibraryCase cases[] = {
      // IF evaluates all three arguments and copies one
      {"IF(1=1, 'a', 1/0)", K::rkString, "a"},
      {"IF(1=2, 'a', 5)", K::rkInteger, "5"},
      {"IF(1, 2, 3)", K::rkError, "Wrong arguments for IF"},
      {"IF(TRUE, 1)", K::rkError, "Wrong arguments for IF"},
      // STR
      {"STR(12)", K::rkString, "12"},
      {"STR(1.5)", K::rkString, "1.5"},
      {"STR(TRUE)", K::rkString, "True"},
      {"STR('a')", K::rkError, "Conversion error"},
      {"STR(1/0)", K::rkError, "Conversion error"},
      {"STR(1, 2)", K::rkError, "Conversion error"},
      // UPPER, LOWER, PRETTY
      {"UPPER('abc')", K::rkString, "ABC"},
      {"UPPER(5)", K::rkError, ""},
      {"UPPER(1/0)", K::rkError, "Cannot divide by 0"},
      {"UPPER('a', 'b')", K::rkError, "Missing argument for UPPER"},
      {"UPPER()", K::rkError, "Missing argument for UPPER"},
      {"LOWER('AbC')", K::rkString, "abc"},
      {"LOWER(TRUE)", K::rkError, ""},
      {"LOWER()", K::rkError, "Missing argument for LOWER"},
      {"PRETTY('hELLO wORLD')", K::rkString, "Hello world"},
      {"PRETTY('')", K::rkString, ""},
      {"PRETTY(1, 2)", K::rkError, "Missing argument for PRETTY"},
      // TYPEOF
      {"TYPEOF(1)", K::rkString, "INTEGER"},
      {"TYPEOF(1.5)", K::rkString, "FLOAT"},
      {"TYPEOF('x')", K::rkString, "STRING"},
      {"TYPEOF(TRUE)", K::rkString, "BOOLEAN"},
      {"TYPEOF(1/0)", K::rkString, "ERROR"},
      {"TYPEOF(1, 2)", K::rkError, "Wrong arguments for TypeOf"},
      // INT, FRAC, SQRT
      {"INT(-2.7)", K::rkInteger, "-2"},
      {"INT(7)", K::rkInteger, "7"},
      {"INT('a')", K::rkError, "Wrong arguments for INT"},
      {"INT(1e300)", K::rkError, "Wrong arguments for INT"},
      {"INT(4294967297.5)", K::rkInteger, "1"},  // the high bits dropped: integers are 32 bits
      {"FRAC(-2.75)", K::rkFloat, "-0.75"},
      {"FRAC(3)", K::rkFloat, "0"},
      {"FRAC('a')", K::rkError, ""},
      {"SQRT(16)", K::rkFloat, "4"},
      {"SQRT(2.25)", K::rkFloat, "1.5"},
      {"SQRT(-1)", K::rkError, "Invalid argument to SQRT function"},
      {"SQRT('a')", K::rkError, "Invalid argument to SQRT function"},
      // DIV: floats to the nearest integer, halves to even; truncation toward zero
      {"DIV(7.5, 2)", K::rkInteger, "4"},
      {"DIV(6.5, 2)", K::rkInteger, "3"},
      {"DIV(-7, 2)", K::rkInteger, "-3"},
      {"DIV(5, 0)", K::rkError, "Division by Zero"},
      {"DIV(5, 0.4)", K::rkError, "Division by Zero"},
      {"DIV('a', 1)", K::rkError, "Wrong arguments for DIV"},
      {"DIV(1)", K::rkError, "Wrong arguments for DIV"},
      {"DIV(1e300, 1)", K::rkError, "Wrong arguments for DIV"},
      {"DIV(-2147483648, -1)", K::rkInteger, "-2147483648"},  // wraps, no trap
      // TRUE, FALSE, COUNT outside an aggregation
      {"TRUE", K::rkBoolean, "True"},
      {"FALSE", K::rkBoolean, "False"},
      {"TRUE(1)", K::rkError, "Too many arguments"},
      {"COUNT(1)", K::rkError, "COUNT - Too many arguments"},
      {"COUNT", K::rkInteger, "0"},
      // FORMATNUMERIC with the locale's separators
      {"FORMATNUMERIC('#,##0.00', 1234.5)", K::rkString, "1,234.50"},
      {"FORMATNUMERIC('0.0;(0.0)', -2)", K::rkString, "(2.0)"},
      {"FORMATNUMERIC('0', 'x')", K::rkError, ""},
      {"FORMATNUMERIC(5, 1)", K::rkError, ""},
      // COPY
      {"COPY('abcdef', 0, 3)", K::rkString, "abc"},
      {"COPY('abcdef', 3, 2)", K::rkString, "cd"},
      {"COPY('abcdef', 2, 100)", K::rkString, "bcdef"},
      {"COPY('abc', 5, 1)", K::rkString, ""},
      {"COPY('abc', -5, 2)", K::rkString, "ab"},
      {"COPY('abc', 2, -1)", K::rkString, ""},
      {"COPY('abc', 2147483647, 2147483647)", K::rkString, ""},
      {"COPY('abc', 1.0, 2)", K::rkError, ""},
      {"COPY('abc', 1)", K::rkError, ""},
      // TIME and DATE take no arguments
      {"TIME(1)", K::rkError, ""},
      {"DATE(1)", K::rkError, ""},
      // an aggregate with the wrong argument count says so at every evaluation
      {"SUM(1, 2)", K::rkError, "Wrong arguments for SUM"},
      {"AVERAGE()", K::rkError, "Wrong arguments for AVERAGE"},
      {"MAX(1, 2)", K::rkError, "Wrong arguments for MAX"},
      {"MIN(1, 2)", K::rkError, "Wrong arguments for MIN"},
  };
  for (const LibraryCase& c : cases) CheckLibrary(c);
}

// A trail byte can be an ASCII letter: case mapping and cutting step over whole characters.
TEST(RpFunctionLibrary, DoubleByteText) {
  // COPY positions and lengths are in bytes. In x, 81, 61, y a start at 3 falls on the trail byte
  // and moves to 4: with length 2 the range ends at 4 and gives "y", with length 1 it ended at 3
  // and nothing is left. For two characters in a row, start 2 and length 3 cover bytes 2 to 4; the
  // start moves to 3 and the second character remains. In the case mapping rows the trail byte
  // must come through unchanged while the plain letters beside it are mapped.
  const LibraryCase cases[] = {
      {"UPPER('" + kGa + "a')", K::rkString, kGa + "A"},
      {"LOWER('" + kGA + "A')", K::rkString, kGA + "a"},
      {"LOWER('A" + kGA + "')", K::rkString, "a" + kGA},
      // a lead byte first: the whole character is the "first character"
      {"PRETTY('" + kGa + "ABC')", K::rkString, kGa + "abc"},
      {"PRETTY('" + kGA + "')", K::rkString, kGA},
      {"PRETTY('x" + kGA + "Y')", K::rkString, "X" + kGA + "y"},
      // "x갵y": x at 1, the character at 2-3, y at 4
      {"COPY('x" + kGa + "y', 3, 2)", K::rkString, "y"},  // starts on the trail byte: moves on
      {"COPY('x" + kGa + "y', 1, 2)", K::rkString, "x"},  // would end on the lead byte: stops before
      {"COPY('x" + kGa + "y', 2, 2)", K::rkString, kGa},  // the whole character
      {"COPY('x" + kGa + "y', 3, 1)", K::rkString, ""},
      {"COPY('" + kGa + kGa + "', 2, 3)", K::rkString, kGa},  // both ends move
  };
  for (const LibraryCase& c : cases) CheckLibrary(c);
}

// Huge texts go through whole, and malformed masks give their message or a text, never a crash.
TEST(RpFunctionLibrary, HugeTexts) {
  // 1 << 20 is 1048576 bytes. The COPY below starts at 1048570, so bytes 1048570 to 1048576
  // remain, which is seven letters although 100 were asked for.
  const String big(1 << 20, 'a');
  TRpEvResult result = test::EvalText("UPPER('" + big + "')");
  ASSERT_EQ(result.Kind, K::rkString);
  EXPECT_EQ(result.Text, String(1 << 20, 'A'));
  result = test::EvalText("COPY('" + big + "', 1048570, 100)");
  EXPECT_EQ(result.Text, "aaaaaaa");
  // Each 0 in the mask is a digit that must appear, so the number 1 is padded to the full width:
  // 99999 zeros and then the 1.
  result = test::EvalText("FORMATNUMERIC('" + String(100000, '0') + "', 1)");
  EXPECT_EQ(result.Kind, K::rkString);
  EXPECT_EQ(result.Text, String(99999, '0') + "1");
  // With # digits and a value as large as 1e300 the result is the scientific text, not 301 digits
  // laid out by the mask.
  result = test::EvalText("FORMATNUMERIC('" + String(100000, '#') + ".', 1e300)");
  EXPECT_EQ(result.Kind, K::rkString);
  EXPECT_EQ(result.Text, "1E300");
}

TEST(RpFunctionLibrary, TimeAndDateUseTheLocaleFormats) {
  TFormatSettings& settings = FormatSettings();
  // A full copy is taken because settings is a reference to the shared object, and the two
  // assignments below change what any other user of it sees.
  const TFormatSettings saved = settings;
  // Both masks consist of nothing but quoted literal text, so the formatted result is the same at
  // any time of day and on any date. Different words show that TIME reads the time format and DATE
  // the date format.
  settings.LongTimeFormat = "\"clock\"";
  settings.ShortDateFormat = "\"calendar\"";
  const TRpEvResult time = test::EvalText("TIME");
  const TRpEvResult date = test::EvalText("DATE");
  // Restored after both evaluations and before the checks, so the tests that follow in this
  // process, such as those relying on the default separators, are not affected by how the checks
  // turn out.
  settings = saved;
  EXPECT_EQ(time.Kind, K::rkString);
  EXPECT_EQ(time.Text, "clock");
  EXPECT_EQ(date.Kind, K::rkString);
  EXPECT_EQ(date.Text, "calendar");
}

// An evaluator whose name V is a constant the test sets before each aggregation step.
class TFeedEvaluator : public TRpEvaluator {
 public:
  // Points at the constant made for V but does not own it; the evaluator does once Put has taken
  // it. It is set during Compile and stays null for an expression without V, such as COUNT. If V
  // occurs more than once, it points at the constant made last, so the test expressions name V
  // once.
  TRpEvElementConstant* feed = nullptr;

 protected:
  // Catches just the exact name V and leaves other names to the base class, so the library
  // functions around it resolve as usual.
  void ResolveName(const String& text) override {
    if (text != "V") {
      TRpEvaluator::ResolveName(text);
      return;
    }
    // The constant starts with a default result, which is a placeholder until SetValue is called.
    auto element = std::make_unique<TRpEvElementConstant>(TRpEvResult());
    // The pointer must be taken before the move below, which leaves element null.
    feed = element.get();
    Put(std::move(element));
  }
};

// This and the next three functions build a result of one kind for the value tables. The
// underscore keeps the names apart from types such as Integer and String.
TRpEvResult Integer_(Integer value) {
  TRpEvResult r;
  r.SetInteger(value);
  return r;
}
TRpEvResult Float_(Double value) {
  TRpEvResult r;
  r.SetFloat(value);
  return r;
}
TRpEvResult String_(const String& value) {
  TRpEvResult r;
  r.SetString(value);
  return r;
}
TRpEvResult Boolean_(bool value) {
  TRpEvResult r;
  r.SetBoolean(value);
  return r;
}

// The expected kind and text at one point of an aggregation. The kind matters here because an
// integer 1 and a float 1 have the same text.
struct Outcome {
  K kind;
  String value;
};

// An aggregate expression with the values fed to it. outcomes needs one entry for each entry in
// values, because CheckAggregate reads both with the same index and does not compare their sizes.
struct AggregateCase {
  const char* text;
  std::vector<TRpEvResult> values;
  // After each value's step, then after a reset.
  std::vector<Outcome> outcomes;
  // In the tables below SUM, COUNT, MAX and MIN go back to integer 0 whatever kind they held,
  // while AVERAGE goes back to float 0.
  Outcome afterReset;
};

// Runs one case on a single evaluator, so the gathered value carries over from step to step. For
// each value the order is fixed: set the constant, step, then evaluate, because AggregateStep
// gathers what V holds at that moment and Evaluate just reads the total.
void CheckAggregate(const AggregateCase& c) {
  TFeedEvaluator evaluator;
  evaluator.Compile(c.text);
  // A failed assertion leaves this function only; the caller's loop goes on with the next case.
  ASSERT_TRUE(evaluator.HasAggregate()) << c.text;
  evaluator.ResetAggregates();
  TRpEvResult result;
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    // COUNT has no V, so there is no constant to set; its values serve just to give the number of
    // steps.
    if (evaluator.feed != nullptr) evaluator.feed->SetValue(c.values[i]);
    evaluator.AggregateStep();
    evaluator.Evaluate(result);
    EXPECT_EQ(result.Kind, c.outcomes[i].kind) << c.text << " after step " << i + 1;
    EXPECT_EQ(RpEvResultText(result), c.outcomes[i].value) << c.text << " after step " << i + 1;
    // An ordinary evaluation reads the value gathered so far without adding to it.
    evaluator.Evaluate(result);
    EXPECT_EQ(RpEvResultText(result), c.outcomes[i].value) << c.text << " evaluated again";
  }
  // The reset must also clear an error and a promotion to float, not just the number. Evaluating
  // without a further step shows the bare starting value.
  evaluator.ResetAggregates();
  evaluator.Evaluate(result);
  EXPECT_EQ(result.Kind, c.afterReset.kind) << c.text << " after the reset";
  EXPECT_EQ(RpEvResultText(result), c.afterReset.value) << c.text << " after the reset";
}

TEST(RpFunctionLibrary, AggregatesStepAndReset) {
  const std::vector<TRpEvResult> oneTwoThree = {Integer_(1), Integer_(2), Integer_(3)};
  // Points to trace: SUM(V) * 10 + COUNT after the third step is 6 * 10 + 3 = 63. A sum that has
  // become a float stays one: 2147483647 + 1 - 2 is 2147483646, which would fit an integer again
  // but is still expected as a float. An error also stays, so a number after a text does not
  // repair the sum. For kGa against "z" the bytes must compare as unsigned, 81 above 7A; as signed
  // values the lead byte would be negative and sort first.
  const AggregateCase cases[] = {
      {"SUM(V)",
       oneTwoThree,
       {{K::rkInteger, "1"}, {K::rkInteger, "3"}, {K::rkInteger, "6"}},
       {K::rkInteger, "0"}},
      {"AVERAGE(V)",
       oneTwoThree,
       {{K::rkFloat, "1"}, {K::rkFloat, "1.5"}, {K::rkFloat, "2"}},
       {K::rkFloat, "0"}},
      {"MAX(V)",
       oneTwoThree,
       {{K::rkInteger, "1"}, {K::rkInteger, "2"}, {K::rkInteger, "3"}},
       {K::rkInteger, "0"}},
      {"MIN(V)",
       oneTwoThree,
       {{K::rkInteger, "1"}, {K::rkInteger, "1"}, {K::rkInteger, "1"}},
       {K::rkInteger, "0"}},
      {"COUNT",
       oneTwoThree,
       {{K::rkInteger, "1"}, {K::rkInteger, "2"}, {K::rkInteger, "3"}},
       {K::rkInteger, "0"}},
      // aggregates inside an expression
      {"SUM(V) * 10 + COUNT",
       oneTwoThree,
       {{K::rkInteger, "11"}, {K::rkInteger, "32"}, {K::rkInteger, "63"}},
       {K::rkInteger, "0"}},
      {"MIN(V)",
       {Boolean_(true), Boolean_(false)},
       {{K::rkBoolean, "True"}, {K::rkBoolean, "False"}},
       {K::rkInteger, "0"}},
      {"MAX(V)",
       {Boolean_(false), Boolean_(true), Boolean_(false)},
       {{K::rkBoolean, "False"}, {K::rkBoolean, "True"}, {K::rkBoolean, "True"}},
       {K::rkInteger, "0"}},
      {"MAX(V)",
       {String_("b"), String_("c"), String_("a")},
       {{K::rkString, "b"}, {K::rkString, "c"}, {K::rkString, "c"}},
       {K::rkInteger, "0"}},
      {"MIN(V)",
       {String_("b"), String_("c"), String_("a")},
       {{K::rkString, "b"}, {K::rkString, "b"}, {K::rkString, "a"}},
       {K::rkInteger, "0"}},
      // texts compare byte by byte, a lead byte above every ASCII byte
      {"MAX(V)", {String_("z"), String_(kGa)}, {{K::rkString, "z"}, {K::rkString, kGa}}, {K::rkInteger, "0"}},
      {"MIN(V)", {String_(kGa), String_("z")}, {{K::rkString, kGa}, {K::rkString, "z"}}, {K::rkInteger, "0"}},
      // SUM over texts is an error; a boolean after a number is skipped
      {"SUM(V)", {String_("a"), Integer_(1)}, {{K::rkError, ""}, {K::rkError, ""}}, {K::rkInteger, "0"}},
      {"SUM(V)",
       {Integer_(2), Boolean_(true), Integer_(3)},
       {{K::rkInteger, "2"}, {K::rkInteger, "2"}, {K::rkInteger, "5"}},
       {K::rkInteger, "0"}},
      {"SUM(V)", {Integer_(1), String_("x")}, {{K::rkInteger, "1"}, {K::rkError, ""}}, {K::rkInteger, "0"}},
      {"AVERAGE(V)", {Integer_(1), String_("x")}, {{K::rkFloat, "1"}, {K::rkError, ""}}, {K::rkFloat, "0"}},
      // a total beyond 32 bits goes on as a float rather than wrapping
      {"SUM(V)",
       {Integer_(2147483647), Integer_(1), Integer_(-2)},
       {{K::rkInteger, "2147483647"}, {K::rkFloat, "2147483648"}, {K::rkFloat, "2147483646"}},
       {K::rkInteger, "0"}},
      {"SUM(V)",
       {Integer_(-2147483647 - 1), Integer_(-1)},
       {{K::rkInteger, "-2147483648"}, {K::rkFloat, "-2147483649"}},
       {K::rkInteger, "0"}},
      {"AVERAGE(V)",
       {Integer_(2147483647), Integer_(2147483647)},
       {{K::rkFloat, "2147483647"}, {K::rkFloat, "2147483647"}},
       {K::rkFloat, "0"}},
  };
  for (const AggregateCase& c : cases) CheckAggregate(c);
}

// Integers and floats mixed in one aggregate: the value is promoted to a float rather than read
// from the field of the other kind.
TEST(RpFunctionLibrary, AggregatesPromoteMixedNumbersToFloat) {
  // The same three numbers in two orders, so promotion is tested both when a float meets a held
  // integer and when an integer meets a held float. The sum is 6.5 either way and the average 6.5
  // / 3, shown with 15 significant digits. In the MIN rows the value 1 stays the lowest after 2.5
  // arrives, yet its kind changes from integer to float.
  const std::vector<TRpEvResult> intFirst = {Integer_(1), Float_(2.5), Integer_(3)};
  const std::vector<TRpEvResult> floatFirst = {Float_(2.5), Integer_(1), Integer_(3)};
  const AggregateCase cases[] = {
      {"SUM(V)",
       intFirst,
       {{K::rkInteger, "1"}, {K::rkFloat, "3.5"}, {K::rkFloat, "6.5"}},
       {K::rkInteger, "0"}},
      {"SUM(V)",
       floatFirst,
       {{K::rkFloat, "2.5"}, {K::rkFloat, "3.5"}, {K::rkFloat, "6.5"}},
       {K::rkInteger, "0"}},
      {"AVERAGE(V)",
       intFirst,
       {{K::rkFloat, "1"}, {K::rkFloat, "1.75"}, {K::rkFloat, "2.16666666666667"}},
       {K::rkFloat, "0"}},
      {"AVERAGE(V)",
       floatFirst,
       {{K::rkFloat, "2.5"}, {K::rkFloat, "1.75"}, {K::rkFloat, "2.16666666666667"}},
       {K::rkFloat, "0"}},
      {"MAX(V)",
       intFirst,
       {{K::rkInteger, "1"}, {K::rkFloat, "2.5"}, {K::rkFloat, "3"}},
       {K::rkInteger, "0"}},
      {"MAX(V)",
       floatFirst,
       {{K::rkFloat, "2.5"}, {K::rkFloat, "2.5"}, {K::rkFloat, "3"}},
       {K::rkInteger, "0"}},
      {"MIN(V)", intFirst, {{K::rkInteger, "1"}, {K::rkFloat, "1"}, {K::rkFloat, "1"}}, {K::rkInteger, "0"}},
      {"MIN(V)",
       floatFirst,
       {{K::rkFloat, "2.5"}, {K::rkFloat, "1"}, {K::rkFloat, "1"}},
       {K::rkInteger, "0"}},
      // a value of a kind that cannot join the held one spoils the aggregate, passing an error on
      {"MAX(V)", {Integer_(1), String_("a")}, {{K::rkInteger, "1"}, {K::rkError, ""}}, {K::rkInteger, "0"}},
      {"MIN(V)", {String_("a"), Integer_(1)}, {{K::rkString, "a"}, {K::rkError, ""}}, {K::rkInteger, "0"}},
  };
  for (const AggregateCase& c : cases) CheckAggregate(c);
}

TEST(RpFunctionLibrary, AggregatePassesAnErrorValueOn) {
  // The error takes the place of a value of V. Its own message must come out of the aggregate,
  // both when it arrives first and a good number follows, and when it arrives after MAX already
  // holds 1. The reset then clears it.
  TRpEvResult error;
  error.SetError("bad value");
  const AggregateCase cases[] = {
      {"SUM(V)",
       {error, Integer_(1)},
       {{K::rkError, "bad value"}, {K::rkError, "bad value"}},
       {K::rkInteger, "0"}},
      {"MAX(V)", {Integer_(1), error}, {{K::rkInteger, "1"}, {K::rkError, "bad value"}}, {K::rkInteger, "0"}},
  };
  for (const AggregateCase& c : cases) CheckAggregate(c);
}

// Compiles and evaluates with neither a step nor a reset, which CheckAggregate cannot show because
// it resets first. The result is an integer 0 here and a float 0 after a reset; both read "0", so
// the check of the kind is what tells them apart.
TEST(RpFunctionLibrary, AverageIsIntegerZeroBeforeAnyStepOrReset) {
  TFeedEvaluator evaluator;
  evaluator.Compile("AVERAGE(V)");
  TRpEvResult result;
  evaluator.Evaluate(result);
  EXPECT_EQ(result.Kind, K::rkInteger);
  EXPECT_EQ(RpEvResultText(result), "0");
}

}  // namespace
}  // namespace halvoy
