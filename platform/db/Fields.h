// Field objects: the typed view of one column of a dataset's current record.
#pragma once

#include <string_view>
#include <vector>

#include "platform/db/DbConsts.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TDataSet;
class TField;
class TFields;
class TObjectField;
class TStream;

using TBytes = std::vector<Byte>;

using TFieldNotifyEvent = TMethod<void(TField* Sender)>;
using TFieldGetTextEvent = TMethod<void(TField* Sender, String& Text, bool DisplayText)>;
using TFieldSetTextEvent = TMethod<void(TField* Sender, const String& Text)>;

// Class reference of fields: the virtual constructor taking the owner.
class TFieldMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TField* Create(TComponent* owner) const = 0;
};
using TFieldClass = const TFieldMetaClass*;

template <class T>
class TFieldClassOf : public TClassOf<T, TFieldMetaClass> {
 public:
  using TClassOf<T, TFieldMetaClass>::TClassOf;
  TField* Create(TComponent* owner) const override;
};

// The field class of T (defined with HALVOY_FIELD_IMPL).
template <class T>
TFieldClass FieldClass() {
  return static_cast<TFieldClass>(T::StaticClass());
}

class TField : public TComponent {
  HALVOY_CLASS(TField, TComponent)
 public:
  explicit TField(TComponent* owner);
  ~TField() override;
  void BeforeDestruction() override;

  void Assign(const TPersistent* source) override;

  // Value in native (record) form or framework form; nullptr asks only for null-ness.
  bool GetData(void* buffer, bool nativeFormat = true) const;
  void SetData(const void* buffer, bool nativeFormat = true);
  // Runs OnValidate with buffer as the field's value (native form).
  virtual void Validate(const void* buffer);
  virtual void Clear();
  bool IsNull() const { return GetIsNull(); }
  void FocusControl();

