#include "platform/db/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/DataSet.h"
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

HALVOY_FIELD_IMPL(TField, TComponent)
HALVOY_CLASS_IMPL(TFields, TObject)
HALVOY_FIELD_IMPL(TStringField, TField)
HALVOY_FIELD_IMPL(TWideStringField, TStringField)
HALVOY_FIELD_IMPL(TGuidField, TStringField)
HALVOY_FIELD_IMPL(TNumericField, TField)
HALVOY_FIELD_IMPL(TIntegerField, TNumericField)
HALVOY_FIELD_IMPL(TSmallintField, TIntegerField)
HALVOY_FIELD_IMPL(TWordField, TIntegerField)
HALVOY_FIELD_IMPL(TAutoIncField, TIntegerField)
HALVOY_FIELD_IMPL(TLargeintField, TNumericField)
HALVOY_FIELD_IMPL(TFloatField, TNumericField)
HALVOY_FIELD_IMPL(TCurrencyField, TFloatField)
HALVOY_FIELD_IMPL(TBCDField, TNumericField)
HALVOY_FIELD_IMPL(TFMTBCDField, TNumericField)
HALVOY_FIELD_IMPL(TBooleanField, TField)
HALVOY_FIELD_IMPL(TDateTimeField, TField)
HALVOY_FIELD_IMPL(TDateField, TDateTimeField)
HALVOY_FIELD_IMPL(TTimeField, TDateTimeField)
HALVOY_FIELD_IMPL(TSQLTimeStampField, TField)
HALVOY_FIELD_IMPL(TBinaryField, TField)
HALVOY_FIELD_IMPL(TBytesField, TBinaryField)
HALVOY_FIELD_IMPL(TVarBytesField, TBinaryField)
HALVOY_FIELD_IMPL(TBlobField, TField)
HALVOY_FIELD_IMPL(TMemoField, TBlobField)
HALVOY_FIELD_IMPL(TWideMemoField, TBlobField)
HALVOY_FIELD_IMPL(TGraphicField, TBlobField)
HALVOY_FIELD_IMPL(TVariantField, TField)
HALVOY_FIELD_IMPL(TObjectField, TField)
HALVOY_FIELD_IMPL(TADTField, TObjectField)
HALVOY_FIELD_IMPL(TArrayField, TObjectField)
HALVOY_FIELD_IMPL(TReferenceField, TObjectField)
HALVOY_FIELD_IMPL(TDataSetField, TObjectField)

namespace {

[[noreturn]] void RangeError(const TField* field, Extended value, Extended low, Extended high) {
  DatabaseErrorFmt(SFieldRangeError, {value, field->DisplayName(), low, high});
}

}  // namespace

// --- TField ---

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() = default;

void TField::BeforeDestruction() {
  if (data_set_ != nullptr && data_set_->Active() && !data_set_->ComponentState().Contains(csDestroying))
    data_set_->Close();
  if (fields_ != nullptr) fields_->Remove(this);
  data_set_ = nullptr;
  if (lookup_data_set_ != nullptr) {
    lookup_data_set_->RemoveFreeNotification(this);
    lookup_data_set_ = nullptr;
  }
  TComponent::BeforeDestruction();
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == lookup_data_set_) lookup_data_set_ = nullptr;
}

void TField::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(source)) {
    SetAsVariant(field->AsVariant());
    return;
  }
  TComponent::Assign(source);
}

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  auto* self = const_cast<TField*>(this);
  if (validating_) {
    if (value_buffer_ == nullptr) return false;
    if (buffer != nullptr) {
      if (data_type_ == ftVariant)
        *static_cast<Variant*>(buffer) = *static_cast<const Variant*>(value_buffer_);
      else if (nativeFormat)
        std::memcpy(buffer, value_buffer_, static_cast<std::size_t>(DataSize()));
      else
        data_set_->DataConvert(self, value_buffer_, buffer, false);
    }
    return true;
  }
  return data_set_->GetFieldData(self, buffer, nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  data_set_->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void* buffer) {
  if (!on_validate_) return;
  const void* saved = value_buffer_;
  const bool wasValidating = validating_;
  value_buffer_ = buffer;
  validating_ = true;
  try {
    on_validate_(this);
  } catch (...) {
    validating_ = wasValidating;
    value_buffer_ = saved;
    throw;
  }
  validating_ = wasValidating;
  value_buffer_ = saved;
}

void TField::Clear() { SetData(nullptr); }

void TField::FocusControl() {
  if (data_set_ != nullptr) {
    TField* field = this;
    data_set_->DataEvent(deFocusControl, reinterpret_cast<NativeInt>(&field));
  }
}

void TField::SetAsVariant(const Variant& value) {
  if (VarIsNull(value) || VarIsClear(value))
    Clear();
  else
    SetVarValue(value);
}

String TField::Text() const {
  String text;
  if (on_get_text_)
    on_get_text_(const_cast<TField*>(this), text, false);
  else
    GetText(text, false);
  return text;
}

String TField::DisplayText() const {
  String text;
  if (on_get_text_)
    on_get_text_(const_cast<TField*>(this), text, true);
  else
    GetText(text, true);
  return text;
}

void TField::SetText(const String& value) {
  if (on_set_text_)
    on_set_text_(this, value);
  else
    SetTextImpl(value);
}

void TField::GetText(String& text, bool) const { text = GetAsString(); }

