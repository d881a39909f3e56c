/*
 * Keeps one composite value in a single byte buffer: a slot per attribute at the offset its row
 * type gave it, then a null byte per attribute. A slot is a scalar, a string with its 16-bit
 * length, or a pointer to an object the row holds. The row type must be complete first and stay
 * so, since freeing reads the same layout. Find resolves a path and AtIndex an index to a TFound,
 * through which ValueAt reads and SetAt, TextAt and StoreString write. Text and binary forms take
 * the attributes in order and recurse into nested rows.
 */
#include "PostgreSql/values/PgRow.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "PostgreSql/protocol/PgBytesProvider.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "PostgreSql/values/PgInterval.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgAttribute, TAttribute)
HALVOY_CLASS_IMPL(TPgRowType, TPgType)
HALVOY_CLASS_IMPL(TPgRow, TDBObject)

namespace {

// A null byte is 255 for null and 0 for a value. Setting null leaves a scalar's old bytes in the
// slot, so readers must look at the null byte first.
constexpr Byte kNullByte = 255;
constexpr Integer kLenSize = 2;  // the 16-bit length before a string's characters or pointer

// Says which slots hold an object pointer. Buffer, FreeBuffer, AssignRow, ValueAt and SetAt go by
// this answer, so a new object kind must be known here and in CreatePgValueObject alike.
bool IsObjectKind(Word dataType) {
  switch (dataType) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtObject:
    case dtCursor:
    case dtPgLargeObject: return true;
    default: return IsPgValueObjectType(dataType);
  }
}

bool IsBlobKind(Word dataType) { return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo; }

// The range test relies on the string kinds being numbered together, from dtAnsiText to
// dtWideTextRef.
bool IsStringKind(Word dataType) { return dataType >= dtAnsiText && dataType <= dtWideTextRef; }
bool IsWideKind(Word dataType) { return dataType == dtWideText || dataType == dtWideTextRef; }
// These slots hold the length and a pointer to characters allocated with new[], which the row
// frees.
bool IsOutOfLine(Word dataType) { return dataType == dtAnsiTextRef || dataType == dtWideTextRef; }

