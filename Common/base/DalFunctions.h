// Free functions the whole data-access library shares: local time and UTC by the system's
// time-zone rules, decimal digit helpers, UTF-8 buffers, byte swapping, HTTP dates, hashing and
// small pointer, bit-set and class helpers.
#pragma once

#include <array>
#include <cstddef>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

class TEvent;
class TObject;
class TStrings;
struct TBcd;

// ---- Time zones ------------------------------------------------------------------------------

// A calendar moment as the time-zone record states its transition rules: wMonth 1..12 (0 for
// "no rule"), wDayOfWeek 0 = Sunday, wDay the occurrence of that weekday in the month (5 = last).
struct TSystemTime {
  Word wYear = 0;
  Word wMonth = 0;
  Word wDayOfWeek = 0;
  Word wDay = 0;
  Word wHour = 0;
  Word wMinute = 0;
  Word wSecond = 0;
  Word wMilliseconds = 0;
};

// The system's time-zone rules. Biases are minutes with UTC = local time + bias; the daylight
// bias is added to Bias while daylight saving time is in force. DaylightDate is stated in
// standard local time, StandardDate in daylight local time.
struct TTimeZoneInformation {
  LongInt Bias = 0;
  TSystemTime StandardDate;
  LongInt StandardBias = 0;
  TSystemTime DaylightDate;
  LongInt DaylightBias = 0;
};

// The record as last read from the C library (by InitializeDalFunctions or GetUtcOffsetMinutes).
// The rules are those in force in the current year; a zone without daylight saving time in that
// year has DaylightDate.wMonth 0.
const TTimeZoneInformation& TimeZoneInformation() noexcept;

// The occurrence-th weekday (0 = Sunday) of the month at the given time; an occurrence above 4
// means the last one in the month.
TDateTime EncodeDayOfWeekInMonth(Word year, Word month, Word weekday, Word hour, Word minute, Word second,
                                 Word millisecond, Word occurrence);

// Start and end of daylight saving time in the year, in local time as the record states them;
// both NaN without useDaylight, without a daylight rule, or for a year outside 1..9999 (the
// offsets then apply the bias alone).
void GetDaylightBounds(Word year, TDateTime& start, TDateTime& end, bool useDaylight);

// Offset of local time from UTC in seconds, at a UTC moment and at a local moment.
Integer UtcTimeZoneOffset(bool useDaylight, TDateTime utc);
Integer LocalTimeZoneOffset(bool useDaylight, TDateTime local);
TDateTime UtcToLocalDateTime(bool useDaylight, TDateTime utc);

// value moved by offset days; both may be before day 0, whose fraction counts forward.
TDateTime AddDateTimes(TDateTime offset, TDateTime value);
// The same, not below 0100-01-01 (-657434.0).
TDateTime AddDateTimesBounded(TDateTime offset, TDateTime value);
inline constexpr TDateTime kMinDateTimeValue = -657434.0;

// Re-reads the time-zone record; the current offset of local time from UTC in minutes.
Integer GetUtcOffsetMinutes();

// "Sun, 06 Nov 1994 08:49:37 GMT"; the value is taken as UTC. EConvertError for a value outside
// 0001-01-01 .. 9999-12-31.
String DateTimeToGmtString(TDateTime value);
// 0..9 with a leading zero.
String TwoDigitStr(Integer n);

// Milliseconds from start to end of the 32-bit tick counter, across its wrap.
constexpr Cardinal GetTickInterval(Cardinal start, Cardinal end) noexcept {
  return GetTickCountDiff(start, end);
}

// ---- Events ----------------------------------------------------------------------------------

// A manual-reset, unnamed event in the given state. The run-time library's event cannot fail to
// be made, so there is no error path.
TOwned<TEvent> CreateEventObject(bool initialState);

// ---- Decimal digits --------------------------------------------------------------------------

// 10^n for n >= 0 (EAssertionFailed below 0).
Double PowerOfTen(Integer n);

// Digits are read over the record's precision (at most 64); NormalizeBcd is Bcd.h's.
// Digits from the first to the last non-zero one (1200 gives 2; 0 for zero).
Integer BcdSignificantDigits(const TBcd& bcd);
// Fraction digits up to the last non-zero one (12.30 stored with 2 places gives 1).
Integer BcdActualScale(const TBcd& bcd);
// Whether every fraction digit is zero.
bool BcdIsIntegral(const TBcd& bcd);

