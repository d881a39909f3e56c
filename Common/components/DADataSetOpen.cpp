// The query dataset: preparing, opening and closing.
#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAError.h"
#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParamBinding.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "platform/db/DbConsts.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

using dataset_detail::TOperationScope;

namespace {

// "(length,scale)" with each number only when it counts, the comma only between two numbers.
String SizeText(Integer length, Integer scale) {
  String text;
  if (length > 0) text = IntToStr(Int64{length});
  if (scale > 0) text += (text.empty() ? "" : ",") + IntToStr(Int64{scale});
  return text.empty() ? text : "(" + text + ")";
}

}  // namespace

void TCustomDADataSet::GetFieldDefParams(const TFieldDesc* fieldDesc, TFieldType& fieldType, Integer& size,
                                         Integer& scale, Integer& length) const {
  const auto* desc = AsDalFieldDesc(fieldDesc);
  const TDalMapRule* rule = desc != nullptr ? desc->MapRule() : nullptr;
  if (rule != nullptr) {
    if (const TOnDemandConverter* converter = desc->OnDemandConverter()) {
      fieldType = GetFieldType(converter->DestinationType());
      length = desc->MapLength();
      size = GetFieldDefSize(fieldType, length);
      scale = desc->MapScale();
      return;
    }
    if (!data_type_map_->IgnoreInvalidRules()) {
      const TDBTypeInfo* dbInfo = DBTypeInfos().FindTypeInfo(desc->DBType());
      const String dbText = dbInfo != nullptr ? dbInfo->Name() + SizeText(desc->DBLength(), desc->DBScale())
                                              : "Unknown(" + IntToStr(Int64{desc->DBType()}) + ")";
      const TFieldTypeInfo* fieldInfo =
          data_type_map_->GetFieldTypeInfos().FindTypeInfo(GetFieldType(rule->DataType()));
      const String fieldText = fieldInfo != nullptr
                                   ? fieldInfo->Name() + SizeText(rule->FieldLength(), rule->FieldScale())
                                   : "Unknown(" + IntToStr(Int64{GetFieldType(desc->DataType())}) + ")";
      throw EUnsupportedDataTypeMapping(String(SUnsupportedDataTypeMapping) + "\"" + dbText + "\" to \"" +
                                        fieldText + "\"");
    }
  }
  TMemDataSet::GetFieldDefParams(fieldDesc, fieldType, size, scale, length);
}

void TCustomDADataSet::SendSQL() {
  // The scan at the text's change made the final SQL from the text alone: with the text of the same
  // revision and still nothing added to it, GetFinalSQL would make it again.
  const bool scanned = scanned_sql_revision_ == sql_->Revision() && NothingAddedToText();
  String made;
  if (scanned)
    ReadyFinalSQL();
  else
    made = GetFinalSQL();
  const String& sql = scanned ? scanned_sql_ : made;
  if (sql.empty()) DatabaseError(SNoSQLStatement, this);
  if (sql == sent_sql_ && server_command_->UserSQL() == sql) return;
  record_set_->SetSQL(sql);
  if (scanned)
    sent_sql_ = scanned_sql_;
  else
    sent_sql_ = std::move(made);
}

void TCustomDADataSet::Prepare() {
  if (smart_fetch_->Enabled()) DatabaseErrorFmt(SNotInSmartFetchMode, {String("Prepare")}, this);
  if (Prepared() || Active()) return;
  BeginConnection(true);
  try {
    if (!options_->LocalMasterDetail() && MasterActive()) BindMasterParams(params_.get());
    CallBeginWaitHook();
    struct TEndWait {
      ~TEndWait() { CallEndWaitHook(); }
    } endWait;
    Integer eventId = 0;
    const TSQLMonitorMeta* monitor = TracingMonitor();
    if (monitor != nullptr) monitor->SQLPrepare(this, GetFinalSQL(), true, eventId, params_.get());
    SendSQL();
    WriteParamValues(false);
    data_type_map_->AssignToRules(record_set_->DataTypeMap());
    // A prepare makes the fields: they take the required marks the setting now asks for.
    record_set_->SetProp(prRequiredFields, RequiredFields());
    TMemDataSet::Prepare();
    // A server that describes the statement's parameters gives their types and directions.
    Variant described;
    if (server_command_->GetProp(prParamsFromServer, described) && VarToBoolean(described))
      ParamBinding().CreateParamsFromServer(false);
    if (monitor != nullptr) monitor->SQLPrepare(this, GetFinalSQL(), false, eventId, params_.get());
  } catch (...) {
    EndConnection();
    throw;
  }
}

