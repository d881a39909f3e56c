#include "Common/components/DADataSetUpdater.h"

#include <cmath>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDADataSetUpdater, TDataSetUpdater)

namespace {

constexpr const char* kOldPrefix = "OLD_";
// Two date-times this close (in days, about a millisecond) are the same value.
constexpr double kDateTimeTolerance = 1.15e-8;

// ASCII case ignored.
bool StartsText(const String& prefix, const String& text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool IsDigits(const String& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "P_<digits>_" in front of a name given to a statement of a batch.
String StripBatchPrefix(const String& name) {
  if (name.size() < 4 || !StartsText("P_", name)) return name;
  std::size_t i = 2;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == 2 || i >= name.size() || name[i] != '_') return name;
  return name.substr(i + 1);
}

bool IsDateTimeVariant(const Variant& value) { return VarType(value) == varDate; }

}  // namespace

TDADataSetUpdater::TDADataSetUpdater(TDataSetService* owner)
    : TDataSetUpdater(owner),
      da_data_set_(dynamic_cast<TCustomDADataSet*>(owner->DataSet())),
      da_service_(dynamic_cast<TDADataSetService*>(owner)),
      params_info_(MakeOwned<TDAParamsInfo>()) {
  if (da_data_set_ == nullptr || da_service_ == nullptr) AssertFailed("Assertion failure");
}

TDADataSetUpdater::~TDADataSetUpdater() = default;

// ---- choices

void TDADataSetUpdater::SetDefaultParamType(TDAParam* param) const { param->SetParamType(ptInput); }

bool TDADataSetUpdater::NeedReturnParams() const {
  return da_data_set_->Options()->ReturnParams() || da_data_set_->DMLRefresh();
}

bool TDADataSetUpdater::CanRefreshAfterInsert() const {
  return !da_data_set_->DMLRefresh() || da_data_set_->Options()->FullRefresh();
}

bool TDADataSetUpdater::IsSameValue(const Variant& value1, const Variant& value2) const {
  if (IsDateTimeVariant(value1) && IsDateTimeVariant(value2))
    return std::fabs(VarToDateTime(value1) - VarToDateTime(value2)) < kDateTimeTolerance;
  return VarSameValue(value1, value2);
}

bool TDADataSetUpdater::CanSubstituteParamNames(TStatementTypes statementTypes,
                                                const TCustomDADataSet* dataSet) {
  if (statementTypes.Contains(stRefreshQuick) || statementTypes.Contains(stRefreshCheckDeleted)) return false;
  if (statementTypes.Contains(stRefresh))
    return dataSet->Params()->Count() == 0 && !dataSet->Options()->FullRefresh();
  return true;
}

String TDADataSetUpdater::GetUpdateStatement(TStatementType statementType) const {
  const TStringList* list = da_data_set_->StatementSQL(statementType);
  if (list == nullptr) return String();
  const String text = Trim(list->Text());
  if (text.empty()) return String();
  const String upper = UpperCase(text);
  if (statementType == stRefresh && StartsText("WHERE", upper) &&
      (upper.size() == 5 || upper[5] == ' ' || upper[5] == '\r' || upper[5] == '\n' || upper[5] == '\t'))
    return da_data_set_->AddWhereCondition(da_data_set_->GetFinalSQL(), Trim(text.substr(5)));
  if (statementType == stLock && StartsText("FOR", upper) && (upper.size() == 3 || upper[3] <= ' ')) {
    const String refresh = GetUpdateStatement(stRefresh);
    return refresh.empty() ? text : refresh + "\r\n" + text;
  }
  return text;
}

TField* TDADataSetUpdater::GetFieldByParamName(String& name, bool& old) const {
  old = false;
  if (name.size() > 4 && StartsText(kOldPrefix, name)) {
    // A field named with the prefix itself wins over the old value of the rest.
    if (TField* field = da_data_set_->FindField(name)) return field;
    name = name.substr(4);
    old = true;
  }
  if (IsDigits(name)) {
    const Integer number = StrToIntDef(name, -1);
    TFields* fields = da_data_set_->Fields();
    for (Integer i = 0; i < fields->Count(); ++i)
      if (fields->Fields(i)->FieldNo() == number) return fields->Fields(i);
    return nullptr;
  }
  return da_data_set_->FindField(name);
}

// ---- the internal queries

TCustomDADataSet* TDADataSetUpdater::CreateUpdateQuery(TStatementType statementType) {
  TCustomDAConnection* connection = da_data_set_->GetUsedConnection();
  if (connection == nullptr) AssertFailed("Assertion failure");
  TOwned<TCustomDADataSet>& slot = update_queries_[statementType];
  if (slot == nullptr)
    slot = connection->CreateDataSet();
  else if (slot->Connection() != connection)
    slot->SetConnection(connection);
  TCustomDADataSet* query = slot.get();
  query->Close();
  TDATransaction* transaction = nullptr;
  if (statementType == stCustom || statementType == stRefresh) {
    TDATransaction* own = da_data_set_->Transaction();
    transaction = own != nullptr && own->Active() ? own : da_data_set_->GetUsedTransaction();
  } else {
    transaction = da_data_set_->GetUsedUpdateTransaction();
  }
  if (transaction != nullptr && transaction != query->Transaction()) query->SetTransaction(transaction);
  TDADataSetOptions* own = da_data_set_->Options();
  TDADataSetOptions* options = query->Options();
  options->SetNumberRange(false);
  options->SetFlatBuffers(true);
  options->SetTrimFixedChar(own->TrimFixedChar());
  options->SetTrimVarChar(own->TrimVarChar());
  options->SetSetEmptyStrToNull(own->SetEmptyStrToNull());
  options->SetFullRefresh(own->FullRefresh());
  options->SetEnableBCD(own->EnableBCD());
  options->SetEnableFMTBCD(own->EnableFMTBCD());
  if (statementType == stRefresh || statementType == stRefreshQuick || statementType == stRefreshCheckDeleted)
    options->SetLongStrings(own->LongStrings());
  // The server command exists from here on, so BeforeUpdateExecute handlers can reach it.
  query->CheckConnected();
  return query;
}

String TDADataSetUpdater::PrepareUpdateStatement(const String& sql, TStatementTypes statementTypes,
                                                 bool useGenerator) {
  params_info_->Clear();
  use_index_param_names_ = false;
  generated_ = false;
  if (statementTypes.Contains(stLock) && statementTypes.Contains(stRefresh))
    statementTypes.Exclude(stRefresh);
  TStatementType type = stCustom;
  Integer members = 0;
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    if (!statementTypes.Contains(static_cast<TStatementType>(t))) continue;
    type = static_cast<TStatementType>(t);
    ++members;
  }
  if (members != 1) type = stCustom;
  update_query_ = CreateUpdateQuery(type);
  TCustomDADataSet* query = update_query_;
  const bool modifies = statementTypes.Contains(stInsert) || statementTypes.Contains(stUpdate) ||
                        statementTypes.Contains(stDelete) || statementTypes.Contains(stBatchUpdate);
  query->SetAutoCommit(modifies && da_data_set_->AutoCommit());