Variant TField::OldValue() const {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return data_set_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::CurValue() const {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return data_set_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return data_set_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value) {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  data_set_->SetStateFieldValue(dsNewValue, this, value);
}

void TField::CheckInactive() const {
  if (data_set_ != nullptr) data_set_->CheckInactive();
}

void TField::SetDataSet(TDataSet* value) {
  if (value == data_set_) return;
  if (data_set_ != nullptr) data_set_->CheckInactive();
  if (value != nullptr) {
    value->CheckInactive();
    value->Fields()->CheckFieldName(field_name_);
  }
  if (fields_ != nullptr) fields_->Remove(this);
  if (value != nullptr) value->Fields()->Add(this);
  data_set_ = value;
}

void TField::SetParentField(TObjectField* value) {
  if (value == parent_field_) return;
  CheckInactive();
  if (value != nullptr) {
    if (value->DataSet() != nullptr) value->DataSet()->CheckInactive();
    value->Fields()->CheckFieldName(field_name_);
  }
  if (fields_ != nullptr) fields_->Remove(this);
  parent_field_ = value;
  if (value != nullptr) {
    value->Fields()->Add(this);
    data_set_ = value->DataSet();
  }
}

void TField::SetFieldName(const String& value) {
  if (fields_ != nullptr && !AnsiSameText(value, field_name_)) fields_->CheckFieldName(value);
  field_name_ = value;
  if (display_label_ == value) display_label_.clear();
  if (data_set_ != nullptr) data_set_->DataEvent(deFieldListChange, 0);
}

String TField::FullName() const {
  if (parent_field_ == nullptr) return field_name_;
  return parent_field_->FullName() + "." + field_name_;
}

void TField::SetFieldKind(TFieldKind value) {
  if (value == field_kind_) return;
  CheckInactive();
  if ((value == fkCalculated || value == fkLookup) && IsObjectFieldType(data_type_))
    DatabaseErrorFmt(SInvalidCalcType, {DisplayName()});
  field_kind_ = value;
}

void TField::SetCalculated(bool value) {
  if (value)
    SetFieldKind(fkCalculated);
  else if (field_kind_ == fkCalculated)
    SetFieldKind(fkData);
}

void TField::SetLookup(bool value) {
  if (value)
    SetFieldKind(fkLookup);
  else if (field_kind_ == fkLookup)
    SetFieldKind(fkData);
}

void TField::SetSize(Integer value) {
  CheckInactive();
  CheckTypeSize(value);
  size_ = value;
}

void TField::CheckTypeSize(Integer value) const {
  if (value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetFieldType(TFieldType) {}

Integer TField::Index() const { return fields_ != nullptr ? fields_->IndexOf(this) : -1; }

void TField::SetIndex(Integer value) {
  if (fields_ != nullptr) fields_->SetFieldIndex(this, value);
}

void TField::SetDisplayLabel(const String& value) {
  display_label_ = value == field_name_ ? String() : value;
  PropertyChanged(true);
}

Integer TField::DisplayWidth() const { return display_width_ > 0 ? display_width_ : GetDefaultWidth(); }

void TField::SetDisplayWidth(Integer value) {
  display_width_ = value;
  PropertyChanged(true);
}

void TField::SetVisible(bool value) {
  if (visible_ == value) return;
  visible_ = value;
  PropertyChanged(true);
}

void TField::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  PropertyChanged(true);
}

void TField::PropertyChanged(bool layoutAffected) {
  if (data_set_ != nullptr && data_set_->Active())
    data_set_->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetLookupDataSet(TDataSet* value) {
  if (value == lookup_data_set_) return;
  CheckInactive();
  if (lookup_data_set_ != nullptr) lookup_data_set_->RemoveFreeNotification(this);
  lookup_data_set_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

bool TField::CanModify() const { return GetCanModify(); }

bool TField::GetCanModify() const {
  if (data_set_ == nullptr || field_no_ <= 0) return false;
  return !read_only_ && data_set_->CanModify();
}

void TField::Bind(bool binding) {
  if (field_kind_ == fkLookup && binding) {
    if (lookup_data_set_ == nullptr || key_fields_.empty() || lookup_key_fields_.empty() ||
        lookup_result_field_.empty())
      DatabaseErrorFmt(SLookupInfoError, {DisplayName()}, data_set_);
    data_set_->Fields()->CheckFieldNames(key_fields_);
  }
}

void TField::Change() {
  if (on_change_) on_change_(this);
}

void TField::DataChanged() {
  if (data_set_ != nullptr) data_set_->DataEvent(deFieldChange, reinterpret_cast<NativeInt>(this));
}

void TField::CalcLookupValue() {
  if (lookup_data_set_ == nullptr || !lookup_data_set_->Active() || data_set_ == nullptr) return;
  SetAsVariant(lookup_data_set_->Lookup(lookup_key_fields_, data_set_->FieldValues(key_fields_),
                                        lookup_result_field_));
}

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

String TField::GetClassDesc() const {
  String name = ClassName();
  if (!name.empty() && name[0] == 'T') name.erase(0, 1);
  if (name.size() > 5 && SameText(name.substr(name.size() - 5), "Field")) name.resize(name.size() - 5);
  name = IsNull() ? AnsiLowerCase(name) : AnsiUpperCase(name);
  return "(" + name + ")";
}

bool TField::GetIsNull() const { return !GetData(nullptr); }

String TField::GetAsString() const { return GetClassDesc(); }
void TField::SetAsString(const String&) { AccessError("String"); }
WideString TField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TField::SetAsWideString(const WideString& value) { SetAsString(WideToAnsi(value)); }
Integer TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(Integer) { AccessError("Integer"); }
Int64 TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(Int64) { AccessError("LargeInt"); }
Double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(Double) { AccessError("Float"); }
Currency TField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(CurrToFloat(value)); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
TSQLTimeStamp TField::GetAsSQLTimeStamp() const { return DateTimeToSQLTimeStamp(GetAsDateTime()); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetAsDateTime(SQLTimeStampToDateTime(value)); }
TBcd TField::GetAsBCD() const { AccessError("BCD"); }
void TField::SetAsBCD(const TBcd&) { AccessError("BCD"); }
TBytes TField::GetAsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const TBytes&) { AccessError("Bytes"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

String TField::FormatDisplay(const String& format, Double value) const { return FormatFloat(format, value); }

// --- TFields ---

TFields::~TFields() = default;

void TFields::BeforeDestruction() {
  Clear();
  TObject::BeforeDestruction();
}

void TFields::Add(TField* field) {
  list_.push_back(field);
  field->fields_ = this;
  Changed();
}

void TFields::Remove(TField* field) {
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (*it == field) {
      list_.erase(it);
      field->fields_ = nullptr;
      Changed();
      return;
    }
  }
}

void TFields::Clear() {
  while (!list_.empty()) {
    TField* field = list_.back();
    list_.pop_back();
    field->fields_ = nullptr;
    field->data_set_ = nullptr;
    field->Free();
  }
  Changed();
}

void TFields::Changed() {
  if (data_set_ != nullptr && !data_set_->ComponentState().Contains(csDestroying))
    data_set_->DataEvent(deFieldListChange, 0);
}

void TFields::CheckFieldName(const String& fieldName) const {
  if (fieldName.empty()) DatabaseError(SFieldNameMissing, data_set_);
  if (FindField(fieldName) != nullptr) DatabaseErrorFmt(SDuplicateFieldName, {fieldName}, data_set_);
}

void TFields::CheckFieldNames(const String& fieldNames) const {
  for (const String& name : SplitNameList(fieldNames)) FieldByName(name);
}

TField* TFields::FindField(const String& fieldName) const {
  for (TField* field : list_)
    if (AnsiSameText(field->FieldName(), fieldName)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const String& fieldName) const {
  TField* field = FindField(fieldName);
  if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {fieldName}, data_set_);
  return field;
}

TField* TFields::FieldByNumber(Integer fieldNo) const {
  for (TField* field : list_)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

Integer TFields::IndexOf(const TField* field) const {
  for (std::size_t i = 0; i < list_.size(); ++i)
    if (list_[i] == field) return static_cast<Integer>(i);
  return -1;
}

TField* TFields::Fields(Integer index) const {
  if (index < 0 || index >= Count()) DatabaseError(SFieldIndexError, data_set_);
  return list_[static_cast<std::size_t>(index)];
}

void TFields::SetFieldIndex(TField* field, Integer value) {
  const Integer current = IndexOf(field);
  if (current < 0) return;
  if (value < 0) value = 0;
  if (value >= Count()) value = Count() - 1;
  if (value == current) return;
  list_.erase(list_.begin() + current);
  list_.insert(list_.begin() + value, field);
  if (data_set_ != nullptr && data_set_->Active()) data_set_->DataEvent(deLayoutChange, 0);
}

// --- TStringField ---

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSizeRaw(20);
}

void TStringField::CheckTypeSize(Integer value) const {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

void TStringField::SetFixedChar(bool value) {
  fixed_char_ = value;
  if (DataType() == ftString || DataType() == ftFixedChar) SetDataType(value ? ftFixedChar : ftString);
}

void TStringField::SetFieldType(TFieldType value) {
  if (value == ftFixedChar || value == ftFixedWideChar) SetFixedChar(true);
}

Integer TStringField::GetDataSize() const { return Size() + 1; }

bool TStringField::GetValue(String& value) const {
  // Every read of a text field passes here: short texts are read on the stack.
  const auto size = static_cast<std::size_t>(Size()) + 1;
  char local[256];
  std::vector<char> heap;
  char* buffer = local;
  if (size > sizeof local) {
    heap.assign(size, '\0');
    buffer = heap.data();
  } else {
    local[0] = '\0';
    local[size - 1] = '\0';
  }
  if (!GetData(buffer)) return false;
  value.assign(buffer, ::strnlen(buffer, size));
  return true;
}

String TStringField::GetAsString() const {
  String value;
  if (!GetValue(value)) value.clear();
  return value;
}

void TStringField::SetAsString(const String& value) {
  std::vector<char> buffer(static_cast<std::size_t>(Size()) + 1, '\0');
  const std::size_t n = AnsiCutLength(value, static_cast<std::size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), std::min(n, ::strnlen(value.c_str(), value.size())));
  SetData(buffer.data());
}

Integer TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsInteger(Integer value) { SetAsString(IntToStr(value)); }
Int64 TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
void TStringField::SetAsLargeInt(Int64 value) { SetAsString(IntToStr(value)); }
Double TStringField::GetAsFloat() const { return static_cast<Double>(StrToFloat(GetAsString())); }
void TStringField::SetAsFloat(Double value) { SetAsString(FloatToStr(value)); }

bool TStringField::GetAsBoolean() const {
  const String s = GetAsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

Variant TStringField::GetAsVariant() const {
  String value;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(VarToStr(value)); }

// --- TWideStringField ---

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

Integer TWideStringField::GetDataSize() const { return (Size() + 1) * 2; }

bool TWideStringField::GetValue(WideString& value) const {
  std::vector<WideChar> buffer(static_cast<std::size_t>(Size()) + 1, u'\0');
  if (!GetData(buffer.data(), false)) return false;
  std::size_t length = 0;
  while (length + 1 < buffer.size() && buffer[length] != u'\0') ++length;
  value.assign(buffer.data(), length);
  return true;
}

WideString TWideStringField::GetAsWideString() const {
  WideString value;
  if (!GetValue(value)) value.clear();
  return value;
}

void TWideStringField::SetAsWideString(const WideString& value) {
  std::vector<WideChar> buffer(static_cast<std::size_t>(Size()) + 1, u'\0');
  std::copy_n(value.begin(), std::min(value.size(), buffer.size() - 1), buffer.begin());
  SetData(buffer.data(), false);
}
String TWideStringField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
void TWideStringField::SetAsString(const String& value) { SetAsWideString(AnsiToWide(value)); }

Variant TWideStringField::GetAsVariant() const {
  WideString value;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TWideStringField::SetVarValue(const Variant& value) { SetAsWideString(VarToWideStr(value)); }

// --- TGuidField ---

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  SetSizeRaw(kGuidSize);
}

void TGuidField::CheckTypeSize(Integer value) const {
  if (value != kGuidSize) DatabaseError(SInvalidFieldSize);
}

TGUID TGuidField::AsGuid() const {
  const String s = AsString();
  if (s.empty()) return TGUID{};
  return StringToGUID(s);
}

void TGuidField::SetAsGuid(const TGUID& value) { SetAsString(GUIDToString(value)); }

// --- TNumericField ---

void TNumericField::SetDisplayFormat(const String& value) {
  display_format_ = value;
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(const String& value) {
  edit_format_ = value;
  PropertyChanged(false);
}

const String& TNumericField::TextFormat(bool displayText) const {
  return displayText || edit_format_.empty() ? display_format_ : edit_format_;
}

// --- TIntegerField and kin ---

TIntegerField::TIntegerField(TComponent* owner)
    : TNumericField(owner),
      min_range_(std::numeric_limits<Integer>::min()),
      max_range_(std::numeric_limits<Integer>::max()) {
  SetDataType(ftInteger);
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  SetRangeLimits(std::numeric_limits<SmallInt>::min(), std::numeric_limits<SmallInt>::max());
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  SetRangeLimits(0, std::numeric_limits<Word>::max());
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

void TIntegerField::SetMinValue(Integer value) {
  min_value_ = value;
  PropertyChanged(false);
}

void TIntegerField::SetMaxValue(Integer value) {
  max_value_ = value;
  PropertyChanged(false);
}

void TIntegerField::CheckRange(Int64 value) const {
  if (min_value_ != 0 || max_value_ != 0) {
    if (value < min_value_ || value > max_value_)
      RangeError(this, static_cast<Extended>(value), min_value_, max_value_);
  } else if (value < min_range_ || value > max_range_) {
    RangeError(this, static_cast<Extended>(value), static_cast<Extended>(min_range_),
               static_cast<Extended>(max_range_));
  }
}

bool TIntegerField::GetValue(Integer& value) const {
  Byte data[4] = {};
  if (!GetData(data)) return false;
  switch (DataType()) {
    case ftSmallint: {
      SmallInt v;
      std::memcpy(&v, data, sizeof v);
      value = v;
      break;
    }
    case ftWord: {
      Word v;
      std::memcpy(&v, data, sizeof v);
      value = v;
      break;
    }
    default: std::memcpy(&value, data, sizeof value);
  }
  return true;
}

void TIntegerField::SetAsLargeInt(Int64 value) {
  CheckRange(value);
  Byte data[4] = {};
  switch (DataType()) {
    case ftSmallint: {
      const auto v = static_cast<SmallInt>(value);
      std::memcpy(data, &v, sizeof v);
      break;
    }
    case ftWord: {
      const auto v = static_cast<Word>(value);
      std::memcpy(data, &v, sizeof v);
      break;
    }
    default: {
      const auto v = static_cast<Integer>(value);
      std::memcpy(data, &v, sizeof v);
    }
  }
  SetData(data);
}

void TIntegerField::SetAsInteger(Integer value) { SetAsLargeInt(value); }

Integer TIntegerField::GetAsInteger() const {
  Integer value = 0;
  return GetValue(value) ? value : 0;
}

Int64 TIntegerField::GetAsLargeInt() const { return GetAsInteger(); }
Double TIntegerField::GetAsFloat() const { return GetAsInteger(); }
Currency TIntegerField::GetAsCurrency() const { return Currency::FromInteger(GetAsInteger()); }
void TIntegerField::SetAsCurrency(Currency value) { SetAsLargeInt(Round(value)); }

void TIntegerField::SetAsFloat(Double value) {
  const Double rounded = std::nearbyint(value);
  if (!(rounded >= -9.0e18 && rounded <= 9.0e18))
    RangeError(this, value, static_cast<Extended>(min_range_), static_cast<Extended>(max_range_));
  SetAsLargeInt(static_cast<Int64>(rounded));
}

bool TIntegerField::GetAsBoolean() const { return GetAsInteger() != 0; }
void TIntegerField::SetAsBoolean(bool value) { SetAsInteger(value ? 1 : 0); }

String TIntegerField::GetAsString() const {
  Integer value = 0;
  return GetValue(value) ? IntToStr(value) : String();
}

void TIntegerField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Integer parsed = 0;
  if (!TryStrToInt(value, parsed)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
  SetAsInteger(parsed);
}

Variant TIntegerField::GetAsVariant() const {
  Integer value = 0;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(VarToInt64(value)); }

void TIntegerField::GetText(String& text, bool displayText) const {
  Integer value = 0;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  text = format.empty() ? IntToStr(value) : FormatDisplay(format, value);
}

// --- TLargeintField ---

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

void TLargeintField::SetMinValue(Int64 value) {
  min_value_ = value;
  PropertyChanged(false);
}

void TLargeintField::SetMaxValue(Int64 value) {
  max_value_ = value;
  PropertyChanged(false);
}

void TLargeintField::CheckRange(Int64 value) const {
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(this, static_cast<Extended>(value), static_cast<Extended>(min_value_),
               static_cast<Extended>(max_value_));
}

bool TLargeintField::GetValue(Int64& value) const {
  Byte data[8] = {};
  if (!GetData(data)) return false;
  std::memcpy(&value, data, sizeof value);
  return true;
}

Int64 TLargeintField::GetAsLargeInt() const {
  Int64 value = 0;
  return GetValue(value) ? value : 0;
}

void TLargeintField::SetAsLargeInt(Int64 value) {
  CheckRange(value);
  SetData(&value);
}

Integer TLargeintField::GetAsInteger() const {
  const Int64 value = GetAsLargeInt();
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Integer>(value);
}

void TLargeintField::SetAsInteger(Integer value) { SetAsLargeInt(value); }
Double TLargeintField::GetAsFloat() const { return static_cast<Double>(GetAsLargeInt()); }

void TLargeintField::SetAsFloat(Double value) {
  const Double rounded = std::nearbyint(value);
  if (!(rounded >= -9.2e18 && rounded <= 9.2e18)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  SetAsLargeInt(static_cast<Int64>(rounded));
}

String TLargeintField::GetAsString() const {
  Int64 value = 0;
  return GetValue(value) ? IntToStr(value) : String();
}

void TLargeintField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Int64 parsed = 0;
  if (!TryStrToInt64(value, parsed)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
  SetAsLargeInt(parsed);
}

Variant TLargeintField::GetAsVariant() const {
  Int64 value = 0;
  if (!GetValue(value)) return Null();
  return Variant(static_cast<long long>(value));
}

void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(VarToInt64(value)); }

void TLargeintField::GetText(String& text, bool displayText) const {
  Int64 value = 0;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  text = format.empty() ? IntToStr(value) : FormatDisplay(format, static_cast<Double>(value));
}

// --- TFloatField ---

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

void TFloatField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TFloatField::SetPrecision(Integer value) {
  precision_ = value < 2 ? 2 : (value > 15 ? 15 : value);
  PropertyChanged(false);
}

void TFloatField::SetMinValue(Double value) {
  min_value_ = value;
  PropertyChanged(false);
}

void TFloatField::SetMaxValue(Double value) {
  max_value_ = value;
  PropertyChanged(false);
}

void TFloatField::CheckRange(Double value) const {
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(this, value, min_value_, max_value_);
}

Double TFloatField::GetAsFloat() const {
  Double value = 0;
  return GetData(&value) ? value : 0;
}

void TFloatField::SetAsFloat(Double value) {
  CheckRange(value);
  SetData(&value);
}

Integer TFloatField::GetAsInteger() const {
  const Double value = std::nearbyint(GetAsFloat());
  if (!(value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max()))
    DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Integer>(value);
}

void TFloatField::SetAsInteger(Integer value) { SetAsFloat(value); }

Int64 TFloatField::GetAsLargeInt() const {
  const Double value = std::nearbyint(GetAsFloat());
  if (!(value >= -9.2e18 && value <= 9.2e18)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Int64>(value);
}

void TFloatField::SetAsLargeInt(Int64 value) { SetAsFloat(static_cast<Double>(value)); }
Currency TFloatField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }
void TFloatField::SetAsCurrency(halvoy::Currency value) { SetAsFloat(CurrToFloat(value)); }

String TFloatField::GetAsString() const {
  Double value = 0;
  return GetData(&value) ? FloatToStr(value) : String();
}

void TFloatField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Double parsed = 0;
  if (!TryStrToFloat(value, parsed)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsFloat(parsed);
}

Variant TFloatField::GetAsVariant() const {
  Double value = 0;
  if (!GetData(&value)) return Null();
  return Variant(value);
}

void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(VarToDouble(value)); }

void TFloatField::GetText(String& text, bool displayText) const {
  Double value = 0;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  if (!format.empty()) {
    text = FormatDisplay(format, value);
  } else if (currency_) {
    text =
        FloatToStrF(value, displayText ? ffCurrency : ffFixed, precision_, FormatSettings().CurrencyDecimals);
  } else {
    text = FloatToStrF(value, ffGeneral, precision_, 0);
  }
}

// --- TBCDField ---

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  SetSizeRaw(4);
}

void TBCDField::CheckTypeSize(Integer value) const {
  if (value < 0 || value > 4) DatabaseError(SInvalidFieldSize);
}

void TBCDField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TBCDField::SetPrecision(Integer value) {
  precision_ = value < 0 || value > 32 ? 32 : value;
  PropertyChanged(false);
}

void TBCDField::CheckRange(halvoy::Currency value) const {
  if ((min_value_ != halvoy::Currency() || max_value_ != halvoy::Currency()) &&
      (value < min_value_ || value > max_value_))
    RangeError(this, CurrToFloat(value), CurrToFloat(min_value_), CurrToFloat(max_value_));
}

bool TBCDField::GetValue(halvoy::Currency& value) const { return GetData(&value, false); }

halvoy::Currency TBCDField::GetAsCurrency() const {
  halvoy::Currency value;
  return GetValue(value) ? value : halvoy::Currency();
}

void TBCDField::SetAsCurrency(halvoy::Currency value) {
  CheckRange(value);
  SetData(&value, false);
}

String TBCDField::GetAsString() const {
  halvoy::Currency value;
  return GetValue(value) ? CurrToStr(value) : String();
}

void TBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  halvoy::Currency parsed;
  if (!TryStrToCurr(value, parsed)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsCurrency(parsed);
}

Integer TBCDField::GetAsInteger() const {
  const Int64 value = Round(GetAsCurrency());
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return static_cast<Integer>(value);
}

void TBCDField::SetAsInteger(Integer value) { SetAsCurrency(halvoy::Currency::FromInteger(value)); }
Int64 TBCDField::GetAsLargeInt() const { return Round(GetAsCurrency()); }
void TBCDField::SetAsLargeInt(Int64 value) { SetAsCurrency(halvoy::Currency::FromInteger(value)); }
Double TBCDField::GetAsFloat() const { return CurrToFloat(GetAsCurrency()); }
void TBCDField::SetAsFloat(Double value) { SetAsCurrency(FloatToCurr(value)); }

TBcd TBCDField::GetAsBCD() const {
  TBcd bcd = NullBcd;
  halvoy::Currency value;
  if (GetValue(value)) CurrToBcd(value, bcd, 32, Size());
  return bcd;
}

void TBCDField::SetAsBCD(const TBcd& value) {
  halvoy::Currency c;
  if (!BcdToCurr(value, c)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  SetAsCurrency(c);
}

Variant TBCDField::GetAsVariant() const {
  halvoy::Currency value;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(VarToCurrency(value)); }

void TBCDField::GetText(String& text, bool displayText) const {
  halvoy::Currency value;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  if (!format.empty()) {
    text = FormatDisplay(format, CurrToFloat(value));
  } else if (currency_) {
    text = CurrToStrF(value, displayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  } else {
    text = CurrToStrF(value, ffGeneral, 0);
  }
}

// --- TFMTBCDField ---

TFMTBCDField::TFMTBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftFMTBcd);
  SetSizeRaw(8);
}

void TFMTBCDField::CheckTypeSize(Integer value) const {
  if (value < 0 || value > kMaxFmtBcdDigits) DatabaseError(SInvalidFieldSize);
}

void TFMTBCDField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TFMTBCDField::SetPrecision(Integer value) {
  precision_ = value < 0 || value > kMaxFmtBcdDigits ? kMaxFmtBcdDigits : value;
  PropertyChanged(false);
}

TBcd TFMTBCDField::GetAsBCD() const {
  TBcd value = NullBcd;
  if (!GetData(&value)) return NullBcd;
  return value;
}

void TFMTBCDField::SetAsBCD(const TBcd& value) { SetData(&value); }

String TFMTBCDField::GetAsString() const {
  TBcd value = NullBcd;
  return GetData(&value) ? BcdToStr(value) : String();
}

void TFMTBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TBcd parsed = NullBcd;
  if (!TryStrToBcd(value, parsed)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsBCD(parsed);
}

Integer TFMTBCDField::GetAsInteger() const { return BcdToInteger(GetAsBCD()); }
void TFMTBCDField::SetAsInteger(Integer value) { SetAsBCD(IntegerToBcd(value)); }
Int64 TFMTBCDField::GetAsLargeInt() const { return BcdToInt64(GetAsBCD()); }
void TFMTBCDField::SetAsLargeInt(Int64 value) { SetAsBCD(IntegerToBcd(value)); }
Double TFMTBCDField::GetAsFloat() const { return BcdToDouble(GetAsBCD()); }
void TFMTBCDField::SetAsFloat(Double value) { SetAsBCD(DoubleToBcd(value)); }

halvoy::Currency TFMTBCDField::GetAsCurrency() const {
  halvoy::Currency value;
  if (!BcdToCurr(GetAsBCD(), value)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
  return value;
}

void TFMTBCDField::SetAsCurrency(halvoy::Currency value) {
  TBcd bcd = NullBcd;
  CurrToBcd(value, bcd);
  SetAsBCD(bcd);
}

Variant TFMTBCDField::GetAsVariant() const {
  TBcd value = NullBcd;
  if (!GetData(&value)) return Null();
  return VarFMTBcdCreate(value);
}

void TFMTBCDField::SetVarValue(const Variant& value) { SetAsBCD(VarToBcd(value)); }

void TFMTBCDField::GetText(String& text, bool displayText) const {
  TBcd value = NullBcd;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  const String& format = TextFormat(displayText);
  if (!format.empty())
    text = FormatDisplay(format, BcdToDouble(value));
  else if (currency_)
    text = FloatToStrF(BcdToDouble(value), displayText ? ffCurrency : ffFixed, 18,
                       FormatSettings().CurrencyDecimals);
  else
    text = BcdToStr(value);
}

// --- TBooleanField ---

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

void TBooleanField::SetDisplayValues(const String& value) {
  display_values_ = value;
  if (value.empty()) {
    true_text_ = "True";
    false_text_ = "False";
  } else {
    const std::size_t p = value.find(';');
    true_text_ = value.substr(0, p);
    false_text_ = p == String::npos ? String() : value.substr(p + 1);
  }
  PropertyChanged(true);
}

Integer TBooleanField::GetDefaultWidth() const {
  return static_cast<Integer>(std::max(true_text_.size(), false_text_.size()));
}

bool TBooleanField::GetAsBoolean() const {
  Word value = 0;
  return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const Word data = value ? 0xFFFF : 0;
  SetData(&data);
}

String TBooleanField::GetAsString() const {
  Word value = 0;
  if (!GetData(&value)) return {};
  return value != 0 ? true_text_ : false_text_;
}

void TBooleanField::SetAsString(const String& value) {
  if (value.empty()) {
    if (false_text_.empty())
      SetAsBoolean(false);
    else if (true_text_.empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  if (AnsiSameText(value, false_text_.substr(0, value.size())) && !false_text_.empty())
    SetAsBoolean(false);
  else if (AnsiSameText(value, true_text_.substr(0, value.size())) && !true_text_.empty())
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(SInvalidBoolValue, {value, DisplayName()});
}

Integer TBooleanField::GetAsInteger() const { return GetAsBoolean() ? 1 : 0; }
void TBooleanField::SetAsInteger(Integer value) { SetAsBoolean(value != 0); }

Variant TBooleanField::GetAsVariant() const {
  Word value = 0;
  if (!GetData(&value)) return Null();
  return Variant(value != 0);
}

void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(VarToBoolean(value)); }

// --- TDateTimeField ---

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

void TDateTimeField::SetDisplayFormat(const String& value) {
  display_format_ = value;
  PropertyChanged(false);
}

bool TDateTimeField::GetValue(TDateTime& value) const { return GetData(&value, false); }

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value = 0;
  return GetValue(value) ? value : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value, false); }
Double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloat(Double value) { SetAsDateTime(value); }
TSQLTimeStamp TDateTimeField::GetAsSQLTimeStamp() const { return DateTimeToSQLTimeStamp(GetAsDateTime()); }
void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetAsDateTime(SQLTimeStampToDateTime(value));
}

String TDateTimeField::GetAsString() const {
  String text;
  GetText(text, false);
  return text;
}

void TDateTimeField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value));
  }
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime value = 0;
  if (!GetValue(value)) return Null();
  return VarFromDateTime(value);
}

