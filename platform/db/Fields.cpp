/*
 * Reads and writes column values through the dataset a field belongs to, and converts them between
 * the types callers ask for. TField supplies the shared path: GetData and SetData hand a raw
 * buffer to the dataset, and accessors that a class does not support raise an error. The string,
 * wide string, GUID and boolean classes put their own buffer layout and conversions on top.
 * TFields keeps the ordered list, guards names against duplicates and frees its fields when
 * cleared. Changes to a field's structure need a closed dataset, while display changes are
 * announced to an open one through DataEvent.
 */
#include "platform/db/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "platform/db/DataSet.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/AsciiWord.h"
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

// --- TField ---

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() = default;

void TField::BeforeDestruction() {
  // An open dataset is closed before it loses a field. TFields::Clear nulls data_set_ and fields_
  // beforehand, so fields freed from there skip both this and the removal below.
  if (data_set_ != nullptr && data_set_->Active() && !data_set_->ComponentState().Contains(csDestroying))
    data_set_->Close();
  if (fields_ != nullptr) fields_->Remove(this);
  data_set_ = nullptr;
  if (lookup_data_set_ != nullptr) {
    // Withdrawn so that the lookup dataset does not later notify a field that is gone.
    lookup_data_set_->RemoveFreeNotification(this);
    lookup_data_set_ = nullptr;
  }
  TComponent::BeforeDestruction();
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The lookup dataset is being freed, so the pointer must not outlive it.
  if (operation == opRemove && component == lookup_data_set_) lookup_data_set_ = nullptr;
}

