// The query dataset's updater: for each change of the current record it picks a statement (the
// dataset's own text for the kind, else the generator's), binds its parameters from the record
// (OLD_ names and the generator's positions), runs it through an internal query, checks the rows
// it touched under StrictUpdate and copies refreshed values back into the record.
#pragma once

#include <array>

#include "Common/components/DADataSet.h"
#include "Common/dataset/DataSetUpdater.h"

namespace halvoy {

class TDADataSetService;
class TDAParam;
class TDAParamsInfo;
class TField;

class TDADataSetUpdater : public TDataSetUpdater {
  HALVOY_CLASS(TDADataSetUpdater, TDataSetUpdater)
 public:
  explicit TDADataSetUpdater(TDataSetService* owner);
  ~TDADataSetUpdater() override;

  TCustomDADataSet* DataSet() const noexcept { return da_data_set_; }
  TDADataSetService* DataSetService() const noexcept { return da_service_; }

  // ---- the record store's callbacks
  bool InsertRecord() override { return PerformInsert(); }
  bool DeleteRecord() override { return PerformDelete(); }
  bool UpdateRecord() override { return PerformUpdate(); }

  virtual bool PerformInsert();
  virtual bool PerformDelete();
  virtual bool PerformUpdate();
  // Reads the current record again from the server.
  virtual void PerformRefreshRecord();
  // The same inside an insert or update: the values go into the record being posted.
  virtual void PerformRefreshRecordInUpdate();
  // One statement of the types: the text given, else the dataset's own, else the generator's;
  // false when there is none.
  virtual bool PerformStatements(const String& sql, TStatementTypes statementTypes);

  // The custom statement's query (stCustom) with the text set, for a statement the dataset opens
  // itself (the server defaults of a new record).
  TCustomDADataSet* PrepareCustomQuery(const String& sql);

  // ---- choices a provider's updater makes
  // Whether a parameter of that kind gets its value back from the statement.
  virtual bool CanReturnParamValue(const TDAParam*) const { return false; }
  virtual void SetDefaultParamType(TDAParam* param) const;
  virtual bool NeedReturnParams() const;
  virtual bool ReturnsRefreshedRecord() const { return false; }
  virtual bool CanRefreshAfterInsert() const;
  // The dataset's own text for the type, a refresh given as a WHERE condition made whole.
  virtual String GetUpdateStatement(TStatementType statementType) const;
  // name loses an "OLD_" prefix (old set) unless the dataset has a field of the whole name; a
  // name of digits is a field number. Nil when no field answers.
  virtual TField* GetFieldByParamName(String& name, bool& old) const;
  virtual bool IsSameValue(const Variant& value1, const Variant& value2) const;

  // The internal query of the type; nil until first used.
  TCustomDADataSet* UpdateQuery(TStatementType statementType) const {
    return update_queries_[statementType].get();
  }
  // The query of the statement being run.
  TCustomDADataSet* CurrentQuery() const noexcept { return update_query_; }
  TDAParamsInfo* ParamsInfo() const noexcept { return params_info_.get(); }
  bool UseIndexParamNames() const noexcept { return use_index_param_names_; }
  TCheckMode CheckMode() const noexcept { return check_mode_; }
  void SetCheckMode(TCheckMode value) noexcept { check_mode_ = value; }

 protected:
  // The kept query of the type, made by the connection on first use and bound to it.
  virtual TCustomDADataSet* CreateUpdateQuery(TStatementType statementType);
  // The text into the query and its parameters from the generator; empty when there is none.
  virtual String PrepareUpdateStatement(const String& sql, TStatementTypes statementTypes, bool useGenerator);
  virtual void ExecuteUpdateStatement(TStatementTypes statementTypes);
  void SetUpdateParams(TStatementTypes statementTypes);
  // The values of the result's row into the record; a lock compares them under cmException.
  void RefreshRecordFromQuery(TStatementType statementType);
  static bool CanSubstituteParamNames(TStatementTypes statementTypes, const TCustomDADataSet* dataSet);

 private:
  void AssignParamFromField(TDAParam* param, TField* field, bool old) const;

  TCustomDADataSet* da_data_set_;
  TDADataSetService* da_service_;
  std::array<TOwned<TCustomDADataSet>, 11> update_queries_;
  TCustomDADataSet* update_query_ = nullptr;
  TOwned<TDAParamsInfo> params_info_;
  bool use_index_param_names_ = false;
  bool generated_ = false;
  TCheckMode check_mode_ = cmException;
  bool refresh_after_update_ = false;
};

}  // namespace halvoy