void TCustomDADataSet::UnPrepare() {
  const bool wasPrepared = Prepared();
  Integer eventId = 0;
  const TSQLMonitorMeta* monitor = wasPrepared ? TracingMonitor() : nullptr;
  if (monitor != nullptr) monitor->SQLUnprepare(this, GetFinalSQL(), true, eventId, params_.get());
  try {
    TMemDataSet::UnPrepare();
  } catch (...) {
    if (wasPrepared) EndConnection();
    throw;
  }
  if (wasPrepared) EndConnection();
  // The updater's statements were prepared for this one's record set.
  if (TDADataSetUpdater* updater = dataset_detail::UpdaterOf(this)) updater->UnprepareUpdateQueries();
  if (record_set_ != nullptr && record_set_->TablesInfo() != nullptr) record_set_->TablesInfo()->Clear();
  if (monitor != nullptr) monitor->SQLUnprepare(this, GetFinalSQL(), false, eventId, params_.get());
}

void TCustomDADataSet::OpenCursor(bool infoQuery) {
  TCustomDAConnection* conn = GetUsedConnection();
  TOperationScope operation(conn, clOpen, conn != nullptr && conn->IsFailOverAllowed());
  prior_key_fields_.clear();
  key_fields_owed_ = false;
  BeginConnection(true);
  open_use_held_ = true;
  try {
    if (!Active()) {
      for (;;) {
        BeforeOpenCursor(infoQuery);
        if (!options_->LocalMasterDetail()) {
          if (MasterActive()) BindMasterParams(params_.get());
        }
        if (!GetNonBlocking()) {
          CallBeginWaitHook();
        } else if (!infoQuery) {
          CallCursorHook(kBackgroundFetchCursor);
          if (IsMainThread()) DisableControls();
        }
        // Rows Execute just asked for, or a cursor handed to the command, need no statement sent.
        // The command's own cursor is no such rows: a provider keeps the kind of its last result.
        const bool pending = opening_from_execute_ || (cursor_handed_ && HasResultSet() && !Prepared());
        if (!pending) DoBeforeExecute();
        try {
          if (!pending) {
            SendSQL();
            WriteParamValues(true);
          }
          ReadRecordCountOnServer();
          data_type_map_->AssignToRules(record_set_->DataTypeMap());
          // The columns' required flags are wanted at the open only when fields take them.
          record_set_->SetProp(prRequiredFields, RequiredFields());
          TMemDataSet::OpenCursor(infoQuery);
        } catch (const EFailOver&) {
          if (GetNonBlocking()) {
            if (IsMainThread()) EnableControls();
            CallEndWaitHook();
          }
          conn->ResumeTransactions();
          continue;
        } catch (...) {
          if (GetNonBlocking()) {
            if (IsMainThread()) EnableControls();
            CallEndWaitHook();
          } else {
            CallEndWaitHook();
          }
          throw;
        }
        if (!GetNonBlocking()) CallEndWaitHook();
        ReadRowsAffected(true);
        processed_param_rows_ = 0;
        AfterOpenCursor(infoQuery);
        break;
      }
    }
    // The open's use stays until the cursor is fetched or closed; a cursor fetched whole during
    // the open has given it back already (DoAfterFetch).
    if (infoQuery && open_use_held_) {
      open_use_held_ = false;
      EndConnection();
    }
  } catch (...) {
    if (open_use_held_) {
      open_use_held_ = false;
      EndConnection();
    }
    throw;
  }
}

