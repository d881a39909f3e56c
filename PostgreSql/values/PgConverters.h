// The value converters: one value between a wire form of the protocol (binary or text) and a
// record-store field buffer, blob or value object; parameters from variants into the send buffer.
#pragma once

#include <cstring>

#include "Common/CommonConsts.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TPgBufferProvider;
class TPgSQLNet;
class TBlob;
class TSharedObject;
class Encoding;
class Variant;

// What the converters take from the connection's settings; the connection fills one per session.
struct TPgValueSettings {
  bool IntegerDateTimes = true;  // the server parameter integer_datetimes
  bool MoneyIs64Bit = true;      // servers 8.3 and later
  // Decimals of the server's money unit (lc_monetary): 2 for dollars, 0 for the Korean won.
  Integer MoneyFractionDigits = 2;
  bool UuidWithBraces = false;
  // The server's DateStyle as an order and a style code (kPgOrder*, kPgStyle*).
  Integer DateOrder = kPgOrderYMD;
  Integer DateStyle = kPgStyleISO;
  bool ByteaHexOutput = true;
  // The server's encoding is the client's: octal escapes then stand for the same bytes.
  bool ClientIsServerEncoding = true;
  // The client encoding, for the strings inside composite values (not owned; nullptr: the ANSI
  // code page).
  Encoding* ClientEncoding = nullptr;
};

// A value object taken from a parameter variant: used directly when the variant held one, else
// created here and released when this goes.
template <class T>
class TPgObjectRef {
 public:
  TPgObjectRef(T* object, bool created) noexcept : object_(object), created_(created) {}
  TPgObjectRef(TPgObjectRef&& other) noexcept : object_(other.object_), created_(other.created_) {
    other.object_ = nullptr;
  }
  TPgObjectRef(const TPgObjectRef&) = delete;
  TPgObjectRef& operator=(const TPgObjectRef&) = delete;
  ~TPgObjectRef() {
    if (created_ && object_ != nullptr) object_->Release();
  }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* Get() const noexcept { return object_; }
  bool Created() const noexcept { return created_; }

 private:
  T* object_;
  bool created_;
};

// The value object a variant holds, of class T; nullptr when it holds none, EConvertError "Cannot
// convert type" when it holds another class.
template <class T>
T* PgHeldObject(const Variant& value) {
  if (value.VType() != varByRef) return nullptr;
  TSharedObject* obj = TSharedObject::FromVariant(value);
  if (obj == nullptr) return nullptr;
  if (!Is<T>(obj)) throw EConvertError(SCannotConvertType);
  return static_cast<T*>(obj);
}

// A returned column's value as the field a record set makes of the column holds it: the step
// both wire forms share on their way into an output parameter.
struct TPgReturnedValue {
  Word FieldType = 0;
  // Money: its count of the server's units (Int64), read exactly. Bytes: a string of them. A
  // value object: a reference to it (not owned).
  Variant Value;
};

// What the binary and text converters share.
class TPgBufferConverter : public TObject {
  HALVOY_CLASS(TPgBufferConverter, TObject)
 public:
  // size bytes (not null) of a returned value in its wire form, read as a field of fieldType
  // (subDataType the column's type code); a value-object field reads into object, the caller's.
  // wideText reads a text in UTF-16 whatever the field's width, so that a wide parameter keeps
  // what the 8-bit code page cannot hold.
  static TPgReturnedValue ReadReturnedValue(TPgBufferProvider& provider, Integer size, bool binary,
                                            const TPgValueSettings& settings, Word columnType, Word fieldType,
                                            TSharedObject* object, bool wideText = false);
  // Whether a parameter of the data type holds UTF-16 text.
  static bool IsWideTextType(Word dataType);
  // The value an output parameter of paramType takes: bytes decoded, texts in the parameter's
  // width (fixed ones trimmed under trimFixed), numbers and date-times converted, money exactly
  // into a FmtBcd, a boolean from a number or a word; EConvertError where none fits.
  static Variant ReturnedToParam(const TPgReturnedValue& value, const TPgValueSettings& settings,
                                 bool trimFixed, Word paramType);
  // A returned number or text as an integer of [min, max]; a fraction, other text or a value out
  // of range raises EConvertError naming dataType.
  static Int64 ReturnedToInteger(const TPgReturnedValue& value, const TPgValueSettings& settings, Int64 min,
                                 Int64 max, Word dataType);
  // The server's day number of a date-time number, an SQL timestamp, a value object or a text
  // (order 2, style 0); no object is made for it.
  static Integer VarToPgDateDays(const Variant& value);
  static TPgObjectRef<TPgTime> VarToPgTime(const Variant& value, bool withTimeZone);
  static TPgObjectRef<TPgTimeStamp> VarToPgTimeStamp(const Variant& value);

