// Value comparison of the record store: the tolerance settings, sort columns and the text,
// byte and variant comparisons behind TData::CompareValues.
#pragma once

#include "RtlTypes.h"

namespace halvoy {

// Process-wide tolerances of value comparisons; the store only reads them. SingleTolerance switches the
// platform's tolerant single comparison on when positive; the other two are the
// tolerances themselves (0: exact). DateTime defaults to about one millisecond.
struct TCompareTolerances {
  double SingleTolerance = 0;
  double DoubleTolerance = 0;
  double DateTimeTolerance = 1.15e-08;
};
TCompareTolerances& CompareTolerances() noexcept;

}  // namespace halvoy