// Copies the bytes because slots are packed without padding: after a 2-byte attribute an Int64
// starts at offset 2, where a direct read would be misaligned.
template <class T>
T Load(const Byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The type of the argument sets how many bytes are written, so callers cast to the exact slot type
// and name Byte* when storing nullptr.
template <class T>
void Put(Byte* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

TSharedObject* SlotOf(const Byte* data) { return Load<TSharedObject*>(data); }

template <class T>
T* As(TSharedObject* obj) {
  return Is<T>(obj) ? static_cast<T*>(obj) : nullptr;
}

void AssignCursor(TPgRefCursor& to, const TPgRefCursor& from) {
  to.AssignCursor(from.Connection(), from.CursorName());
}

[[noreturn]] void InvalidRow() { throw EConvertError(SPgInvalidRowString); }

template <class S>
S DecodeAs(Encoding* encoding, std::string_view t) {
  const auto* p = reinterpret_cast<const Byte*>(t.data());
  if constexpr (std::is_same_v<S, WideString>) {
    return DecodeWideText(encoding, p, static_cast<Integer>(t.size()));
  } else {
    return DecodeText(encoding, p, static_cast<Integer>(t.size()));
  }
}

// A value of the composite text: quoted when empty or holding a blank, a quote, a bracket, a
// comma or a backslash, with quotes and backslashes escaped.
void AppendQuoted(String& out, const String& value) {
  // An empty value needs its quotes, as nothing between two commas reads as null: (,"") is a null
  // and an empty string.
  bool quote = value.empty();
  for (char c : value)
    if (c == ' ' || c == '"' || c == '(' || c == ')' || c == ',' || c == '\\') quote = true;
  if (!quote) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

bool IsGeometricKind(Word dataType) {
  return (dataType >= dtPgPoint && dataType <= dtPgCircle) || dataType == dtPgLine;
}

// The server's text of a value kept in a string attribute whose binary form is not its text (a
// uuid, bits, an interval, a geometric or PostGIS value); false for types sent as their text.
bool BinaryAsText(Word subType, std::string_view value, const TPgValueSettings& settings, String& text) {
  static const char* digits = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const Byte*>(value.data());
  text.clear();
  if (subType == dtGuid) {
    if (value.size() != 16) InvalidRow();
    for (size_t i = 0; i < 16; ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
      text += digits[bytes[i] >> 4];
      text += digits[bytes[i] & 15];
    }
    return true;
  }
  if (subType == dtPgBit || subType == dtPgVarBit) {
    // The first four bytes are the bit count; a count of 10 must be followed by (10 + 7) / 8 = 2
    // bytes.
    if (value.size() < 4) InvalidRow();
    const Cardinal bits =
        (Cardinal(bytes[0]) << 24) | (Cardinal(bytes[1]) << 16) | (Cardinal(bytes[2]) << 8) | bytes[3];
    // Counted wide: a count near the 32-bit limit must not wrap to a small byte count.
    if ((uint64_t{bits} + 7) / 8 != value.size() - 4) InvalidRow();
    // Bits run from the high end of each byte: a count of 3 and the byte 0xA0 read as 101.
    for (Cardinal i = 0; i < bits; ++i) text += (bytes[4 + i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return true;
  }
  if (subType == dtPgGisGeometry) {
    for (const Byte b : std::string_view(value)) {
      text += "0123456789ABCDEF"[b >> 4];
      text += "0123456789ABCDEF"[b & 15];
    }
    return true;
  }
  if (subType != dtPgInterval && !IsGeometricKind(subType)) return false;
  TSharedObject* object = CreatePgValueObject(subType, nullptr);
  const std::unique_ptr<TSharedObject, void (*)(TSharedObject*)> guard(object, ReleaseShared);
  TPgBytesProvider one(value, Encoding::Default());
  Integer size = static_cast<Integer>(value.size());
  TPgBinaryConverter::ReadValue(one, size, settings, false, subType, subType, &object);
  if (auto* interval = As<TPgInterval>(object)) {
    text = interval->GetAsString();
  } else {
    text = static_cast<TPgGeometric*>(object)->GetAsString();
  }
  return true;
}

// A bit string ("0101") in the binary form: the bit count, then the bits from the high end.
void WriteBits(TPgSQLNet& net, const String& bits) {
  // For 101 this builds the single byte 0xA0 and sends length 5, bit count 3 and that byte. Each
  // character is checked before anything is written here, so a bad one sends no part of the value.
  std::vector<Byte> bytes((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != '0' && bits[i] != '1') throw EConvertError(SCannotConvertType);
    if (bits[i] == '1') bytes[i / 8] |= static_cast<Byte>(0x80 >> (i % 8));
  }
  net.WriteInt32(static_cast<Integer>(4 + bytes.size()));
  net.WriteInt32(static_cast<Integer>(bits.size()));
  if (!bytes.empty()) net.WriteBuffer(bytes.data(), 0, static_cast<Integer>(bytes.size()));
}

}  // namespace

// ---- the type ----

void TPgRowType::BeginAttributes() {
  ClearAttributes();
  // Must go back to 0, as AddPgAttribute takes Size() as the offset of the next attribute.
  SetSize(0);
  buffer_size_ = 0;
}

Integer TPgRowType::AttributeBufferSize(Word dataType, Word length) {
  // The sizes must agree with the types SetAt stores and ValueAt loads. An inline string has its
  // length and a terminator: 10 characters take 2 + 10 + 1 = 13 bytes as ANSI and 2 + 2 * 11 = 24
  // as wide text.
  switch (dataType) {
    case dtAnsiText: return kLenSize + length + 1;
    case dtWideText: return kLenSize + 2 * (length + 1);
    case dtAnsiTextRef:
    case dtWideTextRef: return kLenSize + static_cast<Integer>(kRefSize);
    case dtInt16:
    case dtBoolean: return 2;
    case dtInt32: return 4;
    case dtInt64:
    case dtDouble:
    case dtCurrency:
    case dtBcd:
    case dtDate:
    case dtTime:
    case dtDateTime: return 8;
    case dtFmtBcd: return static_cast<Integer>(sizeof(TBcd));
    default: return static_cast<Integer>(kRefSize);
  }
}

TPgAttribute* TPgRowType::AddPgAttribute(const String& name, Cardinal typeOid, Word dataType,
                                         Word subDataType, Word length, Word scale, TObjectType* objectType) {
  auto* attribute = Create<TPgAttribute>();
  attribute->SetName(name);
  attribute->SetRowTypeOID(typeOid);
  attribute->SetDataType(dataType);
  attribute->SetSubDataType(subDataType);
  attribute->SetLength(length);
  attribute->SetScale(scale);
  attribute->SetFixed(dataType == dtAnsiText || dataType == dtWideText);
  attribute->SetObjectType(objectType);
  attribute->SetSize(AttributeBufferSize(dataType, length));
  // Slots follow each other without gaps: an Int16 and then an Int32 get the offsets 0 and 2 and a
  // row size of 6. The offset is taken before Size() grows below.
  attribute->SetOffset(Size());
  attribute->SetOwner(this);
  AddAttribute(attribute);
  SetSize(Size() + attribute->Size());
  return attribute;
}

void TPgRowType::EndAttributes() {
  SetDataType(dtObject);
  buffer_size_ = Size() + GetAttributeCount();
}

// The caller gets the reference and must release it; Buffer hands it to a slot and BinaryAsText to
// a guard.
TSharedObject* CreatePgValueObject(Word dataType, TObjectType* objectType) {
  switch (dataType) {
    case dtBlob:
    case dtMemo: return Create<TBlob>(false);
    case dtWideMemo: return Create<TBlob>(true);
    case dtObject:
      Assert(Is<TPgRowType>(objectType), "A row attribute needs its row type");
      // The constructor of the inner row builds its own buffer, so a whole tree of nested rows is
      // created at once.
      return Create<TPgRow>(static_cast<TPgRowType*>(objectType));
    case dtPgDate: return Create<TPgDate>();
    case dtPgTime: return Create<TPgTime>();
    case dtPgTimeStamp: return Create<TPgTimeStamp>();
    case dtPgInterval: return Create<TPgInterval>();
    case dtPgGisGeometry: return Create<TPgGisGeometry>();
    case dtCursor: return Create<TPgRefCursor>();
    case dtPgLargeObject: return Create<TPgSQLLargeObject>();
    default: return CreatePgGeometric(dataType);
  }
}

// ---- the row ----

struct TPgRow::TFound {
  // Pointers into a row and its buffer, without ownership: use a TFound before that buffer is
  // freed or the row's type is changed.
  TPgAttribute* attribute;
  TPgRow* row;  // whose buffer holds the attribute
  Integer index;
  Byte* data;
  // The nested-row attributes the path went through, outermost first.
  std::vector<std::pair<TPgRow*, Integer>> parents = {};
  // Null bytes start right after the slots: with a row size of 6, attribute 1 has its byte at 7.
  Byte& NullByte() const { return row->buffer_[row->RowType()->Size() + index]; }
  Word Kind() const { return attribute->DataType(); }
};

TPgRow::TPgRow(TPgRowType* rowType) {
  if (rowType != nullptr) {
    TDBObject::SetObjectType(rowType);
    Buffer();
  }
}

TPgRow::~TPgRow() {
  // The buffer goes first, because FreeBuffer reads the row type to find the strings and objects
  // it must free.
  FreeBuffer();
  ReleaseShared(object_type_);
  object_type_ = nullptr;
}

TPgRowType* TPgRow::RowType() const noexcept { return static_cast<TPgRowType*>(object_type_); }

void TPgRow::SetRowType(TPgRowType* rowType) { SetObjectType(rowType); }

void TPgRow::SetObjectType(TObjectType* value) {
  if (value == object_type_) return;
  Assert(value == nullptr || Is<TPgRowType>(value), "A row's type is a row type");
  // Freed while the old type is still set, since that type describes the slots. The next call of
  // Buffer builds one for the new type.
  FreeBuffer();
  TDBObject::SetObjectType(value);
}

void TPgRow::CheckType() const {
  if (object_type_ == nullptr) throw Exception(SPgRowTypeNotSet);
}

// Builds the buffer when there is none, with the attributes null and an object in each object
// slot. A later call returns the same buffer, so methods call it whenever they need one.
Byte* TPgRow::Buffer() {
  if (buffer_ != nullptr) return buffer_;
  CheckType();
  TPgRowType* type = RowType();
  const Integer size = type->Size();
  const Integer count = type->GetAttributeCount();
  // Sized from the attributes themselves, also for a type whose description was not ended.
  auto buffer = std::make_unique<Byte[]>(static_cast<size_t>(size + count > 0 ? size + count : 1));
  // Zeroed slots make out-of-line string pointers null, which the delete[] in StoreString and
  // FreeBuffer accepts, and give numbers the value 0.
  std::memset(buffer.get(), 0, static_cast<size_t>(size));
  std::memset(buffer.get() + size, kNullByte, static_cast<size_t>(count));
  buffer_ = buffer.release();
  for (Integer i = 0; i < count; ++i) {
    TAttribute* a = type->GetAttribute(i);
    if (!IsObjectKind(a->DataType())) continue;
    TSharedObject* object = CreatePgValueObject(a->DataType(), a->ObjectType());
    // A timestamptz or timetz attribute kept as an object reads and writes its zone.
    if (auto* stamp = As<TCustomPgTimeStamp>(object))
      stamp->SetHasTimeZone(a->SubDataType() == dtPgTimeTZ || a->SubDataType() == dtPgTimeStampTZ);
    // The slot takes over the reference from the creation; the object then stays for the life of
    // the buffer and setters change it in place.
    Put(buffer_ + a->Offset(), object);
  }
  return buffer_;
}

void TPgRow::FreeBuffer() {
  if (buffer_ == nullptr) return;
  TPgRowType* type = RowType();
  for (Integer i = 0; i < type->GetAttributeCount(); ++i) {
    TAttribute* a = type->GetAttribute(i);
    Byte* data = buffer_ + a->Offset();
    if (IsOutOfLine(a->DataType())) {
      delete[] Load<Byte*>(data + kLenSize);
    } else if (IsObjectKind(a->DataType())) {
      ReleaseShared(SlotOf(data));
    }
  }
  delete[] buffer_;
  buffer_ = nullptr;
}

// Null when no attribute has a value, which covers a row without a type, a buffer or attributes.
// The buffer is not built for the question.
bool TPgRow::GetIsNull() {
  if (object_type_ == nullptr || buffer_ == nullptr) return true;
  const Integer size = RowType()->Size();
  for (Integer i = 0; i < RowType()->GetAttributeCount(); ++i)
    if (buffer_[size + i] != kNullByte) return false;
  return true;
}

// Follows a path one component a round, without regard to case: items[0].name is read as ITEMS,
// then ELEMENT, then NAME.
TPgRow::TFound TPgRow::Find(const String& path) {
  CheckType();
  String rest = AnsiUpperCase(path);
  TPgRow* row = this;
  std::vector<std::pair<TPgRow*, Integer>> parents;
  for (;;) {
    rest = TrimLeft(rest);
    String component, after;
    // A bracket pair selects the attribute named ELEMENT; the text between the brackets is not
    // looked at.
    if (!rest.empty() && rest[0] == '[') {
      const size_t close = rest.find(']');
      if (close == String::npos) throw Exception(SAttributeNotFound, {path});
      component = "ELEMENT";
      after = rest.substr(close + 1);
      if (!after.empty() && after[0] == '.') after.erase(0, 1);
    } else {
      const size_t dot = rest.find('.');
      const size_t bracket = rest.find('[');
      if (dot != String::npos && (bracket == String::npos || dot < bracket)) {
        component = rest.substr(0, dot);
        after = rest.substr(dot + 1);
      } else if (bracket != String::npos) {
        component = rest.substr(0, bracket);
        after = rest.substr(bracket);
      } else {
        component = rest;
      }
    }
    TPgRowType* type = row->RowType();
    TPgAttribute* found = nullptr;
    Integer index = 0;
    for (; index < type->GetAttributeCount(); ++index) {
      TAttribute* a = type->GetAttribute(index);
      if (AnsiUpperCase(a->GetName()) == component) {
        found = static_cast<TPgAttribute*>(a);
        break;
      }
    }
    if (found == nullptr) throw Exception(SAttributeNotFound, {path});
    // Buffer() builds a missing buffer here, so looking up a path is enough to create one.
    Byte* data = row->Buffer() + found->Offset();
    if (after.empty()) return {found, row, index, data, std::move(parents)};
    // Only a nested row continues the path here.
    if (found->DataType() != dtObject || SlotOf(data) == nullptr) throw Exception(SAttributeNotFound, {path});
    // Kept so that MarkSet can clear the null bytes of the surrounding rows when the inner value
    // is set.
    parents.emplace_back(row, index);
    row = static_cast<TPgRow*>(SlotOf(data));
    rest = after;
  }
}

bool TPgRow::GetAttrIsNull(const String& path) {
  const TFound at = Find(path);
  return at.NullByte() == kNullByte;
}

void TPgRow::SetAttributeIsNull(const String& path, bool isNull) {
  // Without a buffer the attributes are null already, so nothing is built and the path is not
  // checked.
  if (buffer_ == nullptr) return;
  const TFound at = Find(path);
  at.NullByte() = isNull ? kNullByte : 0;
  if (isNull && IsBlobKind(at.Kind())) static_cast<TBlob*>(SlotOf(at.data))->Clear();
}

// Takes the text as ANSI or as wide characters, the other pointer being null, and converts it when
// the slot is of the other sort.
void TPgRow::StoreString(const TFound& at, const String* ansi, const WideString* wide) {
  const Word kind = at.Kind();
  const Word limit = at.attribute->Length();
  if (IsWideKind(kind)) {
    WideString text = wide != nullptr ? *wide : AnsiToWide(*ansi);
    // An inline attribute has room for its length alone; an out-of-line one is cut at a length it has.
    if ((limit > 0 || kind == dtWideText) && text.size() > limit) text.resize(limit);
    // The length is kept in 16 bits and counts characters for wide text, not bytes; without this
    // test the stored length would wrap.
    if (text.size() > 0xFFFF) throw EConvertError(SPgRowValueTooLong, {at.attribute->GetName()});
    const size_t bytes = 2 * text.size() + 2;
    Byte* target = at.data + kLenSize;
    if (kind == dtWideTextRef) {
      delete[] Load<Byte*>(target);
      // Set to null before new: if the allocation throws, the slot must not keep a freed pointer
      // that FreeBuffer would delete again.
      Put<Byte*>(target, nullptr);
      auto* copy = new Byte[bytes];
      Put(at.data + kLenSize, copy);
      target = copy;
    }
    std::memcpy(target, text.data(), bytes - 2);
    std::memset(target + bytes - 2, 0, 2);
    Put(at.data, static_cast<Word>(text.size()));
  } else {
    String text = ansi != nullptr ? *ansi : WideToAnsi(*wide);
    if ((limit > 0 || kind == dtAnsiText) && text.size() > limit) text.resize(AnsiCutLength(text, limit));
    if (text.size() > 0xFFFF) throw EConvertError(SPgRowValueTooLong, {at.attribute->GetName()});
    Byte* target = at.data + kLenSize;
    if (kind == dtAnsiTextRef) {
      delete[] Load<Byte*>(target);
      Put<Byte*>(target, nullptr);
      auto* copy = new Byte[text.size() + 1];
      Put(at.data + kLenSize, copy);
      target = copy;
    }
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = 0;
    Put(at.data, static_cast<Word>(text.size()));
  }
  at.NullByte() = 0;
}

Variant TPgRow::GetAttributeValue(const String& path, bool objectsByRef) {
  return ValueAt(Find(path), objectsByRef);
}

Variant TPgRow::ValueAt(const TFound& at, bool objectsByRef) {
  if (at.NullByte() == kNullByte) return Null();
  const Byte* data = at.data;
  switch (at.Kind()) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const char* chars = at.Kind() == dtAnsiText ? reinterpret_cast<const char*>(data + kLenSize)
                                                  : Load<const char*>(data + kLenSize);
      return Variant(String(chars, Load<Word>(data)));
    }
    case dtWideText:
    case dtWideTextRef: {
      const Byte* chars = at.Kind() == dtWideText ? data + kLenSize : Load<const Byte*>(data + kLenSize);
      // The characters may start at an odd address, so they are copied as bytes instead of being
      // read as 16-bit characters.
      WideString text(Load<Word>(data), u'\0');
      std::memcpy(text.data(), chars, text.size() * 2);
      return Variant(text);
    }
    case dtInt16: return Variant(static_cast<Integer>(Load<SmallInt>(data)));
    case dtInt32: return Variant(Load<Integer>(data));
    case dtInt64: return Variant(static_cast<long long>(Load<Int64>(data)));
    case dtDouble: return Variant(Load<Double>(data));
    // The forms the converters store: money as a double, numeric as ten-thousandths or a BCD.
    case dtCurrency: return Variant(Load<Double>(data));
    case dtBcd: return Variant(Currency::FromScaled(Load<Int64>(data)));
    case dtFmtBcd: return VarFMTBcdCreate(Load<TBcd>(data));
    case dtDate:
    case dtTime:
    case dtDateTime: return VarFromDateTime(Load<Double>(data));
    case dtBoolean: return Variant(Load<Word>(data) != 0);
    default: break;
  }
  if (!IsObjectKind(at.Kind())) throw EConvertError(SCannotConvertType);
  TSharedObject* obj = SlotOf(data);
  if (obj == nullptr) throw EConvertError(SCannotConvertType);
  // By reference gives the row's own object, so a change made through it changes the row.
  // Otherwise the value is returned as text.
  if (objectsByRef) return TSharedObject::ToVariant(obj);
  if (auto* blob = As<TBlob>(obj))
    return blob->IsUnicode() ? Variant(blob->GetAsWideString()) : Variant(blob->GetAsAnsiString());
  if (auto* row = As<TPgRow>(obj)) return Variant(row->GetAsString());
  if (auto* stamp = As<TCustomPgTimeStamp>(obj)) return Variant(stamp->GetAsString());
  if (auto* interval = As<TPgInterval>(obj)) return Variant(interval->GetAsString());
  if (auto* geometric = As<TPgGeometric>(obj)) return Variant(geometric->GetAsString());
  if (auto* geometry = As<TPgGisGeometry>(obj)) return Variant(geometry->GetAsString());
  if (auto* cursor = As<TPgRefCursor>(obj)) return Variant(cursor->CursorName());
  throw EConvertError(SCannotConvertType);
}

void TPgRow::SetAttributeAsVariant(const String& path, const Variant& value) { SetAt(Find(path), value); }

// For the row's own attributes, so parents stays empty. The index is not checked here; callers
// keep it below the attribute count.
TPgRow::TFound TPgRow::AtIndex(Integer index) {
  auto* a = static_cast<TPgAttribute*>(RowType()->GetAttribute(index));
  return {a, this, index, Buffer() + a->Offset()};
}

void TPgRow::SetAt(const TFound& at, const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value)) {
    at.NullByte() = kNullByte;
    // A null blob is emptied as well, so it does not hold on to its old data.
    if (IsBlobKind(at.Kind())) static_cast<TBlob*>(SlotOf(at.data))->Clear();
    return;
  }
  Byte* data = at.data;
  const Word kind = at.Kind();
  if (IsStringKind(kind)) {
    if (value.VType() == varOleStr) {
      const WideString wide = VarToWideStr(value);
      StoreString(at, nullptr, &wide);
    } else {
      const String ansi = VarToStr(value);
      StoreString(at, &ansi, nullptr);
    }
    return;
  }
  switch (kind) {
    case dtInt16:
      Put(data,
          static_cast<SmallInt>(TPgBufferConverter::VarToInt64Checked(value, INT16_MIN, INT16_MAX, kind)));
      break;
    case dtInt32:
      Put(data,
          static_cast<Integer>(TPgBufferConverter::VarToInt64Checked(value, INT32_MIN, INT32_MAX, kind)));
      break;
    case dtInt64: Put(data, VarToInt64(value)); break;
    case dtDouble: Put(data, VarToDouble(value)); break;
    case dtCurrency: Put(data, static_cast<Double>(VarToDouble(value))); break;
    case dtBcd: Put(data, VarToCurrency(value).Scaled()); break;
    case dtFmtBcd: Put(data, VarToBcd(value)); break;
    case dtDate:
    case dtTime:
    case dtDateTime: Put(data, static_cast<Double>(VarToDateTime(value))); break;
    case dtBoolean: Put(data, static_cast<Word>(VarToBoolean(value) ? 1 : 0)); break;
    default: {
      if (!IsObjectKind(kind)) throw EConvertError(SCannotConvertType);
      TSharedObject* obj = SlotOf(data);
      if (obj == nullptr) throw EConvertError(SCannotConvertType);
      // A by-reference variant carries an object to copy from; other variants are read as text.
      TSharedObject* held = value.VType() == varByRef ? TSharedObject::FromVariant(value) : nullptr;
      if (auto* blob = As<TBlob>(obj)) {
        if (held != nullptr) {
          if (!Is<TBlob>(held)) throw EConvertError(SCannotConvertType);
          // The value may be this very blob, as GetAttributeValue can hand it out by reference; it
          // is then left as it is.
          if (held != blob) blob->Assign(static_cast<TBlob*>(held));
        } else if (blob->IsUnicode()) {
          blob->SetAsWideString(VarToWideStr(value));
        } else {
          blob->SetAsAnsiString(VarToStr(value));
        }
      } else if (auto* row = As<TPgRow>(obj)) {
        if (held != nullptr) {
          if (!Is<TPgRow>(held)) throw EConvertError(SCannotConvertType);
          row->AssignRow(*static_cast<TPgRow*>(held));
        } else {
          row->SetAsString(VarToStr(value));
        }
      } else if (held != nullptr) {
        // A value object of the attribute's own class is copied.
        if (held->ClassType() != obj->ClassType()) throw EConvertError(SCannotConvertType);
        if (auto* stamp = As<TCustomPgTimeStamp>(obj)) stamp->Assign(*static_cast<TCustomPgTimeStamp*>(held));
        if (auto* interval = As<TPgInterval>(obj)) interval->Assign(*static_cast<TPgInterval*>(held));
        if (auto* geometric = As<TPgGeometric>(obj)) geometric->Assign(*static_cast<TPgGeometric*>(held));
        if (auto* geometry = As<TPgGisGeometry>(obj)) geometry->Assign(*static_cast<TPgGisGeometry*>(held));
        if (auto* cursor = As<TPgRefCursor>(obj)) AssignCursor(*cursor, *static_cast<TPgRefCursor*>(held));
      } else if (auto* stamp = As<TCustomPgTimeStamp>(obj)) {
        stamp->SetAsString(VarToStr(value));
      } else if (auto* interval = As<TPgInterval>(obj)) {
        interval->SetAsString(VarToStr(value));
      } else if (auto* geometric = As<TPgGeometric>(obj)) {
        geometric->SetAsString(VarToStr(value));
      } else if (auto* geometry = As<TPgGisGeometry>(obj)) {
        geometry->SetAsString(VarToStr(value));
      } else {
        throw EConvertError(SCannotConvertType);
      }
    }
  }
  // Reached after the store has worked: a conversion that throws leaves the null byte as it was.
  MarkSet(at);
}

