// The dataset's service: the companion that prepares its fields and hands out field classes.
// Editing through the updater builds on it.
#pragma once

#include <memory>

#include "Common/dataset/DataSetUpdater.h"
#include "platform/db/FieldNameIndex.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TDataSetService;
class TFieldDef;
class TFieldDesc;
class TMemDataSet;
class XmlDocumentWriter;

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
  // Makes the updater, which a descendant's CreateDataSetUpdater chooses.
  void AfterConstruction() override;

  TMemDataSet* DataSet() const noexcept { return data_set_; }
  TDataSetUpdater* Updater() const noexcept { return updater_.get(); }
  virtual void CreateDataSetUpdater();
  // Frees the old updater and keeps the new one.
  virtual void SetDataSetUpdater(TDataSetUpdater* value);
  // Runs before the field definitions are built from the record store's descriptions; with
  // persistent fields, marks each description by whether the dataset has a field of its name.
  virtual void PrepareFields();
  // The index of the dataset's fields by name the last PrepareFields made, for the rest of the
  // same open; null when it made none. The caller owns it.
  std::unique_ptr<TFieldNameIndex> TakePreparedFieldIndex() noexcept { return std::move(prepared_index_); }
  // Gives a numeric definition's field the range its precision allows (NumberRange).
  virtual void SetNumberRange(TFieldDef* fieldDef);
  // The class of the field object made for a definition of the type.
  virtual TFieldClass GetFieldClass(TFieldType fieldType) const;
  // Numbered properties; the base knows none.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  // ---- The rowset XML vocabulary ("dt:" and "rs:" attributes) of a column and its values
  // The data-type attributes of the description's type; "Data type is not supported" for a type
  // the vocabulary has no name for.
  virtual void WriteDataTypeAttributes(TField* field, const TFieldDesc* desc, XmlDocumentWriter& writer);
  // name (and rs:name when columnName is given), number, nullability and the key flags.
  virtual void WriteColumnAttributes(TField* field, const TFieldDesc* desc, XmlDocumentWriter& writer,
                                     const WideString& columnName = WideString());
  // The value's text; freeText is true for character data the writer escapes, false for a text
  // in a fixed XML form (numbers with ".", ISO dates and times, hexadecimal bytes).
  virtual WideString GetFieldXmlValue(TField* field, const TFieldDesc* desc, bool& freeText);

 private:
  TMemDataSet* data_set_;
  TOwned<TDataSetUpdater> updater_;
  std::unique_ptr<TFieldNameIndex> prepared_index_;
  // PrepareFields' look-ups of the last open, for the next.
  TFieldFindMemo find_memo_;
};

}  // namespace halvoy

#define HALVOY_DATA_SET_SERVICE_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDataSetServiceClassOf<Cls>)
