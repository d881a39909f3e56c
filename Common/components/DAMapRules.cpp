#include "Common/components/DAMapRules.h"

#include "Common/components/DAOptions.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/MemDataSet.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TDAMapRule, TMapRule)
HALVOY_CLASS_IMPL(TDAMapRules, TMapRules)
HALVOY_CLASS_IMPL(TDAConnectionMapRules, TDAMapRules)
HALVOY_CLASS_IMPL(TDADataSetMapRules, TDAMapRules)

void TDAMapRule::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TDAMapRule*>(dest);
  if (target == nullptr) {
    TMapRule::AssignTo(dest);
    return;
  }
  CopyTo(target);
  target->field_type_ = field_type_;
  if (auto* rules = dynamic_cast<TDAMapRules*>(target->Collection())) rules->Changed();
}

void TDAMapRules::AssignToRules(TDalMapRules* rules) const {
  rules->Clear();
  rules->SetIgnoreInvalidRules(ignore_invalid_rules_);
  for (Integer i = 0; i < Count(); ++i) {
    const TDAMapRule* rule = GetRule(i);
    rules->AddRule(rule->FieldName(), rule->DBType(), rule->DBLengthMin(), rule->DBLengthMax(),
                   rule->DBScaleMin(), rule->DBScaleMax(), GetDataType(rule->FieldType()),
                   rule->FieldLength(), rule->FieldScale(), rule->IgnoreErrors(), rule->Format());
  }
}

std::unique_ptr<EDataTypeMappingError> TDAMapRules::CheckRule(const String& /*fieldName*/, Word /*dbType*/,
                                                              Integer /*dbLengthMin*/,
                                                              Integer /*dbLengthMax*/, Integer /*dbScaleMin*/,
                                                              Integer /*dbScaleMax*/, TFieldType fieldType,
                                                              Integer fieldLength, Integer fieldScale) const {
  return GetFieldTypeInfos().CheckType(fieldType, fieldLength, fieldScale);
}

std::unique_ptr<EDataTypeMappingError> TDAMapRules::CheckBothSides(const String& fieldName, Word dbType,
                                                                   Integer dbLengthMin, Integer dbLengthMax,
                                                                   Integer dbScaleMin, Integer dbScaleMax,
                                                                   TFieldType fieldType, Integer fieldLength,
                                                                   Integer fieldScale) const {
  if (auto error = TDAMapRules::CheckRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                          fieldType, fieldLength, fieldScale)) {
    return error;
  }
  return DBTypeInfos().CheckMapping(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                    fieldName.empty());
}

void TDAMapRules::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TDAMapRules*>(dest);
  if (target == nullptr) {
    TMapRules::AssignTo(dest);
    return;
  }
  target->Clear();
  for (Integer i = 0; i < Count(); ++i) target->Add()->Assign(GetRule(i));
  target->Changed();
}

void TDAMapRules::Update(TCollectionItem* item) {
  TMapRules::Update(item);
  Changed();
}

// ---- Rules of a connection ---------------------------------------------------------------------

TPersistent* TDAConnectionMapRules::GetOwner() const { return connection_; }

Word TDAConnectionMapRules::GetDataType(TFieldType fieldType) const {
  return connection_->GetFieldTypeMapClass()->GetDataType(fieldType, 0);
}

TFieldTypeInfos& TDAConnectionMapRules::GetFieldTypeInfos() const {
  return TDAFieldTypeMap::GetFieldTypeInfos();
}

std::unique_ptr<EDataTypeMappingError> TDAConnectionMapRules::CheckRule(
    const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
    Integer dbScaleMax, TFieldType fieldType, Integer fieldLength, Integer fieldScale) const {
  return CheckBothSides(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType,
                        fieldLength, fieldScale);
}

void TDAConnectionMapRules::Changed() {
  if (connection_ != nullptr) connection_->Disconnect();
}

// ---- Rules of a dataset ------------------------------------------------------------------------

TPersistent* TDADataSetMapRules::GetOwner() const { return data_set_; }

Word TDADataSetMapRules::GetDataType(TFieldType fieldType) const {
  return data_set_->GetFieldTypeMapClass()->GetDataType(fieldType, 0);
}

TFieldTypeInfos& TDADataSetMapRules::GetFieldTypeInfos() const {
  return TDAFieldTypeMap::GetFieldTypeInfos();
}

std::unique_ptr<EDataTypeMappingError> TDADataSetMapRules::CheckRule(
    const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
    Integer dbScaleMax, TFieldType fieldType, Integer fieldLength, Integer fieldScale) const {
  return CheckBothSides(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType,
                        fieldLength, fieldScale);
}

void TDADataSetMapRules::Changed() {
  if (data_set_ != nullptr) data_set_->Close();
}

}  // namespace halvoy
