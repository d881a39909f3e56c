/*
 * Reads interval text of several styles into months, days and seconds, and writes such a triple
 * back as text. Parse trims the text and hands it to ParseIso when it starts with "P" and to
 * ParseWords otherwise; both add what they find to one TParts. Months, days and microseconds are
 * summed apart, because a month has no fixed number of days. Only after the whole text is read
 * does Parse narrow months and days to 32 bits and turn the microseconds into seconds. Unreadable
 * text and sums that AddScaled finds too large end in Invalid, which throws EConvertError.
 */
#include "PostgreSql/values/PgInterval.h"

#include <cmath>
#include <vector>

#include "PostgreSql/PgConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgInterval, TSharedObject)

namespace {

constexpr Int64 kMicrosPerSecond = 1000000;
constexpr Int64 kMicrosPerMinute = 60 * kMicrosPerSecond;
// An hour is 3,600,000,000 microseconds, which does not fit in 32 bits, so these factors have to
// be Int64.
constexpr Int64 kMicrosPerHour = 60 * kMicrosPerMinute;

// As this never returns, a switch default can end with it and code after a failed check can rely
// on the check.
[[noreturn]] void Invalid() { throw EConvertError(SPgInvalidInterval); }

// These tests accept ASCII only, whatever the locale, and are defined for negative char values
// too, unlike std::isdigit and its kin.
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// into += a * factor, refused on overflow.
void AddScaled(Int64& into, Int64 a, Int64 factor) {
  Int64 product;
  if (__builtin_mul_overflow(a, factor, &product) || __builtin_add_overflow(into, product, &into)) Invalid();
}

// A number of an interval text: a sign, digits and a fraction kept as millionths.
struct TNumber {
  bool negative = false;
  Int64 whole = 0;
  Int64 millionths = 0;
  bool hasFraction = false;
};

// Reads a number at pos; false (pos unchanged) when no digit stands there.
bool ReadNumber(std::string_view t, size_t& pos, TNumber& n, bool allowSign) {
  size_t p = pos;
  n = {};
  if (allowSign && p < t.size() && (t[p] == '+' || t[p] == '-')) n.negative = t[p++] == '-';
  size_t digits = 0;
  for (; p < t.size() && IsDigit(t[p]); ++p, ++digits) {
    if (__builtin_mul_overflow(n.whole, 10, &n.whole) ||
        __builtin_add_overflow(n.whole, t[p] - '0', &n.whole))
      Invalid();
  }
  if (p < t.size() && t[p] == '.') {
    ++p;
    n.hasFraction = true;
    // The first fraction digit is worth 100,000 millionths and each further one a tenth of that;
    // the seventh digit only decides the rounding and later ones are skipped.
    Int64 scale = kMicrosPerSecond / 10;
    bool roundUp = false;
    for (size_t i = 0; p < t.size() && IsDigit(t[p]); ++p, ++i, ++digits) {
      if (i < 6) {
        n.millionths += (t[p] - '0') * scale;
        scale /= 10;
      } else if (i == 6) {
        roundUp = t[p] >= '5';
      }
    }
    // Rounding can carry into the whole part: "0.9999995" reaches 1,000,000 millionths and becomes
    // whole 1, millionths 0.
    if (roundUp && ++n.millionths == kMicrosPerSecond) {
      n.millionths = 0;
      AddScaled(n.whole, 1, 1);
    }
  }
  // Digits on either side of the point are enough, so "5." and ".5" are numbers, while a lone sign
  // or point is not.
  if (digits == 0) return false;
  pos = p;
  return true;
}

struct TParts {
  Int64 months = 0;
  Int64 days = 0;
  Int64 micros = 0;