  // Typed access.
  String AsString() const { return GetAsString(); }
  WideString AsWideString() const { return GetAsWideString(); }
  Integer AsInteger() const { return GetAsInteger(); }
  Int64 AsLargeInt() const { return GetAsLargeInt(); }
  Double AsFloat() const { return GetAsFloat(); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }
  TBcd AsBCD() const { return GetAsBCD(); }
  TBytes AsBytes() const { return GetAsBytes(); }
  Variant AsVariant() const { return GetAsVariant(); }
  // Typed setters; a library field class overrides the ones it serves.
  virtual void SetAsString(const String& value);
  virtual void SetAsWideString(const WideString& value);
  virtual void SetAsInteger(Integer value);
  virtual void SetAsLargeInt(Int64 value);
  virtual void SetAsFloat(Double value);
  virtual void SetAsCurrency(Currency value);
  virtual void SetAsBoolean(bool value);
  virtual void SetAsDateTime(TDateTime value);
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual void SetAsBCD(const TBcd& value);
  virtual void SetAsBytes(const TBytes& value);
  virtual void SetVarValue(const Variant& value);
  // Null and empty clear the field.
  void SetAsVariant(const Variant& value);
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }

  // Through OnGetText when assigned.
  String Text() const;
  String DisplayText() const;
  // DisplayText written into text, whose buffer is reused.
  void ReadDisplayText(String& text) const;
  // Through OnSetText when assigned.
  void SetText(const String& value);

  // The value in another state of the dataset.
  Variant OldValue() const;
  Variant CurValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);

  // Properties.
  TDataSet* DataSet() const noexcept { return data_set_; }
  void SetDataSet(TDataSet* value);
  const String& FieldName() const noexcept { return field_name_; }
  // IsAsciiWord(FieldName()), kept with the name: an open matches every field's name.
  bool FieldNameIsAsciiWord() const noexcept { return field_name_ascii_; }
  void SetFieldName(const String& value);
  String FullName() const;
  Integer FieldNo() const noexcept { return field_no_; }
  TFieldKind FieldKind() const noexcept { return field_kind_; }
  void SetFieldKind(TFieldKind value);
  TFieldType DataType() const noexcept { return data_type_; }
  Integer Size() const noexcept { return size_; }
  void SetSize(Integer value);
  Integer DataSize() const { return GetDataSize(); }
  Integer Offset() const noexcept { return offset_; }
  Integer Index() const;
  void SetIndex(Integer value);
  String DisplayName() const { return display_label_.empty() ? field_name_ : display_label_; }
  String DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(const String& value);
  Integer DisplayWidth() const;
  void SetDisplayWidth(Integer value);
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool value);
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  bool Required() const noexcept { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool Calculated() const noexcept { return field_kind_ == fkCalculated; }
  void SetCalculated(bool value);
  bool Lookup() const noexcept { return field_kind_ == fkLookup; }
  void SetLookup(bool value);
  bool IsBlob() const { return GetIsBlob(); }
  bool CanModify() const;
  bool IsValidating() const noexcept { return validating_; }
  const String& DefaultExpression() const noexcept { return default_expression_; }
  void SetDefaultExpression(const String& value) { default_expression_ = value; }
  const String& CustomConstraint() const noexcept { return custom_constraint_; }
  void SetCustomConstraint(const String& value) { custom_constraint_ = value; }
  const String& ConstraintErrorMessage() const noexcept { return constraint_error_message_; }
  void SetConstraintErrorMessage(const String& value) { constraint_error_message_ = value; }
  const String& Origin() const noexcept { return origin_; }
  void SetOrigin(const String& value) { origin_ = value; }
  TProviderFlags ProviderFlags() const noexcept { return provider_flags_; }
  void SetProviderFlags(TProviderFlags value) { provider_flags_ = value; }
  // Completes the dataset's field information first: the mark may come from the server.
  TAutoRefreshFlag AutoGenerateValue() const;
  void SetAutoGenerateValue(TAutoRefreshFlag value) noexcept { auto_generate_value_ = value; }
  TObjectField* ParentField() const noexcept { return parent_field_; }
  void SetParentField(TObjectField* value);
  // Is<TObjectField>, told without the class walk: a dataset's field lists ask it of every field.
  bool IsObjectField() const noexcept { return object_field_; }

  // Lookup fields.
  TDataSet* LookupDataSet() const noexcept { return lookup_data_set_; }
  void SetLookupDataSet(TDataSet* value);
  const String& KeyFields() const noexcept { return key_fields_; }
  void SetKeyFields(const String& value) { key_fields_ = value; }
  const String& LookupKeyFields() const noexcept { return lookup_key_fields_; }
  void SetLookupKeyFields(const String& value) { lookup_key_fields_ = value; }
  const String& LookupResultField() const noexcept { return lookup_result_field_; }
  void SetLookupResultField(const String& value) { lookup_result_field_ = value; }

  TFieldNotifyEvent OnChange() const noexcept { return on_change_; }
  void SetOnChange(TFieldNotifyEvent value) noexcept { on_change_ = value; }
  TFieldNotifyEvent OnValidate() const noexcept { return on_validate_; }
  void SetOnValidate(TFieldNotifyEvent value) noexcept { on_validate_ = value; }
  TFieldGetTextEvent OnGetText() const noexcept { return on_get_text_; }
  void SetOnGetText(TFieldGetTextEvent value) noexcept { on_get_text_ = value; }
  TFieldSetTextEvent OnSetText() const noexcept { return on_set_text_; }
  void SetOnSetText(TFieldSetTextEvent value) noexcept { on_set_text_ = value; }

  // Called by the dataset.
  virtual void Bind(bool binding);
  virtual void FreeBuffers() {}
  void Change();
  void DataChanged();
  void CalcLookupValue();
  void SetFieldNo(Integer value) noexcept { field_no_ = value; }
  void SetOffset(Integer value) noexcept { offset_ = value; }
  // The framework's check of a size for this class; raises "Invalid field size".
  virtual void CheckTypeSize(Integer value) const;
  // The definition's type, for classes that serve several types.
  virtual void SetFieldType(TFieldType value);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void SetDataType(TFieldType value) noexcept { data_type_ = value; }
  void SetSizeRaw(Integer value) noexcept { size_ = value; }
  [[noreturn]] void AccessError(const char* typeName) const;
  void CheckInactive() const;
  void PropertyChanged(bool layoutAffected);
  String GetClassDesc() const;
  String FormatDisplay(const String& format, Double value) const;

  virtual String GetAsString() const;
  virtual WideString GetAsWideString() const;
  virtual Integer GetAsInteger() const;
  virtual Int64 GetAsLargeInt() const;
  virtual Double GetAsFloat() const;
  virtual Currency GetAsCurrency() const;
  virtual bool GetAsBoolean() const;
  virtual TDateTime GetAsDateTime() const;
  virtual TSQLTimeStamp GetAsSQLTimeStamp() const;
  virtual TBcd GetAsBCD() const;
  virtual TBytes GetAsBytes() const;
  virtual Variant GetAsVariant() const;
  virtual Integer GetDataSize() const { return 0; }
  virtual Integer GetDefaultWidth() const { return 10; }
  virtual bool GetIsNull() const;
  virtual bool GetIsBlob() const { return false; }
  virtual bool GetCanModify() const;
  // text := the value's edit text (displayText false) or display text.
  virtual void GetText(String& text, bool displayText) const;
  virtual void SetTextImpl(const String& value) { SetAsString(value); }

 private:
  friend class TFields;
  friend class TDataSet;
  friend class TObjectField;

  // GetData while the field validates a value: the value being validated.
  [[gnu::noinline]] bool GetValidatingData(void* buffer, bool nativeFormat) const;

  TDataSet* data_set_ = nullptr;
  String field_name_;
  bool field_name_ascii_ = true;
  TFields* fields_ = nullptr;
  TFieldType data_type_ = ftUnknown;
  Integer size_ = 0;
  Integer field_no_ = 0;
  Integer offset_ = 0;
  TFieldKind field_kind_ = fkData;
  String display_label_;
  Integer display_width_ = 0;
  bool visible_ = true;
  bool read_only_ = false;
  bool required_ = false;
  bool validating_ = false;
  TAutoRefreshFlag auto_generate_value_ = arNone;
  const void* value_buffer_ = nullptr;
  String default_expression_;
  String custom_constraint_;
  String constraint_error_message_;
  String origin_;
  TProviderFlags provider_flags_{pfInWhere, pfInUpdate};
  TObjectField* parent_field_ = nullptr;
  // Set by TObjectField's constructor only.
  bool object_field_ = false;
  TDataSet* lookup_data_set_ = nullptr;
  String key_fields_;
  String lookup_key_fields_;
  String lookup_result_field_;
  TFieldNotifyEvent on_change_;
  TFieldNotifyEvent on_validate_;
  TFieldGetTextEvent on_get_text_;
  TFieldSetTextEvent on_set_text_;
};

