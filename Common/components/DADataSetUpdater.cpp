/*
 * Chooses, binds, runs and reads back the SQL that changes, locks or refreshes the dataset's
 * current record. PerformStatements holds the connection around RunStatements, which has
 * PrepareUpdateStatement pick a text and a query, SetUpdateParams fill the parameters from the
 * record, and then hands returned rows or parameter values back to the record. Preparation leaves
 * params_info_, generated_, update_query_ and update_sql_ behind for binding and reading back, so
 * it must come first. While a batch is in use, changes are only collected, and FlushBatch runs the
 * joined text. Values written into the record by a statement are remembered until
 * EndReturnedValues settles them or UndoReturnedValues puts the former ones back.
 */
#include "Common/components/DADataSetUpdater.h"

#include <cmath>
#include <exception>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalStatementRows.h"
#include "Common/sql/DalParser.h"
#include "Common/store/Blob.h"
#include "platform/db/DataSource.h"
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
constexpr const char* kMasterPrefix = "MAS_";
// Two date-times this close (in days, about a millisecond) are the same value.
constexpr double kDateTimeTolerance = 1.15e-8;

// ASCII case ignored.
bool StartsText(const String& prefix, const String& text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// An empty text does not count as a number, so an empty name is not looked up as a field number.
bool IsDigits(const String& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "P_<digits>_" in front of a name given to a statement of a batch.
String StripBatchPrefix(const String& name) {
  // "P_12_NAME" gives "NAME": the scan starts at index 2 and stops at the underscore at index 4.
  // "P_NAME" has no digit and "P_12" has no closing underscore, so both come back unchanged.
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
      params_info_(MakeOwned<TDAParamsInfo>()),
      batch_params_(MakeOwned<TDAParams>()) {
  // The owner must be a TDADataSetService over a TCustomDADataSet. The methods use both pointers
  // without testing them again.
  if (da_data_set_ == nullptr || da_service_ == nullptr) AssertFailed("Assertion failure");
}

TDADataSetUpdater::~TDADataSetUpdater() = default;

// ---- choices

void TDADataSetUpdater::SetDefaultParamType(TDAParam* param) const { param->SetParamType(ptInput); }

bool TDADataSetUpdater::NeedReturnParams() const {
  return da_data_set_->Options()->ReturnParams() || da_data_set_->DMLRefresh();
}

// Only an insert or an edit can ask for the check; in any other state, a delete included, the
// answer is false.
bool TDADataSetUpdater::NeedRecordCheck() const {
  const TDataSetState state = da_data_set_->State();
  return (state == dsInsert && NeedInsertCheck()) || (state == dsEdit && NeedUpdateCheck());
}

// Under DMLRefresh the change itself brings values back, as NeedReturnParams is then true, so a
// separate refresh is left to FullRefresh.
bool TDADataSetUpdater::CanRefreshAfterInsert() const {
  return !da_data_set_->DMLRefresh() || da_data_set_->Options()->FullRefresh();
}

bool TDADataSetUpdater::CanLockAndRefresh() const {
  if (!CanRefreshByLock()) return false;
  // One statement can do both only if the lock text is empty or a bare FOR clause. "for update"
  // passes and so does "FOR" alone, while "FORCE" fails because its fourth character is not a
  // blank.
  const String lock = Trim(UpperCase(da_data_set_->StatementSQL(stLock)->Text()));
  if (!lock.empty() && !(StartsText("FOR", lock) && (lock.size() == 3 || lock[3] <= ' '))) return false;
  const bool beforeEdit = da_data_set_->RefreshOptions().Contains(roBeforeEdit);
  const bool refreshText = !Trim(da_data_set_->StatementSQL(stRefresh)->Text()).empty();
  // With roBeforeEdit, a refresh text of the user's own or a full refresh rules the joint
  // statement out.
  return !(beforeEdit && (refreshText || da_data_set_->Options()->FullRefresh()));
}

bool TDADataSetUpdater::IsSameValue(const Variant& value1, const Variant& value2) const {
  // The tolerance holds only when both sides are dates; a date against a number or a string goes
  // to the plain comparison.
  if (IsDateTimeVariant(value1) && IsDateTimeVariant(value2))
    return std::fabs(VarToDateTime(value1) - VarToDateTime(value2)) < kDateTimeTolerance;
  return VarSameValue(value1, value2);
}

// Tells whether the generator may write markers and the parameter list be built straight from
// params_info_. A refresh over the dataset's own statement may carry that statement's parameters
// too, so it qualifies only when the dataset has none and FullRefresh is off.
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
  // A refresh text may be just a condition: "WHERE ID = :ID" adds "ID = :ID" to the dataset's
  // final SQL. The character after the word is tested so that a longer word beginning with WHERE
  // is not taken for the clause.
  if (statementType == stRefresh && StartsText("WHERE", upper) &&
      (upper.size() == 5 || upper[5] == ' ' || upper[5] == '\r' || upper[5] == '\n' || upper[5] == '\t'))
    return da_data_set_->AddWhereCondition(da_data_set_->GetFinalSQL(), Trim(text.substr(5)));
  if (statementType == stLock && StartsText("FOR", upper) && (upper.size() == 3 || upper[3] <= ' ')) {
    // A lock text that is only a FOR clause is appended to the refresh statement. The recursion
    // goes one level deep, because a call for stRefresh cannot enter this branch.
    const String refresh = GetUpdateStatement(stRefresh);
    return refresh.empty() ? text : refresh + "\r\n" + text;
  }
  return text;
}

// The name is changed in place: "OLD_ID" comes back as "ID" with old set to true. Callers go on
// with the shortened name, so they must pass a copy if they still need the full one.
TField* TDADataSetUpdater::GetFieldByParamName(String& name, bool& old) const {
  old = false;
  if (name.size() > 4 && StartsText(kOldPrefix, name)) {
    // A field named with the prefix itself wins over the old value of the rest.
    if (TField* field = da_data_set_->FindField(name)) return field;
    name = name.substr(4);
    // The search goes on below with the shortened name, so "OLD_3" means the old value of field
    // number 3.
    old = true;
  } else if (name.size() > 4 && StartsText(kMasterPrefix, name) && da_data_set_->FindField(name) == nullptr) {
    // A field of the master dataset.
    const TDataSource* source = da_data_set_->MasterSource();
    // Without a master, or without such a field in it, the name keeps its prefix and is looked up
    // in this dataset.
    if (TDataSet* master = source != nullptr ? source->DataSet() : nullptr) {
      if (TField* field = master->FindField(name.substr(4))) {
        name = name.substr(4);
        return field;
      }
    }
  }
  if (IsDigits(name)) {
    // A name of digits is a FieldNo, not a place in the list: "3" finds the field whose FieldNo is
    // 3 wherever it stands. Without a match the result is null, and the digits are not tried as a
    // field name.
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
  // Each statement kind has one query, created on first use and reused afterwards, which lets its
  // text stay prepared between records. The slot owns the query; update_query_ only points to it.
  TOwned<TCustomDADataSet>& slot = update_queries_[statementType];
  if (slot == nullptr)
    slot = connection->CreateDataSet();
  else if (slot->Connection() != connection)
    slot->SetConnection(connection);
  TCustomDADataSet* query = slot.get();
  // The updater traces its statements itself, under their kinds.
  TDBAccessUtils::SetTraceSuppressed(query, true);
  // Rows of the previous run are let go before the transaction and the options change.
  query->Close();
  TDATransaction* transaction = nullptr;
  // A lock transaction takes every kind of statement, so the work on a locked record stays in the
  // transaction that locked it. Otherwise custom and refresh statements read in the dataset's own
  // transaction, and the other kinds use the update transaction.
  if (lock_transaction_ != nullptr) {
    transaction = lock_transaction_;
  } else if (statementType == stCustom || statementType == stRefresh) {
    TDATransaction* own = da_data_set_->Transaction();
    transaction = own != nullptr && own->Active() ? own : da_data_set_->GetUsedTransaction();
  } else {
    transaction = da_data_set_->GetUsedUpdateTransaction();
  }
  if (transaction != nullptr && transaction != query->Transaction()) query->SetTransaction(transaction);
  // The options are copied on every call because the query is reused while the dataset's options
  // may have changed since.
  TDADataSetOptions* own = da_data_set_->Options();
  TDADataSetOptions* options = query->Options();
  options->SetNumberRange(false);
  options->SetFlatBuffers(true);
  options->SetTrimFixedChar(own->TrimFixedChar());
  options->SetTrimVarChar(own->TrimVarChar());
  options->SetSetEmptyStrToNull(own->SetEmptyStrToNull());
  options->SetFullRefresh(own->FullRefresh());
  options->SetInsertAllSetFields(own->InsertAllSetFields());
  options->SetEnableBCD(own->EnableBCD());
  options->SetEnableFMTBCD(own->EnableFMTBCD());
  options->SetCompressBlobMode(own->CompressBlobMode());
  // These three kinds read rows meant for the dataset's records, so their strings must be typed as
  // the dataset types them.
  if (statementType == stRefresh || statementType == stRefreshQuick || statementType == stRefreshCheckDeleted)
    options->SetLongStrings(own->LongStrings());
  // The server command exists from here on, so BeforeUpdateExecute handlers can reach it; the
  // record set is the provider's, so its options can be set.
  query->CheckConnected();
  SetUpdateQueryOptions(statementType, false);
  return query;
}

// Sources are tried in order: a component of the update object, the given sql, the update object's
// text, the dataset's own statement and last the generator. The first text found wins, and an
// empty result means there is nothing to run. The current query, the component and params_info_
// are replaced on each call.
String TDADataSetUpdater::PrepareUpdateStatement(const String& sql, TStatementTypes statementTypes,
                                                 bool useGenerator) {
  params_info_->Clear();
  use_index_param_names_ = false;
  generated_ = false;
  // Lock with refresh is prepared as a lock. The set is a copy, so the caller's still holds
  // stRefresh and RunStatements later reads the rows back as a refresh.
  if (statementTypes.Contains(stLock) && statementTypes.Contains(stRefresh))
    statementTypes.Exclude(stRefresh);
  // Exactly one kind in the set gives that kind. None or several give stCustom, so {stInsert,
  // stUpdate} is prepared in the custom query.
  TStatementType type = stCustom;
  Integer members = 0;
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    if (!statementTypes.Contains(static_cast<TStatementType>(t))) continue;
    type = static_cast<TStatementType>(t);
    ++members;
  }
  if (members != 1) type = stCustom;
  // A component left from an earlier call would otherwise be taken by CurrentParams and run in
  // place of the query.
  update_sql_ = nullptr;
  if (UseUpdateObjectQuery(type)) {
    String text = sql;
    if (text.empty()) {
      if (const TStringList* own = da_data_set_->UpdateObject()->GetSQLText(type)) text = Trim(own->Text());
    }
    // The component keeps its own text unless one is given for this run.
    TStrings* target = update_sql_ != nullptr ? update_sql_->SQL() : update_query_->SQL();
    if (!text.empty() && Trim(target->Text()) != text) target->SetText(text);
    return Trim(target->Text());
  }
  update_query_ = CreateUpdateQuery(type);
  TCustomDADataSet* query = update_query_;
  // Only changes may commit by themselves; a lock that committed at once would give up the row it
  // has just locked.
  const bool modifies = statementTypes.Contains(stInsert) || statementTypes.Contains(stUpdate) ||
                        statementTypes.Contains(stDelete) || statementTypes.Contains(stBatchUpdate);
  query->SetAutoCommit(modifies && da_data_set_->AutoCommit());
  const bool batch = UseBatchUpdate();
  KeepPrepared(query, batch);

  if (type == stBatchUpdate) {
    String text;
    PrepareBatchSQL(batch_texts_, text);
    // The collected statements already have their parameters in batch_params_, and RunStatements
    // assigns them to the query, so the text is not searched for names.
    query->SetParamCheck(false);
    query->Params()->Clear();
    query->SQL()->SetText(text);
    return text;
  }
  String text = sql;
  if (text.empty() && da_data_set_->UpdateObject() != nullptr) {
    if (const TStringList* own = da_data_set_->UpdateObject()->GetSQLText(type)) text = Trim(own->Text());
  }
  if (text.empty()) text = GetUpdateStatement(type);
  if (text.empty() && useGenerator) {
    TDASQLGenerator* generator = da_service_->SQLGenerator();
    da_service_->BindSQLGenerator();
    const bool substitute = CanSubstituteParamNames(statementTypes, da_data_set_);
    generator->SetUseParamMarkers(substitute);
    const bool design = da_data_set_->ComponentState().Contains(csDesigning);
    // Locks and refreshes run at once even during a batch. The generator gets the number of
    // statements collected so far, 0 for the first, or -1 when this one is not collected.
    const bool collected = batch && type != stLock && type != stRefresh;
    if (prepare_update_query_options_) SetUpdateQueryOptions(type, true);
    generator->GenerateSQL(params_info_.get(), type, text, collected ? batch_statement_count_ : -1,
                           !design && !da_data_set_->Options()->UpdateAllFields());
    use_index_param_names_ = generator->UsedIndexNameForFields();
    generated_ = true;
    if (text.empty()) return text;
    TakeEncryptedColumns(query, type, generator->RefreshSQLFields());
    // With markers the list is filled from params_info_ below; otherwise the query finds the
    // parameters in the text itself.
    query->SetParamCheck(!substitute);
    if (Trim(query->SQL()->Text()) != text) {
      // A generated change names columns and values only: nothing in it is a macro.
      if (type == stInsert || type == stUpdate || type == stDelete)
        TDBAccessUtils::SetSQLTextWithoutMacros(query, text);
      else
        query->SQL()->SetText(text);
    }
    // The list is rebuilt in the order of params_info_, which lets ParamField match the two by
    // position. The types stay ftUnknown until SetUpdateParams binds the values.
    if (substitute) {
      TDAParams* params = query->Params();
      params->Clear();
      for (Integer i = 0; i < params_info_->Count(); ++i) {
        const TDAParamInfo* item = params_info_->Items(i);
        params->CreateParam(ftUnknown, item->ParamName, item->ParamType);
      }
    }
    if (collected) CollectBatchText(text);
    return text;
  }
  if (text.empty()) return text;
  // With one statement already collected the prefix is ":P_1_". BoundName takes it off again when
  // the parameter's field is looked up.
  if (batch && type != stLock && type != stRefresh) {
    // Each statement's parameters get names of their own within the batch.
    if (TDalCommand* command = query->ServerCommand())
      text = command->ParseSQL(text, nullptr, ":P_" + IntToStr(batch_statement_count_) + "_");
  }
  // An unchanged text is left alone, which keeps the query's parameters and its prepared state.
  // For a new one ParamCheck must be on before SetText, so that the parameters are read from it.
  if (Trim(query->SQL()->Text()) != text) {
    query->SetParamCheck(true);
    query->Params()->Clear();
    query->SQL()->SetText(text);
  }
  if (batch && type != stLock && type != stRefresh) CollectBatchText(text);
  // A server prepares one statement at a time: a text of several runs unprepared each time.
  if (query->Options()->AutoPrepare() && HoldsSeveralStatements(text, da_data_set_->GetParserClass())) {
    query->Options()->SetAutoPrepare(false);
    if (query->Prepared()) query->UnPrepare();
  }
  return text;
}

void TDADataSetUpdater::TakeEncryptedColumns(TCustomDADataSet* query, TStatementType type,
                                             const String& refreshFields) const {
  const TDAEncryption* own = da_data_set_->Encryption();
  // A full refresh reads the dataset's own statement, so its columns keep the dataset's names.
  const String& fields =
      type == stRefresh && da_data_set_->Options()->FullRefresh() ? own->Fields() : refreshFields;
  TDAEncryption* encryption = query->Encryption();
  // The dataset's encryptor is taken only when there are columns to encrypt. With none the query
  // keeps the encryptor it has, and the empty list set next leaves it no columns to work on.
  encryption->SetEncryptor(fields.empty() ? encryption->Encryptor() : own->Encryptor());
  encryption->SetFields(fields);
}

void TDADataSetUpdater::KeepPrepared(TCustomDADataSet* query, bool batch) const {
  const TCustomDAConnection* connection = da_data_set_->GetUsedConnection();
  // A batch's text differs from flush to flush, and in DisconnectedMode a prepared statement would
  // be lost with the connection, so neither is kept prepared.
  const bool keep = da_data_set_->Options()->PrepareUpdateSQL() && !batch && connection != nullptr &&
                    !connection->Options()->DisconnectedMode();
  query->Options()->SetAutoPrepare(keep);
  // A statement prepared while the option was on is not kept past it.
  if (!keep && query->Prepared()) query->UnPrepare();
}

void TDADataSetUpdater::CollectBatchText(const String& text) {
  if (!batch_texts_.empty()) batch_texts_ += "\r\n";
  // With ";" as the separator two statements are stored as "first;", a line break and "second;".
  // The count rises only after the text is added, so the number given to a statement is the count
  // before it.
  batch_texts_ += text + GetStatementSeparator();
  ++batch_statement_count_;
}

void TDADataSetUpdater::AssignParamFromDesc(TDAParam* param, const TFieldDesc* desc, bool old) const {
  da_data_set_->AssignFieldDescValue(param, desc, old);
  if (!CanReturnParamValue(param)) SetDefaultParamType(param);
}

// Finds what a parameter stands for, by position in params_info_ or by name. The caller gets a
// field, or null with column set when only the record holds the value, or null for both when
// another source is needed. A negative offset turns the search by position off.
TField* TDADataSetUpdater::ParamField(const TDAParams* params, Integer index, Integer offset, bool& old,
                                      TFieldDesc*& column) const {
  old = false;
  column = nullptr;
  if (offset >= 0 && index >= offset) {
    // With 5 parameters of which the generator made the last 2, offset is 3 and parameter 3
    // belongs to item 0.
    const TDAParamInfo* item = params_info_->Items(index - offset);
    old = item->Old;
    column = item->Field;
    if (column != nullptr)
      if (TField* field = da_data_set_->FindField(column->Name())) return field;
    // The generator named the column, so a search by name could only find something else; the
    // caller reads the column from the record.
    if (column != nullptr) return nullptr;
  }
  const String name = BoundName(params->Items(index));
  // The dataset's parameter of that name carries the master's value.
  if (IsMasterParamName(name)) return nullptr;
  String fieldName = name;
  TField* field = GetFieldByParamName(fieldName, old);
  // Persistent fields may name only some of the columns; the record still holds the others.
  if (field == nullptr) column = RecordColumn(fieldName);
  return field;
}

TFieldDesc* TDADataSetUpdater::RecordColumn(const String& name) const {
  TDalRecordSet* recordSet = da_data_set_->RecordSet();
  if (recordSet == nullptr) return nullptr;
  // A name is searched among the record's columns; digits are matched with FieldNo. Columns that
  // have a parent are passed over there, so a nested one is not taken for the numbered column.
  if (!IsDigits(name)) return recordSet->Fields().FindField(name);
  const Integer number = StrToIntDef(name, -1);
  const TFieldDescs& descs = recordSet->Fields();
  for (Integer i = 0; i < descs.Count(); ++i)
    if (!descs[i]->HasParent() && descs[i]->FieldNo() == number) return descs[i];
  return nullptr;
}

const TSQLInfo* TDADataSetUpdater::ParamSQLInfo() const {
  return da_data_set_->ServerCommand() != nullptr ? da_data_set_->ServerCommand()->GetSQLInfo()
                                                  : DefaultSQLInfo();
}

String TDADataSetUpdater::BoundName(const TDAParam* param) const {
  // The quotes must go first: a quoted name begins with the quote, so StripBatchPrefix would not
  // see its "P_".
  return StripBatchPrefix(ParamSQLInfo()->UnQuote(param->Name()));
}

// True only when the master is open, it has a field of that name and this dataset has a parameter
// of that name. ParamField then gives no field, so that SetUpdateParams takes the dataset's
// parameter instead of a detail field with the same name.
bool TDADataSetUpdater::IsMasterParamName(const String& name) const {
  if (da_data_set_->Options()->LocalMasterDetail()) return false;
  const TDataSource* source = da_data_set_->MasterSource();
  TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr || !master->Active() || master->FindField(name) == nullptr) return false;
  return OwnParam(name) != nullptr;
}

// The dataset's parameter names are compared without their quotes, so the name passed in must be
// unquoted too.
TDAParam* TDADataSetUpdater::OwnParam(const String& name) const {
  const TSQLInfo* sqlInfo = ParamSQLInfo();
  TDAParams* own = da_data_set_->Params();
  for (Integer i = 0; i < own->Count(); ++i)
    if (SameText(sqlInfo->UnQuote(own->Items(i)->Name()), name)) return own->Items(i);
  return nullptr;
}

// Fills each parameter from the first source that knows it: a column without a field, a field of
// the dataset or its master, then the dataset's parameter of the same name, with or without quotes
// and batch prefix. PrepareUpdateStatement must have run for the same kinds, since the parameters
// and generated_ come from it.
void TDADataSetUpdater::SetUpdateParams(TStatementTypes statementTypes) {
  TDAParams* params = CurrentParams();
  const bool byPosition = generated_ && !statementTypes.Contains(stRefreshQuick) &&
                          !statementTypes.Contains(stRefreshCheckDeleted) && params_info_->Count() > 0;
  // A refresh's own parameters come first; the generator's are the last ones.
  const Integer offset = byPosition ? params->Count() - params_info_->Count() : 0;
  // A record being inserted has no earlier version, so an "OLD_" parameter takes the current value
  // then.
  const bool insertState = da_data_set_->State() == dsInsert;
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    bool old = false;
    TFieldDesc* column = nullptr;
    TField* field = ParamField(params, i, byPosition ? offset : -1, old, column);
    // A column the dataset shows no field for (persistent fields name only some) still has its
    // value in the record.
    if (field == nullptr && column != nullptr) {
      AssignParamFromDesc(param, column, old && !insertState);
      continue;
    }
    const bool returns = CanReturnParamValue(param);
    if (field != nullptr) {
      if (returns && (param->ParamType() == ptOutput || param->ParamType() == ptResult)) {
        // A parameter that only returns a value gets its field's type and no value, so nothing of
        // the last run is mistaken for a result.
        param->SetDataType(field->DataType());
        param->Clear();
      } else if (field->DataSet() != da_data_set_) {
        // A master field gives its value as it is.
        param->AssignFieldValue(field, field->Value());
      } else {
        da_data_set_->AssignFieldValue(param, field, old && !insertState);
      }
    } else if (TDAParam* own = da_data_set_->Params()->FindParam(param->Name())) {
      param->Assign(own);
    } else if (TDAParam* named = OwnParam(BoundName(param))) {
      // A batch's renamed parameter keeps its own name.
      const String batchName = param->Name();
      param->Assign(named);
      param->SetName(batchName);
    } else if (!da_data_set_->HasBeforeUpdateExecute()) {
      // Nothing supplies a value here. Parameters that only return one may stay so, and others are
      // an error, unless the dataset has a BeforeUpdateExecute handler; that handler may fill
      // them, and RunStatements checks the types after it.
      if (!returns) SetDefaultParamType(param);
      if (param->ParamType() != ptOutput && param->ParamType() != ptResult)
        DatabaseErrorFmt(SNoCorrespondParam, {param->Name()}, da_data_set_);
    }
    if (!returns) SetDefaultParamType(param);
  }
}

