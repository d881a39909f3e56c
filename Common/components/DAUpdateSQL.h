// The update SQL component: statements written by hand (or query components) that replace the
// insert, modify, delete, lock and refresh statements the updater of one dataset would generate.
#pragma once

#include <array>

#include "Common/components/DADataSet.h"

namespace halvoy {

class TStringList;

// What the update SQL component asks of its dataset's updater: run text as the statements of types,
// with the current record's values; false when there was no statement. The query layer's updater
// implements it.
class IDAUpdateStatements {
 public:
  virtual bool PerformStatements(const String& sql, TStatementTypes types) = 0;

 protected:
  ~IDAUpdateStatements() = default;
};

class TCustomDAUpdateSQL : public TComponent {
  HALVOY_CLASS(TCustomDAUpdateSQL, TComponent)
 public:
  explicit TCustomDAUpdateSQL(TComponent* owner);
  ~TCustomDAUpdateSQL() override;
  void Loaded() override;

  TCustomDADataSet* DataSet() const { return GetDataSet(); }
  virtual TCustomDADataSet* GetDataSet() const { return data_set_; }
  // The dataset keeps its own reference to this component.
  virtual void SetDataSet(TCustomDADataSet* value);
  // The text of ukModify, ukInsert or ukDelete (stUpdate, stInsert, stDelete).
  virtual TStrings* GetSQL(TUpdateKind updateKind) const;

  // By statement type stInsert .. stRefresh; nil for another type.
  TStringList* GetSQLText(TStatementType type) const;
  void SetSQLText(TStatementType type, const TStrings* value);
  TComponent* GetStatementObject(TStatementType type) const;
  // A query or SQL component other than the dataset itself, or nil.
  void SetStatementObject(TStatementType type, TComponent* value);

  TStringList* InsertSQL() const { return GetSQLText(stInsert); }
  TStringList* ModifySQL() const { return GetSQLText(stUpdate); }
  TStringList* DeleteSQL() const { return GetSQLText(stDelete); }
  TStringList* LockSQL() const { return GetSQLText(stLock); }
  TStringList* RefreshSQL() const { return GetSQLText(stRefresh); }
  TComponent* InsertObject() const { return GetStatementObject(stInsert); }
  TComponent* ModifyObject() const { return GetStatementObject(stUpdate); }
  TComponent* DeleteObject() const { return GetStatementObject(stDelete); }
  TComponent* LockObject() const { return GetStatementObject(stLock); }
  TComponent* RefreshObject() const { return GetStatementObject(stRefresh); }

  // The statement of the update kind on the dataset's current record, through its updater.
  void ExecSQL(TUpdateKind updateKind);
  virtual void Apply(TUpdateKind updateKind) { ExecSQL(updateKind); }

  // The classes statement objects may be of.
  virtual TClass DataSetClass() const;
  virtual TClass SQLClass() const;
  // Nil passes; a component of SQLClass or DataSetClass passes unless it is dataSet itself.
  void CheckUpdateComponent(TComponent* component, TCustomDADataSet* dataSet) const;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // To another update SQL component: the refresh, modify, insert and delete texts, the dataset and
  // the same objects; the lock text and object stay as they were.
  void AssignTo(TPersistent* dest) const override;

 private:
  static bool HasText(TStatementType type) { return type >= stInsert && type <= stRefresh; }
  void DropNotificationIfUnused(TComponent* component);

  TCustomDADataSet* data_set_ = nullptr;
  std::array<TOwned<TStringList>, stRefresh + 1> sql_texts_;
  std::array<TComponent*, stRefresh + 1> statement_objects_{};
  bool created_in_design_ = false;
};

}  // namespace halvoy
