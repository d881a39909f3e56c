// Binary, blob, variant and object fields.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

// --- TBinaryField ---

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  // The starting size of 16 already satisfies CheckTypeSize, which refuses zero and negative
  // sizes.
  SetSizeRaw(16);
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  SetSizeRaw(16);
}

// Zero is refused along with negative sizes, so a binary field has a size of at least 1.
// TBlobField::CheckTypeSize is looser and accepts 0.
void TBinaryField::CheckTypeSize(Integer value) const {
  if (value <= 0) DatabaseError(SInvalidFieldSize);
}

// The dataset hands the value over as a Variant holding a byte array, which is unpacked here. When
// GetData reports no value the result is an empty vector, so a caller that must tell null from
// zero length has to use GetAsVariant.
TBytes TBinaryField::GetAsBytes() const {
  Variant value;
  if (!GetData(&value, false)) return {};
  return VarArrayToBytes(value);
}

// Packs the bytes into a variant array, the same form GetAsBytes unpacks. An empty vector is also
// passed to SetData and is not turned into a Clear.
void TBinaryField::SetAsBytes(const TBytes& value) {
  const Variant v = BytesToVarArray(value.data(), value.size());
  SetData(&v, false);
}

// Each byte becomes one character with no code page conversion, so embedded zero bytes are kept
// and SetAsString can rebuild the same bytes from the result.
String TBinaryField::GetAsString() const {
  const TBytes bytes = GetAsBytes();
  return String(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsString(const String& value) { SetAsBytes(TBytes(value.begin(), value.end())); }

Variant TBinaryField::GetAsVariant() const {
  Variant value;
  if (!GetData(&value, false)) return Null();
  return value;
}

// A byte array is stored as it stands, and a string is first turned into bytes, one per character,
// by SetAsString. Any other kind of value, a number for example, raises SFieldValueError instead
// of being converted.
void TBinaryField::SetVarValue(const Variant& value) {
  if (VarIsByteArray(value)) {
    SetData(&value, false);
  } else if (VarIsStr(value)) {
    SetAsString(VarToStr(value));
  } else {
    DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  }
}

// Shows the class description in place of the content. The flag is ignored, so display text and
// edit text are the same.
void TBinaryField::GetText(String& text, bool) const { text = GetClassDesc(); }

// --- TBlobField ---

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }
// The base constructor has already set ftBlob by the time this body runs, so the call here
// replaces that type. The order of construction makes the most derived class win.
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }
TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftWideMemo); }
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

void TBlobField::CheckTypeSize(Integer value) const {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

// A type outside the blob family is ignored without an error and the field keeps the type it had,
// so a caller that needs to know must check DataType afterwards.
void TBlobField::SetBlobType(TFieldType value) {
  if (IsBlobFieldType(value)) SetDataType(value);
}

// Fetches the whole content from the dataset on each call; the string, byte, size and stream
// readers all go through it. Without a dataset it raises SDataSetMissing. A failed read and an
// empty blob both give an empty string. The const_cast is there because ReadBlobValue takes a
// non-const field.
String TBlobField::ReadBlob() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  String data;
  if (!DataSet()->ReadBlobValue(const_cast<TBlobField*>(this), data)) return {};
  return data;
}

// Common path for everything that stores blob content. It opens a write stream on the dataset,
// writes the bytes once and lets the stream go at the end of the scope. With a count of 0 the
// stream is opened and released without any Write, which is all that Clear does.
void TBlobField::WriteBlob(const void* data, Integer count) {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  TOwned<TStream> stream(DataSet()->CreateBlobStream(this, bmWrite));
  if (!stream) DatabaseErrorFmt(SFieldAccessError, {DisplayName(), "Blob"});
  // A stream that took nothing (a closed one) changed nothing.
  if (count > 0 && stream->Write(data, count) > 0) SetModified(true);
}