namespace {

// The kinds' names without "st", joined by ",".
String StatementTypesLabel(TStatementTypes types) {
  // The value of the statement kind is the index, so the names must stay in the enumeration's
  // order and a new kind needs its name at the same place. {stLock, stRefresh} gives
  // "Lock,Refresh".
  static const char* const kNames[] = {"Query",       "Insert",       "Update",
                                       "Delete",      "Lock",         "Refresh",
                                       "Custom",      "RefreshQuick", "RefreshCheckDeleted",
                                       "BatchUpdate", "RecCount"};
  String label;
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    if (!types.Contains(static_cast<TStatementType>(t))) continue;
    if (!label.empty()) label += ",";
    label += kNames[t];
  }
  return label;
}

}  // namespace

void TDADataSetUpdater::ExecuteUpdateStatement(TStatementTypes statementTypes) {
  RunTraced(update_query_, StatementTypesLabel(statementTypes), false);
}

// The monitor is told before and after the run, with true and then false and the same eventId
// variable, which ties the two calls together.
void TDADataSetUpdater::RunTraced(TCustomDADataSet* query, const String& label, bool open) {
  const TSQLMonitorMeta* monitor = da_data_set_->TracingMonitor();
  Integer eventId = 0;
  if (monitor != nullptr)
    monitor->SQLExecute(query, query->GetFinalSQL(), true, eventId, label, query->Params());
  if (open)
    query->Open();
  else
    query->Execute();
  if (monitor != nullptr)
    monitor->SQLExecute(query, query->GetFinalSQL(), false, eventId, label, query->Params());
}