// ---- Text ------------------------------------------------------------------------------------

// UTF-16 text into a UTF-8 buffer of destSize bytes, zero-terminated; returns the bytes used
// with the terminator. When the text fills the buffer exactly, its last character (all its
// bytes) gives way to the terminator; a text that does not fit gives 0 (and an empty buffer).
// Without a destination: the buffer size the whole text needs; without a source: 0. Bad UTF-16
// (a lone surrogate) is written as U+FFFD.
Integer UnicodeToUtf8Buffer(char* dest, Integer destSize, const WideChar* source, Integer sourceChars);
// UTF-8 into a UTF-16 buffer of destChars units by the same rules; a surrogate pair is dropped
// whole. Without a destination or with a size of 0: the units the whole text needs. Invalid or
// truncated UTF-8 reads as U+FFFD, one per maximal ill-formed sequence.
Integer Utf8ToUnicodeBuffer(WideChar* dest, Integer destChars, const char* source, Integer sourceBytes);
// WideToUtf8 and Utf8ToWide are CodePage.h's; these go through UTF-16 with the ANSI code page.
String AnsiToUtf8Str(const String& s);
String Utf8ToAnsiStr(const String& s);

// Bytes at the end of the buffer that form an incomplete UTF-8 sequence; 0 on a boundary.
Integer Utf8TailLength(const void* buffer, Integer length);

// Swaps the bytes of every 16-bit unit of length bytes; an odd last byte stays.
void SwapWordBytes(void* buffer, Integer length);
// The same from source into dest (which may be source).
void SwapWordBytesTo(const void* source, void* dest, Integer length);

// ---- Other helpers ---------------------------------------------------------------------------

// False instead of EConvertError for text that is no GUID.
bool TryStrToGUIDValue(const String& text, TGUID& guid);
// dest gets source's lines and objects.
void AssignStrings(const TStrings& source, TStrings& dest);
// text before the first sub; the whole text when sub does not occur.
String CopyBefore(const String& text, const String& sub);
inline Integer AnsiStrLength(const String& s) noexcept { return static_cast<Integer>(s.size()); }
inline void SetAnsiStrLength(String& s, Integer length) {
  s.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A 256-bit character set: bit n is bit n mod 32 of word n / 32.
using TCharBitSet = std::array<Cardinal, 8>;
constexpr bool IsBitSet(Byte bit, const TCharBitSet& set) noexcept {
  return (set[bit / 32] & (Cardinal{1} << (bit % 32))) != 0;
}

inline void* PtrOffset(void* p, NativeInt bytes) noexcept { return static_cast<char*>(p) + bytes; }
inline const void* PtrOffset(const void* p, NativeInt bytes) noexcept {
  return static_cast<const char*>(p) + bytes;
}
// The address as a signed number plus offset.
inline Int64 PtrOffset64(const void* p, Int64 offset) noexcept {
  return static_cast<Int64>(reinterpret_cast<NativeInt>(p)) + offset;
}
inline NativeInt PtrSubtract(const void* a, const void* b) noexcept {
  return reinterpret_cast<NativeInt>(a) - reinterpret_cast<NativeInt>(b);
}
// 1, -1 or 0 comparing the addresses as unsigned numbers.
inline Integer PtrCompare(const void* a, const void* b) noexcept {
  const NativeUInt x = reinterpret_cast<NativeUInt>(a);
  const NativeUInt y = reinterpret_cast<NativeUInt>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// IsMainThread is SysTime.h's.

// Same code and same object.
template <class Sig>
bool SameMethod(const TMethod<Sig>& a, const TMethod<Sig>& b) noexcept {
  return a == b;
}

// Whether the object's class or an ancestor is named exactly name (case-sensitive).
bool IsClassByName(const TObject* object, const String& name);

// A divisor of count from the factors 7, 5, 3 and 2, built greedily below limit.
Integer MaxSmoothDivisor(Integer count, Integer limit);

// Bob Jenkins' lookup3 byte hash with the start value 0xDEADBEEF + 4 * length + seed.
Cardinal HashBuffer(const void* buffer, std::size_t length, Cardinal seed);
// The first length bytes of text (at most its size).
Cardinal HashString(const String& text, std::size_t length, Cardinal seed);

// Reads the time-zone record.
void InitializeDalFunctions();
void FinalizeDalFunctions();

}  // namespace halvoy
