// Field descriptions of a record store, and the class operations of record-set classes that
// classify the internal data types.
#pragma once

#include <type_traits>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/Object.h"

namespace halvoy {

class TFieldDesc;
class TFieldConstraint;
class TObjectType;
class TDalTableInfo;

// Metaclass of TData and its descendants: the size and classification rules of the data types,
// asked of a class without an instance. A record set with rules of its own derives a metaclass
// from this one and defines its class with HALVOY_CLASS_IMPL_META; every other descendant of
// TData uses HALVOY_DATA_IMPL.
class TDataMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;

  virtual Integer GetBufferSize(Word dataType, Integer length) const;
  virtual bool IsBlobDataType(Word dataType) const;
  virtual bool IsObjectDataType(Word dataType) const;
  virtual bool IsSharedObjectDataType(Word dataType) const;
  virtual bool IsComplexDataType(Word dataType) const;
  virtual bool HasValueLen(Word dataType) const;
};

using TDataClass = const TDataMetaClass*;
// Raises an assertion error when cls is not a record-set class.
TDataClass AsDataClass(TClass cls);

// Metaclass of the field descriptions: their virtual constructor.
class TFieldDescMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TFieldDesc* Create(TDataClass recordSetClass) const = 0;
};

using TFieldDescClass = const TFieldDescMetaClass*;
TFieldDescClass AsFieldDescClass(TClass cls);

template <class T>
class TFieldDescClassOf : public TClassOf<T, TFieldDescMetaClass> {
 public:
  using TClassOf<T, TFieldDescMetaClass>::TClassOf;
  TFieldDesc* Create(TDataClass recordSetClass) const override { return ::halvoy::Create<T>(recordSetClass); }
};

// How a store with the store's own value hooks reads and writes a field's value in place
// (TData::PutField and GetField), set with the record layout; pfNone takes the general path.
enum TPlainForm : Byte {
  pfNone = 0,
  pfCopy = 1,      // the caller's value is the stored bytes, Size of them
  pfDouble = 2,    // a double, rounded to the scale when written
  pfDate = 3,      // a day number stored as a date-time
  pfAnsiText = 4,  // 8-bit text in the record, its length before it
  // Read in place only (written through the hooks):
  pfAnsiTextRef = 5,  // 8-bit text in the string heap, its length in the record
};

class TFieldDesc : public TObject {
  HALVOY_CLASS(TFieldDesc, TObject)
 public:
  // Updatable, calculated index -1, everything else zero.
  explicit TFieldDesc(TDataClass recordSetClass);
  ~TFieldDesc() override;
  TFieldDesc(const TFieldDesc&) = delete;
  TFieldDesc& operator=(const TFieldDesc&) = delete;

  // Storage from this thread's spare blocks of the size when there are some: an open makes a
  // description per column after a close freed as many. Only the storage is reused: every
  // description is constructed anew.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  // The most blocks of one size a thread keeps.
  static constexpr std::size_t kSpareBlocksPerSize = 128;
  // Spare blocks of the size held for this thread, and giving them all back to the heap: for tests.
  static std::size_t SpareBlocks(std::size_t size) noexcept;
  static void ReleaseSpareBlocks() noexcept;

  TDataClass RecordSetClass() const noexcept { return record_set_class_; }

  virtual Word GetLength() const { return length_; }
  virtual Word GetDataType() const { return data_type_; }
  // Stores the code and caches the five classification answers of the record-set class.
  virtual void SetDataType(Word value);
  virtual void SetSubDataType(Word value);
  // Copies the description, not its links (parent, object type, constraint) nor its
  // read-only, fixed-length, kind, calculated index and updatable settings.
  virtual void Assign(const TFieldDesc& source);
  // Undoes what an open sets on a description after it is made (table, key, read-only, required,
  // default, constraint, renaming marks, ...): a description kept for the next open of the same
  // columns starts as a new one would. The names and what describes the column stay.
  virtual void ForgetOpenMarks();