void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(VarToDateTime(value)); }

void TDateTimeField::GetText(String& text, bool displayText) const {
  TDateTime value = 0;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  String format;
  if (displayText && !display_format_.empty())
    format = display_format_;
  else if (DataType() == ftDate)
    format = FormatSettings().ShortDateFormat;
  else if (DataType() == ftTime)
    format = FormatSettings().LongTimeFormat;
  else
    format = "c";
  text = FormatDateTime(format, value);
}

// --- TSQLTimeStampField ---

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TField(owner) { SetDataType(ftTimeStamp); }

void TSQLTimeStampField::SetDisplayFormat(const String& value) {
  display_format_ = value;
  PropertyChanged(false);
}

TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
  TSQLTimeStamp value;
  if (!GetData(&value)) return NullSQLTimeStamp;
  return value;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetData(&value); }
TDateTime TSQLTimeStampField::GetAsDateTime() const { return SQLTimeStampToDateTime(GetAsSQLTimeStamp()); }
void TSQLTimeStampField::SetAsDateTime(TDateTime value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value)); }
Double TSQLTimeStampField::GetAsFloat() const { return GetAsDateTime(); }
void TSQLTimeStampField::SetAsFloat(Double value) { SetAsDateTime(value); }

String TSQLTimeStampField::GetAsString() const {
  String text;
  GetText(text, false);
  return text;
}

