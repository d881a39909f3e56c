/*
 * Holds a command parameter's description and value, and the lists of parameters. In TParamDesc
 * one variant, value_, serves as a plain value, a reference to a shared object or a reference to
 * the caller's array, and array_size_, null_ and value_object_ must be kept in step with it. The
 * setters update value_ first and then let go of an object it no longer refers to. When an
 * encryptor is set, single values and blobs pass through it on the way in, and nullness is judged
 * on the original. TParamDescs finds parameters by name.
 */
#include "Common/server/DalParamDesc.h"

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TParamDesc, TObject)
HALVOY_CLASS_IMPL(TParamDescs, TObject)
HALVOY_COLLECTION_ITEM_IMPL(TDAParamInfo, TCollectionItem)
HALVOY_CLASS_IMPL(TDAParamsInfo, TCollection)

namespace {

// The exact type of a variant that refers to an array of variants; HoldsArray and SetValueArray
// accept no other.
constexpr TVarType kArrayRef = varByRef | varArray | varVariant;

bool IsEmptyOrNull(const Variant& value) { return VarIsEmpty(value) || VarIsNull(value); }

TBytes BytesOfText(const String& text) { return TBytes(text.begin(), text.end()); }

// Writes each UTF-16 unit low byte first, whatever the machine's byte order: U+20AC becomes AC 20.
// A surrogate pair is written as its two units, four bytes.
TBytes BytesOfWideText(const WideString& text) {
  TBytes bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t ch : text) {
    bytes.push_back(static_cast<Byte>(ch & 0xFF));
    bytes.push_back(static_cast<Byte>(ch >> 8));
  }
  return bytes;
}

// A byte array's bytes, or the text of any other value.
TBytes BytesOfValue(const Variant& value) {
  return VarIsByteArray(value) ? VarArrayToBytes(value) : BytesOfText(VarToStr(value));
}

