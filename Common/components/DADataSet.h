// The query dataset: a dataset over the record store whose rows come from a server statement.
// It binds to a connection, passes its settings to the server record set and command, prepares,
// opens, executes and fetches, and builds the statement it sends from its SQL text, FilterSQL,
// the server-side master/detail condition and its macros.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/components/DAMacros.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/Dispatcher.h"

namespace halvoy {

class TCustomDAUpdateSQL;

class TDADataSetMapRules;
class TDAParamBinding;
class TDalCommand;
class TDalCursor;
class TDalRecordSet;
class TDAParam;
class TDAParams;
class TDATransaction;
class TSQLInfo;
class TSharedObject;
class TStringList;

enum TRefreshOption : Byte { roAfterInsert, roAfterUpdate, roBeforeEdit };
using TRefreshOptions = TEnumSet<TRefreshOption>;
enum TLockMode : Byte { lmNone, lmPessimistic, lmOptimistic };
enum TCheckMode : Byte { cmNone, cmException, cmRefresh };
using TStatementTypes = TEnumSet<TStatementType>;

class TCustomDADataSet;
using TBeforeFetchEvent = TMethod<void(TCustomDADataSet* dataSet, bool& cancel)>;
using TAfterFetchEvent = TMethod<void(TCustomDADataSet* dataSet)>;
using TUpdateExecuteEvent =
    TMethod<void(TDataSet* sender, TStatementTypes statementTypes, TDAParams* params)>;

// Rows per block: 1..kMaxFetchRows.
inline constexpr Integer kMaxFetchRows = 0xFFFF;
// The wait cursor shown while a background fetch starts.
inline constexpr Integer kBackgroundFetchCursor = -30;

class TCustomDADataSet : public TMemDataSet,
                         public IDAConnectionClient,
                         public IDAMacrosOwner,
                         public IDAMonitoredClient {
  HALVOY_CLASS(TCustomDADataSet, TMemDataSet)
 public:
  explicit TCustomDADataSet(TComponent* owner);
  ~TCustomDADataSet() override;
  // Runs the factories (command part, options, rules, encryption) once the class is complete.
  void AfterConstruction() override;
  // Closes and unprepares, leaves the connection, then lets the owned parts go.
  void BeforeDestruction() override;
  // An Active read from a form is carried out at run time only when the connection keeps its
  // design-time connection.
  void SetActive(bool value) override;
  void Loaded() override;

  // ---- connection and transactions
  TCustomDAConnection* Connection() const noexcept { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  TDATransaction* Transaction() const { return GetTransaction(); }
  void SetTransaction(TDATransaction* value) { DoSetTransaction(value); }
  TDATransaction* GetUpdateTransaction() const noexcept { return update_transaction_; }
  void SetUpdateTransaction(TDATransaction* value);
  virtual TCustomDAConnection* GetUsedConnection() const { return connection_; }
  virtual TDATransaction* GetUsedTransaction() const;
  virtual TDATransaction* GetUsedUpdateTransaction() const;
  // BeginConnection(false).
  virtual void CheckConnected();
  // A counted use of the connection (connect: AcquireConnection), the record set bound, the
  // transaction started; see EndConnection.
  virtual void BeginConnection(bool connect = true);
  virtual void EndConnection();
  // The connection goes away: with abort, close and unprepare; otherwise only the server
  // statement goes and the rows stay.
  virtual void Disconnect(bool abort);
  // Replaces the record set when the connection's provider changed.
  void CheckRecordSet();

  // ---- the server objects
  TDalRecordSet* RecordSet() const noexcept { return record_set_; }
  TDalCommand* ServerCommand() const noexcept { return server_command_; }
  void CreateData() override;
  void SetData(TData* value) override;
  void SetDataSetService(TDataSetService* value) override;
  // TDADataSetService; a provider's dataset names its own.
  TDataSetServiceClass GetDataSetServiceClass() const override;
  // The record the updater sends: its values as posted (or as applied from the cache) and as
  // they were read; an inserted record has no older values than its new ones.
  Byte* UpdateNewRecBuf();
  Byte* UpdateOldRecBuf();
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  // A column with a mapping rule takes its converter's type, mapped length and scale; a rule
  // without a converter raises EUnsupportedDataTypeMapping unless invalid rules are ignored.
  void GetFieldDefParams(const TFieldDesc* fieldDesc, TFieldType& fieldType, Integer& size, Integer& scale,
                         Integer& length) const override;

  // ---- SQL, parameters and macros (the command part)
  TStringList* SQL() const noexcept { return sql_.get(); }
  // SQL()->Text(), joined once per change of the lines.
  const String& SQLText() const;
  void SetSQL(const TStrings* value);
  TDAParams* Params() const noexcept { return params_.get(); }
  // The parameter of that name (case ignored), or null.
  TDAParam* FindParam(const String& name) const;
  TMacros* Macros() const noexcept { return macros_.get(); }
  void SetMacros(const TMacros* value);
  bool ParamCheck() const noexcept { return param_check_; }
  // Turned on, the parameters are scanned from the text again (values kept by name).
  void SetParamCheck(bool value);
  virtual TParserClass GetParserClass() const;
  // The statement as sent: SQL trimmed, macros expanded, FilterSQL and the master/detail
  // condition added.
  virtual String GetFinalSQL() const;
  const String& FilterSQL() const noexcept { return filter_sql_; }
  virtual void SetFilterSQL(const String& value);
  // The text the updater starts from: the SQL before WHERE editing, macros expanded.
  String GetUneditedSQL() const;
  // Adds a condition to the dataset's own SQL, keeping the unedited text.
  void AddWhereToSQL(const String& condition);
  virtual void BeforeSQLEdit() {}
  String GetFromClause(const String& sql) const;
  String GetWhereClause(const String& sql) const;
  virtual String AddWhereCondition(const String& sql, const String& condition) const;
  String RemoveWhereClause(const String& sql) const;
  String GetOrderByClause(const String& sql) const;
  virtual String SetOrderByClause(const String& sql, const String& fieldList) const;
  // The SQL text and every statement list, scanned for macros.
  virtual void ScanMacros(TObject* sender = nullptr);
  void MacrosChanged(TMacros* macros, TMacro* item) override;
  // Update statements: the lists of GetUpdateStatementTypes.
  virtual TStatementTypes GetUpdateStatementTypes() const;
  TStringList* StatementSQL(TStatementType type) const { return statement_sql_[type].get(); }
  const String& UneditedSQL() const noexcept { return unedited_sql_; }

  // ---- settings
  Integer FetchRows() const noexcept { return fetch_rows_; }
  // 1..65535; a change needs a closed dataset.
  void SetFetchRows(Integer value);
  bool UniDirectional() const noexcept { return uni_directional_; }
  void SetUniDirectional(bool value);
  bool ReadOnly() const noexcept { return read_only_; }
  virtual void SetReadOnly(bool value);
  bool AutoCommit() const noexcept { return auto_commit_; }
  void SetAutoCommit(bool value);
  bool Debug() const noexcept { return debug_; }
  void SetDebug(bool value) noexcept { debug_ = value; }
  TRefreshOptions RefreshOptions() const noexcept { return refresh_options_; }
  virtual void SetRefreshOptions(TRefreshOptions value);
  const String& KeyFields() const noexcept { return key_fields_; }
  virtual void SetKeyFields(const String& value);
  const String& UpdatingTable() const noexcept { return updating_table_; }
  virtual void SetUpdatingTable(const String& value);
  TLockMode LockMode() const noexcept { return lock_mode_; }
  void SetLockMode(TLockMode value) noexcept { lock_mode_ = value; }
  bool DMLRefresh() const noexcept { return dml_refresh_; }
  // Also the service's generator's.
  void SetDMLRefresh(bool value);
  TCheckMode CheckMode() const noexcept { return check_mode_; }
  // Also the updater's, which checks locked rows by it.
  void SetCheckMode(TCheckMode value);
  virtual bool GetFetchAll() const { return fetch_all_; }
  virtual void SetFetchAll(bool value);
  virtual bool GetBackgroundFetch() const { return background_fetch_; }
  // Whether statements and fetches run without blocking: BackgroundFetch here.
  virtual bool GetNonBlocking() const { return background_fetch_; }
  virtual void SetBackgroundFetch(bool value);
  TDADataSetOptions* Options() const noexcept { return options_.get(); }
  TSmartFetchOptions* SmartFetch() const noexcept { return smart_fetch_.get(); }
  void SetSmartFetch(const TSmartFetchOptions* value);
  TDADataSetMapRules* DataTypeMap() const noexcept { return data_type_map_.get(); }
  TDAEncryption* Encryption() const noexcept { return encryption_.get(); }
  TDAConditions* NamedConditions() const noexcept { return conditions_.get(); }
  // Refused on cloned data and while smart fetch keeps a live block.
  void SetIndexFieldNames(const String& value) override;
  // Refused on cloned data; the current record stays current when the filter keeps it.
  void SetFiltered(bool value) override;
  // With BackgroundFetch the search waits for the rows still being fetched, so it never answers
  // from half the result.
  bool LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, Integer options,
                    bool savePos) override;
  using TMemDataSet::LocateRecord;
  // Active, and the service lets the data be modified (never a read-only or uni-directional one).
  bool CanModifyData() const override;

  // ---- results of the last statement
  Integer AffectedRowCount() const noexcept { return affected_row_count_; }
  // The updater's statements report here.
  void SetAffectedRowCount(Integer value) noexcept { affected_row_count_ = value; }
  Integer ProcessedParamRows() const noexcept { return processed_param_rows_; }
  Int64 LastInsertedId() const noexcept { return last_inserted_id_; }
  // The updater's insert reports its row here.
  void SetLastInsertedId(Int64 value) noexcept { last_inserted_id_ = value; }
  Integer RecordCountOnServer() const noexcept { return record_count_on_server_; }
  const String& PriorKeyFields() const noexcept { return prior_key_fields_; }
  const String& PriorTableName() const noexcept { return prior_table_name_; }
  bool FetchCanceled() const noexcept { return fetch_canceled_.load(); }

  // The record set's owed field information, read now; the fields take its auto-increment marks.
  void CompleteFieldsInfo() override;

  // ---- preparing, executing and fetching
  void Prepare() override;
  void UnPrepare() override;
  void ExecSQL() { Execute(); }
  virtual void Execute() { ExecuteIterations(1, 0); }
  virtual void ExecuteIterations(Integer iters, Integer offset);
  virtual bool IsExecuting() const;
  virtual bool IsFetchComplete() const;
  virtual void BreakExec();
  virtual bool HasResultSet() const;
  // The server command's cursor; none without a command.
  virtual TDalCursor* GetCursor() const;
  // The next open fetches from cursor without executing.
  virtual void SetCursor(TDalCursor* cursor);
  // What an info open saved and EndInfoOpen puts back.
  struct TInfoOpenState {
    bool Active = false;
    bool Debug = false;
    bool FetchAll = false;
    Integer FetchRows = 0;
  };
  // Opens the dataset for one row to learn its fields (unless open and not forced); a failing
  // execution restores the state and is not reported.
  virtual void BeginInfoOpen(TInfoOpenState& state, bool force);
  virtual void EndInfoOpen(const TInfoOpenState& state, bool restore);
  Integer GetRecordCount() const override;
  // The record of the field with that name in the record set; "Field %s not found" without one.
  Integer GetFieldDescNo(const String& fieldName) const;

  // ---- events
  TBeforeExecuteEvent BeforeExecute;
  TAfterExecuteEvent AfterExecute;
  TBeforeFetchEvent BeforeFetch;
  TAfterFetchEvent AfterFetch;
  TUpdateExecuteEvent BeforeUpdateExecute;
  TUpdateExecuteEvent AfterUpdateExecute;
  bool HasBeforeUpdateExecute() const { return static_cast<bool>(BeforeUpdateExecute); }
  void DoBeforeUpdateExecute(TStatementTypes types, TDAParams* params);
  bool HasAfterUpdateExecute() const { return static_cast<bool>(AfterUpdateExecute); }
  void DoAfterUpdateExecute(TStatementTypes types, TDAParams* params);

  // ---- statement parameters from the record (the updater's binding)
  // The parameter's type as the column's description gives it (a fixed-length text becomes
  // ftFixedChar or ftFixedWideChar, a memo of 256 or more characters a plain string), with its
  // sub-type, national flag, encryptor, length as size (at least the value's length) and scale.
  void AssignFieldType(TDAParam* param, const TFieldDesc* fieldDesc) const;
  // The field's new or old value; a blob or memo is shared with the record (its old value as a
  // copy of the content before the edit).
  void AssignFieldValue(TDAParam* param, TField* field, bool old);
  // The same from the column's description, for a column the dataset shows no field for.
  void AssignFieldDescValue(TDAParam* param, const TFieldDesc* fieldDesc, bool old);
  // A large-integer field is written as a 64-bit integer, exact beyond 2^53.
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  // Reading a memo of a connection with ConvertEOL gives its line ends as CR LF.
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool ReadBlobValue(TField* field, String& value) override;

  // Locks the current record on the server until the edit is posted or cancelled (or UnLock).
  void Lock();
  void UnLock();
  // The rows changed on the server since the last quick refresh come in; checkDeleted also drops
  // the rows the server no longer has.
  void RefreshQuick(bool checkDeleted);
  // The cached updates go to the server inside the update transaction; a connection lost and
  // restored meanwhile applies them again.
  void ApplyRecordUpdates(Byte updateKinds) override;
  // Statements written for this dataset that its updater runs instead of the generated ones.
  TCustomDAUpdateSQL* UpdateObject() const noexcept { return update_object_; }
  // Its statement components must be datasets or SQL components other than this dataset; an
  // object taken from another dataset leaves it.
  void SetUpdateObject(TCustomDAUpdateSQL* value);

  // ---- master/detail and keys
  // The master's field values into the parameters; whether any changed.
  virtual bool BindMasterParams(TDAParams* params, TField* arg = nullptr);
  // Obj into the parameter, or a fresh object of its type without one; whether it differs from
  // the object the parameter had.
  bool SetParamObjectValue(TDAParam* param, TSharedObject* obj);
  // With parameters: the master fields they name and the detail's fields of the same names.
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;
  bool IsDetailRefreshNeeded() const override;
  // Unless the link is local: the statement runs again with the master's new values.
  void RefreshDetail(TObject* sender = nullptr) override;
  // The link is part of the statement (its condition and parameters, or the local filter set at
  // the open): it is built again, and an open dataset reopens on it.
  void RefreshLocalDetail() override { RebuildStatement(); }
  String NextFieldName(const String& fields, Integer& pos) const override;
  String PSGetKeyFields() const override;
  // The record set's key fields that dataSet has become PriorKeyFields and are marked pfInKey;
  // a closed dataset without field descriptions is opened for one row to learn them.
  void DetectKeyFields(TDataSet* dataSet);
  // The open found a table: its key is detected when first wanted (PSGetKeyFields), also once
  // the dataset is closed again.
  void KeyFieldsOwed() noexcept { key_fields_owed_ = true; }
  String PSGetTableName() const override;
  // The order of the text's ORDER BY as ";"-separated index fields (names of the dataset's fields,
  // or field definitions by 1-based number) and the descending ones among them; false without one.
  bool PSGetDefaultOrder(String& fields, String& descFields);

  // ---- the provider interface
  // "?" markers become :1, :2, ... named after their places; the statement runs on the updater's
  // custom query in the update transaction, or, with resultSet, on a new dataset of the connection.
  Integer PSExecuteStatement(const String& sql, TParams* params,
                             TOwned<TDataSet>* resultSet = nullptr) override;
  void PSExecute() override { Execute(); }
  TParams* PSGetParams() override;
  // Fewer parameters than the dataset's are matched by name, else by place; otherwise they replace
  // the dataset's.
  void PSSetParams(TParams* params) override;
  void PSSetCommandText(const String& text) override;
  bool PSIsSQLBased() const override { return true; }
  bool PSIsSQLSupported() const override { return true; }
  // An open dataset is closed and opened again.
  void PSReset() override;
  bool PSInTransaction() const override;
  // Only while the dataset and its connection both commit by themselves.
  void PSStartTransaction() override;
  void PSEndTransaction(bool commit) override;
  // OnUpdateRecord first (its action starts as uaFail); unless it applied the row, the updater sends
  // the delta row through the dataset's own statement text for the kind.
  bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) override;

