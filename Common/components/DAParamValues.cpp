// DML arrays of a parameter: the value count, the array check, making an array from a variant
// array, and the element accessor TDAParamValue.
#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/base/SharedObject.h"
#include "Common/components/DAParams.h"
#include "Common/components/DBAccess.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStampVariant.h"

namespace halvoy {

HALVOY_PARAM_VALUE_IMPL(TDAParamValue, TObject)

namespace {

// Whether the connection's server command class can send arrays of the internal type; before
// the connection has a server connection, the base command's answer.
bool CommandAllowsArrayType(const TCustomDAConnection* connection, Word dataType) {
  TDalConnection* server = connection->ServerConnection();
  const TClass commandClass = server != nullptr ? server->GetCommandClass() : TDalCommand::StaticClass();
  return CommandClassOf(commandClass)->IsAllowedArrayType(dataType);
}

bool IsDateType(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

// A byte array's bytes, or the bytes of the value's text.
TBytes VarBytes(const Variant& value) {
  // Text goes over one byte per character without conversion: "AB" becomes the two bytes 65 and
  // 66.
  if (VarIsByteArray(value)) return VarArrayToBytes(value);
  const String text = VarToStr(value);
  return TBytes(text.begin(), text.end());
}

// A single value goes through the parameter's own accessors.
bool IsSingle(const TDAParam* param) { return param->GetValueCount() <= 1; }

// The check of the blob and memo accessors: any blob type passes.
void CheckObjectType(TDAParamValue* value, TFieldType expected) {
  const TDAParam* param = value->Param();
  // With the empty list, CheckDataType turns an untyped parameter into the expected type and
  // raises for the rest, so an ftMemo parameter passes a check for ftBlob while an ftInteger one
  // does not.
  if (param->GetDataType() != expected && !param->IsBlobDataType()) value->CheckDataType(expected, {});
}

// A typed read: a single value through the parameter's own getter; an element converted from
// its value, or nullValue when it is null.
template <class T>
T ReadElement(TDAParamValue* value, T (TParam::*single)() const, T (*convert)(const Variant&), T nullValue) {
  // A single value lives in the TParam base and not in the array, so it must go through the
  // getter; the one array slot of such a parameter is just an empty variant.
  if (IsSingle(value->Param())) return (value->Param()->*single)();
  return value->GetIsNull() ? nullValue : convert(value->GetValue());
}

}  // namespace

// --- TDAParam: the array operations ---

TDAParamValue* TDAParam::Values(Integer index) {
  // Index 0 is valid for a single value too, since the count is at least 1. The accessor is one
  // object per parameter, made on first use and moved by each call: after Values(0) and then
  // Values(1), the first pointer also stands on row 1. Finish with one row before asking for
  // another.
  if (index < 0 || index >= GetValueCount()) throw ERangeError(SArrayIndexOutOfRange);
  if (param_value_ == nullptr) param_value_.reset(GetParamValueClass()->Create(this));
  param_value_->SetIndex(index);
  return param_value_.get();
}

TDAParamValueClass TDAParam::GetParamValueClass() const { return ParamValueClassOf<TDAParamValue>(); }

// SetValueCount and SetDataType call this before they change anything, so a refused type leaves
// the parameter as it was.
void TDAParam::CheckArrayType(TFieldType dataType) {
  Assert(Collection() != nullptr);
  const TDAParams* params = DAParams();
  TCustomDAConnection* connection = params != nullptr ? params->GetConnection() : nullptr;
  // Without a connection there is no command class to ask, and the type passes.
  if (connection == nullptr) return;
  const Word internalType = connection->GetFieldTypeMapClass()->GetDataType(dataType, 0);
  if (!CommandAllowsArrayType(connection, internalType)) DatabaseError(SDataTypeNotAllowedForArray);
}

// The test uses the type the parameter has now, so this must run before a new type is set;
// ReleaseElementObjects itself goes by what the rows hold.
void TDAParam::ClearObjects(Integer fromIndex) {
  if (IsObjectDataType()) ReleaseElementObjects(fromIndex);
}

void TDAParam::ReleaseElementObjects(Integer fromIndex) {
  // With one value the object is in object_, and FreeObject releases it. With several, fromIndex
  // is the first row to let go: for 5 rows and fromIndex 3, rows 3 and 4 lose their objects.
  if (value_count_ <= 1 || fromIndex >= value_count_) return;
  for (Integer i = std::max(fromIndex, 0); i < value_count_; ++i) {
    Variant& element = data_array_[static_cast<std::size_t>(i)];
    if (element.VType() != varByRef) continue;
    TSharedObject* object = TSharedObject::FromVariant(element);
    // The row is emptied before the reference goes, so it never points at an object that may be
    // gone.
    element.Clear();
    ReleaseShared(object);
  }
}

// Moves the parameter between its two stores: one value sits in the TParam base or object_,
// several sit in data_array_ with one variant per row. Counts below 1 become 1. Going from 1 to n
// carries the value into row 0, going back carries row 0 into the single value, and a change
// between two larger counts keeps the rows both have.
void TDAParam::SetValueCount(Integer count) {
  if (count < 1) count = 1;
  if (count == value_count_) return;
  if (value_count_ == 1) {
    CheckArrayType(GetDataType());
    // The object moves into element 0 itself: a blob's text read back would pass the 8-bit
    // code page. An empty blob leaves element 0 empty.
    TSharedObject* object = IsObjectDataType() ? GetObject() : nullptr;
    if (object != nullptr && IsBlobDataType() && ObjectAsBlob()->IsNull()) object = nullptr;
    Variant value;
    // This reference becomes row 0's own. It is taken before FreeObject gives up the parameter's,
    // which may be the last one.
    if (object != nullptr)
      object->AddRef();
    else if (!IsObjectDataType())
      value = GetValue();
    data_array_.resize(static_cast<std::size_t>(count));
    FreeObject();
    // The count must change before row 0 is written through Values(0): with a count of 1 the
    // accessor would send the value back to the single store.
    value_count_ = count;
    if (object != nullptr)
      data_array_[0] = TSharedObject::ToVariant(object);
    else
      Values(0)->SetValue(value);
  } else if (count > 1) {
    // From 5 to 3 rows this releases the objects of rows 3 and 4 before resize drops them; from 3
    // to 5 it does nothing, and the new rows start empty.
    ClearObjects(count);
    data_array_.resize(static_cast<std::size_t>(count));
    value_count_ = count;
  } else {
    // Element 0's object (a blob too: its text would pass the 8-bit code page) passes on itself,
    // so it is not released before the single value takes it.
    Variant value;
    TSharedObject* object = IsObjectDataType() ? Values(0)->GetAsObject() : nullptr;
    if (object != nullptr)
      object->AddRef();
    else
      value = Values(0)->GetValue();
    // Runs while value_count_ is still above 1, because the release does nothing for a single
    // value.
    ClearObjects(0);
    data_array_.assign(1, Variant());
    // Set before SetValue, whose MakeSingle would otherwise still find an array and call this
    // method again without end.
    value_count_ = 1;
    if (object != nullptr) {
      SetObject(object);
      // SetObject took a reference for the parameter, so the one held during the move is given
      // back.
      ReleaseShared(object);
    } else {
      SetValue(value);
    }
  }
}

void TDAParam::SetValueArray(const Variant& value) {
  // Rows count from 0 whatever the bounds are: an array from 1 to 3 has low 1 and count 3, and its
  // elements 1, 2 and 3 go to rows 0, 1 and 2.
  const Integer low = VarArrayLowBound(value, 1);
  const Integer count = VarArrayHighBound(value, 1) - low + 1;
  // The array replaces the single value whole: growing must not carry it into element 0, where a
  // value of no element type (a byte array on an unknown type) could not go.
  if (GetValueCount() == 1) {
    TParam::Clear();
    FreeObject();
  }
  SetValueCount(count);
  TFieldType type = ftUnknown;
  // A typed array gives its type here, from the first element that is neither null nor empty. An
  // array of variants leaves ftUnknown, and TDAParamValue::SetValue picks the type at the first
  // row with a value: for Null, 5, 7 that is row 1, and 7 is then converted to the same type.
  if (VarArrayElementType(value) != varVariant) {
    for (Integer i = 0; i < count; ++i) {
      const Variant element = VarArrayGet(value, {low + i});
      if (!VarIsNull(element) && !VarIsEmpty(element)) {
        type = FieldTypeOfVariant(element);
        break;
      }
    }
  }
  // Replaces the old type before the new rows are written, since the row setters check or convert
  // against the parameter's type.
  SetDataType(type);
  for (Integer i = 0; i < count; ++i) Values(i)->SetValue(VarArrayGet(value, {low + i}));
  SetBound(true);
}

Variant TDAParam::GetValueArray() const {
  // Reading makes or moves the shared accessor, hence the cast. The result runs from 0 to the
  // count less 1, and a blob row goes out as text, not as its object.
  auto* self = const_cast<TDAParam*>(this);
  Variant result = VarArrayCreate({0, value_count_ - 1}, varVariant);
  for (Integer i = 0; i < value_count_; ++i) VarArrayPut(result, self->Values(i)->GetValue(), {i});
  return result;
}

// --- TDAParamValue ---

Variant& TDAParamValue::Element() const { return param_->data_array_[static_cast<std::size_t>(index_)]; }

// The pointer is borrowed: the row keeps its reference, and a caller that needs the object for
// longer must add one.
TSharedObject* TDAParamValue::ElementObject() const {
  const Variant& element = Element();
  return element.VType() == varByRef ? TSharedObject::FromVariant(element) : nullptr;
}

// With create false, a row without a blob gives nullptr and stays as it is; with create true, the
// row takes over the reference CreateObject returns. Setters pass true, as does GetAsBlobRef,
// while reads such as GetValue pass false and so leave null rows alone.
TBlob* TDAParamValue::ElementBlob(bool create) {
  TSharedObject* object = ElementObject();
  if (object == nullptr && create) {
    object = CreateObject();
    if (object != nullptr) Element() = TSharedObject::ToVariant(object);
  }
  if (object == nullptr) return nullptr;
  Assert(Is<TBlob>(object));
  return static_cast<TBlob*>(object);
}

// The type belongs to the parameter, so the rows share it. The expected type or one on the list
// stays as it is, ftUnknown becomes the expected type, and the rest raise: SetAsInteger keeps
// ftLargeint, turns ftUnknown into ftInteger and fails on ftString.
void TDAParamValue::CheckDataType(TFieldType expected, std::initializer_list<TFieldType> allowed) {
  const TFieldType type = param_->GetDataType();
  if (type == expected) return;
  for (TFieldType t : allowed)
    if (type == t) return;
  if (type == ftUnknown)
    param_->SetDataType(expected);
  else
    DatabaseError(SParamDifferentDataType);
}

void TDAParamValue::SetAsSmallInt(SmallInt value) {
  CheckDataType(ftSmallint, {ftWord, ftInteger, ftLargeint});
  if (IsSingle(param_))
    param_->SetAsSmallInt(value);
  else
    Element() = Variant(static_cast<Integer>(value));
}

Integer TDAParamValue::GetAsInteger() {
  return ReadElement<Integer>(this, &TParam::GetAsInteger, VarToInteger, 0);
}

void TDAParamValue::SetAsInteger(Integer value) {
  CheckDataType(ftInteger, {ftLargeint});
  if (IsSingle(param_))
    param_->SetAsInteger(value);
  else
    Element() = Variant(value);
}

void TDAParamValue::SetAsWord(Word value) {
  CheckDataType(ftWord, {ftSmallint, ftInteger, ftLargeint});
  if (IsSingle(param_))
    param_->SetAsWord(value);
  else
    Element() = Variant(static_cast<Integer>(value));
}

Int64 TDAParamValue::GetAsLargeInt() {
  return ReadElement<Int64>(this, &TParam::GetAsLargeInt, VarToInt64, 0);
}

void TDAParamValue::SetAsLargeInt(Int64 value) {
  // No other type is listed: ftInteger raises here, while SetAsInteger does accept a parameter of
  // ftLargeint.
  CheckDataType(ftLargeint, {});
  if (IsSingle(param_))
    param_->SetAsLargeInt(value);
  else
    Element() = Variant(static_cast<long long>(value));
}

String TDAParamValue::GetAsAnsiString() {
  if (IsSingle(param_)) return param_->GetAsAnsiString();
  return GetAsString();
}

void TDAParamValue::SetAsAnsiString(const String& value) {
  if (!param_->IsBlobDataType()) CheckDataType(ftString, {ftFixedChar, ftWideString, ftFixedWideChar});
  const TFieldType type = param_->GetDataType();
  // A wide type passes the check above but not the one in SetAsString, which lists ftFixedChar
  // alone, so the parameter turns into ftString first.
  if (type != ftString && type != ftFixedChar) param_->SetDataType(ftString);
  SetAsString(value);
}

String TDAParamValue::GetAsString() {
  if (IsSingle(param_)) return param_->GetAsString();
  if (GetIsNull()) return {};
  if (param_->IsBlobDataType()) {
    TBlob* blob = ElementBlob(false);
    return blob != nullptr ? blob->GetAsAnsiString() : String();
  }
  const Variant& element = Element();
  // The parameter's type and not the variant decides the format, so the same stored value can read
  // as a date, a time or both.
  const TFieldType type = param_->GetDataType();
  if (type == ftDate) return DateToStr(VarToDateTime(element));
  if (type == ftTime) return TimeToStr(VarToDateTime(element));
  if (type == ftDateTime) return DateTimeToStr(VarToDateTime(element));
  if (VarIsByteArray(element)) {
    const TBytes bytes = VarArrayToBytes(element);
    return String(bytes.begin(), bytes.end());
  }
  return VarToStr(element);
}

void TDAParamValue::SetAsString(const String& value) {
  const bool blob = param_->IsBlobDataType();
  if (!blob) CheckDataType(ftString, {ftFixedChar});
  if (IsSingle(param_))
    param_->SetAsString(value);
  else if (blob)
    ElementBlob(true)->SetAsAnsiString(value);
  else
    Element() = Variant(value);
}

WideString TDAParamValue::GetAsWideString() {
  if (IsSingle(param_)) return param_->GetAsWideString();
  if (GetIsNull()) return {};
  if (param_->IsBlobDataType()) {
    TBlob* blob = ElementBlob(false);
    return blob != nullptr ? blob->GetAsWideString() : WideString();
  }
  // These need the formatting of GetAsString; other values are widened straight from the variant,
  // so wide text does not pass through the 8-bit code page.
  if (IsDateType(param_->GetDataType()) || VarIsByteArray(Element()))
    return VarToWideStr(Variant(GetAsString()));
  return VarToWideStr(Element());
}

void TDAParamValue::SetAsWideString(const WideString& value) {
  const bool blob = param_->IsBlobDataType();
  if (!blob) CheckDataType(ftWideString, {ftFixedWideChar});
  if (IsSingle(param_))
    param_->SetAsWideString(value);
  else if (blob)
    ElementBlob(true)->SetAsWideString(value);
  else
    Element() = Variant(value);
}

Currency TDAParamValue::GetAsBCD() {
  return ReadElement<Currency>(this, &TParam::GetAsCurrency, VarToCurrency, Currency());
}

// A row of an ftBCD parameter holds a Currency; SetAsFMTBCD is the one that stores a TBcd, under
// ftFMTBcd.
void TDAParamValue::SetAsBCD(Currency value) {
  CheckDataType(ftBCD, {});
  if (IsSingle(param_))
    param_->SetAsBCD(value);
  else
    Element() = Variant(value);
}

TBcd TDAParamValue::GetAsFMTBCD() { return ReadElement<TBcd>(this, &TParam::GetAsFMTBCD, VarToBcd, NullBcd); }

void TDAParamValue::SetAsFMTBCD(const TBcd& value) {
  CheckDataType(ftFMTBcd, {});
  if (IsSingle(param_))
    param_->SetAsFMTBCD(value);
  else
    Element() = VarFMTBcdCreate(value);
}

TSQLTimeStamp TDAParamValue::GetAsSQLTimeStamp() {
  return ReadElement<TSQLTimeStamp>(this, &TParam::GetAsSQLTimeStamp, VarToSQLTimeStamp, NullSQLTimeStamp);
}

void TDAParamValue::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  CheckDataType(ftTimeStamp, {});
  if (IsSingle(param_))
    param_->SetAsSQLTimeStamp(value);
  else
    Element() = VarSQLTimeStampCreate(value);
}

bool TDAParamValue::GetAsBoolean() {
  return ReadElement<bool>(this, &TParam::GetAsBoolean, VarToBoolean, false);
}

void TDAParamValue::SetAsBoolean(bool value) {
  CheckDataType(ftBoolean, {});
  if (IsSingle(param_))
    param_->SetAsBoolean(value);
  else
    Element() = Variant(value);
}

Currency TDAParamValue::GetAsCurrency() {
  return ReadElement<Currency>(this, &TParam::GetAsCurrency, VarToCurrency, Currency());
}

void TDAParamValue::SetAsCurrency(Currency value) {
  CheckDataType(ftCurrency, {});
  if (IsSingle(param_))
    param_->SetAsCurrency(value);
  else
    Element() = Variant(value);
}

// The three date types accept one another, and the parameter keeps the type it has. A row stores
// the value uncut: 45000.75 set as a date keeps its .75, and an ftDateTime parameter still shows
// the time.
void TDAParamValue::SetAsDate(TDateTime value) {
  CheckDataType(ftDate, {ftTime, ftDateTime});
  if (IsSingle(param_))
    param_->SetAsDate(value);
  else
    Element() = VarFromDateTime(value);
}

void TDAParamValue::SetAsTime(TDateTime value) {
  CheckDataType(ftTime, {ftDate, ftDateTime});
  if (IsSingle(param_))
    param_->SetAsTime(value);
  else
    Element() = VarFromDateTime(value);
}

TDateTime TDAParamValue::GetAsDateTime() {
  return ReadElement<TDateTime>(this, &TParam::GetAsDateTime, VarToDateTime, 0.0);
}

void TDAParamValue::SetAsDateTime(TDateTime value) {
  CheckDataType(ftDateTime, {ftDate, ftTime});
  if (IsSingle(param_))
    param_->SetAsDateTime(value);
  else
    Element() = VarFromDateTime(value);
}

Double TDAParamValue::GetAsFloat() {
  return ReadElement<Double>(this, &TParam::GetAsFloat, VarToDouble, 0.0);
}

void TDAParamValue::SetAsFloat(Double value) {
  CheckDataType(ftFloat, {});
  if (IsSingle(param_))
    param_->SetAsFloat(value);
  else
    Element() = Variant(value);
}

// A single value is written into the blob directly: TDAParam::SetAsMemo would set the type to
// ftMemo and so change an ftBlob or ftWideMemo parameter.
void TDAParamValue::SetAsMemo(const String& value) {
  CheckObjectType(this, ftMemo);
  if (IsSingle(param_))
    param_->ObjectAsBlob()->SetAsAnsiString(value);
  else
    ElementBlob(true)->SetAsAnsiString(value);
}

TBytes TDAParamValue::GetAsBytes() {
  const bool blob = param_->IsBlobDataType();
  // Even this read can set the type: ftUnknown becomes ftBytes, and a type other than the two byte
  // types raises.
  if (!blob) CheckDataType(ftBytes, {ftVarBytes});
  if (IsSingle(param_)) return param_->GetAsBytes();
  if (GetIsNull()) return {};
  if (blob) {
    TBlob* data = ElementBlob(false);
    return data != nullptr ? data->GetAsBytes() : TBytes();
  }
  return VarBytes(Element());
}

void TDAParamValue::SetAsBytes(const TBytes& value) {
  const bool blob = param_->IsBlobDataType();
  if (!blob) CheckDataType(ftBytes, {ftVarBytes});
  if (IsSingle(param_))
    param_->SetAsBytes(value);
  else if (blob)
    ElementBlob(true)->SetAsBytes(value);
  else
    Element() = BytesToVarArray(value.data(), value.size());
}

// An ftMemo parameter stays ftMemo here, where TDAParam::SetAsBlob would turn it into ftBlob.
void TDAParamValue::SetAsBlob(const String& value) {
  CheckObjectType(this, ftBlob);
  if (IsSingle(param_))
    param_->ObjectAsBlob()->SetAsAnsiString(value);
  else
    ElementBlob(true)->SetAsAnsiString(value);
}

TBlob* TDAParamValue::GetAsBlobRef() {
  CheckObjectType(this, ftBlob);
  if (IsSingle(param_)) return param_->GetAsBlobRef();
  // Made on first need, as the single value's blob is.
  return ElementBlob(true);
}

void TDAParamValue::SetAsBlobRef(TBlob* value) {
  CheckObjectType(this, ftBlob);
  if (IsSingle(param_))
    param_->SetAsBlobRef(value);
  else
    SetAsObject(value);
}

Variant TDAParamValue::GetValue() {
  if (IsSingle(param_)) return param_->GetValue();
  if (param_->IsBlobDataType()) {
    TBlob* blob = ElementBlob(false);
    // No blob gives an unassigned value, an empty blob gives Null, and content gives its text.
    // SetValue treats the first two alike.
    if (blob == nullptr) return Unassigned();
    if (blob->IsNull()) return Null();
    return Variant(blob->GetAsAnsiString());
  }
  return Element();
}

// The way in for a value of any kind: it picks the setter for the parameter's type, and that
// setter checks the type and chooses between the single value and the row. SetValueCount and
// SetValueArray fill rows through it.
void TDAParamValue::SetValue(const Variant& value) {
  // Handled before the type is looked at, so a null leaves an untyped parameter untyped.
  if (VarIsNull(value) || VarIsEmpty(value)) {
    SetIsNull(true);
    return;
  }
  if (param_->GetDataType() == ftUnknown) param_->SetDataType(FieldTypeOfVariant(value));
  const bool byRef = value.VType() == varByRef;
  switch (param_->GetDataType()) {
    // Reached when the value itself gave no type; SetAsAnsiString then makes the parameter
    // ftString.
    case ftUnknown: SetAsAnsiString(VarToStr(value)); break;
    case ftString:
    case ftFixedChar: SetAsString(VarToStr(value)); break;
    case ftSmallint: SetAsSmallInt(static_cast<SmallInt>(VarToInteger(value))); break;
    case ftInteger: SetAsInteger(VarToInteger(value)); break;
    case ftWord: SetAsWord(static_cast<Word>(VarToInteger(value))); break;
    case ftBoolean: SetAsBoolean(VarToBoolean(value)); break;
    case ftFloat: SetAsFloat(VarToDouble(value)); break;
    case ftCurrency: SetAsCurrency(VarToCurrency(value)); break;
    case ftBCD: SetAsBCD(VarToCurrency(value)); break;
    case ftDate: SetAsDate(VarToDateTime(value)); break;
    case ftTime: SetAsTime(VarToDateTime(value)); break;
    case ftDateTime: SetAsDateTime(VarToDateTime(value)); break;
    case ftLargeint: SetAsLargeInt(VarToInt64(value)); break;
    case ftTimeStamp: SetAsSQLTimeStamp(VarToSQLTimeStamp(value)); break;
    case ftFMTBcd: SetAsFMTBCD(VarToBcd(value)); break;
    case ftBytes:
    case ftVarBytes: SetAsBytes(VarBytes(value)); break;
    // A by-reference value shares its blob with the giver, so a later write through either shows
    // in both; byte arrays and text are copied instead.
    case ftBlob:
    case ftOraBlob:
      if (byRef)
        SetAsObject(TSharedObject::FromVariant(value));
      else if (VarIsByteArray(value))
        SetAsBytes(VarArrayToBytes(value));
      else
        SetAsString(VarToStr(value));
      break;
    case ftMemo:
    case ftOraClob:
    case ftWideMemo:
      if (byRef)
        SetAsObject(TSharedObject::FromVariant(value));
      else if (param_->GetDataType() == ftWideMemo)
        SetAsWideString(VarToWideStr(value));  // not through the 8-bit code page
      else
        SetAsMemo(VarToStr(value));
      break;
    case ftWideString: SetAsWideString(VarToWideStr(value)); break;
    default:
      // An object (a cursor, a structured value) is held as an element's object is: by a
      // reference of its own, which the element lets go of later.
      if (byRef && param_->IsObjectDataType())
        SetAsObject(TSharedObject::FromVariant(value));
      else if (IsSingle(param_))
        param_->SetValue(value);
      else
        Element() = value;
  }
}

bool TDAParamValue::GetIsNull() {
  if (IsSingle(param_)) return param_->GetIsNull();
  const Variant& element = Element();
  if (VarIsEmpty(element) || VarIsNull(element)) return true;
  // An object type needs more than a filled variant: the row is null without an object, or with an
  // empty blob. An object that is no blob counts as a value.
  if (!param_->IsObjectDataType()) return false;
  if (ElementObject() == nullptr) return true;
  return param_->IsBlobDataType() && ElementBlob(false)->IsNull();
}

void TDAParamValue::SetIsNull(bool value) {
  if (IsSingle(param_)) {
    param_->SetIsNull(value);
    return;
  }
  // A row cannot become non-null without a value, so false changes nothing.
  if (!value) return;
  if (param_->IsBlobDataType()) {
    if (TBlob* blob = ElementBlob(false)) {
      // The blob is emptied in place and stays in the row, so pointers from GetAsBlobRef remain
      // valid and other holders of the blob see it empty.
      blob->Clear();
      return;
    }
  } else if (param_->IsObjectDataType()) {
    ReleaseShared(ElementObject());
  }
  Element().Clear();
}

TSharedObject* TDAParamValue::CreateObject() { return param_->CreateObject(); }

void TDAParamValue::FreeObject() {
  if (IsSingle(param_)) {
    param_->FreeObject();
    return;
  }
  TSharedObject* object = ElementObject();
  // Unlike SetIsNull, this takes a blob out of the row as well, and does so before the release.
  Element() = Null();
  ReleaseShared(object);
}

TSharedObject* TDAParamValue::GetAsObject() {
  if (IsSingle(param_)) return param_->GetObject();
  return ElementObject();
}

void TDAParamValue::SetAsObject(TSharedObject* value) {
  if (IsSingle(param_)) {
    param_->SetObject(value);
    return;
  }
  TSharedObject* old = ElementObject();
  // The row already has its one reference to this object and needs no second.
  if (old == value) return;
  if (value != nullptr) {
    // The new reference is taken first, and the old object is released last, once the row no
    // longer points to it.
    value->AddRef();
    Element() = TSharedObject::ToVariant(value);
  } else {
    Element().Clear();
  }
  ReleaseShared(old);
}

// Affects this row alone; TDAParam::Clear reduces the whole array to a single value.
void TDAParamValue::Clear() { SetIsNull(true); }

}  // namespace halvoy