void TSQLTimeStampField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  SetAsSQLTimeStamp(StrToSQLTimeStamp(value));
}

Variant TSQLTimeStampField::GetAsVariant() const {
  TSQLTimeStamp value;
  if (!GetData(&value)) return Null();
  return VarSQLTimeStampCreate(value);
}

void TSQLTimeStampField::SetVarValue(const Variant& value) { SetAsSQLTimeStamp(VarToSQLTimeStamp(value)); }

void TSQLTimeStampField::GetText(String& text, bool displayText) const {
  TSQLTimeStamp value;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  text = SQLTimeStampToStr(displayText ? display_format_ : String(), value);
}

// --- TBinaryField ---

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  SetSizeRaw(16);
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  SetSizeRaw(16);
}

void TBinaryField::CheckTypeSize(Integer value) const {
  if (value <= 0) DatabaseError(SInvalidFieldSize);
}

TBytes TBinaryField::GetAsBytes() const {
  Variant value;
  if (!GetData(&value, false)) return {};
  return VarArrayToBytes(value);
}

void TBinaryField::SetAsBytes(const TBytes& value) {
  const Variant v = BytesToVarArray(value.data(), value.size());
  SetData(&v, false);
}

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

void TBinaryField::SetVarValue(const Variant& value) {
  if (VarIsByteArray(value)) {
    SetData(&value, false);
  } else if (VarIsStr(value)) {
    SetAsString(VarToStr(value));
  } else {
    DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  }
}

