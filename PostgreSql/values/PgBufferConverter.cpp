// What the binary and text converters share: parameter variants made into date-time objects,
// output-parameter compatibility, integer pairs and money units.
#include <charconv>
#include <cmath>
#include <string_view>

#include "Common/CommonConsts.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgBufferConverter, TObject)
HALVOY_CLASS_IMPL(TPgBinaryConverter, TPgBufferConverter)

namespace {

bool IsDateTimeNumber(const Variant& value) {
  const TVarType t = VarType(value);
  return t == varDouble || t == varDate || t == varSingle || t == varCurrency;
}

bool IsText(const Variant& value) { return VarIsStr(value); }

void TrimFixed(char* text, Integer& size) {
  while (size > 0 && (text[size - 1] == ' ' || text[size - 1] == '\0')) --size;
  text[size] = '\0';
}

void TrimFixed(WideChar* text, Integer& size) {
  while (size > 0 && (text[size - 1] == u' ' || text[size - 1] == u'\0')) --size;
  text[size] = u'\0';
}

}  // namespace

void TPgBufferConverter::FillBlob(TBlob* blob, const void* data, Integer size) {
  // Straight into the blob's data: the blob's own writes would keep the empty content as rollback.
  TDalBlobData* content = blob->Data();
  content->Clear();
  content->Write(0, size, data);
}

Integer TPgBufferConverter::JsonTextLength(TPgBufferProvider& provider, Integer size, Word subDataType,
                                           Word dataType) {
  if (subDataType != dtPgJsonb || size <= 0) return size;
  // The jsonb format version ahead of the text.
  if (provider.ReadByte() != 1) {
    if (size > 1) provider.ReadStringLen(size - 1);
    throw EConvertError(SPgBadBinaryValue, {size, dataType});
  }
  return size - 1;
}

void TPgBufferConverter::ReadAnsiText(TPgBufferProvider& provider, Integer& size, bool trimFixed,
                                      char* dest) {
  size = provider.ReadStringToBuffer(dest, size, true);
  if (trimFixed) TrimFixed(dest, size);
}

bool TPgBufferConverter::ReadTextValue(TPgBufferProvider& provider, Integer& size,
                                       const TPgValueSettings& settings, bool trimFixed, Word subDataType,
                                       Word dataType, void* dest, bool binary) {
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText:
    case dtGuid: {
      auto* text = static_cast<char*>(dest);
      if (dataType == dtGuid) {
        // A uuid field holds kGuidTextLength characters: a longer value (another column's text
        // under it, a further result set's) is cut to them, never written past the field.
        String s = provider.ReadStringLen(size);
        if (settings.UuidWithBraces && (s.empty() || s[0] != '{')) s = "{" + s + "}";
        s.resize(AnsiCutLength(s, kGuidTextLength));
        size = CopyTextToBuffer(s, text, true);
        if (trimFixed) TrimFixed(text, size);
        return true;
      }
      ReadAnsiText(provider, size, trimFixed, text);
      return true;
    }
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText: {
      auto* text = static_cast<WideChar*>(dest);
      size = provider.ReadWideStringToBuffer(text, size, true) / static_cast<Integer>(sizeof(WideChar));
      if (trimFixed) TrimFixed(text, size);
      return true;
    }
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = SlotObject<TBlob>(dest);
      const Integer length = binary ? JsonTextLength(provider, size, subDataType, dataType) : size;
      if (dataType == dtWideMemo) {
        const WideString text = provider.ReadWideStringLen(length);
        FillBlob(blob, text.data(), static_cast<Integer>(text.size() * sizeof(WideChar)));
      } else {
        const String text = provider.ReadStringLen(length);
        FillBlob(blob, text.data(), static_cast<Integer>(text.size()));
      }
      return true;
    }
    default: return false;
  }
}

