// The query dataset: executing, fetching and refreshing.
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParamBinding.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/DbConsts.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

using dataset_detail::TOperationScope;
using dataset_detail::UpdaterOf;

namespace {

// Message ids of the record-set callbacks posted to the main thread.
constexpr Cardinal kMsgAfterExecute = 1;
constexpr Cardinal kMsgFetchEnded = 2;
constexpr Cardinal kMsgAfterFetch = 3;

// Statements whose rows the record set's open reads; the open executes them itself, once.
bool ReturnsRows(TParsedStatementKind kind) {
  return kind == skSelect || kind == skSelectNoFrom || kind == skCursor || kind == skInsertReturning ||
         kind == skUpdateReturning;
}

}  // namespace

void TCustomDADataSet::ExecuteIterations(Integer iters, Integer offset) {
  if (smart_fetch_->Enabled()) DatabaseErrorFmt(SNotInSmartFetchMode, {String("Execute")}, this);
  TCustomDAConnection* conn = GetUsedConnection();
  TOperationScope operation(conn, clExecute, true);
  if (IsExecuting()) return;
  BeginConnection(true);
  execute_use_held_ = true;
  // The execute's own use goes back through DoAfterExecute or the open below; whatever path an
  // error takes, it is given back once.
  auto releaseExecuteUse = [&] {
    if (!execute_use_held_) return;
    execute_use_held_ = false;
    EndConnection();
  };
  try {
    if (Active()) Close();
    for (;;) {
      if (!GetNonBlocking()) CallBeginWaitHook();
      try {
        if (options_->AutoPrepare()) Prepare();
        // Rows the command holds already (a cursor handed to it, a statement prepared as a
        // query) are opened on; the open runs what it must itself.
        if (HasResultSet()) {
          SetCommandProp(prBatchIters, iters);
          SetCommandProp(prBatchOffset, offset);
          OpenFromExecute(false);
          releaseExecuteUse();
          if (!GetNonBlocking()) CallEndWaitHook();
          break;
        }
        DoBeforeExecute();
        if (!options_->LocalMasterDetail() && MasterActive()) BindMasterParams(params_.get());
        if (GetNonBlocking()) CallCursorHook(kBackgroundFetchCursor);
        SendSQL();
        ParamBinding().ArrayRowCount = iters;
        ParamBinding().ArrayOffset = offset;
        WriteParamValues(true);
        if (server_command_->StatementKind() == skNotParsed) server_command_->ParseCurrentSQLType();
        SetCommandProp(prBatchIters, iters);
        SetCommandProp(prBatchOffset, offset);
        Integer eventId = 0;
        const TSQLMonitorMeta* monitor = TracingMonitor();
        if (monitor != nullptr)
          monitor->SQLExecute(this, GetFinalSQL(), true, eventId, String(), params_.get());
        const bool saved = trace_suppressed_;
        trace_suppressed_ = true;
        executing_ = true;
        try {
          if (ReturnsRows(server_command_->StatementKind())) {
            OpenFromExecute(true);
            releaseExecuteUse();
          } else {
            // A provider may report the run before it knows that rows came back: the report waits
            // until that is known, so the statement's end is told once, by the open or here.
            holding_report_ = true;
            report_held_ = false;
            try {
              InternalExecute(iters, offset);
            } catch (...) {
              holding_report_ = false;
              if (std::exchange(report_held_, false)) EndExecute(false);
              throw;
            }
            holding_report_ = false;
            const bool held = std::exchange(report_held_, false);
            // A statement not known to return rows may still have: they are read, not left on
            // the session.
            if (HasResultSet()) {
              OpenFromExecute(true, true);
              releaseExecuteUse();
            } else if (held) {
              EndExecute(true);
            }
          }
        } catch (...) {
          trace_suppressed_ = saved;
          executing_ = false;
          throw;
        }
        trace_suppressed_ = saved;
        executing_ = false;
        if (monitor != nullptr)
          monitor->SQLExecute(this, GetFinalSQL(), false, eventId, String(), params_.get());
        if (!GetNonBlocking()) CallEndWaitHook();
        break;
      } catch (const EFailOver& error) {
        CallEndWaitHook();
        if (error.ConnLostCause() != clExecute || conn == nullptr) throw;
        conn->ResumeTransactions();
      } catch (...) {
        // A failed statement ends the wait it began.
        CallEndWaitHook();
        throw;
      }
    }
  } catch (...) {
    releaseExecuteUse();
    throw;
  }
  releaseExecuteUse();
}