void TField::Assign(const TPersistent* source) {
  // Assigning no source writes null. Another field's value travels as a Variant, so its null
  // arrives as null too.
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

// Returns false for null. A null buffer asks only whether there is a value, as GetIsNull does.
// During validation the answer comes from the proposed value instead of the dataset's record.
bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  if (validating_) return GetValidatingData(buffer, nativeFormat);
  return data_set_->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

// Out of the way of every other read, which then needs no frame of its own.
bool TField::GetValidatingData(void* buffer, bool nativeFormat) const {
  // No buffer under validation means that null is the proposed value.
  if (value_buffer_ == nullptr) return false;
  if (buffer != nullptr) {
    // A Variant may own memory, so it is assigned as an object; copying its bytes would leave two
    // owners of the same content.
    if (data_type_ == ftVariant)
      *static_cast<Variant*>(buffer) = *static_cast<const Variant*>(value_buffer_);
    else if (nativeFormat)
      std::memcpy(buffer, value_buffer_, static_cast<std::size_t>(DataSize()));
    else
      data_set_->DataConvert(const_cast<TField*>(this), value_buffer_, buffer, false);
  }
  return true;
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (data_set_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  data_set_->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void* buffer) {
  if (!on_validate_) return;
  // The earlier state is saved rather than reset, because a handler may set a value and so
  // validate again inside this call. The buffer is only borrowed: it must be put back on every way
  // out, or later reads would use a pointer to memory that is gone.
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

// A null buffer is how SetData is told to store null.
void TField::Clear() { SetData(nullptr); }

void TField::FocusControl() {
  if (data_set_ != nullptr) {
    // The event carries the address of this local pointer, not the field itself, so a receiver may
    // use it only during the call.
    TField* field = this;
    data_set_->DataEvent(deFocusControl, reinterpret_cast<NativeInt>(&field));
  }
}

void TField::SetAsVariant(const Variant& value) {
  // Null and unassigned values both end here, so SetVarValue is reached only with an actual value.
  if (VarIsNull(value) || VarIsClear(value))
    Clear();
  else
    SetVarValue(value);
}

String TField::Text() const {
  String text;
  // The handler's last argument separates text for editing (false) from text for display (true);
  // ReadDisplayText is the other half.
  if (on_get_text_)
    on_get_text_(const_cast<TField*>(this), text, false);
  else
    GetText(text, false);
  return text;
}

String TField::DisplayText() const {
  String text;
  ReadDisplayText(text);
  return text;
}

void TField::ReadDisplayText(String& text) const {
  if (on_get_text_) {
    // A handler may write some values only, or append: it starts from an empty text.
    text.clear();
    on_get_text_(const_cast<TField*>(this), text, true);
  } else {
    GetText(text, true);
  }
}

// Picks out the fields whose display text depends on nothing but the value: no handler, no format,
// and a data or calculated kind. An integer field with a display format, for example, gives None.
TPlainDisplay PlainDisplayOf(const TField& field) {
  if (field.OnGetText() || (field.FieldKind() != fkData && field.FieldKind() != fkCalculated))
    return TPlainDisplay::None;
  // By exact type: a descendant may override GetText.
  const std::type_info& type = typeid(field);
  if (type == typeid(TStringField) && (field.DataType() == ftString || field.DataType() == ftFixedChar))
    return TPlainDisplay::Text;
  if (type == typeid(TIntegerField) && field.DataType() == ftInteger &&
      static_cast<const TIntegerField&>(field).DisplayFormat().empty())
    return TPlainDisplay::Integer;
  if (type == typeid(TDateField) && field.DataType() == ftDate &&
      static_cast<const TDateField&>(field).DisplayFormat().empty())
    return TPlainDisplay::Date;
  return TPlainDisplay::None;
}

void TField::SetText(const String& value) {
  if (on_set_text_)
    on_set_text_(this, value);
  else
    SetTextImpl(value);
}

// By default editing and display show the same text, so the flag is ignored.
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
  // All checks, on the old dataset, the new one and the name, come before the first change. If one
  // raises, the field is still where it was.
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
    // The dataset being joined has to be closed as well as the one being left. The name must be
    // unique only among the new parent's children.
    if (value->DataSet() != nullptr) value->DataSet()->CheckInactive();
    value->Fields()->CheckFieldName(field_name_);
  }
  if (fields_ != nullptr) fields_->Remove(this);
  parent_field_ = value;
  if (value != nullptr) {
    value->Fields()->Add(this);
    // The field is listed under its parent but still reads and writes through the parent's
    // dataset.
    data_set_ = value->DataSet();
  }
}

void TField::SetFieldName(const String& value) {
  // A change of case only, such as Id to ID, skips the check, since the field would find itself as
  // the duplicate.
  if (fields_ != nullptr && !AnsiSameText(value, field_name_)) fields_->CheckFieldName(value);
  field_name_ = value;
  // Computed with each change of name, so the flag and the name have to be set together.
  field_name_ascii_ = IsAsciiWord(field_name_);
  // A label that equals the name is not stored, the same rule as in SetDisplayLabel.
  if (display_label_ == value) display_label_.clear();
  if (data_set_ != nullptr) data_set_->DataEvent(deFieldListChange, 0);
}

// Walks up the parents: City inside Address gives Address.City.
String TField::FullName() const {
  if (parent_field_ == nullptr) return field_name_;
  return parent_field_->FullName() + "." + field_name_;
}

void TField::SetFieldKind(TFieldKind value) {
  if (value == field_kind_) return;
  CheckInactive();
  // Object types hold nested fields and cannot be calculated or looked up.
  if ((value == fkCalculated || value == fkLookup) && IsObjectFieldType(data_type_))
    DatabaseErrorFmt(SInvalidCalcType, {DisplayName()});
  field_kind_ = value;
}

// Switching off undoes only this kind: a lookup field given false here stays a lookup field.
// SetLookup mirrors this.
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

// The base rule is for types without a size, which accept only zero. Sized classes replace it:
// text takes zero or more, a GUID exactly kGuidSize.
void TField::CheckTypeSize(Integer value) const {
  if (value != 0) DatabaseError(SInvalidFieldSize);
}

// Ignored here, as the class already fixes the type; TStringField uses it to tell fixed-length
// text apart.
void TField::SetFieldType(TFieldType) {}

Integer TField::Index() const { return fields_ != nullptr ? fields_->IndexOf(this) : -1; }

void TField::SetIndex(Integer value) {
  if (fields_ != nullptr) fields_->SetFieldIndex(this, value);
}

void TField::SetDisplayLabel(const String& value) {
  display_label_ = value == field_name_ ? String() : value;
  PropertyChanged(true);
}

// A stored width of zero or less means the class's default, so setting zero restores it.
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

TAutoRefreshFlag TField::AutoGenerateValue() const {
  // Asked first, so that the dataset has the chance to complete its field information before the
  // flag is read.
  if (data_set_ != nullptr) data_set_->CompleteFieldsInfo();
  return auto_generate_value_;
}

void TField::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  PropertyChanged(true);
}

