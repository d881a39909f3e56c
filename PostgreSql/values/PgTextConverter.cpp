// The text wire form: values the server sent as text read into field buffers, and parameter
// values rendered as server text with the escaping every inlined literal passes through.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Common/CommonConsts.h"
#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgNumeric.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgTextConverter, TPgBufferConverter)

namespace {

using TS = TCustomPgTimeStamp;

// Value texts up to this many wire bytes are read into a buffer on the stack.
constexpr Integer kShortValueText = 64;

template <class T>
void Store(void* dest, T value) {
  std::memcpy(dest, &value, sizeof value);
}

[[noreturn]] void RaiseBadText(const String& text, Word dataType) {
  throw EConvertError(SPgBadTextValue, {text, dataType});
}

Int64 TextInteger(std::string_view text, Int64 min, Int64 max, Word dataType) {
  Int64 value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range)
    throw EConvertError(SPgIntegerOutOfRange, {String(text), dataType});
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) RaiseBadText(String(text), dataType);
  if (value < min || value > max) throw EConvertError(SPgIntegerOutOfRange, {String(text), dataType});
  return value;
}

// "." whatever the locale; the server's NaN and infinities as the double's own.
// Read straight into the type it is stored as: a float4's text read as a double first and then
// narrowed would be rounded twice.
template <class T>
T TextReal(std::string_view text, Word dataType) {
  T value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto r = std::from_chars(first, last, value);
  if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
    RaiseBadText(String(text), dataType);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double's range (a numeric text): an infinity or a zero of its sign, told by the
    // weight of its first digit group (strtod would read the user's decimal separator).
    const TPgNumericVar n = PgNumericFromText(std::string_view(first, static_cast<size_t>(last - first)));
    value = n.weight >= 0 ? std::numeric_limits<T>::infinity() : T{0};
    if (n.sign == kPgNumericNegative) value = -value;
  }
  return value;
}

// Every digit of a money text in order, "-" or "(" anywhere for a negative value.
Int64 MoneyUnits(const String& text, Word dataType) {
  // Summed as a magnitude: the smallest value's has no positive Int64.
  UInt64 units = 0;
  bool negative = false, anyDigit = false;
  constexpr UInt64 kLimit = static_cast<UInt64>(INT64_MAX) + 1;
  for (char c : text) {
    if (c == '-' || c == '(') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      const auto digit = static_cast<UInt64>(c - '0');
      if (units > (kLimit - digit) / 10) throw EConvertError(SPgIntegerOutOfRange, {text, dataType});
      units = units * 10 + digit;
      anyDigit = true;
    }
  }
  if (!anyDigit) RaiseBadText(text, dataType);
  if (!negative && units == kLimit) throw EConvertError(SPgIntegerOutOfRange, {text, dataType});
  return negative ? static_cast<Int64>(0 - units) : static_cast<Int64>(units);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both bytea output forms, told by the text itself: the escape form writes a backslash as two, so
// only the hex form begins with \x (the session's bytea_output may have changed since it was read).
// A damaged text is refused rather than read short.
std::string DecodeBytea(const std::string& text) {
  std::string out;
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    if (text.size() % 2 != 0) throw EConvertError(SPgBadBytea);
    out.reserve((text.size() - 2) / 2);
    for (size_t i = 2; i < text.size(); i += 2) {
      const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) throw EConvertError(SPgBadBytea);
      out += static_cast<char>(hi * 16 + lo);
    }
    return out;
  }
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      if (i + 3 >= text.size()) throw EConvertError(SPgBadBytea);
      int value = 0;
      for (size_t k = 1; k <= 3; ++k) {
        const char d = text[i + k];
        if (d < '0' || d > '7') throw EConvertError(SPgBadBytea);
        value = value * 8 + (d - '0');
      }
      out += static_cast<char>(value & 0xFF);
      i += 3;
    }
  }
  return out;
}

}  // namespace

