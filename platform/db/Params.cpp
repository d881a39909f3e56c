/*
 * Holds statement parameters as variants tagged with a field type, a null flag and a bound flag,
 * and finds them by name in a collection. Typed setters record the type and pass through the
 * virtual SetValue; typed getters test for null first and convert the stored variant on the way
 * out. Assigning from another parameter, a field or a string list ends in the same stored state.
 * Reads and writes of several values resolve their names through ParamByName, which raises on an
 * unknown one. Collection updates reach an owning data set as property-change events.
 */
#include "platform/db/Params.h"

#include <cstring>

#include "platform/db/DataSet.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TParam, TCollectionItem)
HALVOY_CLASS_IMPL(TParams, TCollection)

namespace {

// The variant kind a value of the field type is held in; varEmpty when none applies.
TVarType VarTypeOfFieldType(TFieldType type) {
  // varEmpty makes SetDataType leave the held variant as it is; ftBlob, ftBytes, ftTimeStamp and
  // ftFMTBcd end up there.
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: return varString;
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo: return varOleStr;
    case ftSmallint: return varSmallint;
    case ftInteger:
    case ftAutoInc: return varInteger;
    case ftWord: return varWord;
    case ftBoolean: return varBoolean;
    case ftFloat: return varDouble;
    case ftCurrency:
    case ftBCD: return varCurrency;
    case ftDate:
    case ftTime:
    case ftDateTime: return varDate;
    case ftLargeint: return varInt64;
    default: return varEmpty;
  }
}

}  // namespace

// Not an exact inverse of VarTypeOfFieldType: a varCurrency value yields ftBCD although ftCurrency
// maps to varCurrency too, and varDate yields ftDateTime for dates and times alike.
TFieldType FieldTypeOfVariant(const Variant& value) {
  const TVarType type = VarType(value);
  switch (type) {
    case varSmallint:
    case varShortInt:
    case varByte: return ftSmallint;
    case varInteger:
    case varLongWord: return ftInteger;
    case varSingle:
    case varDouble: return ftFloat;
    case varCurrency: return ftBCD;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varWord: return ftWord;
    case varInt64:
    case varUInt64: return ftLargeint;
    case varString: return ftString;
    default:
      if (type == VarSQLTimeStamp()) return ftTimeStamp;
      if (type == VarFMTBcd()) return ftFMTBcd;
      return ftUnknown;
  }
}

// --- TParam ---

TParam::TParam(TCollection* collection) : TCollectionItem(collection) {}

TParam::TParam(TCollection* collection, const String& name, TParamType paramType)
    : TCollectionItem(collection), name_(name), param_type_(paramType) {}

TParams* TParam::Params() const { return dynamic_cast<TParams*>(Collection()); }

void TParam::SetName(const String& value) {
  name_ = value;
  Changed(false);
}

String TParam::GetDisplayName() const { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }

void TParam::Assign(const TPersistent* source) {
  if (const auto* param = dynamic_cast<const TParam*>(source)) {
    AssignParam(param);
  } else if (const auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
  } else if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    SetAsMemo(strings->Text());
  } else {
    TCollectionItem::Assign(source);
  }
}

void TParam::AssignTo(TPersistent* dest) const {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    // A cleared parameter holds Unassigned, so the null state is passed on explicitly as Null().
    field->SetAsVariant(IsNull() ? Null() : GetValue());
    return;
  }
  TCollectionItem::AssignTo(dest);
}

// The parameter's direction is taken over only while this one is still ptUnknown, so a ptInput
// parameter stays ptInput when assigned from a ptOutput one. bound_ is copied separately because
// neither Clear nor SetTypedValue touches it.
void TParam::AssignParam(const TParam* param) {
  if (param == nullptr) return;
  data_type_ = param->DataType();
  if (param->IsNull())
    Clear();
  else
    SetTypedValue(data_type_, param->GetValue());
  bound_ = param->Bound();
  name_ = param->Name();
  if (param_type_ == ptUnknown) param_type_ = param->ParamType();
  SetSize(param->Size());
  precision_ = param->Precision();
  numeric_scale_ = param->NumericScale();
}

void TParam::AssignField(const TField* field) {
  if (field == nullptr) return;
  AssignFieldValue(field, field->AsVariant());
  name_ = field->FieldName();
}

void TParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (field == nullptr) return;
  const auto* text = dynamic_cast<const TStringField*>(field);
  // The type is set before the value so that SetValue finds a known type and does not derive one
  // from the variant. A fixed-length string field becomes ftFixedChar whatever its DataType is.
  SetDataType(text != nullptr && text->FixedChar() ? ftFixedChar : field->DataType());
  if (VarIsNull(value) || VarIsClear(value))
    Clear();
  else
    SetValue(value);
  SetSize(field->Size());
  // Clear leaves bound_ alone, so a null field value counts as bound only through this line.
  bound_ = true;
}

void TParam::Clear() {
  null_ = true;
  data_ = Unassigned();
}