void TBinaryField::GetText(String& text, bool) const { text = GetClassDesc(); }

// --- TBlobField ---

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }
TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftWideMemo); }
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

void TBlobField::CheckTypeSize(Integer value) const {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

void TBlobField::SetBlobType(TFieldType value) {
  if (IsBlobFieldType(value)) SetDataType(value);
}

String TBlobField::ReadBlob() const {
  TOwned<TStream> stream(
      DataSet() != nullptr ? DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead) : nullptr);
  if (!stream) {
    if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    return {};
  }
  String data(static_cast<std::size_t>(stream->Size()), '\0');
  stream->Seek(0, soBeginning);
  const Integer read = data.empty() ? 0 : stream->Read(data.data(), static_cast<Integer>(data.size()));
  data.resize(static_cast<std::size_t>(read));
  return data;
}

void TBlobField::WriteBlob(const void* data, Integer count) {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  TOwned<TStream> stream(DataSet()->CreateBlobStream(this, bmWrite));
  if (!stream) DatabaseErrorFmt(SFieldAccessError, {DisplayName(), "Blob"});
  // A stream that took nothing (a closed one) changed nothing.
  if (count > 0 && stream->Write(data, count) > 0) SetModified(true);
}

bool TBlobField::Modified() const {
  // The ring may have moved to another record without freeing the field buffers.
  return modified_ && (DataSet() == nullptr || modified_record_ == DataSet()->ActiveRecord());
}

