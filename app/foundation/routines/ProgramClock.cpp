/*
 * Keeps one optional process-wide moment; while it is set, the time and the year decoded from it
 * follow that moment instead of the system clock.
 */
#include "app/foundation/routines/ProgramClock.h"

#include <optional>

#include "platform/rtl/DateTime.h"

namespace halvoy {

namespace {

std::optional<TDateTime>& Pinned() {
  static std::optional<TDateTime> moment;
  return moment;
}

}  // namespace

TDateTime ProgramNow() { return Pinned().value_or(Now()); }

Word ProgramCurrentYear() {
  Word year = 0, month = 0, day = 0;
  DecodeDate(ProgramNow(), year, month, day);
  return year;
}

void PinProgramNow(TDateTime moment) { Pinned() = moment; }

void UnpinProgramNow() { Pinned().reset(); }

}  // namespace halvoy
