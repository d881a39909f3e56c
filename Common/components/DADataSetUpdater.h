// The query dataset's updater: for each change of the current record it picks a statement (the
// dataset's own text for the kind, else the generator's), binds its parameters from the record
// (OLD_ names and the generator's positions), runs it through an internal query, checks the rows
// it touched under StrictUpdate and copies refreshed values back into the record.
#pragma once

#include <array>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DAUpdateSQL.h"
#include "Common/dataset/DataSetUpdater.h"

namespace halvoy {

class TDADataSetService;
class TDATransaction;
class TDAParam;
class TDAParams;
class TCustomDASQL;
class TDalCommand;
class TDAParamsInfo;
class TField;
class TBlob;
class TFieldDesc;
class TSharedObject;
class TSQLInfo;

class TDADataSetUpdater : public TDataSetUpdater, public IDAUpdateStatements {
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
  bool AfterRevertRecord() override;
  bool IsBatchActive() const override { return UseBatchUpdate(); }
  bool IsBatchFull() const override { return NeedFlushBatch(); }
  void FlushBatch() override;
  // Applied cached updates are collected into batches of Options.UpdateBatchSize statements.
  virtual bool UseBatchUpdate() const;
  virtual bool NeedFlushBatch() const;
  Integer BatchStatementCount() const noexcept { return batch_statement_count_; }
  bool AfterApplyUpdates() override;
  bool BeforeCancelUpdates() override;

  virtual bool PerformInsert();
  virtual bool PerformDelete();
  virtual bool PerformUpdate();
  // Reads the current record again from the server.
  virtual void PerformRefreshRecord();
  // The same inside an insert or update: the values go into the record being posted.
  virtual void PerformRefreshRecordInUpdate();
  // One statement of the types: the text given, else the dataset's own, else the generator's;
  // false when there is none.
  bool PerformStatements(const String& sql, TStatementTypes statementTypes) override;

  // Reads the rows changed on the server since the last quick refresh (those past the provider's
  // row-version value) into the dataset; checkDeleted also drops rows the server no longer has.
  // Needs key fields; nothing without a row-version column.
  void RefreshQuick(bool checkDeleted);

  // ---- locks
  // Before an edit: refreshes the record (roBeforeEdit) and locks it (lmPessimistic).
  virtual void PrepareRecordForEdit();
  // The explicit lock of the current record in the lock transaction, undone when it fails.
  virtual void LockRecord();
  // Ends the current record's lock (nothing in insert state).
  virtual void UnLockRecord();
  // Whether the lock statement can carry the refresh before an edit.
  bool CanLockAndRefresh() const;
  // "LOCK_" (or "LOCK_CU_" for a cached-updates lock) and the dataset's name, at most 30 characters.
  String GetLockName(bool cached) const;
  TDATransaction* LockTransaction() const noexcept { return lock_transaction_; }
  // The transaction component is going away: a lock held in it is no longer the updater's to end.
  void ForgetLockIn(const TDATransaction* transaction) noexcept {
    if (transaction == lock_transaction_) ForgetLock();
  }
  // 0 none; 1 transaction started for a plain lock; 2 for a cached-updates lock; 3 savepoint set for
  // a cached-updates lock.
  Byte LockState() const noexcept { return lock_state_; }

