// Statement parameters of the component layer: object values (blobs), DML arrays and the
// collection a command or dataset binds to its server command.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/db/Params.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"

namespace halvoy {

class TBlob;
class TSharedObject;
class TCustomDAConnection;
class TDAParam;
class TDAParams;
class TDAParamValue;

// The field types whose value the record store holds in its own blob objects, which a parameter
// holds the same way.
bool IsOwnBlobType(TFieldType type);

// The text blob types, whose line ends follow the connection's ConvertEOL.
bool IsMemoType(TFieldType type);

// The field types whose parameter value is a blob on some server: the parameter's own blob types
// and the server blob types ftOraBlob and ftOraClob.
bool IsServerBlobType(TFieldType type);

// Encrypts length bytes at data of the given internal kind into result; length becomes the
// encrypted length (0 leaves the value as it was).
using TEncryptProc = TMethod<void(const void* data, Word kind, Variant& result, Integer& length)>;

// Class operations of an element accessor: the virtual constructor over a parameter.
class TDAParamValueMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDAParamValue* Create(TDAParam* param) const = 0;
};

using TDAParamValueClass = const TDAParamValueMetaClass*;

template <class T>
class TDAParamValueClassOf : public TClassOf<T, TDAParamValueMetaClass> {
 public:
  using TClassOf<T, TDAParamValueMetaClass>::TClassOf;
  TDAParamValue* Create(TDAParam* param) const override { return ::halvoy::Create<T>(param); }
};

// The class reference of accessor class T (defined with HALVOY_PARAM_VALUE_IMPL).
template <class T>
TDAParamValueClass ParamValueClassOf() {
  return &dynamic_cast<const TDAParamValueMetaClass&>(*T::StaticClass());
}

// One parameter: a single value, an object value (a blob for the blob types) or a DML array of
// values, one per row of an array execution.
class TDAParam : public TParam {
  HALVOY_CLASS(TDAParam, TParam)
  friend class TDAParamValue;

 public:
  explicit TDAParam(TCollection* collection);
  TDAParam(TCollection* collection, const String& name, TParamType paramType);
  ~TDAParam() override;
  void Assign(const TPersistent* source) override;

  void AssignParam(const TParam* param);
  void AssignField(const TField* field);

  // The accessor of element index; ERangeError "Array index out of range" outside the count.
  TDAParamValue* Values(Integer index);
  Integer ValueCount() const { return GetValueCount(); }

  Word SubDataType() const noexcept { return sub_data_type_; }
  void SetSubDataType(Word value) noexcept { sub_data_type_ = value; }
  bool National() const noexcept { return national_; }
  const TEncryptProc& Encryptor() const noexcept { return encryptor_; }
  void SetEncryptor(const TEncryptProc& value) noexcept { encryptor_ = value; }
  // The encryptor over bytes, as a server parameter description calls it.
  void EncryptBytes(const TBytes& data, Integer kind, Variant& encrypted, Integer& length) const {
    encryptor_(data.data(), static_cast<Word>(kind), encrypted, length);
  }
  // The single object value, made on first need for an object type.
  TSharedObject* GetObject() const;
  // Holds object (one more reference) in place of the current one.
  void SetObject(TSharedObject* object);
  TDAParams* DAParams() const;

  String AsAnsiString() const { return GetAsAnsiString(); }
  TBlob* AsBlobRef() { return GetAsBlobRef(); }
  TBlob* AsMemoRef() { return GetAsMemoRef(); }

  // ---- virtual operations
  virtual bool IsUnicodeBlob() const;
  // The blob a server parameter binds.
  virtual TBlob* GetBlob();
  // The object a server parameter binds in place of object.
  virtual TSharedObject* GetParamObject(TSharedObject* object);
  virtual bool IsObjectDataType(TFieldType dataType) const;
  virtual bool IsBlobDataType(TFieldType dataType) const;
  bool IsObjectDataType() const { return IsObjectDataType(GetDataType()); }
  bool IsBlobDataType() const { return IsBlobDataType(GetDataType()); }

