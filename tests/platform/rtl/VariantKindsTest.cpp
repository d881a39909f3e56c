// The run-time library's own custom variant kinds: SQL timestamps and FMTBcd values.
#include <gtest/gtest.h>

#include <functional>

#include "DateFormat.h"
#include "DateTime.h"
#include "SqlTimeStamp.h"
#include "SqlTimeStampVariant.h"
#include "VarUtils.h"
#include "Variant.h"

namespace halvoy {
namespace {

String MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "(nothing)";
}

// Registration order at start-up fixes the codes; the offset timestamp kind registered by the
// data-access foundation comes after these.
TEST(VariantSqlTimeStamp, RegisteredFirstAtStartUp) {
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
  EXPECT_EQ(VarToSQLTimeStamp(parsed), (TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 0}));
  EXPECT_EQ(VarToSQLTimeStamp(VarSQLTimeStampCreate(String("2024-03-05"))), (TSQLTimeStamp{2024, 3, 5}));
  EXPECT_EQ(VarToSQLTimeStamp(VarSQLTimeStampCreate(when)), stamp);
  EXPECT_EQ(VarToSQLTimeStamp(VarSQLTimeStampCreate()), NullSQLTimeStamp);

  EXPECT_EQ(VarToSQLTimeStamp(Null()), NullSQLTimeStamp);
  EXPECT_EQ(VarToSQLTimeStamp(Variant()), NullSQLTimeStamp);
  EXPECT_EQ(VarToSQLTimeStamp("2024-03-05"), (TSQLTimeStamp{2024, 3, 5}));
  EXPECT_EQ(VarToSQLTimeStamp(when), stamp);
}

TEST(VariantSqlTimeStamp, Errors) {
  EXPECT_EQ(MessageOf([] { VarAsType(Null(), VarSQLTimeStamp()); }),
            "EVariantTypeCastError: Could not convert variant of type (Null) into type "
            "(SQLTimeStampVariantType)");
  EXPECT_EQ(MessageOf([] { VarAsType("not a date", VarSQLTimeStamp()); }),
            "EConvertError: Could not parse SQL TimeStamp string");
  EXPECT_EQ(MessageOf([] { VarAsType(VarArrayOf({1}), VarSQLTimeStamp()); }),
            "EVariantTypeCastError: Could not convert variant of type (Array Variant) into type (Date)");
}

TEST(VariantSqlTimeStamp, CopiesAndComparisons) {
  Variant a = VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 45});
  Variant b = a;
  EXPECT_NE(a.Data().VPointer, b.Data().VPointer);
  EXPECT_TRUE(a == b);
  Variant later = VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 46});
  EXPECT_TRUE(a < later);
  EXPECT_TRUE(later > a);
  EXPECT_EQ(VarCompareValue(a, later), vrLessThan);
  EXPECT_TRUE(a == VarFromDateTime(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45)));
  EXPECT_TRUE(VarSQLTimeStampCreate(String("2024-03-05")) == "2024-03-05");
  EXPECT_FALSE(a == Null());
  EXPECT_EQ(VarCompareValue(a, Null()), vrNotEqual);
  a = 5;  // the payload goes with the old value
  EXPECT_EQ(VarToSQLTimeStamp(b).Fractions, 45u);
}

TEST(VariantConversion, DatesAndText) {
  const TDateTime day = EncodeDate(2023, 3, 15);
  EXPECT_EQ(VarToStr(VarFromDateTime(day)), "2023-03-15");
  EXPECT_EQ(VarToDateTime("2023-03-15"), day);
  EXPECT_TRUE(VarAsType("2023-03-15", varDate) == VarFromDateTime(day));
  EXPECT_EQ(MessageOf([] { VarToDateTime("tomorrow"); }),
            "EVariantTypeCastError: Could not convert variant of type (String) into type (Date)");
}

}  // namespace
}  // namespace halvoy