bool TPgBufferConverter::ReadHookedValue(const Byte* bytes, Integer size, bool textForm,
                                         const TPgValueSettings& settings, Word dataType, void* dest) {
  switch (dataType) {
    case dtObject: ReadPgRowValue(bytes, size, textForm, settings, dest); return true;
    case dtCursor: ReadPgCursorValue(bytes, size, textForm, dest); return true;
    case dtPgLargeObject: ReadPgLargeObjectValue(bytes, size, textForm, dest); return true;
    case dtPgInterval: ReadPgIntervalValue(bytes, size, textForm, settings, dest); return true;
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: ReadPgGeometricValue(bytes, size, textForm, dataType, dest); return true;
    case dtPgGisGeometry: ReadPgGisValue(bytes, size, textForm, dest); return true;
    default: return false;
  }
}

Integer TPgBufferConverter::VarToPgDateDays(const Variant& value) {
  if (auto* held = PgHeldObject<TPgDate>(value)) return held->Days();
  if (IsDateTimeNumber(value)) return TPgDate::FromDateTime(VarToDateTime(value));
  if (VarIsSQLTimeStamp(value)) return TPgDate::FromSQLTimeStamp(VarToSQLTimeStamp(value));
  if (IsText(value)) return TPgDate::FromString(VarToStr(value), kPgOrderYMD, kPgStyleLocale);
  throw EConvertError(SCannotConvertType);
}

TPgObjectRef<TPgTime> TPgBufferConverter::VarToPgTime(const Variant& value, bool withTimeZone) {
  if (auto* held = PgHeldObject<TPgTime>(value)) return {held, false};
  auto* time = Create<TPgTime>();
  TPgObjectRef<TPgTime> ref(time, true);
  time->SetHasTimeZone(withTimeZone);
  if (IsDateTimeNumber(value)) {
    time->SetTicks(TPgTime::FromDateTime(VarToDateTime(value)));
    time->SetTimeZoneOffset(time->GetTimeZoneOffset());
  } else if (VarIsSQLTimeStamp(value)) {
    time->SetTicks(TPgTime::FromSQLTimeStamp(VarToSQLTimeStamp(value)));
    time->SetTimeZoneOffset(time->GetTimeZoneOffset());
  } else if (IsText(value)) {
    Int64 ticks;
    Integer zone;
    TPgTime::FromString(VarToStr(value), kPgOrderYMD, kPgStyleLocale, ticks, zone);
    time->SetTicks(ticks);
    time->SetTimeZoneOffset(zone);
  } else {
    throw EConvertError(SCannotConvertType);
  }
  return ref;
}

TPgObjectRef<TPgTimeStamp> TPgBufferConverter::VarToPgTimeStamp(const Variant& value) {
  if (auto* held = PgHeldObject<TPgTimeStamp>(value)) return {held, false};
  auto* stamp = Create<TPgTimeStamp>();
  TPgObjectRef<TPgTimeStamp> ref(stamp, true);
  Integer days, zone;
  Int64 ticks;
  if (IsDateTimeNumber(value)) {
    TPgTimeStamp::FromDateTime(VarToDateTime(value), days, ticks);
  } else if (VarIsSQLTimeStamp(value)) {
    TPgTimeStamp::FromSQLTimeStamp(VarToSQLTimeStamp(value), days, ticks);
  } else if (IsText(value)) {
    TPgTimeStamp::FromString(VarToStr(value), kPgOrderYMD, kPgStyleLocale, days, ticks, zone);
    stamp->SetTimeZoneOffset(zone);
  } else {
    throw EConvertError(SCannotConvertType);
  }
  stamp->SetDays(days);
  stamp->SetTicks(ticks);
  return ref;
}

bool TPgBufferConverter::IsOutputParamTypeCompatible(Word param, Word field) {
  switch (param) {
    case dtBlob: return field == dtBlob || field == dtMemo || field == dtWideMemo;
    case dtMemo:
    case dtWideMemo:
      return field == param || field == dtAnsiText || field == dtWideText || field == dtBlob ||
             field == dtMemo || field == dtWideMemo;
    default: return !IsPgValueObjectType(param) || field == param;
  }
}

