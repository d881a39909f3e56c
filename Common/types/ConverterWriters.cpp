// The destination writers that every family of value converters shares.
#include <algorithm>

#include "Common/base/SharedObject.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy::conv {

namespace {

// Counts code units up to the first NUL, so the buffer must be terminated; in wide text a
// surrogate pair counts as two.
template <class C>
Integer TextLength(const C* text) {
  Integer n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

Integer ImageSize(Word dataType) noexcept {
  switch (dataType) {
    case dtInt8:
    case dtUInt8: return 1;
    case dtInt16:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtDate:
    case dtTime: return 4;
    case dtInt64:
    case dtDouble:
    case dtCurrency:
    case dtBcd:
    case dtDateTime: return 8;
    // Uses kExtendedSize, not sizeof(long double), because LoadExtended and StoreExtended move
    // exactly that many bytes and the padding of a long double must stay out of the image.
    case dtExtended: return kExtendedSize;
    case dtFmtBcd: return static_cast<Integer>(sizeof(TBcd));
    case dtSqlTimeStamp: return static_cast<Integer>(sizeof(TSQLTimeStamp));
    case dtSqlTimeStampOffset: return kSqlTimeStampOffsetSize;
    // Text, byte, blob, variant and GUID types end here, so 0 has to be read as "no fixed size"
    // and not as an empty value.
    default: return 0;
  }
}

TConvertStatus StoreInteger(void* dst, Word d, bool ignoreErrors, Int64 v) {
  switch (d) {
    case dtInt8: return TDataConverters::CheckInt8Range(dst, ignoreErrors, v);
    case dtUInt8: return TDataConverters::CheckUInt8Range(dst, ignoreErrors, v);
    case dtInt16: return TDataConverters::CheckInt16Range(dst, ignoreErrors, v);
    case dtUInt16: return TDataConverters::CheckUInt16Range(dst, ignoreErrors, v);
    case dtInt32: return TDataConverters::CheckInt32Range(dst, ignoreErrors, v);
    case dtUInt32: return TDataConverters::CheckUInt32Range(dst, ignoreErrors, v);
    // Whatever is not a narrower integer type is written as eight bytes, so the caller must pass
    // an integer type and a slot of that size.
    default: Store(dst, v); return cvOk;
  }
}

TConvertStatus PutText(TConvertInfo& info, Word dstType, const void* chars, Integer srcOffset,
                       Integer& srcLength) {
  const bool wide = IsWideTextType(dstType);
  // The counted length is written back through the reference, so the caller sees the real length
  // after passing -1.
  if (srcLength < 0) {
    srcLength =
        wide ? TextLength(static_cast<const WideChar*>(chars)) : TextLength(static_cast<const char*>(chars));
  }
  // Must follow the length lookup: with srcLength still -1 the upper bound of the clamp would lie
  // below the lower one. With a length of 5, offset 9 becomes 5 and nothing is left to copy.
  srcOffset = std::clamp<Integer>(srcOffset, 0, srcLength);
  switch (dstType) {
    case dtAnsiText:
      return TDataConverters::CopyToAnsiText(chars, srcOffset, info.IgnoreErrors, info.DstLength,
                                             info.DstOffset, info.Dst, srcLength);
    case dtWideText:
      return TDataConverters::CopyToWideText(chars, srcOffset, info.IgnoreErrors, info.DstLength,
                                             info.DstOffset, info.Dst, srcLength);
    case dtAnsiTextRef:
      return TDataConverters::CopyToAnsiTextRef(info.Heap, chars, srcOffset, info.IgnoreErrors,
                                                info.DstLength, info.DstOffset, info.Dst, srcLength);
    case dtWideTextRef:
      return TDataConverters::CopyToWideTextRef(info.Heap, chars, srcOffset, info.IgnoreErrors,
                                                info.DstLength, info.DstOffset, info.Dst, srcLength);
    default: return cvCannotConvert;
  }
}

// Gives PutText an explicit length, so a NUL inside the text does not end it early. SrcLength is
// passed by reference as well, which lets the copy routine change it.
TConvertStatus PutAnsiText(TConvertInfo& info, Word dstType, const String& text) {
  if (IsWideTextType(dstType)) {
    const WideString wide = AnsiToWide(text);
    info.SrcLength = static_cast<Integer>(wide.size());
    return PutText(info, dstType, wide.c_str(), 0, info.SrcLength);
  }
  info.SrcLength = static_cast<Integer>(text.size());
  return PutText(info, dstType, text.c_str(), 0, info.SrcLength);
}

// Lets a caller name its own status for a value whose text does not fit; other statuses pass
// through unchanged.
TConvertStatus PutValueText(TConvertInfo& info, Word dstType, const String& text, TConvertStatus tooLong) {
  const TConvertStatus status = PutAnsiText(info, dstType, text);
  return status == cvStringTooLong ? tooLong : status;
}

TConvertStatus PutBytes(TConvertInfo& info, Word dstType, const void* bytes, Integer srcOffset,
                        Integer& srcLength) {
  // Bytes have no terminator to search for, so a negative length counts as empty. This also keeps
  // the bounds of the clamp below in order.
  srcLength = std::max<Integer>(srcLength, 0);
  srcOffset = std::clamp<Integer>(srcOffset, 0, srcLength);
  switch (dstType) {
    case dtFixedBytes:
      return TDataConverters::CopyToFixedBytes(bytes, srcOffset, info.IgnoreErrors, info.DstLength,
                                               info.DstOffset, info.Dst, srcLength);
    case dtVarBytes:
      return TDataConverters::CopyToVarBytes(bytes, srcOffset, info.IgnoreErrors, info.DstLength,
                                             info.DstOffset, info.Dst, srcLength);
    case dtBytesRef:
      return TDataConverters::CopyToHeapBytes(info.Heap, bytes, srcOffset, info.IgnoreErrors, info.DstLength,
                                              info.DstOffset, info.Dst, srcLength);
    case dtVarBytesRef:
      return TDataConverters::CopyToVarBytesRef(info.Heap, bytes, srcOffset, info.IgnoreErrors,
                                                info.DstLength, info.DstOffset, info.Dst, srcLength);
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      return TDataConverters::WriteToBlob(bytes, srcOffset, info.IgnoreErrors, info.DstLength, info.DstOffset,
                                          info.Dst, srcLength);
    default: return cvCannotConvert;
  }
}

// Borrows PutBytes for the copy: DstOffset is set to 0 for the call and put back afterwards, so
// the caller's offset survives.
TConvertStatus PutImage(TConvertInfo& info, Word dstType, const void* image, Integer size) {
  info.SrcLength = size;
  // Kept because PutBytes hands DstLength to the copy routine, which reports the written length
  // through it.
  const Integer capacity = info.DstLength;
  const Integer dstOffset = info.DstOffset;
  info.DstOffset = 0;
  const TConvertStatus status = PutBytes(info, dstType, image, 0, info.SrcLength);
  info.DstOffset = dstOffset;
  // A fixed destination and a blob report their capacity; the length-prefixed and heap forms the
  // bytes written, which is the value length their callers record and what their length word says.
  if (dstType == dtFixedBytes || dstType == dtBlob || dstType == dtMemo || dstType == dtWideMemo)
    info.DstLength = capacity;
  return status;
}

TConvertStatus PutBoolean(TConvertInfo& info, bool read, bool value) {
  // Without IgnoreErrors an unreadable value leaves the destination untouched. With it, false is
  // stored and the status is still cvInvalidBoolean, so the caller can tell a forced value from a
  // real one.
  if (!read && !info.IgnoreErrors) return cvInvalidBoolean;
  Store<Word>(info.Dst, read && value ? 0xFFFF : 0);
  return read ? cvOk : cvInvalidBoolean;
}

// The slot holds a pointer to an existing TVariantObject; the object gets a new value and the
// pointer stays as it was.
void PutVariant(TConvertInfo& info, const Variant& value) {
  auto* object = static_cast<TVariantObject*>(LoadRef(info.Dst));
  Assert(object != nullptr, "Assertion failure");
  object->SetValue(value);
}

TSQLTimeStamp StampOfDayTime(Integer day, Int64 time) {
  // Widened to Int64 before multiplying, since day numbers of present dates times the milliseconds
  // of a day exceed 32 bits. Day 10 with 90,000,000 ms (25 hours) gives day 11 and 3,600,000 ms,
  // which is 01:00.
  const Int64 total = static_cast<Int64>(day) * MSecsPerDay + time;
  const Integer d = static_cast<Integer>(total / MSecsPerDay);
  const Integer t = static_cast<Integer>(total % MSecsPerDay);
  TSQLTimeStamp stamp{};
  Word year = 0, month = 0, dayOfMonth = 0;
  DecodeDate(TimeStampToDateTime(TTimeStamp{0, d}), year, month, dayOfMonth);
  stamp.Year = static_cast<SmallInt>(year);
  stamp.Month = month;
  stamp.Day = dayOfMonth;
  // For t = 3,725,004 these lines give hour 1, minute 62 % 60 = 2, second 3725 % 60 = 5 and
  // fraction 4. The hour needs no modulo because t is less than a day.
  stamp.Hour = static_cast<Word>(t / 3600000);
  stamp.Minute = static_cast<Word>(t / 60000 % 60);
  stamp.Second = static_cast<Word>(t / 1000 % 60);
  stamp.Fractions = static_cast<LongWord>(t % 1000);
  return stamp;
}

bool StampMSecs(const TSQLTimeStamp& stamp, Int64& msecs) {
  // Has to come before the year test, which would reject the zero year of a blank timestamp.
  if (IsSQLTimeStampBlank(stamp)) {
    msecs = static_cast<Int64>(DateDelta) * MSecsPerDay;
    return true;
  }
  TDateTime date;
  // The year is signed, so it is tested before the cast to Word, which would turn -1 into 65535.
  // On failure msecs is left unset.
  if (stamp.Year < 1 || !TryEncodeDate(static_cast<Word>(stamp.Year), stamp.Month, stamp.Day, date))
    return false;
  const Int64 day = DateTimeToTimeStamp(date).Date;
  // Undoes StampOfDayTime: day 2 at 01:00 gives 2 * 86,400,000 + 3,600,000 = 176,400,000.
  msecs = day * MSecsPerDay + static_cast<Int64>(stamp.Hour) * 3600000 +
          static_cast<Int64>(stamp.Minute) * 60000 + static_cast<Int64>(stamp.Second) * 1000 +
          stamp.Fractions;
  return true;
}

}  // namespace halvoy::conv
