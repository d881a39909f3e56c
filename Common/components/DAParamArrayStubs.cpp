// Placeholder bodies of the DML-array operations and the element accessor, enough for single
// values and plain arrays; the value-array code replaces this whole file.
#include "Common/base/SharedObject.h"
#include "Common/components/DAParams.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_PARAM_VALUE_IMPL(TDAParamValue, TObject)

namespace {

// Being noreturn, it lets the accessors below that have a result type end without a return
// statement.
[[noreturn]] void NotBuilt() { AssertFailed("DML array element access is not built"); }

}  // namespace

// One accessor object serves all elements: it is made on first use and then only moved to the new
// index. A pointer kept from Values(0) therefore addresses element 3 after a call of Values(3), so
// finish with one element before asking for the next.
TDAParamValue* TDAParam::Values(Integer index) {
  if (index < 0 || index >= GetValueCount()) throw ERangeError("Array index out of range");
  if (param_value_ == nullptr) param_value_.reset(GetParamValueClass()->Create(this));
  param_value_->SetIndex(index);
  return param_value_.get();
}

TDAParamValueClass TDAParam::GetParamValueClass() const { return ParamValueClassOf<TDAParamValue>(); }

// Accepts every type; SetValueCount calls it before a single value becomes an array.
void TDAParam::CheckArrayType(TFieldType /*dataType*/) {}

// Elements that hold a shared object are recognised by being by-reference variants. Each is
// emptied after its release, so a later pass cannot release it again.
void TDAParam::ClearObjects(Integer fromIndex) {
  if (!IsObjectDataType() || value_count_ <= 1) return;
  for (Integer i = fromIndex; i < value_count_; ++i) {
    Variant& element = data_array_[static_cast<std::size_t>(i)];
    if (VarIsByRef(element)) {
      ReleaseShared(TSharedObject::FromVariant(element));
      element = Unassigned();
    }
  }
}

// Counts below 1 are treated as 1, and there are three transitions: single to array, array to
// array, and array to single. In each, value_count_ decides whether an element access goes to the
// parameter itself or to data_array_, so the moment it changes matters.
void TDAParam::SetValueCount(Integer count) {
  if (count < 1) count = 1;
  if (count == value_count_) return;
  if (value_count_ == 1) {
    CheckArrayType(GetDataType());
    const Variant old = GetValue();
    data_array_.resize(static_cast<std::size_t>(count));
    FreeObject();
    // Must be set before Values(0) is written. With the old count of 1, the accessor would send
    // the value back to the parameter instead of into the array.
    value_count_ = count;
    Values(0)->SetValue(old);
  } else if (count > 1) {
    // Runs before the resize, while value_count_ still covers the elements to be dropped. Going
    // from 5 to 3 releases the objects in elements 3 and 4; when growing, the loop has nothing to
    // visit.
    ClearObjects(count);
    data_array_.resize(static_cast<std::size_t>(count));
    value_count_ = count;
  } else {
    const Variant old = Values(0)->GetValue();
    ClearObjects(0);
    data_array_.assign(1, Variant());
    // Set before SetValue, so that the first element's value is stored as a single value again.
    value_count_ = 1;
    SetValue(old);
  }
}

// Takes an array with any lower bound and stores it from 0: bounds 1 to 3 give a count of 3 and
// fill elements 0 to 2.
void TDAParam::SetValueArray(const Variant& value) {
  const Integer low = VarArrayLowBound(value, 1);
  const Integer high = VarArrayHighBound(value, 1);
  SetValueCount(high - low + 1);
  TFieldType type = ftUnknown;
  // A typed array gets its type from the first element that is neither null nor empty. For an
  // array of variants the type stays ftUnknown here, and the element's SetValue takes it from the
  // first real value it stores.
  if (VarArrayElementType(value) != varVariant) {
    for (Integer i = low; i <= high && type == ftUnknown; ++i) {
      const Variant element = VarArrayGet(value, {i});
      if (!VarIsNull(element) && !VarIsClear(element)) type = FieldTypeOfVariant(element);
    }
  }
  SetDataType(type);
  for (Integer i = low; i <= high; ++i) Values(i - low)->SetValue(VarArrayGet(value, {i}));
  SetBound(true);
}

Variant TDAParam::GetValueArray() const {
  Variant result = VarArrayCreate({0, value_count_ - 1}, varVariant);
  for (Integer i = 0; i < value_count_; ++i)
    VarArrayPut(result, data_array_[static_cast<std::size_t>(i)], {i});
  return result;
}