Variant TDADataSetUpdater::ExecuteScalar(const String& traceInfo, const String& sql) {
  TCustomDADataSet* query = PrepareCustomQuery(sql);
  // Null is the answer for a statement without columns or rows. The value is taken before Close,
  // which lets the row go.
  Variant value = Null();
  da_data_set_->BeginConnection(true);
  try {
    RunTraced(query, traceInfo, true);
    if (query->FieldCount() > 0 && !query->IsEmpty()) value = query->Fields()->Fields(0)->Value();
    query->Close();
  } catch (...) {
    query->Close();
    da_data_set_->EndConnection();
    throw;
  }
  da_data_set_->EndConnection();
  return value;
}

TCustomDADataSet* TDADataSetUpdater::ProviderQuery() {
  update_sql_ = nullptr;
  update_query_ = CreateUpdateQuery(stCustom);
  // CreateUpdateQuery has suppressed tracing because the updater traces its own runs. This query
  // is handed out and run elsewhere, so it must trace for itself.
  TDBAccessUtils::SetTraceSuppressed(update_query_, false);
  // For stCustom CreateUpdateQuery may have chosen the dataset's reading transaction; here the
  // update transaction replaces it.
  TDATransaction* transaction = da_data_set_->GetUsedUpdateTransaction();
  if (transaction != nullptr && transaction != update_query_->Transaction())
    update_query_->SetTransaction(transaction);
  return update_query_;
}