void TPgBufferConverter::ParseIntPair(const String& text, Integer& first, Integer& second) {
  const String trimmed = Trim(text);
  const size_t comma = trimmed.find(',');
  if (comma == String::npos) {
    first = StrToInt(trimmed);
    second = 0;
    return;
  }
  first = StrToInt(Trim(trimmed.substr(0, comma)));
  second = StrToInt(Trim(trimmed.substr(comma + 1)));
}

Int64 TPgBufferConverter::VarToInt64Checked(const Variant& value, Int64 min, Int64 max, Word dataType) {
  const Int64 v = VarToInt64(value);
  if (v < min || v > max) throw EConvertError(SPgIntegerOutOfRange, {VarToStr(value), dataType});
  return v;
}

TBytes PgByteArrayBytes(const Variant& value) {
  // An array of other elements would send the bytes of their in-memory form.
  if (!VarIsByteArray(value)) throw EConvertError(SCannotConvertType);
  return VarArrayToBytes(value);
}

Double PgMoneyToDouble(Int64 units, Integer digits) {
  return static_cast<Double>(units) / std::pow(10.0, static_cast<Double>(digits));
}

namespace {

// Whether a number in scientific form is exactly the double: a short text read as a double may
// round onto it without being it.
bool IsExactly(std::string_view text, Double value) {
  char exact[160];
  // With that many digits the double's whole decimal expansion is written.
  const auto end = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::scientific, 120).ptr;
  const std::string_view all(exact, static_cast<std::size_t>(end - exact));
  const std::size_t textE = text.find('e'), allE = all.find('e');
  if (textE == std::string_view::npos || allE == std::string_view::npos) return false;
  if (text.substr(textE) != all.substr(allE)) return false;
  // The same digits, then only zeros.
  std::size_t at = 0;
  for (const char c : text.substr(0, textE)) {
    if (c == '.') continue;
    while (at < allE && all[at] == '.') ++at;
    if (at >= allE || all[at] != c) return false;
    ++at;
  }
  for (; at < allE; ++at)
    if (all[at] != '0' && all[at] != '.') return false;
  return true;
}

}  // namespace

Double PgFloat4ToDouble(Single value) {
  if (!std::isfinite(value)) return value;
  // The shortest digits that read back as the same float4 are the number the server shows and the
  // user typed; read as a double they give the double nearest that number. In scientific form:
  // the plain form writes a large whole number with all its exact digits.
  char text[32];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  Double result = value;
  std::from_chars(text, written.ptr, result);
  // Digits halfway to the next float4 read back only by the tie to the even one; the server
  // does not rely on that and writes more digits, correctly rounded, until they are off the half
  // (one more may round onto it again: 107088096 is 1.070881e+08, then 1.0708810e+08).
  std::string_view digits(text, static_cast<std::size_t>(written.ptr - text));
  const std::string_view mantissa = digits.substr(0, digits.find('e'));
  int after = static_cast<int>(mantissa.size()) - (value < 0 ? 1 : 0) - 1 -
              (mantissa.find('.') != std::string_view::npos ? 1 : 0);
  while (result != static_cast<Double>(value)) {
    const Single next = std::nextafter(value, result > value ? HUGE_VALF : -HUGE_VALF);
    const Double half = (static_cast<Double>(value) + static_cast<Double>(next)) / 2;
    if (result != half || !IsExactly(digits, half)) break;
    ++after;
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, after);
    digits = std::string_view(text, static_cast<std::size_t>(written.ptr - text));
    std::from_chars(text, written.ptr, result);
  }
  return result;
}

Int64 PgCurrencyToMoney(Int64 currencyScaled, Integer digits) {
  // Currency has four decimals: fewer digits divide with the tie to the even neighbour.
  if (digits >= 4) {
    Int64 result = currencyScaled;
    for (Integer i = 4; i < digits; ++i) result *= 10;
    return result;
  }
  Int64 divisor = 1;
  for (Integer i = digits; i < 4; ++i) divisor *= 10;
  Int64 quotient = currencyScaled / divisor;
  const Int64 remainder = currencyScaled % divisor;
  const Int64 twice = 2 * (remainder < 0 ? -remainder : remainder);
  if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += currencyScaled < 0 ? -1 : 1;
  return quotient;
}

}  // namespace halvoy