  void SetDataType(TFieldType value) override;
  Integer GetSize() const override { return size_; }
  void SetSize(Integer value) override { size_ = value; }
  virtual String GetAsAnsiString() const;
  virtual void SetAsAnsiString(const String& value);
  String GetAsString() const override;
  void SetAsString(const String& value) override;
  WideString GetAsWideString() const override;
  void SetAsWideString(const WideString& value) override;
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
  Integer GetAsInteger() const override;
  void SetAsInteger(Integer value) override;
  void SetAsSmallInt(SmallInt value) override;
  void SetAsWord(Word value) override;
  Double GetAsFloat() const override;
  void SetAsFloat(Double value) override;
  Int64 GetAsLargeInt() const override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsBlob(const String& value) override;
  void SetAsMemo(const String& value) override;
  virtual TBlob* GetAsBlobRef();
  virtual void SetAsBlobRef(TBlob* value);
  virtual TBlob* GetAsMemoRef();
  virtual void SetAsMemoRef(TBlob* value);
  Variant GetValue() const override;
  void SetValue(const Variant& value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  void SetText(const String& value) override;
  bool GetIsNull() const override;
  virtual void SetIsNull(bool value);
  virtual void SetNational(bool value);
  virtual TSharedObject* CreateObject();
  virtual void FreeObject();
  // Raises "Data type is not allowed for a DML array" when the connection's command class
  // cannot send arrays of dataType.
  virtual void CheckArrayType(TFieldType dataType);
  // Releases the element objects from fromIndex on (object types of a DML array).
  virtual void ClearObjects(Integer fromIndex);
  virtual Integer GetValueCount() const;
  virtual void SetValueCount(Integer count);
  virtual TDAParamValueClass GetParamValueClass() const;
  void Clear() override;
  void AssignFieldValue(const TField* field, const Variant& value) override;
  void LoadFromStream(TStream* stream, TFieldType blobType) override;

 protected:
  void AssignTo(TPersistent* dest) const override;
  // Makes this parameter a DML array of value's elements (value is an array, not of bytes).
  void SetValueArray(const Variant& value);
  // All elements of a DML array as one variant array.
  Variant GetValueArray() const;
  // A DML array becomes a single value.
  void MakeSingle();
  // Raises "Can not access a DML array as a single value" for a DML array.
  void CheckSingle() const;
  // The object value as a blob; asserts that it is one.
  TBlob* ObjectAsBlob() const;
  // Releases the objects held by elements from fromIndex on, without asking the type.
  void ReleaseElementObjects(Integer fromIndex);

  Integer size_ = 0;
  Word sub_data_type_ = 0;
  TOwned<TDAParamValue> param_value_;
  mutable TSharedObject* object_ = nullptr;
  // Element 0 is the single value's slot; an element holding an object is a by-reference
  // variant that owns one reference.
  std::vector<Variant> data_array_;
  Integer value_count_ = 1;
  bool national_ = false;
  TEncryptProc encryptor_;
};

// The element accessor of a DML array: typed access to one element with a stricter type check
// than the single value has.
class TDAParamValue : public TObject {
  HALVOY_CLASS(TDAParamValue, TObject)
 public:
  explicit TDAParamValue(TDAParam* param) : param_(param) {}

  TDAParam* Param() const noexcept { return param_; }
  Integer Index() const noexcept { return index_; }
  void SetIndex(Integer value) noexcept { index_ = value; }

  SmallInt AsSmallInt() { return static_cast<SmallInt>(GetAsInteger()); }
  Integer AsInteger() { return GetAsInteger(); }
  Word AsWord() { return static_cast<Word>(GetAsInteger()); }
  Int64 AsLargeInt() { return GetAsLargeInt(); }
  String AsAnsiString() { return GetAsAnsiString(); }
  String AsString() { return GetAsString(); }
  WideString AsWideString() { return GetAsWideString(); }
  Currency AsBCD() { return GetAsBCD(); }
  TBcd AsFMTBCD() { return GetAsFMTBCD(); }
  TSQLTimeStamp AsSQLTimeStamp() { return GetAsSQLTimeStamp(); }
  bool AsBoolean() { return GetAsBoolean(); }
  Currency AsCurrency() { return GetAsCurrency(); }
  TDateTime AsDate() { return GetAsDateTime(); }
  TDateTime AsTime() { return GetAsDateTime(); }
  TDateTime AsDateTime() { return GetAsDateTime(); }
  Double AsFloat() { return GetAsFloat(); }
  TBytes AsBytes() { return GetAsBytes(); }
  TBlob* AsBlobRef() { return GetAsBlobRef(); }
  Variant Value() { return GetValue(); }
  bool IsNull() { return GetIsNull(); }

