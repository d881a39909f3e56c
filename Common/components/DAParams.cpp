/*
 * Holds a database parameter with either one value or one value per row of an array execution, and
 * the collection of such parameters. A plain value lives in the TParam base, a blob or other
 * object in object_ under a counted reference, and rows in data_array_; value_count_ says which
 * applies. Typed getters such as GetAsInteger refuse an array through CheckSingle, while setters
 * such as SetAsInteger first reduce it through MakeSingle. SetDataType decides the storage, so
 * assignment sets the type before the value. The collection finds and creates parameters, reaches
 * the connection through its owner and records changes.
 */
#include "Common/components/DAParams.h"

#include "Common/CommonConsts.h"
#include "Common/base/SharedObject.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DASQL.h"
#include "Common/store/Blob.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TDAParam, TParam)
HALVOY_CLASS_IMPL(TDAParams, TParams)

namespace {

bool IsByteArray(const Variant& value) { return value.VType() == (varArray | varByte); }

// What the base value holds while the parameter holds an object.
const char* const kObjectPlaceholder = "Object";

// A real text value "Object" matches too, so the answer means something only together with an
// object type, as SetDataType tests it.
bool IsObjectPlaceholder(const Variant& value) {
  return VarIsStr(value) && VarToStr(value) == kObjectPlaceholder;
}

}  // namespace

// --- TDAParam ---

TDAParam::TDAParam(TCollection* collection) : TParam(collection), data_array_(1) { SetBound(true); }

TDAParam::TDAParam(TCollection* collection, const String& name, TParamType paramType)
    : TParam(collection, name, paramType), data_array_(1) {
  SetBound(true);
}

TDAParam::~TDAParam() {
  FreeObject();
  // A derived parameter's object types are no longer known here: every element holding an
  // object lets go of it, whatever the type says.
  ReleaseElementObjects(0);
}

// Null in a collection of another kind; CheckArrayType then lets the type pass.
TDAParams* TDAParam::DAParams() const { return dynamic_cast<TDAParams*>(Collection()); }

bool TDAParam::IsUnicodeBlob() const { return GetDataType() == ftWideMemo; }

TBlob* TDAParam::GetBlob() { return GetAsBlobRef(); }

TSharedObject* TDAParam::GetParamObject(TSharedObject* object) { return object; }

bool IsMemoType(TFieldType type) {
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo;
}

bool IsOwnBlobType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftWideMemo: return true;
    default: return false;
  }
}

bool TDAParam::IsObjectDataType(TFieldType dataType) const { return IsOwnBlobType(dataType); }

// The qualified call asks this class's own list, so object types that a derived class adds do not
// turn into blob types by themselves.
bool TDAParam::IsBlobDataType(TFieldType dataType) const { return TDAParam::IsObjectDataType(dataType); }

// ftOraBlob and ftOraClob count as blobs here, yet TDAParam::CreateObject makes no object for
// them.
bool IsServerBlobType(TFieldType type) {
  return type == ftOraBlob || type == ftOraClob || IsOwnBlobType(type);
}

// Setting the same type again returns at once and keeps value, object and sub type. Otherwise the
// old objects go first, while the old type is still known, then the type changes with the plain
// value carried over.
void TDAParam::SetDataType(TFieldType value) {
  if (value == GetDataType()) return;
  if (value_count_ > 1) {
    CheckArrayType(value);
    if (IsObjectDataType()) ClearObjects(0);
    // The base value of an array means nothing; left there, a failed conversion of it would
    // clear the parameter through Clear and so reduce the array.
    TParam::Clear();
  }
  // The placeholder an object left as the value is no value of another type.
  if (IsObjectDataType() && !IsObjectDataType(value) && IsObjectPlaceholder(TParam::GetValue()))
    TParam::Clear();
  // A base setter may have changed the type under an object: release it whatever the type.
  FreeObject();
  if (IsObjectDataType(value)) {
    // The base conversion asks IsNull, which would make the object and pour the base value
    // into it: the new object starts empty instead, and the base value stays as it was.
    const Variant held = TParam::GetValue();
    TParam::Clear();
    TParam::SetDataType(value);
    if (!VarIsClear(held)) SetTypedValue(value, held);
  } else {
    TParam::SetDataType(value);
  }
  sub_data_type_ = 0;
  // An array gets none here, since its rows hold their own objects and make blobs on demand.
  if (IsObjectDataType(value) && value_count_ <= 1 && object_ == nullptr) object_ = CreateObject();
}