// An ordered list of fields; a field belongs to at most one list.
class TFields : public TObject {
  HALVOY_CLASS(TFields, TObject)
 public:
  explicit TFields(TDataSet* dataSet) : data_set_(dataSet) {}
  ~TFields() override;
  void BeforeDestruction() override;

  void Add(TField* field);
  void Remove(TField* field);
  // Frees every field of the list.
  void Clear();
  void CheckFieldName(const String& fieldName) const;
  void CheckFieldNames(const String& fieldNames) const;
  TField* FindField(const String& fieldName) const;
  TField* FieldByName(const String& fieldName) const;
  TField* FieldByNumber(Integer fieldNo) const;
  Integer IndexOf(const TField* field) const;
  Integer Count() const noexcept { return static_cast<Integer>(list_.size()); }
  // Inline: an open asks for each field by index several times over.
  TField* Fields(Integer index) const {
    if (index < 0 || index >= Count()) RaiseIndexError();
    return list_[static_cast<std::size_t>(index)];
  }
  TField* operator[](Integer index) const { return Fields(index); }
  // The fields in order, for a walk per record that changes none of them (no check per index).
  const std::vector<TField*>& List() const noexcept { return list_; }
  TDataSet* DataSet() const noexcept { return data_set_; }
  // Set by an object field that owns this list.
  TObjectField* ParentField() const noexcept { return parent_field_; }
  void SetParentField(TObjectField* value) noexcept { parent_field_ = value; }
  void SetFieldIndex(TField* field, Integer value);