void TPgRow::MarkSet(const TFound& at) {
  // Setting CITY inside a null ADDR clears the byte of CITY here and that of ADDR below, or ADDR
  // would still read as null.
  at.NullByte() = 0;
  // A value inside a nested row makes the rows around it values too.
  for (const auto& [row, index] : at.parents) row->buffer_[row->RowType()->Size() + index] = 0;
}

// Gives direct access: value points into the row and holds until the attribute is stored again or
// the buffer is freed. For object kinds it is the address of the slot, so the caller finds an
// object pointer there. The slot is reported for a null attribute too, with isNull set.
void TPgRow::GetAttributeValue(const String& path, void*& value, Word& len, bool& isNull, bool& inPlace) {
  value = nullptr;
  len = 0;
  isNull = true;
  inPlace = true;
  CheckType();
  if (buffer_ == nullptr) return;
  const TFound at = Find(path);
  isNull = at.NullByte() == kNullByte;
  Byte* data = at.data;
  switch (at.Kind()) {
    case dtAnsiText:
    case dtWideText:
      len = Load<Word>(data);
      value = data + kLenSize;
      break;
    case dtAnsiTextRef:
    case dtWideTextRef:
      len = Load<Word>(data);
      value = Load<Byte*>(data + kLenSize);
      break;
    default:
      len = static_cast<Word>(at.attribute->Size());
      value = data;
      break;
  }
}