// The caller owns the reference returned. An ftWideMemo blob is made as Unicode, and types not
// listed give nullptr.
TSharedObject* TDAParam::CreateObject() {
  switch (GetDataType()) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftWideMemo: return Create<TBlob>(IsUnicodeBlob());
    default: return nullptr;
  }
}

void TDAParam::FreeObject() {
  TSharedObject* object = object_;
  // Emptied before the release, so code that runs during it finds no object here.
  object_ = nullptr;
  ReleaseShared(object);
}

TSharedObject* TDAParam::GetObject() const {
  if (object_ == nullptr && IsObjectDataType()) {
    auto* self = const_cast<TDAParam*>(this);
    // Must be set before SetValue below, which asks for the blob through this method again and
    // would otherwise create objects without end.
    self->object_ = self->CreateObject();
    if (object_ != nullptr && IsBlobDataType()) {
      // The base can hold a value from before the blob existed. It is poured into the new blob, so
      // a held text "abc" becomes the blob's content.
      const Variant held = TParam::GetValue();
      if (!VarIsNull(held) && !VarIsClear(held)) self->SetValue(held);
    }
  }
  return object_;
}

void TDAParam::SetObject(TSharedObject* object) {
  // Without this test, setting the object already held could destroy it in FreeObject before the
  // new reference is taken.
  if (object == object_) return;
  FreeObject();
  if (object == nullptr) {
    TParam::Clear();
    return;
  }
  // The parameter takes a reference of its own; the caller keeps the one it has and remains
  // responsible for it.
  object_ = object->AddRef();
  // The parameter must not read as null while it holds an object.
  TParam::SetValue(Variant(kObjectPlaceholder));
}

// Goes through GetObject, so even asking a new blob parameter whether it is null creates its blob.
TBlob* TDAParam::ObjectAsBlob() const {
  TSharedObject* object = GetObject();
  Assert(Is<TBlob>(object));
  return static_cast<TBlob*>(object);
}

// Keeps row 0: 10, 20, 30 becomes 10. Setters call it before they write, because a later reduction
// would put row 0 over the new value.
void TDAParam::MakeSingle() {
  if (GetValueCount() > 1) SetValueCount(1);
}

// A read must not drop rows, so an array raises here instead of being reduced.
void TDAParam::CheckSingle() const {
  if (GetValueCount() > 1) DatabaseError(SInvalidSingleValueAccess);
}

Integer TDAParam::GetValueCount() const { return value_count_; }

void TDAParam::SetNational(bool value) { national_ = value; }

// Values

Variant TDAParam::GetValue() const {
  // An array comes out as a variant array, a blob as 8-bit text and an empty blob as Null.
  // GetAsWideString is the way to the full text of a Unicode blob.
  if (GetValueCount() > 1) return GetValueArray();
  if (IsBlobDataType()) {
    TBlob* blob = ObjectAsBlob();
    if (blob->IsNull()) return Null();
    return Variant(blob->GetAsAnsiString());
  }
  return TParam::GetValue();
}

void TDAParam::SetValue(const Variant& value) {
  // A byte array is one binary value and not rows: three bytes make one value, while a variant
  // array of three elements makes three rows.
  if (!VarIsArray(value) || IsByteArray(value)) {
    MakeSingle();
    if (!IsBlobDataType()) {
      TParam::SetValue(value);
    } else {
      TBlob* blob = ObjectAsBlob();
      if (VarIsNull(value) || VarIsClear(value)) {
        blob->Clear();
      } else if (IsByteArray(value)) {
        // Emptied first so that nothing of a longer old content stays behind the bytes written at
        // 0; an empty array leaves the blob empty.
        blob->Clear();
        const TBytes bytes = VarArrayToBytes(value);
        if (!bytes.empty()) blob->Write(0, static_cast<Integer>(bytes.size()), bytes.data());
      } else if (blob->IsUnicode()) {
        blob->SetAsWideString(VarToWideStr(value));
      } else {
        blob->SetAsAnsiString(VarToStr(value));
      }
    }
  } else if (!VarIsByRef(value)) {
    SetValueArray(value);
  } else {
    // Only a server parameter hands the array back, by reference to the array it was given.
    Assert(value.Data().VPointer == &data_array_);
  }
  // Null gets here as well, so a parameter set to Null counts as bound.
  SetBound(true);
}

bool TDAParam::GetIsNull() const {
  // An array as a whole is not null even when its rows are; Values(i)->GetIsNull() answers for one
  // row.
  if (GetValueCount() > 1) return false;
  if (IsBlobDataType()) return ObjectAsBlob()->IsNull();
  return TParam::GetIsNull();
}