void TCustomDADataSet::OpenFromExecute(bool sent, bool ran) {
  opening_from_execute_ = sent;
  execute_rows_on_session_ = ran;
  try {
    Open();
  } catch (...) {
    opening_from_execute_ = false;
    execute_rows_on_session_ = false;
    throw;
  }
  opening_from_execute_ = false;
  execute_rows_on_session_ = false;
}

void TCustomDADataSet::InternalExecute(Integer iters, Integer offset) {
  record_set_->ExecCommand(iters, offset);
}

bool TCustomDADataSet::IsExecuting() const { return executing_; }

bool TCustomDADataSet::HasResultSet() const {
  return server_command_ != nullptr && server_command_->CommandType() == ckResultSet;
}

void TCustomDADataSet::DoBeforeExecute() {
  if (BeforeExecute) BeforeExecute(this);
}

void TCustomDADataSet::AutoCommitAfterExecute() {
  TCustomDAConnection* conn = GetUsedConnection();
  if (conn == nullptr || !conn->IsMultipleTransactionsSupported()) return;
  if (TDATransaction* tr = GetUsedTransaction()) tr->AutoCommit(conn->AutoCommit() && auto_commit_);
}

void TCustomDADataSet::DoAfterExecute(bool result) {
  if (result) {
    ReadParamValues();
    ReadRowsAffected(false);
  }
  if (holding_report_) {
    // A failure goes out at once, in place of a success reported before it.
    report_held_ = result;
    if (result) return;
  }
  EndExecute(result);
}

void TCustomDADataSet::EndExecute(bool result) {
  const bool rows = HasResultSet();
  if (result && !rows) {
    Variant value;
    TDalConnection* server = record_set_ != nullptr ? record_set_->GetConnection() : nullptr;
    if (server != nullptr && server->GetProp(prReserved35, value)) last_inserted_id_ = VarToInt64(value);
  }
  if (GetNonBlocking()) {
    if (IsMainThread()) EnableControls();
    CallEndWaitHook();
  }
  if (!rows) AutoCommitAfterExecute();
  if ((!result || !rows) && execute_use_held_) {
    execute_use_held_ = false;
    EndConnection();
  }
  if (record_set_ != nullptr && record_set_->OnAfterExecute && rows && result) return;
  if (AfterExecute) AfterExecute(this, result);
}

// The record set calls this from whatever thread fetches; the dataset's buffers belong to the
// main thread, so from another thread the work is posted there.
void TCustomDADataSet::DoRecordSetAfterExecute(bool result) {
  if (IsMainThread()) {
    RecordSetAfterExecute(result);
    return;
  }
  PostMessage(MakeMethod<&TCustomDADataSet::RecordSetMessage>(this), kMsgAfterExecute, result ? 1 : 0, 0);
}

void TCustomDADataSet::DoAfterFetchFromThread() {
  if (IsMainThread()) {
    BackgroundFetchEnded();
    return;
  }
  PostMessage(MakeMethod<&TCustomDADataSet::RecordSetMessage>(this), kMsgFetchEnded, 0, 0);
}

void TCustomDADataSet::RecordSetMessage(TMessage& message) {
  if (message.Msg == kMsgAfterExecute) {
    RecordSetAfterExecute(message.WParam != 0);
  } else if (message.Msg == kMsgFetchEnded) {
    BackgroundFetchEnded();
  } else if (message.Msg == kMsgAfterFetch) {
    DoAfterFetch();
  }
}

void TCustomDADataSet::RecordSetAfterExecute(bool result) {
  if (result) ReadParamValues();
  if (GetNonBlocking()) {
    if (!result) {
      Close();
    } else if (Active()) {
      Resync({});
    }
    if (!(result && fetch_all_)) CallEndWaitHook();
    EnableControls();
  }
  if (!result) {
    if (execute_use_held_) {
      execute_use_held_ = false;
      EndConnection();
    }
    if (!HasResultSet()) AutoCommitAfterExecute();
  }
  if (AfterExecute) AfterExecute(this, result);
}

void TCustomDADataSet::BackgroundFetchEnded() {
  if (GetNonBlocking()) CallEndWaitHook();
  if (!Trim(IndexFieldNames()).empty() && Active()) Resync({});
}

