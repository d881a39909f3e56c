/*
 * Holds column definitions and builds field objects from them. A definition lives in a list owned
 * by a dataset or, for nested columns, by another definition, and it learns its dataset and parent
 * from that list. Setters that call Changed report through the collection, which marks the list as
 * not updated and tells the dataset. CreateField goes the other way: it picks a field class,
 * copies the definition's settings into a new field, attaches that to a parent field or the
 * dataset, and repeats this for nested definitions.
 */
#include "platform/db/FieldDefs.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/AnsiStrings.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TFieldDef, TCollectionItem)
HALVOY_CLASS_IMPL(TFieldDefs, TOwnedCollection)

// --- TFieldDef ---

TFieldDef::TFieldDef(TCollection* collection) : TCollectionItem(collection) {}

TFieldDef::~TFieldDef() = default;

void TFieldDef::BeforeDestruction() {
  // The child list points back here through parent_def_, and its Update asks this definition for
  // Defs(), so it goes first, while this object is still whole.
  child_defs_.reset();
  TCollectionItem::BeforeDestruction();
}

void TFieldDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TFieldDef*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  TFieldDefs* defs = Defs();
  // One update bracket around the whole copy, child definitions included. EndUpdate has to run on
  // both ways out, or the list would stay in its updating state.
  if (defs != nullptr) defs->BeginUpdate();
  try {
    name_ = other->name_;
    data_type_ = other->data_type_;
    size_ = other->size_;
    precision_ = other->precision_;
    attributes_ = other->attributes_;
    field_no_ = other->field_no_;
    internal_calc_field_ = other->internal_calc_field_;
    // Asked through HasChildDefs, so a source without children does not make this definition
    // create an empty child list; one that already exists is only emptied.
    if (other->HasChildDefs())
      ChildDefs()->Assign(other->child_defs_.get());
    else if (child_defs_)
      child_defs_->Clear();
  } catch (...) {
    if (defs != nullptr) defs->EndUpdate();
    throw;
  }
  if (defs != nullptr) defs->EndUpdate();
}

void TFieldDef::SetName(const String& value) {
  name_ = value;
  Changed(false);
}

void TFieldDef::SetDataType(TFieldType value) {
  data_type_ = value;
  // TGuidField accepts no size but kGuidSize, so a size still at zero is filled in with the type.
  if (value == ftGuid && size_ == 0) size_ = TGuidField::kGuidSize;
  Changed(false);
}

void TFieldDef::SetSize(Integer value) {
  size_ = value;
  Changed(false);
}

void TFieldDef::SetPrecision(Integer value) {
  precision_ = value;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  if (value)
    attributes_.Include(faRequired);
  else
    attributes_.Exclude(faRequired);
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

// Without a number set, the place in the list counts: the definition at index 2 is field 3.
Integer TFieldDef::FieldNo() const { return field_no_ > 0 ? field_no_ : Index() + 1; }

TFieldDefs* TFieldDef::ChildDefs() {
  // Created on first use, so a plain column carries no list. Ask HasChildDefs to test for children
  // without creating one.
  if (!child_defs_) child_defs_.reset(Create<TFieldDefs>(this));
  return child_defs_.get();
}

bool TFieldDef::HasChildDefs() const { return child_defs_ && child_defs_->Count() > 0; }

TFieldDef* TFieldDef::AddChild() { return ChildDefs()->AddFieldDef(); }

TFieldDefs* TFieldDef::Defs() const { return static_cast<TFieldDefs*>(Collection()); }

TFieldDef* TFieldDef::ParentDef() const { return Defs() != nullptr ? Defs()->ParentDef() : nullptr; }

TDataSet* TFieldDef::DataSet() const { return Defs() != nullptr ? Defs()->DataSet() : nullptr; }

TFieldClass TFieldDef::FieldClass() const {
  // A dataset may choose its own class for a type; a definition outside any dataset gets the
  // default one.
  TDataSet* dataSet = DataSet();
  return dataSet != nullptr ? dataSet->GetFieldClass(data_type_) : DefaultFieldClass(data_type_);
}

TField* TFieldDef::CreateField(TComponent* owner, TObjectField* parentField, const String& fieldName,
                               bool createChildren) {
  TFieldClass cls = FieldClass();
  if (cls == nullptr) DatabaseErrorFmt(SUnknownFieldType, {name_});
  // Held by TOwned until the end, so a setter that raises does not leave a half-made field behind.
  TOwned<TField> field(cls->Create(owner));
  // Size, name and kind are set before the field is attached: SetDataSet and SetParentField check
  // the name against the fields already there, so it must be known by then.
  field->SetSize(size_);
  field->SetFieldName(fieldName.empty() ? name_ : fieldName);
  field->SetRequired(attributes_.Contains(faRequired));
  field->SetReadOnly(attributes_.Contains(faReadonly));
  field->SetFieldType(data_type_);
  // Told by the class chain: a failing dynamic_cast walks the whole type tree, twice for each field
  // an open makes.
  if (Is<TBCDField>(field.get())) static_cast<TBCDField*>(field.get())->SetPrecision(precision_);
  if (Is<TFMTBCDField>(field.get())) static_cast<TFMTBCDField*>(field.get())->SetPrecision(precision_);
  if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
  if (parentField != nullptr)
    field->SetParentField(parentField);
  else
    field->SetDataSet(DataSet());
  // Children come after the attachment above, because SetParentField copies the parent's dataset
  // into each child. They get the same owner as the parent.
  if (createChildren && HasChildDefs()) {
    if (auto* object = dynamic_cast<TObjectField*>(field.get()))
      for (Integer i = 0; i < child_defs_->Count(); ++i) child_defs_->Items(i)->CreateField(owner, object);
  }
  return field.release();
}

// --- TFieldDefs ---

TFieldDefs::TFieldDefs(TPersistent* owner) : TOwnedCollection(owner, CollectionItemClass<TFieldDef>()) {
  // Decides whether this is a nested or a top-level list. A nested list takes the dataset its
  // parent definition has at this moment; an owner that is neither kind leaves both pointers null.
  if (auto* def = dynamic_cast<TFieldDef*>(owner)) {
    parent_def_ = def;
    data_set_ = def->DataSet();
  } else {
    data_set_ = dynamic_cast<TDataSet*>(owner);
  }
}

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

void TFieldDefs::Add(const String& name, TFieldType dataType, Integer size, bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing, data_set_);
  // Both checks come before the item is added, so a refused name leaves the list unchanged.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {name}, data_set_);
  TUpdateScope<TFieldDefs> scope(*this);
  TFieldDef* def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(dataType);
  def->SetSize(size);
  def->SetRequired(required);
}

// Linear and without regard to case. SetName does not check for duplicates, so the first match
// wins.
Integer TFieldDefs::IndexOf(const String& name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const String& name) const {
  const Integer index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(SFieldNotFound, {name}, data_set_);
  return Items(index);
}

void TFieldDefs::Update() {
  if (data_set_ != nullptr) data_set_->InitFieldDefs();
}

void TFieldDefs::Update(TCollectionItem*) {
  updated_ = false;
  // Only a top-level list tells the dataset, and not while the dataset is loading or being
  // destroyed. A nested list clears the updated flag of the list holding its parent instead.
  if (data_set_ != nullptr && parent_def_ == nullptr && !data_set_->ComponentState().Contains(csLoading) &&
      !data_set_->ComponentState().Contains(csDestroying))
    data_set_->DataEvent(deFieldListChange, 0);
  if (parent_def_ != nullptr && parent_def_->Defs() != nullptr) parent_def_->Defs()->SetUpdated(false);
}

}  // namespace halvoy