void TCustomDADataSet::ReadRecordCountOnServer() {
  record_count_on_server_ = 0;
  // Rows fetched whole at the open are counted by the store itself. The option is asked first: the
  // fetch settings are read from the record set and its command (side-effect free getters).
  if (!options_->QueryRecCount() || (GetFetchAll() && !GetNonBlocking())) return;
  // Rows an execute already has on the session come before any statement sent now; the store
  // counts them.
  if (execute_rows_on_session_) return;
  CheckDataSetService();
  if (auto* service = dynamic_cast<TDADataSetService*>(DataSetService()))
    record_count_on_server_ = service->GetRecCount();
}

void TCustomDADataSet::ReadRowsAffected(bool onOpen) {
  Integer rows = 0;
  if (onOpen) {
    affected_row_count_ = -1;
    if (server_command_->RowsAffectedOnOpen() && server_command_->GetRowsAffected(rows))
      affected_row_count_ = rows;
    return;
  }
  affected_row_count_ = server_command_->GetRowsAffected(rows) ? rows : -1;
  processed_param_rows_ = server_command_->GetParamsProcessed(rows) ? rows : 0;
}

void TCustomDADataSet::InternalOpen() {
  if (Prepared()) {
    for (Integer i = 0; i < FieldCount(); ++i) {
      if (Fields()->Fields(i)->FieldKind() != fkData) {
        record_set_->SetForceInitFieldsOnFetch(true);
        break;
      }
    }
  } else if (options_->AutoPrepare()) {
    Prepare();
  }
  Integer eventId = 0;
  const TSQLMonitorMeta* monitor = TracingMonitor();
  if (monitor != nullptr) monitor->SQLExecute(this, GetFinalSQL(), true, eventId, String(), params_.get());
  BeginConnection(true);
  try {
    TMemDataSet::InternalOpen();
    if (TDADataSetService* service = dataset_detail::DAServiceOf(this)) service->ApplyFieldOptions();
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
  if (monitor != nullptr) monitor->SQLExecute(this, GetFinalSQL(), false, eventId, String(), params_.get());
  SetTrackReferences(uni_directional_ || (smart_fetch_->Enabled() && smart_fetch_->LiveBlock()));
}

void TCustomDADataSet::DoAfterOpen() {
  TMemDataSet::DoAfterOpen();
  prior_table_name_ = PSGetTableName();
}

void TCustomDADataSet::CloseCursor() {
  const bool wasOpen = open_use_held_;
  open_use_held_ = false;
  // An edit closed without a post or a cancel gives back a blob a statement returned into it.
  if (TDADataSetUpdater* updater = dataset_detail::UpdaterOf(this)) updater->EndReturnedValues(false);
  try {
    TMemDataSet::CloseCursor();
  } catch (...) {
    if (wasOpen) EndConnection();
    throw;
  }
  // Statements kept prepared for the closed rows are let go; a lost connection took them already.
  if (TDADataSetUpdater* updater = dataset_detail::UpdaterOf(this)) {
    try {
      updater->UnprepareUpdateQueries();
    } catch (const EDAError& error) {
      if (!error.IsFatalError()) {
        if (wasOpen) EndConnection();
        throw;
      }
    }
  }
  if (Data() == nullptr || !Data()->Prepared() || Data()->IsFieldListVolatile())
    FieldDefs()->SetUpdated(false);
  if (wasOpen) EndConnection();
}

void TCustomDADataSet::InternalClose() {
  try {
    TMemDataSet::InternalClose();
  } catch (const EDAError& error) {
    if (!error.IsFatalError()) {
      if (record_set_ != nullptr && !record_set_->Prepared() && record_set_->TablesInfo() != nullptr)
        record_set_->TablesInfo()->Clear();
      throw;
    }
  }
  if (record_set_ != nullptr && !record_set_->Prepared() && record_set_->TablesInfo() != nullptr)
    record_set_->TablesInfo()->Clear();
  // The next open prepares its fields again: their tables and read-only marks may have changed.
  if (TDADataSetService* service = dataset_detail::DAServiceOf(this)) {
    service->ResetFieldsPrepared();
    service->AfterClose();
  }
}

}  // namespace halvoy