void TPgTextConverter::ReadValue(TPgBufferProvider& provider, Integer& size, const TPgValueSettings& settings,
                                 bool trimFixed, Word subDataType, Word dataType, void* dest) {
  if (size < 0) throw EConvertError(SPgBadBinaryValue, {size, dataType});
  if (ReadTextValue(provider, size, settings, trimFixed, subDataType, dataType, dest, false)) return;
  if (dataType == dtBlob) {
    std::string raw(static_cast<size_t>(size), '\0');
    if (size > 0) provider.ReadBytes(raw.data(), 0, size);
    const std::string bytes = DecodeBytea(raw);
    FillBlob(SlotObject<TBlob>(dest), bytes.data(), static_cast<Integer>(bytes.size()));
    return;
  }
  // A value's text is short but for rare kinds: read onto the stack, no string made for it. Decoded
  // into the 8-bit code page a byte gives at most two.
  char local[4 * kShortValueText];
  String whole;
  std::string_view text;
  if (size <= kShortValueText) {
    text = std::string_view(local, static_cast<std::size_t>(provider.ReadStringToBuffer(local, size, false)));
  } else {
    whole = provider.ReadStringLen(size);
    text = whole;
  }
  const auto* bytes = reinterpret_cast<const Byte*>(text.data());
  const auto length = static_cast<Integer>(text.size());
  const Integer order = settings.DateOrder, style = settings.DateStyle;
  switch (dataType) {
    case dtInt16:
      Store(dest, static_cast<SmallInt>(TextInteger(text, INT16_MIN, INT16_MAX, dataType)));
      return;
    case dtInt32:
      // An OID is unsigned: its upper half keeps its bits in the signed field, as its binary form does.
      Store(dest,
            static_cast<Integer>(subDataType == dtOID ? TextInteger(text, 0, UINT32_MAX, dataType)
                                                      : TextInteger(text, INT32_MIN, INT32_MAX, dataType)));
      return;
    case dtInt64: Store(dest, TextInteger(text, INT64_MIN, INT64_MAX, dataType)); return;
    case dtSingle: Store(dest, TextReal<Single>(text, dataType)); return;
    case dtDouble:
      // The server's digits of a float4 depend on extra_float_digits: the float4 itself decides.
      Store(dest, subDataType == dtPgSingle ? PgFloat4ToDouble(TextReal<Single>(text, dataType))
                                            : TextReal<Double>(text, dataType));
      return;
    case dtCurrency:
      Store(dest, PgMoneyToDouble(MoneyUnits(String(text), dataType), settings.MoneyFractionDigits));
      return;
    case dtBcd: {
      Currency value;
      if (!TryStrToCurr(String(text), value, PgWireFormatSettings())) RaiseBadText(String(text), dataType);
      Store(dest, value.Scaled());
      return;
    }
    case dtFmtBcd: {
      TBcd value;
      if (!TryStrToBcd(String(text), value, PgWireFormatSettings())) RaiseBadText(String(text), dataType);
      Store(dest, value);
      return;
    }
    case dtDate: {
      // Infinity clamps to the last whole day, as in the binary form: a date has no time of day.
      const Double value = TPgDate::ToDateTime(TPgDate::FromString(text, order, style));
      Store(dest, std::min(value, std::trunc(kPgMaxDateTime)));
      return;
    }
    case dtTime: {
      Int64 ticks;
      Integer zone;
      TPgTime::FromString(text, order, style, ticks, zone);
      Store(dest, TPgTime::ToDateTime(ticks));
      return;
    }
    case dtDateTime:
    case dtSqlTimeStamp: {
      // The value alone: a text without a zone needs no look at the clock for the local one.
      Integer days;
      Int64 ticks;
      TPgTimeStamp::FromString(text, order, style, days, ticks);
      if (dataType == dtDateTime) {
        Store(dest, TPgTimeStamp::ToDateTime(days, ticks));
      } else {
        Store(dest, TPgTimeStamp::ToSQLTimeStamp(days, ticks));
      }
      return;
    }
    case dtBoolean: Store(dest, static_cast<Word>(text == "t" ? 1 : 0)); return;
    case dtPgDate: SlotObject<TPgDate>(dest)->SetDays(TPgDate::FromString(text, order, style)); return;
    case dtPgTime:
    case dtPgTimeTZ: {
      TPgTime* time = SlotObject<TPgTime>(dest);
      Int64 ticks;
      Integer zone;
      TPgTime::FromString(text, order, style, ticks, zone);
      time->SetTicks(ticks);
      if (subDataType == dtPgTimeTZ || dataType == dtPgTimeTZ) {
        time->SetHasTimeZone(true);
        time->SetTimeZoneOffset(zone);
      }
      return;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
      TPgTimeStamp* stamp = SlotObject<TPgTimeStamp>(dest);
      Integer days, zone;
      Int64 ticks;
      TPgTimeStamp::FromString(text, order, style, days, ticks, zone);
      stamp->SetDays(days);
      stamp->SetTicks(ticks);
      stamp->SetTimeZoneOffset(zone);
      if (subDataType == dtPgTimeStampTZ || dataType == dtPgTimeStampTZ) stamp->SetHasTimeZone(true);
      return;
    }
    default:
      if (!ReadHookedValue(bytes, length, true, settings, dataType, dest))
        throw EConvertError(SPgNoTextForm, {dataType});
      return;
  }
}