// Objects such as blobs are let go in either case, so the query does not hold on to the record's
// data. Plain values go only with all set; after a run they stay readable for the
// AfterUpdateExecute handler.
void TDADataSetUpdater::ReleaseParams(TDAParams* params, bool all) {
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    if (param->IsObjectDataType())
      param->SetObject(nullptr);
    else if (all)
      param->Clear();
  }
}

void TDADataSetUpdater::UnprepareUpdateQueries() {
  // Every query is let go even when one fails to unprepare; the first failure is reported.
  std::exception_ptr failure;
  for (TOwned<TCustomDADataSet>& query : update_queries_) {
    if (query == nullptr) continue;
    try {
      query->UnPrepare();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    ReleaseParams(query->Params(), true);
  }
  // This comes before the rethrow, so the lock is forgotten even when a query failed to unprepare.
  ForgetLock();
  if (failure) std::rethrow_exception(failure);
}

// Applies one record of a provider's delta. It runs only a text the user supplied, as the
// generator is switched off; without one it returns false and leaves the record to the caller,
// after seeing that an update or a delete has key fields.
bool TDADataSetUpdater::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
  const TStatementType type = UpdateKindToStatementType(updateKind);
  if (PrepareUpdateStatement(String(), TStatementTypes{type}, false).empty()) {
    if (type != stInsert && da_data_set_->PSGetKeyFields().empty()) da_data_set_->DetectKeyFields(delta);
    return false;
  }
  TDAParams* params = CurrentParams();
  const TSQLInfo* sqlInfo = da_data_set_->ServerCommand() != nullptr
                                ? da_data_set_->ServerCommand()->GetSQLInfo()
                                : DefaultSQLInfo();
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    String name = sqlInfo->UnQuote(param->Name());
    const bool old = name.size() > 4 && StartsText(kOldPrefix, name);
    if (old) name = name.substr(4);
    TField* field = delta->FindField(name);
    // A parameter without a field in the delta keeps whatever it holds.
    if (field == nullptr) continue;
    Variant value = old ? field->OldValue() : field->NewValue();
    // An empty new value means the field was not changed, which is not the same as a change to
    // Null, so the old value is sent.
    if (!old && VarIsEmpty(value)) value = field->OldValue();
    param->AssignFieldValue(field, value);
    if (!CanReturnParamValue(param)) SetDefaultParamType(param);
  }
  if (update_sql_ != nullptr) {
    update_sql_->Execute();
    return true;
  }
  try {
    ExecuteUpdateStatement(TStatementTypes{type});
  } catch (...) {
    update_query_->Close();
    throw;
  }
  update_query_->Close();
  return true;
}

