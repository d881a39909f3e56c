#include "platform/rtl/MathUtils.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

std::atomic<Cardinal> g_rand_seed{0};

// Steps the generator and answers the new seed.
Cardinal NextRandSeed() noexcept {
  Cardinal seed = g_rand_seed.load(std::memory_order_relaxed);
  Cardinal next;
  do {
    next = seed * 0x08088405u + 1u;
  } while (!g_rand_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  return next;
}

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
  // The default rounding mode is to nearest, ties to even. rint is nearbyint without saving and
  // restoring the floating-point environment for the inexact flag, which nothing reads: several
  // times faster on long double, and dates round twice per read.
  return ToInt64(std::rint(x));
}

Int64 Trunc(Extended x) { return ToInt64(std::trunc(x)); }

Extended Int(Extended x) { return std::trunc(x); }

Extended Frac(Extended x) { return x - std::trunc(x); }

Integer Random(Integer range) {
  if (range <= 0) return 0;
  return static_cast<Integer>((static_cast<UInt64>(NextRandSeed()) * static_cast<UInt64>(range)) >> 32);
}

Extended Random() { return static_cast<Extended>(NextRandSeed()) / 4294967296.0L; }

void Randomize() {
  Cardinal seed = 0;
  ssize_t n;
  do {
    n = getrandom(&seed, sizeof seed, 0);
  } while (n < 0 && errno == EINTR);
  // Without the random source (an old kernel), the clock is what is left.
  if (n != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<Cardinal>(std::chrono::steady_clock::now().time_since_epoch().count());
  g_rand_seed.store(seed, std::memory_order_relaxed);
}

}  // namespace halvoy