 private:
  void Changed();
  [[noreturn]] void RaiseIndexError() const;

  TDataSet* data_set_;
  TObjectField* parent_field_ = nullptr;
  std::vector<TField*> list_;
};

class TStringField : public TField {
  HALVOY_CLASS(TStringField, TField)
 public:
  explicit TStringField(TComponent* owner);
  bool FixedChar() const noexcept { return fixed_char_; }
  void SetFixedChar(bool value);
  bool Transliterate() const noexcept { return transliterate_; }
  void SetTransliterate(bool value) noexcept { transliterate_ = value; }
  bool GetValue(String& value) const;
  // GetValue without its copy, where the dataset keeps the text (DataSet's ViewFieldText): true
  // with isNull or text, valid until the record or the dataset's state changes; false when the
  // dataset has no such road now (a wide text, a field validating a value), and GetValue copies.
  bool ViewValue(std::string_view& text, bool& isNull) const;
  void CheckTypeSize(Integer value) const override;
  void SetFieldType(TFieldType value) override;
  // The value into text's own buffer, as GetAsString gives it.
  void GetText(String& text, bool displayText) const override;

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override;
  Integer GetDefaultWidth() const override { return Size(); }

 private:
  bool fixed_char_ = false;
  bool transliterate_ = true;
};

class TWideStringField : public TStringField {
  HALVOY_CLASS(TWideStringField, TStringField)
 public:
  explicit TWideStringField(TComponent* owner);
  bool GetValue(WideString& value) const;

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  void GetText(String& text, bool displayText) const override;
  WideString GetAsWideString() const override;
  void SetAsWideString(const WideString& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override;
};

class TGuidField : public TStringField {
  HALVOY_CLASS(TGuidField, TStringField)
 public:
  static constexpr Integer kGuidSize = 38;
  explicit TGuidField(TComponent* owner);
  TGUID AsGuid() const;
  void SetAsGuid(const TGUID& value);
  void CheckTypeSize(Integer value) const override;
};

class TNumericField : public TField {
  HALVOY_CLASS(TNumericField, TField)
 public:
  using TField::TField;
  const String& DisplayFormat() const noexcept { return display_format_; }
  void SetDisplayFormat(const String& value);
  const String& EditFormat() const noexcept { return edit_format_; }
  void SetEditFormat(const String& value);

 public:
  // The display or edit format that applies, empty for the default text.
  const String& TextFormat(bool displayText) const;

 private:
  String display_format_;
  String edit_format_;
};

// ftInteger, and the base of the other integer kinds held in 32 bits.
class TIntegerField : public TNumericField {
  HALVOY_CLASS(TIntegerField, TNumericField)
 public:
  explicit TIntegerField(TComponent* owner);
  Integer MinValue() const noexcept { return min_value_; }
  void SetMinValue(Integer value);
  Integer MaxValue() const noexcept { return max_value_; }
  void SetMaxValue(Integer value);
  bool GetValue(Integer& value) const;

 public:
  void SetRangeLimits(Int64 low, Int64 high) noexcept {
    min_range_ = low;
    max_range_ = high;
  }
  void CheckRange(Int64 value) const;
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return 4; }
  void GetText(String& text, bool displayText) const override;

 private:
  Int64 min_range_;
  Int64 max_range_;
  Integer min_value_ = 0;
  Integer max_value_ = 0;
};

class TSmallintField : public TIntegerField {
  HALVOY_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* owner);

 public:
  Integer GetDataSize() const override { return 2; }
};