void TPgRow::SetAttributeValue(const String& path, const void* value, Word len) {
  const TFound at = Find(path);
  const Word kind = at.Kind();
  if (value == nullptr) {
    // A null pointer leaves a blob that holds data untouched; an empty blob, like the other kinds,
    // is marked null.
    if (IsBlobKind(kind) && static_cast<TBlob*>(SlotOf(at.data))->GetSize() > 0) return;
    at.NullByte() = kNullByte;
    return;
  }
  switch (kind) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const String text(static_cast<const char*>(value), len);
      StoreString(at, &text, nullptr);
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      WideString text(len, u'\0');
      std::memcpy(text.data(), value, static_cast<size_t>(len) * sizeof(WideChar));
      StoreString(at, nullptr, &text);
      break;
    }
    case dtDate: {
      // A day number counted from 0001-01-01 as day 1.
      const Integer day = Load<Integer>(static_cast<const Byte*>(value));
      // DateDelta is the day number of 1899-12-30, which is 0.0 as a TDateTime, so the day after
      // it gives 1.0.
      Put(at.data, day > 0 ? static_cast<Double>(day - DateDelta) : TimeStampToDateTime(TTimeStamp{0, day}));
      break;
    }
    case dtTime: {
      const Integer ms = Load<Integer>(static_cast<const Byte*>(value));
      // DateDelta as the date part cancels out and leaves the fraction of a day: 43200000 ms is
      // 0.5.
      Put(at.data, TimeStampToDateTime(TTimeStamp{ms, DateDelta}));
      break;
    }
    case dtDateTime: {
      const Double ms = Load<Double>(static_cast<const Byte*>(value));
      Put(at.data, TimeStampToDateTime(MSecsToTimeStamp(std::nearbyint(ms))));
      break;
    }
    default:
      if (IsObjectKind(kind)) {
        // The caller's object is copied into the attribute's own, which the row keeps.
        auto* held = Load<TSharedObject*>(static_cast<const Byte*>(value));
        if (held == nullptr) throw EConvertError(SCannotConvertType);
        SetAt(at, TSharedObject::ToVariant(held));
        return;
      }
      // The caller must supply as many bytes as the slot has; len is not used here.
      std::memcpy(at.data, value, static_cast<size_t>(at.attribute->Size()));
      break;
  }
  MarkSet(at);
}