TCustomDADataSet* TDADataSetUpdater::PrepareCustomQuery(const String& sql) {
  update_query_ = CreateUpdateQuery(stCustom);
  if (Trim(update_query_->SQL()->Text()) != sql) {
    // The text is taken as it stands: a colon in it does not make a parameter.
    update_query_->SetParamCheck(false);
    update_query_->Params()->Clear();
    update_query_->SQL()->SetText(sql);
  }
  return update_query_;
}

// ---- running

bool TDADataSetUpdater::PerformStatements(const String& sql, TStatementTypes statementTypes) {
  // One use of the connection spans choosing, binding, running and reading back, so a connection
  // in DisconnectedMode stays up from the statement's preparation to its result.
  da_data_set_->BeginConnection(true);
  bool result = false;
  try {
    result = RunStatements(sql, statementTypes);
  } catch (...) {
    da_data_set_->EndConnection();
    throw;
  }
  da_data_set_->EndConnection();
  return result;
}

// False means only that no statement was found; failures are thrown. True is also the answer for a
// statement that was merely put into the batch.
bool TDADataSetUpdater::RunStatements(const String& sql, TStatementTypes statementTypes) {
  if (PrepareUpdateStatement(sql, statementTypes, true).empty()) return false;
  if (update_sql_ != nullptr) return PerformUpdateObjectSQL(statementTypes);
  TCustomDADataSet* query = update_query_;
  const bool flush = statementTypes.Contains(stBatchUpdate);
  const bool collect =
      !flush && UseBatchUpdate() && !statementTypes.Contains(stLock) && !statementTypes.Contains(stRefresh);
  if (flush) {
    // The values were bound when each statement was collected. The current record is no longer the
    // one they came from, so nothing is bound again.
    query->Params()->Assign(batch_params_.get());
  } else {
    SetUpdateParams(statementTypes);
  }
  if (collect) {
    // The statement waits in the batch with its values; the flush runs it.
    TDAParams* params = query->Params();
    for (Integer i = 0; i < params->Count(); ++i) {
      TDAParam* param = params->Items(i);
      // A name already in the batch is not added a second time and keeps its first value.
      if (batch_params_->FindParam(param->Name()) != nullptr) continue;
      batch_params_->CreateParam(param->DataType(), param->Name(), param->ParamType())->Assign(param);
    }
    // The events below are not raised for a collected statement; they come once for the whole
    // batch, when it is flushed.
    return true;
  }
  da_data_set_->DoBeforeUpdateExecute(statementTypes, query->Params());
  // With a handler SetUpdateParams lets unmatched parameters through, so one that the handler did
  // not fill is caught here by its missing type.
  if (da_data_set_->HasBeforeUpdateExecute()) {
    for (Integer i = 0; i < query->Params()->Count(); ++i) {
      TDAParam* param = query->Params()->Items(i);
      if (param->DataType() == ftUnknown && param->ParamType() != ptResult)
        DatabaseErrorFmt(SUnknownParamDataType, {param->Name()}, da_data_set_);
    }
  }
  const bool strict = da_data_set_->Options()->StrictUpdate();
  bool rowsReturned = false;
  try {
    ExecuteUpdateStatement(statementTypes);
    // Noted now because the query is closed before the lock's transaction is dealt with.
    rowsReturned = query->Active();
    const bool lockOrRefresh = statementTypes.Contains(stLock) || statementTypes.Contains(stRefresh);
    if (statementTypes == TStatementTypes{stRefreshCheckDeleted}) {
      if (query->Active()) CheckDeletedRecords();
    } else if (statementTypes == TStatementTypes{stRefreshQuick}) {
      if (query->Active()) RefreshQuickRecords();
    } else if (query->Active() && lockOrRefresh) {
      // Here the rows read count as the rows affected. A strict update accepts exactly one: 0
      // means the record was not found, and 2 that the condition does not single it out.
      const Integer count = query->RecordCount();
      da_data_set_->SetAffectedRowCount(count);
      if (strict && count != 1) DatabaseErrorFmt(SRefreshFailedFound, {count}, da_data_set_);
      if (statementTypes.Contains(stRefresh)) {
        RefreshRecordFromQuery(stRefresh);
      } else if (check_mode_ != cmNone && !da_data_set_->RefreshOptions().Contains(roBeforeEdit)) {
        RefreshRecordFromQuery(stLock);
      }
    } else if (flush) {
      // A batch spans several records, so the strict test for one row does not apply to it.
      da_data_set_->SetAffectedRowCount(query->AffectedRowCount());
    } else {
      // The strict test uses the count of the record's own statement, while the dataset is given
      // the count the query reports.
      const Integer rows = CheckedRowCount(query->ServerCommand(), statementTypes, query->AffectedRowCount());
      da_data_set_->SetAffectedRowCount(query->AffectedRowCount());
      if (strict && rows != 1) {
        if (statementTypes.Contains(stLock)) DatabaseError(SRecordChanged, da_data_set_);
        DatabaseErrorFmt(SUpdateFailedFound, {rows}, da_data_set_);
      }
      // Values come back either as a row, when the provider returns the refreshed record, or in
      // the parameters. Both must be read before the query is closed and its objects released.
      if (NeedReturnParams() || statementTypes.Contains(stRefresh)) {
        if (ReturnsRefreshedRecord()) {
          if (query->Active()) RefreshRecordFromQuery(stRefresh);
        } else {
          CopyParamsToRecord();
        }
      }
    }
  } catch (...) {
    query->Close();
    if (!flush) ReleaseParams(query->Params(), false);
    throw;
  }
  query->Close();
  if (!flush) ReleaseParams(query->Params(), false);
  // A lock that read no rows ran as a change in the lock's transaction, but leaves nothing to
  // commit there.
  const TCustomDAConnection* connection = da_data_set_->GetUsedConnection();
  if (statementTypes.Contains(stLock) && !rowsReturned && lock_transaction_ != nullptr &&
      connection != nullptr && connection->IsMultipleTransactionsSupported())
    lock_transaction_->TakeBackUncommitted();
  da_data_set_->DoAfterUpdateExecute(statementTypes, query->Params());
  return true;
}