  // ---- IDAConnectionClient
  TKind ClientKind() const override { return ckQuery; }
  void DetachConnection() override { SetConnection(nullptr); }
  void RebindServerConnection(TDalConnection* connection) override;
  bool BlocksReconnect() const override { return Prepared(); }
  bool HasRowsToFetch() const override;
  bool WithoutResultSet() const override { return !HasResultSet(); }
  TDATransaction* UsedTransaction() const override { return GetUsedTransaction(); }
  TDATransaction* UpdateTransaction() const override { return GetUsedUpdateTransaction(); }
  bool ClientAutoCommit() const override { return auto_commit_; }
  void SetClientAutoCommit(bool value) override { SetAutoCommit(value); }
  void DisconnectServerObjects() override { Disconnect(false); }
  void ForgetTransaction(TDATransaction* transaction) override;

  // The monitor class of the used connection when a trace is wanted (TraceSuppressed off, and a
  // monitor active or Debug on); nil otherwise.
  const TSQLMonitorMeta* TracingMonitor() const;

  // ---- IDAMonitoredClient
  TCustomDAConnection* MonitorConnection() const override { return GetUsedConnection(); }
  bool MonitorDebug() const override { return debug_; }
  Integer MonitorRowsAffected() const override { return affected_row_count_; }