// The flag counts only on the record it was set for. If it was set while ActiveRecord was 2, the
// answer is false once ActiveRecord is 3 and true again back at 2, although modified_ never
// changed. Without a dataset the flag alone decides.
bool TBlobField::Modified() const {
  // The ring may have moved to another record without freeing the field buffers.
  return modified_ && (DataSet() == nullptr || modified_record_ == DataSet()->ActiveRecord());
}

// The record is noted only when the flag is raised. Lowering it leaves the old number in
// modified_record_, which does no harm because Modified tests the flag first.
void TBlobField::SetModified(bool value) {
  modified_ = value;
  if (value && DataSet() != nullptr) modified_record_ = DataSet()->ActiveRecord();
}

// Tests the raw flag and not Modified(), so a blob changed on one record is still closed when
// ActiveRecord has moved to another. With Modified() here, that blob would be skipped.
void TBlobField::FreeBuffers() {
  if (!modified_) return;
  if (DataSet() != nullptr) DataSet()->CloseBlob(this);
  modified_ = false;
}

// Reads the complete blob just to measure it, so keep the result instead of calling this in a
// loop. The size is in bytes: a wide memo of 5 UTF-16 units gives 10.
Integer TBlobField::BlobSize() const { return static_cast<Integer>(ReadBlob().size()); }

// Loads from the stream's current position to its end: with Size 100 and Position 40 it takes 60
// bytes. Position must not lie past Size, because the difference becomes an unsigned length. Only
// the number of bytes Read reports is stored, so a short read does not add the zero padding of the
// buffer.
void TBlobField::LoadFromStream(TStream* stream) {
  String data(static_cast<std::size_t>(stream->Size() - stream->Position()), '\0');
  const Integer read = data.empty() ? 0 : stream->Read(data.data(), static_cast<Integer>(data.size()));
  WriteBlob(data.data(), read);
}

// Writes at the stream's current position and does not rewind it. An empty blob writes nothing.
void TBlobField::SaveToStream(TStream* stream) const {
  const String data = ReadBlob();
  if (!data.empty()) stream->Write(data.data(), static_cast<Integer>(data.size()));
}

// Goes through WriteBlob, so a field without a dataset raises SDataSetMissing here.
void TBlobField::Clear() { WriteBlob(nullptr, 0); }

// After a change on the active record the content decides: no bytes means null. This costs a full
// read of the blob. Otherwise the base class gives the answer.
bool TBlobField::GetIsNull() const {
  if (Modified()) return ReadBlob().empty();
  return TField::GetIsNull();
}

String TBlobField::GetAsString() const { return ReadBlob(); }
void TBlobField::SetAsString(const String& value) {
  WriteBlob(value.data(), static_cast<Integer>(value.size()));
}
// Treats the bytes as ANSI text. TWideMemoField overrides this pair because its bytes are already
// UTF-16 and must not be converted again.
WideString TBlobField::GetAsWideString() const { return AnsiToWide(ReadBlob()); }
void TBlobField::SetAsWideString(const WideString& value) { SetAsString(WideToAnsi(value)); }

TBytes TBlobField::GetAsBytes() const {
  const String data = ReadBlob();
  return TBytes(data.begin(), data.end());
}

void TBlobField::SetAsBytes(const TBytes& value) {
  WriteBlob(value.data(), static_cast<Integer>(value.size()));
}

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(ReadBlob());
}

// Byte arrays keep their exact bytes, and everything else is stored as its string form. Unlike
// TBinaryField::SetVarValue, there is no branch here that refuses other types.
void TBlobField::SetVarValue(const Variant& value) {
  if (VarIsByteArray(value))
    SetAsBytes(VarArrayToBytes(value));
  else
    SetAsString(VarToStr(value));
}

void TBlobField::GetText(String& text, bool) const { text = GetClassDesc(); }

