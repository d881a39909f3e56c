// Value converters whose source is a variant (the value held by a variant object) or a GUID
// (its braced 8-bit text).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "Common/base/MemUtils.h"
#include "Common/base/SharedObject.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy::conv {

namespace {

// A slot that refers to no object reads as an empty variant. That variant is static because the
// function returns a reference.
const Variant& SourceVariant(const TConvertInfo& info) {
  static const Variant kEmpty;
  const auto* object = static_cast<const TVariantObject*>(LoadRef(info.Src));
  return object != nullptr ? object->Value() : kEmpty;
}

// Runs a run-time conversion; a refusal (any error of the library's own) gives false.
template <class F>
bool Read(F&& read) {
  // The order of the handlers matters: a failed assertion must be rethrown before the general
  // handler can turn it into false. Exceptions of unrelated types are not caught and pass through.
  try {
    read();
    return true;
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    return false;
  }
}

// UInt32 is read through 64 bits because its upper half does not fit a signed 32-bit reading:
// 3000000000 is a valid UInt32 but exceeds 2147483647. Narrower types are read as 32-bit values
// and StoreInteger fits them to d.
TConvertStatus VariantToInteger(TConvertInfo& info, Word d, const Variant& v) {
  Int64 value = 0;
  const bool wide = d == dtUInt32 || d == dtInt64;
  if (!Read([&] { value = wide ? VarToInt64(v) : VarToInteger(v); })) {
    if (!info.IgnoreErrors) return cvInvalidInteger;
    // ImageSize gives the width of type d, so the whole destination is zeroed and no old bytes
    // remain.
    std::memset(info.Dst, 0, static_cast<std::size_t>(ImageSize(d)));
    return cvInvalidInteger;
  }
  // A 32-bit reading always fits an Int32.
  return StoreInteger(info.Dst, d, info.IgnoreErrors, value);
}

// A value too large for the format is treated like one that could not be read: 1E39 into a Single
// gives cvInvalidNumber and, forced, stores 0. The text converter clamps such a value to the limit
// instead.
TConvertStatus VariantToFloat(TConvertInfo& info, Word d, const Variant& v) {
  long double x = 0;
  bool read = Read([&] { x = VarToExtended(v); });
  // A value the destination's format cannot hold counts as refused.
  if (read && d == dtSingle && !(std::fabs(x) <= FLT_MAX)) read = false;
  if (read && (d == dtDouble || d == dtCurrency) && !(std::fabs(x) <= DBL_MAX)) read = false;
  if (!read) {
    if (!info.IgnoreErrors) return cvInvalidNumber;
    x = 0;
  }
  switch (d) {
    case dtSingle: Store(info.Dst, static_cast<float>(x)); break;
    case dtExtended: StoreExtended(info.Dst, x); break;
    default: Store(info.Dst, static_cast<double>(x)); break;
  }
  return read ? cvOk : cvInvalidNumber;
}

// The value passes through a long double, so digits beyond its precision do not reach the decimal.
TConvertStatus VariantToDecimal(TConvertInfo& info, Word d, const Variant& v) {
  long double x = 0;
  if (!Read([&] { x = VarToExtended(v); })) {
    if (!info.IgnoreErrors) return cvInvalidNumber;
    // The forced zero is written by the same helpers as a real value. Their status is dropped,
    // because the refused reading is what has to be reported.
    if (d == dtBcd) {
      FloatToBcd(info, 0, false);
    } else {
      FloatToFmtBcd(info, 0);
    }
    return cvInvalidNumber;
  }
  return d == dtBcd ? FloatToBcd(info, x, false) : FloatToFmtBcd(info, x);
}

// The value is split once into a day number, counted from 1 for 0001-01-01, and milliseconds since
// midnight. Each destination then stores the part it can hold and reports a loss if the other part
// was in use.
TConvertStatus VariantToDate(TConvertInfo& info, Word d, const Variant& v) {
  // A refused value is forced to day 0 and no time (zero milliseconds for a DateTime).
  TTimeStamp stamp{0, 0};
  const bool read = Read([&] { stamp = DateTimeToTimeStamp(static_cast<TDateTime>(VarToExtended(v))); });
  TConvertStatus status = read ? cvOk : cvInvalidDateTime;
  if (!read) stamp = TTimeStamp{0, 0};
  switch (d) {
    case dtDate:
      // Day 45000.5 has 43200000 milliseconds, so a date destination reports cvDateTimeTruncated;
      // forced, the day is stored without them.
      if (status == cvOk && stamp.Time != 0) status = cvDateTimeTruncated;
      if (status != cvOk && !info.IgnoreErrors) return status;
      Store(info.Dst, stamp.Date);
      return status;
    case dtTime:
      // DateDelta is the day number of TDateTime 0, which a pure time carries. So 0.25 stores
      // 21600000 without complaint, while 1.25 names a real day and is reported as truncated.
      if (status == cvOk && stamp.Date != 0 && stamp.Date != DateDelta) status = cvDateTimeTruncated;
      if (status != cvOk && !info.IgnoreErrors) return status;
      Store(info.Dst, stamp.Time);
      return status;
    case dtDateTime:
      if (status != cvOk && !info.IgnoreErrors) return status;
      Store(info.Dst, TimeStampToMSecs(stamp));
      return status;
    default: {
      // A moment before 0001-01-01 has no timestamp.
      if (status == cvOk && (stamp.Date <= 0 || stamp.Time < 0)) status = cvInvalidDateTime;
      if (status != cvOk && !info.IgnoreErrors) return status;
      // Only a good status may reach StampOfDayTime; a forced failure takes the zero day
      // 1899-12-30 instead.
      const TSQLTimeStamp value =
          status == cvOk ? StampOfDayTime(stamp.Date, stamp.Time) : TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0};
      if (d == dtSqlTimeStamp) {
        Store(info.Dst, value);
      } else {
        // AddLocalTimeZone writes the destination itself, so there is no separate Store for the
        // offset form.
        TDataConverters::AddLocalTimeZone(value, info.Dst);
      }
      return status;
    }
  }
}

