// The dataset service's part of a rowset XML export: column attributes and value texts.
#include <algorithm>

#include "Common/base/DalXml.h"
#include "Common/dataset/DataSetService.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

constexpr const char* SDataTypeNotSupported = "Data type is not supported";
// The largest signed 32-bit value, written as the maximum length of memo and blob columns in place
// of the description's own length.
constexpr const char16_t* kMaxLongLength = u"2147483647";

WideString Number(Integer value) { return AnsiToWide(IntToStr(value)); }

// The first decimal separator of the format settings becomes ".", so the text is the same
// under any locale.
WideString WithDecimalPoint(const String& text) {
  String result = text;
  // Only the first separator is replaced, and a text without one passes unchanged: with a comma as
  // separator, "12,5" becomes "12.5".
  const std::size_t at = result.find(static_cast<char>(FormatSettings().DecimalSeparator));
  if (at != String::npos) result[at] = '.';
  return AnsiToWide(result);
}

// The format pads with spaces, which then become zeros: 2024, 3 and 7 give "2024- 3- 7" and then
// "2024-03-07". Every space is replaced, so neither the format nor the separator may contain one
// that should stay.
WideString ZeroPadded(const char* format, Integer a, Integer b, Integer c, const char* separator) {
  String text = Format(format, {a, separator, b, separator, c});
  std::replace(text.begin(), text.end(), ' ', '0');
  return AnsiToWide(text);
}

WideString DateText(TDateTime value) {
  Word year, month, day;
  DecodeDate(value, year, month, day);
  return ZeroPadded("%4d%s%2d%s%2d", year, month, day, "-");
}

// The text has whole seconds: 9:05:07.250 gives "09:05:07".
WideString TimeText(TDateTime value) {
  Word hour, minute, second, msec;
  DecodeTime(value, hour, minute, second, msec);
  return ZeroPadded("%2d%s%2d%s%2d", hour, minute, second, ":");
}

// Two digits a byte, high half first, so 0x3F gives "3F"; no bytes give an empty text.
WideString HexText(const Byte* bytes, std::size_t count) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  WideString text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

void TDataSetService::WriteDataTypeAttributes(TField* field, const TFieldDesc* desc,
                                              XmlDocumentWriter& writer) {
  // The switch goes by the record store's type, not by the class of the field. For text and byte
  // strings Length is the maximum length; for most numbers Size takes that place and Length
  // becomes the precision. The lambdas below each write one attribute or a fixed group, in the
  // order they are called.
  const Word dataType = desc->DataType();
  const WideString length = Number(desc->Length());
  const WideString size = Number(desc->Size());
  const WideString scale = Number(desc->Scale());
  auto type = [&](const char16_t* name) { writer.WriteAttribute(u"dt:type", name); };
  auto maxLength = [&](const WideString& value) { writer.WriteAttribute(u"dt:maxLength", value); };
  auto dbType = [&](const char16_t* name) { writer.WriteAttribute(u"rs:dbtype", name); };
  auto precision = [&](const WideString& value) { writer.WriteAttribute(u"rs:precision", value); };
  // Depends on the field object as well as the type: a text column is marked long when its field
  // is a blob field, and a fixed one is not marked at all.
  auto isLong = [&] {
    if (field->IsBlob() && !desc->Fixed()) writer.WriteAttribute(u"rs:long", u"true");
  };
  // For a decimal with Length 10 and Scale 2 this writes scale 2 and precision 10, after the size
  // as maximum length.
  auto sizeScalePrecision = [&] {
    maxLength(size);
    writer.WriteAttribute(u"rs:scale", scale);
    precision(length);
  };
  switch (dataType) {
    case dtUnknown:
    case dtVariant: type(u"string"); break;
    case dtAnsiText:
    case dtAnsiTextRef:
      type(u"string");
      maxLength(length);
      dbType(u"str");
      isLong();
      break;
    case dtWideText:
    case dtWideTextRef:
      type(u"string");
      maxLength(length);
      isLong();
      break;
    case dtMemo:
      type(u"string");
      maxLength(kMaxLongLength);
      dbType(u"str");
      isLong();
      break;
    case dtWideMemo:
      type(u"string");
      maxLength(kMaxLongLength);
      isLong();
      break;
    case dtInt8:
      type(u"i1");
      maxLength(size);
      precision(length);
      break;
    case dtInt16:
      type(u"i2");
      maxLength(size);
      // The signed 16, 32 and 64-bit types state the digits of their largest value, whatever the
      // description's Length says: 32767 has 5, 2147483647 has 10 and 9223372036854775807 has 19.
      precision(u"5");
      break;
    case dtInt32:
      type(u"int");
      maxLength(size);
      precision(u"10");
      break;
    case dtInt64:
      type(u"i8");
      maxLength(size);
      precision(u"19");
      break;
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
      type(dataType == dtUInt8 ? u"ui1" : dataType == dtUInt16 ? u"ui2" : u"ui4");
      maxLength(size);
      precision(length);
      break;
    case dtUInt64:
      type(u"ui8");
      maxLength(size);
      precision(u"19");
      break;
    case dtSingle:
    case dtDouble:
    case dtExtended:
      // Either measure alone is enough to choose the wide name. Length 7 with Size 4 is written as
      // "r4", while Length 7 with Size 8 is written as "float", because a four-byte value could
      // not hold it.
      if (desc->Length() > 7 || desc->Size() > 4) {
        type(u"float");
        maxLength(size);
      } else {
        type(u"r4");
        maxLength(u"4");
      }
      precision(length);
      break;
    case dtCurrency:
    case dtBcd:
      type(u"number");
      dbType(u"currency");
      maxLength(size);
      precision(length);
      break;
    case dtFmtBcd:
      type(u"number");
      dbType(u"numeric");
      sizeScalePrecision();
      break;
    case dtDate:
      type(u"date");
      sizeScalePrecision();
      break;
    case dtTime:
      type(u"time");
      sizeScalePrecision();
      break;
    case dtDateTime:
      type(u"datetime");
      dbType(u"variantdate");
      sizeScalePrecision();
      break;
    case dtSqlTimeStamp:
      type(u"datetime");
      dbType(u"timestamp");
      sizeScalePrecision();
      break;
    case dtBoolean:
      type(u"boolean");
      maxLength(size);
      break;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef:
      type(u"bin.hex");
      maxLength(length);
      isLong();
      break;
    case dtBlob:
      type(u"bin.hex");
      maxLength(kMaxLongLength);
      isLong();
      break;
    case dtGuid:
      type(u"uuid");
      // The length of a GUID's text in braces: 32 hexadecimal digits, 4 hyphens and 2 braces.
      maxLength(u"38");
      break;
    // Types without a case, such as dtArray, dtCursor or dtSqlTimeStampOffset, end here before
    // this method has written any attribute.
    default: DatabaseError(SDataTypeNotSupported, DataSet());
  }
  // Unknown and variant columns were written without a length, so they get no fixed-length mark
  // either.
  if (desc->Fixed() && dataType != dtUnknown && dataType != dtVariant) {
    writer.WriteAttribute(u"rs:fixedlength", u"true");
  }
  // The counterpart of rs:nullable in WriteColumnAttributes: a writable field gets one of the two
  // marks, depending on Required, and a read-only field gets neither.
  if (field->Required() && !field->ReadOnly()) writer.WriteAttribute(u"rs:maybenull", u"false");
}