// ---- rendering ----

namespace {

Encoding* OptionsEncoding(const TPgTextOptions& options) {
  return options.ClientEncoding != nullptr ? options.ClientEncoding : Encoding::Default();
}

std::string FromBytes(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The shortest text that reads back as the same double; the server's words for NaN and infinities.
String DoubleText(Double value, bool& needsQuotes) {
  if (std::isnan(value)) {
    needsQuotes = true;
    return "NaN";
  }
  if (std::isinf(value)) {
    needsQuotes = true;
    return value > 0 ? "Infinity" : "-Infinity";
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return String(buf, r.ptr);
}

// A scaled integer as decimal text with digits decimals.
String ScaledText(Int64 value, Integer digits, bool trimZeros) {
  const bool negative = value < 0;
  UInt64 magnitude = negative ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  String s = std::to_string(magnitude);
  if (digits > 0) {
    if (static_cast<Integer>(s.size()) <= digits)
      s.insert(0, static_cast<size_t>(digits) - s.size() + 1, '0');
    s.insert(s.size() - static_cast<size_t>(digits), 1, '.');
    if (trimZeros) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  }
  return negative ? "-" + s : s;
}

// The bytes of a blob-kind value: byte arrays as they are, texts in the client encoding.
std::string BlobBytes(const Variant& value, Word dataType, const TPgTextOptions& options) {
  Encoding* encoding = OptionsEncoding(options);
  if (VarIsArray(value)) return FromBytes(PgByteArrayBytes(value));
  if (value.VType() == varByRef) {
    TSharedObject* obj = TSharedObject::FromVariant(value);
    if (!Is<TBlob>(obj)) throw EConvertError(SCannotConvertType);
    auto* blob = static_cast<TBlob*>(obj);
    if (dataType == dtBlob && !blob->IsUnicode()) return FromBytes(blob->GetAsBytes());
    return FromBytes(blob->IsUnicode() ? encoding->GetExactBytesOfWideString(blob->GetAsWideString())
                                       : encoding->GetExactBytesOfString(blob->GetAsAnsiString()));
  }
  if (!VarIsStr(value)) throw EConvertError(SCannotConvertType);
  if (options.Utf16Source && dataType != dtBlob)
    return FromBytes(encoding->GetExactBytesOfWideString(VarToWideStr(value)));
  if (dataType == dtBlob) return VarToStr(value);
  return FromBytes(encoding->GetExactBytesOfString(VarToStr(value)));
}

// The code page of a client encoding whose characters may go on with an ASCII byte (a backslash
// among them: 0x5C after a lead byte); 0 where every byte of a multi-byte character is high.
Cardinal AsciiTrailCodePage(Encoding* encoding) {
  Cardinal codePage = 0;
  if (Is<CodePageEncoding>(encoding)) {
    codePage = static_cast<CodePageEncoding*>(encoding)->CodePage();
  } else if (Is<ANSIEncoding>(encoding)) {
    codePage = GetACP();
  }
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 54936: return codePage;
    default: return 0;
  }
}

// The bytes of the character at i, counted as the server counts them in that client encoding
// (any high byte starts a character of two). The server splits the statement into characters
// before it reads quotes and backslashes, so a trail byte escaped on its own would leave its
// escape behind and let the next byte end the literal.
size_t CharBytes(Cardinal codePage, std::string_view bytes, size_t i) {
  const auto b = static_cast<Byte>(bytes[i]);
  if (codePage == 0 || b < 0x80) return 1;
  size_t n = 2;
  if (codePage == 932 && b >= 0xA1 && b <= 0xDF) {
    n = 1;  // a half-width katakana
  } else if (codePage == 54936 && i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9') {
    n = 4;
  } else if (codePage == 1361 && b == 0x8F) {
    n = 3;
  }
  // Cut short, or ended by a quote, a blank or a control byte (no trail byte of these encodings
  // is below "0"): the server would take the next byte into the character.
  if (n > bytes.size() - i) throw EConvertError(SPgBrokenCharacter);
  for (size_t k = 1; k < n; ++k) {
    if (static_cast<Byte>(bytes[i + k]) < 0x30) throw EConvertError(SPgBrokenCharacter);
  }
  return n;
}

}  // namespace

namespace {

bool IsWideType(Word dataType) {
  return dataType == dtWideText || dataType == dtWideTextRef || dataType == dtFixedWideText ||
         dataType == dtWideMemo;
}

bool IsTextType(Word dataType) {
  return IsWideType(dataType) || dataType == dtAnsiText || dataType == dtAnsiTextRef ||
         dataType == dtFixedAnsiText || dataType == dtMemo || dataType == dtGuid || dataType == dtUnknown;
}

bool IsIntegerType(Word dataType) {
  return dataType == dtInt8 || dataType == dtInt16 || dataType == dtInt32 || dataType == dtInt64 ||
         dataType == dtUInt8 || dataType == dtUInt16 || dataType == dtUInt32 || dataType == dtUInt64;
}

bool IsDateTimeType(Word dataType) {
  return dataType == dtDate || dataType == dtTime || dataType == dtDateTime;
}

// A FmtBcd's or a currency's digits as "." text.
String NumberText(const Variant& value, Word fieldType) {
  if (fieldType == dtFmtBcd) return BcdToStr(VarToBcd(value), PgWireFormatSettings());
  if (fieldType == dtBcd) return ScaledText(VarToCurrency(value).Scaled(), 4, true);
  return VarToStr(value);
}

// A returned number as the double it stands for; money from its units.
Double ReturnedDouble(const TPgReturnedValue& v, const TPgValueSettings& settings, Word paramType) {
  const Word field = v.FieldType;
  if (field == dtCurrency) return PgMoneyToDouble(VarToInt64(v.Value), settings.MoneyFractionDigits);
  if (field == dtFmtBcd) return BcdToDouble(VarToBcd(v.Value));
  if (IsIntegerType(field) || field == dtSingle || field == dtDouble || field == dtBcd)
    return VarToDouble(v.Value);
  if (IsTextType(field)) return TextReal<Double>(VarToStr(v.Value), paramType);
  throw EConvertError(SCannotConvertType);
}

// A returned value's text: texts as they are, bytes as a string of them, numbers as "." text,
// value objects as the server writes them.
String ReturnedText(const TPgReturnedValue& v, const TPgValueSettings& settings) {
  const Word field = v.FieldType;
  if (field == dtCurrency)
    return ScaledText(VarToInt64(v.Value), std::max<Integer>(settings.MoneyFractionDigits, 0), false);
  if (field == dtFmtBcd || field == dtBcd) return NumberText(v.Value, field);
  if (field == dtBoolean) return VarToBoolean(v.Value) ? "t" : "f";
  // As the server writes them in ISO style, whatever the locale's formats.
  if (IsDateTimeType(field)) {
    const char* format = field == dtDate   ? "yyyy-mm-dd"
                         : field == dtTime ? "hh:nn:ss.zzz"
                                           : "yyyy-mm-dd hh:nn:ss.zzz";
    String text = FormatDateTime(format, VarToDouble(v.Value));
    // Fractions of a second only when there are any, as the server writes them.
    if (field != dtDate) {
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
    }
    return text;
  }
  if (field == dtPgInterval) return PgIntervalToText(v.Value);
  if (field == dtPgGisGeometry) return PgGisToText(v.Value);
  // The library's 8-bit text, as the row writes itself; the session's encoding is the wire's only.
  if (field == dtObject) return PgRowToText(v.Value, TPgTextOptions{});
  if (IsPgValueObjectType(field) && field >= dtPgPoint) return PgGeometricToText(v.Value, field);
  if (IsPgValueObjectType(field)) {
    auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(TSharedObject::FromVariant(v.Value));
    if (stamp == nullptr) throw EConvertError(SCannotConvertType);
    return stamp->GetAsString();
  }
  return VarToStr(v.Value);
}

}  // namespace

bool TPgBufferConverter::IsWideTextType(Word dataType) { return IsWideType(dataType); }

TPgReturnedValue TPgBufferConverter::ReadReturnedValue(TPgBufferProvider& provider, Integer size, bool binary,
                                                       const TPgValueSettings& settings, Word columnType,
                                                       Word fieldType, TSharedObject* object, bool wideText) {
  TPgReturnedValue result;
  result.FieldType = fieldType;
  const auto raw = [&] {
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0) provider.ReadBytes(bytes.data(), 0, size);
    return bytes;
  };
  if (fieldType == dtCurrency) {
    // Exact units: the text carries the server's currency sign and separators.
    if (!binary) {
      result.Value = Variant(static_cast<long long>(MoneyUnits(provider.ReadStringLen(size), fieldType)));
      return result;
    }
    const std::string bytes = raw();
    if (bytes.size() != (settings.MoneyIs64Bit ? 8U : 4U))
      throw EConvertError(SPgBadBinaryValue, {size, fieldType});
    UInt64 bits = 0;
    for (const char c : bytes) bits = (bits << 8) | static_cast<Byte>(c);
    const Int64 units =
        bytes.size() == 8 ? static_cast<Int64>(bits) : static_cast<Integer>(static_cast<Cardinal>(bits));
    result.Value = Variant(static_cast<long long>(units));
    return result;
  }
  if (fieldType == dtBlob) {
    result.Value = Variant(String(binary ? raw() : DecodeBytea(raw())));
    return result;
  }
  if (IsTextType(fieldType)) {
    const Integer length = binary ? JsonTextLength(provider, size, columnType, fieldType) : size;
    if (IsWideType(fieldType) || (wideText && fieldType != dtGuid)) {
      result.Value = Variant(provider.ReadWideStringLen(length));
      return result;
    }
    String text = provider.ReadStringLen(length);
    // As a uuid field shows it.
    if (fieldType == dtGuid && settings.UuidWithBraces && (text.empty() || text[0] != '{'))
      text = "{" + text + "}";
    result.Value = Variant(text);
    return result;
  }
  const auto read = [&](void* dest) {
    Integer length = size;
    if (binary) {
      TPgBinaryConverter::ReadValue(provider, length, settings, false, columnType, fieldType, dest);
    } else {
      TPgTextConverter::ReadValue(provider, length, settings, false, columnType, fieldType, dest);
    }
  };
  if (object != nullptr) {
    read(&object);
    result.Value = TSharedObject::ToVariant(object);
    return result;
  }
  // A numeric keeps every digit whatever field it maps to: a FmtBcd parameter takes them all.
  if ((columnType == dtPgNumeric || columnType == dtPgNumericFloating) &&
      (fieldType == dtDouble || fieldType == dtBcd || IsIntegerType(fieldType)))
    result.FieldType = fieldType = dtFmtBcd;
  alignas(8) Byte buffer[sizeof(TBcd) + sizeof(TSQLTimeStamp)] = {};
  read(buffer);
  const auto load = [&buffer](auto value) {
    std::memcpy(&value, buffer, sizeof value);
    return value;
  };
  switch (fieldType) {
    case dtInt16: result.Value = Variant(Integer{load(SmallInt{})}); break;
    case dtInt32:
      // An OID is unsigned: its upper half is no negative number to a parameter.
      result.Value = columnType == dtOID
                         ? Variant(static_cast<long long>(static_cast<Cardinal>(load(Integer{}))))
                         : Variant(load(Integer{}));
      break;
    case dtInt64: result.Value = Variant(static_cast<long long>(load(Int64{}))); break;
    case dtSingle: result.Value = Variant(PgFloat4ToDouble(load(Single{}))); break;
    case dtDouble:
    case dtDate:
    case dtTime:
    case dtDateTime: result.Value = Variant(load(Double{})); break;
    case dtBcd: result.Value = Variant(Currency::FromScaled(load(Int64{}))); break;
    case dtFmtBcd: result.Value = VarFMTBcdCreate(load(TBcd{})); break;
    case dtSqlTimeStamp: result.Value = VarSQLTimeStampCreate(load(TSQLTimeStamp{})); break;
    case dtBoolean: result.Value = Variant(load(Word{}) != 0); break;
    default: throw EConvertError(SCannotConvertType);
  }
  return result;
}