[[noreturn]] void CannotEncrypt(Word dataType) {
  throw Exception(Format(SDataTypeCannotBeEncrypted, {IntToStr(dataType)}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TParamDesc

TParamDesc::~TParamDesc() {
  ReleaseShared(encrypted_blob_);
  ReleaseShared(param_object_);
  ReleaseShared(value_object_);
  DropArray();
}

// Looks at the value and not at array_size_, because a size can be set before an array is
// supplied.
bool TParamDesc::HoldsArray() const noexcept { return value_.VType() == kArrayRef; }

void TParamDesc::DropArray() {
  // Lets go of the reference only, as the array belongs to the caller. array_size_ stays as it is.
  if (HoldsArray()) value_ = Variant();
}

void TParamDesc::ClearArrayValue() { DropArray(); }

void TParamDesc::DropValueObject() {
  if (value_object_ == nullptr) return;
  // Callers change value_ first and then come here. If the new value refers to the very object
  // held, that object must stay, or value_ would point to one already released.
  if (value_.VType() == varByRef && TSharedObject::FromVariant(value_) == value_object_) return;
  ReleaseShared(value_object_);
  value_object_ = nullptr;
}

// Below two elements the parameter's own flag answers. In an array the element decides: an object
// element is null when it has no object or holds an empty blob, another element when it is empty
// or Null.
bool TParamDesc::GetItemNull(Integer index) {
  if (array_size_ < 2) return GetNull();
  const Variant& item = *GetItemPtr(index);
  if (IsObjectDataType(data_type_) && VarIsByRef(item)) {
    TSharedObject* obj = TSharedObject::FromVariant(item);
    if (obj == nullptr) return true;
    if (Is<TBlob>(obj)) return static_cast<TBlob*>(obj)->IsEmpty();
    return false;
  }
  return IsEmptyOrNull(item);
}

void TParamDesc::SetItemNull(Integer index, bool value) {
  // Clearing nullness needs no work here, since storing a value does it.
  if (!value) return;
  if (array_size_ < 2) {
    SetNull(true);
  } else if (IsObjectDataType(data_type_)) {
    TSharedObject* obj = TSharedObject::FromVariant(*GetItemPtr(index));
    // The blob is emptied in place and stays in the element; GetItemNull then reports it as null.
    if (obj != nullptr && Is<TBlob>(obj)) static_cast<TBlob*>(obj)->Clear();
  } else {
    *GetItemPtr(index) = Null();
  }
}

TSharedObject* TParamDesc::GetItemObject(Integer index) {
  return TSharedObject::FromVariant(*GetItemPtr(index));
}

void TParamDesc::SetItemObject(Integer index, TSharedObject* value) {
  Variant* item = GetItemPtr(index);
  TSharedObject* old = TSharedObject::FromVariant(*item);
  // Without this check, releasing the old reference could destroy the object that is about to be
  // stored again.
  if (old == value) return;
  ReleaseShared(old);
  *item = value != nullptr ? TSharedObject::ToVariant(value->AddRef()) : Null();
}

Variant TParamDesc::GetItemValue(Integer index) { return *GetItemPtr(index); }

void TParamDesc::SetItemValue(Integer index, const Variant& value) {
  Variant* item = GetItemPtr(index);
  item->Clear();
  *item = encryptor_ ? EncryptValue(data_type_, value) : value;
  // A single value shares null_ with the whole parameter, so the flag follows it, judged on the
  // value before encryption. Array elements carry their own nullness.
  if (array_size_ <= 1) {
    null_ = IsEmptyOrNull(value);
    DropValueObject();
  }
}

// Copies the description and the flags. The value, the array size, the held objects and the
// encryptor of this parameter are not touched.
void TParamDesc::Assign(const TParamDesc* source) {
  name_ = source->name_;
  data_type_ = source->data_type_;
  sub_data_type_ = source->sub_data_type_;
  param_type_ = source->param_type_;
  size_ = source->size_;
  null_ = source->null_;
  bound_ = source->bound_;
  convert_eol_ = source->convert_eol_;
  national_ = source->national_;
}

void TParamDesc::ClearValue() {
  if (array_size_ > 1) SetArraySize(1);
  SetParamObject(nullptr);
}

Integer TParamDesc::GetMaxStringSize(TDalConnection* connection) const {
  Assert(connection != nullptr, "Parameter has no connection");
  Variant size;
  connection->GetProp(prDefaultParamSize, size);
  return VarToInteger(size);
}

void TParamDesc::SetDataType(Word value) {
  if (value == data_type_) return;
  // An array built for the old type is dropped, but array_size_ remains. Until a new array is set,
  // GetItemPtr fails its assertion.
  if (array_size_ > 1) DropArray();
  data_type_ = value;
}

// Setting the same size again keeps the array. SetValueArray takes the size from the array itself,
// so it overrides a size set earlier.
void TParamDesc::SetArraySize(Integer value) {
  if (value == array_size_) return;
  DropArray();
  array_size_ = value;
}

void TParamDesc::SetSize(Integer value) {
  if (value == size_) return;
  if (array_size_ > 1) DropArray();
  size_ = value;
}

void TParamDesc::SetValue(const Variant& value) {
  // Both bits must be set. A reference to an object has only varByRef and an array held by value
  // only varArray, so both continue below as single values.
  if ((VarType(value) & (varByRef | varArray)) == (varByRef | varArray)) {
    SetValueArray(value);
    return;
  }
  value_ = encryptor_ ? EncryptValue(data_type_, value) : value;
  null_ = IsEmptyOrNull(value);
  DropValueObject();
}

void TParamDesc::SetValueArray(const Variant& array) {
  Assert(VarType(array) == kArrayRef, "Not a reference to an array of variants");
  DropArray();
  value_ = array;
  DropValueObject();
  // The bounds are inclusive: 0 to 9 gives 10 elements.
  array_size_ = VarArrayHighBound(array, 1) - VarArrayLowBound(array, 1) + 1;
  null_ = false;
}

Variant* TParamDesc::GetItemPtr(Integer index) {
  // Index 0 passes even when the size is 0 or 1, because it then means the single value. With size
  // 3, indexes 0 to 2 pass and 3 raises.
  if (index < 0 || (index > 0 && index >= array_size_)) throw ERangeError(SArrayIndexOutOfRange);
  if (array_size_ < 2) return &value_;
  Assert(HoldsArray(), "No array value");
  // The reference's target is the caller's array variant; an element stays where it is as
  // long as the array is not resized.
  Variant& target = *static_cast<Variant*>(value_.Data().VPointer);
  // The index counts from the first element whatever the array's low bound is.
  auto* elements = static_cast<Variant*>(VarArrayLock(target));
  VarArrayUnlock(target);
  return elements + index;
}

bool TParamDesc::IsObjectDataType(Word dataType) const {
  return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo || dataType == dtObject;
}

TSharedObject* TParamDesc::GetObject() const {
  return value_.VType() == varByRef ? TSharedObject::FromVariant(value_) : nullptr;
}

void TParamDesc::SetObject(TSharedObject* value) {
  // A value held by reference is null as its object is, as in an array of values: a blob when it
  // holds nothing. The flag of a value set before must not carry over to the object.
  null_ = value == nullptr || (Is<TBlob>(value) && static_cast<TBlob*>(value)->IsEmpty());
  // null_ is settled above on the caller's blob; from here the parameter refers to the encrypted
  // copy, and the caller's blob keeps its content.
  if (encryptor_ && value != nullptr && Is<TBlob>(value))
    value = EncryptBlob(data_type_, static_cast<TBlob*>(value));
  value_ = TSharedObject::ToVariant(value);
  ReplaceShared(value_object_, value);
}

void TParamDesc::SetNull(bool value) {
  null_ = value;
  // With an object reference or several elements only the flag changes. A single plain value is
  // replaced either way: by Null for true, by an empty variant for false.
  if (value_.VType() != varByRef && array_size_ == 1) value_ = value ? Null() : Variant();
}

Variant TParamDesc::EncryptValue(Word dataType, const Variant& value) {
  Assert(static_cast<bool>(encryptor_), "No encryptor");
  // Empty and Null pass through unchanged, so a null parameter stays null.
  if (IsEmptyOrNull(value)) return value;
  TBytes data;
  Integer kind = 0;
  // The many data types are reduced to three kinds for the encryptor: ANSI text, wide text and
  // bytes. A by-reference type is treated like its plain one.
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
      kind = dtAnsiText;
      data = BytesOfText(VarToStr(value));
      break;
    case dtWideText:
    case dtWideTextRef:
      kind = dtWideText;
      data = BytesOfWideText(VarToWideStr(value));
      break;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef:
      kind = dtFixedBytes;
      data = BytesOfValue(value);
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      kind = dtFixedBytes;
      data = BytesOfText(VarToStr(value));
      break;
    default: CannotEncrypt(dataType);
  }
  Variant encrypted;
  Integer length = static_cast<Integer>(data.size());
  encryptor_(data, kind, encrypted, length);
  // A length of 0 after the call means there is no encrypted result, and the original value is
  // used.
  return length == 0 ? value : encrypted;
}

TBlob* TParamDesc::EncryptBlob(Word dataType, TBlob* blob) {
  Assert(static_cast<bool>(encryptor_), "No encryptor");
  if (blob == nullptr) return nullptr;
  TBlob* previous = encrypted_blob_;
  // The member is cleared before the release, so it does not keep a stale pointer if the type
  // check below raises.
  encrypted_blob_ = nullptr;
  ReleaseShared(previous);
  if (dataType != dtBlob && dataType != dtMemo && dataType != dtWideMemo) CannotEncrypt(dataType);

  TBlob* copy = blob->CreateBlob();
  // Stored before the copy is filled, so that the destructor or the next call still releases it if
  // a later step raises.
  encrypted_blob_ = copy;
  copy->Assign(blob);
  const TBytes data = blob->GetAsBytes();
  // For memos the blob itself decides, not the data type: a dtMemo parameter with a Unicode blob
  // is passed as dtWideMemo.
  const Integer kind = dataType == dtBlob ? dtFixedBytes : blob->IsUnicode() ? dtWideMemo : dtMemo;
  Variant encrypted;
  Integer length = static_cast<Integer>(data.size());
  encryptor_(data, kind, encrypted, length);
  // With length 0 the copy keeps the plain content assigned above.
  if (length != 0) copy->SetAsBytes(BytesOfValue(encrypted));
  return copy;
}

// ---------------------------------------------------------------------------------------------
// TParamDescs

TParamDesc* TParamDescs::Add(TParamDesc* param) {
  items_.emplace_back(param);
  return param;
}

// Compares by address, not by name, and ignores a parameter that is not in the list. It returns
// right after erase, which invalidates the iterator.
void TParamDescs::Remove(TParamDesc* param) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == param) {
      items_.erase(it);
      return;
    }
  }
}

