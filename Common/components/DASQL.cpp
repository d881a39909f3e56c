/*
 * Runs one SQL statement or stored procedure call for a component, keeping its text, macros and
 * parameters and handing them to a server command that the connection makes. A text change arrives
 * in SQLChanged, which unprepares, scans the macros and rebuilds the parameters from the command's
 * descriptions; without a connection that scan waits until a command exists. A run goes through
 * ExecuteIterations, which takes a counted use of the connection, writes the parameter values and
 * executes, while DoAfterExecute reads values back, lets the transaction autocommit and returns
 * the use. A counted BeginConnection needs a matching EndConnection, and a prepared statement
 * holds a use of its own until UnPrepare.
 */
#include "Common/components/DASQL.h"

#include <exception>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/store/MemData.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomDASQL, TComponent)

using dataset_detail::TOperationScope;

namespace {

// The cursor the non-blocking execution shows while it starts.
constexpr Integer kAsyncCursor = -30;

// The text without characters below 33 at either end.
String TrimSQL(const String& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  // For "\n select 1 " begin stops at 2 and end at 10, which leaves the 8 characters of the
  // statement. Text made of blanks only ends with begin equal to end and gives an empty string.
  // The unsigned casts keep bytes from 128 up from comparing as negative and being cut off.
  return text.substr(begin, end - begin);
}

}  // namespace

// The binding's steps go through the component's replaceable operations.
class TCustomDASQL::TBinding : public TDAParamBinding {
 public:
  explicit TBinding(TCustomDASQL* owner) : owner_(owner) {}
  void AssignParamDesc(TParamDesc* desc, TDAParam* param) override { owner_->AssignParamDesc(desc, param); }
  void AssignParamDescValue(TParamDesc* desc, TDAParam* param) override {
    owner_->AssignParamDescValue(desc, param);
  }
  void AssignParam(TDAParam* param, TParamDesc* desc) override { owner_->AssignParam(param, desc); }
  void AssignParamValue(TDAParam* param, TParamDesc* desc) override { owner_->AssignParamValue(param, desc); }
  // The Base functions name the base class explicitly, so they skip the overrides above. Without
  // that, the owner's default operation would call the binding, which would call the owner again
  // without end.
  void BaseAssignParamDesc(TParamDesc* desc, TDAParam* param) {
    TDAParamBinding::AssignParamDesc(desc, param);
  }
  void BaseAssignParamDescValue(TParamDesc* desc, TDAParam* param) {
    TDAParamBinding::AssignParamDescValue(desc, param);
  }
  void BaseAssignParam(TDAParam* param, TParamDesc* desc) { TDAParamBinding::AssignParam(param, desc); }
  void BaseAssignParamValue(TDAParam* param, TParamDesc* desc) {
    TDAParamBinding::AssignParamValue(param, desc);
  }

 private:
  TCustomDASQL* owner_;
};

TCustomDASQL::TCustomDASQL(TComponent* owner) : TComponent(owner) {
  sql_ = MakeOwned<TStringList>();
  sql_->SetOnChange(MakeMethod<&TCustomDASQL::SQLChanged>(this));
  macros_ = MakeOwned<TMacros>(this);
  // The binding keeps a plain pointer to this component and is owned by it, so it can't outlive
  // its owner.
  binding_ = std::make_unique<TBinding>(this);
  created_in_design_ = ComponentState().Contains(csDesigning);
}

TCustomDASQL::~TCustomDASQL() = default;

void TCustomDASQL::AfterConstruction() {
  TComponent::AfterConstruction();
  // The parameter collection exists from here on. Disconnect uses it without a null check, so
  // nothing may connect or disconnect the component before construction has finished.
  params_ = CreateParamsObject();
}