  // ---- virtual operations
  // Nothing when the parameter's type is expected or allowed; ftUnknown becomes expected;
  // otherwise "The parameter has different data type".
  virtual void CheckDataType(TFieldType expected, std::initializer_list<TFieldType> allowed);
  virtual void SetAsSmallInt(SmallInt value);
  virtual Integer GetAsInteger();
  virtual void SetAsInteger(Integer value);
  virtual void SetAsWord(Word value);
  virtual Int64 GetAsLargeInt();
  virtual void SetAsLargeInt(Int64 value);
  virtual String GetAsAnsiString();
  virtual void SetAsAnsiString(const String& value);
  virtual String GetAsString();
  virtual void SetAsString(const String& value);
  virtual WideString GetAsWideString();
  virtual void SetAsWideString(const WideString& value);
  virtual Currency GetAsBCD();
  virtual void SetAsBCD(Currency value);
  virtual TBcd GetAsFMTBCD();
  virtual void SetAsFMTBCD(const TBcd& value);
  virtual TSQLTimeStamp GetAsSQLTimeStamp();
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual bool GetAsBoolean();
  virtual void SetAsBoolean(bool value);
  virtual Currency GetAsCurrency();
  virtual void SetAsCurrency(Currency value);
  virtual void SetAsDate(TDateTime value);
  virtual void SetAsTime(TDateTime value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  virtual Double GetAsFloat();
  virtual void SetAsFloat(Double value);
  virtual void SetAsMemo(const String& value);
  virtual TBytes GetAsBytes();
  virtual void SetAsBytes(const TBytes& value);
  virtual void SetAsBlob(const String& value);
  virtual TBlob* GetAsBlobRef();
  virtual void SetAsBlobRef(TBlob* value);
  virtual Variant GetValue();
  virtual void SetValue(const Variant& value);
  virtual bool GetIsNull();
  virtual void SetIsNull(bool value);
  virtual TSharedObject* CreateObject();
  virtual void FreeObject();
  virtual TSharedObject* GetAsObject();
  virtual void SetAsObject(TSharedObject* value);
  virtual void Clear();

 protected:
  // The element's variant in the parameter's array.
  Variant& Element() const;
  // The object the element holds; nil for a plain value.
  TSharedObject* ElementObject() const;
  // The element's blob, made on first need when create is set.
  TBlob* ElementBlob(bool create);

  TDAParam* param_;
  Integer index_ = 0;
};

// How a command matches its parameters to the server's descriptions at the next binding.
enum TParamsChangeType : Byte {
  ctUnchanged = 0,  // by position
  ctChanged = 1,    // by name: a parameter changed while the updater was filling them
  ctTracking = 2,   // the updater is filling the parameters of an update statement
};

// The parameters of a command or dataset.
class TDAParams : public TParams {
  HALVOY_CLASS(TDAParams, TParams)
 public:
  explicit TDAParams(TPersistent* owner = nullptr);
  TDAParams(TPersistent* owner, TCollectionItemClass itemClass);

  TDAParam* Items(Integer index) const { return static_cast<TDAParam*>(TParams::Items(index)); }
  TDAParam* operator[](Integer index) const { return Items(index); }
  // Through FindParam; EDatabaseError "Parameter '%s' not found" without one.
  TDAParam* ParamByName(const String& value) const;
  virtual TDAParam* FindParam(const String& value) const;
  // Sets the type through the parameter's own rules.
  TDAParam* CreateParam(TFieldType fieldType, const String& paramName, TParamType paramType);
  // The first parameter's value count; 1 without parameters.
  Integer GetValueCount() const;
  // Lets every object value drop what ties it to a server connection.
  void DisconnectObjects();

  bool NeedsUpdateItem() const noexcept { return needs_update_item_; }
  void SetNeedsUpdateItem(bool value) noexcept { needs_update_item_ = value; }
  TParamsChangeType ParamsChangeType() const noexcept { return params_change_type_; }
  void SetParamsChangeType(TParamsChangeType value) noexcept { params_change_type_ = value; }

  // The connection of the owning command or dataset; nil without one.
  virtual TCustomDAConnection* GetConnection() const;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  bool needs_update_item_ = true;
  TParamsChangeType params_change_type_ = ctUnchanged;
};

// Every parameter's name passes through the ANSI code page (what it cannot hold becomes "?").
void NormalizeParamNames(TDAParams* params);

}  // namespace halvoy

#define HALVOY_PARAM_VALUE_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDAParamValueClassOf<Cls>)
