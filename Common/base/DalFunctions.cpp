/*
 * Holds shared helpers for time zones, dates, decimal digits, text buffers, byte order and
 * hashing. The time-zone part works on one record, g_time_zone, which is derived by probing the C
 * library over the current year and is then applied to other years as month, weekday and
 * occurrence rules. InitializeDalFunctions or GetUtcOffsetMinutes has to fill the record before
 * the offset functions follow the local zone; until then its zeros act as UTC. Those functions get
 * the daylight bounds from GetDaylightBounds and compare whole milliseconds. The other helpers
 * keep no state between calls.
 */
#include "Common/base/DalFunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#include "Common/CommonConsts.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

// WordAt copies a word in native order while BytesAt assembles it little-endian. They agree only
// on a little-endian machine; elsewhere the hash of the same bytes would depend on the alignment
// of the buffer.
static_assert(std::endian::native == std::endian::little, "the hash reads little-endian words");

namespace {

// Replaced as a whole on each read, so a reference obtained from TimeZoneInformation shows the new
// values afterwards.
TTimeZoneInformation g_time_zone;

// ---- Reading the rules from the C library ----

struct TLocalState {
  bool daylight;
  long offset;  // seconds east of UTC
  bool operator==(const TLocalState&) const = default;
};

TLocalState LocalStateAt(std::time_t t) {
  std::tm lt{};
  localtime_r(&t, &lt);
  return {lt.tm_isdst > 0, lt.tm_gmtoff};
}

// The first second in (lo, hi] whose state differs from that at lo (hi's does).
std::time_t FindStateChange(std::time_t lo, std::time_t hi) {
  // Bisection: the state at lo stays equal to the original one and the state at hi stays
  // different, so the loop ends with hi on the first second of the new state. The caller must pass
  // a hi that already differs. A one-day span takes about 17 probes.
  const TLocalState before = LocalStateAt(lo);
  while (hi - lo > 1) {
    const std::time_t mid = lo + (hi - lo) / 2;
    if (LocalStateAt(mid) == before)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

// A transition rule from the local wall-clock moment (seconds as if UTC) at which it happens.
TSystemTime RuleAt(std::time_t wallClock) {
  // The caller has already added the UTC offset to the moment, so gmtime_r splits it into local
  // fields without applying the zone a second time.
  std::tm t{};
  gmtime_r(&wallClock, &t);
  const Word year = static_cast<Word>(t.tm_year + 1900);
  const Word month = static_cast<Word>(t.tm_mon + 1);
  TSystemTime rule;
  rule.wMonth = month;
  rule.wDayOfWeek = static_cast<Word>(t.tm_wday);
  // The last such weekday is stated as occurrence 5, as the zone rules usually mean it.
  rule.wDay = t.tm_mday + 7 > DaysInAMonth(year, month) ? 5 : static_cast<Word>((t.tm_mday - 1) / 7 + 1);
  rule.wHour = static_cast<Word>(t.tm_hour);
  rule.wMinute = static_cast<Word>(t.tm_min);
  rule.wSecond = static_cast<Word>(t.tm_sec);
  return rule;
}

// The rules of the current year: the daylight start and end found by scanning the year day by
// day and narrowing each change of the daylight flag down to the second.
TTimeZoneInformation ReadTimeZoneInformation() {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const TLocalState current{local.tm_isdst > 0, local.tm_gmtoff};

  std::tm jan{};
  jan.tm_year = local.tm_year;
  jan.tm_mday = 1;
  const std::time_t from = timegm(&jan);
  ++jan.tm_year;
  const std::time_t to = timegm(&jan);

  constexpr std::time_t kDay = 86400;
  // The present moment supplies one of the two offsets, depending on whether daylight time is in
  // force now. The other is taken from the far side of the first transition found in the scan.
  bool haveStart = false, haveEnd = false, haveStd = !current.daylight, haveDst = current.daylight;
  std::time_t start = 0, end = 0;
  long stdOffset = current.offset, dstOffset = current.offset;
  TLocalState prev = LocalStateAt(from);
  for (std::time_t t = from; t < to;) {
    // The last step is cut at the end of the year so that the scan doesn't pick up a change
    // belonging to the next one.
    const std::time_t next = std::min(t + kDay, to);
    const TLocalState cur = LocalStateAt(next);
    if (cur.daylight != prev.daylight) {
      const std::time_t change = FindStateChange(t, next);
      if (cur.daylight) {
        haveStart = true;
        start = change;
        if (!haveDst) dstOffset = cur.offset, haveDst = true;
        if (!haveStd) stdOffset = prev.offset, haveStd = true;
      } else {
        haveEnd = true;
        end = change;
        if (!haveStd) stdOffset = cur.offset, haveStd = true;
        if (!haveDst) dstOffset = prev.offset, haveDst = true;
      }
    }
    prev = cur;
    t = next;
  }

  TTimeZoneInformation info;
  // A rule needs both transitions. With only one or none in the year, the months stay 0, which
  // GetDaylightBounds reads as "no daylight time", and the present offset alone becomes the bias.
  if (haveStart && haveEnd && haveStd && haveDst) {
    info.Bias = static_cast<LongInt>(-stdOffset / 60);
    info.DaylightBias = static_cast<LongInt>(-(dstOffset - stdOffset) / 60);
    // Each moment is expressed in the clock time in force just before it. For a zone at +1 h, +2 h
    // in summer, with both changes at 01:00 UTC, the start is stored as 02:00 standard and the end
    // as 03:00 daylight time; Bias and DaylightBias are both -60.
    info.DaylightDate = RuleAt(start + stdOffset);
    info.StandardDate = RuleAt(end + dstOffset);
  } else {
    info.Bias = static_cast<LongInt>(-current.offset / 60);
  }
  return info;
}

// A date-time as milliseconds on one straight scale, also before day 0.
Int64 MSecsOf(TDateTime value) { return static_cast<Int64>(TimeStampToMSecs(DateTimeToTimeStamp(value))); }

// The start belongs to daylight time and the end doesn't. When the start falls later in the year
// than the end, the period wraps around New Year, so either condition is enough.
bool InDaylight(Int64 start, Int64 end, Int64 moment) {
  if (start <= end) return start <= moment && moment < end;
  return moment >= start || moment < end;  // southern hemisphere
}

constexpr Int64 kMSecsPerMinute = 60000;

// ---- lookup3 ----

constexpr Cardinal Rot(Cardinal x, int k) { return std::rotl(x, k); }

// The order of the steps and the rotation counts define the hash value; changing one of them
// changes the results for inputs longer than 12 bytes.
inline void Mix(Cardinal& a, Cardinal& b, Cardinal& c) {
  a -= c;
  a ^= Rot(c, 4);
  c += b;
  b -= a;
  b ^= Rot(a, 6);
  a += c;
  c -= b;
  c ^= Rot(b, 8);
  b += a;
  a -= c;
  a ^= Rot(c, 16);
  c += b;
  b -= a;
  b ^= Rot(a, 19);
  a += c;
  c -= b;
  c ^= Rot(b, 4);
  b += a;
}

// Scrambles the three words once more after the tail has been added. The result is read from c,
// which is why c is the last but one to depend on everything before it and is updated at the end.
inline void Final(Cardinal& a, Cardinal& b, Cardinal& c) {
  c ^= b;
  c -= Rot(b, 14);
  a ^= c;
  a -= Rot(c, 11);
  b ^= a;
  b -= Rot(a, 25);
  c ^= b;
  c -= Rot(b, 16);
  a ^= c;
  a -= Rot(c, 4);
  b ^= a;
  b -= Rot(a, 14);
  c ^= b;
  c -= Rot(b, 24);
}

// Copying through memcpy avoids reading the bytes through a Cardinal pointer, which the aliasing
// rules don't allow.
inline Cardinal WordAt(const Byte* k) {
  Cardinal w;
  std::memcpy(&w, k, sizeof w);
  return w;
}

inline Cardinal BytesAt(const Byte* k) {
  return Cardinal{k[0]} | Cardinal{k[1]} << 8 | Cardinal{k[2]} << 16 | Cardinal{k[3]} << 24;
}

// Mixes in the 12-byte blocks before the last 1..12 bytes; returns where those start.
template <Cardinal (*Load)(const Byte*)>
const Byte* MixBlocks(const Byte* k, std::size_t& length, Cardinal& a, Cardinal& b, Cardinal& c) {
  // The comparison is "greater than", so a full last block is left for the tail: 24 bytes mix one
  // block and leave 12, 25 bytes mix two and leave 1. The caller's length is reduced along with
  // the pointer.
  for (; length > 12; length -= 12, k += 12) {
    a += Load(k);
    b += Load(k + 4);
    c += Load(k + 8);
    Mix(a, b, c);
  }
  return k;
}

}  // namespace

const TTimeZoneInformation& TimeZoneInformation() noexcept { return g_time_zone; }

TDateTime EncodeDayOfWeekInMonth(Word year, Word month, Word weekday, Word hour, Word minute, Word second,
                                 Word millisecond, Word occurrence) {
  const TDateTime first = EncodeDate(year, month, 1);
  // DayOfWeek counts from 1 for Sunday, the rules from 0.
  const Integer firstWeekday = DayOfWeek(first) - 1;
  // Days from the 1st to the first wanted weekday, kept non-negative by the + 7. March 2024 starts
  // on a Friday (5), so Sunday gives (0 - 5 + 7) % 7 = 2 and day 3; occurrence 5 then steps on to
  // day 31.
  Integer day = 1 + (weekday % 7 - firstWeekday + 7) % 7;
  if (occurrence > 4) {
    const Integer days = DaysInAMonth(year, month);
    while (day + 7 <= days) day += 7;
  } else if (occurrence > 1) {
    day += (occurrence - 1) * 7;
  }
  const TDateTime date = first + (day - 1);
  const TDateTime time = EncodeTime(hour, minute, second, millisecond);
  // Before day 0 the fraction still counts forward from midnight, so the time is subtracted: day
  // -1 at 06:00 is -1.25.
  return date >= 0 ? date + time : date - time;
}

void GetDaylightBounds(Word year, TDateTime& start, TDateTime& end, bool useDaylight) {
  const TTimeZoneInformation& tz = g_time_zone;
  if (!useDaylight || tz.DaylightDate.wMonth == 0 || year < 1 || year > 9999) {
    // Callers test only start for NaN, so both bounds have to be set together.
    start = end = std::nan("");
    return;
  }
  const TSystemTime& d = tz.DaylightDate;
  const TSystemTime& s = tz.StandardDate;
  start = EncodeDayOfWeekInMonth(year, d.wMonth, d.wDayOfWeek, d.wHour, d.wMinute, d.wSecond, d.wMilliseconds,
                                 d.wDay);
  end = EncodeDayOfWeekInMonth(year, s.wMonth, s.wDayOfWeek, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds,
                               s.wDay);
}

// The bounds are compared as whole milliseconds so that a moment exactly on a transition is
// not decided by rounding, and days before 1899-12-30 order correctly.
Integer UtcTimeZoneOffset(bool useDaylight, TDateTime utc) {
  const TTimeZoneInformation& tz = g_time_zone;
  Integer offset = -tz.Bias;
  Word year, month, day;
  DecodeDate(utc, year, month, day);
  TDateTime start, end;
  GetDaylightBounds(year, start, end, useDaylight);
  if (std::isnan(start)) return offset * 60;
  // Both bounds move from their own clock time to UTC: the start by the standard offset, the end
  // by the daylight offset. With an offset of 60 and a DaylightBias of -60, a start at 02:00 and
  // an end at 03:00 both become 01:00 UTC.
  const Int64 startUtc = MSecsOf(start) - offset * kMSecsPerMinute;
  const Int64 endUtc = MSecsOf(end) - offset * kMSecsPerMinute + tz.DaylightBias * kMSecsPerMinute;
  if (InDaylight(startUtc, endUtc, MSecsOf(utc))) offset -= tz.DaylightBias;
  return offset * 60;
}

// Works like UtcTimeZoneOffset but compares in local time, where two hours are special. With a
// change from 02:00 to 03:00, the skipped 02:30 still counts as standard time; in autumn, the
// repeated hour before the stated end counts as daylight time.
Integer LocalTimeZoneOffset(bool useDaylight, TDateTime local) {
  const TTimeZoneInformation& tz = g_time_zone;
  Integer offset = -tz.Bias;
  Word year, month, day;
  DecodeDate(local, year, month, day);
  TDateTime start, end;
  GetDaylightBounds(year, start, end, useDaylight);
  if (std::isnan(start)) return offset * 60;
  // The first local time after the clocks move forward; the end is stated in daylight time.
  const Int64 startLocal = MSecsOf(start) - tz.DaylightBias * kMSecsPerMinute;
  if (InDaylight(startLocal, MSecsOf(end), MSecsOf(local))) offset -= tz.DaylightBias;
  return offset * 60;
}

TDateTime UtcToLocalDateTime(bool useDaylight, TDateTime utc) {
  return AddDateTimesBounded(UtcTimeZoneOffset(useDaylight, utc) / static_cast<double>(SecsPerDay), utc);
}

// The two arguments are read differently: offset is a plain signed duration, whereas the fraction
// of value is a time of day that counts forward even when the day is negative. Days and time are
// therefore added separately and joined again by the sign rule.
TDateTime AddDateTimes(TDateTime offset, TDateTime value) {
  const double offsetDays = std::trunc(offset);
  const double valueDays = std::trunc(value);
  double days = offsetDays + valueDays;
  double time = std::fabs(value - valueDays) + (offset - offsetDays);
  // The sum of the times lies between -1 and 2, so one carry is enough. For value -1.25 and offset
  // -0.5 the time is -0.25, which becomes day -2 and 0.75, so the result is -2.75, that is 18:00
  // on day -2.
  if (time < 0) {
    days -= 1;
    time += 1;
  } else if (time >= 1) {
    days += 1;
    time -= 1;
  }
  return days >= 0 ? days + time : days - time;
}

TDateTime AddDateTimesBounded(TDateTime offset, TDateTime value) {
  const TDateTime result = AddDateTimes(offset, value);
  return result < kMinDateTimeValue ? kMinDateTimeValue : result;
}

Integer GetUtcOffsetMinutes() {
  g_time_zone = ReadTimeZoneInformation();
  const std::time_t now = std::time(nullptr);
  Integer minutes = -g_time_zone.Bias;
  // Whether daylight time is in force now is asked of the C library directly, not worked out from
  // the stored rules.
  if (LocalStateAt(now).daylight) minutes -= g_time_zone.DaylightBias;
  return minutes;
}

String TwoDigitStr(Integer n) {
  if (n >= 0 && n < 10) return String(1, '0') + static_cast<char>('0' + n);
  return IntToStr(n);
}

String DateTimeToGmtString(TDateTime value) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Word year, month, day, dayOfWeek, hour, minute, second, msec;
  DecodeDateFully(value, year, month, day, dayOfWeek);
  // DecodeDateFully reports a value outside the calendar as year 0. Testing it here keeps the
  // month and weekday from indexing the name tables with an invalid number.
  if (year == 0) throw EConvertError(SInvalidDateTime, {FloatToStr(value)});
  DecodeTime(value, hour, minute, second, msec);
  return Format("%s, %s %s %s %s:%s:%s GMT",
                {kDays[dayOfWeek - 1], TwoDigitStr(day), kMonths[month - 1], IntToStr(year),
                 TwoDigitStr(hour), TwoDigitStr(minute), TwoDigitStr(second)});
}

TOwned<TEvent> CreateEventObject(bool initialState) { return MakeOwned<TEvent>(true, initialState); }

Double PowerOfTen(Integer n) {
  static constexpr Double kPowers[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  Assert(n >= 0);
  if (n <= 18) return kPowers[n];
  // Larger exponents are built in steps of 18: for 40 the loop multiplies once to reach 1e36 and
  // leaves 4, so the result is 1e36 * 1e4.
  Double result = kPowers[18];
  n -= 18;
  while (n > 18) {
    result *= kPowers[18];
    n -= 18;
  }
  return result * kPowers[n];
}

namespace {

Integer BcdDigitCount(const TBcd& bcd) {
  return bcd.Precision < kMaxFmtBcdDigits ? bcd.Precision : kMaxFmtBcdDigits;
}

// Two digits share a byte, the earlier one in the high half.
Integer BcdDigit(const TBcd& bcd, Integer i) {
  const Byte b = bcd.Fraction[i / 2];
  return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

// Index of the last non-zero digit, -1 for none.
Integer LastNonZeroDigit(const TBcd& bcd) {
  for (Integer i = BcdDigitCount(bcd) - 1; i >= 0; --i)
    if (BcdDigit(bcd, i) != 0) return i;
  return -1;
}

// Index of the first fraction digit; negative when the places exceed the digits.
Integer FirstFractionDigit(const TBcd& bcd) {
  return BcdDigitCount(bcd) - (bcd.SignSpecialPlaces & kBcdPlacesMask);
}

}  // namespace

Integer BcdSignificantDigits(const TBcd& bcd) {
  const Integer last = LastNonZeroDigit(bcd);
  Integer first = 0;
  while (first < last && BcdDigit(bcd, first) == 0) ++first;
  // Zeros on both sides are left out: the digits 0050 have first and last both at index 2 and give
  // 1. For zero, last is -1 and the scan for first doesn't run.
  return last < 0 ? 0 : last - first + 1;
}

Integer BcdActualScale(const TBcd& bcd) {
  const Integer last = LastNonZeroDigit(bcd);
  const Integer fraction = FirstFractionDigit(bcd);
  // 12.30 held as 1230 with 2 places has its fraction at index 2 and its last non-zero digit there
  // too, giving 1. A single digit 5 with 3 places (0.005) has its fraction at -2 and gives 0 + 2 +
  // 1 = 3.
  return last < fraction ? 0 : last - fraction + 1;
}

bool BcdIsIntegral(const TBcd& bcd) { return BcdActualScale(bcd) == 0; }

namespace {

bool IsHighSurrogate(WideChar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WideChar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes text and a terminator into a buffer of size units (text shorter than size).
template <class Char>
Integer Terminated(Char* dest, const std::basic_string<Char>& text, std::size_t length) {
  std::copy_n(text.data(), length, dest);
  dest[length] = Char{};
  return static_cast<Integer>(length) + 1;
}

}  // namespace

Integer UnicodeToUtf8Buffer(char* dest, Integer destSize, const WideChar* source, Integer sourceChars) {
  if (source == nullptr || sourceChars < 0) return 0;
  // The whole text is converted first, because its size in UTF-8 decides between the cases below.
  const String text = WideToUtf8(std::u16string_view(source, static_cast<std::size_t>(sourceChars)));
  const std::size_t size = text.size();
  if (dest == nullptr) return static_cast<Integer>(size) + 1;
  // A size of 0 with a destination gives 0 here, whereas Utf8ToUnicodeBuffer answers it with the
  // size needed.
  if (destSize <= 0) return 0;
  const auto room = static_cast<std::size_t>(destSize);
  if (size < room) return Terminated(dest, text, size);
  if (size > room) {
    dest[0] = '\0';
    return 0;
  }
  // Exactly full: the last character, with every byte of it, makes room for the terminator.
  std::size_t keep = size - 1;
  while (keep > 0 && (static_cast<Byte>(text[keep]) & 0xC0) == 0x80) --keep;
  // keep is now the index of the last character's first byte. With "a" and a three-byte character
  // in a buffer of 4, it went from 3 back to 1, so "a" and the terminator are written and 2 is
  // returned.
  return Terminated(dest, text, keep);
}

Integer Utf8ToUnicodeBuffer(WideChar* dest, Integer destChars, const char* source, Integer sourceBytes) {
  if (source == nullptr || sourceBytes < 0) return 0;
  const WideString text = Utf8ToWide(std::string_view(source, static_cast<std::size_t>(sourceBytes)));
  const std::size_t size = text.size();
  if (dest == nullptr || destChars <= 0) return static_cast<Integer>(size) + 1;
  const auto room = static_cast<std::size_t>(destChars);
  if (size < room) return Terminated(dest, text, size);
  if (size > room) {
    dest[0] = u'\0';
    return 0;
  }
  // The size equals a room of at least 1 here, so the subtraction can't wrap.
  std::size_t keep = size - 1;
  if (keep > 0 && IsLowSurrogate(text[keep]) && IsHighSurrogate(text[keep - 1])) --keep;
  return Terminated(dest, text, keep);
}

String AnsiToUtf8Str(const String& s) { return AnsiToUtf8(s); }

String Utf8ToAnsiStr(const String& s) { return Utf8ToAnsi(s); }

// Looks backwards for the lead byte of the last sequence and compares the length it announces with
// the bytes present. A buffer ending in E2 82 finds E2 two bytes back, which announces 3, and
// returns 2; with the third byte there it returns 0. An ASCII byte, FE, FF or six continuation
// bytes in a row also give 0.
Integer Utf8TailLength(const void* buffer, Integer length) {
  const Byte* p = static_cast<const Byte*>(buffer);
  if (p == nullptr || length <= 0) return 0;
  const Integer limit = length < 6 ? length : 6;
  for (Integer back = 1; back <= limit; ++back) {
    const Byte b = p[length - back];
    if (b < 0x80) return 0;
    if ((b & 0xC0) != 0xC0) continue;  // a continuation byte
    if (b >= 0xFE) return 0;
    const Integer size = b >= 0xFC ? 6 : b >= 0xF8 ? 5 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return back < size ? back : 0;
  }
  return 0;
}

void SwapWordBytesTo(const void* source, void* dest, Integer length) {
  if (length < 2) return;
  const Byte* s = static_cast<const Byte*>(source);
  Byte* d = static_cast<Byte*>(dest);
  Integer i = 0;
  for (; i + 4 <= length; i += 4) {
    const Cardinal w = WordAt(s + i);
    // Swaps two units at once: the bytes 11 22 33 44 load as 0x44332211 and become 0x33441122,
    // which is stored as 22 11 44 33.
    const Cardinal swapped = (w & 0x00FF00FFu) << 8 | (w >> 8 & 0x00FF00FFu);
    std::memcpy(d + i, &swapped, sizeof swapped);
  }
  if (i + 2 <= length) {
    // The first byte is saved because dest may be source and the next line would overwrite it. An
    // odd byte after this pair isn't copied to dest.
    const Byte lo = s[i];
    d[i] = s[i + 1];
    d[i + 1] = lo;
  }
}

void SwapWordBytes(void* buffer, Integer length) { SwapWordBytesTo(buffer, buffer, length); }

bool TryStrToGUIDValue(const String& text, TGUID& guid) {
  try {
    // guid is assigned only after the conversion has succeeded, so a failed call leaves it
    // unchanged. Exceptions other than EConvertError pass through.
    guid = StringToGUID(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

void AssignStrings(const TStrings& source, TStrings& dest) {
  // Without this test, Clear would empty the source before it is copied.
  if (&source == &dest) return;
  dest.BeginUpdate();
  try {
    dest.Clear();
    for (Integer i = 0; i < source.Count(); ++i) dest.AddObject(source.Strings(i), source.Objects(i));
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the failing path too; dest then keeps the lines added
    // so far.
    dest.EndUpdate();
    throw;
  }
  dest.EndUpdate();
}

String CopyBefore(const String& text, const String& sub) {
  const Integer p = Pos(sub, text);
  // Pos counts from 1, so a match at p has p - 1 characters before it.
  return p == 0 ? text : text.substr(0, static_cast<std::size_t>(p - 1));
}

bool IsClassByName(const TObject* object, const String& name) {
  if (object == nullptr) return false;
  for (TClass cls = object->ClassType(); cls != nullptr; cls = cls->ClassParent())
    if (name == cls->ClassName()) return true;
  return false;
}

Integer MaxSmoothDivisor(Integer count, Integer limit) {
  static constexpr Integer kFactors[] = {7, 5, 3, 2};
  // count * result stays equal to the original count, which makes the result a divisor at each
  // step. The product is formed in 64 bits so that it can't overflow before it is compared with
  // limit.
  Int64 result = 1;
  std::size_t f = 0;
  while (count > 1 && f < std::size(kFactors)) {
    const Integer factor = kFactors[f];
    if (count % factor == 0) {
      const Int64 product = result * factor;
      // For count 60 and limit 16, 7 doesn't divide, 5 and then 3 are taken (result 15, count 4),
      // and 2 is refused because 30 exceeds the limit; the answer is 15. A count of 1 or less
      // gives 1.
      if (product < limit) {
        count /= factor;
        result = product;
        continue;  // the same factor again
      }
      if (product == limit) return static_cast<Integer>(product);
    }
    ++f;
  }
  return static_cast<Integer>(result);
}

Cardinal HashBuffer(const void* buffer, std::size_t length, Cardinal seed) {
  Cardinal a = 0xDEADBEEFu + static_cast<Cardinal>(length) * 4 + seed;
  Cardinal b = a, c = a;
  // An empty input returns the start value without touching buffer, which may then be null.
  if (length == 0) return c;
  const Byte* k = static_cast<const Byte*>(buffer);
  // Aligned buffers read whole words; others assemble each word from its bytes.
  if ((reinterpret_cast<NativeUInt>(k) & 3) == 0)
    k = MixBlocks<WordAt>(k, length, a, b, c);
  else
    k = MixBlocks<BytesAt>(k, length, a, b, c);
  // The last 1..12 bytes, little-endian into the three words, never read past the end.
  Cardinal tail[3] = {0, 0, 0};
  // Byte 5, for example, goes into tail[1] shifted by 8 bits. Places without a byte stay zero; the
  // length in the start value still tells apart inputs that differ only in trailing zero bytes.
  for (std::size_t i = 0; i < length; ++i) tail[i / 4] += Cardinal{k[i]} << (8 * (i % 4));
  a += tail[0];
  b += tail[1];
  c += tail[2];
  Final(a, b, c);
  return c;
}

Cardinal HashString(const String& text, std::size_t length, Cardinal seed) {
  return HashBuffer(text.data(), length < text.size() ? length : text.size(), seed);
}

void InitializeDalFunctions() { g_time_zone = ReadTimeZoneInformation(); }

// Returns the record to its initial zeros, after which the offset functions give 0 again.
void FinalizeDalFunctions() { g_time_zone = TTimeZoneInformation(); }

}  // namespace halvoy