void TCustomDADataSet::DoBeforeFetch(bool& cancel) {
  if (!GetNonBlocking()) CallBeginWaitHook();
  if (BeforeFetch) BeforeFetch(this, cancel);
  fetch_canceled_ = cancel;
  // A block read later than the open may be read again after a lost session; inside an open or
  // a refresh that operation repeats itself.
  TCustomDAConnection* conn = GetUsedConnection();
  if (!cancel && !fetch_operation_ && conn != nullptr && conn->OperationCount() == 0 && IsMainThread() &&
      record_set_->CanReexecuteFetch()) {
    conn->PushOperation(clRefresh, conn->IsFailOverAllowed());
    fetch_operation_ = conn->OperationCount() > 0;
  }
}

bool TCustomDADataSet::FetchFailOver() {
  if (!fetch_operation_) return false;
  if (TCustomDAConnection* conn = GetUsedConnection()) conn->ResumeTransactions();
  return true;
}

void TCustomDADataSet::DoAfterFetch() {
  // A fetch thread's report fires the event and gives the connection use back on the main thread.
  if (!IsMainThread()) {
    PostMessage(MakeMethod<&TCustomDADataSet::RecordSetMessage>(this), kMsgAfterFetch, 0, 0);
    return;
  }
  if (fetch_operation_) {
    fetch_operation_ = false;
    if (TCustomDAConnection* conn = GetUsedConnection()) conn->PopOperation();
  }
  if (!GetNonBlocking()) CallEndWaitHook();
  if (!fetch_all_ || (server_command_ != nullptr && server_command_->GetCursorState() == csFetched)) {
    if (AfterFetch) AfterFetch(this);
  }
  if (record_set_ != nullptr && record_set_->IsCursorDone() && open_use_held_) {
    open_use_held_ = false;
    EndConnection();
  }
}

void TCustomDADataSet::DoAfterScroll() {
  if (fetch_canceled_.exchange(false)) {
    Resync({});
  }
  TMemDataSet::DoAfterScroll();
}

bool TCustomDADataSet::IsFetchComplete() const {
  if (server_command_ == nullptr) return false;
  const TCommandCursorState state = server_command_->GetCursorState();
  if (state > csFetchingAll) return true;
  if (!Active()) return false;
  return state == csInactive;
}

Integer TCustomDADataSet::GetRecordCount() const {
  if (record_set_ == nullptr || IsFetchComplete() || !options_->QueryRecCount() ||
      record_count_on_server_ == 0)
    return TMemDataSet::GetRecordCount();
  // The rows shown (a local filter or local deletes count) and those the server has not sent yet.
  return TMemDataSet::GetRecordCount() + record_count_on_server_ - record_set_->RowsFetched();
}

void TCustomDADataSet::SetFetchAll(bool value) {
  // A derived dataset may report the record set's own value, which can differ from the stored one.
  if (value == fetch_all_ && value == GetFetchAll()) return;
  if (value) SetUniDirectional(false);
  fetch_all_ = value;
  SetRecordSetProp(prFetchAll, value);
  if (value && Active() && record_set_ != nullptr) {
    record_set_->FetchAll();
    Resync({});
  }
}

void TCustomDADataSet::SetBackgroundFetch(bool value) {
  if (value == background_fetch_) return;
  background_fetch_ = value;
  SetCommandProp(prNonBlocking, value);
}

void TCustomDADataSet::InternalLast() {
  if (record_set_ != nullptr && !IsFetchComplete()) record_set_->FetchAll();
  TMemDataSet::InternalLast();
}

TDalCursor* TCustomDADataSet::GetCursor() const {
  return server_command_ != nullptr ? server_command_->GetCursor() : nullptr;
}

void TCustomDADataSet::SetCursor(TDalCursor* cursor) {
  if (cursor == GetCursor()) return;
  CheckConnected();
  Close();
  UnPrepare();
  FieldDefs()->SetUpdated(false);
  CheckRecordSet();
  server_command_->SetCursor(cursor);
  server_command_->SetCommandType(ckResultSet);
  cursor_handed_ = cursor != nullptr;
  opening_from_execute_ = false;
}

void TCustomDADataSet::BeginInfoOpen(TInfoOpenState& state, bool force) {
  state = {Active(), debug_, fetch_all_, fetch_rows_};
  if (!force && Active()) return;
  debug_ = false;
  SetFetchAll(false);
  Close();
  SetFetchRows(1);
  try {
    Execute();
  } catch (...) {
    // Only the fields were wanted: the state goes back and the error is not reported.
    try {
      EndInfoOpen(state, true);
    } catch (...) {
    }
  }
}