void TDAParam::SetIsNull(bool value) {
  // Only a null reduces a DML array: SetValue does that first, and the value then really is null.
  if (!value && GetValueCount() > 1) return;
  if (value)
    SetValue(Null());
  else
    SetValue(Variant(String()));
}

// Also reduces an array. A blob is emptied but kept, so pointers from GetAsBlobRef stay valid.
void TDAParam::Clear() {
  MakeSingle();
  if (IsBlobDataType())
    ObjectAsBlob()->Clear();
  else
    TParam::Clear();
}

void TDAParam::SetText(const String& value) {
  if (IsBlobDataType())
    ObjectAsBlob()->SetAsAnsiString(value);
  else
    TParam::SetValue(Variant(value));  // the base text setter, without reducing an array
}

// Typed access

String TDAParam::GetAsString() const {
  CheckSingle();
  if (GetIsNull()) return {};
  if (IsBlobDataType()) return ObjectAsBlob()->GetAsAnsiString();
  switch (GetDataType()) {
    case ftDate: return DateToStr(TParam::GetAsDateTime());
    case ftTime: return TimeToStr(TParam::GetAsDateTime());
    case ftDateTime: return DateTimeToStr(TParam::GetAsDateTime());
    default: return TParam::GetAsString();
  }
}

String TDAParam::GetAsAnsiString() const { return TDAParam::GetAsString(); }

void TDAParam::SetAsString(const String& value) {
  MakeSingle();
  if (IsBlobDataType()) {
    ObjectAsBlob()->SetAsAnsiString(value);
  } else if (GetDataType() == ftWideString || GetDataType() == ftFixedWideChar) {
    // A wide parameter does not go through the base string setter: the text is widened and stored
    // as wide text.
    SetAsWideString(AnsiToWide(value));
  } else {
    TParam::SetAsString(value);
  }
}

void TDAParam::SetAsAnsiString(const String& value) { TDAParam::SetAsString(value); }

WideString TDAParam::GetAsWideString() const {
  CheckSingle();
  if (GetIsNull()) return {};
  if (IsBlobDataType()) return ObjectAsBlob()->GetAsWideString();
  switch (GetDataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: return AnsiToWide(TDAParam::GetAsString());
    // Taken from the variant and not from GetAsString, so wide text does not pass through the
    // 8-bit code page.
    default: return VarToWideStr(TParam::GetValue());
  }
}

void TDAParam::SetAsWideString(const WideString& value) {
  MakeSingle();
  if (IsBlobDataType())
    ObjectAsBlob()->SetAsWideString(value);
  else
    TParam::SetValue(Variant(value));
}

TBytes TDAParam::GetAsBytes() const {
  CheckSingle();
  if (GetIsNull()) return {};
  if (IsBlobDataType()) return ObjectAsBlob()->GetAsBytes();
  return TParam::GetAsBytes();
}

void TDAParam::SetAsBytes(const TBytes& value) {
  MakeSingle();
  if (IsBlobDataType()) {
    ObjectAsBlob()->SetAsBytes(value);
    return;
  }
  // The type is settled before the value: ftBytes and ftVarBytes stay, and others become
  // ftVarBytes.
  if (GetDataType() != ftBytes && GetDataType() != ftVarBytes) SetDataType(ftVarBytes);
  TParam::SetValue(BytesToVarArray(value.data(), value.size()));
}

Integer TDAParam::GetAsInteger() const {
  CheckSingle();
  return TParam::GetAsInteger();
}

void TDAParam::SetAsInteger(Integer value) {
  MakeSingle();
  TParam::SetAsInteger(value);
}

void TDAParam::SetAsSmallInt(SmallInt value) {
  MakeSingle();
  TParam::SetAsSmallInt(value);
}

void TDAParam::SetAsWord(Word value) {
  MakeSingle();
  TParam::SetAsWord(value);
}

Double TDAParam::GetAsFloat() const {
  CheckSingle();
  return TParam::GetAsFloat();
}

void TDAParam::SetAsFloat(Double value) {
  MakeSingle();
  TParam::SetAsFloat(value);
}

Int64 TDAParam::GetAsLargeInt() const {
  CheckSingle();
  return TParam::GetAsLargeInt();
}

void TDAParam::SetAsLargeInt(Int64 value) {
  MakeSingle();
  TParam::SetAsLargeInt(value);
}

TSQLTimeStamp TDAParam::GetAsSQLTimeStamp() const {
  CheckSingle();
  return TParam::GetAsSQLTimeStamp();
}

void TDAParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  MakeSingle();
  TParam::SetAsSQLTimeStamp(value);
}

void TDAParam::SetAsBlob(const String& value) {
  MakeSingle();
  // On a type change the old object is released and the text goes into a new blob. A parameter
  // already of type ftBlob writes into the blob it has, which others may share.
  SetDataType(ftBlob);
  ObjectAsBlob()->SetAsAnsiString(value);
}

void TDAParam::SetAsMemo(const String& value) {
  MakeSingle();
  SetDataType(ftMemo);
  ObjectAsBlob()->SetAsAnsiString(value);
}

TBlob* TDAParam::GetAsBlobRef() {
  CheckSingle();
  // An untyped parameter becomes ftBlob, and a type that is no blob, such as ftInteger, gives
  // nullptr. The parameter keeps its reference, so the caller must not release the result.
  if (GetDataType() == ftUnknown) SetDataType(ftBlob);
  return IsBlobDataType() ? ObjectAsBlob() : nullptr;
}

TBlob* TDAParam::GetAsMemoRef() {
  CheckSingle();
  if (GetDataType() == ftUnknown) SetDataType(ftMemo);
  return IsBlobDataType() ? ObjectAsBlob() : nullptr;
}

void TDAParam::SetAsBlobRef(TBlob* value) {
  MakeSingle();
  // The base setter leaves object_ alone. TDAParam::SetDataType would release it on a type change,
  // and if value is the parameter's own blob, say when an ftMemo turns into ftBlob, it could be
  // gone before SetObject sees it.
  TParam::SetDataType(ftBlob);
  SetObject(value);
}

void TDAParam::SetAsMemoRef(TBlob* value) {
  MakeSingle();
  // The blob decides the type: Unicode gives ftWideMemo, and an 8-bit blob or nullptr gives
  // ftMemo.
  TParam::SetDataType(value != nullptr && value->IsUnicode() ? ftWideMemo : ftMemo);
  SetObject(value);
}

// Assignment

void TDAParam::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* param = dynamic_cast<const TDAParam*>(source)) {
    // Reduced first: reducing after the value arrived would bring element 0 back over it.
    if (param->GetValueCount() <= 1) MakeSingle();
    AssignParam(param);
    if (param->GetValueCount() > 1) {
      // With equal types SetDataType returned early and the own rows still hold their objects.
      // They are released while value_count_ still counts them, before the copy overwrites the
      // rows.
      ClearObjects(0);
      FreeObject();
      data_array_ = param->data_array_;
      value_count_ = param->value_count_;
      if (IsObjectDataType()) {
        // Each element holds a reference of its own to the source element's object.
        for (Variant& element : data_array_) {
          TSharedObject* object = TSharedObject::FromVariant(element);
          element = object != nullptr ? TSharedObject::ToVariant(object->AddRef()) : Null();
        }
      }
    } else {
      // A blob is shared with the source, not copied. For a plain source both objects are null,
      // and SetObject returns before its Clear, which would wipe the value just assigned.
      SetObject(param->GetObject());
    }
    size_ = param->size_;
    TParam::SetSize(param->TParam::GetSize());
    SetNational(param->national_);
    encryptor_ = param->encryptor_;
  } else if (const auto* plain = dynamic_cast<const TParam*>(source)) {
    MakeSingle();
    AssignParam(plain);
  } else if (const auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
  } else if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    SetAsMemo(strings->Text());
  } else {
    TParam::Assign(source);
  }
}

void TDAParam::AssignParam(const TParam* param) {
  if (param == nullptr) return;
  SetDataType(param->DataType());
  if (param->IsNull()) {
    Clear();
  } else if (IsBlobDataType() && !Is<TDAParam>(param)) {
    // A plain TParam has no blob to share, so its value is written into this one. For a TDAParam
    // source the base value is enough here, because Assign then hands over the object or the rows.
    SetValue(param->Value());
  } else {
    TParam::SetValue(param->Value());
  }
  SetName(param->Name());
  // A direction already set wins: an output parameter stays one when the source is an input.
  if (ParamType() == ptUnknown) SetParamType(param->ParamType());
}

void TDAParam::AssignTo(TPersistent* dest) const {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    field->SetAsVariant(GetValue());
    return;
  }
  TParam::AssignTo(dest);
}

void TDAParam::AssignField(const TField* field) {
  if (field == nullptr) return;
  AssignFieldValue(field, field->AsVariant());
  SetName(field->FieldName());
}

void TDAParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (field == nullptr) return;
  const auto* text = dynamic_cast<const TStringField*>(field);
  const bool fixed = text != nullptr && text->FixedChar();
  // The field's type is refined before use: fixed-width strings become the fixed types, and a memo
  // field with a Size above 255 becomes a string. A memo of Size 1000 is held as ftString, one of
  // Size 0 stays ftMemo with a blob.
  TFieldType type = field->DataType();
  if (type == ftString && fixed)
    type = ftFixedChar;
  else if (type == ftWideString && fixed)
    type = ftFixedWideChar;
  else if (type == ftMemo && field->Size() > 255)
    type = ftString;
  else if (type == ftWideMemo && field->Size() > 255)
    type = ftWideString;
  SetDataType(type);
  if (VarIsNull(value))
    Clear();
  else
    SetValue(value);
}

void TDAParam::LoadFromStream(TStream* stream, TFieldType blobType) {
  if (!IsServerBlobType(GetDataType())) DatabaseError(SDataTypeNotSupported);
  SetDataType(blobType);
  // Loading starts at the beginning of the stream, wherever the caller left its position.
  stream->SetPosition(0);
  TSharedObject* object = GetObject();
  Assert(Is<TBlob>(object), SDataTypeNotSupported);
  static_cast<TBlob*>(object)->LoadFromStream(*stream);
}

// --- TDAParams ---

TDAParams::TDAParams(TPersistent* owner) : TParams(owner, CollectionItemClass<TDAParam>()) {}

// For derived collections. itemClass must derive from TDAParam, since FindParam and CreateParam
// cast the items without a test.
TDAParams::TDAParams(TPersistent* owner, TCollectionItemClass itemClass) : TParams(owner, itemClass) {}

TDAParam* TDAParams::ParamByName(const String& value) const {
  TDAParam* param = FindParam(value);
  // A missing name raises here, where FindParam returns nullptr.
  if (param == nullptr)
    DatabaseErrorFmt(SParameterNotFound, {value}, dynamic_cast<const TComponent*>(GetOwner()));
  return param;
}

TDAParam* TDAParams::FindParam(const String& value) const {
  return static_cast<TDAParam*>(TParams::FindParam(value));
}

TDAParam* TDAParams::CreateParam(TFieldType fieldType, const String& paramName, TParamType paramType) {
  // Created untyped and typed afterwards through TDAParam::SetDataType, which makes the object a
  // blob type needs.
  auto* param = static_cast<TDAParam*>(TParams::CreateParam(ftUnknown, paramName, paramType));
  param->SetDataType(fieldType);
  return param;
}

// The first parameter speaks for the collection, and an empty collection counts as one row: with
// counts 3 and 5 the answer is 3.
Integer TDAParams::GetValueCount() const { return Count() == 0 ? 1 : Items(0)->GetValueCount(); }

// Objects are disconnected but not released, so the parameters go on holding them.
void TDAParams::DisconnectObjects() {
  for (Integer i = 0; i < Count(); ++i) {
    TDAParam* param = Items(i);
    if (!param->IsObjectDataType()) continue;
    // Each parameter's own count: the first one's may be shorter or longer.
    const Integer valueCount = param->GetValueCount();
    if (valueCount <= 1) {
      if (TSharedObject* object = param->GetObject()) object->Disconnect();
      continue;
    }
    for (Integer index = 0; index < valueCount; ++index)
      if (TSharedObject* object = param->Values(index)->GetAsObject()) object->Disconnect();
  }
}

TCustomDAConnection* TDAParams::GetConnection() const {
  TPersistent* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  if (const auto* dataSet = dynamic_cast<const TCustomDADataSet*>(owner)) return dataSet->GetUsedConnection();
  if (const auto* sql = dynamic_cast<const TCustomDASQL*>(owner)) return sql->ActiveConnection();
  // An owner of another class fails here, so a new kind of owner needs its own branch above.
  AssertFailed(owner->ClassName());
}

void TDAParams::Update(TCollectionItem* item) {
  // The first change while tracking is remembered; in other states the mark stays as it is. This
  // happens even when needs_update_item_ holds back the base notification.
  if (params_change_type_ == ctTracking) params_change_type_ = ctChanged;
  if (needs_update_item_) TParams::Update(item);
}

void NormalizeParamNames(TDAParams* params) {
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    // The trip to wide text and back leaves each name in a form the 8-bit code page can hold.
    param->SetName(WideToAnsi(AnsiToWide(param->Name())));
  }
}

}  // namespace halvoy