void TDataSetService::WriteColumnAttributes(TField* field, const TFieldDesc* desc, XmlDocumentWriter& writer,
                                            const WideString& columnName) {
  // The base column and the auto-increment mark may still be the server's to tell.
  data_set_->CompleteFieldsInfo();
  // With a columnName, that name identifies the column in the document and the description's own
  // name moves to rs:name; for "c1" and "Order ID" the result is name "c1" and rs:name "Order ID".
  if (!columnName.empty()) {
    writer.WriteAttribute(u"name", columnName);
    writer.WriteAttribute(u"rs:name", AnsiToWide(desc->Name()));
  } else {
    writer.WriteAttribute(u"name", AnsiToWide(desc->Name()));
  }
  writer.WriteAttribute(u"rs:number", Number(desc->FieldNo()));
  // The flags from here on are written only when they hold; a missing attribute is how the
  // opposite is told.
  if (!field->Required() && !field->ReadOnly()) writer.WriteAttribute(u"rs:nullable", u"true");
  if (!field->ReadOnly()) writer.WriteAttribute(u"rs:writeunknown", u"true");
  if (!desc->ActualName().empty()) writer.WriteAttribute(u"rs:basecolumn", AnsiToWide(desc->ActualName()));
  if (desc->IsKey()) writer.WriteAttribute(u"rs:keycolumn", u"true");
  if (desc->IsAutoIncrement()) writer.WriteAttribute(u"rs:autoincrement", u"true");
}

WideString TDataSetService::GetFieldXmlValue(TField* field, const TFieldDesc* desc, bool& freeText) {
  // Set before the switch so that the fixed forms can return directly; only the default branch
  // turns it on.
  freeText = false;
  switch (desc->DataType()) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64: return AnsiToWide(field->AsString());
    case dtSingle:
    case dtExtended:
      // Without a length and scale there is no precision to format by, so the plain conversion is
      // used.
      if (desc->Length() == 0 && desc->Scale() == 0) return WithDecimalPoint(FloatToStr(field->AsFloat()));
      return WithDecimalPoint(FloatToStrF(field->AsFloat(), ffGeneral, desc->Length(), desc->Scale()));
    case dtDouble:
      // Only the scale decides here, since the fixed format needs a number of decimals: with
      // Length 10 and Scale 2, 2.5 gives "2.50".
      if (desc->Scale() == 0) return WithDecimalPoint(FloatToStr(field->AsFloat()));
      return WithDecimalPoint(FloatToStrF(field->AsFloat(), ffFixed, desc->Length(), desc->Scale()));
    case dtCurrency:
    case dtBcd: return WithDecimalPoint(CurrToStr(field->AsCurrency()));
    // The decimal's text follows the locale too; an XML number needs the point all the same.
    case dtFmtBcd: return WithDecimalPoint(BcdToStr(field->AsBCD()));
    case dtDate: return DateText(field->AsDateTime());
    case dtTime: return TimeText(field->AsDateTime());
    case dtDateTime:
    // Date and time are joined by the ISO "T", as in "2024-03-07T09:05:07".
    case dtSqlTimeStamp: return DateText(field->AsDateTime()) + u"T" + TimeText(field->AsDateTime());
    case dtBoolean: return AnsiToWide(BoolToStr(field->AsBoolean(), true));
    // A blob's value is read whole, so a compressed blob gives its plain bytes, not its pieces.
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef:
    case dtBlob: {
      const TBytes bytes = field->AsBytes();
      return HexText(bytes.data(), bytes.size());
    }
    // Takes text and memos, and also GUIDs, variants and unknown types, so their values reach the
    // writer as text to escape.
    default:
      freeText = true;
      // Wide fields are read as wide text, because going through AsString could lose characters
      // the ANSI code page lacks.
      if (Is<TWideStringField>(field) || Is<TWideMemoField>(field)) return field->AsWideString();
      return AnsiToWide(field->AsString());
  }
}

}  // namespace halvoy