  Word DataType() const noexcept { return data_type_; }
  Word SubDataType() const noexcept { return sub_data_type_; }

  TObjectType* ObjectType() const noexcept { return object_type_; }
  // Holds one reference to the object type.
  void SetObjectType(TObjectType* value);

  TFieldDesc* ParentField() const noexcept { return parent_field_; }
  // Also sets HasParent.
  void SetParentField(TFieldDesc* value) noexcept {
    parent_field_ = value;
    has_parent_ = value != nullptr;
  }
  bool HasParent() const noexcept { return has_parent_; }
  // Whether the dataset over the store has a field object for the description.
  bool HasField() const noexcept { return has_field_; }
  void SetHasField(bool value) noexcept { has_field_ = value; }

  bool Updateable() const noexcept { return updateable_; }
  void SetUpdateable(bool value) noexcept { updateable_ = value; }
  TFieldConstraint* FieldConstraint() const noexcept { return field_constraint_; }
  void SetFieldConstraint(TFieldConstraint* value) noexcept { field_constraint_ = value; }

  const String& Name() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  const String& ActualName() const noexcept { return actual_name_; }
  void SetActualName(const String& value) { actual_name_ = value; }

  Word Length() const noexcept { return length_; }
  void SetLength(Word value) noexcept { length_ = value; }
  Word Scale() const noexcept { return scale_; }
  void SetScale(Word value) noexcept { scale_ = value; }
  Word FieldNo() const noexcept { return field_no_; }
  void SetFieldNo(Word value) noexcept { field_no_ = value; }
  Integer ActualFieldNo() const noexcept { return actual_field_no_; }
  void SetActualFieldNo(Integer value) noexcept { actual_field_no_ = value; }
  Integer CalcIndex() const noexcept { return calc_index_; }
  void SetCalcIndex(Integer value) noexcept { calc_index_ = value; }
  Integer Size() const noexcept { return size_; }
  void SetSize(Integer value) noexcept { size_ = value; }
  Integer Offset() const noexcept { return offset_; }
  void SetOffset(Integer value) noexcept { offset_ = value; }
  Integer DataOffset() const noexcept { return data_offset_; }
  void SetDataOffset(Integer value) noexcept { data_offset_ = value; }
  TPlainForm PlainForm() const noexcept { return plain_form_; }
  // Where the null flag of a field with a plain form lies in a record, given with the form.
  Integer PlainNullOffset() const noexcept { return plain_null_offset_; }
  void SetPlainForm(TPlainForm value, Integer nullOffset = 0) noexcept {
    plain_form_ = value;
    plain_null_offset_ = nullOffset;
  }