  // Whether an output parameter of data type param may take a returned field of data type field.
  static bool IsOutputParamTypeCompatible(Word param, Word field);
  // "precision,scale" (or one integer and 0).
  static void ParseIntPair(const String& text, Integer& first, Integer& second);

  // The variant's integer; EConvertError "Value %s is out of range for data type %d" outside.
  static Int64 VarToInt64Checked(const Variant& value, Int64 min, Int64 max, Word dataType);
  // The zone a time is sent with: the one it was read or made with, else the local one.
  static Integer TimeZoneToSend(const TPgTime& time) {
    return time.TimeZoneOffset() == kPgNoTimeZone ? time.GetTimeZoneOffset() : time.TimeZoneOffset();
  }
  // An 8-bit text value of size wire bytes into dest with a zero after it, as either form reads
  // it (trailing blanks cut when trimFixed); size becomes its character count. The record set
  // takes its string columns this way, with no choice among the data types per value.
  static void ReadAnsiText(TPgBufferProvider& provider, Integer& size, bool trimFixed, char* dest);
  // A fetched value as the blob's whole content, kept as the record's original: the write leaves
  // no rollback behind, so cancelling an edit of the record cannot empty it.
  static void FillBlob(TBlob* blob, const void* data, Integer size);

 protected:
  // Strings, long texts and UUID texts, alike in both forms (binary jsonb has a version byte);
  // false for other data types, which are left unread.
  static bool ReadTextValue(TPgBufferProvider& provider, Integer& size, const TPgValueSettings& settings,
                            bool trimFixed, Word subDataType, Word dataType, void* dest, bool binary);
  // The length of a binary text value after jsonb's format version, which is taken here;
  // EConvertError (the value's bytes taken) for a version other than 1.
  static Integer JsonTextLength(TPgBufferProvider& provider, Integer size, Word subDataType, Word dataType);
  // The kinds read through the hook points; false for another data type.
  static bool ReadHookedValue(const Byte* bytes, Integer size, bool textForm,
                              const TPgValueSettings& settings, Word dataType, void* dest);
  // The object in a field's value slot.
  template <class T>
  static T* SlotObject(void* dest) {
    T* obj;
    std::memcpy(&obj, dest, sizeof obj);
    Assert(obj != nullptr, "A value object slot is empty");
    return obj;
  }
};

class TPgBinaryConverter : public TPgBufferConverter {
  HALVOY_CLASS(TPgBinaryConverter, TPgBufferConverter)
 public:
  // Reads one non-null value of size wire bytes into dest (a field buffer, or for blobs and
  // value objects the slot holding the object); size becomes the stored length where the type
  // keeps one (bytes, characters for UTF-16). A damaged value raises EConvertError after all of
  // its bytes are taken, so the row stays in step.
  static void ReadValue(TPgBufferProvider& provider, Integer& size, const TPgValueSettings& settings,
                        bool trimFixed, Word subDataType, Word dataType, void* dest);
  // Writes a parameter with its 32-bit length (-1 for null); the text of strings in the net's
  // client encoding. EConvertError for a data type without a binary form.
  static void WriteValue(const Variant& value, TPgSQLNet& net, bool uuidBinary,
                         const TPgValueSettings& settings, TObject* objectType, Word subDataType,
                         Word dataType);
};