void TCustomDADataSet::EndInfoOpen(const TInfoOpenState& state, bool restore) {
  debug_ = state.Debug;
  SetFetchAll(state.FetchAll);
  if (!restore) return;
  if (fetch_rows_ != state.FetchRows) {
    Close();
    SetFetchRows(state.FetchRows);
  }
  SetActive(state.Active);
}

void TCustomDADataSet::BreakExec() {
  if (record_set_ == nullptr) return;
  server_command_->BreakExec();
  record_set_->BreakFetch();
}

bool TCustomDADataSet::LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, Integer options,
                                    bool savePos) {
  if (GetNonBlocking() && record_set_ != nullptr) record_set_->WaitForFetch();
  return TMemDataSet::LocateRecord(std::move(keyFields), std::move(keyValues), options, savePos);
}

bool TCustomDADataSet::GetNextRecord() {
  const bool ok = TMemDataSet::GetNextRecord();
  // The spare after the window's last buffer holds the row that scrolled out.
  if (ok && TrackReferences() && CurrentRecord() == BufferCount() - 1)
    ReleaseBufferRef(Buffers(CurrentRecord() + 1), true);
  return ok;
}

bool TCustomDADataSet::GetPriorRecord() {
  const bool ok = TMemDataSet::GetPriorRecord();
  if (ok && TrackReferences() && smart_fetch_->Enabled() && smart_fetch_->LiveBlock() && CurrentRecord() == 0)
    ReleaseBufferRef(Buffers(BufferedRecordCount()), true);
  return ok;
}

void TCustomDADataSet::InternalRefresh() {
  TCustomDAConnection* conn = GetUsedConnection();
  TOperationScope operation(conn, clRefresh, conn != nullptr && conn->IsFailOverAllowed());
  // The key of the current record, to come back to it among the new rows.
  std::vector<TField*> keyFields;
  Variant keyValues;
  bool first = true;
  for (;;) {
    BeginConnection(true);
    try {
      record_set_->SetDoNotFetchPrefetchedFields(true);
      if (first) {
        first = false;
        RememberCurrentKey(keyFields, keyValues);
      }
      ReadRecordCountOnServer();
      Integer eventId = 0;
      const TSQLMonitorMeta* monitor = TracingMonitor();
      if (monitor != nullptr)
        monitor->SQLExecute(this, GetFinalSQL(), true, eventId, "Refresh", params_.get());
      CallBeginWaitHook();
      DoBeforeExecute();
      try {
        WriteParamValues(true);
        TMemDataSet::InternalRefresh();
      } catch (...) {
        CallEndWaitHook();
        throw;
      }
      CallEndWaitHook();
      if (monitor != nullptr)
        monitor->SQLExecute(this, GetFinalSQL(), false, eventId, "Refresh", params_.get());
      affected_row_count_ = -1;
      // The key is found among the keys smart fetch holds, without reading the rows before it by
      // key. Reading on to it may find the session gone too: then the whole refresh runs again.
      if (keyFields.empty() || VarIsEmpty(keyValues) || !Locate(keyFields, keyValues, {})) {
        InternalFirst();
      } else {
        // Filling the window around the found row moved the cursor past it; the refresh's own
        // resync reads the row under the cursor.
        CursorPosChanged();
        UpdateCursorPos();
      }
      record_set_->SetDoNotFetchPrefetchedFields(false);
    } catch (const EFailOver&) {
      record_set_->SetDoNotFetchPrefetchedFields(false);
      EndConnection();
      conn->ResumeTransactions();
      continue;
    } catch (...) {
      record_set_->SetDoNotFetchPrefetchedFields(false);
      EndConnection();
      throw;
    }
    KeepOrReleaseReopenUse();
    break;
  }
}

void TCustomDADataSet::RememberCurrentKey(std::vector<TField*>& keyFields, Variant& keyValues) {
  keyFields.clear();
  keyValues = Variant();
  TFieldDescArray descs;
  record_set_->GetKeyFieldDescs(descs);
  if (descs.empty()) {
    // Without key fields the row is found again by its plain data values.
    TFieldDescArray data;
    record_set_->GetDataFieldDescs(data);
    for (TFieldDesc* desc : data) {
      if (!desc->IsBlob() && !desc->IsObject()) descs.push_back(desc);
    }
  }
  for (TFieldDesc* desc : descs) {
    if (TField* field = FindField(desc->Name())) keyFields.push_back(field);
  }
  if (!keyFields.empty() && !IsEmpty()) {
    keyValues = VarArrayCreate({0, static_cast<Integer>(keyFields.size()) - 1}, varVariant);
    for (std::size_t i = 0; i < keyFields.size(); ++i)
      VarArrayPut(keyValues, keyFields[i]->Value(), {static_cast<Integer>(i)});
  }
}