  String text = sql.empty() ? GetUpdateStatement(type) : sql;
  if (text.empty() && useGenerator) {
    TDASQLGenerator* generator = da_service_->SQLGenerator();
    da_service_->BindSQLGenerator();
    const bool substitute = CanSubstituteParamNames(statementTypes, da_data_set_);
    generator->SetUseParamMarkers(substitute);
    const bool design = da_data_set_->ComponentState().Contains(csDesigning);
    generator->GenerateSQL(params_info_.get(), type, text, -1,
                           !design && !da_data_set_->Options()->UpdateAllFields());
    use_index_param_names_ = generator->UsedIndexNameForFields();
    generated_ = true;
    if (text.empty()) return text;
    query->SetParamCheck(!substitute);
    if (Trim(query->SQL()->Text()) != text) query->SQL()->SetText(text);
    if (substitute) {
      TDAParams* params = query->Params();
      params->Clear();
      for (Integer i = 0; i < params_info_->Count(); ++i) {
        const TDAParamInfo* item = params_info_->Items(i);
        params->CreateParam(ftUnknown, item->ParamName, item->ParamType);
      }
    }
    return text;
  }
  if (!text.empty() && Trim(query->SQL()->Text()) != text) {
    query->SetParamCheck(true);
    query->Params()->Clear();
    query->SQL()->SetText(text);
  }
  return text;
}

namespace {

// A parameter sends an encrypted field's value through the field's encryptor.
void TakeEncryptor(TDAParam* param, const TFieldDesc* desc) {
  const auto* dal = dynamic_cast<const TDalFieldDesc*>(desc);
  param->SetEncryptor(dal != nullptr ? dal->EncryptProc() : TEncryptProc());
}

}  // namespace

void TDADataSetUpdater::AssignParamFromField(TDAParam* param, TField* field, bool old) const {
  const Variant value = old ? field->OldValue() : field->NewValue();
  param->AssignFieldValue(field, value);
  TakeEncryptor(param, da_data_set_->GetFieldDesc(field));
}

void TDADataSetUpdater::AssignParamFromDesc(TDAParam* param, const TFieldDesc* desc, bool old) const {
  TData* data = da_data_set_->Data();
  Byte* buf = old ? da_data_set_->UpdateOldRecBuf() : da_data_set_->UpdateNewRecBuf();
  param->SetDataType(da_data_set_->GetFieldType(desc->DataType()));
  TakeEncryptor(param, desc);
  if (data == nullptr || buf == nullptr || data->GetNull(desc, buf))
    param->Clear();
  else
    param->SetValue(data->GetFieldAsVariant(desc, buf));
  if (!CanReturnParamValue(param)) SetDefaultParamType(param);
}