// How ValueToText renders, as its four callers set it: parameters inlined into a statement
// (Quote, WithTimeZone), text COPY (EscapeWithoutQuotes), dump literals (Quote) and composite
// text (none of the three).
struct TPgTextOptions {
  Encoding* ClientEncoding = nullptr;  // not owned; nullptr: the ANSI code page
  bool WithTimeZone = false;
  bool PrefixAllowed = true;  // E'' strings (servers 8.2 and later)
  bool EscapeWithoutQuotes = false;
  bool Quote = false;
  bool Octal = false;  // the server encoding is UTF8
  bool Utf16Source = false;
  // Bytes above 126 of a text are escaped only when the server reads them in the encoding they
  // travel in; otherwise an escape would stand for a byte of the wrong encoding.
  bool ClientIsServerEncoding = true;
  Integer MoneyFractionDigits = 2;
};

class TPgTextConverter : public TPgBufferConverter {
  HALVOY_CLASS(TPgTextConverter, TPgBufferConverter)
 public:
  // As TPgBinaryConverter::ReadValue, for size bytes of text; dates follow the server's
  // DateStyle in settings.
  static void ReadValue(TPgBufferProvider& provider, Integer& size, const TPgValueSettings& settings,
                        bool trimFixed, Word subDataType, Word dataType, void* dest);
  // The value as server text, quoted and escaped as the options say; the bytes are in the
  // client encoding.
  static String ValueToText(const Variant& value, Word dataType, const TPgTextOptions& options,
                            Word subDataType = 0);
  // The same appended to out: a caller writing many values keeps one buffer.
  static void AppendValueText(String& out, const Variant& value, Word dataType, const TPgTextOptions& options,
                              Word subDataType = 0);
  // The escaping step alone, over bytes in the client encoding.
  static String EscapeBytes(std::string_view bytes, bool bytea, const TPgTextOptions& options);
  static void AppendEscapedBytes(String& out, std::string_view bytes, bool bytea,
                                 const TPgTextOptions& options);
};

// The bytes of a one-dimensional byte array; EConvertError "Cannot convert type" for any other array.
TBytes PgByteArrayBytes(const Variant& value);

// Money in the server's unit: a count of 10^-digits; round half to even.
Double PgMoneyToDouble(Int64 units, Integer digits);
Int64 PgCurrencyToMoney(Int64 currencyScaled, Integer digits);

// A float4 as the double of its shortest decimal form, the server's: 0.01f reads 0.01, not
// 0.0099999998, and 99999992f 99999990 (9.999999e+07), not its exact digits. NaN and the
// infinities stay as they are.
Double PgFloat4ToDouble(Single value);

// Hook points of the value kinds held in objects of their own (PgValueHooks.cpp). Readers get
// the value's bytes, writers the net.
void ReadPgIntervalValue(const Byte* bytes, Integer size, bool textForm, const TPgValueSettings& settings,
                         void* dest);
void ReadPgGeometricValue(const Byte* bytes, Integer size, bool textForm, Word subDataType, void* dest);
void ReadPgLargeObjectValue(const Byte* bytes, Integer size, bool textForm, void* dest);
void ReadPgRowValue(const Byte* bytes, Integer size, bool textForm, const TPgValueSettings& settings,
                    void* dest);
void ReadPgCursorValue(const Byte* bytes, Integer size, bool textForm, void* dest);
void ReadPgGisValue(const Byte* bytes, Integer size, bool textForm, void* dest);
void WritePgIntervalValue(const Variant& value, TPgSQLNet& net, const TPgValueSettings& settings);
void WritePgGeometricValue(const Variant& value, TPgSQLNet& net, Word subDataType);
void WritePgLargeObjectValue(const Variant& value, TPgSQLNet& net);
void WritePgRowValue(const Variant& value, TPgSQLNet& net, const TPgValueSettings& settings,
                     TObject* objectType);
void WritePgGisValue(const Variant& value, TPgSQLNet& net);
// The server text of those kinds, before escaping.
String PgIntervalToText(const Variant& value);
String PgGeometricToText(const Variant& value, Word subDataType);
String PgLargeObjectToText(const Variant& value);
// A row's composite text in the options' client encoding.
String PgRowToText(const Variant& value, const TPgTextOptions& options);
String PgCursorToText(const Variant& value, bool utf16Source);
String PgGisToText(const Variant& value);

}  // namespace halvoy
