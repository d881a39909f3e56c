/*
 * Keeps, for each statement type, an SQL text and optionally a component that stands for the
 * statement, on behalf of one dataset. ExecSQL passes a text to the updater of that dataset, which
 * does the running. The dataset and statement components are referenced, not owned, and free
 * notifications clear the pointers when they go.
 */
#include "Common/components/DAUpdateSQL.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/components/DASQL.h"
#include "Common/dataset/DataSetService.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomDAUpdateSQL, TComponent)

TCustomDAUpdateSQL::TCustomDAUpdateSQL(TComponent* owner) : TComponent(owner) {
  // Relies on the types from stInsert to stRefresh being consecutive, since they index the array
  // directly.
  for (Integer type = stInsert; type <= stRefresh; ++type) sql_texts_[type] = MakeOwned<TStringList>();
  created_in_design_ = ComponentState().Contains(csDesigning);
}

TCustomDAUpdateSQL::~TCustomDAUpdateSQL() = default;

void TCustomDAUpdateSQL::Loaded() {
  TComponent::Loaded();
  created_in_design_ = false;
}

void TCustomDAUpdateSQL::SetDataSet(TCustomDADataSet* value) {
  if (value == data_set_) return;
  if (data_set_ != nullptr) data_set_->RemoveFreeNotification(this);
  data_set_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

TStrings* TCustomDAUpdateSQL::GetSQL(TUpdateKind updateKind) const {
  return GetSQLText(UpdateKindToStatementType(updateKind));
}

// Gives null for a type that has no text. The list stays owned by this component.
TStringList* TCustomDAUpdateSQL::GetSQLText(TStatementType type) const {
  return HasText(type) ? sql_texts_[type].get() : nullptr;
}

void TCustomDAUpdateSQL::SetSQLText(TStatementType type, const TStrings* value) {
  if (HasText(type)) sql_texts_[type]->Assign(value);
}

TComponent* TCustomDAUpdateSQL::GetStatementObject(TStatementType type) const {
  return HasText(type) ? statement_objects_[type] : nullptr;
}

void TCustomDAUpdateSQL::SetStatementObject(TStatementType type, TComponent* value) {
  if (!HasText(type)) return;
  // Checked before the slot changes, so a refused component leaves the old one in place.
  CheckUpdateComponent(value, DataSet());
  TComponent*& slot = statement_objects_[type];
  if (slot == value) return;
  // One object may stand in several slots: its notification goes only with its last one.
  TComponent* old = slot;
  slot = value;
  // The slot is already overwritten, so the search sees the remaining uses. If one query serves
  // insert and update and the insert slot is replaced, it is still found under update and stays
  // subscribed.
  if (old != nullptr &&
      std::find(statement_objects_.begin(), statement_objects_.end(), old) == statement_objects_.end())
    old->RemoveFreeNotification(this);
  if (value != nullptr) value->FreeNotification(this);
}

TClass TCustomDAUpdateSQL::DataSetClass() const { return TCustomDADataSet::StaticClass(); }

TClass TCustomDAUpdateSQL::SQLClass() const { return TCustomDASQL::StaticClass(); }

void TCustomDAUpdateSQL::CheckUpdateComponent(TComponent* component, TCustomDADataSet* dataSet) const {
  // Null is accepted because it empties a slot.
  if (component == nullptr) return;
  if (!component->InheritsFrom(SQLClass()) && !component->InheritsFrom(DataSetClass()))
    throw Exception(
        Format(SUpdateObjectClasses, {String(DataSetClass()->ClassName()), String(SQLClass()->ClassName())}));
  if (component == dataSet) throw Exception(SUpdateObjectCircular);
}

void TCustomDAUpdateSQL::ExecSQL(TUpdateKind updateKind) {
  const TStatementType type = UpdateKindToStatementType(updateKind);
  TCustomDADataSet* dataSet = DataSet();
  if (dataSet == nullptr) throw Exception(SDataSetNotDefined);
  dataSet->CheckDataSetService();
  // The text goes to the updater even when a statement object is set, and the set names the single
  // type to perform.
  auto* updater = dynamic_cast<IDAUpdateStatements*>(dataSet->DataSetService()->Updater());
  Assert(updater != nullptr, "The dataset's updater runs no update statements");
  updater->PerformStatements(GetSQLText(type)->Text(), TStatementTypes{type});
}

void TCustomDAUpdateSQL::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // Goes through all slots without stopping at a match, as one component may fill several.
  for (TComponent*& object : statement_objects_) {
    if (object == component) object = nullptr;
  }
  if (component == data_set_) data_set_ = nullptr;
}

void TCustomDAUpdateSQL::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TCustomDAUpdateSQL*>(dest);
  if (target == nullptr) {
    TComponent::AssignTo(dest);
    return;
  }
  for (TStatementType type : {stRefresh, stUpdate, stInsert, stDelete})
    target->SetSQLText(type, GetSQLText(type));
  // The dataset must be set before the statement objects, because SetStatementObject checks each
  // against the target's dataset. Texts are copied, while the dataset and objects are then shared
  // by both components.
  target->SetDataSet(DataSet());
  for (TStatementType type : {stRefresh, stUpdate, stInsert, stDelete})
    target->SetStatementObject(type, GetStatementObject(type));
}

}  // namespace halvoy
