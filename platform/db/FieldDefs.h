// Field definitions: what a dataset's columns are, before any field object exists.
#pragma once

#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Collection.h"

namespace halvoy {

class TDataSet;
class TFieldDefs;

class TFieldDef : public TCollectionItem {
  HALVOY_CLASS(TFieldDef, TCollectionItem)
 public:
  explicit TFieldDef(TCollection* collection);
  ~TFieldDef() override;
  void BeforeDestruction() override;
  void Assign(const TPersistent* source) override;

  const String& Name() const noexcept { return name_; }
  void SetName(const String& value);
  TFieldType DataType() const noexcept { return data_type_; }
  void SetDataType(TFieldType value);
  Integer Size() const noexcept { return size_; }
  void SetSize(Integer value);
  Integer Precision() const noexcept { return precision_; }
  void SetPrecision(Integer value);
  bool Required() const noexcept { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  TFieldAttributes Attributes() const noexcept { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  // Position among the dataset's data fields, from 1; set by whoever builds the definitions.
  Integer FieldNo() const;
  void SetFieldNo(Integer value) noexcept { field_no_ = value; }
  bool InternalCalcField() const noexcept { return internal_calc_field_; }
  void SetInternalCalcField(bool value) noexcept { internal_calc_field_ = value; }
  TFieldDefs* ChildDefs();
  bool HasChildDefs() const;
  TFieldDef* AddChild();
  TFieldDef* ParentDef() const;
  TFieldDefs* Defs() const;
  TDataSet* DataSet() const;
  TFieldClass FieldClass() const;
  // A field of this definition's class, size and flags, owned by owner; its name is fieldName
  // or the definition's name.
  TField* CreateField(TComponent* owner, TObjectField* parentField = nullptr, const String& fieldName = {},
                      bool createChildren = true);

 protected:
  String GetDisplayName() const override { return name_; }

 private:
  String name_;
  TFieldType data_type_ = ftUnknown;
  Integer size_ = 0;
  Integer precision_ = 0;
  TFieldAttributes attributes_;
  Integer field_no_ = 0;
  bool internal_calc_field_ = false;
  TOwned<TFieldDefs> child_defs_;
};

class TFieldDefs : public TOwnedCollection {
  HALVOY_CLASS(TFieldDefs, TOwnedCollection)
 public:
  // owner: the dataset, or the parent definition of child definitions.
  explicit TFieldDefs(TPersistent* owner);

  TFieldDef* AddFieldDef();
  void Add(const String& name, TFieldType dataType, Integer size = 0, bool required = false);
  TFieldDef* Find(const String& name) const;
  Integer IndexOf(const String& name) const;
  TFieldDef* Items(Integer index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* operator[](Integer index) const { return Items(index); }
  bool Updated() const noexcept { return updated_; }
  void SetUpdated(bool value) noexcept { updated_ = value; }
  // Marks the definitions out of date and has the dataset rebuild them.
  void Update();
  TDataSet* DataSet() const noexcept { return data_set_; }
  TFieldDef* ParentDef() const noexcept { return parent_def_; }
  bool HiddenFields() const noexcept { return hidden_fields_; }
  void SetHiddenFields(bool value) noexcept { hidden_fields_ = value; }

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* data_set_ = nullptr;
  TFieldDef* parent_def_ = nullptr;
  bool updated_ = false;
  bool hidden_fields_ = false;
};

}  // namespace halvoy