void TPgRow::TextAt(const TFound& at, const String& value, const TPgValueSettings& settings) {
  const Word kind = at.Kind();
  if (IsStringKind(kind)) {
    StoreString(at, &value, nullptr);
    return;
  }
  if (kind == dtObject) {
    // The text of a nested row is again a row text; ReadText has already taken off one level of
    // quotes and backslashes.
    static_cast<TPgRow*>(SlotOf(at.data))->ReadText(value, settings);
  } else {
    // The server's own text of the value, read as a column of its type would be.
    TPgBytesProvider one(value, Encoding::Default());
    Integer size = static_cast<Integer>(value.size());
    TPgTextConverter::ReadValue(one, size, settings, false, at.attribute->SubDataType(), kind, at.data);
  }
  at.NullByte() = 0;
}

TSharedObject* TPgRow::GetAttributeObject(const String& path, Word dataType) {
  const TFound at = Find(path);
  // The kind must be the exact one asked for. A null attribute passes and gives its object, which
  // remains the row's.
  if (at.Kind() != dataType || !IsObjectKind(dataType) || SlotOf(at.data) == nullptr)
    throw EConvertError(SCannotConvertType);
  return SlotOf(at.data);
}

String TPgRow::GetAsString() {
  if (object_type_ == nullptr) return {};
  TPgRowType* type = RowType();
  String out;
  out.reserve(1024);
  out += '(';
  const TPgTextOptions options;
  for (Integer i = 0; i < type->GetAttributeCount(); ++i) {
    if (i > 0) out += ',';
    TAttribute* a = type->GetAttribute(i);
    const Variant value = ValueAt(AtIndex(i), true);
    // A null writes nothing, so a row of 1, null and an empty string is (1,,"").
    if (VarIsNull(value)) continue;
    AppendQuoted(out, TPgTextConverter::ValueToText(value, a->DataType(), options, a->SubDataType()));
  }
  out += ')';
  return out;
}