void TField::PropertyChanged(bool layoutAffected) {
  // A closed dataset is not told.
  if (data_set_ != nullptr && data_set_->Active())
    data_set_->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetLookupDataSet(TDataSet* value) {
  if (value == lookup_data_set_) return;
  CheckInactive();
  // The notification moves along with the pointer: the old dataset stops reporting to this field
  // before the new one starts.
  if (lookup_data_set_ != nullptr) lookup_data_set_->RemoveFreeNotification(this);
  lookup_data_set_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

bool TField::CanModify() const { return GetCanModify(); }

bool TField::GetCanModify() const {
  // Without a dataset or a positive field number there is no column to write to, whatever the
  // read-only flag says.
  if (data_set_ == nullptr || field_no_ <= 0) return false;
  return !read_only_ && data_set_->CanModify();
}

void TField::Bind(bool binding) {
  // Only lookup fields are checked, and only when binding. All four parts of the lookup must be
  // given, and the key fields must exist in this field's own dataset.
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
  // Carries the field itself, unlike FocusControl, which passes the address of a pointer to it.
  if (data_set_ != nullptr) data_set_->DataEvent(deFieldChange, reinterpret_cast<NativeInt>(this));
}

void TField::CalcLookupValue() {
  // With either dataset missing, or the lookup dataset closed, the present value is left alone.
  if (lookup_data_set_ == nullptr || !lookup_data_set_->Active() || data_set_ == nullptr) return;
  // The key values come from this dataset's own fields and are matched against the lookup
  // dataset's key fields. The result goes through SetAsVariant, so a Null or unassigned result
  // clears the field.
  SetAsVariant(lookup_data_set_->Lookup(lookup_key_fields_, data_set_->FieldValues(key_fields_),
                                        lookup_result_field_));
}

// Getters below end in this call without returning a value, so it must raise and not come back.
void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

String TField::GetClassDesc() const {
  String name = ClassName();
  // Strips the leading T and the trailing Field, and shows null by case: TMemoField gives (MEMO)
  // with a value and (memo) without. The length test keeps TField itself from ending up with no
  // name, so it gives (FIELD).
  if (!name.empty() && name[0] == 'T') name.erase(0, 1);
  if (name.size() > 5 && SameText(name.substr(name.size() - 5), "Field")) name.resize(name.size() - 5);
  name = IsNull() ? AnsiLowerCase(name) : AnsiUpperCase(name);
  return "(" + name + ")";
}

bool TField::GetIsNull() const { return !GetData(nullptr); }

String TField::GetAsString() const { return GetClassDesc(); }
void TField::SetAsString(const String&) { AccessError("String"); }
// Some accessors rest on a sibling: wide text on plain text, currency on float, timestamp on date
// and time. A class that overrides the sibling gets these as well.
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

// Appends without checks; callers run CheckFieldName first.
void TFields::Add(TField* field) {
  list_.push_back(field);
  field->fields_ = this;
  Changed();
}

// Only unlinks the field and does not free it. A field that is not in the list is ignored, with no
// event.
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
    // Each field is unlinked before it is freed, so its BeforeDestruction neither closes the
    // dataset nor comes back to Remove while this loop runs. One change event follows for the
    // whole list.
    TField* field = list_.back();
    list_.pop_back();
    field->fields_ = nullptr;
    field->data_set_ = nullptr;
    field->Free();
  }
  Changed();
}

void TFields::Changed() {
  // A dataset being destroyed is not told about its fields going.
  if (data_set_ != nullptr && !data_set_->ComponentState().Contains(csDestroying))
    data_set_->DataEvent(deFieldListChange, 0);
}

void TFields::CheckFieldName(const String& fieldName) const {
  if (fieldName.empty()) DatabaseError(SFieldNameMissing, data_set_);
  if (FindField(fieldName) != nullptr) DatabaseErrorFmt(SDuplicateFieldName, {fieldName}, data_set_);
}

void TFields::CheckFieldNames(const String& fieldNames) const {
  // The result is not needed: FieldByName raises for a name that is not found.
  for (const String& name : SplitNameList(fieldNames)) FieldByName(name);
}

