#include "platform/rtl/MathUtils.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

template <typename T>
bool SameWithin(T a, T b, T epsilon, T resolution) {
  if (epsilon == 0) epsilon = std::max(std::min(std::abs(a), std::abs(b)) * resolution, resolution);
  return a > b ? (a - b) <= epsilon : (b - a) <= epsilon;
}

template <typename T>
bool ZeroWithin(T a, T epsilon, T resolution) {
  if (epsilon == 0) epsilon = resolution;
  return std::abs(a) <= epsilon;
}

// -2^63 <= x < 2^63, exactly representable bounds.
constexpr Extended kInt64Low = -9223372036854775808.0L;
constexpr Extended kInt64High = 9223372036854775808.0L;

Int64 ToInt64(Extended whole) {
  if (!(whole >= kInt64Low && whole < kInt64High)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<Int64>(whole);
}

}  // namespace

bool SameValue(Extended a, Extended b, Extended epsilon) {
  return SameWithin(a, b, epsilon, ExtendedResolution);
}
bool SameValue(Double a, Double b, Double epsilon) { return SameWithin(a, b, epsilon, DoubleResolution); }
bool SameValue(Single a, Single b, Single epsilon) { return SameWithin(a, b, epsilon, SingleResolution); }

bool IsZero(Extended a, Extended epsilon) { return ZeroWithin(a, epsilon, ExtendedResolution); }
bool IsZero(Double a, Double epsilon) { return ZeroWithin(a, epsilon, DoubleResolution); }
bool IsZero(Single a, Single epsilon) { return ZeroWithin(a, epsilon, SingleResolution); }

Int64 Round(Extended x) {
  // The default rounding mode is to nearest, ties to even.
  return ToInt64(std::nearbyint(x));
}

Int64 Trunc(Extended x) { return ToInt64(std::trunc(x)); }

Extended Int(Extended x) { return std::trunc(x); }

Extended Frac(Extended x) { return x - std::trunc(x); }

}  // namespace halvoy