Int64 TPgBufferConverter::ReturnedToInteger(const TPgReturnedValue& v, const TPgValueSettings& settings,
                                            Int64 min, Int64 max, Word dataType) {
  const Word field = v.FieldType;
  Int64 value = 0;
  if (IsIntegerType(field)) {
    value = VarToInt64(v.Value);
  } else if (IsTextType(field) || field == dtFmtBcd || field == dtBcd) {
    // A number with a fraction is no integer.
    const String text = IsTextType(field) ? VarToStr(v.Value) : NumberText(v.Value, field);
    const size_t point = text.find('.');
    const bool wholeFraction =
        point != String::npos && text.find_first_not_of('0', point + 1) == String::npos && point > 0;
    value =
        TextInteger(wholeFraction && !IsTextType(field) ? text.substr(0, point) : text, min, max, dataType);
  } else if (field == dtSingle || field == dtDouble) {
    const Double d = VarToDouble(v.Value);
    if (d != std::trunc(d) || !(d >= static_cast<Double>(min) && d <= static_cast<Double>(max)))
      RaiseBadText(VarToStr(v.Value), dataType);
    value = static_cast<Int64>(d);
  } else {
    RaiseBadText(ReturnedText(v, settings), dataType);
  }
  if (value < min || value > max) throw EConvertError(SPgIntegerOutOfRange, {IntToStr(value), dataType});
  return value;
}