  // The custom statement's query (stCustom) with the text set, for a statement the dataset opens
  // itself (the server defaults of a new record).
  TCustomDADataSet* PrepareCustomQuery(const String& sql);
  // The first field of the first row sql gives (null without one), read on the custom query inside
  // the dataset's connection use and traced under traceInfo.
  Variant ExecuteScalar(const String& traceInfo, const String& sql);
  // Opens (or executes) query, traced under label when the dataset's monitor or Debug asks: the
  // updater's queries do not trace themselves.
  void RunTraced(TCustomDADataSet* query, const String& label, bool open);
  // A provider's delta row through the dataset's own text for the kind (never a generated one):
  // each parameter takes the value of the delta's field of its name (OLD_ for the old value).
  // False when there is no text; a modify or delete then lets the dataset learn its key fields
  // from the delta.
  bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta);
  // Every kept query is unprepared and lets its parameters go; a lock is forgotten.
  void UnprepareUpdateQueries();
  // The custom query for a provider's statement: it traces itself and runs in the used update
  // transaction.
  TCustomDADataSet* ProviderQuery();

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
  virtual bool CanRefreshByLock() const { return true; }
  // The new-record step before an insert (a provider takes the next key-sequence value there).
  virtual void BeforeInsertRecord() {}
  // A value for the key-generator field after an insert; false when there is none.
  virtual bool GetKeyGeneratorValue(Variant& value) const {
    (void)value;
    return false;
  }
  // Whether an insert or an edit holds a use of the connection from its start to its post or
  // cancel; NeedRecordCheck asks it of the edit now open.
  virtual bool NeedInsertCheck() const { return false; }
  virtual bool NeedUpdateCheck() const { return false; }
  virtual bool NeedRecordCheck() const;
  // Options a provider gives the internal query of the type (UpdateQuery): once it is made or
  // reused (generated false), and before a generated text when PrepareUpdateQueryOptions is on.
  virtual void SetUpdateQueryOptions(TStatementType, bool) {}
  bool PrepareUpdateQueryOptions() const noexcept { return prepare_update_query_options_; }
  void SetPrepareUpdateQueryOptions(bool value) noexcept { prepare_update_query_options_ = value; }
  // ---- batches of applied cached updates
  virtual bool IsBatchUpdateSupported() const { return true; }
  virtual String GetStatementSeparator() const { return ";"; }
  // The collected statements as the text the server runs.
  virtual void PrepareBatchSQL(const String& batchText, String& sql) const { sql = batchText; }
  // ---- quick refresh: the row-version column whose largest value the next refresh starts from
  virtual bool IsRefreshQuickField(const TFieldDesc*) const { return false; }
  virtual void SaveMaxRefreshQuickValue(const TFieldDesc*, const Variant&) {}
  virtual bool UsesSavepoints() const { return true; }

  // Values a statement returned into the record being edited stand until the edit ends: a post
  // keeps them (the blobs they replaced are let go); a cancel or a close puts the record's own
  // blobs back; a failed post also gives every other returned value its former value back.
  void EndReturnedValues(bool posted);
  void UndoReturnedValues();

  // The internal query of the type; nil until first used.
  TCustomDADataSet* UpdateQuery(TStatementType statementType) const {
    return update_queries_[statementType].get();
  }
  // The query of the statement being run: an internal one, or the update object's dataset; nil
  // while an SQL component of the update object runs it.
  TCustomDADataSet* CurrentQuery() const noexcept { return update_query_; }
  TCustomDASQL* CurrentSQL() const noexcept { return update_sql_; }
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
  // The lock transaction: a savepoint in the running update transaction, or the transaction
  // started for the lock.
  virtual void StartLockTransaction(const String& savepointName, bool cached);
  // Undoes what the start did; errors here are swallowed, the lock's own failure matters more.
  virtual void EndLockTransaction(const String& savepointName, bool cached);
  // The cached-updates lock spans the records edited before the updates are applied or cancelled.
  virtual void BeginCachedLock();
  virtual void ForgetCachedLock();
  virtual void EndCachedLockIfNoUpdates();
  virtual void EndCachedLockIfUpdates();
  virtual void PerformLock();
  virtual void PerformUnLock();
  virtual bool PerformUpdateDelete(TStatementType statementType);
  void StartLock() { StartLockTransaction(GetLockName(false), false); }
  void StartCachedLock() { StartLockTransaction(GetLockName(true), true); }
  void EndLock() { EndLockTransaction(GetLockName(false), false); }
  void EndCachedLock() { EndLockTransaction(GetLockName(true), true); }
  void ForgetLock();
  // After an update or delete: a failed optimistic lock is undone; a transaction started for the
  // lock ends as the dataset's auto-commit says.
  void EndLockAfterUpdate(bool result);
  static bool CanSubstituteParamNames(TStatementTypes statementTypes, const TCustomDADataSet* dataSet);

