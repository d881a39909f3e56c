// Tolerant comparison with the RTL's default resolutions, and banker's rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"

namespace halvoy {
namespace {

TEST(MathUtils, ResolutionsAreTheRtlConstants) {
  EXPECT_EQ(DoubleResolution, 1E-12);
  EXPECT_EQ(SingleResolution, 1E-4f);
  EXPECT_EQ(ExtendedResolution, 1E-16L);
}

TEST(MathUtils, SameValueOfDoublesIsRelativeAboveOneAndAbsoluteBelow) {
  struct Case {
    // An epsilon of 0 asks for the default tolerance, which grows with the values: at 1e10 it is
    // 0.01, so 0.005 apart is the same and 0.02 is not.
    double a, b, epsilon;
    bool same;
  };
  const Case cases[] = {
      {1.0, 1.0, 0, true},
      {1.0, 1.0 + 5e-13, 0, true},
      {1.0, 1.0 + 2e-12, 0, false},
      {1000.0, 1000.0 + 5e-10, 0, true},  // 1000 * 1E-12 = 1E-9: relative
      {1000.0, 1000.0 + 2e-9, 0, false},
      {1e10, 1e10 + 0.005, 0, true},
      {1e10, 1e10 + 0.02, 0, false},
      {0.0, 5e-13, 0, true},  // near zero the resolution itself
      {0.0, 2e-12, 0, false},
      {1e-20, -1e-20, 0, true},
      {-1000.0, -1000.0 - 5e-10, 0, true},
      {-1.0, 1.0, 0, false},
      {1.0, 1.5, 0.5, true},  // an explicit epsilon is absolute
      {1.0, 1.5001, 0.5, false},
      {1000.0, 1000.0 + 5e-10, 1e-12, false},
      {std::nan(""), std::nan(""), 0, false},
  };
  for (const auto& c : cases) {
    // NaN equals nothing, not even itself, so its row expects false.
    EXPECT_EQ(SameValue(c.a, c.b, c.epsilon), c.same) << c.a << " " << c.b << " " << c.epsilon;
    // Swapped operands must give the same answer, so the tolerance may not depend on which one
    // comes first.
    EXPECT_EQ(SameValue(c.b, c.a, c.epsilon), c.same) << c.b << " " << c.a << " " << c.epsilon;
  }
}

TEST(MathUtils, SameValueOfSinglesAndExtendedsUseTheirOwnResolutions) {
  EXPECT_TRUE(SameValue(1.0f, 1.00005f));
  EXPECT_FALSE(SameValue(1.0f, 1.0002f));
  EXPECT_TRUE(SameValue(1000.0f, 1000.05f));  // 1000 * 1E-4 = 0.1
  EXPECT_FALSE(SameValue(1000.0f, 1000.2f));
  // This needs a long double finer than a double: a double's step above 1 is about 2.2E-16, and
  // 5e-17 added to 1 would vanish there.
  EXPECT_TRUE(SameValue(1.0L, 1.0L + 5e-17L));
  EXPECT_FALSE(SameValue(1.0L, 1.0L + 5e-16L));
  // The same pair is equal as singles and different as doubles.
  EXPECT_TRUE(SameValue(1.0f, 1.00005f));
  EXPECT_FALSE(SameValue(1.0, 1.00005));
}

// The literal's suffix picks the overload and with it the resolution: 5e-5f is zero as a single,
// though far above the double's 1E-12. A second argument replaces the resolution, so 0.3 is zero
// within 0.5.
TEST(MathUtils, IsZero) {
  EXPECT_TRUE(IsZero(5e-13));
  EXPECT_FALSE(IsZero(2e-12));
  EXPECT_TRUE(IsZero(-5e-13));
  EXPECT_TRUE(IsZero(5e-5f));
  EXPECT_FALSE(IsZero(2e-4f));
  EXPECT_TRUE(IsZero(5e-17L));
  EXPECT_FALSE(IsZero(2e-16L));
  EXPECT_TRUE(IsZero(0.3, 0.5));
  EXPECT_FALSE(IsZero(0.6, 0.5));
}

TEST(MathUtils, RoundHalvesToEven) {
  struct Case {
    Extended x;
    Int64 rounded, truncated;
  };
  // Ties go to the even neighbour, so 1.5 and 2.5 both give 2, while 2.5000001 is past the tie and
  // gives 3. The value just below 0.5 and the odd one above 2^52 catch rounding done by adding 0.5
  // in double arithmetic, which would give 1 and 4503599627370498.
  const Case cases[] = {
      {0.5, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},
      {3.5, 4, 3},
      {-0.5, 0, 0},
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {2.4999999, 2, 2},
      {2.5000001, 3, 2},
      {-2.5000001, -3, -2},
      {0.49999999999999994, 0, 0},
      {4503599627370497.0, 4503599627370497, 4503599627370497},
      {1e15 + 0.5, 1000000000000000, 1000000000000000},
      {-9223372036854775808.0L, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.rounded) << static_cast<double>(c.x);
    EXPECT_EQ(Trunc(c.x), c.truncated) << static_cast<double>(c.x);
  }
  // The Int64 range is lopsided: -2^63 converts in the table above, but +2^63 is one past the
  // maximum and has to raise, as do NaN and the infinities.
  for (Extended bad : {static_cast<Extended>(std::nan("")), static_cast<Extended>(HUGE_VAL),
                       -static_cast<Extended>(HUGE_VAL), 9223372036854775808.0L, -9.3e18L}) {
    EXPECT_THROW(Round(bad), EInvalidOp);
    EXPECT_THROW(Trunc(bad), EInvalidOp);
  }
  // The loop has already shown that NaN raises, so this block looks at the message only.
  try {
    Round(std::nan(""));
  } catch (const EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

// Both parts cut toward zero: -2.75 splits into -2 and -0.75, where a floor would give -3 and
// 0.25. Quarters are exact in binary, so exact comparison works.
TEST(MathUtils, IntAndFracKeepTheSign) {
  EXPECT_EQ(Int(2.75), 2.0L);
  EXPECT_EQ(Frac(2.75), 0.75L);
  EXPECT_EQ(Int(-2.75), -2.0L);
  EXPECT_EQ(Frac(-2.75), -0.75L);
  EXPECT_EQ(Frac(5.0), 0.0L);
  // 1e300 is far outside Int64, so Int cannot go through an integer conversion.
  EXPECT_EQ(Int(1e300), static_cast<Extended>(1e300));
}

TEST(MathUtils, RandomStaysInItsRangeAndCoversIt) {
  Randomize();
  struct Row {
    Integer range;
    int draws;
  };
  const Row rows[] = {{1, 100}, {2, 1000}, {10, 10000}, {1000, 100000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.range);
    std::vector<int> seen(static_cast<std::size_t>(r.range));
    for (int i = 0; i < r.draws; ++i) {
      const Integer v = Random(r.range);
      // These must be ASSERTs: they leave the test before a bad value is used as an index into
      // seen.
      ASSERT_GE(v, 0);
      ASSERT_LT(v, r.range);
      ++seen[static_cast<std::size_t>(v)];
    }
    // Each value comes about draws / range times (the bounds are more than 6 deviations out).
    const int mean = r.draws / r.range;
    for (int count : seen) {
      // Multiplying before dividing keeps the integer bounds exact: a mean of 100 accepts counts
      // from 41 to 160.
      EXPECT_GT(count, mean * 2 / 5);
      EXPECT_LT(count, mean * 8 / 5 + 1);
    }
  }
  // A range of zero or less has no valid values, and the answer is 0 rather than an error.
  for (const Integer range : {0, -1, std::numeric_limits<Integer>::min()}) EXPECT_EQ(Random(range), 0);
  const Integer max = std::numeric_limits<Integer>::max();
  for (int i = 0; i < 1000; ++i) EXPECT_LT(Random(max), max);

  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    const Extended x = Random();
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 1);
    sum += static_cast<double>(x);
  }
  // The mean of 10000 uniform draws has a standard deviation near 0.003, so 0.02 leaves about
  // seven of them.
  EXPECT_NEAR(sum / 10000, 0.5, 0.02);
}

TEST(MathUtils, RandomizeSeedsFromTheSystem) {
  // Two seeds drawn from the system give different sequences (they agree once in 2^32 times).
  auto sequence = [] {
    Randomize();
    std::vector<Integer> values;
    // Four draws of 30 bits each make a chance match between different seeds negligible.
    for (int i = 0; i < 4; ++i) values.push_back(Random(1 << 30));
    return values;
  };
  EXPECT_NE(sequence(), sequence());
}

}  // namespace
}  // namespace halvoy
