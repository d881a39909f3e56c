// What the value converters of the source families share: slot access, the writers of text,
// bytes, images and variants, and one entry point per family of source types.
#pragma once

#include <cstring>

#include "Common/types/DataConverters.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class Variant;
struct TBcd;

namespace conv {

template <class T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <class T>
void Store(void* p, const T& value) {
  std::memcpy(p, &value, sizeof(T));
}

inline void* LoadRef(const void* slot) { return Load<void*>(slot); }

// Extended values take their 10 bytes, not the padded size of a long double.
inline long double LoadExtended(const void* p) {
  long double value = 0;
  std::memcpy(&value, p, kExtendedSize);
  return value;
}
inline void StoreExtended(void* p, long double value) { std::memcpy(p, &value, kExtendedSize); }

// The bytes of a value of a fixed-size type (Int8 1 ... FmtBcd 34, SqlTimeStampOffset 20); 0 for
// the others.
Integer ImageSize(Word dataType) noexcept;

constexpr bool IsAnsiTextType(Word t) noexcept { return t == dtAnsiText || t == dtAnsiTextRef; }
constexpr bool IsWideTextType(Word t) noexcept { return t == dtWideText || t == dtWideTextRef; }
constexpr bool IsTextType(Word t) noexcept { return IsAnsiTextType(t) || IsWideTextType(t); }
constexpr bool IsByteType(Word t) noexcept {
  return t == dtFixedBytes || t == dtVarBytes || t == dtBytesRef || t == dtVarBytesRef;
}
constexpr bool IsIntegerType(Word t) noexcept { return t >= dtInt8 && t <= dtUInt32 && t != dtUInt64; }
constexpr bool IsFloatType(Word t) noexcept { return t >= dtSingle && t <= dtCurrency; }

// An integer into an integer destination: Int64 stored as it is, narrower ones through their
// range check (cvOutOfRange, the nearest bound when ignoring errors).
TConvertStatus StoreInteger(void* dst, Word d, bool ignoreErrors, Int64 v);

// Copies characters of the destination's width (char for 8-bit, WideChar for UTF-16 types) by the
// text contract: from srcOffset, srcLength -1 meaning up to the NUL. An offset outside the text
// is taken as its end.
TConvertStatus PutText(TConvertInfo& info, Word dstType, const void* chars, Integer srcOffset,
                       Integer& srcLength);
// A whole 8-bit text into any of the four text types (widened for the UTF-16 ones), from its first
// character; SrcLength becomes its length in destination characters.
TConvertStatus PutAnsiText(TConvertInfo& info, Word dstType, const String& text);
// The same, with a cut reported as tooLong in place of cvStringTooLong.
TConvertStatus PutValueText(TConvertInfo& info, Word dstType, const String& text, TConvertStatus tooLong);
// Bytes into FixedBytes, VarBytes, BytesRef, VarBytesRef or a blob (Blob, Memo, WideMemo), from
// srcOffset; an offset outside the bytes is taken as their end.
TConvertStatus PutBytes(TConvertInfo& info, Word dstType, const void* bytes, Integer srcOffset,
                        Integer& srcLength);
// The raw image of a fixed-size value from the start of the destination. DstLength keeps the
// capacity for FixedBytes and blobs and becomes the written length for the other byte types.
TConvertStatus PutImage(TConvertInfo& info, Word dstType, const void* image, Integer size);
// A boolean read (true as the word -1); one that could not be read is cvInvalidBoolean, false
// when forced.
TConvertStatus PutBoolean(TConvertInfo& info, bool read, bool value);
// Replaces the variant held by the destination's variant object.
void PutVariant(TConvertInfo& info, const Variant& value);

// A day number and milliseconds of the day as an SQL timestamp (the time may run past midnight).
TSQLTimeStamp StampOfDayTime(Integer day, Int64 time);
// The milliseconds since day 0 of a timestamp; false for one that has no date (a year outside
// 1..9999 or a date that does not exist). An all-zero timestamp is 1899-12-30 00:00.
bool StampMSecs(const TSQLTimeStamp& stamp, Int64& msecs);

// Numbers (Part of the numeric family, also used by the variant converters).
TConvertStatus FloatToBcd(TConvertInfo& info, Extended value, bool currency);
TConvertStatus FloatToFmtBcd(TConvertInfo& info, Extended value);

// One entry per family of source types; s and d are the routine's pair.
TConvertStatus FromNumber(TConvertInfo& info, Word s, Word d);
TConvertStatus FromDateTime(TConvertInfo& info, Word s, Word d);
TConvertStatus FromText(TConvertInfo& info, Word s, Word d);
TConvertStatus FromBytes(TConvertInfo& info, Word s, Word d);
TConvertStatus FromVariant(TConvertInfo& info, Word d);
TConvertStatus FromGuid(TConvertInfo& info, Word d);

}  // namespace conv
}  // namespace halvoy