 protected:
  // ---- factories
  virtual void CreateCommand();
  // The parameter collection CreateCommand makes.
  virtual TOwned<TDAParams> CreateParamsObject();
  // The binding that moves Params to the server command and back; made on first need.
  virtual std::unique_ptr<TDAParamBinding> CreateParamBinding();
  virtual TOwned<TDADataSetMapRules> CreateDataTypeMap();
  virtual TOwned<TDADataSetOptions> CreateOptions();
  virtual TOwned<TDAEncryption> CreateEncryption();
  virtual TDATransaction* GetTransaction() const { return transaction_; }
  virtual void DoSetTransaction(TDATransaction* value);
  // The connection's broadcast: connecting or disconnecting.
  virtual void ConnectChange(TObject* sender, bool connecting);

  // ---- the framework's open and close
  void OpenCursor(bool infoQuery) override;
  void InternalOpen() override;
  void DoAfterOpen() override;
  void CloseCursor() override;
  void InternalClose() override;
  void InternalRefresh() override;
  // A posted detail record whose link values no longer match the master leaves the rows.
  void InternalPost() override;
  // The updater refreshes and locks the record as the refresh options and lock mode say.
  void InternalEdit() override;
  // An insert or edit may hold a use of the connection until its post or cancel, as the updater
  // says.
  void InternalInsert() override;
  // The updater's hook for a new record runs once the record is in insert state, so a key it
  // takes can be written, and before the user's OnNewRecord sees the record.
  void DoOnNewRecord() override;
  void InternalDelete() override;
  // A record locked for the edit is unlocked.
  void InternalCancel() override;
  // The last row is the last on the server: the rest is fetched first.
  void InternalLast() override;
  bool GetCanModify() const override;
  // Constant defaults are set at once; the others are selected from the server in one statement.
  void SetDefaultExpressionValues() override;
  void ReopenData() override;
  void Notification(TComponent* component, TOperation operation) override;
  // Copies the settings, SQL, parameters and macros into another query dataset.
  void AssignTo(TPersistent* dest) const override;
  virtual void BeforeOpenCursor(bool) {}
  // Whether GetFinalSQL makes the trimmed SQL text alone while nothing is added to it
  // (NothingAddedToText), a fact of the text: false here, where a subclass's final SQL may read more.
  virtual bool TextIsFinalSQL() const { return false; }
  // Before the final SQL a scan kept is sent: the steps GetFinalSQL takes that may raise or change
  // state, in its order.
  virtual void ReadyFinalSQL() {}
  // No macros, FilterSQL or master/detail condition go into the final SQL.
  bool NothingAddedToText() const;
  virtual void AfterOpenCursor(bool) {}
  virtual void InternalExecute(Integer iters, Integer offset);
  bool RefreshDetailFilter(TField* field) override { return BindMasterParams(params_.get(), field); }
  // Under a live block (uni-directional, or smart fetch with LiveBlock) the buffer that scrolls
  // out lets its row go at once, so the record set can free the rows no buffer shows.
  bool GetNextRecord() override;
  bool GetPriorRecord() override;

