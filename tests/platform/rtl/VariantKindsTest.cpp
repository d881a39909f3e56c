// The run-time library's own custom variant kinds: SQL timestamps and FMTBcd values.
#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/VarUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Registration order at start-up fixes the codes; the offset timestamp kind registered by the
// data-access foundation comes after these.
TEST(VariantSqlTimeStamp, RegisteredFirstAtStartUp) {
  // A kind registered earlier would shift this code and that of the BCD kind, which takes the next
  // one, 0x0110.
  EXPECT_EQ(VarSQLTimeStamp(), 0x010F);
  EXPECT_NE(FindCustomVariantType(VarSQLTimeStamp()), nullptr);
  EXPECT_EQ(VarTypeAsText(VarSQLTimeStamp()), "SQLTimeStampVariantType");
}

TEST(VariantSqlTimeStamp, RoundTripsThroughVarAsType) {
  const TSQLTimeStamp stamp{2024, 3, 5, 14, 7, 9, 45};
  Variant v = VarSQLTimeStampCreate(stamp);
  EXPECT_EQ(VarType(v), VarSQLTimeStamp());
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  EXPECT_FALSE(VarIsSQLTimeStamp(1.0));
  EXPECT_EQ(VarToSQLTimeStamp(v), stamp);

  // The fraction 45 stands for 45 milliseconds, as the equality with EncodeTime(14, 7, 9, 45)
  // shows. The sum is compared exactly, so the conversion must not drift by even one bit.
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  EXPECT_EQ(VarToDateTime(v), when);
  EXPECT_EQ(VarToStr(v), SQLTimeStampToStr("", stamp));
  EXPECT_EQ(VarToStr(v), "2024-03-05 \xBF\xC0\xC8\xC4 2:07:09");  // 오후
  EXPECT_EQ(VarToWideStr(v), VarToWideStr(VarToStr(v)));
  EXPECT_EQ(VarToInteger(v), 45357);  // 45356.588 rounded

  // Back from a date-time, a double and text.
  EXPECT_EQ(VarToSQLTimeStamp(VarAsType(VarFromDateTime(when), VarSQLTimeStamp())), stamp);
  EXPECT_EQ(VarToSQLTimeStamp(VarAsType(when, VarSQLTimeStamp())), stamp);
  Variant parsed = VarAsType("2024-03-05 14:07:09", VarSQLTimeStamp());
  // Text without a fraction gives 0 there, not the 45 of stamp.
  EXPECT_EQ(VarToSQLTimeStamp(parsed), (TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 0}));
  // A date alone means midnight; the fields left out of the braces are zero.
  EXPECT_EQ(VarToSQLTimeStamp(VarSQLTimeStampCreate(String("2024-03-05"))), (TSQLTimeStamp{2024, 3, 5}));
  EXPECT_EQ(VarToSQLTimeStamp(VarSQLTimeStampCreate(when)), stamp);
  EXPECT_EQ(VarToSQLTimeStamp(VarSQLTimeStampCreate()), NullSQLTimeStamp);

  // Reading is lenient: Null and an empty variant both give NullSQLTimeStamp. Casting Null to the
  // kind with VarAsType raises an error instead, as the Errors test shows.
  EXPECT_EQ(VarToSQLTimeStamp(Null()), NullSQLTimeStamp);
  EXPECT_EQ(VarToSQLTimeStamp(Variant()), NullSQLTimeStamp);
  EXPECT_EQ(VarToSQLTimeStamp("2024-03-05"), (TSQLTimeStamp{2024, 3, 5}));
  EXPECT_EQ(VarToSQLTimeStamp(when), stamp);
}

TEST(VariantSqlTimeStamp, Errors) {
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([] { VarAsType(Null(), VarSQLTimeStamp()); }),
            "Could not convert variant of type (Null) into type "
            "(SQLTimeStampVariantType)");
  // Text that cannot be parsed raises the parser's EConvertError, not a variant cast error, so
  // callers have to expect both.
  EXPECT_EQ(RaisedMessage<EConvertError>([] { VarAsType("not a date", VarSQLTimeStamp()); }),
            "Could not parse SQL TimeStamp string");
  // The message names Date rather than the timestamp kind, because an array already fails on the
  // way to a date.
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([] { VarAsType(VarArrayOf({1}), VarSQLTimeStamp()); }),
            "Could not convert variant of type (Array Variant) into type (Date)");
}