class TWordField : public TIntegerField {
  HALVOY_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* owner);

 public:
  Integer GetDataSize() const override { return 2; }
};

class TAutoIncField : public TIntegerField {
  HALVOY_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TNumericField {
  HALVOY_CLASS(TLargeintField, TNumericField)
 public:
  explicit TLargeintField(TComponent* owner);
  Int64 MinValue() const noexcept { return min_value_; }
  void SetMinValue(Int64 value);
  Int64 MaxValue() const noexcept { return max_value_; }
  void SetMaxValue(Int64 value);
  bool GetValue(Int64& value) const;

 public:
  void CheckRange(Int64 value) const;
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return 8; }
  Integer GetDefaultWidth() const override { return 15; }
  void GetText(String& text, bool displayText) const override;

 private:
  Int64 min_value_ = 0;
  Int64 max_value_ = 0;
};

class TFloatField : public TNumericField {
  HALVOY_CLASS(TFloatField, TNumericField)
 public:
  explicit TFloatField(TComponent* owner);
  bool Currency() const noexcept { return currency_; }
  void SetCurrency(bool value);
  Integer Precision() const noexcept { return precision_; }
  void SetPrecision(Integer value);
  Double MinValue() const noexcept { return min_value_; }
  void SetMinValue(Double value);
  Double MaxValue() const noexcept { return max_value_; }
  void SetMaxValue(Double value);

 public:
  void CheckRange(Double value) const;
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  halvoy::Currency GetAsCurrency() const override;
  void SetAsCurrency(halvoy::Currency value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return 8; }
  void GetText(String& text, bool displayText) const override;

 private:
  bool currency_ = false;
  Integer precision_ = 15;
  Double min_value_ = 0;
  Double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
  HALVOY_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* owner);
};

// ftBCD: a TBcd in the record, a currency value in framework form; Size is the scale.
class TBCDField : public TNumericField {
  HALVOY_CLASS(TBCDField, TNumericField)
 public:
  explicit TBCDField(TComponent* owner);
  bool Currency() const noexcept { return currency_; }
  void SetCurrency(bool value);
  Integer Precision() const noexcept { return precision_; }
  void SetPrecision(Integer value);
  halvoy::Currency MinValue() const noexcept { return min_value_; }
  void SetMinValue(halvoy::Currency value) { min_value_ = value; }
  halvoy::Currency MaxValue() const noexcept { return max_value_; }
  void SetMaxValue(halvoy::Currency value) { max_value_ = value; }
  bool GetValue(halvoy::Currency& value) const;
  void CheckTypeSize(Integer value) const override;

 public:
  void CheckRange(halvoy::Currency value) const;
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  halvoy::Currency GetAsCurrency() const override;
  void SetAsCurrency(halvoy::Currency value) override;
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return static_cast<Integer>(sizeof(TBcd)); }
  void GetText(String& text, bool displayText) const override;

 private:
  bool currency_ = false;
  Integer precision_ = 0;
  halvoy::Currency min_value_;
  halvoy::Currency max_value_;
};

// ftFMTBcd: a TBcd in both forms; Size is the scale.
class TFMTBCDField : public TNumericField {
  HALVOY_CLASS(TFMTBCDField, TNumericField)
 public:
  explicit TFMTBCDField(TComponent* owner);
  bool Currency() const noexcept { return currency_; }
  void SetCurrency(bool value);
  Integer Precision() const noexcept { return precision_; }
  void SetPrecision(Integer value);
  void CheckTypeSize(Integer value) const override;

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  halvoy::Currency GetAsCurrency() const override;
  void SetAsCurrency(halvoy::Currency value) override;
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return static_cast<Integer>(sizeof(TBcd)); }
  void GetText(String& text, bool displayText) const override;

 private:
  bool currency_ = false;
  Integer precision_ = 15;
};

