// Floating-point comparison, the RTL's rounding to integers and its pseudo-random numbers.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The RTL's default resolutions: 1E-19, 1E-15 and 1E-7, each times a fuzz factor of 1000,
// rounded once to the argument type (as the RTL's untyped constants are).
inline constexpr Extended ExtendedResolution = 1E-16L;
inline constexpr Double DoubleResolution = 1E-12;
inline constexpr Single SingleResolution = 1E-4f;

// |a - b| <= epsilon. An epsilon of 0 means max(min(|a|, |b|) * resolution, resolution) with the
// resolution of the argument type, so the tolerance is relative for large values and absolute
// near zero. NaN compares unequal to everything.
bool SameValue(Extended a, Extended b, Extended epsilon = 0);
bool SameValue(Double a, Double b, Double epsilon = 0);
bool SameValue(Single a, Single b, Single epsilon = 0);

// |a| <= epsilon; an epsilon of 0 means the type's resolution.
bool IsZero(Extended a, Extended epsilon = 0);
bool IsZero(Double a, Double epsilon = 0);
bool IsZero(Single a, Single epsilon = 0);

// To the nearest integer, halves to even. NaN, infinities and values outside Int64 raise
// EInvalidOp "Invalid floating point operation".
Int64 Round(Extended x);
// Toward zero; the same errors as Round.
Int64 Trunc(Extended x);
// The integer part toward zero and the remaining fraction (with the sign of x), as floats.
Extended Int(Extended x);
Extended Frac(Extended x);

// The run-time library's pseudo-random generator: one linear congruential sequence for the
// process, safe across threads, that starts from seed 0 until Randomize. Not for secrets.
// A value in 0..range-1; 0 when range <= 0.
Integer Random(Integer range);
// A value in [0, 1).
Extended Random();
// Seeds the generator from the system's random source.
void Randomize();

}  // namespace halvoy