void TParam::LoadFromStream(TStream* stream, TFieldType blobType) {
  // Reads from the current position to the end: a stream of 100 bytes at position 40 gives 60. The
  // string is then cut to the count Read returned.
  String data(static_cast<std::size_t>(stream->Size() - stream->Position()), '\0');
  const Integer read = data.empty() ? 0 : stream->Read(data.data(), static_cast<Integer>(data.size()));
  data.resize(static_cast<std::size_t>(read));
  SetTypedValue(blobType, Variant(data));
  bound_ = true;
}

bool TParam::GetIsNull() const { return null_ || VarIsNull(data_) || VarIsClear(data_); }

void TParam::SetDataType(TFieldType value) {
  data_type_ = value;
  const TVarType varType = VarTypeOfFieldType(value);
  // Nothing is converted when no variant kind corresponds, the value is null or the kind already
  // matches. Otherwise a held "12" becomes the integer 12 under ftInteger, while "abc" fails and
  // leaves a null parameter that keeps the new type and its bound_ flag.
  if (varType == varEmpty || GetIsNull() || VarType(data_) == varType) return;
  try {
    data_ = VarAsType(data_, varType);
  } catch (const EVariantError&) {
    Clear();
  } catch (const EConvertError&) {
    Clear();
  }
}

// Null and Unassigned both make the parameter null, but Null binds it and Unassigned unbinds it. A
// known type is kept and the variant is stored unconverted, so the string "12" in an ftInteger
// parameter stays a string until a getter converts it.
void TParam::SetValue(const Variant& value) {
  bound_ = !VarIsClear(value);
  null_ = VarIsClear(value) || VarIsNull(value);
  if (data_type_ == ftUnknown) data_type_ = FieldTypeOfVariant(value);
  data_ = value;
}

void TParam::SetTypedValue(TFieldType type, const Variant& value) {
  data_type_ = type;
  null_ = VarIsClear(value) || VarIsNull(value);
  data_ = value;
}

void TParam::SetText(const String& value) { SetValue(Variant(value)); }

String TParam::GetAsString() const {
  if (GetIsNull()) return {};
  if (data_type_ == ftBoolean) return VarToBoolean(data_) ? "True" : "False";
  if (VarIsArray(data_)) {
    const TBytes bytes = GetAsBytes();
    return String(bytes.begin(), bytes.end());
  }
  return VarToStr(data_);
}

void TParam::SetAsString(const String& value) {
  // Writing data_type_ directly skips the conversion SetDataType would make of the old value,
  // which is about to be replaced. With the type known, SetValue does not derive another; the
  // other typed setters rely on the same order.
  data_type_ = ftString;
  SetValue(Variant(value));
}

WideString TParam::GetAsWideString() const { return GetIsNull() ? WideString() : VarToWideStr(data_); }

void TParam::SetAsWideString(const WideString& value) {
  data_type_ = ftWideString;
  SetValue(Variant(value));
}

Integer TParam::GetAsInteger() const { return GetIsNull() ? 0 : VarToInteger(data_); }

void TParam::SetAsInteger(Integer value) {
  data_type_ = ftInteger;
  SetValue(Variant(value));
}

void TParam::SetAsSmallInt(SmallInt value) {
  data_type_ = ftSmallint;
  SetValue(Variant(value));
}

void TParam::SetAsWord(Word value) {
  data_type_ = ftWord;
  SetValue(Variant(value));
}

Int64 TParam::GetAsLargeInt() const { return GetIsNull() ? 0 : VarToInt64(data_); }

void TParam::SetAsLargeInt(Int64 value) {
  data_type_ = ftLargeint;
  SetValue(Variant(static_cast<long long>(value)));
}

Double TParam::GetAsFloat() const { return GetIsNull() ? 0 : VarToDouble(data_); }

void TParam::SetAsFloat(Double value) {
  data_type_ = ftFloat;
  SetValue(Variant(value));
}

Currency TParam::GetAsCurrency() const { return GetIsNull() ? Currency() : VarToCurrency(data_); }

void TParam::SetAsCurrency(Currency value) {
  data_type_ = ftCurrency;
  SetValue(Variant(value));
}

void TParam::SetAsBCD(Currency value) {
  data_type_ = ftBCD;
  SetValue(Variant(value));
}

TBcd TParam::GetAsFMTBCD() const { return GetIsNull() ? NullBcd : VarToBcd(data_); }

void TParam::SetAsFMTBCD(const TBcd& value) {
  data_type_ = ftFMTBcd;
  SetValue(VarFMTBcdCreate(value));
}

TDateTime TParam::GetAsDateTime() const { return GetIsNull() ? 0 : VarToDateTime(data_); }

void TParam::SetAsDate(TDateTime value) {
  data_type_ = ftDate;
  SetValue(VarFromDateTime(value));
}

void TParam::SetAsTime(TDateTime value) {
  data_type_ = ftTime;
  SetValue(VarFromDateTime(value));
}

void TParam::SetAsDateTime(TDateTime value) {
  data_type_ = ftDateTime;
  SetValue(VarFromDateTime(value));
}

bool TParam::GetAsBoolean() const { return GetIsNull() ? false : VarToBoolean(data_); }

void TParam::SetAsBoolean(bool value) {
  data_type_ = ftBoolean;
  SetValue(Variant(value));
}