// Of the typed accessors from here to SetAsBlobRef only GetAsInteger has a working body; the
// others stop in NotBuilt. Element values travel as variants through GetValue and SetValue.
void TDAParamValue::CheckDataType(TFieldType, std::initializer_list<TFieldType>) { NotBuilt(); }
void TDAParamValue::SetAsSmallInt(SmallInt) { NotBuilt(); }
// A null or empty element reads as 0, so callers that must tell the two apart need GetIsNull.
Integer TDAParamValue::GetAsInteger() {
  const Variant value = GetValue();
  return VarIsNull(value) || VarIsClear(value) ? 0 : VarToInteger(value);
}
void TDAParamValue::SetAsInteger(Integer) { NotBuilt(); }
void TDAParamValue::SetAsWord(Word) { NotBuilt(); }
Int64 TDAParamValue::GetAsLargeInt() { NotBuilt(); }
void TDAParamValue::SetAsLargeInt(Int64) { NotBuilt(); }
String TDAParamValue::GetAsAnsiString() { NotBuilt(); }
void TDAParamValue::SetAsAnsiString(const String&) { NotBuilt(); }
String TDAParamValue::GetAsString() { NotBuilt(); }
void TDAParamValue::SetAsString(const String&) { NotBuilt(); }
WideString TDAParamValue::GetAsWideString() { NotBuilt(); }
void TDAParamValue::SetAsWideString(const WideString&) { NotBuilt(); }
Currency TDAParamValue::GetAsBCD() { NotBuilt(); }
void TDAParamValue::SetAsBCD(Currency) { NotBuilt(); }
TBcd TDAParamValue::GetAsFMTBCD() { NotBuilt(); }
void TDAParamValue::SetAsFMTBCD(const TBcd&) { NotBuilt(); }
TSQLTimeStamp TDAParamValue::GetAsSQLTimeStamp() { NotBuilt(); }
void TDAParamValue::SetAsSQLTimeStamp(const TSQLTimeStamp&) { NotBuilt(); }
bool TDAParamValue::GetAsBoolean() { NotBuilt(); }
void TDAParamValue::SetAsBoolean(bool) { NotBuilt(); }
Currency TDAParamValue::GetAsCurrency() { NotBuilt(); }
void TDAParamValue::SetAsCurrency(Currency) { NotBuilt(); }
void TDAParamValue::SetAsDate(TDateTime) { NotBuilt(); }
void TDAParamValue::SetAsTime(TDateTime) { NotBuilt(); }
TDateTime TDAParamValue::GetAsDateTime() { NotBuilt(); }
void TDAParamValue::SetAsDateTime(TDateTime) { NotBuilt(); }
Double TDAParamValue::GetAsFloat() { NotBuilt(); }
void TDAParamValue::SetAsFloat(Double) { NotBuilt(); }
void TDAParamValue::SetAsMemo(const String&) { NotBuilt(); }
TBytes TDAParamValue::GetAsBytes() { NotBuilt(); }
void TDAParamValue::SetAsBytes(const TBytes&) { NotBuilt(); }
void TDAParamValue::SetAsBlob(const String&) { NotBuilt(); }
TBlob* TDAParamValue::GetAsBlobRef() { NotBuilt(); }
void TDAParamValue::SetAsBlobRef(TBlob*) { NotBuilt(); }

// With a single value the index is ignored and the parameter answers; only real arrays read
// data_array_. The other element methods that test the count divide the work the same way.
Variant TDAParamValue::GetValue() {
  if (param_->GetValueCount() <= 1) return param_->GetValue();
  return param_->data_array_[static_cast<std::size_t>(index_)];
}

// Null and empty values return before the type is chosen, so they never set the parameter's type.
// The first real value does, if the type is still ftUnknown.
void TDAParamValue::SetValue(const Variant& value) {
  if (VarIsNull(value) || VarIsClear(value)) {
    SetIsNull(true);
    return;
  }
  if (param_->GetDataType() == ftUnknown) param_->SetDataType(FieldTypeOfVariant(value));
  if (param_->GetValueCount() <= 1)
    param_->SetValue(value);
  else
    param_->data_array_[static_cast<std::size_t>(index_)] = value;
}

bool TDAParamValue::GetIsNull() {
  if (param_->GetValueCount() <= 1) return param_->GetIsNull();
  const Variant& element = param_->data_array_[static_cast<std::size_t>(index_)];
  return VarIsNull(element) || VarIsClear(element);
}

// Passing false does nothing: an element stops being null only when a value is stored in it.
void TDAParamValue::SetIsNull(bool value) {
  if (!value) return;
  if (param_->GetValueCount() <= 1) {
    param_->SetIsNull(true);
    return;
  }
  // The object must be released before the element is overwritten, or its reference would be lost.
  FreeObject();
  param_->data_array_[static_cast<std::size_t>(index_)] = Unassigned();
}

TSharedObject* TDAParamValue::CreateObject() { return param_->CreateObject(); }

// Leaves elements that hold no object untouched. Setting the element to Null after the release
// prevents a second release.
void TDAParamValue::FreeObject() {
  Variant& element = param_->data_array_[static_cast<std::size_t>(index_)];
  if (!VarIsByRef(element)) return;
  ReleaseShared(TSharedObject::FromVariant(element));
  element = Null();
}

TSharedObject* TDAParamValue::GetAsObject() {
  if (param_->GetValueCount() <= 1) return param_->GetObject();
  return TSharedObject::FromVariant(param_->data_array_[static_cast<std::size_t>(index_)]);
}

// The test for the same object has to come first: otherwise FreeObject could drop the last
// reference to the very object about to be stored. The element takes its own reference through
// AddRef, and a null argument just releases the old object.
void TDAParamValue::SetAsObject(TSharedObject* value) {
  if (value == GetAsObject()) return;
  FreeObject();
  if (value != nullptr)
    param_->data_array_[static_cast<std::size_t>(index_)] = TSharedObject::ToVariant(value->AddRef());
}

void TDAParamValue::Clear() { SetIsNull(true); }

}  // namespace halvoy