// Text selects the reading, wide or 8-bit, and has to match the width of d, because its characters
// go to PutText unconverted.
template <class Text>
TConvertStatus VariantToText(TConvertInfo& info, Word d, const Variant& v) {
  Text text;
  const bool read = Read([&] {
    if constexpr (std::is_same_v<Text, WideString>) {
      text = VarToWideStr(v);
    } else {
      text = VarToStr(v);
    }
  });
  // Unforced, a refusal leaves the destination alone. Forced, text is still empty and is put like
  // any other, so the destination receives a proper empty text.
  if (!read && !info.IgnoreErrors) return cvCannotConvert;
  // The source was a variant, so its length is known only now: it is the length of the text just
  // made.
  info.SrcLength = static_cast<Integer>(text.size());
  const TConvertStatus copied = PutText(info, d, text.c_str(), info.SrcOffset, info.SrcLength);
  // An empty text in place of one that could not be made is no success.
  return read ? copied : cvCannotConvert;
}

// GetVariantData hands back a pointer and a size, and both are used at once, while the variant
// behind v is still there.
TConvertStatus VariantToBytes(TConvertInfo& info, Word d, const Variant& v) {
  const void* data = nullptr;
  Integer size = 0;
  const TConvertStatus status = TDataConverters::GetVariantData(v, data, size);
  info.SrcLength = size;
  if (size == 0) {
    // With nothing to copy, the value ends where writing would have begun: a DstOffset of 4 gives
    // a DstLength of 4, and whatever lies before the offset still counts.
    info.DstLength = info.DstOffset;
    return status;
  }
  return PutBytes(info, d, data, info.SrcOffset, info.SrcLength);
}

}  // namespace

// The type groups are tested first and the single types after them. A blob takes the same path as
// the byte types, and a type matching nothing gives cvCannotConvert without touching the
// destination.
TConvertStatus FromVariant(TConvertInfo& info, Word d) {
  const Variant& v = SourceVariant(info);
  if (IsWideTextType(d)) return VariantToText<WideString>(info, d, v);
  if (IsAnsiTextType(d)) return VariantToText<String>(info, d, v);
  if (IsByteType(d) || d == dtBlob) return VariantToBytes(info, d, v);
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended: return VariantToFloat(info, d, v);
    case dtBcd:
    case dtFmtBcd: return VariantToDecimal(info, d, v);
    case dtBoolean: {
      bool value = false;
      const bool read = Read([&] { value = VarToBoolean(v); });
      return PutBoolean(info, read, value);
    }
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: return VariantToDate(info, d, v);
    default:
      if (IsIntegerType(d)) return VariantToInteger(info, d, v);
      return cvCannotConvert;
  }
}

// The source characters lie inline at Src, with no reference to follow. Text destinations receive
// the braced text; the others receive the 16 bytes it stands for.
TConvertStatus FromGuid(TConvertInfo& info, Word d) {
  const auto* text = static_cast<const char*>(info.Src);
  if (IsAnsiTextType(d)) return PutText(info, d, text, info.SrcOffset, info.SrcLength);
  // A negative SrcLength marks a zero-terminated text; the conversions below need a real count.
  const Integer length = info.SrcLength >= 0 ? info.SrcLength : static_cast<Integer>(std::strlen(text));
  if (IsWideTextType(d)) {
    const WideString wide = AnsiToWide(std::string_view(text, static_cast<std::size_t>(length)));
    info.SrcLength = static_cast<Integer>(wide.size());
    // The offset passed is 0, so a wide destination gets the whole GUID whatever SrcOffset says.
    return PutText(info, d, wide.c_str(), 0, info.SrcLength);
  }
  Byte bytes[16] = {};
  switch (d) {
    case dtFixedBytes:
      info.SrcLength = 16;
      return TDataConverters::GuidTextToBytes(text, length, info.IgnoreErrors, info.DstLength, info.Dst);
    case dtVarBytes: {
      auto* out = static_cast<Byte*>(info.Dst);
      const Integer room = std::max<Integer>(info.DstLength, 0);
      // The bytes go behind the length word, which is filled in last because its value depends on
      // how this conversion ends.
      const TConvertStatus status =
          TDataConverters::GuidTextToBytes(text, length, info.IgnoreErrors, room, out + kValueLenSize);
      info.SrcLength = 16;
      Word written = 16;
      // After an error the length word holds the room when forced and 0 otherwise: with room for
      // 10 bytes, a forced failure records 10.
      if (status != cvOk) written = info.IgnoreErrors ? static_cast<Word>(room) : 0;
      Store(out, written);
      // The length callers record for the value is the one its length word holds.
      info.DstLength = written;
      return status;
    }
    default:
      TDataConverters::GuidTextToBytes(text, length, false, 16, bytes);
      info.SrcLength = 16;
      return PutBytes(info, d, bytes, 0, info.SrcLength);
  }
}

}  // namespace halvoy::conv
