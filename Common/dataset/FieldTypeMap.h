// The map between the record store's data types and the framework's field types.
#pragma once

#include "Common/store/MemDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Object.h"

namespace halvoy {

// The timestamp with an offset from UTC, which the framework's numbering lacks.
inline constexpr TFieldType ftSQLTimeStampOffset = static_cast<TFieldType>(99);

// Class operations of a field-type map; a provider's map derives its own class and names it
// with HALVOY_FIELD_TYPE_MAP_IMPL.
class TFieldTypeMapMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  // Raises the assertion error "Unknown data type" for a code outside the map.
  virtual TFieldType GetFieldType(Word dataType) const = 0;
  // 0 for a field type without a data type.
  virtual Word GetDataType(TFieldType fieldType, Word subDataType) const = 0;
};

using TFieldTypeMapClass = const TFieldTypeMapMetaClass*;

template <class T>
class TFieldTypeMapMetaOf : public TClassOf<T, TFieldTypeMapMetaClass> {
 public:
  using TClassOf<T, TFieldTypeMapMetaClass>::TClassOf;
  TFieldType GetFieldType(Word dataType) const override { return T::GetFieldType(dataType); }
  Word GetDataType(TFieldType fieldType, Word subDataType) const override {
    return T::GetDataType(fieldType, subDataType);
  }
};

// A class without instances: its static operations are the map.
class TFieldTypeMap : public TObject {
  HALVOY_CLASS(TFieldTypeMap, TObject)
 public:
  static TFieldType GetFieldType(Word dataType);
  static Word GetDataType(TFieldType fieldType, Word subDataType);
};

// The class reference of map class T.
template <class T>
TFieldTypeMapClass FieldTypeMapClassOf() {
  return &dynamic_cast<const TFieldTypeMapMetaClass&>(*T::StaticClass());
}

}  // namespace halvoy

#define HALVOY_FIELD_TYPE_MAP_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TFieldTypeMapMetaOf<Cls>)