// Points update_query_ or update_sql_ at the component the update object holds for this kind. The
// component is not put into update_queries_, so the updater does not own it. False means there is
// none and a query of the updater's own is used.
bool TDADataSetUpdater::UseUpdateObjectQuery(TStatementType type) {
  TCustomDAUpdateSQL* updateObject = da_data_set_->UpdateObject();
  TComponent* object = updateObject != nullptr ? updateObject->GetStatementObject(type) : nullptr;
  if (object == nullptr) return false;
  update_query_ = dynamic_cast<TCustomDADataSet*>(object);
  update_sql_ = dynamic_cast<TCustomDASQL*>(object);
  if (update_query_ == nullptr && update_sql_ == nullptr)
    AssertFailed("FUpdateQuery is " + String(object->ClassName()));
  const TStrings* text = update_sql_ != nullptr ? update_sql_->SQL() : update_query_->SQL();
  // An empty component is an error; it does not fall back to a generated statement.
  if (Trim(text->Text()).empty()) DatabaseError(SUpdateObjectSQLEmpty, da_data_set_);
  return true;
}

TDAParams* TDADataSetUpdater::CurrentParams() const {
  // Valid only after preparation. A TCustomDASQL component comes first, because update_query_ is
  // null while one is in use.
  return update_sql_ != nullptr ? update_sql_->Params() : update_query_->Params();
}

