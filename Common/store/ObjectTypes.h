// Structured types and values of object, reference, array and table fields.
#pragma once

#include "Common/base/SharedObject.h"

namespace halvoy {

class TDalObjectList;
class TObjectType;

// Array types never give more children than this, unless sparse arrays are asked for.
Integer MaxArrayItem() noexcept;
void SetMaxArrayItem(Integer value) noexcept;

// One attribute of a structured type.
class TAttribute : public TObject {
  HALVOY_CLASS(TAttribute, TObject)
 public:
  TAttribute() = default;
  ~TAttribute() override;
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;

  virtual String GetName() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  Word DataType() const noexcept { return data_type_; }
  void SetDataType(Word value) noexcept { data_type_ = value; }
  Word SubDataType() const noexcept { return sub_data_type_; }
  void SetSubDataType(Word value) noexcept { sub_data_type_ = value; }
  Word Length() const noexcept { return length_; }
  void SetLength(Word value) noexcept { length_ = value; }
  Word Scale() const noexcept { return scale_; }
  void SetScale(Word value) noexcept { scale_ = value; }
  Integer Size() const noexcept { return size_; }
  void SetSize(Integer value) noexcept { size_ = value; }
  Integer Offset() const noexcept { return offset_; }
  void SetOffset(Integer value) noexcept { offset_ = value; }
  Word AttributeNo() const noexcept { return attribute_no_; }
  void SetAttributeNo(Word value) noexcept { attribute_no_ = value; }
  bool Fixed() const noexcept { return fixed_; }
  void SetFixed(bool value) noexcept { fixed_ = value; }
  TObjectType* ObjectType() const noexcept { return object_type_; }
  // Holds one reference.
  void SetObjectType(TObjectType* value);
  // The type whose list holds the attribute (no reference).
  TObjectType* Owner() const noexcept { return owner_; }
  void SetOwner(TObjectType* value) noexcept { owner_ = value; }

 private:
  String name_;
  Word data_type_ = 0;
  Word sub_data_type_ = 0;
  Word length_ = 0;
  Word scale_ = 0;
  Integer size_ = 0;
  Integer offset_ = 0;
  Word attribute_no_ = 0;
  bool fixed_ = false;
  TObjectType* object_type_ = nullptr;
  TObjectType* owner_ = nullptr;
};

// One link of a resolved attribute path. Freeing any link frees the whole chain.
class TAttributeChain : public TObject {
  HALVOY_CLASS(TAttributeChain, TObject)
 public:
  // Appends the new link behind previous.
  TAttributeChain(TAttribute* attribute, Integer index, TAttributeChain* previous);
  ~TAttributeChain() override;
  TAttributeChain(const TAttributeChain&) = delete;
  TAttributeChain& operator=(const TAttributeChain&) = delete;

  TAttribute* Attribute() const noexcept { return attribute_; }
  // The element index of a component written [n]; -1 otherwise.
  Integer Index() const noexcept { return index_; }
  TAttributeChain* Prev() const noexcept { return prev_; }
  TAttributeChain* Next() const noexcept { return next_; }

 private:
  TAttribute* attribute_;
  Integer index_;
  TAttributeChain* prev_;
  TAttributeChain* next_ = nullptr;
};

// The description of a structured type: its kind (dtObject, dtReference, dtArray, dtTable),
// its size, and its attributes in server order. An array type describes its elements by its
// attribute ELEMENT.
class TObjectType : public TSharedObject {
  HALVOY_CLASS(TObjectType, TSharedObject)
 public:
  TObjectType();
  ~TObjectType() override;

  const String& Name() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  Word DataType() const noexcept { return data_type_; }
  void SetDataType(Word value) noexcept { data_type_ = value; }
  // Bytes of an object's value buffer; elements of an array type.
  Integer Size() const noexcept { return size_; }
  void SetSize(Integer value) noexcept { size_ = value; }

  void ClearAttributes();
  Integer GetAttributeCount() const;
  // 0-based; an index outside the list raises the list's index error.
  TAttribute* GetAttribute(Integer index) const;
  // Appends an attribute the type then owns, numbering it.
  void AddAttribute(TAttribute* attribute);

  // The innermost link of the chain the path names, or nil; the caller frees the chain.
  TAttributeChain* GetAttributeChain(const String& path);
  virtual TAttribute* FindAttribute(const String& path);
  // Raises "Attribute %s not found".
  TAttribute* AttributeByName(const String& path);

 private:
  String name_;
  Word data_type_ = 0;
  Integer size_ = 0;
  TDalObjectList* attributes_;
};

// A structured value bound to its type. A value class keeps the attributes in its own value
// buffer and answers for them by path.
class TDBObject : public TSharedObject {
  HALVOY_CLASS(TDBObject, TSharedObject)
 public:
  TDBObject() = default;

  TObjectType* ObjectType() const noexcept { return object_type_; }
  // Takes one reference; the value class drops it when it is destroyed.
  virtual void SetObjectType(TObjectType* value);
  virtual bool GetIsNull() = 0;
  // The attribute's value in the stored form of its data type (for a prefixed type the
  // characters, and their count as len); inPlace when the address is the object's own storage,
  // otherwise the caller frees it with Marshal::FreeMemory. Here: null, in place, no address.
  virtual void GetAttributeValue(const String& path, void*& value, Word& len, bool& isNull, bool& inPlace);
  // A nil value makes the attribute null. Nothing here.
  virtual void SetAttributeValue(const String& path, const void* value, Word len);
  virtual bool GetAttrIsNull(const String& path);

 protected:
  TObjectType* object_type_ = nullptr;
};

}  // namespace halvoy
