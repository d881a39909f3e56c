// Helpers of the foundation's tests: a pinned clock, the server kind and code page 949 text from UTF-8
// literals.
#pragma once

#include <string>

#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/routines/ProgramClock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"

namespace halvoy::test {

// The program's clock stands at the moment until the end of the scope.
class PinnedClock {
 public:
  explicit PinnedClock(TDateTime moment) { Pin(moment); }
  PinnedClock(Word year, Word month, Word day, Word hour = 0, Word minute = 0, Word second = 0) {
    Pin(EncodeDateTime(year, month, day, hour, minute, second, 0));
  }
  ~PinnedClock() { UnpinProgramNow(); }
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
  void Pin(TDateTime moment) { PinProgramNow(moment); }
};

// The run's server kind is kind until the end of the scope.
class KindScope {
 public:
  explicit KindScope(Byte kind) : saved_(DbmsKind()) { SetDbmsKind(kind); }
  ~KindScope() { SetDbmsKind(saved_); }
  KindScope(const KindScope&) = delete;
  KindScope& operator=(const KindScope&) = delete;

 private:
  Byte saved_;
};

inline std::string Cp949(const std::string& utf8) { return Utf8ToAnsi(utf8); }

}  // namespace halvoy::test