void TDADataSetUpdater::SetUpdateParams(TStatementTypes statementTypes) {
  TDAParams* params = update_query_->Params();
  const bool byPosition = generated_ && !statementTypes.Contains(stRefreshQuick) &&
                          !statementTypes.Contains(stRefreshCheckDeleted) && params_info_->Count() > 0;
  // A refresh's own parameters come first; the generator's are the last ones.
  const Integer offset = byPosition ? params->Count() - params_info_->Count() : 0;
  const bool insertState = da_data_set_->State() == dsInsert;
  const TSQLInfo* sqlInfo = da_data_set_->ServerCommand() != nullptr
                                ? da_data_set_->ServerCommand()->GetSQLInfo()
                                : DefaultSQLInfo();
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    TField* field = nullptr;
    bool old = false;
    if (byPosition && i >= offset) {
      const TDAParamInfo* item = params_info_->Items(i - offset);
      field = item->Field != nullptr ? da_data_set_->FindField(item->Field->Name()) : nullptr;
      old = item->Old;
      // A column the dataset shows no field for (persistent fields name only some) still has
      // its value in the record.
      if (field == nullptr && item->Field != nullptr) {
        AssignParamFromDesc(param, item->Field, old && !insertState);
        continue;
      }
    }
    if (field == nullptr) {
      String name = StripBatchPrefix(sqlInfo->UnQuote(param->Name()));
      field = GetFieldByParamName(name, old);
    }
    const bool returns = CanReturnParamValue(param);
    if (field != nullptr) {
      if (returns && (param->ParamType() == ptOutput || param->ParamType() == ptResult)) {
        param->SetDataType(field->DataType());
        param->Clear();
      } else {
        AssignParamFromField(param, field, old && !insertState);
      }
    } else if (TDAParam* own = da_data_set_->Params()->FindParam(param->Name())) {
      param->Assign(own);
    } else if (!da_data_set_->HasBeforeUpdateExecute()) {
      if (!returns) SetDefaultParamType(param);
      if (param->ParamType() != ptOutput && param->ParamType() != ptResult)
        DatabaseErrorFmt(SNoCorrespondParam, {param->Name()}, da_data_set_);
    }
    if (!returns) SetDefaultParamType(param);
  }
}

void TDADataSetUpdater::ExecuteUpdateStatement(TStatementTypes) { update_query_->Execute(); }

TCustomDADataSet* TDADataSetUpdater::PrepareCustomQuery(const String& sql) {
  update_query_ = CreateUpdateQuery(stCustom);
  if (Trim(update_query_->SQL()->Text()) != sql) {
    update_query_->SetParamCheck(false);
    update_query_->Params()->Clear();
    update_query_->SQL()->SetText(sql);
  }
  return update_query_;
}

// ---- running

bool TDADataSetUpdater::PerformStatements(const String& sql, TStatementTypes statementTypes) {
  if (PrepareUpdateStatement(sql, statementTypes, true).empty()) return false;
  SetUpdateParams(statementTypes);
  TCustomDADataSet* query = update_query_;
  da_data_set_->DoBeforeUpdateExecute(statementTypes, query->Params());
  if (da_data_set_->HasBeforeUpdateExecute()) {
    for (Integer i = 0; i < query->Params()->Count(); ++i) {
      TDAParam* param = query->Params()->Items(i);
      if (param->DataType() == ftUnknown && param->ParamType() != ptResult)
        DatabaseErrorFmt(SUnknownParamDataType, {param->Name()}, da_data_set_);
    }
  }
  const bool strict = da_data_set_->Options()->StrictUpdate();
  try {
    ExecuteUpdateStatement(statementTypes);
    const bool lockOrRefresh = statementTypes.Contains(stLock) || statementTypes.Contains(stRefresh);
    if (query->Active() && lockOrRefresh) {
      const Integer count = query->RecordCount();
      da_data_set_->SetAffectedRowCount(count);
      if (strict && count != 1) DatabaseErrorFmt(SRefreshFailedFound, {count}, da_data_set_);
      if (statementTypes.Contains(stRefresh)) {
        RefreshRecordFromQuery(stRefresh);
      } else if (check_mode_ != cmNone && !da_data_set_->RefreshOptions().Contains(roBeforeEdit)) {
        RefreshRecordFromQuery(stLock);
      }
    } else {
      const Integer rows = query->AffectedRowCount();
      da_data_set_->SetAffectedRowCount(rows);
      if (strict && rows != 1) {
        if (statementTypes.Contains(stLock)) DatabaseError(SRecordChanged, da_data_set_);
        DatabaseErrorFmt(SUpdateFailedFound, {rows}, da_data_set_);
      }
      if ((NeedReturnParams() || statementTypes.Contains(stRefresh)) && ReturnsRefreshedRecord() &&
          query->Active())
        RefreshRecordFromQuery(stRefresh);
    }
  } catch (...) {
    query->Close();
    throw;
  }
  query->Close();
  da_data_set_->DoAfterUpdateExecute(statementTypes, query->Params());
  return true;
}