// Teardown runs to its end even when unpreparing fails: the first exception is kept, the remaining
// steps are done, and it is thrown again last. A later failure of the inherited step is reported
// only when there was no earlier one.
void TCustomDASQL::BeforeDestruction() {
  std::exception_ptr failure;
  try {
    // Comes first because giving back the prepared statement's use needs the connection and the
    // transaction, which are let go below.
    UnPrepare();
  } catch (...) {
    failure = std::current_exception();
  }
  TCustomDAConnection* conn = ActiveConnection();
  if (conn != nullptr) conn->UnRegisterClient(this);
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  FreeICommand();
  if (conn != nullptr && conn->GetSQLMonitorClass() != nullptr)
    conn->GetSQLMonitorClass()->ObjectDestroyed(this);
  connection_ = nullptr;
  transaction_ = nullptr;
  try {
    TComponent::BeforeDestruction();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TCustomDASQL::Loaded() {
  TComponent::Loaded();
  created_in_design_ = false;
}

TOwned<TDAParams> TCustomDASQL::CreateParamsObject() { return MakeOwned<TDAParams>(this); }

// ---- Connection and transaction ------------------------------------------------------------------

TCustomDAConnection* TCustomDASQL::ActiveConnection() const { return connection_; }

void TCustomDASQL::SetConnection(TCustomDAConnection* value) {
  if (value == connection_ && value == ActiveConnection()) return;
  if (TCustomDAConnection* used = ActiveConnection()) {
    // Must run while connection_ still holds the old connection, since UnPrepare returns its use
    // through ActiveConnection.
    Disconnect(true);
    used->UnRegisterClient(this);
  }
  connection_ = value;
  if (value != nullptr) {
    value->RegisterClient(this, MakeMethod<&TCustomDASQL::ConnectChangeEvent>(this));
    // A text set without a connection gets its command and its parameters now.
    if (params_need_scan_) ScanForParams();
    if (command_ != nullptr) {
      // The new connection may need another command class, in which case CheckICommand replaces
      // the command. Without a server connection the present command stays and is merely detached;
      // BeginConnection repeats the check later.
      if (value->ServerConnection() != nullptr) CheckICommand();
      if (command_ != nullptr) command_->SetConnection(value->ServerConnection());
    }
  } else if (command_ != nullptr) {
    command_->SetConnection(nullptr);
  }
}

void TCustomDASQL::SetTransaction(TDATransaction* value) {
  if (value == transaction_) return;
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  // The command isn't told here. BeginConnection hands it the transaction in use at its next
  // start.
  transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TCustomDASQL::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The transaction is going away, so the pointer is simply cleared and no notification is
  // withdrawn.
  if (operation == opRemove && component == transaction_) transaction_ = nullptr;
}

void TCustomDASQL::ForgetTransaction(TDATransaction* transaction) {
  if (transaction == transaction_) SetTransaction(nullptr);
}

// The component's own transaction counts only where the connection supports several; otherwise, or
// when none is set, the connection's transaction is used. Null without a connection.
TDATransaction* TCustomDASQL::UsedTransaction() const {
  TCustomDAConnection* conn = ActiveConnection();
  if (conn == nullptr) return nullptr;
  if (conn->IsMultipleTransactionsSupported()) {
    if (TDATransaction* own = GetTransaction()) return own;
  }
  return conn->UsedTransaction();
}

// Makes the connection, the command and the transaction ready for work. With counted set it takes
// one use of the connection and of the transaction, which EndConnection returns; without it, it
// only connects and starts what isn't active yet, and no EndConnection may follow.
void TCustomDASQL::BeginConnection(bool counted) {
  TCustomDAConnection* conn = ActiveConnection();
  if (conn == nullptr) DatabaseError(SConnectionNotDefined, this);
  if (counted) {
    conn->AcquireConnection();
  } else if (!conn->Connected()) {
    conn->Connect();
  }
  TDATransaction* counted_transaction = nullptr;
  try {
    CheckICommand();
    if (command_->GetConnection() != conn->ServerConnection())
      command_->SetConnection(conn->ServerConnection());
    if (conn->IsMultipleTransactionsSupported()) {
      TDATransaction* tr = UsedTransaction();
      if (tr == nullptr) DatabaseError(STransactionNotAssigned, this);
      if (counted) {
        tr->AutoStart();
        // Set after AutoStart has succeeded, so that a start that throws isn't released in the
        // handler below.
        counted_transaction = tr;
      } else if (!tr->Active()) {
        tr->StartTransaction();
      }
      command_->SetTransaction(tr->ServerTransaction());
    }
  } catch (...) {
    // A failed start leaves no use behind.
    if (counted_transaction != nullptr) counted_transaction->Release();
    if (counted) conn->ReleaseConnection();
    throw;
  }
}

void TCustomDASQL::EndConnection() {
  TCustomDAConnection* conn = ActiveConnection();
  if (conn == nullptr) return;
  if (conn->IsMultipleTransactionsSupported()) {
    // Released before the connection, in the reverse order of BeginConnection.
    if (TDATransaction* tr = UsedTransaction()) tr->Release();
  }
  conn->ReleaseConnection();
}

void TCustomDASQL::ConnectChange(TObject*, bool connecting) {
  TCustomDAConnection* conn = ActiveConnection();
  if (connecting) {
    if (command_ != nullptr && conn != nullptr) command_->SetConnection(conn->ServerConnection());
    return;
  }
  Disconnect(true);
}

void TCustomDASQL::Disconnect(bool) {
  // Goes first, while the connection can still take back the use that the prepared statement
  // holds.
  UnPrepare();
  // Large values held by parameters let go of the server's handles.
  params_->DisconnectObjects();
  TCustomDAConnection* conn = ActiveConnection();
  if (conn != nullptr && conn->Options()->DisconnectedMode()) proc_call_described_ = false;
}

void TCustomDASQL::RebindServerConnection(TDalConnection* connection) {
  if (command_ != nullptr) command_->SetConnection(connection);
}

// A prepared command blocks only between runs. During a run executing_ is set, and InternalExecute
// can repeat the execution after a failover.
bool TCustomDASQL::BlocksReconnect() const { return Prepared() && !Executing(); }

// ---- The server command --------------------------------------------------------------------------

void TCustomDASQL::CheckICommand() {
  // Keeps the command if its class is the one the connection asks for, and otherwise makes a new
  // one. Without a connection the command is dropped and command_ ends up null, so a caller that
  // may have no connection has to test it.
  TCustomDAConnection* conn = ActiveConnection();
  if (conn != nullptr && command_ != nullptr && command_->ClassType() == conn->CommandClass()) return;
  FreeICommand();
  CreateICommand();
}

void TCustomDASQL::CreateICommand() {
  TCustomDAConnection* conn = ActiveConnection();
  SetICommand(conn != nullptr ? conn->CreateServerCommand() : nullptr);
}

void TCustomDASQL::FreeICommand() { command_.reset(); }

void TCustomDASQL::SetICommand(TDalCommand* command) {
  if (command != command_.get()) command_.reset(command);
  if (command == nullptr) return;
  command->SetConnection(connection_ != nullptr ? connection_->ServerConnection() : nullptr);
  // Just the component's own transaction is known here. Where the connection supports several,
  // BeginConnection replaces it with the one really used.
  command->SetTransaction(transaction_ != nullptr ? transaction_->ServerTransaction() : nullptr);
  // SetAutoCommit, SetParamCheck and SetStoredProcName may have run while there was no command,
  // when SetCommandProp does nothing, so a new command receives the stored values here.
  command->SetProp(prAutoCommit, auto_commit_);
  command->SetAfterExecute(MakeMethod<&TCustomDASQL::CommandAfterExecute>(this));
  TComponent* owner = Owner();
  command->SetComponent(Is<TCustomDADataSet>(owner) || Is<TCustomDAConnection>(owner) ? owner : this);
  command->SetProp(prScanParams, param_check_ || ComponentState().Contains(csDesigning));
  command->SetProp(prStoredProc, !stored_proc_name_.empty());
  // The parser class has to be in place before SetICommandSQL, whose text goes through the macro
  // expansion.
  macros_->SetParserClass(command->CommandClass()->GetParserClass());
  SetICommandSQL();
  // A text set while there was no command to scan it is scanned now.
  if (params_need_scan_) ScanForParams();
}

void TCustomDASQL::SetICommandSQL() {
  const String text = sql_->Count() > 0 ? ExpandedSQL() : String();
  if (disable_scan_params_) {
    // The scan is switched off for this one text and on again on both ways out; otherwise the
    // command would go on ignoring the parameters of later texts.
    command_->SetProp(prDisableParamScan, true);
    try {
      command_->SetSQL(text);
    } catch (...) {
      command_->SetProp(prDisableParamScan, false);
      throw;
    }
    command_->SetProp(prDisableParamScan, false);
  } else {
    command_->SetSQL(text);
  }
  // Reached only when the command took the text. After an exception the flag keeps its value, so a
  // pending text is offered again by the next prepare or execution.
  sql_pending_ = false;
}

void TCustomDASQL::SetCommandProp(Integer prop, const Variant& value) {
  if (command_ != nullptr) command_->SetProp(prop, value);
}

bool TCustomDASQL::GetNonBlocking() const { return async_execution_; }

TFieldTypeMapClass TCustomDASQL::GetFieldTypeMapClass() const {
  return FieldTypeMapClassOf<TDAFieldTypeMap>();
}

// ---- Settings ------------------------------------------------------------------------------------

void TCustomDASQL::SetAutoCommit(bool value) {
  auto_commit_ = value;
  SetCommandProp(prAutoCommit, value);
}

void TCustomDASQL::SetAsyncExecution(bool value) {
  if (value == async_execution_) return;
  async_execution_ = value;
  SetCommandProp(prNonBlocking, value);
}

void TCustomDASQL::SetArrayRowCount(Integer value) {
  array_row_count_ = value;
  SetCommandProp(prBatchIters, value);
}

void TCustomDASQL::SetArrayOffset(Integer value) {
  array_offset_ = value;
  SetCommandProp(prBatchOffset, value);
}

void TCustomDASQL::SetStoredProcName(const String& value) {
  stored_proc_name_ = value;
  SetCommandProp(prStoredProc, !value.empty());
  // A description belongs to one procedure name, so a call made for the previous name no longer
  // counts as described.
  proc_call_described_ = false;
}

void TCustomDASQL::SetParamCheck(bool value) {
  param_check_ = value;
  // At design time parameters are scanned whatever the setting. Switching the check off leaves the
  // existing parameters as they are.
  const bool effective = value || ComponentState().Contains(csDesigning);
  SetCommandProp(prScanParams, effective);
  if (effective) ScanForParams();
}

void TCustomDASQL::SetMacros(const TMacros* value) { macros_->Assign(value); }

// ---- Text, macros and parameters -----------------------------------------------------------------

void TCustomDASQL::SetSQL(const TStrings* value) {
  const String text = value != nullptr ? value->Text() : String();
  // An equal text stops here, because the change event would unprepare the statement and rebuild
  // the parameters for nothing. A null value counts as empty text.
  if (text == sql_->Text()) return;
  sql_->SetText(text);
}

void TCustomDASQL::SetSQLText(const String& text) { sql_->SetText(text); }

// Changes the text without touching the parameters or the procedure name, for calls the component
// builds itself. SQLChanged still unprepares and scans the macros, but the caller must pass the
// text on to the command. Restoring the saved flag, rather than clearing it, keeps an outer lock
// in force.
void TCustomDASQL::SetSQLLocked(const String& text) {
  const bool saved = lock_sql_change_;
  lock_sql_change_ = true;
  try {
    sql_->SetText(text);
  } catch (...) {
    lock_sql_change_ = saved;
    throw;
  }
  lock_sql_change_ = saved;
}

String TCustomDASQL::ExpandedSQL() const {
  String text = TrimSQL(sql_->Text());
  // Works on a copy: sql_ keeps the macros unexpanded, so a changed macro value can be applied to
  // the same text again.
  if (macros_->Count() > 0) macros_->Expand(text);
  return text;
}

void TCustomDASQL::SQLChanged(TObject*) {
  // The prepared statement belongs to the old text, and its use of the connection must be given
  // back before that text is replaced in the command.
  UnPrepare();
  executed_ = false;
  if (!disable_scan_macros_) ScanMacros();
  if (lock_sql_change_) return;
  // Stays set if the scan finds no command. SetICommandSQL clears it once a command has accepted
  // the text.
  sql_pending_ = true;
  ScanForParams();
  // A text set from outside ends the procedure call mode. Texts the component builds itself return
  // above, under the lock, and keep the name.
  SetStoredProcName(String());
}

void TCustomDASQL::MacrosChanged(TMacros*, TMacro*) {
  const bool saved = disable_scan_macros_;
  // A macro change alters the expanded text, so it is handled like a text change, but the macros
  // must not be scanned again while their own collection is reporting the change.
  disable_scan_macros_ = true;
  try {
    SQLChanged(this);
  } catch (...) {
    disable_scan_macros_ = saved;
    throw;
  }
  disable_scan_macros_ = saved;
}

void TCustomDASQL::ScanMacros() { macros_->Scan(sql_->Text()); }

void TCustomDASQL::ScanForParams() {
  const TDalCommand* before = command_.get();
  // Cleared before CheckICommand, because a newly made command passes through SetICommand, which
  // would start a second scan while the flag is set.
  params_need_scan_ = false;
  CheckICommand();
  if (command_ == nullptr) {
    params_need_scan_ = true;
    return;
  }
  // A command just made by CheckICommand got its text in SetICommand; one that was kept still
  // holds the old text.
  if (command_.get() == before) SetICommandSQL();
  if (!(param_check_ || ComponentState().Contains(csDesigning)) || disable_scan_params_) return;
  // CreateParams rebuilds the collection from the command's descriptions, so the values already
  // entered are held in a copy meanwhile.
  TDAParams saved;
  saved.Assign(params_.get());
  // CreateParams may be replaced, so the values are put back here.
  CreateParams();
  params_->AssignValues(&saved);
}

// The settings are filled in afresh at each call, since the command, the connection and its
// options may have changed since the last one. The result is the component's single binding
// object, not a new one.
TDAParamBinding& TCustomDASQL::Binding() {
  TCustomDAConnection* conn = ActiveConnection();
  binding_->Command = command_.get();
  binding_->Params = params_.get();
  binding_->TypeMap = GetFieldTypeMapClass();
  binding_->ConvertEOL = conn != nullptr && conn->ConvertEOL();
  binding_->UnknownParamsAreInOut = UnknownParamsAreInOut();
  binding_->ConvertEOLForBlob = ConvertEOLForBlob();
  binding_->ArrayRowCount = array_row_count_;
  binding_->ArrayOffset = array_offset_;
  return *binding_;
}

// Needs a command: ScanForParams tests for one first, and CreateProcCall gets one from
// BeginConnection.
void TCustomDASQL::CreateParams() { Binding().AssignParamsFromDescs(params_.get(), command_->Params()); }

void TCustomDASQL::CreateParamsFromServer() { Binding().CreateParamsFromServer(false); }

void TCustomDASQL::WriteParams(bool writeValues) { Binding().WriteParams(writeValues); }

void TCustomDASQL::ReadParamValues() {
  Assert(command_ != nullptr, "ReadParamValues without a command");
  Binding().ReadParamValues();
}

void TCustomDASQL::AssignParamDesc(TParamDesc* desc, TDAParam* param) {
  // The cast holds because binding_ is created as a TBinding in the constructor. The Base call
  // ends the round trip from the binding through this operation.
  static_cast<TBinding&>(Binding()).BaseAssignParamDesc(desc, param);
}

void TCustomDASQL::AssignParamDescValue(TParamDesc* desc, TDAParam* param) {
  static_cast<TBinding&>(Binding()).BaseAssignParamDescValue(desc, param);
}

void TCustomDASQL::AssignParam(TDAParam* param, TParamDesc* desc) {
  static_cast<TBinding&>(Binding()).BaseAssignParam(param, desc);
}

void TCustomDASQL::AssignParamValue(TDAParam* param, TParamDesc* desc) {
  static_cast<TBinding&>(Binding()).BaseAssignParamValue(param, desc);
}

TDAParam* TCustomDASQL::FindParam(const String& name) const { return params_->FindParam(name); }

TDAParam* TCustomDASQL::ParamByName(const String& name) const { return params_->ParamByName(name); }

TDAParam* TCustomDASQL::FindResultParam() const {
  TDAParam* result = nullptr;
  for (Integer i = 0; i < params_->Count(); ++i) {
    // The loop doesn't stop at a match, so with several result parameters the last one is
    // returned; null when there is none.
    if (params_->Items(i)->ParamType() == ptResult) result = params_->Items(i);
  }
  return result;
}

// ---- Prepare, execute ----------------------------------------------------------------------------

bool TCustomDASQL::Prepared() const { return command_ != nullptr && command_->GetPrepared(); }

void TCustomDASQL::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

bool TCustomDASQL::Executing() const { return executing_; }

Integer TCustomDASQL::RowsAffected() const {
  Variant value;
  // Gives 0 until a run has succeeded, again after a text change, which resets executed_, and when
  // the command can't report a count.
  if (command_ == nullptr || !executed_ || !command_->GetProp(prRowsAffected, value)) return 0;
  return VarToInteger(value);
}

bool TCustomDASQL::TraceWanted() const {
  if (trace_suppressed_) return false;
  TCustomDAConnection* conn = ActiveConnection();
  // A monitor class is required in either case; debug_ then asks for tracing even when no monitor
  // is present.
  return conn != nullptr && conn->GetSQLMonitorClass() != nullptr &&
         (conn->GetSQLMonitorClass()->HasMonitor() || debug_);
}

void TCustomDASQL::TracePrepare(bool start, Integer& eventId) {
  if (TraceWanted())
    ActiveConnection()->GetSQLMonitorClass()->SQLPrepare(this, ExpandedSQL(), start, eventId, params_.get());
}

void TCustomDASQL::TraceExecute(bool start, Integer& eventId) {
  if (TraceWanted())
    ActiveConnection()->GetSQLMonitorClass()->SQLExecute(this, ExpandedSQL(), start, eventId, String(),
                                                         params_.get());
}

void TCustomDASQL::Prepare() {
  if (Prepared()) return;
  // This use is kept after success and lasts as long as the statement is prepared. UnPrepare
  // returns it, and executions in between take their own on top.
  BeginConnection(true);
  try {
    Integer eventId = 0;
    TracePrepare(true, eventId);
    InternalPrepare();
    Variant described;
    // Some commands know their parameters only after preparing, so the collection is then rebuilt
    // from what the server described.
    if (command_->GetProp(prParamsFromServer, described) && VarToBoolean(described)) CreateParamsFromServer();
    TracePrepare(false, eventId);
  } catch (...) {
    // Not prepared: the use is not kept.
    EndConnection();
    throw;
  }
}

void TCustomDASQL::InternalPrepare() {
  if (sql_pending_) SetICommandSQL();
  // Hands over the descriptions without values, before the command prepares; the values follow at
  // execution.
  WriteParams(false);
  command_->Prepare();
}

void TCustomDASQL::UnPrepare() {
  // Makes repeated calls harmless: the use is returned only for a statement that is really
  // prepared.
  if (!Prepared()) return;
  try {
    InternalUnPrepare();
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
}

void TCustomDASQL::InternalUnPrepare() { command_->Unprepare(); }

void TCustomDASQL::DoBeforeExecute() {
  if (BeforeExecute) BeforeExecute(this);
}

void TCustomDASQL::ExecuteIterations(Integer iters, Integer offset) {
  // A call made while a run is in progress is ignored without an error.
  if (Executing()) return;
  array_row_count_ = iters;
  array_offset_ = offset;
  BeginConnection(true);
  // Tells who still has to return the use: normally DoAfterExecute, otherwise this method. Whoever
  // does it clears the flag first, so the use is returned once.
  execute_use_held_ = true;
  const bool nonBlocking = GetNonBlocking();
  // A non-blocking run ends its cursor in DoAfterExecute, because this method may return before
  // the command has finished.
  const bool wait = change_cursor_ && !nonBlocking;
  try {
    Integer eventId = 0;
    TraceExecute(true, eventId);
    if (change_cursor_) {
      if (nonBlocking) {
        CallCursorHook(kAsyncCursor);
      } else {
        CallBeginWaitHook();
      }
    }
    // The event comes before WriteParams, so values that its handler sets still take part in this
    // run.
    DoBeforeExecute();
    WriteParams(true);
    CheckSQL(iters);
    InternalExecute(iters, offset);
    if (wait) CallEndWaitHook();
    TraceExecute(false, eventId);
  } catch (...) {
    if (wait) CallEndWaitHook();
    if (execute_use_held_) {
      execute_use_held_ = false;
      EndConnection();
    }
    throw;
  }
  // A command that did not report its end must not keep the connection in use.
  if (execute_use_held_ && !nonBlocking) {
    execute_use_held_ = false;
    EndConnection();
  }
}

void TCustomDASQL::InternalExecute(Integer iters, Integer offset) {
  TCustomDAConnection* conn = ActiveConnection();
  const bool localFailover = conn != nullptr && conn->Options()->LocalFailover();
  TOperationScope operation(localFailover ? conn : nullptr, clExecute, true);
  for (;;) {
    executing_ = true;
    try {
      // One iteration at offset 0 can still be a batch: if the first parameter holds an array of 3
      // values, GetValueCount gives 3 and ExecuteBatch is called.
      if (iters != 1 || offset != 0 || (params_->Count() > 0 && params_->GetValueCount() > 1)) {
        command_->ExecuteBatch(iters, offset);
      } else {
        // An earlier batch, or SetArrayRowCount and SetArrayOffset, may have left other counts in
        // the command, so a plain run sets them back.
        command_->SetProp(prBatchIters, 1);
        command_->SetProp(prBatchOffset, 0);
        command_->Execute();
      }
      executing_ = false;
      return;
    } catch (const EFailOver& error) {
      executing_ = false;
      // Only a connection lost during execution is repeated. The loop has no limit of its own and
      // ends with a successful run or with an exception.
      if (error.ConnLostCause() != clExecute || conn == nullptr) throw;
      conn->ResumeTransactions();
      // The failed run gave its use back: the repeat takes one again.
      if (!execute_use_held_) {
        // The flag is set after BeginConnection succeeds. If it throws, nothing is held and
        // ExecuteIterations has nothing to return.
        BeginConnection(true);
        execute_use_held_ = true;
      }
    } catch (...) {
      executing_ = false;
      throw;
    }
  }
}

// Finishes a run, failed or not. Values are read back while the command and connection are still
// in use, the transaction decides on its commit before the use is returned, and the event comes
// last.
void TCustomDASQL::DoAfterExecute(bool result) {
  TCustomDAConnection* conn = ActiveConnection();
  if (result) {
    executed_ = true;
    ReadParamValues();
    Variant id;
    TDalConnection* server = conn != nullptr ? conn->ServerConnection() : nullptr;
    // The former value stays when the server connection reports none.
    if (server != nullptr && server->GetProp(prReserved35, id)) inserted_row_id_ = VarToInt64(id);
  }
  if (change_cursor_ && GetNonBlocking()) CallEndWaitHook();
  if (conn != nullptr && conn->IsMultipleTransactionsSupported()) {
    // Automatic commit needs the setting of both the connection and this component.
    if (TDATransaction* tr = UsedTransaction()) tr->AutoCommit(conn->AutoCommit() && auto_commit_);
  }
  if (execute_use_held_) {
    execute_use_held_ = false;
    EndConnection();
  }
  if (AfterExecute) AfterExecute(this, result);
}

// Brings the command's text up to date before a run. A procedure call is rebuilt only for a single
// iteration, and if the rebuilt text equals the present one, the prepared statement stays usable.
void TCustomDASQL::CheckSQL(Integer iters) {
  if (sql_pending_) SetICommandSQL();
  const String before = command_->UserSQL();
  const bool wasPrepared = Prepared();
  if (iters != 1 || stored_proc_name_.empty() || !NeedRecreateProcCall()) return;
  const String text = command_->MakeStoredProcCall(stored_proc_name_, sql_->Count() == 0);
  if (text == before) return;
  // Explicit because an empty text skips SetSQLLocked, whose change event would otherwise
  // unprepare. The statement is prepared again below, so the caller finds it in the state it left.
  if (wasPrepared) UnPrepare();
  if (!text.empty()) SetSQLLocked(text);
  // ExecuteIterations has already written the parameter values, and they must survive the change
  // of text.
  command_->SetSQLKeepingParams(text);
  if (wasPrepared) Prepare();
}

bool TCustomDASQL::NeedDescribeProc() {
  CheckICommand();
  // No provider of ours asks for a described call on its own.
  return false;
}

void TCustomDASQL::CreateProcCall(const String& name, bool needDescribe, bool isQuery) {
  if (name.empty()) DatabaseError(SStoredProcNameNotDefined, this);
  SetStoredProcName(name);
  BeginConnection(true);
  try {
    String text;
    if (needDescribe) {
      // With a description the command's parameters come first and the component's collection is
      // built from them.
      text = command_->MakeStoredProcCall(name, true);
      CreateParams();
    } else if (NeedDescribeProc()) {
      text = command_->MakeStoredProcCall(name, true);
      WriteParams(false);
    } else {
      // Without a description the order is reversed: the component's parameters are written first,
      // so that the call can be formed from them.
      WriteParams(false);
      text = command_->MakeStoredProcCall(name, false);
    }
    SetSQLLocked(text);
    // The command holds the call, with the parameters it has.
    if (command_->UserSQL() != ExpandedSQL()) command_->SetSQLKeepingParams(ExpandedSQL());
    sql_pending_ = false;
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
  stored_proc_is_query_ = isQuery;
  // Set only after everything succeeded. SetStoredProcName cleared it above, so a failed attempt
  // leaves the call marked as not described.
  proc_call_described_ = true;
}

// ---- Copying -------------------------------------------------------------------------------------

void TCustomDASQL::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TCustomDASQL*>(dest);
  if (target == nullptr) {
    TComponent::AssignTo(dest);
    return;
  }
  // The connection and the parameter check go before the text, so that its scan uses the right
  // command and setting.
  target->SetConnection(connection_);
  target->SetParamCheck(param_check_);
  target->SetSQL(sql_.get());
  target->SetMacros(macros_.get());
  // Follows the text, whose scan may have rebuilt the target's parameters.
  target->params_->Assign(params_.get());
  target->SetDebug(debug_);
  target->SetAutoCommit(auto_commit_);
  // Copied after the text because SQLChanged clears the name.
  target->stored_proc_name_ = stored_proc_name_;
  target->stored_proc_is_query_ = stored_proc_is_query_;
}

}  // namespace halvoy
