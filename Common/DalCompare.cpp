/*
 * Holds the single set of tolerances, created on first use.
 */
#include "DalCompare.h"

namespace halvoy {

TCompareTolerances& CompareTolerances() noexcept {
  static TCompareTolerances tolerances;
  return tolerances;
}

}  // namespace halvoy
