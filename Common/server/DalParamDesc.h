// The parameters of a server command as the provider binds them, and where their markers sit in
// the command's SQL.
#pragma once

#include <vector>

#include "Common/base/SharedObject.h"
#include "platform/db/Params.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class AnsiStringBuilder;
class TBlob;
class TDalCommand;
class TDalConnection;
class TFieldDesc;

// Encrypts data of a kind (a data-type code) into encrypted; length comes in as the data's
// length and goes out as the encrypted length, 0 when the value stays as it was.
using TParamEncryptProc =
    TMethod<void(const TBytes& data, Integer kind, Variant& encrypted, Integer& length)>;

// One parameter: a value, or for batch execution a reference to an array of values that the
// caller owns. An object value given by SetObject (a blob, a cursor) is held: one reference while
// the value refers to it, so a lender gone before the next binding leaves nothing dangling here.
class TParamDesc : public TObject {
  HALVOY_CLASS(TParamDesc, TObject)
 public:
  TParamDesc() = default;
  ~TParamDesc() override;
  TParamDesc(const TParamDesc&) = delete;
  TParamDesc& operator=(const TParamDesc&) = delete;

  // Drops the array reference; the array stays with its owner.
  virtual void ClearArrayValue();
  virtual bool GetItemNull(Integer index);
  // Only makes an item null: false changes nothing.
  virtual void SetItemNull(Integer index, bool value);
  virtual TSharedObject* GetItemObject(Integer index);
  // The item takes a reference of the object; nullptr makes it null.
  virtual void SetItemObject(Integer index, TSharedObject* value);
  virtual Variant GetItemValue(Integer index);
  virtual void SetItemValue(Integer index, const Variant& value);
  // Copies the description, not the value, precision or scale.
  virtual void Assign(const TParamDesc* source);
  virtual void ClearValue();
  virtual Integer GetMinStringSize() const { return 0; }
  // The size of a parameter whose size is not set: the connection's default parameter size.
  virtual Integer GetMaxStringSize(TDalConnection* connection) const;
  virtual void SetDataType(Word value);
  virtual void SetSubDataType(Word value) { sub_data_type_ = value; }
  virtual void SetParamType(TParamType value) { param_type_ = value; }
  virtual void SetArraySize(Integer value);
  virtual void SetSize(Integer value);
  virtual Variant GetValue() const { return value_; }
  virtual void SetValue(const Variant& value);
  // array: a reference to an array of variants (VarArrayRef), which must outlive its use here.
  virtual void SetValueArray(const Variant& array);
  virtual void AssignValueArray(const Variant& array) { SetValueArray(array); }
  // The value itself with an array size below 2, else the element at index. Raises
  // ERangeError "Array index out of range" outside the array.
  virtual Variant* GetItemPtr(Integer index);
  virtual bool IsObjectDataType(Word dataType) const;
  virtual TSharedObject* GetObject() const;
  // The value refers to the object, holding one reference of it until the value changes; with an
  // encryptor it refers to an encrypted copy of a blob instead.
  virtual void SetObject(TSharedObject* value);
  virtual bool GetNull() const { return null_; }
  virtual void SetNull(bool value);
  virtual void SetIsBound(bool value) { bound_ = value; }
  virtual bool GetNational() const { return national_; }
  virtual void SetNational(bool value) { national_ = value; }

  TDalCommand* GetCommand() const noexcept { return command_; }
  void SetCommand(TDalCommand* value) noexcept { command_ = value; }
  const String& GetName() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  Word GetDataType() const noexcept { return data_type_; }
  Word GetSubDataType() const noexcept { return sub_data_type_; }
  TParamType GetParamType() const noexcept { return param_type_; }
  Integer GetArraySize() const noexcept { return array_size_; }
  Integer GetSize() const noexcept { return size_; }
  Integer GetPrecision() const noexcept { return precision_; }
  void SetPrecision(Integer value) noexcept { precision_ = value; }
  Integer GetScale() const noexcept { return scale_; }
  void SetScale(Integer value) noexcept { scale_ = value; }
  bool GetIsBound() const noexcept { return bound_; }
  bool GetConvertEOL() const noexcept { return convert_eol_; }
  void SetConvertEOL(bool value) noexcept { convert_eol_ = value; }
  // The provider's own object for the value; the description holds one reference of it.
  TSharedObject* GetParamObject() const noexcept { return param_object_; }
  void SetParamObject(TSharedObject* value) { ReplaceShared(param_object_, value); }
  const TParamEncryptProc& GetEncryptor() const noexcept { return encryptor_; }
  void SetEncryptor(const TParamEncryptProc& value) noexcept { encryptor_ = value; }