void TDADataSetUpdater::RefreshRecordFromQuery(TStatementType statementType) {
  TDalRecordSet* recordSet = da_data_set_->RecordSet();
  TDASQLGenerator* generator = da_service_->SQLGenerator();
  if (recordSet == nullptr || update_query_->IsEmpty()) return;
  const bool compareOnly = statementType == stLock && check_mode_ == cmException;
  const bool browse = da_data_set_->State() == dsBrowse;
  Byte* buf = da_data_set_->UpdateNewRecBuf();
  if (buf == nullptr) return;
  TFields* result = update_query_->Fields();
  for (Integer i = 0; i < result->Count(); ++i) {
    TField* source = result->Fields(i);
    TFieldDesc* desc = nullptr;
    const Integer index = use_index_param_names_ ? generator->ParseIndexParamName(source->FieldName()) : -1;
    if (index >= 0 && index < recordSet->Fields().Count())
      desc = recordSet->Fields()[index];
    else
      desc = recordSet->Fields().FindField(source->FieldName());
    if (desc == nullptr || desc->HasParent()) continue;
    const Variant value = source->Value();
    if (compareOnly) {
      TField* field = da_data_set_->FindField(desc->Name());
      if (field != nullptr && !IsSameValue(field->OldValue(), value))
        DatabaseError(SRecordChanged, da_data_set_);
      continue;
    }
    if (VarIsNull(value))
      recordSet->SetNull(desc, buf, true);
    else
      recordSet->SetFieldAsVariant(desc, buf, value);
  }
  if (compareOnly) return;
  // A refresh outside an edit replaces the stored record, which then counts as unchanged.
  if (browse && !recordSet->InCacheProcessing() && !refresh_after_update_) {
    recordSet->PutRecord(buf);
    da_data_set_->Resync({});
  }
}

// ---- the record store's changes

bool TDADataSetUpdater::PerformInsert() {
  const bool done = PerformStatements(String(), TStatementTypes{stInsert});
  if (!done && da_data_set_->Options()->StrictUpdate())
    DatabaseErrorFmt(SUpdateFailedFound, {0}, da_data_set_);
  if (done) da_data_set_->SetLastInsertedId(update_query_->LastInsertedId());
  if (done && da_data_set_->RefreshOptions().Contains(roAfterInsert) && CanRefreshAfterInsert()) {
    PerformRefreshRecordInUpdate();
  }
  return true;
}

bool TDADataSetUpdater::HasUpdatingTable() const {
  const TDalRecordSet* recordSet = da_data_set_->RecordSet();
  if (recordSet == nullptr) return false;
  const Integer index = recordSet->UpdatingTableIndex();
  return index >= 0 && index < recordSet->TablesInfo()->GetCount();
}

bool TDADataSetUpdater::PerformUpdate() {
  const bool done = PerformStatements(String(), TStatementTypes{stUpdate});
  // Without a table to write to, a posted change would be kept only here; an update with nothing
  // modified has no statement and nothing to lose.
  if (!done && da_data_set_->Options()->StrictUpdate() && !HasUpdatingTable())
    DatabaseErrorFmt(SUpdateFailedFound, {0}, da_data_set_);
  if (da_data_set_->RefreshOptions().Contains(roAfterUpdate) &&
      (da_data_set_->Options()->FullRefresh() || !da_data_set_->DMLRefresh())) {
    PerformRefreshRecordInUpdate();
  }
  return true;
}

bool TDADataSetUpdater::PerformDelete() {
  // As an insert: a delete no statement carries to the server is refused under StrictUpdate.
  if (!PerformStatements(String(), TStatementTypes{stDelete}) && da_data_set_->Options()->StrictUpdate())
    DatabaseErrorFmt(SUpdateFailedFound, {0}, da_data_set_);
  return true;
}

void TDADataSetUpdater::PerformRefreshRecordInUpdate() {
  refresh_after_update_ = true;
  try {
    PerformStatements(String(), TStatementTypes{stRefresh});
  } catch (...) {
    refresh_after_update_ = false;
    throw;
  }
  refresh_after_update_ = false;
}

void TDADataSetUpdater::PerformRefreshRecord() { PerformStatements(String(), TStatementTypes{stRefresh}); }

}  // namespace halvoy