void TBlobField::SetModified(bool value) {
  modified_ = value;
  if (value && DataSet() != nullptr) modified_record_ = DataSet()->ActiveRecord();
}

void TBlobField::FreeBuffers() {
  if (!modified_) return;
  if (DataSet() != nullptr) DataSet()->CloseBlob(this);
  modified_ = false;
}

Integer TBlobField::BlobSize() const { return static_cast<Integer>(ReadBlob().size()); }

void TBlobField::LoadFromStream(TStream* stream) {
  String data(static_cast<std::size_t>(stream->Size() - stream->Position()), '\0');
  const Integer read = data.empty() ? 0 : stream->Read(data.data(), static_cast<Integer>(data.size()));
  WriteBlob(data.data(), read);
}

void TBlobField::SaveToStream(TStream* stream) const {
  const String data = ReadBlob();
  if (!data.empty()) stream->Write(data.data(), static_cast<Integer>(data.size()));
}

void TBlobField::Clear() { WriteBlob(nullptr, 0); }

bool TBlobField::GetIsNull() const {
  if (Modified()) return ReadBlob().empty();
  return TField::GetIsNull();
}

String TBlobField::GetAsString() const { return ReadBlob(); }
void TBlobField::SetAsString(const String& value) {
  WriteBlob(value.data(), static_cast<Integer>(value.size()));
}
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