// The blob holds UTF-16 units, so two bytes make one. An odd last byte is dropped: 7 bytes give 3
// units and 6 bytes are copied. The copy uses memcpy because a byte string need not be aligned for
// 16-bit access.
WideString TWideMemoField::GetAsWideString() const {
  const String data = ReadBlob();
  WideString text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  return text;
}

// WriteBlob counts bytes, hence the doubling: 3 units are written as 6 bytes, with no terminator.
void TWideMemoField::SetAsWideString(const WideString& value) {
  WriteBlob(value.data(), static_cast<Integer>(value.size() * 2));
}

// Narrow text is converted from the wide form. The inherited version would return the raw UTF-16
// bytes as if they were ANSI characters.
String TWideMemoField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
void TWideMemoField::SetAsString(const String& value) { SetAsWideString(AnsiToWide(value)); }

// Returns a wide string variant, where the inherited version would wrap the raw bytes in a narrow
// one.
Variant TWideMemoField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(GetAsWideString());
}

void TWideMemoField::SetVarValue(const Variant& value) { SetAsWideString(VarToWideStr(value)); }

// --- TVariantField ---

TVariantField::TVariantField(TComponent* owner) : TField(owner) { SetDataType(ftVariant); }

Variant TVariantField::GetAsVariant() const {
  Variant value;
  if (!GetData(&value)) return Null();
  return value;
}

// The typed setters below all end here, and the variant keeps the type they pass in.
// SetAsInteger(5) stores an integer and not the text "5"; the getters convert on each read.
void TVariantField::SetVarValue(const Variant& value) { SetData(&value); }
String TVariantField::GetAsString() const { return VarToStr(GetAsVariant()); }
void TVariantField::SetAsString(const String& value) { SetVarValue(Variant(value)); }
Integer TVariantField::GetAsInteger() const { return VarToInteger(GetAsVariant()); }
void TVariantField::SetAsInteger(Integer value) { SetVarValue(Variant(value)); }
Int64 TVariantField::GetAsLargeInt() const { return VarToInt64(GetAsVariant()); }
// The cast picks the long long constructor of Variant, whatever type Int64 stands for.
void TVariantField::SetAsLargeInt(Int64 value) { SetVarValue(Variant(static_cast<long long>(value))); }
Double TVariantField::GetAsFloat() const { return VarToDouble(GetAsVariant()); }
void TVariantField::SetAsFloat(Double value) { SetVarValue(Variant(value)); }
bool TVariantField::GetAsBoolean() const { return VarToBoolean(GetAsVariant()); }
void TVariantField::SetAsBoolean(bool value) { SetVarValue(Variant(value)); }
TDateTime TVariantField::GetAsDateTime() const { return VarToDateTime(GetAsVariant()); }
// VarFromDateTime marks the value as a date. Building a Variant straight from it could pick the
// floating-point constructor and lose that.
void TVariantField::SetAsDateTime(TDateTime value) { SetVarValue(VarFromDateTime(value)); }

// --- Object fields ---

TObjectField::TObjectField(TComponent* owner) : TField(owner), fields_(Create<TFields>(nullptr)) {
  object_field_ = true;
  fields_->SetParentField(this);
}

TObjectField::~TObjectField() = default;

// The child fields are cleared first, while this object is still whole, because they are tied to
// it as their parent. The base teardown must come after.
void TObjectField::BeforeDestruction() {
  fields_->Clear();
  TField::BeforeDestruction();
}

void TObjectField::Bind(bool binding) { TField::Bind(binding); }

// The result is a zero-based array with one variant per child, so 3 children give bounds 0 to 2
// and a null child stays Null in its slot. A field with no children counts as null and returns
// early, before the bounds would become 0 and -1.
Variant TObjectField::GetAsVariant() const {
  if (IsNull()) return Null();
  const Integer count = fields_->Count();
  Variant result = VarArrayCreate({0, count - 1}, varVariant);
  for (Integer i = 0; i < count; ++i) VarArrayPut(result, fields_->Fields(i)->AsVariant(), {i});
  return result;
}