 private:
  // The field a parameter of the last statement stands for: the generator's column at its position
  // (from offset; -1 when the names tell), else the field its name gives. column gets the
  // generator's column when the dataset has no field for it.
  TField* ParamField(const TDAParams* params, Integer index, Integer offset, bool& old,
                     TFieldDesc*& column) const;
  // The record set knows the table its changes go to.
  bool HasUpdatingTable() const;
  // The cached-updates lock slots act only for a pessimistic lock over cached updates.
  bool CachedLockApplies() const;
  // The current record has a change not yet applied.
  bool HasPendingChange() const;
  // The dataset's key fields, "Unique key fields required" without them.
  std::vector<TField*> KeyFieldList() const;
  // Each dataset record whose key the result lacks leaves the store.
  void CheckDeletedRecords();
  // Each result row into the record of its key, appended when there is none.
  void RefreshQuickRecords();
  // Output values of the statement's parameters into the record's fields.
  void CopyParamsToRecord();
  // The rows StrictUpdate judges: those of the record's own statement when the command ran several
  // and tells their counts apart, else rows (all of them together).
  static Integer CheckedRowCount(TDalCommand* command, TStatementTypes statementTypes, Integer rows);
  void ClearBatch();
  // Values the parameters share with the record (blobs) are let go; with all, every value.
  static void ReleaseParams(TDAParams* params, bool all);
  // A parameter of the dataset's own text that the master link binds (not a local master/detail).
  bool IsMasterParamName(const String& name) const;
  // The dataset's parameter of the name, unquoted.
  TDAParam* OwnParam(const String& name) const;
  // A statement parameter's name as it names a field: unquoted, without its batch prefix.
  String BoundName(const TDAParam* param) const;
  const TSQLInfo* ParamSQLInfo() const;
  // The record's column of the name, or of the number when the name is all digits.
  TFieldDesc* RecordColumn(const String& name) const;
  // The blob a parameter returned becomes the field's in the record (in rollback mode, so the
  // edit can still be cancelled); false when the field holds no blob.
  bool ShareReturnedBlob(TField* field, TDAParam* param);
  bool ShareReturnedBlob(const TFieldDesc* desc, TBlob* blob);
  // The parameters of the statement being run.
  TDAParams* CurrentParams() const;
  // The update object's statement component of the type becomes the one that runs the text;
  // false when it has none.
  bool UseUpdateObjectQuery(TStatementType type);
  // PerformStatements inside the dataset's use of the connection.
  bool RunStatements(const String& sql, TStatementTypes statementTypes);
  // The statement through the update object's SQL component: no rows come back.
  bool PerformUpdateObjectSQL(TStatementTypes statementTypes);
  // With Options.PrepareUpdateSQL, outside DisconnectedMode and outside a batch, the query stays
  // prepared from one run to the next; otherwise it is prepared by each run.
  void KeepPrepared(TCustomDADataSet* query, bool batch) const;
  // A generated statement's query decrypts the columns it reads back as the dataset does: the
  // generator's aliases of the encrypted columns, with the dataset's encryptor.
  void TakeEncryptedColumns(TCustomDADataSet* query, TStatementType type, const String& refreshFields) const;
  // A refreshed record takes the server's row as it is: a change of it waiting in the cache is
  // reverted first, so it is not applied later over the refreshed values.
  void RevertCachedChange();
  // The statement's text joins the batch.
  void CollectBatchText(const String& text);
  // A lock that failed or was abandoned, cleaned up without hiding the error that caused it.
  void UndoLock(bool cached) noexcept;
  // The value of the record's column, typed as its field would be.
  void AssignParamFromDesc(TDAParam* param, const TFieldDesc* desc, bool old) const;

  TCustomDADataSet* da_data_set_;
  TDADataSetService* da_service_;
  std::array<TOwned<TCustomDADataSet>, 11> update_queries_;
  TCustomDADataSet* update_query_ = nullptr;
  TCustomDASQL* update_sql_ = nullptr;
  TOwned<TDAParamsInfo> params_info_;
  bool use_index_param_names_ = false;
  bool generated_ = false;
  TCheckMode check_mode_ = cmException;
  bool refresh_after_update_ = false;
  TDATransaction* lock_transaction_ = nullptr;
  // A row the server sent is being stored: no statement goes back for it.
  bool storing_server_row_ = false;
  String batch_texts_;
  TOwned<TDAParams> batch_params_;
  Integer batch_statement_count_ = 0;
  Byte lock_state_ = 0;
  bool prepare_update_query_options_ = false;
  // A returned blob put into a record buffer, and the blob it replaced there.
  struct TReturnedBlob {
    Byte* Buffer;
    const TFieldDesc* Desc;
    TSharedObject* Original;
    TSharedObject* Returned;
  };
  std::vector<TReturnedBlob> returned_blobs_;
  // A field's value in a record buffer before a returned value replaced it.
  struct TReplacedValue {
    Byte* Buffer;
    const TFieldDesc* Desc;
    Variant Value;
    bool Changed;
  };
  std::vector<TReplacedValue> replaced_values_;
  // Keeps the field's value in buf (once per edit) before a returned value is written there.
  void KeepReplacedValue(const TFieldDesc* desc, Byte* buf);
};

}  // namespace halvoy