void TPgRow::SetAsString(const String& text) { ReadText(text, TPgValueSettings{}); }

void TPgRow::ReadText(const String& text, const TPgValueSettings& settings) {
  CheckType();
  TPgRowType* type = RowType();
  const Integer count = type->GetAttributeCount();
  if (count == 0) return;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size() || text[pos] != '(') InvalidRow();
  ++pos;
  if (pos >= text.size()) InvalidRow();
  Integer index = 0;
  bool closed = false;
  // Each round reads one value up to its comma or the closing bracket: (1,"a,b",) gives 1, then
  // a,b, then null. Values are stored as they are read, so an error further on leaves the earlier
  // attributes changed.
  while (!closed) {
    String value;
    // Set by a character or a quote; it tells a quoted empty string from nothing at all, which is
    // a null.
    bool any = false;
    bool quoted = false;
    for (;;) {
      if (pos >= text.size()) InvalidRow();
      const char c = text[pos];
      // Only the double quote quotes: the server never quotes a value for an apostrophe.
      if (c == '"') {
        any = true;
        // A doubled quote inside quotes is one quote: "a""b" reads as a"b. Otherwise a quote opens
        // or closes the quoting.
        if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
          value += '"';
          pos += 2;
          continue;
        }
        if (pos + 1 == text.size()) InvalidRow();
        quoted = !quoted;
        ++pos;
        continue;
      }
      // Takes the next character as it is, inside quotes or outside them.
      if (c == '\\') {
        if (pos + 1 >= text.size()) InvalidRow();
        value += text[pos + 1];
        any = true;
        pos += 2;
        continue;
      }
      if (!quoted && (c == ',' || c == ')')) {
        if (index >= count) InvalidRow();
        if (any) {
          TextAt(AtIndex(index), value, settings);
        } else {
          SetAt(AtIndex(index), Null());
        }
        ++index;
        ++pos;
        closed = c == ')';
        break;
      }
      value += c;
      any = true;
      ++pos;
    }
  }
  for (; pos < text.size(); ++pos)
    if (text[pos] != ' ') InvalidRow();
  for (; index < count; ++index) SetAt(AtIndex(index), Null());
}