  // ---- the record set's and command's callbacks
  virtual void DoBeforeExecute();
  // The command's after-execute event.
  virtual void DoAfterExecute(bool result);
  virtual void DoBeforeFetch(bool& cancel);
  virtual void DoAfterFetch();
  void DoAfterScroll() override;

 private:
  // Under ConvertEOL a memo reads with CR LF line ends: its blob is converted before the read.
  void ExpandMemoLineEnds(TField* field);
  friend class TDADataSetOptions;
  friend class TSmartFetchOptions;
  friend class TDAConditions;
  friend class TDAEncryption;
  friend class TDBAccessUtils;

  // The blob of the column in the record being sent (one reference for the caller); old gives a
  // copy holding the content before the edit. "Field is not BLOB" for another column.
  TSharedObject* FieldDescObject(const TFieldDesc* fieldDesc, bool old);
  void AssignFieldObject(TDAParam* param, const TFieldDesc* fieldDesc, bool old);

  // The end of a statement without rows, or of a failed one: the last insert id, commit, the use given
  // back, AfterExecute.
  void EndExecute(bool result);
  // The record set's after-execute callback and end of a background fetch, on the main thread.
  void DoRecordSetAfterExecute(bool result);
  void DoAfterFetchFromThread();
  // A fetch broken by a lost session: whether it may read on after the reconnect.
  bool FetchFailOver();
  void RecordSetAfterExecute(bool result);
  void BackgroundFetchEnded();
  void DoFieldsChanged();
  String KeyValuesSQL();
  // The record set's key of a table: the columns of its first unique index (the primary key).
  String UniqueIndexColumns(const String& tableName, bool forceRefresh);
  void FieldsInfoRead();
  // Record-set callbacks posted from another thread arrive here (wParam: the result).
  void RecordSetMessage(TMessage& message);
  void DoBeginConnection() { BeginConnection(true); }
  void DoEndConnection() { EndConnection(); }
  void ConnectChangeEvent(TObject* sender, bool connecting) { ConnectChange(sender, connecting); }
  void SQLChanged(TObject* sender);
  void StatementSQLChanged(TObject* sender) { ScanMacros(sender); }
  // The final SQL to the record set when it changed.
  void SendSQL();
  // The record set's number-range, trimming and encryption settings and its numbered properties.
  void PushSettings();
  void SetRecordSetProp(Integer prop, const Variant& value);
  void SetCommandProp(Integer prop, const Variant& value);
  const TSQLInfo* SQLInfo() const;
  // The open insert or edit holds a use of the connection (the updater's NeedRecordCheck).
  bool EditHoldsConnection();
  // The store reads another dataset's rows.
  bool IsClonedData() const;
  // The current record's key fields (without a key, its plain data fields) and their values; no
  // values on an empty dataset.
  void RememberCurrentKey(std::vector<TField*>& keyFields, Variant& keyValues);
  // Closes, unprepares, re-reads the SQL and reopens when it was open.
  void RebuildStatement();
  void ResetSQL();
  // Opens on the rows of the statement Execute runs; sent: its text and parameters went already
  // and BeforeExecute fired; ran: the statement ran and its rows wait on the session.
  void OpenFromExecute(bool sent, bool ran = false);
  // The auto-commit rule of the used transaction after a statement without rows.
  void AutoCommitAfterExecute();
  // After a reopen: the use taken for it stays while the cursor has rows, as an open's does.
  void KeepOrReleaseReopenUse();
  // The server's count of the statement's rows when QueryRecCount asks for it, while rows are
  // left to fetch; 0 otherwise.
  void ReadRecordCountOnServer();
  void ReadRowsAffected(bool onOpen);
  bool HasMasterCondition() const;
  // Params rebuilt from the final SQL as the provider's command scans it, values kept by name;
  // without a connection, once one is set.
  void ScanParams();
  // Params to the server command's descriptions (values when asked), after Params were made to
  // match the markers the command found; output values back after a run.
  void WriteParamValues(bool values);
  void ReadParamValues();
  TDAParamBinding& ParamBinding();