  // The value encrypted for its data type; an empty or null value comes back as it is. Raises
  // "Data type can't be encrypted: %s" for a type that holds no text or bytes.
  Variant EncryptValue(Word dataType, const Variant& value);
  // An encrypted copy of the blob, kept until the next call or the end of the description.
  TBlob* EncryptBlob(Word dataType, TBlob* blob);

 protected:
  Variant& ValueRef() noexcept { return value_; }

 private:
  bool HoldsArray() const noexcept;
  void DropArray();
  // Lets go of the object SetObject gave once value_ no longer refers to it. An object put in
  // by SetValue is its caller's to keep, as a loader's row keeps its own.
  void DropValueObject();

  TDalCommand* command_ = nullptr;
  String name_;
  Word data_type_ = 0;
  Word sub_data_type_ = 0;
  TParamType param_type_ = ptUnknown;
  Integer size_ = 0;
  Integer precision_ = 0;
  Integer scale_ = 0;
  Variant value_;
  bool null_ = true;
  bool bound_ = true;
  bool convert_eol_ = false;
  bool national_ = false;
  TSharedObject* param_object_ = nullptr;
  TSharedObject* value_object_ = nullptr;
  Integer array_size_ = 1;
  TParamEncryptProc encryptor_;
  TBlob* encrypted_blob_ = nullptr;
};

// The parameters of a command, owned.
class TParamDescs : public TObject {
  HALVOY_CLASS(TParamDescs, TObject)
 public:
  TParamDescs() = default;
  TParamDescs(const TParamDescs&) = delete;
  TParamDescs& operator=(const TParamDescs&) = delete;

  // Takes ownership.
  TParamDesc* Add(TParamDesc* param);
  // Frees the parameter when it is one of the list's.
  void Remove(TParamDesc* param);
  void Clear() { items_.clear(); }
  Integer Count() const noexcept { return static_cast<Integer>(items_.size()); }
  TParamDesc* GetItem(Integer index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  // The first parameter of that name, case ignored; nullptr when none.
  TParamDesc* FindParam(const String& name) const;
  // As FindParam; an assertion failure when none.
  TParamDesc* ParamByName(const String& name) const;

 private:
  std::vector<TOwned<TParamDesc>> items_;
};

// Where one parameter marker sits in a command's SQL or in a statement being generated.
class TDAParamInfo : public TCollectionItem {
  HALVOY_CLASS(TDAParamInfo, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;

  TFieldDesc* Field = nullptr;  // the field a generated statement's marker stands for
  bool Old = false;             // the field's old value
  String ParamName;
  TParamType ParamType = ptUnknown;
  TParamDesc* ParamRef = nullptr;
  AnsiStringBuilder* SB = nullptr;  // the part of a generated statement the marker is in
  Integer StartPosition = 0;        // 1-based
  Integer EndPosition = 0;          // just after the marker

 protected:
  void AssignTo(TPersistent* dest) const override;
};

class TDAParamsInfo : public TCollection {
  HALVOY_CLASS(TDAParamsInfo, TCollection)
 public:
  TDAParamsInfo();
  TDAParamInfo* Add() { return static_cast<TDAParamInfo*>(TCollection::Add()); }
  TDAParamInfo* Items(Integer index) const { return static_cast<TDAParamInfo*>(TCollection::Items(index)); }
};

}  // namespace halvoy