TEST(VariantSqlTimeStamp, CopiesAndComparisons) {
  Variant a = VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 45});
  Variant b = a;
  // A copy gets a payload of its own, so equality has to compare the contents and not the
  // pointers.
  EXPECT_NE(a.Data().VPointer, b.Data().VPointer);
  EXPECT_TRUE(a == b);
  // Differs from a by one in the smallest field, so the ordering must look all the way down to the
  // fraction.
  Variant later = VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 46});
  EXPECT_TRUE(a < later);
  EXPECT_TRUE(later > a);
  EXPECT_EQ(VarCompareValue(a, later), vrLessThan);
  EXPECT_TRUE(a == VarFromDateTime(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45)));
  EXPECT_TRUE(VarSQLTimeStampCreate(String("2024-03-05")) == "2024-03-05");
  EXPECT_FALSE(a == Null());
  // Null is neither smaller nor greater than a timestamp, only unequal.
  EXPECT_EQ(VarCompareValue(a, Null()), vrNotEqual);
  a = 5;  // the payload goes with the old value
  // b still reads 45 after a was overwritten; a shared payload would have gone with a.
  EXPECT_EQ(VarToSQLTimeStamp(b).Fractions, 45u);
}

TEST(VariantFmtBcd, RegisteredSecondAtStartUp) {
  EXPECT_EQ(VarFMTBcd(), 0x0110);
  EXPECT_EQ(VarTypeAsText(VarFMTBcd()), "FMTBcdVariantType");
}

TEST(VariantFmtBcd, RoundTripsThroughVarAsType) {
  // These 23 digits are more than a double can hold, so any detour through one would show in the
  // texts below.
  Variant v = VarFMTBcdCreate(String("12345678901234567890.125"));
  EXPECT_TRUE(VarIsFMTBcd(v));
  EXPECT_FALSE(VarIsFMTBcd(1.5));
  EXPECT_EQ(VarToStr(v), "12345678901234567890.125");
  EXPECT_EQ(VarToWideStr(v), u"12345678901234567890.125");
  EXPECT_EQ(BcdToStr(VarToBcd(v)), "12345678901234567890.125");
  // The whole part is about 1.2e19, above the Int64 maximum of about 9.2e18.
  EXPECT_EQ(RaisedMessage<EVariantOverflowError>([&] { VarToInt64(v); }),
            "Overflow while converting variant of type (FMTBcdVariantType) into type "
            "(Int64)");
  EXPECT_EQ(RaisedMessage<EVariantOverflowError>([&] { VarToCurrency(v); }),
            "Overflow while converting variant of type (FMTBcdVariantType) into type "
            "(Currency)");

  // Each row is converted in two ways, by VarAsType and by VarToBcd, and both must give the same
  // text. Trailing zeros go, so "-0.10" becomes "-0.1"; the UInt64 maximum must not pass through a
  // signed type; 0.1 must not show its binary tail; true counts as -1, and an empty variant as 0.
  struct Row {
    const char* name;
    Variant from;
    const char* text;
  };
  const Row rows[] = {
      {"text", "-0.10", "-0.1"},
      {"wide text", u"42.5", "42.5"},
      {"int64 max", std::numeric_limits<Int64>::max(), "9223372036854775807"},
      {"uint64 max", std::numeric_limits<UInt64>::max(), "18446744073709551615"},
      {"currency", Variant(Currency::FromScaled(-123456789)), "-12345.6789"},
      {"double", 0.1, "0.1"},
      {"single", 0.5f, "0.5"},
      {"boolean", true, "-1"},
      {"empty", Variant(), "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Variant cast = VarAsType(row.from, VarFMTBcd());
    EXPECT_EQ(VarType(cast), VarFMTBcd());
    EXPECT_EQ(VarToStr(cast), row.text);
    EXPECT_EQ(BcdToStr(VarToBcd(row.from)), row.text);
  }

  Variant exact = VarFMTBcdCreate(StrToBcd("9223372036854775806.5"));
  // The tie goes to the even neighbour, ...806. As a double the value would become
  // 9223372036854775808, which no longer fits an Int64.
  EXPECT_EQ(VarToInt64(exact), 9223372036854775806);  // half to even, without a double
  EXPECT_EQ(VarToInteger(VarFMTBcdCreate(String("2.5"))), 2);
  // Currency keeps four decimals: 1.23455 is 12345.5 in scaled units, and the tie goes to the even
  // 12346.
  EXPECT_EQ(VarToCurrency(VarFMTBcdCreate(String("1.23455"))), Currency::FromScaled(12346));
  EXPECT_EQ(VarToDouble(VarFMTBcdCreate(String("0.1"))), 0.1);
  // The value passes through Int64, where it fits, and fails on the step to Integer; hence the
  // message names Int64 as the source.
  EXPECT_EQ(RaisedMessage<EVariantOverflowError>([] { VarToInteger(VarFMTBcdCreate(String("3000000000"))); }),
            "Overflow while converting variant of type (Int64) into type (Integer)");
  EXPECT_EQ(VarToStr(VarFMTBcdCreate(2.25)), "2.25");
  EXPECT_EQ(VarToStr(VarFMTBcdCreate()), "0");
  EXPECT_EQ(RaisedMessage<EBcdException>([] { VarAsType("abc", VarFMTBcd()); }),
            "abc is not a valid BCD value");
  // Null is refused here, unlike in VarToSQLTimeStamp, although an empty variant is accepted as 0.
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([] { VarToBcd(Null()); }),
            "Could not convert variant of type (Null) into type (FMTBcdVariantType)");
}

