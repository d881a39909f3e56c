// Data-type mapping rules a user edits on a connection or a dataset; copied into the server
// side's rules when the owner connects or opens.
#pragma once

#include <memory>

#include "Common/dataset/FieldTypeMap.h"
#include "Common/types/DalDataTypeMap.h"

namespace halvoy {

class TCustomDAConnection;
class TFieldTypeInfos;
class TMemDataSet;

// A rule that names the target as a field type.
class TDAMapRule : public TMapRule {
  HALVOY_CLASS(TDAMapRule, TMapRule)
 public:
  explicit TDAMapRule(TCollection* collection) : TMapRule(collection) {}

  // Onto another TDAMapRule: the base copy plus FieldType, then the target's rules run Changed.
  void AssignTo(TPersistent* dest) const override;

  TFieldType FieldType() const noexcept { return field_type_; }
  void SetFieldType(TFieldType value);

  // The base rule's setters, each telling the rules of the edit (a connection disconnects).
  void SetFieldName(const String& value);
  void SetDBType(Word value);
  void SetDBLengthMin(Integer value);
  void SetDBLengthMax(Integer value);
  void SetDBScaleMin(Integer value);
  void SetDBScaleMax(Integer value);
  void SetFieldLength(Integer value);
  void SetFieldScale(Integer value);
  void SetFormat(const String& value);
  void SetIgnoreErrors(bool value);

 private:
  TFieldType field_type_ = ftUnknown;
};

class TDAMapRules : public TMapRules {
  HALVOY_CLASS(TDAMapRules, TMapRules)
 public:
  TDAMapRules() : TMapRules(CollectionItemClass<TDAMapRule>()) {}

  TDAMapRule* GetRule(Integer index) const { return static_cast<TDAMapRule*>(Items(index)); }

  bool IgnoreInvalidRules() const noexcept { return ignore_invalid_rules_; }
  void SetIgnoreInvalidRules(bool value) noexcept { ignore_invalid_rules_ = value; }

  // The internal data type the owner's field-type map gives for fieldType.
  virtual Word GetDataType(TFieldType fieldType) const = 0;
  virtual TFieldTypeInfos& GetFieldTypeInfos() const = 0;
  // Clears rules, takes IgnoreInvalidRules, then adds every rule with its field type turned into
  // a data type; an invalid rule raises unless rules ignores invalid ones.
  virtual void AssignToRules(TDalMapRules* rules) const;
  // What is wrong with a rule of these values, or nil; the caller raises it. The base checks the
  // field side only.
  virtual std::unique_ptr<EDataTypeMappingError> CheckRule(const String& fieldName, Word dbType,
                                                           Integer dbLengthMin, Integer dbLengthMax,
                                                           Integer dbScaleMin, Integer dbScaleMax,
                                                           TFieldType fieldType, Integer fieldLength,
                                                           Integer fieldScale) const;
  // Tells the owner its rules changed. Hides the collection's own Changed, which reaches this
  // through Update.
  virtual void Changed() = 0;

 protected:
  // Onto other rules: Dest is cleared, takes a copy of each rule, then runs Changed.
  void AssignTo(TPersistent* dest) const override;
  void Update(TCollectionItem* item) override;

 private:
  bool ignore_invalid_rules_ = false;
};

// Rules of a component with a field-type map of its own: the connection's and the dataset's.
// They check both sides of a rule: the field side, then the database side.
class TDAOwnerMapRules : public TDAMapRules {
  HALVOY_CLASS(TDAOwnerMapRules, TDAMapRules)
 public:
  Word GetDataType(TFieldType fieldType) const override;
  TFieldTypeInfos& GetFieldTypeInfos() const override;
  std::unique_ptr<EDataTypeMappingError> CheckRule(const String& fieldName, Word dbType, Integer dbLengthMin,
                                                   Integer dbLengthMax, Integer dbScaleMin,
                                                   Integer dbScaleMax, TFieldType fieldType,
                                                   Integer fieldLength, Integer fieldScale) const override;

 protected:
  // The owner's field-type map.
  virtual TFieldTypeMapClass GetFieldTypeMapClass() const = 0;
};

// A connection's rules: an edit disconnects the connection.
class TDAConnectionMapRules : public TDAOwnerMapRules {
  HALVOY_CLASS(TDAConnectionMapRules, TDAOwnerMapRules)
 public:
  explicit TDAConnectionMapRules(TCustomDAConnection* connection) : connection_(connection) {}

  TCustomDAConnection* Connection() const noexcept { return connection_; }
  TPersistent* GetOwner() const override;
  void Changed() override;

 protected:
  TFieldTypeMapClass GetFieldTypeMapClass() const override;

 private:
  TCustomDAConnection* connection_;
};

// A dataset's rules: an edit closes the dataset.
class TDADataSetMapRules : public TDAOwnerMapRules {
  HALVOY_CLASS(TDADataSetMapRules, TDAOwnerMapRules)
 public:
  explicit TDADataSetMapRules(TMemDataSet* dataSet) : data_set_(dataSet) {}

  TMemDataSet* DataSet() const noexcept { return data_set_; }
  TPersistent* GetOwner() const override;
  void Changed() override;

 protected:
  TFieldTypeMapClass GetFieldTypeMapClass() const override;

 private:
  TMemDataSet* data_set_;
};

}  // namespace halvoy
