// Statement parameters: TParam and the collection TParams.
#pragma once

#include <vector>

#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TComponent;
class TStream;
class TParams;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// The field type a value of the variant type gets when a parameter's type is unknown.
TFieldType FieldTypeOfVariant(const Variant& value);

// One parameter. Its accessors are virtual so that a library parameter can take over any of
// them; a descendant reaches the base behaviour by qualified calls (TParam::SetValue).
class TParam : public TCollectionItem {
  HALVOY_CLASS(TParam, TCollectionItem)
 public:
  explicit TParam(TCollection* collection);
  TParam(TCollection* collection, const String& name, TParamType paramType);
  void Assign(const TPersistent* source) override;

  void AssignParam(const TParam* param);
  void AssignField(const TField* field);
  virtual void AssignFieldValue(const TField* field, const Variant& value);
  virtual void Clear();
  virtual void LoadFromStream(TStream* stream, TFieldType blobType);

  const String& Name() const noexcept { return name_; }
  void SetName(const String& value);
  TFieldType DataType() const { return GetDataType(); }
  TParamType ParamType() const noexcept { return param_type_; }
  void SetParamType(TParamType value) noexcept { param_type_ = value; }
  bool Bound() const noexcept { return bound_; }
  void SetBound(bool value) noexcept { bound_ = value; }
  Integer Size() const { return GetSize(); }
  Integer Precision() const noexcept { return precision_; }
  void SetPrecision(Integer value) noexcept { precision_ = value; }
  Integer NumericScale() const noexcept { return numeric_scale_; }
  void SetNumericScale(Integer value) noexcept { numeric_scale_ = value; }
  bool IsNull() const { return GetIsNull(); }
  TParams* Params() const;

  String AsString() const { return GetAsString(); }
  WideString AsWideString() const { return GetAsWideString(); }
  Integer AsInteger() const { return GetAsInteger(); }
  SmallInt AsSmallInt() const { return static_cast<SmallInt>(GetAsInteger()); }
  Word AsWord() const { return static_cast<Word>(GetAsInteger()); }
  Int64 AsLargeInt() const { return GetAsLargeInt(); }
  Double AsFloat() const { return GetAsFloat(); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  Currency AsBCD() const { return GetAsCurrency(); }
  TBcd AsFMTBCD() const { return GetAsFMTBCD(); }
  TDateTime AsDate() const { return GetAsDateTime(); }
  TDateTime AsTime() const { return GetAsDateTime(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }
  String AsBlob() const { return GetAsString(); }
  String AsMemo() const { return GetAsString(); }
  TBytes AsBytes() const { return GetAsBytes(); }
  Variant Value() const { return GetValue(); }
  String Text() const { return GetAsString(); }

  // Type, value and text.
  virtual TFieldType GetDataType() const { return data_type_; }
  // Converts a held value to the new type when a variant kind corresponds; clears it when
  // the conversion fails.
  virtual void SetDataType(TFieldType value);
  virtual Integer GetSize() const { return size_; }
  virtual void SetSize(Integer value) { size_ = value; }
  virtual Variant GetValue() const { return data_; }
  // Sets Bound; on ftUnknown the type follows the variant (FieldTypeOfVariant).
  virtual void SetValue(const Variant& value);
  virtual bool GetIsNull() const;
  // The value as text, keeping the type.
  virtual void SetText(const String& value);

  // Typed getters and setters; each setter also sets the type.
  virtual String GetAsString() const;
  virtual void SetAsString(const String& value);
  virtual WideString GetAsWideString() const;
  virtual void SetAsWideString(const WideString& value);
  virtual Integer GetAsInteger() const;
  virtual void SetAsInteger(Integer value);
  virtual void SetAsSmallInt(SmallInt value);
  virtual void SetAsWord(Word value);
  virtual Int64 GetAsLargeInt() const;
  virtual void SetAsLargeInt(Int64 value);
  virtual Double GetAsFloat() const;
  virtual void SetAsFloat(Double value);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual void SetAsBCD(Currency value);
  virtual TBcd GetAsFMTBCD() const;
  virtual void SetAsFMTBCD(const TBcd& value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDate(TDateTime value);
  virtual void SetAsTime(TDateTime value);
  virtual void SetAsDateTime(TDateTime value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TSQLTimeStamp GetAsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual void SetAsBlob(const String& value);
  virtual void SetAsMemo(const String& value);
  virtual TBytes GetAsBytes() const;
  virtual void SetAsBytes(const TBytes& value);

 protected:
  void AssignTo(TPersistent* dest) const override;
  String GetDisplayName() const override;
  // Stores the value and type without the variant rule or Bound.
  void SetTypedValue(TFieldType type, const Variant& value);

 private:
  String name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  Variant data_;
  bool null_ = true;
  bool bound_ = false;
  Integer size_ = 0;
  Integer precision_ = 0;
  Integer numeric_scale_ = 0;
};

class TParams : public TCollection {
  HALVOY_CLASS(TParams, TCollection)
 public:
  explicit TParams(TPersistent* owner = nullptr);
  TParams(TPersistent* owner, TCollectionItemClass itemClass);

  TParam* Items(Integer index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* operator[](Integer index) const { return Items(index); }
  void AddParam(TParam* value);
  void RemoveParam(TParam* value);
  TParam* CreateParam(TFieldType fieldType, const String& paramName, TParamType paramType);
  TParam* FindParam(const String& value) const;
  // Raises "Parameter '%s' not found" for an unknown name.
  TParam* ParamByName(const String& value) const;
  void GetParamList(std::vector<TParam*>& list, const String& paramNames) const;
  // One value, or a variant array for a ";"-separated list.
  Variant ParamValues(const String& paramName) const;
  void SetParamValues(const String& paramName, const Variant& value);
  // Copies the values of the parameters of source that have a namesake here.
  void AssignValues(const TParams* value);
  bool IsEqual(const TParams* value) const;
  TPersistent* GetOwner() const override { return owner_; }

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TPersistent* owner_;
};

}  // namespace halvoy