// ftBoolean: a 16-bit boolean in the record.
class TBooleanField : public TField {
  HALVOY_CLASS(TBooleanField, TField)
 public:
  explicit TBooleanField(TComponent* owner);
  // "true text;false text"; either part may be empty.
  const String& DisplayValues() const noexcept { return display_values_; }
  void SetDisplayValues(const String& value);

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return 2; }
  Integer GetDefaultWidth() const override;

 private:
  String display_values_;
  String true_text_ = "True";
  String false_text_ = "False";
};

// ftDateTime; the base of TDateField and TTimeField.
class TDateTimeField : public TField {
  HALVOY_CLASS(TDateTimeField, TField)
 public:
  explicit TDateTimeField(TComponent* owner);
  const String& DisplayFormat() const noexcept { return display_format_; }
  void SetDisplayFormat(const String& value);
  bool GetValue(TDateTime& value) const;

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return 8; }
  Integer GetDefaultWidth() const override { return 18; }
  void GetText(String& text, bool displayText) const override;

 private:
  String display_format_;
};

class TDateField : public TDateTimeField {
  HALVOY_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* owner);

 public:
  Integer GetDataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
  HALVOY_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* owner);

 public:
  Integer GetDataSize() const override { return 4; }
};

// ftTimeStamp: a TSQLTimeStamp in both forms.
class TSQLTimeStampField : public TField {
  HALVOY_CLASS(TSQLTimeStampField, TField)
 public:
  explicit TSQLTimeStampField(TComponent* owner);
  const String& DisplayFormat() const noexcept { return display_format_; }
  void SetDisplayFormat(const String& value);

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return static_cast<Integer>(sizeof(TSQLTimeStamp)); }
  Integer GetDefaultWidth() const override { return 22; }
  void GetText(String& text, bool displayText) const override;

 private:
  String display_format_;
};

// ftBytes / ftVarBytes. Framework form: a Variant holding a varByte array.
// (ftWideString: zero-terminated UTF-16 of DataSize bytes in both forms.)
class TBinaryField : public TField {
  HALVOY_CLASS(TBinaryField, TField)
 public:
  using TField::TField;
  void CheckTypeSize(Integer value) const override;

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  void GetText(String& text, bool displayText) const override;
};

class TBytesField : public TBinaryField {
  HALVOY_CLASS(TBytesField, TBinaryField)
 public:
  explicit TBytesField(TComponent* owner);

 public:
  Integer GetDataSize() const override { return Size(); }
};

class TVarBytesField : public TBinaryField {
  HALVOY_CLASS(TVarBytesField, TBinaryField)
 public:
  explicit TVarBytesField(TComponent* owner);

 public:
  Integer GetDataSize() const override { return Size() + 2; }
};

// Blob fields read and write their value through the dataset's blob stream.
class TBlobField : public TField {
  HALVOY_CLASS(TBlobField, TField)
 public:
  explicit TBlobField(TComponent* owner);
  // Written since the record buffers were last freed, and the dataset still shows the record.
  bool Modified() const;
  void SetModified(bool value);
  Integer BlobSize() const;
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
  TFieldType BlobType() const noexcept { return DataType(); }
  void SetBlobType(TFieldType value);
  void SetFieldType(TFieldType value) override { SetBlobType(value); }
  void CheckTypeSize(Integer value) const override;
  void Clear() override;
  // Closes the blob in the dataset and forgets the modification.
  void FreeBuffers() override;

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  WideString GetAsWideString() const override;
  void SetAsWideString(const WideString& value) override;
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  bool GetIsNull() const override;
  bool GetIsBlob() const override { return true; }
  void GetText(String& text, bool displayText) const override;
  // The whole value, or empty when the dataset has no blob stream.
  String ReadBlob() const;
  void WriteBlob(const void* data, Integer count);

 private:
  bool modified_ = false;
  Integer modified_record_ = 0;  // the dataset's active record when the flag was set
};

class TMemoField : public TBlobField {
  HALVOY_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* owner);
};