void TBlobField::SetVarValue(const Variant& value) {
  if (VarIsByteArray(value))
    SetAsBytes(VarArrayToBytes(value));
  else
    SetAsString(VarToStr(value));
}

void TBlobField::GetText(String& text, bool) const { text = GetClassDesc(); }

WideString TWideMemoField::GetAsWideString() const {
  const String data = ReadBlob();
  WideString text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  return text;
}

void TWideMemoField::SetAsWideString(const WideString& value) {
  WriteBlob(value.data(), static_cast<Integer>(value.size() * 2));
}

String TWideMemoField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
void TWideMemoField::SetAsString(const String& value) { SetAsWideString(AnsiToWide(value)); }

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

void TVariantField::SetVarValue(const Variant& value) { SetData(&value); }
String TVariantField::GetAsString() const { return VarToStr(GetAsVariant()); }
void TVariantField::SetAsString(const String& value) { SetVarValue(Variant(value)); }
Integer TVariantField::GetAsInteger() const { return VarToInteger(GetAsVariant()); }
void TVariantField::SetAsInteger(Integer value) { SetVarValue(Variant(value)); }
Int64 TVariantField::GetAsLargeInt() const { return VarToInt64(GetAsVariant()); }
void TVariantField::SetAsLargeInt(Int64 value) { SetVarValue(Variant(static_cast<long long>(value))); }
Double TVariantField::GetAsFloat() const { return VarToDouble(GetAsVariant()); }
void TVariantField::SetAsFloat(Double value) { SetVarValue(Variant(value)); }
bool TVariantField::GetAsBoolean() const { return VarToBoolean(GetAsVariant()); }
void TVariantField::SetAsBoolean(bool value) { SetVarValue(Variant(value)); }
TDateTime TVariantField::GetAsDateTime() const { return VarToDateTime(GetAsVariant()); }
void TVariantField::SetAsDateTime(TDateTime value) { SetVarValue(VarFromDateTime(value)); }