  // A whole count of months or days; an interval keeps no fraction of them.
  void AddCount(Int64& into, const TNumber& n, Int64 factor) {
    // "1.0 day" passes because its fraction is zero; "1.5 days" is refused.
    if (n.hasFraction && n.millionths != 0) Invalid();
    // whole is never negative, since the sign is kept apart, so negating it cannot overflow.
    AddScaled(into, n.negative ? -n.whole : n.whole, factor);
  }
  void AddTime(const TNumber& n, Int64 unitMicros) {
    Int64 micros = 0;
    AddScaled(micros, n.whole, unitMicros);
    // Dividing the unit by 1000 first keeps the product small, and adding 500 rounds to the
    // nearest microsecond. For 1.5 hours, 500,000 * 3,600,000 / 1000 gives 1,800,000,000
    // microseconds, which is 30 minutes.
    AddScaled(micros, (n.millionths * (unitMicros / 1000) + 500) / 1000, 1);
    AddScaled(this->micros, n.negative ? -micros : micros, 1);
  }
};

// A unit word by the letters that tell the units apart ("mon", "months", "mins", "millisecs" ...).
void AddUnit(TParts& parts, const TNumber& n, std::string_view unit) {
  // The unit must not be empty, as its first letter is read below; ParseWords makes sure of that.
  for (char c : unit)
    if (!IsLetter(c)) Invalid();
  const char a = Lower(unit[0]);
  const char b = unit.size() > 1 ? Lower(unit[1]) : '\0';
  const char c = unit.size() > 2 ? Lower(unit[2]) : '\0';
  switch (a) {
    case 'y': parts.AddCount(parts.months, n, 12); return;
    case 'w': parts.AddCount(parts.days, n, 7); return;
    case 'd': parts.AddCount(parts.days, n, 1); return;
    case 'h': parts.AddTime(n, kMicrosPerHour); return;
    case 's': parts.AddTime(n, kMicrosPerSecond); return;
    case 'm':
      // The longer prefixes "mil" and "mic" are tested before plain "mi"; otherwise "millisecs"
      // would count as minutes.
      if (b == 'i' && c == 'l') {
        parts.AddTime(n, 1000);
      } else if (b == 'i' && c == 'c') {
        parts.AddTime(n, 1);
      } else if (b == 'i') {
        parts.AddTime(n, kMicrosPerMinute);
      } else {
        parts.AddCount(parts.months, n, 1);
      }
      return;
    default: Invalid();
  }
}

// "h:mm", "h:mm:ss[.f]" or "mm:ss.f", the sign before the hours covering the whole clock.
void AddClock(TParts& parts, std::string_view t) {
  size_t pos = 0;
  bool negative = false;
  // The sign is taken here and not by ReadNumber, so that "-1:30" means minus 90 minutes and not
  // minus 60 plus 30.
  if (t[pos] == '+' || t[pos] == '-') negative = t[pos++] == '-';
  std::vector<TNumber> fields;
  for (;;) {
    TNumber n;
    if (!ReadNumber(t, pos, n, false)) Invalid();
    fields.push_back(n);
    if (pos == t.size()) break;
    // A fraction followed by another field is refused, so only the last field can have one. A
    // fourth field is refused as well.
    if (t[pos] != ':' || fields.size() == 3 || n.hasFraction) Invalid();
    ++pos;
  }
  if (fields.size() < 2) Invalid();
  // Two fields with a fraction are minutes and seconds, as the server reads them.
  const bool minutesFirst = fields.size() == 2 && fields[1].hasFraction;
  Int64 micros = 0;
  const Int64 units[3] = {minutesFirst ? kMicrosPerMinute : kMicrosPerHour,
                          minutesFirst ? kMicrosPerSecond : kMicrosPerMinute, kMicrosPerSecond};
  for (size_t i = 0; i < fields.size(); ++i) {
    AddScaled(micros, fields[i].whole, units[i]);
    AddScaled(micros, fields[i].millionths * (units[i] / kMicrosPerSecond), 1);
  }
  AddScaled(parts.micros, negative ? -micros : micros, 1);
}

bool IsClock(std::string_view t) { return t.find(':') != std::string_view::npos; }

// "[+-]years-months" of the sql_standard style.
bool AddYearMonth(TParts& parts, std::string_view t) {
  size_t pos = 0;
  TNumber years, months;
  // Returning false leaves parts untouched, so the caller can try the word as a plain number. Once
  // the "-" after the years is found, a bad rest throws instead.
  if (!ReadNumber(t, pos, years, true) || years.hasFraction) return false;
  if (pos >= t.size() || t[pos] != '-') return false;
  ++pos;
  if (!ReadNumber(t, pos, months, false) || months.hasFraction || pos != t.size()) Invalid();
  Int64 total = 0;
  AddScaled(total, years.whole, 12);
  AddScaled(total, months.whole, 1);
  // The sign covers both fields: "-1-2" is minus 14 months.
  AddScaled(parts.months, years.negative ? -total : total, 1);
  return true;
}

// The iso_8601 style: P[nY][nM][nW][nD][T[nH][nM][nS]], each number with its own sign.
void ParseIso(std::string_view t, TParts& parts) {
  size_t pos = 1;
  bool timePart = false;
  bool any = false;
  while (pos < t.size()) {
    // A second "T" falls through to ReadNumber, finds no digit there and is refused.
    if (t[pos] == 'T' && !timePart) {
      timePart = true;
      ++pos;
      continue;
    }
    TNumber n;
    if (!ReadNumber(t, pos, n, true) || pos >= t.size()) Invalid();
    const char unit = t[pos++];
    any = true;
    if (!timePart) {
      switch (unit) {
        case 'Y': parts.AddCount(parts.months, n, 12); break;
        case 'M': parts.AddCount(parts.months, n, 1); break;
        case 'W': parts.AddCount(parts.days, n, 7); break;
        case 'D': parts.AddCount(parts.days, n, 1); break;
        default: Invalid();
      }
    } else {
      switch (unit) {
        case 'H': parts.AddTime(n, kMicrosPerHour); break;
        case 'M': parts.AddTime(n, kMicrosPerMinute); break;
        case 'S': parts.AddTime(n, kMicrosPerSecond); break;
        default: Invalid();
      }
    }
  }
  // "P" and "PT" hold no number and are refused here.
  if (!any) Invalid();
}

// The words are views into t and are valid only as long as its characters are. The unsigned
// comparison keeps bytes above 127 inside words.
std::vector<std::string_view> Words(std::string_view t) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < t.size()) {
    while (pos < t.size() && static_cast<unsigned char>(t[pos]) <= ' ') ++pos;
    const size_t start = pos;
    while (pos < t.size() && static_cast<unsigned char>(t[pos]) > ' ') ++pos;
    if (pos > start) out.push_back(t.substr(start, pos - start));
  }
  return out;
}