// The value is UTF-16 in the blob stream.
class TWideMemoField : public TBlobField {
  HALVOY_CLASS(TWideMemoField, TBlobField)
 public:
  explicit TWideMemoField(TComponent* owner);

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  WideString GetAsWideString() const override;
  void SetAsWideString(const WideString& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TGraphicField : public TBlobField {
  HALVOY_CLASS(TGraphicField, TBlobField)
 public:
  explicit TGraphicField(TComponent* owner);
};

// ftVariant: the buffer is a Variant object in both forms.
class TVariantField : public TField {
  HALVOY_CLASS(TVariantField, TField)
 public:
  explicit TVariantField(TComponent* owner);

 public:
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  Integer GetDataSize() const override { return static_cast<Integer>(sizeof(Variant)); }
};

// Fields made of child fields (ftADT, ftArray, ftReference, ftDataSet).
class TObjectField : public TField {
  HALVOY_CLASS(TObjectField, TField)
 public:
  explicit TObjectField(TComponent* owner);
  ~TObjectField() override;
  void BeforeDestruction() override;
  TFields* Fields() const noexcept { return fields_.get(); }
  Integer FieldCount() const { return fields_->Count(); }
  const String& ObjectType() const noexcept { return object_type_; }
  void SetObjectType(const String& value) { object_type_ = value; }
  void Bind(bool binding) override;

 public:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  bool GetIsNull() const override;

 private:
  TOwned<TFields> fields_;
  String object_type_;
};

class TADTField : public TObjectField {
  HALVOY_CLASS(TADTField, TObjectField)
 public:
  explicit TADTField(TComponent* owner);
};

// Size is the number of elements.
class TArrayField : public TObjectField {
  HALVOY_CLASS(TArrayField, TObjectField)
 public:
  explicit TArrayField(TComponent* owner);
  void CheckTypeSize(Integer) const override {}
};

class TReferenceField : public TObjectField {
  HALVOY_CLASS(TReferenceField, TObjectField)
 public:
  explicit TReferenceField(TComponent* owner);
  const String& ReferenceTableName() const noexcept { return reference_table_name_; }
  void SetReferenceTableName(const String& value) { reference_table_name_ = value; }

 private:
  String reference_table_name_;
};

class TDataSetField : public TObjectField {
  HALVOY_CLASS(TDataSetField, TObjectField)
 public:
  explicit TDataSetField(TComponent* owner);
  // The nested dataset loses its link when the field goes.
  void BeforeDestruction() override;
  TDataSet* NestedDataSet() const noexcept { return nested_data_set_; }
  void SetNestedDataSet(TDataSet* value) noexcept { nested_data_set_ = value; }

 private:
  TDataSet* nested_data_set_ = nullptr;
};

template <class T>
TField* TFieldClassOf<T>::Create(TComponent* owner) const {
  return ::halvoy::Create<T>(owner);
}

// The default field class of a type (nullptr for types without one).
TFieldClass DefaultFieldClass(TFieldType type);

// What a field's display text is made of when a dataset may write it from the stored value
// itself (TDataSet::PlanDisplayText): the text as stored, an integer in decimal, a date in the
// short date format. A field of another class (a descendant may show its value otherwise), with
// OnGetText or a display format, or neither a data nor a calculated field, is None.
enum class TPlainDisplay : Byte { None, Text, Integer, Date };
TPlainDisplay PlainDisplayOf(const TField& field);

// A text field's value of size bytes out of the text its dataset keeps: up to a zero byte, never
// past the size (which may be less than the stored text's).
inline std::string_view StringFieldText(std::string_view stored, Integer size) {
  const std::size_t end = stored.find('\0');
  const auto limit = static_cast<std::size_t>(size > 0 ? size : 0);
  return stored.substr(0, end < limit ? end : limit);
}

}  // namespace halvoy

// In the source file of a field class.
#define HALVOY_FIELD_IMPL(Cls, Parent)                                           \
  ::halvoy::TClass Cls::StaticClass() noexcept {                                 \
    static const ::halvoy::TFieldClassOf<Cls> meta(#Cls, Parent::StaticClass()); \
    return &meta;                                                                \
  }
