/*
 * Pins down how the runtime's Variant behaves: the kind each C++ value gets, copying and moving,
 * conversions, comparisons, arrays and custom kinds. Conversion cases go as ConversionRow tables
 * through CheckConversions, which either compares the converted value or matches the text of the
 * raised exception. Other tests loop over local tables, and SCOPED_TRACE names the row that
 * failed. The array tests depend on call order, because a lock from VarArrayLock has to be given
 * back before its variant can be cleared, moved, resized or destroyed. The custom kinds claim a
 * type code when their type object is constructed and lose the lookup when it is destroyed, so the
 * scopes in those tests matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/rtl/Currency.h"
#include "platform/rtl/VarUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// The argument is the raw currency integer, which counts ten-thousandths: Curr(15000) is 1.5.
// Passing the integer keeps expected values exact, with no floating-point rounding on the way in.
Variant Curr(Int64 scaled) { return Currency::FromScaled(scaled); }

// ---- storage and kinds ----------------------------------------------------------------

TEST(VariantStorage, EachCppTypeGivesItsKind) {
  struct Row {
    Variant value;
    TVarType type;
  };
  // The casts choose the kind: a bare 5 is an int and becomes varInteger, while 5u becomes
  // varLongWord. Extended has no row kind of its own and arrives as varDouble. Narrow and wide
  // literals give the same kinds as String and WideString.
  const Row rows[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Unassigned(), varEmpty},
      {true, varBoolean},
      {static_cast<ShortInt>(-5), varShortInt},
      {static_cast<Byte>(5), varByte},
      {static_cast<SmallInt>(-5), varSmallint},
      {static_cast<Word>(5), varWord},
      {5, varInteger},
      {5u, varLongWord},
      {static_cast<Int64>(5), varInt64},
      {static_cast<UInt64>(5), varUInt64},
      {1.5f, varSingle},
      {1.5, varDouble},
      {static_cast<Extended>(1.5), varDouble},
      {"abc", varString},
      {String("abc"), varString},
      {u"abc", varOleStr},
      {WideString(u"abc"), varOleStr},
      {VarFromDateTime(45000.5), varDate},
      {Curr(15000), varCurrency},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(VarTypeAsText(row.type));
    EXPECT_EQ(VarType(row.value), row.type);
  }
  // The table checks kinds only, so the payload of the two helper-built kinds is checked here: a
  // date is a plain double in VDate, and currency returns the same scaled integer.
  EXPECT_EQ(VarFromDateTime(45000.5).Data().VDate, 45000.5);
  EXPECT_EQ(VarToCurrency(Curr(15000)).Scaled(), 15000);
}

TEST(VariantStorage, CopiesHaveValueSemantics) {
  Variant a = String("first");
  Variant b = a;
  // Assigning a wide string changes the kind of a as well as its text. The copy b must keep the
  // old narrow text, so the two cannot share state that assignment alters.
  a = u"second";
  EXPECT_EQ(VarToStr(b), "first");
  EXPECT_EQ(VarType(a), varOleStr);

  Variant moved = std::move(b);
  EXPECT_EQ(VarToStr(moved), "first");
  EXPECT_TRUE(VarIsEmpty(b));  // NOLINT(bugprone-use-after-move): a moved-from variant is empty

  // Self-assignment, written through a pointer so that compilers do not warn about it. An
  // assignment that cleared its target before reading the source would lose "x" here.
  Variant self = String("x");
  self = *&self;
  EXPECT_EQ(VarToStr(self), "x");
  self.Clear();
  EXPECT_TRUE(VarIsEmpty(self));

  // Every pair of kinds assigned over each other: the target takes the source's kind and value,
  // and changing the source afterwards leaves the target alone.
  const String longText(40, 't');
  // Ten kinds give 100 ordered pairs, including each kind over itself. String appears both short
  // and 40 characters long, which matters for a string class that keeps short text inline and long
  // text on the heap.
  const Variant kinds[] = {
      Variant(),          Null(),          Variant(-7),       Variant(2.5),     Variant(true),
      Variant(1LL << 40), String("short"), Variant(longText), Variant(u"wide"), VarFromDateTime(45000.25)};
  for (const Variant& from : kinds) {
    for (const Variant& to : kinds) {
      // Both variants are fresh copies in each pass because the pass overwrites them; the table
      // itself must stay intact for the later pairs.
      Variant source = from;
      Variant target = to;
      target = source;
      EXPECT_EQ(VarType(target), VarType(from));
      EXPECT_TRUE(VarSameValue(target, from) || (VarIsEmpty(from) && VarIsEmpty(target)) ||
                  (VarIsNull(from) && VarIsNull(target)));
      source = String("changed");
      EXPECT_EQ(VarType(target), VarType(from));
      // The text is read after the source has been overwritten. If the two shared a string buffer,
      // "changed" would show up in the target here.
      if (VarIsStr(from)) {
        EXPECT_EQ(VarToStr(target), VarToStr(from));
      }
    }
  }
}

TEST(VariantStorage, ByReferenceHoldsAPointerWithoutOwningIt) {
  int target = 7;
  Variant ref = Variant::ByRef(&target);
  // 16384 is 0x4000, the varByRef flag alone with an element kind of varEmpty. Such a reference
  // knows an address but not what lies there.
  EXPECT_EQ(VarType(ref), 16384);
  EXPECT_TRUE(VarIsByRef(ref));
  EXPECT_FALSE(VarIsClear(ref));
  Variant copy = ref;
  EXPECT_EQ(copy.Data().VPointer, &target);
  EXPECT_TRUE(copy == ref);
  int other = 7;
  // Untyped references compare by address. Both targets hold 7, yet the references differ because
  // they point at different variables.
  EXPECT_FALSE(Variant::ByRef(&other) == ref);
  // A reference counts as clear when its pointer is null, even though its kind is not varEmpty.
  EXPECT_TRUE(VarIsClear(Variant::ByRef(nullptr)));
  // Without an element kind there is nothing to read through, so conversion and ordering both
  // raise, while the equality test above still has an answer.
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([&] { VarToStr(ref); }), "Invalid variant type conversion");
  EXPECT_EQ(RaisedMessage<EVariantInvalidOpError>([&] { (void)(ref < copy); }), "Invalid variant operation");

  // A typed reference reads through to its target.
  Variant typed = Variant::ByRef(&target, varInteger);
  EXPECT_EQ(VarToInteger(typed), 7);
  // Changing the target after the reference was made shows that the value is read at each
  // conversion and not captured by ByRef.
  target = 9;
  EXPECT_EQ(VarToStr(typed), "9");
  Variant inner = String("inner");
  Variant to_variant = Variant::ByRef(&inner, varVariant);
  EXPECT_EQ(VarToStr(to_variant), "inner");
  EXPECT_TRUE(to_variant == "inner");
  // The reference reports whatever inner holds now, so it tests as null although to_variant itself
  // was never reassigned.
  inner = Null();
  EXPECT_TRUE(VarIsNull(to_variant));
  EXPECT_EQ(VarCompareValue(to_variant, Null()), vrEqual);
}

TEST(VariantStorage, KindTests) {
  struct Row {
    Variant value;
    bool ordinal, flt, numeric, str, clear;
  };
  // A boolean counts as ordinal and numeric, and currency as a float. A date is neither float nor
  // numeric although it is stored as a double. Null is not clear; among these rows that is true of
  // the empty variant alone.
  const Row rows[] = {
      {Variant(), false, false, false, false, true},
      {Null(), false, false, false, false, false},
      {true, true, false, true, false, false},
      {5, true, false, true, false, false},
      {static_cast<UInt64>(5), true, false, true, false, false},
      {1.5, false, true, true, false, false},
      {1.5f, false, true, true, false, false},
      {Curr(1), false, true, true, false, false},
      {VarFromDateTime(1), false, false, false, false, false},
      {"a", false, false, false, true, false},
      {u"a", false, false, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(VarTypeAsText(VarType(row.value)));
    EXPECT_EQ(VarIsOrdinal(row.value), row.ordinal);
    EXPECT_EQ(VarIsFloat(row.value), row.flt);
    EXPECT_EQ(VarIsNumeric(row.value), row.numeric);
    EXPECT_EQ(VarIsStr(row.value), row.str);
    EXPECT_EQ(VarIsClear(row.value), row.clear);
  }
  EXPECT_TRUE(VarIsType(5, varInteger));
  // The list form succeeds when the kind matches one of the entries, whatever their order.
  EXPECT_TRUE(VarIsType("a", {varOleStr, varString}));
  EXPECT_FALSE(VarIsType(5, {varOleStr, varString}));
}

TEST(VariantStorage, TypeNames) {
  EXPECT_EQ(VarTypeAsText(varInteger), "Integer");
  EXPECT_EQ(VarTypeAsText(varString), "String");
  EXPECT_EQ(VarTypeAsText(varOleStr), "OleStr");
  EXPECT_EQ(VarTypeAsText(varUInt64), "UInt64");
  // Names are put together from the flag bits and the element kind, so varArray | varByte reads
  // "Array Byte" and a bare varByRef falls back to the name of kind zero. A code without a name is
  // shown as a dollar sign and four hex digits.
  EXPECT_EQ(VarTypeAsText(varArray | varByte), "Array Byte");
  EXPECT_EQ(VarTypeAsText(varByRef), "ByRef Empty");
  EXPECT_EQ(VarTypeAsText(0x0999), "$0999");
}

// ---- conversions ----------------------------------------------------------------------

// The message of the exception of one class that a call raises, as a column of the table.
using TRaisedOf = std::string (*)(const std::function<void()>&);

// A null error marks a success row, and error_class may then be null too because it is not called.
// When error is set, error_class must be set as well, since CheckConversions calls it without a
// test.
struct ConversionRow {
  const char* name;
  Variant from;
  TVarType to;
  Variant expected;  // ignored when error is set
  TRaisedOf error_class;
  const char* error;
};

// The second template argument is spelled out so that the instantiation has exactly the TRaisedOf
// signature and its address can sit in a table column. The lambda in CheckConversions is converted
// to std::function at the call.
const TRaisedOf kCast = &RaisedMessage<EVariantTypeCastError, const std::function<void()>&>;
const TRaisedOf kOverflow = &RaisedMessage<EVariantOverflowError, const std::function<void()>&>;
const TRaisedOf kBadVarType = &RaisedMessage<EVariantBadVarTypeError, const std::function<void()>&>;

void CheckConversions(const std::vector<ConversionRow>& rows) {
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.error != nullptr) {
      EXPECT_EQ(row.error_class([&] { VarAsType(row.from, row.to); }), row.error);
      continue;
    }
    Variant result = VarAsType(row.from, row.to);
    // The kind is checked apart from the value because VarSameValue takes 1 and 1.0 as the same,
    // so a wrong kind could pass unnoticed. ASSERT leaves the function, so a kind mismatch also
    // skips the remaining rows.
    ASSERT_EQ(VarType(result), row.to);
    EXPECT_TRUE(VarSameValue(result, row.expected)) << VarToStr(result);
  }
}

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and currency -3.5 gives -4.
// Currency keeps four decimals, so 12.34565 scales to about 123456.5 and ends as 123456. The
// integer 42 becomes true, and true turns back into -1, so a number does not survive a trip
// through boolean.
TEST(VariantConversion, Numbers) {
  // A value outside the target's range raises an overflow instead of wrapping: 300 does not become
  // 44 as a Byte, nor -1 become 65535 as a Word. The message names the source kind, so the casts
  // in the failing rows matter: -5 cast to Int64 must be reported as Int64, while a bare -1 is
  // reported as Integer.
  CheckConversions({
      {"int to smallint", 42, varSmallint, static_cast<SmallInt>(42), nullptr, nullptr},
      {"int to byte", 42, varByte, static_cast<Byte>(42), nullptr, nullptr},
      {"int to double", 42, varDouble, 42.0, nullptr, nullptr},
      {"int to int64", 42, varInt64, static_cast<Int64>(42), nullptr, nullptr},
      {"int to currency", 42, varCurrency, Curr(420000), nullptr, nullptr},
      {"int to boolean", 42, varBoolean, true, nullptr, nullptr},
      {"zero to boolean", 0, varBoolean, false, nullptr, nullptr},
      {"true to int", true, varInteger, -1, nullptr, nullptr},
      {"false to int", false, varInteger, 0, nullptr, nullptr},
      {"empty to int", Variant(), varInteger, 0, nullptr, nullptr},
      {"empty to boolean", Variant(), varBoolean, false, nullptr, nullptr},
      {"2.5 rounds to even", 2.5, varInteger, 2, nullptr, nullptr},
      {"3.5 rounds to even", 3.5, varInteger, 4, nullptr, nullptr},
      {"-2.5 rounds to even", -2.5, varInteger, -2, nullptr, nullptr},
      {"currency 2.5 to int", Curr(25000), varInteger, 2, nullptr, nullptr},
      {"currency -3.5 to int", Curr(-35000), varInteger, -4, nullptr, nullptr},
      {"currency to double", Curr(123456), varDouble, 12.3456, nullptr, nullptr},
      {"double to currency", 12.34565, varCurrency, Curr(123456), nullptr, nullptr},
      {"single to double", 1.5f, varDouble, 1.5, nullptr, nullptr},
      {"double to date", 45000.25, varDate, VarFromDateTime(45000.25), nullptr, nullptr},
      {"date to double", VarFromDateTime(-1.5), varDouble, -1.5, nullptr, nullptr},
      {"uint64 max to string", std::numeric_limits<UInt64>::max(), varString, "18446744073709551615", nullptr,
       nullptr},
      {"int64 min to string", std::numeric_limits<Int64>::min(), varString, "-9223372036854775808", nullptr,
       nullptr},
      {"300 to byte", 300, varByte, Variant(), kOverflow,
       "Overflow while converting variant of type (Integer) into type (Byte)"},
      {"-1 to word", -1, varWord, Variant(), kOverflow,
       "Overflow while converting variant of type (Integer) into type (Word)"},
      {"-1 to longword", -1, varLongWord, Variant(), kOverflow,
       "Overflow while converting variant of type (Integer) into type (LongWord)"},
      {"-5 to uint64", static_cast<Int64>(-5), varUInt64, Variant(), kOverflow,
       "Overflow while converting variant of type (Int64) into type (UInt64)"},
      {"2^40 to integer", static_cast<Int64>(1) << 40, varInteger, Variant(), kOverflow,
       "Overflow while converting variant of type (Int64) into type (Integer)"},
      {"uint64 max to int64", std::numeric_limits<UInt64>::max(), varInt64, Variant(), kOverflow,
       "Overflow while converting variant of type (UInt64) into type (Int64)"},
      {"1e10 to integer", 1e10, varInteger, Variant(), kOverflow,
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {"1e300 to single", 1e300, varSingle, Variant(), kOverflow,
       "Overflow while converting variant of type (Double) into type (Single)"},
      {"1e30 to currency", 1e30, varCurrency, Variant(), kOverflow,
       "Overflow while converting variant of type (Double) into type (Currency)"},
  });
}

// Floating-point values print with at most 15 significant digits, which is why a third ends after
// fifteen 3s. A single is widened to double first, so 0.1f shows its own rounding error as
// 0.100000001490116. Currency drops trailing zeros: the scaled 123400 prints as 12.34 and not
// 12.3400.
TEST(VariantConversion, Text) {
  // Text to integer may hold decimals, which are then rounded: "1.5" gives 2. A dollar sign marks
  // hex, so "$1F" is 1 * 16 + 15 = 31, while "0x10" is refused. The largest Int64, UInt64 and
  // currency texts must keep every digit; going through a 53-bit double would round them. The two
  // error classes differ: "300" parses but does not fit a Byte, which is an overflow, while "abc"
  // does not parse, which is a cast error.
  CheckConversions({
      {"int to string", 42, varString, "42", nullptr, nullptr},
      {"int to olestr", -42, varOleStr, u"-42", nullptr, nullptr},
      {"true to string", true, varString, "True", nullptr, nullptr},
      {"false to string", false, varString, "False", nullptr, nullptr},
      {"empty to string", Variant(), varString, "", nullptr, nullptr},
      {"currency to string", Curr(123400), varString, "12.34", nullptr, nullptr},
      {"negative currency to string", Curr(-5000), varString, "-0.5", nullptr, nullptr},
      {"double to string", 2.5, varString, "2.5", nullptr, nullptr},
      {"large double to string", 1e20, varString, "1E20", nullptr, nullptr},
      {"third to string", 1.0 / 3, varString, "0.333333333333333", nullptr, nullptr},
      {"single to string", 0.1f, varString, "0.100000001490116", nullptr, nullptr},
      {"hex string to int", "$1F", varInteger, 31, nullptr, nullptr},
      {"exponent string to double", "1E3", varDouble, 1000.0, nullptr, nullptr},
      {"string to int", "123", varInteger, 123, nullptr, nullptr},
      {"string with sign", "-17", varInteger, -17, nullptr, nullptr},
      {"decimal string to int", "1.5", varInteger, 2, nullptr, nullptr},
      {"olestr to int", u"77", varInteger, 77, nullptr, nullptr},
      {"string to double", "12.5", varDouble, 12.5, nullptr, nullptr},
      {"string to int64", "9223372036854775807", varInt64, std::numeric_limits<Int64>::max(), nullptr,
       nullptr},
      {"string to uint64", "18446744073709551615", varUInt64, std::numeric_limits<UInt64>::max(), nullptr,
       nullptr},
      {"string to currency", "12.3456", varCurrency, Curr(123456), nullptr, nullptr},
      {"long string to currency", "922337203685477.5807", varCurrency,
       Curr(std::numeric_limits<Int64>::max()), nullptr, nullptr},
      {"huge string to currency", "1E20", varCurrency, Variant(), kOverflow,
       "Overflow while converting variant of type (String) into type (Currency)"},
      {"abc to currency", "abc", varCurrency, Variant(), kCast,
       "Could not convert variant of type (String) into type (Currency)"},
      {"True to boolean", "True", varBoolean, true, nullptr, nullptr},
      {"false to boolean", "false", varBoolean, false, nullptr, nullptr},
      {"0 to boolean", "0", varBoolean, false, nullptr, nullptr},
      {"string to olestr", "abc", varOleStr, u"abc", nullptr, nullptr},
      {"olestr to string", u"abc", varString, "abc", nullptr, nullptr},
      // 한글 both ways through code page 949
      {"korean to olestr", "\xC7\xD1\xB1\xDB", varOleStr, u"\uD55C\uAE00", nullptr, nullptr},
      {"korean to string", u"\uD55C\uAE00", varString, "\xC7\xD1\xB1\xDB", nullptr, nullptr},
      {"300 text to byte", "300", varByte, Variant(), kOverflow,
       "Overflow while converting variant of type (String) into type (Byte)"},
      {"abc to integer", "abc", varInteger, Variant(), kCast,
       "Could not convert variant of type (String) into type (Integer)"},
      {"empty text to integer", "", varInteger, Variant(), kCast,
       "Could not convert variant of type (String) into type (Integer)"},
      {"abc olestr to double", u"abc", varDouble, Variant(), kCast,
       "Could not convert variant of type (OleStr) into type (Double)"},
      {"hex float refused", "0x10", varDouble, Variant(), kCast,
       "Could not convert variant of type (String) into type (Double)"},
      {"yes to boolean", "yes", varBoolean, Variant(), kCast,
       "Could not convert variant of type (String) into type (Boolean)"},
  });
}

TEST(VariantConversion, NullArraysAndBadTypes) {
  // The elements are variants, so the refused conversion below has to name the source as "Array
  // Variant".
  Variant array = VarArrayCreate({0, 1}, varVariant);
  // Empty and null are valid targets that simply discard the value, so 5 becomes either one. As a
  // source, null converts to nothing here but null. Dispatch is a known kind that an integer
  // cannot become, which gives a cast error; the two unknown codes give the bad type error, whose
  // text names no kinds.
  CheckConversions({
      {"null to int", Null(), varInteger, Variant(), kCast,
       "Could not convert variant of type (Null) into type (Integer)"},
      {"null to string", Null(), varString, Variant(), kCast,
       "Could not convert variant of type (Null) into type (String)"},
      {"null to null", Null(), varNull, Null(), nullptr, nullptr},
      {"anything to empty", 5, varEmpty, Variant(), nullptr, nullptr},
      {"anything to null", 5, varNull, Null(), nullptr, nullptr},
      {"array to int", array, varInteger, Variant(), kCast,
       "Could not convert variant of type (Array Variant) into type (Integer)"},
      {"to dispatch", 5, varDispatch, Variant(), kCast,
       "Could not convert variant of type (Integer) into type (Dispatch)"},
      {"to an unknown code", 5, 0x0999, Variant(), kBadVarType, "Invalid variant type"},
      {"to an unregistered custom code", 5, 0x07F0, Variant(), kBadVarType, "Invalid variant type"},
  });
  // The string helpers are more lenient than VarAsType, which refuses null to string in the table
  // above. The Def forms use the default for null only: an empty variant still gives empty text
  // and not "none".
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStrDef(Null(), "none"), "none");
  EXPECT_EQ(VarToStrDef(Variant(), "none"), "");
  EXPECT_EQ(VarToWideStr(Null()), u"");
  EXPECT_EQ(VarToWideStrDef(Null(), u"none"), u"none");
}

TEST(VariantConversion, TypedAccessors) {
  EXPECT_EQ(VarToInteger("12"), 12);
  EXPECT_EQ(VarToInt64(static_cast<UInt64>(1) << 40), static_cast<Int64>(1) << 40);
  // The smallest value of each signed width has to arrive with its sign. Reading it as unsigned at
  // any step would give a large positive number instead.
  EXPECT_EQ(VarToInt64(static_cast<short>(-32768)), -32768);
  EXPECT_EQ(VarToInt64(std::numeric_limits<Integer>::min()), std::numeric_limits<Integer>::min());
  EXPECT_EQ(VarToInt64(std::numeric_limits<Int64>::min()), std::numeric_limits<Int64>::min());
  EXPECT_EQ(VarToInt64(2.5), 2);
  // The sign bit is tested because -0.0 == 0.0 holds, so an equality check could not tell whether
  // the sign was lost.
  EXPECT_TRUE(std::signbit(VarToDouble(-0.0)));
  EXPECT_EQ(VarToDouble(-7), -7.0);
  EXPECT_EQ(VarToDateTime(VarFromDateTime(-1.25)), -1.25);
  EXPECT_EQ(VarToUInt64(5), 5u);
  EXPECT_DOUBLE_EQ(VarToDouble("0.25"), 0.25);
  // The largest Int64 needs 63 bits. Where Extended is wider than double, a detour through double
  // would round it up to 2^63 and fail this comparison.
  EXPECT_EQ(VarToExtended(std::numeric_limits<Int64>::max()),
            static_cast<Extended>(std::numeric_limits<Int64>::max()));
  EXPECT_TRUE(VarToBoolean(-1));
  EXPECT_EQ(VarToDateTime(2.75), 2.75);
  EXPECT_EQ(VarToCurrency(1.5), Currency::FromScaled(15000));
}

// ---- comparison -----------------------------------------------------------------------

TEST(VariantComparison, EqualityAndOrder) {
  struct Row {
    const char* name;
    Variant a, b;
    // These are the expected results of ==, < and >. One of them is true for an ordered pair, and
    // all three are false when a NaN is involved.
    bool equal, less, greater;
  };
  // Null sorts below empty and 0, while empty acts as the other side's 0, "" or false. Mixed
  // numbers must not be squeezed into one type: the largest UInt64 read as Int64 would equal -1,
  // and 2^53 + 1 read as double would equal 2^53. The largest currency has the same raw integer as
  // the largest Int64 but is ten thousand times smaller. 0.1f widens to slightly more than 0.1, so
  // currency 0.1 is less. Text follows the locale, where "B" comes after "a" although its
  // character code is lower.
  const Row rows[] = {
      {"null = null", Null(), Null(), true, false, false},
      {"null vs 0", Null(), 0, false, true, false},
      {"0 vs null", 0, Null(), false, false, true},
      {"null vs empty", Null(), Variant(), false, true, false},
      {"empty = empty", Variant(), Variant(), true, false, false},
      {"empty = 0", Variant(), 0, true, false, false},
      {"empty = ''", Variant(), "", true, false, false},
      {"empty = false", Variant(), false, true, false, false},
      {"empty < 1", Variant(), 1, false, true, false},
      {"1 = 1.0", 1, 1.0, true, false, false},
      {"1 < 1.5", 1, 1.5, false, true, false},
      {"byte = int64", static_cast<Byte>(200), static_cast<Int64>(200), true, false, false},
      {"uint64 max > -1", std::numeric_limits<UInt64>::max(), -1, false, false, true},
      {"uint64 max vs int64 max", std::numeric_limits<UInt64>::max(), std::numeric_limits<Int64>::max(),
       false, false, true},
      {"int64 max vs max - 1", std::numeric_limits<Int64>::max(), std::numeric_limits<Int64>::max() - 1,
       false, false, true},
      {"true = -1", true, -1, true, false, false},
      {"false < true", false, true, false, true, false},
      {"currency = double", Curr(15000), 1.5, true, false, false},
      {"currency 0.1 = double 0.1", Curr(1000), 0.1, true, false, false},
      {"currency 0.1 vs single 0.1", Curr(1000), 0.1f, false, true, false},
      {"currency max < int64 max", Curr(std::numeric_limits<Int64>::max()), std::numeric_limits<Int64>::max(),
       false, true, false},
      {"currency 5 = byte 5", Curr(50000), static_cast<Byte>(5), true, false, false},
      {"int64 2^53 + 1 > double 2^53", (static_cast<Int64>(1) << 53) + 1, 9007199254740992.0, false, false,
       true},
      {"nan vs nan", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
       false, false, false},
      {"nan vs 1", std::numeric_limits<double>::quiet_NaN(), 1, false, false, false},
      {"date = double", VarFromDateTime(2), 2.0, true, false, false},
      {"'10' = 10", "10", 10, true, false, false},
      {"'10' > 9", "10", 9, false, false, true},
      {"'abc' = u'abc'", "abc", u"abc", true, false, false},
      {"'abc' < 'abd'", "abc", "abd", false, true, false},
      {"u'b' > 'a'", u"b", "a", false, false, true},
      {"'a' vs 'a '", "a", "a ", false, true, false},
      {"'B' after 'a' by the locale", "B", "a", false, false, true},
      {"u'B' after u'a' by the locale", u"B", u"a", false, false, true},
      // 가 and 나 in code page 949 and in UTF-16
      {"ga < na", "\xB0\xA1", "\xB3\xAA", false, true, false},
      {"ga = u'ga'", "\xB0\xA1", u"\uAC00", true, false, false},
      {"u'na' > ga", u"\uB098", "\xB0\xA1", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a == row.b, row.equal);
    EXPECT_EQ(row.a != row.b, !row.equal);
    EXPECT_EQ(row.a < row.b, row.less);
    EXPECT_EQ(row.a > row.b, row.greater);
    // Expected as less or equal, not as the negation of greater. For NaN the negated form would
    // expect true, while the operator has to return false.
    EXPECT_EQ(row.a <= row.b, row.less || row.equal);
    EXPECT_EQ(row.a >= row.b, row.greater || row.equal);
  }
  // Text against a number is compared as Double, so the message names Double although the other
  // operand is an Integer.
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([] { (void)(Variant("abc") == Variant(1)); }),
            "Could not convert variant of type (String) into type (Double)");
  // Arrays have no comparison at all: even the same variant on both sides raises instead of taking
  // a shortcut to true.
  Variant array = VarArrayOf({1});
  EXPECT_EQ(RaisedMessage<EVariantInvalidOpError>([&] { (void)(array == array); }),
            "Invalid variant operation");
}

TEST(VariantComparison, CompareValueAndSameValue) {
  struct Row {
    const char* name;
    Variant a, b;
    TVariantRelationship relation;
    bool same;
  };
  // Stricter than the operators about missing values: empty no longer matches 0 or "", and null is
  // not ranked below a value, so such pairs give vrNotEqual in both orders. Kinds may still differ
  // when the values agree, as with 1 and 1.0 or narrow and wide text.
  const Row rows[] = {
      {"empty, empty", Variant(), Variant(), vrEqual, true},
      {"null, null", Null(), Null(), vrEqual, true},
      {"empty, null", Variant(), Null(), vrNotEqual, false},
      {"null, empty", Null(), Variant(), vrNotEqual, false},
      {"empty, 0", Variant(), 0, vrNotEqual, false},
      {"0, empty", 0, Variant(), vrNotEqual, false},
      {"'', empty", "", Variant(), vrNotEqual, false},
      {"null, 0", Null(), 0, vrNotEqual, false},
      {"1, 2", 1, 2, vrLessThan, false},
      {"2, 1", 2, 1, vrGreaterThan, false},
      {"1, 1.0", 1, 1.0, vrEqual, true},
      {"'a', u'a'", "a", u"a", vrEqual, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(VarCompareValue(row.a, row.b), row.relation);
    EXPECT_EQ(VarSameValue(row.a, row.b), row.same);
  }
}

// ---- arrays ---------------------------------------------------------------------------

TEST(VariantArray, ByteArrayLockRoundTrip) {
  // Bounds come in pairs and both ends are included, so {0, 9} makes ten elements.
  Variant bytes = VarArrayCreate({0, 9}, varByte);
  EXPECT_EQ(VarType(bytes), varArray | varByte);
  EXPECT_TRUE(VarIsArray(bytes));
  EXPECT_EQ(VarArrayDimCount(bytes), 1);
  EXPECT_EQ(VarArrayLowBound(bytes, 1), 0);
  EXPECT_EQ(VarArrayHighBound(bytes, 1), 9);

  auto* p = static_cast<Byte*>(VarArrayLock(bytes));
  // The locked pointer addresses the elements directly, and with a low bound of 0 element i is
  // p[i]. The largest value is 9 * 25 = 225, which fits a Byte but would turn negative if it were
  // read back as a signed byte.
  for (int i = 0; i < 10; ++i) p[i] = static_cast<Byte>(i * 25);
  VarArrayUnlock(bytes);
  for (int i = 0; i < 10; ++i) {
    Variant e = VarArrayGet(bytes, {i});
    EXPECT_EQ(VarType(e), varByte);
    EXPECT_EQ(VarToInteger(e), i * 25);
  }
  // VarArrayPut converts to the element kind before storing, so the text "7" lands in the buffer
  // as the byte 7. The second lock reads it there directly.
  VarArrayPut(bytes, "7", {3});
  p = static_cast<Byte*>(VarArrayLock(bytes));
  EXPECT_EQ(p[3], 7);
  VarArrayUnlock(bytes);

  // A high bound one below the low bound is legal and means no elements. Locking must still work,
  // and the pointer is not used because there is nothing to read.
  Variant empty = VarArrayCreate({0, -1}, varByte);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  VarArrayLock(empty);
  VarArrayUnlock(empty);
}

TEST(VariantArray, BoundsAndErrors) {
  // With a low bound of 5, the indexes 4 and 8 lie just outside at either end, which a check
  // written for zero-based arrays would get wrong.
  Variant a = VarArrayCreate({5, 7}, varInteger);
  const char* kBounds = "Variant or safe array index out of bounds";
  EXPECT_EQ(RaisedMessage<EVariantBadIndexError>([&] { VarArrayGet(a, {4}); }), kBounds);
  EXPECT_EQ(RaisedMessage<EVariantBadIndexError>([&] { VarArrayGet(a, {8}); }), kBounds);
  // The number of indexes must equal the number of dimensions. A surplus index raises the same
  // error as one out of bounds, as does asking for the bound of dimension 2 below.
  EXPECT_EQ(RaisedMessage<EVariantBadIndexError>([&] { VarArrayGet(a, {5, 0}); }), kBounds);
  EXPECT_EQ(RaisedMessage<EVariantBadIndexError>([&] { VarArrayHighBound(a, 2); }), kBounds);
  EXPECT_EQ(RaisedMessage<EVariantBadIndexError>([&] { VarArrayPut(a, 1, {8}); }), kBounds);
  // The conversion fails before anything is stored, so element 5 still has its initial 0 when it
  // is read further down.
  EXPECT_EQ(RaisedMessage<EVariantOverflowError>([&] { VarArrayPut(a, 1e20, {5}); }),
            "Overflow while converting variant of type (Double) into type (Integer)");
  VarArrayPut(a, 2.5, {7});
  EXPECT_TRUE(VarArrayGet(a, {7}) == 2);
  EXPECT_TRUE(VarArrayGet(a, {5}) == 0);

  // Creation refuses an unpaired bound, a high bound more than one below the low one, and the
  // element kinds varString and varNull. The last case asks for 100001 * 100001 = 10000200001
  // bytes, which does not fit in 32 bits; a size that wrapped there would look small enough to
  // accept.
  const char* kCreate = "Error creating variant or safe array";
  EXPECT_EQ(RaisedMessage<EVariantArrayCreateError>([] { VarArrayCreate({0}, varByte); }), kCreate);
  EXPECT_EQ(RaisedMessage<EVariantArrayCreateError>([] { VarArrayCreate({0, -2}, varByte); }), kCreate);
  EXPECT_EQ(RaisedMessage<EVariantArrayCreateError>([] { VarArrayCreate({0, 1}, varString); }), kCreate);
  EXPECT_EQ(RaisedMessage<EVariantArrayCreateError>([] { VarArrayCreate({0, 1}, varNull); }), kCreate);
  EXPECT_EQ(RaisedMessage<EVariantArrayCreateError>([] {
              VarArrayCreate({0, 100000, 0, 100000}, varByte);
            }),
            kCreate);

  EXPECT_FALSE(VarIsArray(5));
  // A scalar answers the dimension query with 0, but asking it for a bound raises, so callers can
  // test the count first.
  EXPECT_EQ(VarArrayDimCount(5), 0);
  EXPECT_EQ(RaisedMessage<EVariantNotAnArrayError>([] { VarArrayLowBound(5, 1); }),
            "Variant is not an array");
}

TEST(VariantArray, LockedArraysCannotBeFreedOrResized) {
  Variant a = VarArrayCreate({0, 3}, varByte);
  // Until the matching unlock, each call that would release, resize or move this buffer has to
  // raise, since a caller may still hold the raw pointer.
  VarArrayLock(a);
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { a.Clear(); }), "Variant or safe array is locked");
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { a = 5; }), "Variant or safe array is locked");
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { VarArrayRedim(a, 10); }),
            "Variant or safe array is locked");
  Variant copy = a;  // a copy is unlocked
  copy.Clear();
  // The lock stays with its variant: moving or swapping it out would let the buffer die locked.
  Variant other = 7;
  const String locked = "Variant or safe array is locked";
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { Variant moved(std::move(a)); }), locked);
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { other = std::move(a); }), locked);
  // Both argument orders are tried because the check has to cover either operand, not just the
  // first.
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { swap(a, other); }), locked);
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { swap(other, a); }), locked);
  // The refused operations must leave both variants as they were, which is tested before the lock
  // is given back.
  EXPECT_EQ(VarType(a), varArray | varByte);
  EXPECT_TRUE(other == 7);
  VarArrayUnlock(a);
  // The array is already unlocked, so a surplus unlock raises instead of driving the lock state
  // out of step.
  EXPECT_EQ(RaisedMessage<EVariantUnexpectedError>([&] { VarArrayUnlock(a); }), "Unexpected variant error");
  // Once the lock is gone, the swap, move and clear refused above succeed on the same buffer.
  swap(a, other);
  EXPECT_TRUE(a == 7);
  EXPECT_EQ(VarType(other), varArray | varByte);
  a = std::move(other);
  a.Clear();
  EXPECT_TRUE(VarIsEmpty(a));
}

// Clear can raise on a locked array, but the destructor ends the process instead. The array goes
// out of scope still locked inside the death test's child process, whose error output must contain
// the given text.
TEST(VariantArrayDeathTest, DestroyingALockedArrayAsserts) {
  // The threadsafe style runs the test program anew for the child instead of continuing from a
  // plain fork, so threads already running in the parent cannot upset it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Variant a = VarArrayCreate({0, 3}, varByte);
        VarArrayLock(a);
      },
      "locked variant array");
}

TEST(VariantArray, TwoDimensionsFirstIndexVariesFastest) {
  // The first pair gives dimension 1 the range 1 to 2, the second gives dimension 2 the range 0 to
  // 2, so there are 2 * 3 = 6 elements.
  Variant a = VarArrayCreate({1, 2, 0, 2}, varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), 0);
  EXPECT_EQ(VarArrayHighBound(a, 2), 2);
  // Each value encodes its own indexes, so a misplaced element shows where it came from: 21
  // belongs at {2, 1}.
  for (int i = 1; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) VarArrayPut(a, i * 10 + j, {i, j});
  const auto* p = static_cast<const Integer*>(VarArrayLock(a));
  // The first dimension has two elements, so one step in j skips two places. For {2, 1} the offset
  // is (2 - 1) + 2 * 1 = 3, and p[3] must be 21. Code that fills a locked buffer by hand has to
  // follow this layout.
  for (int i = 1; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) EXPECT_EQ(p[(i - 1) + 2 * j], i * 10 + j);
  VarArrayUnlock(a);
}

TEST(VariantArray, VariantElementsAndDeepCopies) {
  // VarArrayOf makes a zero-based array of variants, so each element keeps its own kind and the
  // last index is the argument count minus one.
  Variant a = VarArrayOf({1, "two", Null()});
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(VarType(VarArrayGet(a, {1})), varString);
  EXPECT_TRUE(VarIsNull(VarArrayGet(a, {2})));

  Variant copy = a;
  VarArrayPut(copy, "changed", {1});
  EXPECT_EQ(VarToStr(VarArrayGet(a, {1})), "two");
  EXPECT_EQ(VarToStr(VarArrayGet(copy, {1})), "changed");

  // An array nested in an element is copied with it.
  VarArrayPut(a, VarArrayOf({5}), {0});
  // VarArrayGet returns a copy of the element, so writing 6 into nested leaves the 5 inside a
  // untouched. To change the array itself, the nested value has to be put back.
  Variant nested = VarArrayGet(a, {0});
  VarArrayPut(nested, 6, {0});
  EXPECT_TRUE(VarArrayGet(VarArrayGet(a, {0}), {0}) == 5);

  // The buffer of a variant array holds real Variant objects, so the locked pointer can be indexed
  // as such.
  auto* elements = static_cast<Variant*>(VarArrayLock(a));
  EXPECT_EQ(VarToStr(elements[1]), "two");
  VarArrayUnlock(a);
}

TEST(VariantArray, TypedElementsKeepTheirKind) {
  Variant b = VarArrayCreate({0, 1}, varBoolean);
  VarArrayPut(b, "True", {0});
  EXPECT_EQ(VarType(VarArrayGet(b, {0})), varBoolean);
  EXPECT_TRUE(VarToBoolean(VarArrayGet(b, {0})));
  SmallInt raw[2];
  // Booleans are stored as 16-bit integers with true as -1, not 1, so code reading the raw buffer
  // must not treat it as an array of C++ bool. The element that was never set is 0.
  std::memcpy(raw, VarArrayLock(b), sizeof raw);
  VarArrayUnlock(b);
  EXPECT_EQ(raw[0], -1);
  EXPECT_EQ(raw[1], 0);

  Variant w = VarArrayCreate({0, 0}, varOleStr);
  // The number is converted to wide text on the way in, so the element keeps the kind the array
  // was created with.
  VarArrayPut(w, 12, {0});
  EXPECT_EQ(VarType(VarArrayGet(w, {0})), varOleStr);
  EXPECT_EQ(VarToWideStr(VarArrayGet(w, {0})), u"12");
}

TEST(VariantArray, RedimKeepsElements) {
  Variant a = VarArrayCreate({1, 3}, varInt64);
  for (int i = 1; i <= 3; ++i) VarArrayPut(a, i, {i});
  // The argument is the new high bound, not a count: with a low bound of 1, the range becomes 1 to
  // 5. Elements 1 to 3 stay and the added ones start at 0.
  VarArrayRedim(a, 5);
  EXPECT_EQ(VarArrayHighBound(a, 1), 5);
  EXPECT_TRUE(VarArrayGet(a, {3}) == 3);
  EXPECT_TRUE(VarArrayGet(a, {5}) == 0);
  VarArrayRedim(a, 1);
  EXPECT_TRUE(VarArrayGet(a, {1}) == 1);
  EXPECT_EQ(RaisedMessage<EVariantBadIndexError>([&] { VarArrayGet(a, {2}); }),
            "Variant or safe array index out of bounds");
  // One below the low bound of 1, so the array is left with no elements, just as VarArrayCreate
  // allows.
  VarArrayRedim(a, 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 0);

  // Variant elements move to the new size: a nested array stays the same array, so a lock
  // taken on it before the redim still holds after it.
  Variant v = VarArrayOf({"one", VarArrayOf({7, "eight"})});
  // The outer lock is needed only to reach the nested element and is released before the loop,
  // because VarArrayRedim refuses a locked array. The inner lock on elements[1] stays held on
  // purpose until after the loop.
  auto* elements = static_cast<Variant*>(VarArrayLock(v));
  const void* nestedBuffer = VarArrayLock(elements[1]);
  VarArrayUnlock(v);
  for (Integer high : {40, 1000}) {
    VarArrayRedim(v, high);
    EXPECT_EQ(VarArrayHighBound(v, 1), high);
    EXPECT_EQ(VarToStr(VarArrayGet(v, {0})), "one");
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(v, {high})));
    // The pointer has to be fetched again after each redim, since the outer buffer may have moved
    // to a new place.
    elements = static_cast<Variant*>(VarArrayLock(v));
    // Locks nest: this is a second lock on top of the one taken before the loop, and the unlock
    // that follows gives back just this one. An equal address shows that the nested array was
    // moved and not copied.
    EXPECT_EQ(VarArrayLock(elements[1]), nestedBuffer);
    VarArrayUnlock(elements[1]);
    VarArrayUnlock(v);
  }
  // Cutting the locked element off would free it under its lock.
  EXPECT_EQ(RaisedMessage<EVariantArrayLockedError>([&] { VarArrayRedim(v, 0); }),
            "Variant or safe array is locked");
  // The refused shrink must not have cut anything: the bound is unchanged and element 1 can still
  // be unlocked below.
  EXPECT_EQ(VarArrayHighBound(v, 1), 1000);
  elements = static_cast<Variant*>(VarArrayLock(v));
  // Gives back the lock taken before the loop. After this the nested array may be freed, so the
  // final redim to 0 can drop it.
  VarArrayUnlock(elements[1]);
  VarArrayUnlock(v);
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(v, {1}), {1})), "eight");
  VarArrayRedim(v, 0);
  EXPECT_EQ(VarToStr(VarArrayGet(v, {0})), "one");
}

TEST(VariantArray, ReferenceToAnArrayDoesNotOwnIt) {
  Variant owner = VarArrayOf({1, 2});
  // The reference stores the address of owner itself, so owner has to outlive it and stay in
  // place.
  Variant ref = VarArrayRef(owner);
  EXPECT_EQ(VarType(ref), varByRef | varArray | varVariant);
  EXPECT_EQ(ref.Data().VPointer, &owner);
  EXPECT_TRUE(VarIsArray(ref));
  EXPECT_EQ(VarArrayHighBound(ref, 1), 1);
  // Writing through the reference changes the owner's elements; no array is copied on the way.
  VarArrayPut(ref, 20, {1});
  EXPECT_TRUE(VarArrayGet(owner, {1}) == 20);
  Variant copy = ref;  // still a reference
  EXPECT_EQ(copy.Data().VPointer, &owner);
  // Clearing a reference drops only the pointer. Had either one freed the array, the read from
  // owner below would fail.
  ref.Clear();
  copy.Clear();
  EXPECT_TRUE(VarArrayGet(owner, {0}) == 1);
  EXPECT_EQ(RaisedMessage<EVariantNotAnArrayError>([] {
              Variant scalar = 1;
              VarArrayRef(scalar);
            }),
            "Variant is not an array");
}

// ---- custom types ---------------------------------------------------------------------

// A custom kind holding a heap integer: exercises ownership through Copy and Clear.
class TBoxVariantType : public TValueVariantType<Int64> {
  HALVOY_CLASS(TBoxVariantType, TValueVariantType<Int64>)
 public:
  using TValueVariantType::TValueVariantType;

  // Cast brings a foreign value into this kind and CastTo takes it out again. Both pass through
  // Int64, so this kind accepts whatever VarToInt64 can convert and raises for the rest.
  void Cast(Variant& dest, const Variant& source) const override { dest = Make(VarToInt64(source)); }
  void CastTo(Variant& dest, const Variant& source, TVarType varType) const override {
    // The static_cast makes the temporary an Int64 variant, and VarAsType then applies the
    // ordinary integer rules, including the overflow checks.
    dest = VarAsType(static_cast<Int64>(ValueOf(source)), varType);
  }
  TVarCompareResult Compare(const Variant& left, const Variant& right) const override {
    Int64 a = ValueOf(left);
    Int64 b = ValueOf(right);
    // Compares instead of subtracting, because the difference of two distant Int64 values can
    // overflow.
    return a < b ? crLessThan : (a > b ? crGreaterThan : crEqual);
  }
};

HALVOY_CLASS_IMPL(TBoxVariantType, TValueVariantType<Int64>)

class TOpaqueVariantType : public TCustomVariantType {
  HALVOY_CLASS(TOpaqueVariantType, TCustomVariantType)
 public:
  using TCustomVariantType::TCustomVariantType;
  // This kind owns no payload, so resetting the record and copying it field by field are enough. A
  // kind that owns memory could not copy this way, as both variants would then free the same
  // block.
  void Clear(TVarData& v) const override { v = TVarData(); }
  void Copy(TVarData& dest, const TVarData& source) const override { dest = source; }
};

HALVOY_CLASS_IMPL(TOpaqueVariantType, TCustomVariantType)

TEST(VariantCustom, RegistrationHandsOutFreshCodes) {
  TVarType first;
  {
    TOpaqueVariantType a;
    first = a.VarType();
    EXPECT_GE(first, kFirstCustomVarType);
    EXPECT_EQ(FindCustomVariantType(first), &a);
    // The kind's display name is the class name without its leading T, whereas the error text
    // further down gives the full class name.
    EXPECT_EQ(VarTypeAsText(first), "OpaqueVariantType");
    TOpaqueVariantType b;
    EXPECT_EQ(b.VarType(), first + 1);
    char code[8];
    // The code is formatted here because it depends on which types were registered earlier. A
    // dollar sign, four hex digits and the terminator take 6 of the 8 bytes.
    std::snprintf(code, sizeof code, "$%.4X", static_cast<unsigned>(first));
    // Asking for a code that is in use raises in the constructor and names the type that holds it.
    EXPECT_EQ(RaisedMessage<EVariantError>([&] { TOpaqueVariantType c(first); }),
              String("Custom variant type (") + code + ") already used by TOpaqueVariantType");
  }
  // Leaving the scope destroyed both type objects, and with them the lookup of their codes.
  EXPECT_EQ(FindCustomVariantType(first), nullptr);
  TOpaqueVariantType again;
  EXPECT_GT(again.VarType(), first + 1);  // freed codes are not handed out again
  EXPECT_EQ(RaisedMessage<EVariantError>([] { TOpaqueVariantType c(0x0100); }),
            "Custom variant type ($0100) is out of range");
}

TEST(VariantCustom, PayloadsAreCopiedAndFreedThroughTheType) {
  TBoxVariantType box;
  Variant a = box.Make(5);
  EXPECT_TRUE(VarIsCustom(a));
  Variant b = a;
  // The addresses must differ because each variant frees its own payload; a shared pointer would
  // be freed twice.
  EXPECT_NE(b.Data().VPointer, a.Data().VPointer);
  EXPECT_EQ(TBoxVariantType::ValueOf(b), 5);

  // Leaving the custom kind goes through CastTo, while the VarAsType call below enters it through
  // Cast, with "12" parsed on the way.
  EXPECT_EQ(VarToStr(a), "5");
  EXPECT_EQ(VarToInteger(a), 5);
  Variant cast = VarAsType("12", box.VarType());
  EXPECT_EQ(VarType(cast), box.VarType());
  EXPECT_EQ(TBoxVariantType::ValueOf(cast), 12);

  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a < cast);
  EXPECT_TRUE(a == 5);  // the other operand is cast to the custom kind
  EXPECT_TRUE(7 > a);
  // Comparing with null gives a plain false and does not raise, although casting null to this kind
  // does, as checked below.
  EXPECT_FALSE(a == Null());
  EXPECT_EQ(VarCompareValue(a, cast), vrLessThan);
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([&] { VarAsType(Null(), box.VarType()); }),
            "Could not convert variant of type (Null) into type (BoxVariantType)");
  // Clearing and overwriting are the two ways a variant lets go of its payload, done here while
  // the type is still registered.
  a.Clear();
  b = 1;
}

// A payload that counts its living copies.
struct TCounted {
  // Shared by all instances, and the test reads it as an absolute count, so nothing else may keep
  // a TCounted alive at that time.
  static inline int alive = 0;
  TCounted() { ++alive; }
  // Copies must be counted by hand: an implicit copy constructor would skip the increment while
  // the destructor still subtracted, and the count would fall below zero.
  TCounted(const TCounted&) { ++alive; }
  ~TCounted() { --alive; }
};

class TCountedVariantType : public TValueVariantType<TCounted> {
  HALVOY_CLASS(TCountedVariantType, TValueVariantType<TCounted>)
};

HALVOY_CLASS_IMPL(TCountedVariantType, TValueVariantType<TCounted>)

TEST(VariantCustom, ValuesOutlivingTheirTypeStillFreeTheirPayload) {
  Variant kept;
  Variant copy;
  {
    TCountedVariantType type;
    kept = type.Make(TCounted());
    copy = kept;
    // The temporary given to Make is gone by now, which leaves one payload in kept and one in
    // copy.
    EXPECT_EQ(TCounted::alive, 2);
  }
  EXPECT_EQ(TCounted::alive, 2);
  // Copying needs the registered type and raises once it is gone. Freeing must still work, or the
  // payload of a long-lived variant would leak: Clear takes the count from 2 to 1, and the
  // assignment below takes it to 0.
  EXPECT_EQ(RaisedMessage<EVariantBadVarTypeError>([&] { Variant again = kept; }), "Invalid variant type");
  kept.Clear();
  EXPECT_EQ(TCounted::alive, 1);
  copy = 1;
  EXPECT_EQ(TCounted::alive, 0);
  EXPECT_TRUE(VarIsEmpty(kept));
}

TEST(VariantCustom, DefaultOperationsRefuse) {
  TOpaqueVariantType opaque;
  Variant v;
  // The kind code is written straight into the record because this type offers no Make. No payload
  // is needed, as its Clear and Copy only handle the record. The variant v is declared after
  // opaque and so is destroyed first, while the type is still registered.
  v.Data().VType = opaque.VarType();
  // TOpaqueVariantType overrides only Clear and Copy, so casts in both directions and the
  // comparison fall to the inherited versions, which raise. Comparing v with itself is no
  // exception.
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([&] { VarToStr(v); }),
            "Could not convert variant of type (OpaqueVariantType) into type (String)");
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([&] { VarAsType(1, opaque.VarType()); }),
            "Could not convert variant of type (Integer) into type (OpaqueVariantType)");
  EXPECT_EQ(RaisedMessage<EVariantInvalidOpError>([&] { (void)(v == v); }), "Invalid variant operation");
}

}  // namespace
}  // namespace halvoy
