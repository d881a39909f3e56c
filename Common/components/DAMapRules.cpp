/*
 * Turns edits of data-type mapping rules into a reaction of their owner and copies the rules into
 * the server side's form. A rule's setter stores the value and reports the item as changed; the
 * collection's Update passes that on to the virtual Changed, which disconnects a connection or
 * closes a dataset. AssignToRules goes the other way, translating each field type through the
 * owner's field-type map. CheckRule validates in two stages, field side first.
 */
#include "Common/components/DAMapRules.h"

#include "Common/components/DAOptions.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/MemDataSet.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TDAMapRule, TMapRule)
HALVOY_CLASS_IMPL(TDAMapRules, TMapRules)
HALVOY_CLASS_IMPL(TDAOwnerMapRules, TDAMapRules)
HALVOY_CLASS_IMPL(TDAConnectionMapRules, TDAOwnerMapRules)
HALVOY_CLASS_IMPL(TDADataSetMapRules, TDAOwnerMapRules)

void TDAMapRule::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TDAMapRule*>(dest);
  if (target == nullptr) {
    TMapRule::AssignTo(dest);
    return;
  }
  CopyTo(target);
  // Stored directly, not through SetFieldType, which would report the item as well; the call to
  // Changed below covers the whole copy.
  target->field_type_ = field_type_;
  if (auto* rules = dynamic_cast<TDAMapRules*>(target->Collection())) rules->Changed();
}

// Equal values are not filtered out, so setting the same type again is reported too.
void TDAMapRule::SetFieldType(TFieldType value) {
  field_type_ = value;
  Changed(false);
}

// The base setter runs first, so whoever reacts to the change already sees the new value.
#define HALVOY_NOTIFYING_SETTER(Name, Type) \
  void TDAMapRule::Set##Name(Type value) {  \
    TMapRule::Set##Name(value);             \
    Changed(false);                         \
  }

HALVOY_NOTIFYING_SETTER(FieldName, const String&)
HALVOY_NOTIFYING_SETTER(DBType, Word)
HALVOY_NOTIFYING_SETTER(DBLengthMin, Integer)
HALVOY_NOTIFYING_SETTER(DBLengthMax, Integer)
HALVOY_NOTIFYING_SETTER(DBScaleMin, Integer)
HALVOY_NOTIFYING_SETTER(DBScaleMax, Integer)
HALVOY_NOTIFYING_SETTER(FieldLength, Integer)
HALVOY_NOTIFYING_SETTER(FieldScale, Integer)
HALVOY_NOTIFYING_SETTER(Format, const String&)
HALVOY_NOTIFYING_SETTER(IgnoreErrors, bool)

#undef HALVOY_NOTIFYING_SETTER

void TDAMapRules::AssignToRules(TDalMapRules* rules) const {
  rules->Clear();
  // Has to be set before the first AddRule, since it decides whether an invalid rule raises.
  rules->SetIgnoreInvalidRules(ignore_invalid_rules_);
  for (Integer i = 0; i < Count(); ++i) {
    const TDAMapRule* rule = GetRule(i);
    // Rules are added in collection order. If one raises, those before it stay in the target, as
    // nothing is rolled back.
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
  // Uses only the last three arguments; the database side is left to overrides.
  return GetFieldTypeInfos().CheckType(fieldType, fieldLength, fieldScale);
}

void TDAMapRules::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TDAMapRules*>(dest);
  if (target == nullptr) {
    TMapRules::AssignTo(dest);
    return;
  }
  target->Clear();
  // Copying a rule already runs the target's Changed through TDAMapRule::AssignTo, so two source
  // rules cause at least two calls before the final one.
  for (Integer i = 0; i < Count(); ++i) target->Add()->Assign(GetRule(i));
  // Needed for an empty source as well, where no rule copy reports anything.
  target->Changed();
}

void TDAMapRules::Update(TCollectionItem* item) {
  TMapRules::Update(item);
  // The item is ignored: an edit of one rule and a change of the whole collection have the same
  // effect on the owner.
  Changed();
}

// ---- Rules of a connection or a dataset --------------------------------------------------------

Word TDAOwnerMapRules::GetDataType(TFieldType fieldType) const {
  return GetFieldTypeMapClass()->GetDataType(fieldType, 0);
}

TFieldTypeInfos& TDAOwnerMapRules::GetFieldTypeInfos() const { return TDAFieldTypeMap::GetFieldTypeInfos(); }

std::unique_ptr<EDataTypeMappingError> TDAOwnerMapRules::CheckRule(const String& fieldName, Word dbType,
                                                                   Integer dbLengthMin, Integer dbLengthMax,
                                                                   Integer dbScaleMin, Integer dbScaleMax,
                                                                   TFieldType fieldType, Integer fieldLength,
                                                                   Integer fieldScale) const {
  // A field-side error ends the check, so the caller gets one error at a time and the database
  // side is examined only once the field side has passed.
  if (auto error = TDAMapRules::CheckRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                          fieldType, fieldLength, fieldScale)) {
    return error;
  }
  // The last argument is true for a rule that names no field.
  return DBTypeInfos().CheckMapping(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                    fieldName.empty());
}

TPersistent* TDAConnectionMapRules::GetOwner() const { return connection_; }

TFieldTypeMapClass TDAConnectionMapRules::GetFieldTypeMapClass() const {
  // Requires a connection. GetDataType relies on this map, and so does AssignToRules, whereas
  // Changed also works without an owner.
  return connection_->GetFieldTypeMapClass();
}

void TDAConnectionMapRules::Changed() {
  if (connection_ != nullptr) connection_->Disconnect();
}

TPersistent* TDADataSetMapRules::GetOwner() const { return data_set_; }

TFieldTypeMapClass TDADataSetMapRules::GetFieldTypeMapClass() const {
  return data_set_->GetFieldTypeMapClass();
}

void TDADataSetMapRules::Changed() {
  // Closing makes the edit take effect at the next open, when the rules are copied again.
  if (data_set_ != nullptr) data_set_->Close();
}

}  // namespace halvoy