// Runs a TCustomDASQL component, which opens no rows here, so results can come back only through
// its parameters. A failed strict test throws before any of them reaches the record.
bool TDADataSetUpdater::PerformUpdateObjectSQL(TStatementTypes statementTypes) {
  SetUpdateParams(statementTypes);
  TDAParams* params = update_sql_->Params();
  da_data_set_->DoBeforeUpdateExecute(statementTypes, params);
  update_sql_->Execute();
  const Integer rows =
      CheckedRowCount(update_sql_->ServerCommand(), statementTypes, update_sql_->RowsAffected());
  da_data_set_->SetAffectedRowCount(update_sql_->RowsAffected());
  if (da_data_set_->Options()->StrictUpdate() && rows != 1) {
    if (statementTypes.Contains(stLock)) DatabaseError(SRecordChanged, da_data_set_);
    DatabaseErrorFmt(SUpdateFailedFound, {rows}, da_data_set_);
  }
  // Must come before the release below, since returned blobs are still held by the parameters.
  if (NeedReturnParams()) CopyParamsToRecord();
  // The component keeps its parameters: the record's blobs are not left in them.
  ReleaseParams(params, false);
  da_data_set_->DoAfterUpdateExecute(statementTypes, params);
  return true;
}

Integer TDADataSetUpdater::CheckedRowCount(TDalCommand* command, TStatementTypes statementTypes,
                                           Integer rows) {
  const auto* told = dynamic_cast<const IDalStatementRows*>(command);
  if (told == nullptr) return rows;
  const std::vector<std::pair<String, Integer>> counts = told->StatementRowCounts();
  // With a single statement the reported number is already the record's own.
  if (counts.size() < 2) return rows;
  // A text of several statements: the record's own statement is the first of the operation's
  // kind (a log row written beside it is not the record), else the first statement.
  const char* verb = statementTypes == TStatementTypes{stInsert}   ? "INSERT"
                     : statementTypes == TStatementTypes{stUpdate} ? "UPDATE"
                     : statementTypes == TStatementTypes{stDelete} ? "DELETE"
                                                                   : "";
  // Take an update whose text first inserts a log row: the counts are INSERT 1 and UPDATE 0. The
  // result is 0, so a strict update notices the missing record, which the first count would have
  // hidden. A set of several kinds has no verb and takes the first count.
  for (const auto& [tag, count] : counts)
    if (*verb != 0 && SameText(tag, verb)) return count;
  return counts.front().second;
}

// Writes returned parameter values into the record being edited or inserted. The former values are
// kept first, so a post that fails later can be undone.
void TDADataSetUpdater::CopyParamsToRecord() {
  TDAParams* params = CurrentParams();
  const bool byPosition = generated_ && params_info_->Count() > 0;
  // With -1 ParamField goes by name; otherwise positions are matched from the end of the list, as
  // in SetUpdateParams.
  const Integer offset = byPosition ? params->Count() - params_info_->Count() : -1;
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    if (CanReturnParamValue(param) && param->ParamType() < ptOutput) continue;
    bool old = false;
    TFieldDesc* column = nullptr;
    TField* field = ParamField(params, i, offset, old, column);
    // Results go only into stored fields of this dataset: old values, calculated fields and the
    // master's fields are left alone.
    if (field == nullptr || old || field->FieldKind() != fkData || field->DataSet() != da_data_set_) continue;
    if (da_data_set_->State() != dsEdit && da_data_set_->State() != dsInsert) continue;
    // A blob is shared by reference where possible; if that is refused, its value is copied like
    // any other.
    if (param->IsObjectDataType() && ShareReturnedBlob(field, param)) continue;
    const bool differs =
        param->IsNull() ? !field->IsNull() : field->IsNull() || !IsSameValue(field->Value(), param->Value());
    // An equal value is neither written nor noted for undoing. A Null counts as different only
    // when the field holds a value.
    if (!differs) continue;
    if (field->FieldNo() >= 1)
      KeepReplacedValue(da_data_set_->GetFieldDesc(field), da_data_set_->UpdateNewRecBuf());
    // A value made by the server may belong to a read-only field, so the mark is lifted for the
    // write and put back on success and failure alike.
    const bool readOnly = field->ReadOnly();
    field->SetReadOnly(false);
    try {
      if (param->IsNull())
        field->Clear();
      else
        field->SetValue(param->Value());
    } catch (...) {
      field->SetReadOnly(readOnly);
      throw;
    }
    field->SetReadOnly(readOnly);
  }
}

