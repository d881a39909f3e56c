// Catalogue answers of a server: which tables, columns, indexes, constraints and procedures it has,
// as a result table whose columns are the same for every provider.
#pragma once

#include <vector>

#include "Common/server/DalAccess.h"

namespace halvoy {

class TStrings;

// A row cursor over a record store: one record buffer that rows are read into and appended from.
class TDataHelper : public TObject {
  HALVOY_CLASS(TDataHelper, TObject)
 public:
  // The store is not owned.
  explicit TDataHelper(TData* data) : data_(data) {}
  ~TDataHelper() override;
  TDataHelper(const TDataHelper&) = delete;
  TDataHelper& operator=(const TDataHelper&) = delete;

  // Frees the old buffer and allocates one of the store's current layout.
  void AllocBuffer();
  void FreeBuffer();
  // Empties the buffer, with the objects of its complex fields when the store has such fields.
  void InitRecord();
  // Appends the buffer as a new record.
  void AppendRecord();
  // Reads the next record into the buffer; false at the end.
  bool NextRecord();
  // Field numbers count from 1.
  Variant GetFieldValue(Integer fieldNo);
  void SetFieldValue(Integer fieldNo, const Variant& value);

  TData* Data() const noexcept { return data_; }
  Byte* Buffer() const noexcept { return buffer_; }

 private:
  TFieldDesc* FieldOf(Integer fieldNo) const;
  void FreeOwnObjects();

  TData* data_;
  Byte* buffer_ = nullptr;
  // The buffer holds objects made by InitRecord that no record has taken yet.
  bool owns_objects_ = false;
};

// The base of every provider's metadata: the kinds, their restriction names and result columns, and
// the routines that fill the result. Providers run their catalogue queries on the record set and
// copy its rows into the result.
class TDalMetaData : public TObject {
  HALVOY_CLASS(TDalMetaData, TObject)
 public:
  TDalMetaData();
  ~TDalMetaData() override;
  TDalMetaData(const TDalMetaData&) = delete;
  TDalMetaData& operator=(const TDalMetaData&) = delete;
  // Makes the provider's record set and the accessors.
  void AfterConstruction() override;

  // The result for the kind (trimmed, ASCII case ignored) and the name=value restrictions,
  // positioned at its start. The result belongs to this object.
  TData* GetMetaData(TDalConnection* connection, TDalTransaction* transaction, TStrings* restrictions,
                     const String& kind);

  // The base kinds, sorted; providers add theirs.
  virtual void GetMetaDataKindsList(TStrings* list);
  // The restriction names of the lower-case kind; none for a kind without restrictions.
  virtual void GetRestrictionsList(TStrings* list, const String& kind);

  TMemData* Result() const noexcept { return result_.get(); }
  TDalRecordSet* RecordSet() const noexcept { return record_set_.get(); }
  TDataHelper* ResultHelper() const noexcept { return result_helper_.get(); }
  TDataHelper* RecordSetHelper() const noexcept { return record_set_helper_.get(); }
  // The comparison AddWhereCondition writes; "=" at first.
  const String& Operator() const noexcept { return operator_; }
  void SetOperator(const String& value) { operator_ = value; }

  // Appends "column operator 'value'" (the value normalised, quotes doubled) or, for an empty value
  // with keepEmpty, "column IS NULL", joined to what is there by " AND ".
  void AddWhereCondition(String& condition, const String& column, const String& value,
                         bool keepEmpty = false);

 protected:
  // The provider's record set, bound to no connection yet.
  virtual TDalRecordSet* CreateRecordSet() = 0;
  // Dispatches on the lower-case kind; "Unsupported metadata kind" for one it does not know.
  virtual TData* InternalGetMetaData(const String& kind, TStrings* restrictions);

  virtual void CreateMetaDataKindsFields();
  virtual TData* GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  virtual TData* GetRestrictions(TStrings* restrictions);
  virtual void CreateTablesFields();
  virtual TData* GetTables(TStrings* restrictions) = 0;
  virtual void CreateColumnsFields();
  virtual TData* GetColumns(TStrings* restrictions) = 0;
  virtual void CreateProceduresFields();
  virtual TData* GetProcedures(TStrings* restrictions) = 0;
  virtual void CreateProcedureParametersFields();
  virtual TData* GetProcedureParameters(TStrings* restrictions) = 0;
  virtual void CreateIndexesFields();
  virtual TData* GetIndexes(TStrings* restrictions) = 0;
  virtual void CreateIndexColumnsFields();
  virtual TData* GetIndexColumns(TStrings* restrictions) = 0;
  virtual void CreateConstraintsFields();
  virtual TData* GetConstraints(TStrings* restrictions) = 0;
  virtual void CreateConstraintColumnsFields();
  // The kinds below raise "Unsupported metadata kind" unless a provider answers them.
  virtual TData* GetConstraintColumns(TStrings* restrictions);
  virtual TData* GetDatabases(TStrings* restrictions);
  virtual void CreateDatabasesFields();
  virtual TData* GetDataTypes(TStrings* restrictions);
  virtual TData* GetUsers(TStrings* restrictions);
  virtual TData* GetRoles(TStrings* restrictions);
  virtual TData* GetUserDefinedTypes(TStrings* restrictions);
  virtual TData* GetPackages(TStrings* restrictions);

  // A result column: number = position + 1, size as the store lays the type out.
  void AddField(const String& name, Word dataType, Integer length = 0);
  // Copies, pair by pair, the numbered fields of the record set's current row into the result's row.
  void CopyRecord(const std::vector<Integer>& sourceFields, const std::vector<Integer>& destFields);
  // Clears the result's fields; FinishFields lays the added ones out.
  void BeginFields();
  void FinishFields();

 private:
  TOwned<TMemData> result_;
  TOwned<TDataHelper> result_helper_;
  TOwned<TDalRecordSet> record_set_;
  TOwned<TDataHelper> record_set_helper_;
  String operator_ = "=";
};

}  // namespace halvoy