TEST(VariantFmtBcd, CopiesAndComparisons) {
  Variant a = VarFMTBcdCreate(String("1.50"));
  Variant b = a;
  EXPECT_NE(a.Data().VPointer, b.Data().VPointer);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == 1.5);
  EXPECT_TRUE(a == "1.5");
  // Compared as numbers; as text "10" would sort before "9.99".
  EXPECT_TRUE(VarFMTBcdCreate(String("10")) > VarFMTBcdCreate(String("9.99")));
  EXPECT_TRUE(VarFMTBcdCreate(String("-10")) < 2);
  // Trailing zeros do not count: 1.50 and 1.5000 are equal.
  EXPECT_EQ(VarCompareValue(a, VarFMTBcdCreate(String("1.5000"))), vrEqual);
  EXPECT_TRUE(VarSameValue(VarArrayGet(VarArrayOf({a}), {0}), a));
  // Frees b's payload alone, so a can still be read.
  b.Clear();
  EXPECT_EQ(VarToStr(a), "1.5");
}

// Defaults kept in function-local statics die at exit, after the run-time library has
// finalised its kinds; they must still free their payloads (the leak check reads the result).
TEST(VariantKinds, StaticDefaultsOutliveFinalisation) {
  static const Variant kDefaults[] = {VarFMTBcdCreate(String("1.5")),
                                      VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5})};
  // These checks only confirm that the defaults were built; the part that matters happens at exit,
  // after the test has passed.
  EXPECT_EQ(VarType(kDefaults[0]), VarFMTBcd());
  EXPECT_EQ(VarType(kDefaults[1]), VarSQLTimeStamp());
}

TEST(VariantConversion, DatesAndText) {
  const TDateTime day = EncodeDate(2023, 3, 15);
  EXPECT_EQ(VarToStr(VarFromDateTime(day)), "2023-03-15");
  EXPECT_EQ(VarToDateTime("2023-03-15"), day);
  EXPECT_TRUE(VarAsType("2023-03-15", varDate) == VarFromDateTime(day));
  // The plain date conversion reports bad text as a cast error, while the timestamp kind raises
  // EConvertError for it.
  EXPECT_EQ(RaisedMessage<EVariantTypeCastError>([] { VarToDateTime("tomorrow"); }),
            "Could not convert variant of type (String) into type (Date)");
}

}  // namespace
}  // namespace halvoy