// Elements are matched to children by position, whatever the array's lower bound. With bounds 1 to
// 2 and three children, the first two are set from elements 1 and 2 and the third keeps its value.
// Surplus elements are ignored. If a child rejects its element, the children before it have
// already been changed.
void TObjectField::SetVarValue(const Variant& value) {
  if (!VarIsArray(value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  const Integer low = VarArrayLowBound(value, 1);
  const Integer high = VarArrayHighBound(value, 1);
  for (Integer i = 0; i < fields_->Count() && low + i <= high; ++i)
    fields_->Fields(i)->SetAsVariant(VarArrayGet(value, {low + i}));
}

String TObjectField::GetAsString() const { return GetClassDesc(); }

// An object is null only when all of its children are, so a single non-null child makes it
// non-null. An empty child list gives true.
bool TObjectField::GetIsNull() const {
  for (Integer i = 0; i < fields_->Count(); ++i)
    if (!fields_->Fields(i)->IsNull()) return false;
  return true;
}

TADTField::TADTField(TComponent* owner) : TObjectField(owner) { SetDataType(ftADT); }
TArrayField::TArrayField(TComponent* owner) : TObjectField(owner) {
  SetDataType(ftArray);
  SetSizeRaw(10);
}
TReferenceField::TReferenceField(TComponent* owner) : TObjectField(owner) { SetDataType(ftReference); }
TDataSetField::TDataSetField(TComponent* owner) : TObjectField(owner) { SetDataType(ftDataSet); }

// The nested dataset is told to let go before this field is torn down; otherwise it would be left
// pointing at a destroyed field.
void TDataSetField::BeforeDestruction() {
  if (nested_data_set_ != nullptr) nested_data_set_->DetachDataSetField();
  TObjectField::BeforeDestruction();
}

// Picks the class to create for a data type. Several types can share one class, and a type without
// a class gives nullptr, so callers must test the result.
TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar: return FieldClass<TStringField>();
    case ftSmallint: return FieldClass<TSmallintField>();
    case ftInteger: return FieldClass<TIntegerField>();
    case ftWord: return FieldClass<TWordField>();
    case ftBoolean: return FieldClass<TBooleanField>();
    case ftFloat: return FieldClass<TFloatField>();
    case ftCurrency: return FieldClass<TCurrencyField>();
    case ftBCD: return FieldClass<TBCDField>();
    case ftDate: return FieldClass<TDateField>();
    case ftTime: return FieldClass<TTimeField>();
    case ftDateTime: return FieldClass<TDateTimeField>();
    case ftBytes: return FieldClass<TBytesField>();
    case ftVarBytes: return FieldClass<TVarBytesField>();
    case ftAutoInc: return FieldClass<TAutoIncField>();
    // The exact type is not carried by the class: the TBlobField constructor sets ftBlob, so a
    // field made for ftOraBlob has to be given that type afterwards, for example through
    // SetBlobType.
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return FieldClass<TBlobField>();
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return FieldClass<TMemoField>();
    case ftGraphic: return FieldClass<TGraphicField>();
    case ftWideString:
    case ftFixedWideChar: return FieldClass<TWideStringField>();
    case ftLargeint: return FieldClass<TLargeintField>();
    case ftADT: return FieldClass<TADTField>();
    case ftArray: return FieldClass<TArrayField>();
    case ftReference: return FieldClass<TReferenceField>();
    case ftDataSet: return FieldClass<TDataSetField>();
    case ftVariant: return FieldClass<TVariantField>();
    case ftGuid: return FieldClass<TGuidField>();
    case ftTimeStamp: return FieldClass<TSQLTimeStampField>();
    case ftFMTBcd: return FieldClass<TFMTBCDField>();
    case ftWideMemo: return FieldClass<TWideMemoField>();
    default: return nullptr;
  }
}

}  // namespace halvoy