// Case is ignored, and the first match wins when a name occurs more than once.
TParamDesc* TParamDescs::FindParam(const String& name) const {
  for (const auto& param : items_) {
    if (AnsiSameText(param->GetName(), name)) return param.get();
  }
  return nullptr;
}

TParamDesc* TParamDescs::ParamByName(const String& name) const {
  TParamDesc* param = FindParam(name);
  if (param == nullptr) AssertFailed("Parameter " + name + " not found");
  return param;
}

// ---------------------------------------------------------------------------------------------
// TDAParamInfo

void TDAParamInfo::AssignTo(TPersistent* dest) const {
  if (!Is<TDAParamInfo>(dest)) {
    TCollectionItem::AssignTo(dest);
    return;
  }
  // Members are copied one by one, so a member added to the class needs its line here too.
  auto* info = static_cast<TDAParamInfo*>(dest);
  info->Field = Field;
  info->Old = Old;
  info->ParamName = ParamName;
  info->ParamType = ParamType;
  info->ParamRef = ParamRef;
  info->SB = SB;
  info->StartPosition = StartPosition;
  info->EndPosition = EndPosition;
}

// The item class passed here is what the collection creates when an item is added.
TDAParamsInfo::TDAParamsInfo() : TCollection(CollectionItemClass<TDAParamInfo>()) {}

}  // namespace halvoy
