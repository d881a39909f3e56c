// The dataset's service: the companion that prepares its fields and hands out field classes.
// Editing through the updater builds on it.
#pragma once

#include "platform/db/Fields.h"
#include "platform/rtl/Object.h"

namespace halvoy {

class TDataSetService;
class TFieldDef;
class TMemDataSet;

// Class reference of services: the virtual constructor taking the dataset.
class TDataSetServiceMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDataSetService* Create(TMemDataSet* dataSet) const = 0;
};

using TDataSetServiceClass = const TDataSetServiceMetaClass*;

template <class T>
class TDataSetServiceClassOf : public TClassOf<T, TDataSetServiceMetaClass> {
 public:
  using TClassOf<T, TDataSetServiceMetaClass>::TClassOf;
  TDataSetService* Create(TMemDataSet* dataSet) const override { return ::halvoy::Create<T>(dataSet); }
};

template <class T>
TDataSetServiceClass DataSetServiceClassOf() {
  return &dynamic_cast<const TDataSetServiceMetaClass&>(*T::StaticClass());
}

class TDataSetService : public TObject {
  HALVOY_CLASS(TDataSetService, TObject)
 public:
  explicit TDataSetService(TMemDataSet* dataSet) : data_set_(dataSet) {}

  TMemDataSet* DataSet() const noexcept { return data_set_; }
  // Runs before the field definitions are built from the record store's descriptions.
  virtual void PrepareFields() {}
  // Gives a numeric definition's fields the range its precision allows (NumberRange).
  virtual void SetNumberRange(TFieldDef*) {}
  // The class of the field object made for a definition of the type.
  virtual TFieldClass GetFieldClass(TFieldType fieldType) const;

 private:
  TMemDataSet* data_set_;
};

}  // namespace halvoy

#define HALVOY_DATA_SET_SERVICE_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDataSetServiceClassOf<Cls>)
