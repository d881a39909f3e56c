// The binary wire form: each value read straight into its field buffer, blob or value object,
// and each parameter written with its back-patched length.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Common/CommonConsts.h"
#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgNumeric.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

namespace {

using TS = TCustomPgTimeStamp;

// The bytes of one value, on the stack when small.
class TValueBytes {
 public:
  // Reads the whole value at once, so a size check that fails later has already consumed its
  // bytes. Up to 64 bytes stay in small_; a longer value gets a heap buffer that lives as long as
  // this object.
  TValueBytes(TPgBufferProvider& provider, Integer size) : size_(size) {
    if (size > static_cast<Integer>(sizeof small_)) {
      big_ = std::make_unique<Byte[]>(static_cast<size_t>(size));
      data_ = big_.get();
    }
    if (size > 0) provider.ReadBytes(data_, 0, size);
  }
  const Byte* Data() const noexcept { return data_; }
  Integer Size() const noexcept { return size_; }

 private:
  Byte small_[64];
  std::unique_ptr<Byte[]> big_;
  // Points into the object itself for a small value, so an instance must stay where it was built.
  Byte* data_ = small_;
  Integer size_;
};

// Reads n bytes, 1 to 8, most significant first, as a signed number. The bytes FF FE give 0xFFFE;
// the top bit of the first byte is set, so bits 16 and up are filled and the result is -2.
Int64 BigEndian(const Byte* p, Integer n) {
  UInt64 v = 0;
  for (Integer i = 0; i < n; ++i) v = (v << 8) | p[i];
  // With n = 8 there is nothing to extend, and a shift by 64 would be undefined, hence the n < 8
  // test.
  if (n < 8 && (p[0] & 0x80) != 0) v |= ~UInt64{0} << (8 * n);  // sign extension
  return static_cast<Int64>(v);
}

Double BigEndianDouble(const Byte* p) {
  // The eight bytes are the IEEE bit pattern, so they are copied into the double bit for bit, not
  // converted as a number.
  const UInt64 bits = static_cast<UInt64>(BigEndian(p, 8));
  Double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

Single BigEndianSingle(const Byte* p) {
  // The cast drops the sign extension BigEndian adds to four bytes, leaving just the 32 bits of
  // the float4.
  const auto bits = static_cast<uint32_t>(BigEndian(p, 4));
  Single f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

[[noreturn]] void RaiseBadValue(Integer size, Word dataType) {
  throw EConvertError(SPgBadBinaryValue, {size, dataType});
}

void ExpectSize(const TValueBytes& bytes, Integer expected, Word dataType) {
  if (bytes.Size() != expected) RaiseBadValue(bytes.Size(), dataType);
}

// Copies through memcpy, so dest needs no alignment. The type of the argument decides how many
// bytes are written, which is why callers cast to the exact type of the field first.
template <class T>
void Store(void* dest, T value) {
  std::memcpy(dest, &value, sizeof value);
}

// Microseconds (or float seconds) since 2000-01-01 as days and ticks of the day.
void SplitTimeStamp(const TValueBytes& b, const TPgValueSettings& settings, Word dataType, Integer& days,
                    Int64& ticks) {
  // Both wire forms, integer and float, take eight bytes; only the session setting tells them
  // apart.
  ExpectSize(b, 8, dataType);
  if (settings.IntegerDateTimes) {
    const Int64 m = BigEndian(b.Data(), 8);
    // An infinity travels on in ticks with days at 0. Callers must test ticks before doing
    // arithmetic on the pair, or the marker turns into an ordinary time.
    if (TS::IsInfinity(m) || TS::IsMinusInfinity(m)) {
      days = 0;
      ticks = m;
      return;
    }
    // Division truncates toward zero, so instants before 2000 need a correction to keep ticks
    // within the day. For m = -1, d is 0 and ticks -1; they become day -1 and kPgTicksPerDay - 1,
    // the last microsecond of 1999-12-31.
    Int64 d = m / kPgTicksPerDay;
    ticks = m % kPgTicksPerDay;
    if (ticks < 0) {
      ticks += kPgTicksPerDay;
      --d;
    }
    // Checked while d is still 64 bits wide, since the narrowing below would wrap a day number
    // that is too large.
    if (d < kPgFirstDay || d > INT32_MAX) RaiseBadValue(b.Size(), dataType);
    days = static_cast<Integer>(d);
    return;
  }
  const Double x = BigEndianDouble(b.Data());
  // NaN compares false with everything and would slip through the range test below, so it is
  // refused first.
  if (std::isnan(x)) RaiseBadValue(b.Size(), dataType);
  if (std::isinf(x)) {
    days = 0;
    ticks = x > 0 ? kPgInfinityTicks : kPgMinusInfinityTicks;
    return;
  }
  // floor already rounds down for negative values: x = -0.5 gives day -1 and 86399.5 seconds, so
  // no correction like the integer branch's is needed.
  const Double d = std::floor(x / 86400);
  if (d < kPgFirstDay || d > INT32_MAX) RaiseBadValue(b.Size(), dataType);
  days = static_cast<Integer>(d);
  ticks = static_cast<Int64>(std::nearbyint((x - d * 86400) * 1e6));
}

// A time of day (microseconds, or float seconds) and, with a zone, the zone in seconds west.
Int64 TimeTicks(const TValueBytes& b, const TPgValueSettings& settings, bool withZone, Word dataType,
                Integer* zoneWest) {
  ExpectSize(b, withZone ? 12 : 8, dataType);
  Int64 ticks;
  if (settings.IntegerDateTimes) {
    ticks = BigEndian(b.Data(), 8);
  } else {
    const Double seconds = BigEndianDouble(b.Data());
    // Written as a negated condition so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(seconds >= 0 && seconds <= 86400)) RaiseBadValue(b.Size(), dataType);
    ticks = static_cast<Int64>(std::nearbyint(seconds * 1e6));
  }
  // The upper bound is inclusive because PostgreSQL accepts 24:00:00 as a time of day.
  if (ticks < 0 || ticks > kPgTicksPerDay) RaiseBadValue(b.Size(), dataType);
  if (withZone) {
    // The server keeps zones within a day either way.
    const Int64 zone = BigEndian(b.Data() + 8, 4);
    if (zone < -86400 || zone > 86400) RaiseBadValue(b.Size(), dataType);
    // The zone is range-checked even when the caller passes null because it has no use for it.
    if (zoneWest != nullptr) *zoneWest = static_cast<Integer>(zone);
  }
  return ticks;
}

Integer DateDays(const TValueBytes& b, Word dataType) {
  ExpectSize(b, 4, dataType);
  return static_cast<Integer>(BigEndian(b.Data(), 4));
}

}  // namespace

// dataType selects the form stored at dest, subDataType tells which server type the bytes come
// from. Text and memo types are finished by ReadTextValue; the others are buffered whole and
// decoded by the switch. dest is either the raw field buffer, filled through Store, or a slot
// whose object is filled in place.
void TPgBinaryConverter::ReadValue(TPgBufferProvider& provider, Integer& size,
                                   const TPgValueSettings& settings, bool trimFixed, Word subDataType,
                                   Word dataType, void* dest) {
  // The protocol marks null with length -1 and sends no bytes for it, so nulls have to be dealt
  // with before this call.
  if (size < 0) RaiseBadValue(size, dataType);
  // Has to run before the bytes are buffered, because it reads from the provider itself. The last
  // argument says the value is in binary form, which makes the memo types take off jsonb's version
  // byte.
  if (ReadTextValue(provider, size, settings, trimFixed, subDataType, dataType, dest, true)) return;

  const TValueBytes b(provider, size);
  const bool numericSub = subDataType == dtPgNumeric || subDataType == dtPgNumericFloating;
  switch (dataType) {
    case dtBlob: {
      FillBlob(SlotObject<TBlob>(dest), b.Data(), b.Size());
      return;
    }
    case dtInt16:
    case dtInt32:
    case dtInt64: {
      const Int64 max = dataType == dtInt16 ? INT16_MAX : (dataType == dtInt32 ? INT32_MAX : INT64_MAX);
      // Derived from max without overflow, even for 64 bits: for dtInt16 it is -32767 - 1 =
      // -32768.
      const Int64 min = -max - 1;
      Int64 value;
      if (numericSub) {
        value = PgNumericToInt64(PgNumericView(b.Data(), b.Size()), min, max);
      } else {
        const Integer width = dataType == dtInt16 ? 2 : (dataType == dtInt32 ? 4 : 8);
        // A narrower server integer (an int2 into a 32-bit field) widens.
        if (b.Size() != 2 && b.Size() != 4 && b.Size() != 8) RaiseBadValue(b.Size(), dataType);
        value = BigEndian(b.Data(), b.Size());
        // Only a server integer wider than the field can fall outside it. An int8 of 70000 for a
        // dtInt16 field has size 8 against width 2 and exceeds 32767, so it raises instead of
        // being cut.
        if (b.Size() > width && (value < min || value > max))
          throw EConvertError(SPgIntegerOutOfRange, {IntToStr(value), dataType});
      }
      if (dataType == dtInt16) {
        Store(dest, static_cast<SmallInt>(value));
      } else if (dataType == dtInt32) {
        Store(dest, static_cast<Integer>(value));
      } else {
        Store(dest, value);
      }
      return;
    }
    case dtSingle:
      ExpectSize(b, 4, dataType);
      Store(dest, BigEndianSingle(b.Data()));
      return;
    case dtDouble: {
      Double value;
      if (numericSub) {
        value = PgNumericToDouble(PgNumericView(b.Data(), b.Size()));
      } else if (subDataType == dtPgSingle) {
        ExpectSize(b, 4, dataType);
        // A plain widening would show the float4 nearest 0.1 as 0.10000000149; the helper goes
        // through the shortest decimal digits and yields 0.1.
        value = PgFloat4ToDouble(BigEndianSingle(b.Data()));
      } else {
        ExpectSize(b, 8, dataType);
        value = BigEndianDouble(b.Data());
      }
      Store(dest, value);
      return;
    }
    case dtCurrency: {
      // Money is sent as a whole count of its smallest unit: 1234 with two fraction digits becomes
      // 12.34. The width comes from the settings, and the number of digits is not part of the
      // value.
      ExpectSize(b, settings.MoneyIs64Bit ? 8 : 4, dataType);
      Store(dest, PgMoneyToDouble(BigEndian(b.Data(), b.Size()), settings.MoneyFractionDigits));
      return;
    }
    case dtBcd: Store(dest, PgNumericToTenThousandths(PgNumericView(b.Data(), b.Size()))); return;
    case dtFmtBcd: Store(dest, PgNumericToBcd(PgNumericView(b.Data(), b.Size()))); return;
    case dtDate: {
      // Widened to Double before the addition, so the extreme day numbers cannot overflow an
      // Integer.
      const Integer days = DateDays(b, dataType);
      // The date infinities are the extreme day numbers: both clamp like any date beyond the range.
      Double value = static_cast<Double>(days) + kPgDateTimeDelta;
      if (value < kPgMinDateTime) value = kPgMinDateTime;
      // trunc keeps the upper clamp on a whole day, as a date carries no time of day.
      if (value > std::trunc(kPgMaxDateTime)) value = std::trunc(kPgMaxDateTime);
      Store(dest, value);
      return;
    }
    case dtTime: {
      // The zone is checked but not applied: the field gets the time of day as the server sent it.
      const Int64 ticks = TimeTicks(b, settings, subDataType == dtPgTimeTZ, dataType, nullptr);
      Store(dest, TPgTime::ToDateTime(ticks));
      return;
    }
    case dtDateTime: {
      Integer days;
      Int64 ticks;
      SplitTimeStamp(b, settings, dataType, days, ticks);
      // Moved into local time as a day and ticks before it becomes a date-time number: exact,
      // and an instant just before 0001-01-01 whose local time is not keeps that time.
      if (subDataType == dtPgTimeStampTZ && !TS::IsInfinity(ticks) && !TS::IsMinusInfinity(ticks))
        TS::AddLocalTimeZoneOffset(days, ticks);
      Store(dest, TPgTimeStamp::ToDateTime(days, ticks));
      return;
    }
    case dtSqlTimeStamp: {
      // A time without a date keeps day 0; SplitTimeStamp sets the day in the other cases.
      Integer days = 0;
      Int64 ticks;
      if (subDataType == dtPgTimeTZ || subDataType == dtPgTime) {
        ticks = TimeTicks(b, settings, subDataType == dtPgTimeTZ, dataType, nullptr);
      } else {
        SplitTimeStamp(b, settings, dataType, days, ticks);
      }
      // Infinities are left out of the zone shift, as adding an offset would make them finite.
      const bool finite = !TS::IsInfinity(ticks) && !TS::IsMinusInfinity(ticks);
      if (finite && (subDataType == dtPgTimeStampTZ || subDataType == dtPgTimeTZ))
        TS::AddLocalTimeZoneOffset(days, ticks);
      Store(dest, TPgTimeStamp::ToSQLTimeStamp(days, ticks));
      return;
    }
    case dtBoolean:
      ExpectSize(b, 1, dataType);
      // The field holds a boolean as a two-byte Word, and any nonzero byte is stored as 1.
      Store(dest, static_cast<Word>(b.Data()[0] != 0 ? 1 : 0));
      return;
    case dtPgDate: SlotObject<TPgDate>(dest)->SetDays(DateDays(b, dataType)); return;
    case dtPgTime:
    case dtPgTimeTZ: {
      TPgTime* time = SlotObject<TPgTime>(dest);
      const bool withZone = subDataType == dtPgTimeTZ || dataType == dtPgTimeTZ;
      Integer zoneWest = 0;
      Int64 ticks = TimeTicks(b, settings, withZone, dataType, &zoneWest);
      if (withZone) {
        time->SetHasTimeZone(true);
        // The time on today's date, moved from the given zone into local time.
        Integer days = TPgDate::FromDateTime(Date());
        // The wire counts seconds west of UTC, the object counts them east: +02:00 arrives as
        // -7200 and becomes 7200.
        Integer zone = -zoneWest;
        TS::TimeZoneOffsetToLocal(days, ticks, zone);
        time->SetTimeZoneOffset(zone);
      }
      // Set after the zone conversion, so the object receives the converted ticks; the day was
      // needed only for the conversion.
      time->SetTicks(ticks);
      return;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
      TPgTimeStamp* stamp = SlotObject<TPgTimeStamp>(dest);
      Integer days;
      Int64 ticks;
      SplitTimeStamp(b, settings, dataType, days, ticks);
      if (subDataType == dtPgTimeStampTZ || dataType == dtPgTimeStampTZ) {
        stamp->SetHasTimeZone(true);
        // The offset applies to finite values only; an infinity keeps its marker and day 0 but
        // still counts as having a zone.
        if (!TS::IsInfinity(ticks) && !TS::IsMinusInfinity(ticks)) TS::AddLocalTimeZoneOffset(days, ticks);
      }
      stamp->SetDays(days);
      stamp->SetTicks(ticks);
      return;
    }
    default:
      // The remaining object types have their own readers, shared with the text form; false
      // selects the binary one. A type that none of them takes ends in the exception.
      if (!ReadHookedValue(b.Data(), b.Size(), false, settings, dataType, dest))
        throw EConvertError(SPgNoBinaryForm, {dataType});
      return;
  }
}

// ---- writing ----

namespace {

Encoding* NetEncoding(const TPgSQLNet& net) {
  if (net.ClientEncoding() != nullptr) return net.ClientEncoding();
  return net.UseUnicode() ? Encoding::UTF8() : Encoding::Default();
}

// Takes a byte array as it is, the text of a blob, or any other variant converted to a string.
// Only one of bytes and text gets filled, and the end of the method writes whichever that is.
void WriteText(TPgSQLNet& net, const Variant& value, bool wideTarget, bool jsonb) {
  Encoding* encoding = NetEncoding(net);
  TBytes bytes;
  String text;
  if (VarIsArray(value)) {
    bytes = PgByteArrayBytes(value);
  } else if (value.VType() == varByRef) {
    TSharedObject* obj = TSharedObject::FromVariant(value);
    // The by-reference variant may hold some other shared object, so the type is tested before the
    // static cast.
    if (!Is<TBlob>(obj)) throw EConvertError(SCannotConvertType);
    auto* blob = static_cast<TBlob*>(obj);
    bytes = blob->IsUnicode() ? encoding->GetExactBytesOfWideString(blob->GetAsWideString())
                              : encoding->GetExactBytesOfString(blob->GetAsAnsiString());
  } else {
    // A UTF-16 target takes an 8-bit string as it is; an 8-bit target a UTF-16 string as it is.
    const bool isWideString = value.VType() == varOleStr;
    const bool isAnsiString = value.VType() == varString;
    // Values that are neither kind of string, such as numbers, follow the connection setting; the
    // two tests below override it only for strings.
    bool useWide = net.UseUnicode();
    if (wideTarget && isAnsiString) useWide = false;
    if (!wideTarget && isWideString) useWide = true;
    if (useWide) {
      bytes = encoding->GetExactBytesOfWideString(VarToWideStr(value));
    } else {
      // 8-bit text is encoded from where the variant holds it, with no copy into an array.
      text = encoding->ExactBytesOfText(isAnsiString ? *value.Data().VString : VarToStr(value));
    }
  }
  // jsonb's binary input always starts with its format version.
  if (jsonb) net.WriteByte(1);
  // Empty bytes mean either that the 8-bit path filled text or that the value is empty. In the
  // second case text is empty too and nothing is written, so an empty string goes out with length
  // 0, not as null.
  if (bytes.empty()) {
    net.WriteBuffer(text.data(), 0, static_cast<Integer>(text.size()));
  } else {
    net.WriteBytes(bytes);
  }
}

// A blob's content is sent without re-encoding. Byte arrays and strings go through WriteText,
// where arrays also stay unchanged and strings are encoded as for an 8-bit target.
void WriteRawBytes(TPgSQLNet& net, const Variant& value) {
  if (value.VType() == varByRef) {
    TSharedObject* obj = TSharedObject::FromVariant(value);
    if (!Is<TBlob>(obj)) throw EConvertError(SCannotConvertType);
    net.WriteBytes(static_cast<TBlob*>(obj)->GetAsBytes());
    return;
  }
  WriteText(net, value, false, false);
}

void WriteUuid(TPgSQLNet& net, const Variant& value) {
  String text = VarToStr(value);
  // StringToGUID expects the braced form, so text without braces is wrapped first.
  if (text.empty() || text[0] != '{') text = "{" + text + "}";
  const TGUID guid = StringToGUID(text);
  // The 16 bytes of a binary uuid: the first three fields are numbers written in network order,
  // the last eight bytes go in the order they are held.
  net.WriteUInt32(guid.D1);
  net.WriteWord(guid.D2);
  net.WriteWord(guid.D3);
  net.WriteBuffer(guid.D4.data(), 0, 8);
}

// A finite double beyond a float4 would reach the server as an infinity.
Single VarToSingleChecked(const Variant& value, Word dataType) {
  const Double d = VarToDouble(value);
  // Infinity and NaN have float4 forms and pass; a finite 1e39 is beyond the float4 maximum and
  // raises.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<Single>::max())
    throw EConvertError(SPgIntegerOutOfRange, {VarToStr(value), dataType});
  return static_cast<Single>(d);
}

// Known data types, checked before the length placeholder is written.
bool HasBinaryForm(Word dataType) {
  // Keep this list in step with WriteBody: a type accepted here without a case there ends up in
  // its default branch, the geometric writer. Aliases such as dtPgNumeric and dtOID need no entry,
  // because WriteValue rewrites them first.
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtMemo:
    case dtWideText:
    case dtWideTextRef:
    case dtWideMemo:
    case dtFixedAnsiText:
    case dtFixedWideText:
    case dtBlob:
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtSingle:
    case dtDouble:
    case dtBcd:
    case dtFmtBcd:
    case dtCurrency:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtBoolean:
    case dtGuid:
    case dtPgLargeObject:
    case dtPgTimeTZ: return true;
    default: return IsPgValueObjectType(dataType);
  }
}

// Writes only the value's bytes; WriteValue has already opened the length, ruled out null and
// replaced the alias types. dataType picks the case, and subDataType picks between server forms
// within it.
void WriteBody(const Variant& value, TPgSQLNet& net, bool uuidBinary, const TPgValueSettings& settings,
               TObject* objectType, Word subDataType, Word dataType) {
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText:
    case dtMemo: WriteText(net, value, false, subDataType == dtPgJsonb); return;
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText:
    case dtWideMemo: WriteText(net, value, true, subDataType == dtPgJsonb); return;
    case dtBlob: WriteRawBytes(net, value); return;
    // PostgreSQL has no one-byte integer, so dtInt8 goes out as a two-byte int2 with that type's
    // range.
    case dtInt8:
    case dtInt16:
      net.WriteInt16(static_cast<SmallInt>(
          TPgBufferConverter::VarToInt64Checked(value, INT16_MIN, INT16_MAX, dataType)));
      return;
    case dtInt32:
      // An oid is unsigned, so its range is 0 to 4294967295, where a plain int4 stops at
      // 2147483647. A by-reference variant goes to the large object writer instead.
      if (subDataType == dtOID) {
        if (value.VType() == varByRef) {
          WritePgLargeObjectValue(value, net);
        } else {
          net.WriteUInt32(
              static_cast<Cardinal>(TPgBufferConverter::VarToInt64Checked(value, 0, UINT32_MAX, dataType)));
        }
        return;
      }
      net.WriteInt32(
          static_cast<Integer>(TPgBufferConverter::VarToInt64Checked(value, INT32_MIN, INT32_MAX, dataType)));
      return;
    case dtInt64: net.WriteInt64(VarToInt64(value)); return;
    case dtSingle: net.WriteSingle(VarToSingleChecked(value, dataType)); return;
    case dtDouble:
    case dtBcd:
    case dtFmtBcd:
      // Without a numeric or float4 subtype, even the decimal types are sent as an eight-byte
      // float.
      if (subDataType == dtPgNumeric) {
        PgNumericWrite(net, PgNumericFromVariant(value));
      } else if (subDataType == dtPgSingle) {
        net.WriteSingle(VarToSingleChecked(value, dataType));
      } else {
        net.WriteDouble(VarToDouble(value));
      }
      return;
    case dtCurrency: {
      // Goes from four decimals to the server's count of them, with ties to the even unit. With
      // two digits, 12.345 is 123450 scaled; dividing by 100 leaves 1234 and a tie, so 1234 is
      // sent, while 12.355 gives 1236.
      const Int64 units = PgCurrencyToMoney(VarToCurrency(value).Scaled(), settings.MoneyFractionDigits);
      if (settings.MoneyIs64Bit) {
        net.WriteInt64(units);
      } else {
        if (units < INT32_MIN || units > INT32_MAX)
          throw EConvertError(SPgIntegerOutOfRange, {VarToStr(value), dataType});
        net.WriteInt32(static_cast<Integer>(units));
      }
      return;
    }
    case dtDate:
    case dtPgDate: net.WriteInt32(TPgBufferConverter::VarToPgDateDays(value)); return;
    case dtTime:
    case dtPgTime: {
      // Testing the subtype is enough: WriteValue has turned dtPgTimeTZ into dtTime with this
      // subtype.
      const bool withZone = subDataType == dtPgTimeTZ;
      const auto time = TPgBufferConverter::VarToPgTime(value, withZone);
      if (settings.IntegerDateTimes) {
        net.WriteInt64(time->Ticks());
      } else {
        net.WriteDouble(static_cast<Double>(time->Ticks()) / 1e6);
      }
      if (withZone) {
        // Negated because the wire counts seconds west, the reverse of the sign change in
        // ReadValue.
        net.WriteInt32(-TPgBufferConverter::TimeZoneToSend(*time));
      }
      return;
    }
    case dtDateTime:
    case dtPgTimeStamp: {
      const auto stamp = TPgBufferConverter::VarToPgTimeStamp(value);
      // Days and ticks are copied because stamp may be the caller's own object; the shift to UTC
      // below must not change it.
      Integer days = stamp->Days();
      Int64 ticks = stamp->Ticks();
      const bool infinite = TS::IsInfinity(ticks) || TS::IsMinusInfinity(ticks);
      if (subDataType == dtPgTimeStampTZ && !infinite) TS::SubLocalTimeZoneOffset(days, ticks);
      if (settings.IntegerDateTimes) {
        // Widened before multiplying, since days times microseconds does not fit 32 bits. This
        // undoes the split on reading: day -1 with kPgTicksPerDay - 1 ticks gives -1 again.
        net.WriteInt64(infinite ? ticks : static_cast<Int64>(days) * kPgTicksPerDay + ticks);
      } else if (infinite) {
        // The float form has real infinities, so the integer markers are translated rather than
        // scaled to seconds.
        net.WriteDouble(TS::IsInfinity(ticks) ? std::numeric_limits<Double>::infinity()
                                              : -std::numeric_limits<Double>::infinity());
      } else {
        net.WriteDouble(static_cast<Double>(days) * 86400 + static_cast<Double>(ticks) / 1e6);
      }
      return;
    }
    case dtBoolean: net.WriteByte(VarToBoolean(value) ? 1 : 0); return;
    case dtGuid:
      if (uuidBinary) {
        WriteUuid(net, value);
      } else {
        // Here the characters of the variant's text are sent as they stand, with or without
        // braces.
        net.WriteBytes(Encoding::Default()->GetBytesOfString(VarToStr(value)));
      }
      return;
    case dtObject: WritePgRowValue(value, net, settings, objectType); return;
    case dtPgLargeObject: WritePgLargeObjectValue(value, net); return;
    case dtPgInterval: WritePgIntervalValue(value, net, settings); return;
    case dtPgGisGeometry: WritePgGisValue(value, net); return;
    default: WritePgGeometricValue(value, net, dataType); return;
  }
}

}  // namespace