bool IsAgo(std::string_view w) {
  return w.size() == 3 && Lower(w[0]) == 'a' && Lower(w[1]) == 'g' && Lower(w[2]) == 'o';
}

// The postgres, postgres_verbose ("@ ... ago") and sql_standard styles: numbers with unit words,
// a clock, a years-months pair; a bare number before a clock counts days, a last one seconds.
void ParseWords(std::string_view t, TParts& parts) {
  std::vector<std::string_view> words = Words(t);
  // The "@" may stand alone or touch the first number, so it is cut off and the word is dropped
  // only if nothing remains.
  if (!words.empty() && words.front()[0] == '@') {
    words.front().remove_prefix(1);
    if (words.front().empty()) words.erase(words.begin());
  }
  bool ago = false;
  if (!words.empty() && IsAgo(words.back())) {
    ago = true;
    words.pop_back();
  }
  bool barePending = false;
  TNumber bare;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (IsClock(w)) {
      // In "1-2 3 4:05:06" the 3 waits as a bare number until the clock shows that it counts days.
      if (barePending) parts.AddCount(parts.days, bare, 1);
      barePending = false;
      AddClock(parts, w);
      continue;
    }
    // A waiting bare number can only be followed by a clock, so "3 4 days" is refused.
    if (barePending) Invalid();
    // This comes before the plain number, which would read "1-2" as 1 with the unit "-2" and fail.
    if (AddYearMonth(parts, w)) continue;
    size_t pos = 0;
    TNumber n;
    if (!ReadNumber(w, pos, n, true)) Invalid();
    std::string_view unit = w.substr(pos);
    // A unit may touch its number, as in "2days", or be the next word, which is then consumed
    // here. A next word that starts with no letter leaves the number bare.
    if (unit.empty() && i + 1 < words.size() && IsLetter(words[i + 1][0])) unit = words[++i];
    if (unit.empty()) {
      bare = n;
      barePending = true;
    } else {
      AddUnit(parts, n, unit);
    }
  }
  // The trailing seconds are added before the signs turn, so "5 ago" is minus 5 seconds.
  if (barePending) parts.AddTime(bare, kMicrosPerSecond);
  if (ago) {
    parts.months = -parts.months;
    parts.days = -parts.days;
    parts.micros = -parts.micros;
  }
}

