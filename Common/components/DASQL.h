// The SQL command component: one statement without a result set, its parameters and macros, run
// through a server command of the connection's provider. The connection's direct statements use
// one; the universal layer publishes it.
#pragma once

#include <memory>

#include "Common/components/DAMacros.h"
#include "Common/components/DAParamBinding.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DBAccess.h"

namespace halvoy {

class TDalCommand;
class TDAParam;
class TDAParams;
class TDATransaction;
class TStringList;

class TCustomDASQL : public TComponent,
                     public IDAConnectionClient,
                     public IDAInternalSQL,
                     public IDAMonitoredClient,
                     public IDAMacrosOwner {
  HALVOY_CLASS(TCustomDASQL, TComponent)
 public:
  explicit TCustomDASQL(TComponent* owner);
  ~TCustomDASQL() override;
  // Runs CreateParamsObject once the class is complete.
  void AfterConstruction() override;
  // Unprepares, leaves the connection, frees the command and tells the monitor.
  void BeforeDestruction() override;
  void Loaded() override;

  // ---- connection and transaction
  TCustomDAConnection* Connection() const noexcept { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  TDATransaction* Transaction() const { return GetTransaction(); }
  void SetTransaction(TDATransaction* value);
  // The connection set here; none without one.
  virtual TCustomDAConnection* ActiveConnection() const;

  // ---- text, parameters, macros
  TStringList* SQL() const noexcept { return sql_.get(); }
  // Assigns only a text that differs, as one change.
  void SetSQL(const TStrings* value);
  TDAParams* Params() override { return params_.get(); }
  TDAParams* Params() const noexcept { return params_.get(); }
  bool ParamCheck() const noexcept { return param_check_; }
  void SetParamCheck(bool value);
  TMacros* Macros() const noexcept { return macros_.get(); }
  void SetMacros(const TMacros* value);
  // SQL trimmed at both ends, macros expanded.
  virtual String ExpandedSQL() const;
  String FinalSQL() const { return ExpandedSQL(); }
  TDAParam* FindParam(const String& name) const;
  // "Parameter '%s' not found" without one.
  TDAParam* ParamByName(const String& name) const;
  // The last parameter of direction ptResult; none when there is none.
  virtual TDAParam* FindResultParam() const;

  // ---- settings
  bool Debug() const noexcept { return debug_; }
  void SetDebug(bool value) override { debug_ = value; }
  bool ChangeCursor() const noexcept { return change_cursor_; }
  void SetChangeCursor(bool value) noexcept { change_cursor_ = value; }
  bool AutoCommit() const noexcept { return auto_commit_; }
  void SetAutoCommit(bool value);
  bool AsyncExecution() const noexcept { return async_execution_; }
  virtual void SetAsyncExecution(bool value);
  Integer ArrayRowCount() const noexcept { return array_row_count_; }
  void SetArrayRowCount(Integer value);
  Integer ArrayOffset() const noexcept { return array_offset_; }
  void SetArrayOffset(Integer value);
  bool TraceSuppressed() const noexcept { return trace_suppressed_; }
  void SetTraceSuppressed(bool value) noexcept { trace_suppressed_ = value; }
  const String& StoredProcName() const noexcept { return stored_proc_name_; }
  void SetStoredProcName(const String& value);
  bool StoredProcIsQuery() const noexcept { return stored_proc_is_query_; }
  void SetStoredProcIsQuery(bool value) noexcept { stored_proc_is_query_ = value; }

  // ---- state and results
  TDalCommand* ServerCommand() const noexcept { return command_.get(); }
  bool Prepared() const;
  void SetPrepared(bool value);
  bool Executing() const;
  // Rows the last statement touched (the command's property 9); 0 without a command.
  Integer RowsAffected() const;
  // The server's last inserted row id after a successful execution.
  Int64 InsertedRowId() const noexcept { return inserted_row_id_; }
  // The text has not reached the server command yet.
  bool SQLPending() const noexcept { return sql_pending_; }

  // ---- running
  virtual void Prepare();
  virtual void UnPrepare();
  void Execute() override { ExecuteIterations(1, 0); }
  // iters rows of the parameter arrays from row offset; one plain execution for 1, 0 and single
  // values.
  virtual void ExecuteIterations(Integer iters, Integer offset);
  // The text becomes the call of procedure name; with needDescribe the parameters are those the
  // server describes.
  virtual void CreateProcCall(const String& name, bool needDescribe, bool isQuery);

  // ---- the connection bracket: a counted use (and the transaction's) while prepared or running
  virtual void BeginConnection(bool counted);
  virtual void EndConnection();
  void CheckConnection() { BeginConnection(false); }

  TBeforeExecuteEvent BeforeExecute;
  TAfterExecuteEvent AfterExecute;

  // ---- IDAConnectionClient
  TKind ClientKind() const override { return ckSQL; }
  void DetachConnection() override { SetConnection(nullptr); }
  void RebindServerConnection(TDalConnection* connection) override;
  bool BlocksReconnect() const override;
  bool WithoutResultSet() const override { return true; }
  TDATransaction* UsedTransaction() const override;
  bool ClientAutoCommit() const override { return auto_commit_; }
  void SetClientAutoCommit(bool value) override { SetAutoCommit(value); }
  void DisconnectServerObjects() override { Disconnect(false); }
  void ForgetTransaction(TDATransaction* transaction) override;

  // ---- IDAInternalSQL
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  void SetSQLText(const String& text) override;
  bool ReadsBackUnknownParams() const override { return UnknownParamsAreInOut(); }
  void PrepareStoredProcCall(const String& name) override { CreateProcCall(name, true, false); }

  // ---- IDAMonitoredClient
  TCustomDAConnection* MonitorConnection() const override { return ActiveConnection(); }
  bool MonitorDebug() const override { return debug_; }
  Integer MonitorRowsAffected() const override { return RowsAffected(); }
  bool MonitorIsSQLComponent() const override { return true; }

  // ---- IDAMacrosOwner
  void MacrosChanged(TMacros* macros, TMacro* item) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // To another SQL component: connection, ParamCheck, text, macros, parameters, Debug,
  // AutoCommit and the procedure call.
  void AssignTo(TPersistent* dest) const override;

  // ---- the server command
  virtual void CreateICommand();
  virtual void SetICommand(TDalCommand* command);
  virtual TOwned<TDAParams> CreateParamsObject();
  virtual bool GetNonBlocking() const;
  virtual void Disconnect(bool abort);
  virtual void ConnectChange(TObject* sender, bool connecting);
  virtual TDATransaction* GetTransaction() const { return transaction_; }
  void FreeICommand();
  // A command of the connection's command class, made anew when it is of another class.
  void CheckICommand();
  void SetICommandSQL();
  bool NeedDescribeProc();

  // ---- steps of prepare and execute
  virtual void InternalPrepare();
  virtual void InternalUnPrepare();
  virtual void InternalExecute(Integer iters, Integer offset);
  virtual void DoBeforeExecute();
  // The command's after-execute event: outputs back, the connection use released.
  virtual void DoAfterExecute(bool result);
  virtual void ScanMacros();
  virtual void ScanForParams();
  // While a text is set with its parameters kept (TDBAccessUtils::SetSQLText).
  bool ParamScanDisabled() const noexcept { return disable_scan_params_; }
  virtual bool NeedRecreateProcCall() const { return false; }
  // Before each execution: the pending text to the command; a procedure call rebuilt when asked.
  virtual void CheckSQL(Integer iters);
  virtual bool UnknownParamsAreInOut() const { return true; }
  virtual bool ConvertEOLForBlob() const { return false; }

  // ---- parameters (the binding's steps, each replaceable)
  virtual void AssignParamDesc(TParamDesc* desc, TDAParam* param);
  virtual void AssignParamDescValue(TParamDesc* desc, TDAParam* param);
  virtual void AssignParam(TDAParam* param, TParamDesc* desc);
  virtual void AssignParamValue(TDAParam* param, TParamDesc* desc);
  // Params rebuilt from the command's descriptions.
  virtual void CreateParams();
  virtual void WriteParams(bool writeValues);
  virtual void ReadParamValues();
  void CreateParamsFromServer();
  // The binding set up for this component's command and parameters.
  TDAParamBinding& Binding();

  // The text is replaced by the component itself: no reset, no rescan.
  void SetSQLLocked(const String& text);
  // The string list's change event.
  void SQLChanged(TObject* sender);

 private:
  friend class TDBAccessUtils;
  class TBinding;
  void ConnectChangeEvent(TObject* sender, bool connecting) { ConnectChange(sender, connecting); }
  void CommandAfterExecute(bool result) { DoAfterExecute(result); }
  void CommandReadParams() { ReadParamValues(); }
  void SetCommandProp(Integer prop, const Variant& value);
  bool TraceWanted() const;
  void TracePrepare(bool start, Integer& eventId);
  void TraceExecute(bool start, Integer& eventId);

  TCustomDAConnection* connection_ = nullptr;
  TDATransaction* transaction_ = nullptr;
  TOwned<TStringList> sql_;
  TOwned<TDAParams> params_;
  bool param_check_ = true;
  TOwned<TMacros> macros_;
  bool debug_ = false;
  bool change_cursor_ = true;
  bool sql_pending_ = false;
  Integer array_row_count_ = 1;
  Integer array_offset_ = 0;
  bool auto_commit_ = true;
  TOwned<TDalCommand> command_;
  bool created_in_design_ = false;
  bool async_execution_ = false;
  bool trace_suppressed_ = false;
  bool lock_sql_change_ = false;
  bool disable_scan_macros_ = false;
  bool disable_scan_params_ = false;
  String stored_proc_name_;
  bool stored_proc_is_query_ = false;
  bool proc_call_described_ = false;
  Int64 inserted_row_id_ = 0;
  // The connection use Execute took, until the command's after-execute event gives it back.
  bool execute_use_held_ = false;
  bool executing_ = false;
  // A statement ran since the text changed: the command can tell its rows affected.
  bool executed_ = false;
  // The text changed while no command could scan it; the next command's scan rebuilds Params.
  bool params_need_scan_ = false;
  std::unique_ptr<TDAParamBinding> binding_;
};

}  // namespace halvoy