void TPgRow::AssignRow(TPgRow& source) {
  if (&source == this) return;
  // Both rows must share the very same type object; the offsets then agree, and slots can be
  // copied one to one.
  Assert(source.object_type_ == object_type_, "A row is assigned from a row of its own type");
  if (source.buffer_ == nullptr) {
    FreeBuffer();
    return;
  }
  Buffer();
  TPgRowType* type = RowType();
  const Integer size = type->Size();
  std::memcpy(buffer_ + size, source.buffer_ + size, static_cast<size_t>(type->GetAttributeCount()));
  for (Integer i = 0; i < type->GetAttributeCount(); ++i) {
    TAttribute* a = type->GetAttribute(i);
    Byte* to = buffer_ + a->Offset();
    const Byte* from = source.buffer_ + a->Offset();
    const Word kind = a->DataType();
    if (IsOutOfLine(kind)) {
      const Word len = Load<Word>(from);
      const size_t bytes = kind == dtAnsiTextRef ? len + 1u : 2u * len + 2u;
      delete[] Load<Byte*>(to + kLenSize);
      Put<Byte*>(to + kLenSize, nullptr);
      const Byte* chars = Load<const Byte*>(from + kLenSize);
      // The () fills the copy with zeros, so a string that was never stored becomes an empty one
      // with its terminator.
      auto* copy = new Byte[bytes]();
      if (chars != nullptr) std::memcpy(copy, chars, bytes);
      Put(to + kLenSize, copy);
      Put(to, len);
    } else if (IsObjectKind(kind)) {
      TSharedObject* target = SlotOf(to);
      TSharedObject* origin = SlotOf(from);
      if (target == nullptr || origin == nullptr) continue;
      // Objects are copied into this row's own and not shared by pointer, because each row
      // releases the objects of its slots. The class tests pick the copy that applies.
      if (auto* blob = As<TBlob>(target)) blob->Assign(static_cast<TBlob*>(origin));
      if (auto* object = As<TPgSQLLargeObject>(target)) {
        const auto* from = static_cast<TPgSQLLargeObject*>(origin);
        // A large object is copied as a reference: its connection and OID, not its contents.
        object->SetConnection(from->Connection());
        object->SetOID(from->OID());
      }
      if (auto* cursor = As<TPgRefCursor>(target)) AssignCursor(*cursor, *static_cast<TPgRefCursor*>(origin));
      if (auto* row = As<TPgRow>(target)) row->AssignRow(*static_cast<TPgRow*>(origin));
      if (auto* stamp = As<TCustomPgTimeStamp>(target))
        stamp->Assign(*static_cast<TCustomPgTimeStamp*>(origin));
      if (auto* interval = As<TPgInterval>(target)) interval->Assign(*static_cast<TPgInterval*>(origin));
      if (auto* geometric = As<TPgGeometric>(target)) geometric->Assign(*static_cast<TPgGeometric*>(origin));
      if (auto* geometry = As<TPgGisGeometry>(target))
        geometry->Assign(*static_cast<TPgGisGeometry*>(origin));
    } else {
      std::memcpy(to, from, static_cast<size_t>(a->Size()));
    }
  }
}