// Applied to the finished sums only, so "2147483648 days ago" passes: the sign has turned by then
// and the result is the smallest 32-bit value.
Integer CheckedInt32(Int64 v) {
  if (v < INT32_MIN || v > INT32_MAX) Invalid();
  return static_cast<Integer>(v);
}

// Expects a value that is not negative; 100 or more keeps all its digits, as long hour counts
// need.
String TwoDigits(Int64 v) { return v < 10 ? "0" + IntToStr(v) : IntToStr(v); }

}  // namespace

// Setting one part makes the whole interval not null; the other parts keep the values they had.
void TPgInterval::SetMonths(Integer value) noexcept {
  months_ = value;
  is_null_ = false;
}

void TPgInterval::SetDays(Integer value) noexcept {
  days_ = value;
  is_null_ = false;
}

void TPgInterval::SetSeconds(Double value) noexcept {
  seconds_ = value;
  is_null_ = false;
}

void TPgInterval::SetAsString(const String& text) {
  // Parse may already have written months when the days turn out too large, so it fills locals and
  // the members change only after it returns.
  Integer months, days;
  Double seconds;
  Parse(text, months, days, seconds);
  months_ = months;
  days_ = days;
  seconds_ = seconds;
  is_null_ = false;
}

void TPgInterval::Assign(const TPgInterval& source) {
  months_ = source.months_;
  days_ = source.days_;
  seconds_ = source.seconds_;
  is_null_ = source.is_null_;
}

// The parts are compared in order of size with no conversion between them: 1 month is greater than
// 40 days, and 1 day is greater than 48 hours held as seconds. The null flag is not looked at.
int TPgInterval::Compare(const TPgInterval& other) const {
  if (months_ != other.months_) return months_ < other.months_ ? -1 : 1;
  if (days_ != other.days_) return days_ < other.days_ ? -1 : 1;
  if (seconds_ != other.seconds_) return seconds_ < other.seconds_ ? -1 : 1;
  return 0;
}

String TPgInterval::ToString(Integer months, Integer days, Double seconds) {
  // Beyond the server's 64-bit count of microseconds the clock below would overflow.
  if (!(std::fabs(seconds) < 9.2e12)) Invalid();
  // The server rejects an empty text; this is its own zero.
  if (months == 0 && days == 0 && seconds == 0) return "00:00:00";
  String out;
  // Division and remainder both round toward zero, so -14 months become -1 years and -2 mons with
  // matching signs.
  const Integer years = months / 12;
  const Integer mons = months % 12;
  if (years != 0) out += IntToStr(years) + " years ";
  if (mons != 0) out += IntToStr(mons) + " mons ";
  if (days != 0) {
    // A plus sign marks a positive part that follows a negative one, as in "-1 mons +2 days"; the
    // clock below looks at the nearest nonzero part before it.
    if (months < 0 && days > 0) out += "+";
    out += IntToStr(days) + " days ";
  }
  if (seconds != 0) {
    if (seconds < 0) {
      out += "-";
    } else if (days < 0 || (days == 0 && months < 0)) {
      out += "+";
    }
    // Rounded to microseconds once, so a fraction that rounds up carries into the seconds.
    const Int64 micros = std::llround(std::fabs(seconds) * 1e6);
    const Int64 whole = micros / kMicrosPerSecond;
    const Int64 fraction = micros % kMicrosPerSecond;
    out += TwoDigits(whole / 3600) + ":" + TwoDigits(whole % 3600 / 60) + ":" + TwoDigits(whole % 60);
    if (fraction != 0) {
      // Adding a million keeps the leading zeros: 50,000 becomes "1050000", then "050000" without
      // its first digit, and ".05" once the trailing zeros are gone.
      String digits = IntToStr(fraction + kMicrosPerSecond).substr(1);
      while (digits.back() == '0') digits.pop_back();
      out += "." + digits;
    }
  }
  return out;
}

void TPgInterval::Parse(std::string_view text, Integer& months, Integer& days, Double& seconds) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  TParts parts;
  // Only a capital "P" selects the ISO reader. A blank text goes to ParseWords, which finds no
  // words and leaves all the parts zero.
  if (!text.empty() && text.front() == 'P') {
    ParseIso(text, parts);
  } else {
    ParseWords(text, parts);
  }
  months = CheckedInt32(parts.months);
  days = CheckedInt32(parts.days);
  seconds = static_cast<Double>(parts.micros) / 1e6;
}

}  // namespace halvoy