// Writes one parameter as a length followed by its bytes. Alias types are first reduced to a base
// type plus subtype, so WriteBody needs a single case for each pair.
void TPgBinaryConverter::WriteValue(const Variant& value, TPgSQLNet& net, bool uuidBinary,
                                    const TPgValueSettings& settings, TObject* objectType, Word subDataType,
                                    Word dataType) {
  if (VarIsEmpty(value) || VarIsNull(value) || dataType == dtCursor) {
    // Null is the length -1 with no bytes after it; a cursor parameter is sent the same way
    // whatever it holds.
    net.WriteInt32(-1);
    return;
  }
  switch (dataType) {
    case dtPgNumeric:
    case dtPgNumericFloating:
      // A numeric parameter thus takes the dtDouble case of WriteBody, where the subtype selects
      // PgNumericWrite.
      dataType = dtDouble;
      subDataType = dtPgNumeric;
      break;
    case dtPgTimeStampTZ:
      dataType = dtDateTime;
      subDataType = dtPgTimeStampTZ;
      break;
    case dtPgTimeTZ:
      dataType = dtTime;
      subDataType = dtPgTimeTZ;
      break;
    // An oid the server describes: a 32-bit value, or the identifier of a large object.
    case dtOID:
      dataType = dtInt32;
      subDataType = dtOID;
      break;
    default: break;
  }
  // Also covers callers that pass the floating subtype with a base type such as dtFmtBcd; both
  // numeric subtypes share one wire form.
  if (subDataType == dtPgNumericFloating) subDataType = dtPgNumeric;
  if (!HasBinaryForm(dataType)) throw EConvertError(SPgNoBinaryForm, {dataType});
  net.BeginMessageLength();
  try {
    WriteBody(value, net, uuidBinary, settings, objectType, subDataType, dataType);
  } catch (...) {
    // The length is closed on failure as well, so that an exception from WriteBody does not leave
    // it open for later writes; the exception then goes on to the caller.
    net.EndMessageLength(false);
    throw;
  }
  net.EndMessageLength(false);
}

}  // namespace halvoy