// --- Object fields ---

TObjectField::TObjectField(TComponent* owner) : TField(owner), fields_(Create<TFields>(nullptr)) {
  fields_->SetParentField(this);
}

TObjectField::~TObjectField() = default;

void TObjectField::BeforeDestruction() {
  fields_->Clear();
  TField::BeforeDestruction();
}

void TObjectField::Bind(bool binding) { TField::Bind(binding); }

Variant TObjectField::GetAsVariant() const {
  if (IsNull()) return Null();
  const Integer count = fields_->Count();
  Variant result = VarArrayCreate({0, count - 1}, varVariant);
  for (Integer i = 0; i < count; ++i) VarArrayPut(result, fields_->Fields(i)->AsVariant(), {i});
  return result;
}

void TObjectField::SetVarValue(const Variant& value) {
  if (!VarIsArray(value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  const Integer low = VarArrayLowBound(value, 1);
  const Integer high = VarArrayHighBound(value, 1);
  for (Integer i = 0; i < fields_->Count() && low + i <= high; ++i)
    fields_->Fields(i)->SetAsVariant(VarArrayGet(value, {low + i}));
}

String TObjectField::GetAsString() const { return GetClassDesc(); }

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

void TDataSetField::BeforeDestruction() {
  if (nested_data_set_ != nullptr) nested_data_set_->DetachDataSetField();
  TObjectField::BeforeDestruction();
}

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