TSQLTimeStamp TParam::GetAsSQLTimeStamp() const {
  return GetIsNull() ? NullSQLTimeStamp : VarToSQLTimeStamp(data_);
}

void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  data_type_ = ftTimeStamp;
  SetValue(VarSQLTimeStampCreate(value));
}

void TParam::SetAsBlob(const String& value) {
  data_type_ = ftBlob;
  SetValue(Variant(value));
}

void TParam::SetAsMemo(const String& value) {
  data_type_ = ftMemo;
  SetValue(Variant(value));
}

TBytes TParam::GetAsBytes() const {
  if (GetIsNull()) return {};
  // Values stored by SetAsBytes are arrays; others go through their text, so the string "AB" gives
  // the bytes 65 and 66.
  if (VarIsArray(data_)) return VarArrayToBytes(data_);
  const String text = VarToStr(data_);
  return TBytes(text.begin(), text.end());
}

void TParam::SetAsBytes(const TBytes& value) {
  // An existing bytes or blob type survives; another type, such as ftInteger or ftUnknown, becomes
  // ftVarBytes before SetValue could derive one.
  if (data_type_ != ftBytes && data_type_ != ftVarBytes && !IsBlobFieldType(data_type_))
    data_type_ = ftVarBytes;
  SetValue(BytesToVarArray(value.data(), value.size()));
}

// --- TParams ---

TParams::TParams(TPersistent* owner) : TCollection(CollectionItemClass<TParam>()), owner_(owner) {}

// The item class must derive from TParam, since Items and CreateParam downcast with an unchecked
// static_cast.
TParams::TParams(TPersistent* owner, TCollectionItemClass itemClass)
    : TCollection(itemClass), owner_(owner) {}

void TParams::AddParam(TParam* value) { value->SetCollection(this); }

void TParams::RemoveParam(TParam* value) { value->SetCollection(nullptr); }

TParam* TParams::CreateParam(TFieldType fieldType, const String& paramName, TParamType paramType) {
  auto* param = static_cast<TParam*>(Add());
  param->SetName(paramName);
  param->SetParamType(paramType);
  param->SetDataType(fieldType);
  return param;
}

TParam* TParams::FindParam(const String& value) const {
  // Names match without regard to case and the first match in collection order wins, so a later
  // duplicate cannot be reached by name.
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), value)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const String& value) const {
  TParam* param = FindParam(value);
  if (param == nullptr)
    DatabaseErrorFmt(SParameterNotFound, {value}, dynamic_cast<const TComponent*>(owner_));
  return param;
}

void TParams::GetParamList(std::vector<TParam*>& list, const String& paramNames) const {
  // Appends without clearing the list. An unknown name raises from ParamByName, with the names
  // before it already added.
  for (const String& name : SplitNameList(paramNames)) list.push_back(ParamByName(name));
}

Variant TParams::ParamValues(const String& paramName) const {
  std::vector<TParam*> list;
  GetParamList(list, paramName);
  if (list.size() == 1) return list[0]->Value();
  Variant result = VarArrayCreate({0, static_cast<Integer>(list.size()) - 1}, varVariant);
  for (std::size_t i = 0; i < list.size(); ++i)
    VarArrayPut(result, list[i]->Value(), {static_cast<Integer>(i)});
  return result;
}

void TParams::SetParamValues(const String& paramName, const Variant& value) {
  std::vector<TParam*> list;
  GetParamList(list, paramName);
  if (list.size() == 1) {
    list[0]->SetValue(value);
    return;
  }
  // Elements are counted from the array's own low bound: with bounds 1 to 2, the first name takes
  // element 1 and the second element 2. The array needs at least as many elements as there are
  // names.
  const Integer low = VarArrayLowBound(value, 1);
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i]->SetValue(VarArrayGet(value, {low + static_cast<Integer>(i)}));
}

void TParams::AssignValues(const TParams* value) {
  if (value == nullptr) return;
  for (Integer i = 0; i < value->Count(); ++i) {
    TParam* param = FindParam(value->Items(i)->Name());
    // Assign copies more than the value: type, bound state, size and the source's spelling of the
    // name come along. Parameters without a namesake in value stay as they were.
    if (param != nullptr) param->Assign(value->Items(i));
  }
}

// Compares by position, so the same parameters in another order are unequal, and names must match
// in case, unlike in FindParam. Size, precision and scale do not count.
bool TParams::IsEqual(const TParams* value) const {
  if (value == nullptr || value->Count() != Count()) return false;
  for (Integer i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = value->Items(i);
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
        a->Bound() != b->Bound() || a->IsNull() != b->IsNull() ||
        (!a->IsNull() && !VarSameValue(a->Value(), b->Value())))
      return false;
  }
  return true;
}

void TParams::Update(TCollectionItem* item) {
  if (auto* dataSet = dynamic_cast<TDataSet*>(owner_)) {
    // A data set that is being destroyed gets no event.
    if (!dataSet->ComponentState().Contains(csDestroying)) dataSet->DataEvent(dePropertyChange, 0);
  }
  TCollection::Update(item);
}

}  // namespace halvoy