  bool Required() const noexcept { return required_; }
  void SetRequired(bool value) noexcept { required_ = value; }
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value) noexcept { read_only_ = value; }
  bool Fixed() const noexcept { return fixed_; }
  void SetFixed(bool value) noexcept { fixed_ = value; }
  bool DuplicateNameMark() const noexcept { return duplicate_name_mark_; }
  void SetDuplicateNameMark(bool value) noexcept { duplicate_name_mark_ = value; }
  Byte FieldDescKind() const noexcept { return field_desc_kind_; }
  void SetFieldDescKind(Byte value) noexcept { field_desc_kind_ = value; }

  bool IsBlob() const noexcept { return is_blob_; }
  bool IsObject() const noexcept { return is_object_; }
  bool IsSharedObject() const noexcept { return is_shared_object_; }
  bool IsComplex() const noexcept { return is_complex_; }
  bool HasValueLen() const noexcept { return has_value_len_; }
  void SetIsBlob(bool value) noexcept { is_blob_ = value; }
  void SetIsObject(bool value) noexcept { is_object_ = value; }
  void SetIsSharedObject(bool value) noexcept { is_shared_object_ = value; }
  void SetIsComplex(bool value) noexcept { is_complex_ = value; }
  void SetHasValueLen(bool value) noexcept { has_value_len_ = value; }

  // Read and set by the dataset and the server layer only.
  bool Hidden() const noexcept { return hidden_; }
  void SetHidden(bool value) noexcept { hidden_ = value; }
  bool IsAutoIncrement() const noexcept { return is_auto_increment_; }
  void SetIsAutoIncrement(bool value) noexcept { is_auto_increment_ = value; }
  const String& DefaultExpr() const noexcept { return default_expr_; }
  void SetDefaultExpr(const String& value) { default_expr_ = value; }
  bool IsKey() const noexcept { return is_key_; }
  void SetIsKey(bool value) noexcept { is_key_ = value; }
  // The table the field comes from (not owned).
  TDalTableInfo* TableInfo() const noexcept { return table_info_; }
  void SetTableInfo(TDalTableInfo* value) noexcept { table_info_ = value; }

  // Whether the description is of the server layer's class or one below it (see AsDalFieldDesc).
  bool IsServerDesc() const noexcept { return server_desc_; }

 protected:
  // Set by the server layer's class as it is made: an open asks every description whether it is
  // one, several times, and a flag answers with no look at the class.
  void MarkServerDesc() noexcept { server_desc_ = true; }

 private:
  TDataClass record_set_class_;
  Word data_type_ = dtUnknown;
  Word sub_data_type_ = 0;
  TObjectType* object_type_ = nullptr;
  TFieldDesc* parent_field_ = nullptr;
  bool updateable_ = true;
  TFieldConstraint* field_constraint_ = nullptr;
  String name_;
  String actual_name_;
  Word length_ = 0;
  Word scale_ = 0;
  Word field_no_ = 0;
  Integer calc_index_ = -1;
  Integer size_ = 0;
  Integer offset_ = 0;
  Integer data_offset_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  bool fixed_ = false;
  bool duplicate_name_mark_ = false;
  Byte field_desc_kind_ = fdkData;
  bool is_blob_ = false;
  bool is_object_ = false;
  bool is_shared_object_ = false;
  bool is_complex_ = false;
  bool has_value_len_ = false;
  bool has_parent_ = false;
  bool has_field_ = true;
  TPlainForm plain_form_ = pfNone;
  Integer plain_null_offset_ = 0;
  Integer actual_field_no_ = 0;
  bool hidden_ = false;
  bool is_auto_increment_ = false;
  String default_expr_;
  bool is_key_ = false;
  bool server_desc_ = false;
  TDalTableInfo* table_info_ = nullptr;
};

// The field descriptions of a store, in field order; owns them.
class TFieldDescs : public TDalObjectList {
  HALVOY_CLASS(TFieldDescs, TDalObjectList)
 public:
  TFieldDescs() = default;

  // Frees every description and keeps the room: a statement opened again describes as many.
  void Clear() override;
  // Frees the descriptions from the index on, from the last.
  void ClearFrom(Integer index);
  TFieldDesc* GetItem(Integer index) const { return static_cast<TFieldDesc*>(Get(index)); }
  TFieldDesc* operator[](Integer index) const { return GetItem(index); }
  // Top-level fields by name first, then children by name or any field by full name.
  TFieldDesc* FindField(const String& name) const;
  // Raises "Field %s not found".
  TFieldDesc* FieldByName(const String& name) const;
};

}  // namespace halvoy

// Defines a field description class with its virtual constructor.
#define HALVOY_FIELD_DESC_IMPL(Cls, Parent)                                          \
  ::halvoy::TClass Cls::StaticClass() noexcept {                                     \
    static const ::halvoy::TFieldDescClassOf<Cls> meta(#Cls, Parent::StaticClass()); \
    return &meta;                                                                    \
  }

// Defines a record-set class with TData's classification rules. A descendant of a record set
// that has a metaclass of its own names that metaclass with HALVOY_CLASS_IMPL_META instead.
#define HALVOY_DATA_IMPL(Cls, Parent) HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDataMetaClass)