TField* TFields::FindField(const String& fieldName) const {
  // Prepared once from the wanted name and then used against each field.
  const TNameMatch wanted(fieldName);
  for (TField* field : list_)
    if (wanted.Matches(field->FieldName())) return field;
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

void TFields::RaiseIndexError() const { DatabaseError(SFieldIndexError, data_set_); }

void TFields::SetFieldIndex(TField* field, Integer value) {
  const Integer current = IndexOf(field);
  if (current < 0) return;
  // Out-of-range places are pulled to the nearest end: 9 in a list of four becomes 3.
  if (value < 0) value = 0;
  if (value >= Count()) value = Count() - 1;
  if (value == current) return;
  // The value is the final place, counted after the removal. Moving A to 2 in A B C D leaves B C
  // D, and the insertion gives B C A D.
  list_.erase(list_.begin() + current);
  list_.insert(list_.begin() + value, field);
  if (data_set_ != nullptr && data_set_->Active()) data_set_->DataEvent(deLayoutChange, 0);
}

// --- TStringField ---

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  // Holds 20 bytes of text until another size is set.
  SetSizeRaw(20);
}

void TStringField::CheckTypeSize(Integer value) const {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

void TStringField::SetFixedChar(bool value) {
  fixed_char_ = value;
  // Only the two plain text types switch. A wide or GUID field keeps its data type and just
  // records the flag.
  if (DataType() == ftString || DataType() == ftFixedChar) SetDataType(value ? ftFixedChar : ftString);
}

void TStringField::SetFieldType(TFieldType value) {
  if (value == ftFixedChar || value == ftFixedWideChar) SetFixedChar(true);
}

// One byte more than the text for the closing zero: size 20 needs 21.
Integer TStringField::GetDataSize() const { return Size() + 1; }

namespace {

// A text field's value buffer of size bytes: on the stack for the usual short fields.
class TTextBuffer {
 public:
  explicit TTextBuffer(std::size_t size) {
    // A field of size 255 needs 256 bytes and still fits on the stack; size 256 goes to the heap.
    if (size > sizeof local_) {
      heap_.resize(size);
      data_ = heap_.data();
    }
  }
  // data_ may point into the object itself, so a copy would refer to the other object's bytes.
  TTextBuffer(const TTextBuffer&) = delete;
  TTextBuffer& operator=(const TTextBuffer&) = delete;
  char* Data() noexcept { return data_; }

 private:
  // Not initialised, so users must write their own closing zero.
  char local_[256];
  std::vector<char> heap_;
  char* data_ = local_;
};

}  // namespace

// Returns true when the dataset could show its text in place, with null reported separately in
// isNull. The view is borrowed from the dataset and should be copied before the record changes.
// Validation is excluded because the proposed value is not in the dataset, and wide text because
// its layout differs.
bool TStringField::ViewValue(std::string_view& text, bool& isNull) const {
  TDataSet* dataSet = DataSet();
  if (DataType() == ftWideString || dataSet == nullptr || IsValidating() ||
      !dataSet->ViewFieldText(const_cast<TStringField*>(this), text, isNull))
    return false;
  // As GetValue's copy below.
  if (!isNull) text = StringFieldText(text, Size());
  return true;
}

bool TStringField::GetValue(String& value) const {
  // Every read of a text field passes here: where the dataset keeps the text, it is read there.
  std::string_view text;
  bool isNull = false;
  if (ViewValue(text, isNull)) {
    // For null the caller's string is left as it was, so callers have to clear it themselves.
    if (isNull) return false;
    value.assign(text);
    return true;
  }
  // Otherwise short texts are read on the stack.
  const auto size = static_cast<std::size_t>(Size()) + 1;
  TTextBuffer text_buffer(size);
  char* buffer = text_buffer.Data();
  // The stack buffer starts with arbitrary bytes; this zero makes it read as empty text if nothing
  // is written to it.
  buffer[0] = '\0';
  buffer[size - 1] = '\0';
  if (!GetData(buffer)) return false;
  // A byte at a time: the text was written just now, and a library scan's wide loads would wait
  // for those stores to land.
  std::size_t length = 0;
  while (length < size && buffer[length] != '\0') ++length;
  // The scan stops at the buffer's size, so text without a closing zero cannot run past the end.
  value.assign(buffer, length);
  return true;
}

String TStringField::GetAsString() const {
  String value;
  if (!GetValue(value)) value.clear();
  return value;
}

void TStringField::GetText(String& text, bool) const {
  // The caller's string may still hold an earlier text, which must not show for a null value.
  if (!GetValue(text)) text.clear();
}

void TStringField::SetAsString(const String& value) {
  // A calculated field is set for every record read: short texts are written from the stack.
  const auto size = static_cast<std::size_t>(Size()) + 1;
  TTextBuffer text_buffer(size);
  char* buffer = text_buffer.Data();
  // At most Size bytes are taken, leaving room for the closing zero, and the text ends at its
  // first zero byte because readers stop there. With size 5, abcdefg is stored as abcde and one
  // zero. An empty value is stored as empty text, not as null.
  const std::size_t n = std::min(AnsiCutLength(value, size - 1), ::strnlen(value.c_str(), value.size()));
  std::memcpy(buffer, value.data(), n);
  // Zeros to the field's size, as a fixed-width store reads the whole buffer.
  std::memset(buffer + n, 0, size - n);
  SetData(buffer);
}

Integer TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsInteger(Integer value) { SetAsString(IntToStr(value)); }
Int64 TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
void TStringField::SetAsLargeInt(Int64 value) { SetAsString(IntToStr(value)); }
Double TStringField::GetAsFloat() const { return static_cast<Double>(StrToFloat(GetAsString())); }
void TStringField::SetAsFloat(Double value) { SetAsString(FloatToStr(value)); }

bool TStringField::GetAsBoolean() const {
  const String s = GetAsString();
  // Only the first letter counts: Yes and true give true, while 1, empty text and null give false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

Variant TStringField::GetAsVariant() const {
  String value;
  // Keeps null apart from empty text, which GetAsString does not.
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(VarToStr(value)); }

// --- TWideStringField ---

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

// Two bytes for each character, the closing zero included: size 20 needs 42.
Integer TWideStringField::GetDataSize() const { return (Size() + 1) * 2; }

bool TWideStringField::GetValue(WideString& value) const {
  std::vector<WideChar> buffer(static_cast<std::size_t>(Size()) + 1, u'\0');
  // The false asks for the converted form rather than the native one, matching the write in
  // SetAsWideString.
  if (!GetData(buffer.data(), false)) return false;
  // The last element is left out of the scan, so at most Size characters are returned even if no
  // zero was written.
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
  // Longer text is cut to Size characters without an error. The last element is not written and
  // stays the closing zero.
  std::copy_n(value.begin(), std::min(value.size(), buffer.size() - 1), buffer.begin());
  SetData(buffer.data(), false);
}
String TWideStringField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
// Goes past TStringField's GetText, which would read the wide buffer byte by byte, to the base
// one, which calls the converting GetAsString.
void TWideStringField::GetText(String& text, bool displayText) const { TField::GetText(text, displayText); }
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
  // The textual form has one fixed length, so no other size is accepted.
  if (value != kGuidSize) DatabaseError(SInvalidFieldSize);
}

TGUID TGuidField::AsGuid() const {
  const String s = AsString();
  // Null and empty text both give a value-initialised GUID instead of going to the parser; ask
  // IsNull to tell null apart.
  if (s.empty()) return TGUID{};
  return StringToGUID(s);
}

void TGuidField::SetAsGuid(const TGUID& value) { SetAsString(GUIDToString(value)); }

// --- TBooleanField ---

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

void TBooleanField::SetDisplayValues(const String& value) {
  display_values_ = value;
  if (value.empty()) {
    true_text_ = "True";
    false_text_ = "False";
  } else {
    // Yes;No gives Yes for true and No for false. Without a semicolon the whole value is the true
    // text and the false text is empty.
    const std::size_t p = value.find(';');
    true_text_ = value.substr(0, p);
    false_text_ = p == String::npos ? String() : value.substr(p + 1);
  }
  PropertyChanged(true);
}

Integer TBooleanField::GetDefaultWidth() const {
  // Wide enough for the longer of the two: True and False give 5.
  return static_cast<Integer>(std::max(true_text_.size(), false_text_.size()));
}

bool TBooleanField::GetAsBoolean() const {
  Word value = 0;
  // Null reads as false here; AsVariant and IsNull tell the two apart.
  return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  // True is written with all bits set, but readers accept any value other than zero.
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
    // Empty input stands for whichever value has an empty display text, false being tried first.
    // If both have a text, it means null.
    if (false_text_.empty())
      SetAsBoolean(false);
    else if (true_text_.empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  // A leading part in either case is enough: with Yes;No, n means false. False is tried first, so
  // with On;Off a lone o also means false. Input longer than the display text does not match.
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
  // Null stays Null here instead of turning into false.
  if (!GetData(&value)) return Null();
  return Variant(value != 0);
}

void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(VarToBoolean(value)); }

}  // namespace halvoy