  TCustomDAConnection* connection_ = nullptr;
  TDATransaction* transaction_ = nullptr;
  TDATransaction* update_transaction_ = nullptr;
  TOwned<TStringList> sql_;
  TOwned<TDAParams> params_;
  TOwned<TMacros> macros_;
  // While a text that names no macros is set (TDBAccessUtils::SetSQLTextWithoutMacros).
  bool macro_scan_disabled_ = false;
  bool param_check_ = true;
  Integer fetch_rows_ = 25;
  bool debug_ = false;
  bool read_only_ = false;
  bool uni_directional_ = false;
  bool auto_commit_ = true;
  TRefreshOptions refresh_options_;
  TOwned<TDADataSetOptions> options_;
  TOwned<TSmartFetchOptions> smart_fetch_;
  String unedited_sql_;
  TLockMode lock_mode_ = lmNone;
  TCustomDAUpdateSQL* update_object_ = nullptr;
  String key_fields_;
  bool dml_refresh_ = false;
  TCheckMode check_mode_ = cmException;
  TOwned<TDADataSetMapRules> data_type_map_;
  TOwned<TDAEncryption> encryption_;
  TOwned<TDAConditions> conditions_;
  String prior_key_fields_;
  // The last open found a table whose key has not been asked of the server yet.
  bool key_fields_owed_ = false;
  String prior_table_name_;
  // The record store of TMemDataSet, seen as the server record set.
  TDalRecordSet* record_set_ = nullptr;
  TDalCommand* server_command_ = nullptr;
  String filter_sql_;
  String updating_table_;
  bool created_at_design_ = false;
  bool background_fetch_ = false;
  bool trace_suppressed_ = false;
  std::array<TOwned<TStringList>, 11> statement_sql_;
  Integer affected_row_count_ = -1;
  Integer record_count_on_server_ = 0;
  Int64 last_inserted_id_ = 0;
  Integer processed_param_rows_ = 0;
  bool fetch_all_ = false;
  // Written by the before-fetch report, which a background fetch makes from its own thread.
  std::atomic<bool> fetch_canceled_{false};
  // A fetch of its own (outside an open or refresh) runs as a refresh operation on the connection.
  bool fetch_operation_ = false;
  bool in_loaded_ = false;
  // The open's connection use, held until the cursor is fetched or closed.
  bool open_use_held_ = false;
  // The use ExecuteIterations took, until the statement ended or its rows are open.
  bool execute_use_held_ = false;
  bool executing_ = false;
  // While Execute runs a statement of unknown kind, its success report waits for the kind.
  bool holding_report_ = false;
  bool report_held_ = false;
  // The open runs the statement Execute sent: no second BeforeExecute, no second send.
  bool opening_from_execute_ = false;
  // ... and its rows are on the session already: nothing else may be sent before they are read.
  bool execute_rows_on_session_ = false;
  // SetCursor handed the command rows to open on instead of running the text.
  bool cursor_handed_ = false;
  // The text last sent to the record set.
  String sent_sql_;
  // SQLText's join, for the list's revision it was made at.
  mutable String sql_text_;
  mutable UInt64 sql_text_revision_ = ~UInt64{0};
  // The final SQL the last parameter scan made where TextIsFinalSQL held, for the list's revision
  // it was made from: the open sends it while that text stands and nothing is added (SendSQL).
  String scanned_sql_;
  UInt64 scanned_sql_revision_ = ~UInt64{0};
  std::unique_ptr<TDAParamBinding> param_binding_;
  bool params_need_scan_ = false;
};

}  // namespace halvoy