void TCustomDADataSet::KeepOrReleaseReopenUse() {
  if (open_use_held_ || record_set_->IsCursorDone()) {
    EndConnection();
  } else {
    open_use_held_ = true;
  }
}

void TCustomDADataSet::RefreshDetail(TObject* sender) {
  TMemDataSet::RefreshDetail(sender);
  if (options_->LocalMasterDetail() || !Active()) return;
  DoBeforeRefresh();
  try {
    TCustomDAConnection* conn = GetUsedConnection();
    TOperationScope operation(conn, clRefresh, conn != nullptr && conn->IsFailOverAllowed());
    BeginConnection(true);
    DisableControls();
    try {
      for (;;) {
        CallBeginWaitHook();
        try {
          DoBeforeExecute();
          CheckBrowseMode();
          UpdateCursorPos();
          ReleaseAllBufferRefs();
          WriteParamValues(true);
          ReopenData();
          if (auto* mem = dynamic_cast<TMemData*>(Data()); mem != nullptr && mem->IndexFields().Count() > 0)
            mem->SortItems();
        } catch (const EFailOver&) {
          CallEndWaitHook();
          Resync({});
          First();
          conn->ResumeTransactions();
          continue;
        } catch (...) {
          CallEndWaitHook();
          if (Active()) {
            Resync({});
            First();
          }
          throw;
        }
        CallEndWaitHook();
        Resync({});
        First();
        break;
      }
      ReadRecordCountOnServer();
    } catch (...) {
      EnableControls();
      EndConnection();
      throw;
    }
    EnableControls();
    KeepOrReleaseReopenUse();
    affected_row_count_ = -1;
  } catch (...) {
    DoAfterRefresh();
    throw;
  }
  DoAfterRefresh();
}

void TCustomDADataSet::InternalPost() {
  // A post that fails leaves the edit open, and with it the use its cancel or post gives back.
  const bool holdsUse = EditHoldsConnection();
  TDADataSetUpdater* updater = UpdaterOf(this);
  try {
    if (State() != dsBrowse) TMemDataSet::InternalPost();
  } catch (...) {
    // Putting the user's values back must not hide why the post failed.
    try {
      if (updater != nullptr) updater->UndoReturnedValues();
    } catch (...) {
    }
    throw;
  }
  if (updater != nullptr) updater->EndReturnedValues(true);
  if (holdsUse) EndConnection();
  if (options_->LocalMasterDetail() || !MasterActive() || MasterFields().empty()) return;
  TDataSet* master = MasterSource()->DataSet();
  Integer masterPos = 1;
  Integer detailPos = 1;
  for (;;) {
    const String masterName = NextFieldName(MasterFields(), masterPos);
    const String detailName = NextFieldName(DetailFields(), detailPos);
    if (masterName.empty() || detailName.empty()) return;
    TField* masterField = master->FindField(masterName);
    TField* detailField = FindField(detailName);
    if (masterField == nullptr || detailField == nullptr) continue;
    if (masterField->Value() == detailField->Value()) continue;
    // The record belongs to another master now.
    if (CachedUpdates()) AssertFailed(SMasterDetailWithCachedUpdates);
    if (auto* mem = dynamic_cast<TMemData*>(Data())) mem->RemoveRecord();
    return;
  }
}

void TCustomDADataSet::ReopenData() {
  const bool fullReopen = Data()->IsFullReopen();
  const Integer recordSize = Data()->RecordSize();
  try {
    TMemDataSet::ReopenData();
  } catch (const EFailOver&) {
    throw;
  } catch (...) {
    Close();
    throw;
  }
  if (Data()->RecordSize() != recordSize) {
    Close();
    Open();
  } else if (fullReopen) {
    // The store described its fields anew: their tables and read-only marks are read again.
    if (auto* service = dynamic_cast<TDADataSetService*>(DataSetService())) service->InitExtFieldsInfo();
  }
}

}  // namespace halvoy