Variant TPgBufferConverter::ReturnedToParam(const TPgReturnedValue& v, const TPgValueSettings& settings,
                                            bool trimFixed, Word paramType) {
  const Word field = v.FieldType;
  const bool number = IsIntegerType(field) || field == dtSingle || field == dtDouble || field == dtBcd ||
                      field == dtFmtBcd || field == dtCurrency;
  switch (paramType) {
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesRef:
    case dtVarBytesRef: {
      const std::string bytes = VarIsStr(v.Value) && v.Value.VType() == varOleStr
                                    ? WideToUtf8(VarToWideStr(v.Value))
                                    : std::string(ReturnedText(v, settings));
      return BytesToVarArray(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    }
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    case dtUInt16:
    case dtInt64:
    case dtUInt32:
    case dtUInt64: {
      const bool narrow = paramType != dtInt64 && paramType != dtUInt32 && paramType != dtUInt64;
      const Int64 value = ReturnedToInteger(v, settings, narrow ? INT32_MIN : INT64_MIN,
                                            narrow ? INT32_MAX : INT64_MAX, paramType);
      return narrow ? Variant(static_cast<Integer>(value)) : Variant(static_cast<long long>(value));
    }
    case dtSingle:
    case dtDouble:
    case dtExtended: return Variant(ReturnedDouble(v, settings, paramType));
    case dtCurrency:
    case dtBcd: {
      if (field == dtCurrency) return Variant(ReturnedDouble(v, settings, paramType));
      if (field == dtBcd) return v.Value;
      Currency value;
      const String text = number ? NumberText(v.Value, field) : VarToStr(v.Value);
      if ((!number && !IsTextType(field)) || !TryStrToCurr(text, value, PgWireFormatSettings()))
        RaiseBadText(text, paramType);
      return Variant(value);
    }
    case dtFmtBcd: {
      if (field == dtFmtBcd) return v.Value;
      // Money exactly: its units with the server's fraction digits.
      const String text = field == dtCurrency ? ReturnedText(v, settings)
                          : number            ? NumberText(v.Value, field)
                                              : VarToStr(v.Value);
      TBcd value;
      if ((!number && !IsTextType(field)) || !TryStrToBcd(text, value, PgWireFormatSettings()))
        RaiseBadText(text, paramType);
      return VarFMTBcdCreate(value);
    }
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtSqlTimeStamp: {
      Double value = 0;
      if (IsDateTimeType(field)) {
        value = VarToDouble(v.Value);
      } else if (field == dtSqlTimeStamp) {
        if (paramType == dtSqlTimeStamp) return v.Value;
        value = SQLTimeStampToDateTime(VarToSQLTimeStamp(v.Value));
      } else if (IsTextType(field)) {
        Integer days;
        Int64 ticks;
        TPgTimeStamp::FromString(VarToStr(v.Value), settings.DateOrder, settings.DateStyle, days, ticks);
        if (paramType == dtSqlTimeStamp)
          return VarSQLTimeStampCreate(TPgTimeStamp::ToSQLTimeStamp(days, ticks));
        value = TPgTimeStamp::ToDateTime(days, ticks);
      } else {
        RaiseBadText(ReturnedText(v, settings), paramType);
      }
      if (paramType == dtSqlTimeStamp) return VarSQLTimeStampCreate(DateTimeToSQLTimeStamp(value));
      return VarFromDateTime(paramType == dtDate ? std::trunc(value) : value);
    }
    case dtBoolean: {
      if (field == dtBoolean) return v.Value;
      // A number is true when nonzero, a text as the word; anything else does not convert rather
      // than reading as false.
      if (number)
        return Variant(field == dtCurrency ? VarToInt64(v.Value) != 0
                                           : ReturnedDouble(v, settings, paramType) != 0);
      const String text = ReturnedText(v, settings);
      bool value = false;
      if (!IsTextType(field) || !TryStrToBool(Trim(text), value)) RaiseBadText(text, paramType);
      return Variant(value);
    }
    default: break;
  }
  // A value object of the parameter's own kind is the parameter's.
  if (IsPgValueObjectType(paramType) && paramType == field) return v.Value;
  // Texts, and whatever kind has no value of its own here.
  if (IsWideType(paramType)) {
    WideString text =
        v.Value.VType() == varOleStr ? VarToWideStr(v.Value) : AnsiToWide(ReturnedText(v, settings));
    if (trimFixed && paramType == dtFixedWideText) text.erase(text.find_last_not_of(u' ') + 1);
    return Variant(text);
  }
  String text = v.Value.VType() == varOleStr ? WideToAnsi(VarToWideStr(v.Value)) : ReturnedText(v, settings);
  if (trimFixed && paramType == dtFixedAnsiText) text.erase(text.find_last_not_of(' ') + 1);
  return Variant(text);
}

String TPgTextConverter::EscapeBytes(std::string_view bytes, bool bytea, const TPgTextOptions& options) {
  String out;
  AppendEscapedBytes(out, bytes, bytea, options);
  return out;
}

void TPgTextConverter::AppendEscapedBytes(String& out, std::string_view bytes, bool bytea,
                                          const TPgTextOptions& options) {
  if (!bytea && !options.Quote && !options.EscapeWithoutQuotes) {
    out.append(bytes);
    return;
  }
  const bool doubled = bytea && (options.Quote || options.EscapeWithoutQuotes);
  // A bytea escape stands for a raw byte in any encoding; a text's high byte only where the
  // server reads the bytes in the encoding they travel in.
  const bool escapeHigh = bytea || ((options.Utf16Source || options.Octal) && options.ClientIsServerEncoding);
  const bool octal = bytea || options.Octal;
  // Looked up at the first high byte that goes unescaped: most texts have none.
  Cardinal trailCodePage = 0;
  bool trailKnown = escapeHigh;
  const std::size_t start = out.size();
  if (options.Quote) out += '\'';
  bool escaped = false;
  static const char* kHex = "0123456789ABCDEF";
  // Printable ASCII other than the backslash and the quote goes as it is, a run at a time (an ASCII
  // byte is never a trail byte where the walk stands).
  static constexpr auto kPlain = [] {
    std::array<std::array<bool, 256>, 2> plain{};  // unquoted, quoted
    for (int b = 32; b <= 126; ++b) {
      plain[0][b] = b != '\\';
      plain[1][b] = b != '\\' && b != '\'';
    }
    return plain;
  }();
  const std::array<bool, 256>& plain = kPlain[options.Quote ? 1 : 0];
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t run = i;
    while (run < bytes.size() && plain[static_cast<unsigned char>(bytes[run])]) ++run;
    if (run > i) {
      out.append(bytes.data() + i, run - i);
      i = run - 1;
      continue;
    }
    const char ch = bytes[i];
    const auto b = static_cast<unsigned char>(ch);
    const bool escape = b < 32 || (b > 126 && escapeHigh) || b == '\\' || (options.Quote && b == '\'');
    if (!escape) {
      if (!trailKnown) {
        trailCodePage = AsciiTrailCodePage(OptionsEncoding(options));
        trailKnown = true;
      }
      // A multi-byte character goes whole, its trail bytes unescaped.
      const size_t n = CharBytes(trailCodePage, bytes, i);
      out.append(bytes.data() + i, n);
      i += n - 1;
      continue;
    }
    escaped = true;
    if (b == '\\') {
      out += doubled ? "\\\\\\\\" : "\\\\";
    } else if (b == '\'') {
      out += "''";
    } else if (octal) {
      out += doubled ? "\\\\" : "\\";
      out += static_cast<char>('0' + (b >> 6));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
    } else {
      out += doubled ? "\\\\x" : "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  if (options.Quote) {
    out += '\'';
    if (escaped && options.PrefixAllowed) out.insert(start, 1, 'E');
  }
}

String TPgTextConverter::ValueToText(const Variant& value, Word dataType, const TPgTextOptions& options,
                                     Word subDataType) {
  String out;
  AppendValueText(out, value, dataType, options, subDataType);
  return out;
}

namespace {

void AppendInteger(String& out, Int64 value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Appends value's last width decimal digits.
void AppendDigits(String& out, UInt64 value, std::size_t width) {
  char digits[20];
  for (std::size_t i = width; i-- > 0; value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, width);
}

// A date as "YYYY-MM-DD": the years of four digits directly, the rest (and the infinities) as the
// general format writes them.
void AppendDate(String& out, Integer days) {
  if (days != kPgDateInfinityDays && days != kPgDateMinusInfinityDays) {
    Integer year;
    Word month, day;
    TS::DecodeDateDays(days, year, month, day);
    if (year >= 1 && year <= 9999) {
      AppendDigits(out, static_cast<UInt64>(year), 4);
      out += '-';
      AppendDigits(out, month, 2);
      out += '-';
      AppendDigits(out, day, 2);
      return;
    }
  }
  out += TPgDate::ToString(days, "YYYY-MM-DD", &PgWireFormatSettings());
}

}  // namespace

void TPgTextConverter::AppendValueText(String& out, const Variant& value, Word dataType,
                                       const TPgTextOptions& options, Word subDataType) {
  // Numbers go out bare: no quotes and nothing to escape.
  switch (dataType) {
    case dtInt8:
    case dtInt16:
    case dtUInt8: AppendInteger(out, VarToInt64Checked(value, INT16_MIN, INT16_MAX, dataType)); return;
    case dtUInt16: AppendInteger(out, VarToInt64Checked(value, 0, UINT16_MAX, dataType)); return;
    case dtInt32:
      // An OID is unsigned: the upper half of its range is no overflow.
      AppendInteger(out, subDataType == dtOID ? VarToInt64Checked(value, 0, UINT32_MAX, dataType)
                                              : VarToInt64Checked(value, INT32_MIN, INT32_MAX, dataType));
      return;
    case dtInt64: AppendInteger(out, VarToInt64(value)); return;
    case dtUInt32: AppendInteger(out, VarToInt64Checked(value, 0, UINT32_MAX, dataType)); return;
    case dtSingle:
    case dtDouble:
    case dtPgNumeric:
    case dtPgSingle:
    case dtPgNumericFloating: {
      bool needsQuotes = false;
      const String text = DoubleText(VarToDouble(value), needsQuotes);
      const bool quoted = needsQuotes && options.Quote;
      if (quoted) out += '\'';
      out += text;
      if (quoted) out += '\'';
      return;
    }
    case dtBcd: out += ScaledText(VarToCurrency(value).Scaled(), 4, true); return;
    case dtFmtBcd: out += BcdToStr(VarToBcd(value), PgWireFormatSettings()); return;
    case dtPgLargeObject: out += PgLargeObjectToText(value); return;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      AppendEscapedBytes(out, BlobBytes(value, dataType, options), dataType == dtBlob, options);
      return;
    default: break;
  }
  const TFormatSettings& wire = PgWireFormatSettings();
  String text;
  switch (dataType) {
    case dtUnknown:
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtWideText:
    case dtWideTextRef:
    case dtFixedAnsiText:
    case dtFixedWideText:
    case dtGuid: {
      // An 8-bit text is read where the variant holds it, not copied first.
      const String* held = value.VType() == varString ? value.Data().VString : nullptr;
      if (!options.Quote && !options.EscapeWithoutQuotes) {
        out += held != nullptr ? *held : VarToStr(value);
        return;
      }
      Encoding* encoding = OptionsEncoding(options);
      if (options.Utf16Source) {
        const TBytes bytes = encoding->GetExactBytesOfWideString(VarToWideStr(value));
        AppendEscapedBytes(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                           false, options);
      } else {
        AppendEscapedBytes(out, encoding->ExactBytesOfText(held != nullptr ? *held : VarToStr(value)), false,
                           options);
      }
      return;
    }
    case dtCurrency:
      text = ScaledText(PgCurrencyToMoney(VarToCurrency(value).Scaled(), options.MoneyFractionDigits),
                        options.MoneyFractionDigits, false);
      break;
    case dtDate:
    case dtPgDate: AppendDate(text, VarToPgDateDays(value)); break;
    case dtTime:
    case dtPgTime:
    case dtPgTimeTZ: {
      const bool withZone = subDataType == dtPgTimeTZ || dataType == dtPgTimeTZ;
      const auto time = VarToPgTime(value, withZone);
      text = TPgTime::ToString(time->Ticks(), withZone, TimeZoneToSend(*time), "HH:NN:SS.ZZZZZZ", &wire);
      break;
    }
    case dtDateTime:
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset:
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
      const auto stamp = VarToPgTimeStamp(value);
      const bool withZone =
          options.WithTimeZone || subDataType == dtPgTimeStampTZ || dataType == dtPgTimeStampTZ;
      const Integer zone = withZone ? TS::LocalOffsetAt(stamp->Days(), stamp->Ticks()) : 0;
      text = TS::FormatDateTime(stamp->Days(), withZone, "YYYY-MM-DD HH:NN:SS.ZZZZZZ", zone, stamp->Ticks(),
                                &wire);
      break;
    }
    case dtBoolean: text = VarToBoolean(value) ? "t" : "f"; break;
    case dtObject: text = PgRowToText(value, options); break;
    case dtCursor: text = PgCursorToText(value, options.Utf16Source); break;
    case dtPgInterval: text = PgIntervalToText(value); break;
    case dtPgGisGeometry: text = PgGisToText(value); break;
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: text = PgGeometricToText(value, dataType); break;
    default: AssertFailed(Format(SPgNoTextForm, {dataType}).c_str());
  }
  // The rendered text is plain ASCII or already in the client encoding.
  AppendEscapedBytes(out, text, false, options);
}

}  // namespace halvoy