bool TDADataSetUpdater::ShareReturnedBlob(TField* field, TDAParam* param) {
  // A field numbered below 1 has no column in the record; the null description makes the other
  // overload refuse.
  const TFieldDesc* desc = field->FieldNo() >= 1 ? da_data_set_->GetFieldDesc(field) : nullptr;
  return ShareReturnedBlob(desc, dynamic_cast<TBlob*>(param->GetObject()));
}

bool TDADataSetUpdater::ShareReturnedBlob(const TFieldDesc* desc, TBlob* blob) {
  TData* data = da_data_set_->Data();
  Byte* buf = da_data_set_->UpdateNewRecBuf();
  if (data == nullptr || desc == nullptr || !desc->IsBlob() || blob == nullptr || buf == nullptr)
    return false;
  // The blob now in the record is not released here. Its reference moves to an entry in
  // returned_blobs_ until EndReturnedValues decides which of the two blobs stays.
  TSharedObject* current = data->GetFieldObject(desc, buf);
  if (current == blob) return true;
  // The record's reference; changes the user makes before the post can still be cancelled.
  blob->AddRef();
  blob->EnableRollback();
  data->SetBlob(desc, buf, blob);
  for (TReturnedBlob& entry : returned_blobs_) {
    if (entry.Buffer != buf || entry.Desc != desc) continue;
    // A second blob for the same column replaces the first returned one, whose reference goes. The
    // entry's original stays the blob from before the post.
    ReleaseShared(entry.Returned);
    entry.Returned = blob;
    return true;
  }
  returned_blobs_.push_back({buf, desc, current, blob});
  return true;
}

// Notes a column's value before a returned one overwrites it. Blobs are passed over because
// returned_blobs_ keeps track of them.
void TDADataSetUpdater::KeepReplacedValue(const TFieldDesc* desc, Byte* buf) {
  TData* data = da_data_set_->Data();
  const TDataSetState state = da_data_set_->State();
  if (data == nullptr || desc == nullptr || buf == nullptr || desc->IsBlob() ||
      (state != dsEdit && state != dsInsert))
    return;
  for (const TReplacedValue& kept : replaced_values_)
    if (kept.Buffer == buf && kept.Desc == desc) return;
  // Null is stored as such, so that undoing can set it again, and the changed mark is kept beside
  // the value.
  const Variant value = data->GetNull(desc, buf) ? Null() : data->GetFieldAsVariant(desc, buf);
  replaced_values_.push_back({buf, desc, value, data->GetChanged(desc, buf)});
}

void TDADataSetUpdater::UndoReturnedValues() {
  std::vector<TReplacedValue> kept;
  // The list is emptied before anything is written back, so the same values cannot be undone
  // twice.
  kept.swap(replaced_values_);
  TData* data = da_data_set_->Data();
  if (data != nullptr && !kept.empty()) {
    // The latest first, so a field written twice ends with the value it had before the post.
    for (auto entry = kept.rbegin(); entry != kept.rend(); ++entry) {
      if (VarIsNull(entry->Value))
        data->SetNull(entry->Desc, entry->Buffer, true);
      else
        data->SetFieldAsVariant(entry->Desc, entry->Buffer, entry->Value, true);
      // The mark is set after the value, so it ends as it was before the post whatever the write
      // did to it.
      data->SetChanged(entry->Desc, entry->Buffer, entry->Changed);
    }
    da_data_set_->DataEvent(deRecordChange, 0);
  }
  // Puts the blobs back as well, and does so even when no plain value was kept.
  EndReturnedValues(false);
}

// Settles the references noted by ShareReturnedBlob. After a post the record keeps the returned
// blob and the original is released; otherwise the original goes back into the buffer and the
// returned one is released. Plain values need no step of their own and are just forgotten.
void TDADataSetUpdater::EndReturnedValues(bool posted) {
  replaced_values_.clear();
  std::vector<TReturnedBlob> entries;
  entries.swap(returned_blobs_);
  TData* data = da_data_set_->Data();
  for (const TReturnedBlob& entry : entries) {
    if (posted) {
      // The stored record holds the returned blob now; the one it held before goes.
      if (entry.Original != nullptr) ReleaseShared(entry.Original);
      continue;
    }
    // The pointer is written without adding a reference, because the one the entry held passes
    // back to the record. A null original leaves the column without a blob.
    if (data != nullptr) TData::WriteObjectRef(entry.Buffer + entry.Desc->DataOffset(), entry.Original);
    ReleaseShared(entry.Returned);
  }
}

void TDADataSetUpdater::ClearBatch() {
  batch_texts_.clear();
  batch_params_->Clear();
  // Numbering starts at 0 again, so the next batch reuses the same parameter prefixes.
  batch_statement_count_ = 0;
}

// Statements are collected only while cached changes are being applied, with a batch size above 1
// and no update object. In all other cases each one runs at once.
bool TDADataSetUpdater::UseBatchUpdate() const {
  const TData* data = da_data_set_->Data();
  return IsBatchUpdateSupported() && data != nullptr && data->InCacheProcessing() &&
         da_data_set_->Options()->UpdateBatchSize() > 1 && da_data_set_->UpdateObject() == nullptr;
}

bool TDADataSetUpdater::NeedFlushBatch() const {
  // With a size of 50 this turns true once the 50th statement has been collected.
  return UseBatchUpdate() && batch_statement_count_ >= da_data_set_->Options()->UpdateBatchSize();
}

void TDADataSetUpdater::FlushBatch() {
  // An empty batch must not reach PerformStatements, which would prepare a text without
  // statements.
  if (batch_statement_count_ == 0) return;
  try {
    PerformStatements(String(), TStatementTypes{stBatchUpdate});
  } catch (...) {
    // A failed batch is dropped too; otherwise its statements would run again together with those
    // of the next flush.
    ClearBatch();
    throw;
  }
  ClearBatch();
}

}  // namespace halvoy