// Reads the attribute count, then for each attribute a type OID, a length and the bytes, with
// length -1 for null. A row of one Int32 is 4 + 4 + 4 + 4 = 16 bytes.
void TPgRow::ReadBinary(std::string_view bytes, const TPgValueSettings& settings, Encoding* encoding) {
  CheckType();
  if (encoding == nullptr) encoding = Encoding::Default();
  TPgRowType* type = RowType();
  const auto int32At = [&](size_t p) {
    // Compares with size - 4 rather than adding to p; the size test comes first, as the
    // subtraction would wrap for fewer than four bytes.
    if (bytes.size() < 4 || p > bytes.size() - 4) InvalidRow();
    const auto* b = reinterpret_cast<const Byte*>(bytes.data()) + p;
    return static_cast<Integer>((Cardinal(b[0]) << 24) | (Cardinal(b[1]) << 16) | (Cardinal(b[2]) << 8) |
                                b[3]);
  };
  const Integer count = int32At(0);
  if (count != type->GetAttributeCount()) InvalidRow();
  size_t pos = 4;
  for (Integer i = 0; i < count; ++i) {
    // This check also covers the four bytes of the OID, which is skipped without being compared
    // with the attribute's.
    const Integer length = int32At(pos + 4);  // after the attribute's type OID
    pos += 8;
    const TFound at = AtIndex(i);
    const Word kind = at.Kind();
    if (length == -1) {
      at.NullByte() = kNullByte;
      if (IsBlobKind(kind)) static_cast<TBlob*>(SlotOf(at.data))->Clear();
      continue;
    }
    // int32At has shown that pos does not exceed the size, so the subtraction cannot wrap. A
    // negative length other than -1 is refused.
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - pos) InvalidRow();
    const std::string_view value = bytes.substr(pos, static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
    String asText;
    // Types whose binary form is not text are turned into text first; the remaining strings are
    // decoded with the encoding.
    if (IsStringKind(kind) && BinaryAsText(at.attribute->SubDataType(), value, settings, asText)) {
      StoreString(at, &asText, nullptr);
    } else if (IsStringKind(kind)) {
      if (IsWideKind(kind)) {
        const WideString wide = DecodeAs<WideString>(encoding, value);
        StoreString(at, nullptr, &wide);
      } else {
        const String ansi = DecodeAs<String>(encoding, value);
        StoreString(at, &ansi, nullptr);
      }
    } else if (kind == dtObject) {
      static_cast<TPgRow*>(SlotOf(at.data))->ReadBinary(value, settings, encoding);
    } else {
      // Scalars land in the buffer; value objects and blobs in the object of their slot.
      TPgBytesProvider one(value, encoding);
      Integer size = length;
      TPgBinaryConverter::ReadValue(one, size, settings, false, at.attribute->SubDataType(), kind, at.data);
    }
    at.NullByte() = 0;
  }
  // Bytes left over mean the data does not fit the row type.
  if (pos != bytes.size()) InvalidRow();
}

void TPgRow::WriteBinary(TPgSQLNet& net, const TPgValueSettings& settings) {
  CheckType();
  TPgRowType* type = RowType();
  net.WriteInt32(type->GetAttributeCount());
  for (Integer i = 0; i < type->GetAttributeCount(); ++i) {
    auto* a = static_cast<TPgAttribute*>(type->GetAttribute(i));
    net.WriteUInt32(a->RowTypeOID());
    const Variant value = ValueAt(AtIndex(i), true);
    Word kind = a->DataType();
    const Word subType = a->SubDataType();
    // A value kept as text goes in its type's own binary form.
    if (IsStringKind(kind) && !VarIsNull(value)) {
      // WriteBits writes the length itself, so WriteValue is passed over.
      if (subType == dtPgBit || subType == dtPgVarBit) {
        WriteBits(net, VarToStr(value));
        continue;
      }
      // With the kind replaced, WriteValue is told the real type instead of a string kind; other
      // subtypes keep their string kind.
      if (subType == dtGuid || subType == dtPgInterval || IsGeometricKind(subType)) kind = subType;
    }
    TPgBinaryConverter::WriteValue(value, net, true, settings, a->ObjectType(), subType, kind);
  }
}

}  // namespace halvoy
