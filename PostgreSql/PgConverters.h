// The value converters: one value between a wire form of the protocol (binary or text) and a
// record-store field buffer, blob or value object; parameters from variants into the send buffer.
#pragma once

#include "PostgreSql/PgTimeStamp.h"

namespace halvoy {

class TPgBufferProvider;
class TPgSQLNet;
class TBlob;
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

// What the binary and text converters share.
class TPgBufferConverter : public TObject {
  HALVOY_CLASS(TPgBufferConverter, TObject)
 public:
  // A date-time number, an SQL timestamp, a value object or a text (order 2, style 0).
  static TPgObjectRef<TPgDate> VarToPgDate(const Variant& value);
  static TPgObjectRef<TPgTime> VarToPgTime(const Variant& value, bool withTimeZone);
  static TPgObjectRef<TPgTimeStamp> VarToPgTimeStamp(const Variant& value);

  // Whether an output parameter of data type param may take a returned field of data type field.
  static bool IsOutputParamTypeCompatible(Word param, Word field);
  // "precision,scale" (or one integer and 0).
  static void ParseIntPair(const String& text, Integer& first, Integer& second);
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
  static void WriteValue(const Variant& value, TPgSQLNet& net, bool uuidBinary, const TPgValueSettings& settings,
                         TObject* objectType, Word subDataType, Word dataType);
};

// Money in the server's unit: a count of 10^-digits; round half to even.
Double PgMoneyToDouble(Int64 units, Integer digits);
Int64 PgCurrencyToMoney(Int64 currencyScaled, Integer digits);

// Hook points of the value kinds whose objects come later; each raises "not yet supported"
// until its value kind is built. Readers get the value's bytes, writers the net.
void ReadPgIntervalValue(const Byte* bytes, Integer size, const TPgValueSettings& settings, void* dest);
void ReadPgGeometricValue(const Byte* bytes, Integer size, Word subDataType, void* dest);
void ReadPgLargeObjectValue(const Byte* bytes, Integer size, void* dest);
void ReadPgRowValue(const Byte* bytes, Integer size, const TPgValueSettings& settings, void* dest);
void ReadPgCursorValue(const Byte* bytes, Integer size, void* dest);
void ReadPgGisValue(const Byte* bytes, Integer size, void* dest);
void WritePgIntervalValue(const Variant& value, TPgSQLNet& net, const TPgValueSettings& settings);
void WritePgGeometricValue(const Variant& value, TPgSQLNet& net, Word subDataType);
void WritePgLargeObjectValue(const Variant& value, TPgSQLNet& net);
void WritePgRowValue(const Variant& value, TPgSQLNet& net, const TPgValueSettings& settings, TObject* objectType);
void WritePgGisValue(const Variant& value, TPgSQLNet& net);

}  // namespace halvoy
