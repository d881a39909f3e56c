// The query dataset: the statement it sends (final SQL, FilterSQL, the server-side master/detail
// condition, macros), clause editing, master parameters and key fields.
#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DAParamBinding.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "Common/sql/SqlText.h"
#include "Common/store/Blob.h"
#include "Common/store/DalFilter.h"
#include "platform/db/DataSource.h"
#include "platform/db/DbConsts.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

const TSQLInfo* TCustomDADataSet::SQLInfo() const {
  if (server_command_ != nullptr) return server_command_->GetSQLInfo();
  return DefaultSQLInfo();
}

const String& TCustomDADataSet::SQLText() const {
  if (sql_text_revision_ != sql_->Revision()) {
    sql_text_ = sql_->Text();
    sql_text_revision_ = sql_->Revision();
  }
  return sql_text_;
}

String TCustomDADataSet::GetFinalSQL() const {
  // Without the blanks and control characters around it.
  String text = Trim(SQLText());
  if (macros_->Count() > 0) macros_->Expand(text);
  if (!filter_sql_.empty()) text = AddWhereCondition(text, filter_sql_);
  if (HasMasterCondition()) {
    const TSQLInfo* info = SQLInfo();
    const bool quote = options_->QuoteNames();
    String cond;
    Integer masterPos = 1;
    Integer detailPos = 1;
    for (;;) {
      const String masterName = NextFieldName(MasterFields(), masterPos);
      const String detailName = NextFieldName(DetailFields(), detailPos);
      const String m =
          masterName.empty() ? String() : info->NormalizeName(masterName, quote && info->ParamQuoteAllowed());
      const String d = detailName.empty() ? String() : info->NormalizeName(detailName, quote);
      if (m.empty() || d.empty()) break;
      if (!cond.empty()) cond += " AND ";
      if (options_->MasterFieldsNullable()) {
        cond += " ( ( " + d + " = :" + m + " ) OR ( ( " + d + " IS NULL ) AND ( :" + m + " IS NULL ) ) )";
      } else {
        cond += d + " = :" + m;
      }
    }
    if (!cond.empty()) text = AddWhereCondition(text, cond);
  }
  return text;
}

bool TCustomDADataSet::HasMasterCondition() const {
  return MasterSource() != nullptr && !MasterFields().empty() && !DetailFields().empty() &&
         !options_->LocalMasterDetail();
}

bool TCustomDADataSet::NothingAddedToText() const {
  return macros_->Count() == 0 && filter_sql_.empty() && !HasMasterCondition();
}

// ---- Clause editing ------------------------------------------------------------------------------

String TCustomDADataSet::GetFromClause(const String& sql) const {
  return halvoy::GetFromClause(sql, GetParserClass(), false, kMacroChar);
}

String TCustomDADataSet::GetWhereClause(const String& sql) const {
  return halvoy::GetWhereClause(sql, GetParserClass(), false, kMacroChar);
}

String TCustomDADataSet::AddWhereCondition(const String& sql, const String& condition) const {
  return halvoy::AddWhereCondition(sql, condition, GetParserClass(), kMacroChar, false);
}

String TCustomDADataSet::RemoveWhereClause(const String& sql) const {
  return halvoy::SetWhereClause(sql, String(), GetParserClass(), false);
}

String TCustomDADataSet::GetOrderByClause(const String& sql) const {
  return halvoy::GetOrderByClause(sql, GetParserClass());
}

String TCustomDADataSet::SetOrderByClause(const String& sql, const String& fieldList) const {
  return halvoy::SetOrderByClause(sql, fieldList, GetParserClass());
}

// ---- SQL text, FilterSQL, macros -----------------------------------------------------------------

void TCustomDADataSet::SQLChanged(TObject*) {
  // Everything bound to the old statement goes; the text is sent again on the next use.
  Close();
  UnPrepare();
  FieldDefs()->SetUpdated(false);
  if (server_command_ != nullptr) {
    server_command_->SetCursorState(csInactive);
    server_command_->SetCommandType(ckUnknown);
  }
  cursor_handed_ = false;
  sent_sql_.clear();
  unedited_sql_.clear();
  prior_key_fields_.clear();
  key_fields_owed_ = false;
  prior_table_name_.clear();
  ScanMacros();
  ScanParams();
}

// ---- Parameters ----------------------------------------------------------------------------------

std::unique_ptr<TDAParamBinding> TCustomDADataSet::CreateParamBinding() {
  return std::make_unique<TDAParamBinding>();
}

TDAParamBinding& TCustomDADataSet::ParamBinding() {
  if (param_binding_ == nullptr) param_binding_ = CreateParamBinding();
  TCustomDAConnection* conn = GetUsedConnection();
  param_binding_->Command = server_command_;
  param_binding_->Params = params_.get();
  param_binding_->TypeMap = GetFieldTypeMapClass();
  param_binding_->ConvertEOL = conn != nullptr && conn->ConvertEOL();
  return *param_binding_;
}

namespace {

// Whether the parameters stand, by position and name, for the descriptions the command made (one
// parameter for a name described again).
bool MatchDescs(const TDAParams* params, const TParamDescs* descs) {
  Integer next = 0;
  for (Integer i = 0; i < descs->Count(); ++i) {
    const String name = descs->GetItem(i)->GetName();
    if (next < params->Count() && AnsiSameText(params->Items(next)->Name(), name)) {
      ++next;
    } else {
      const TDAParam* earlier = name.empty() ? nullptr : params->FindParam(name);
      if (earlier == nullptr || earlier->Index() >= next) return false;
    }
  }
  return next == params->Count();
}

// Whether a marker of the command has no parameter of its name.
bool HasUnknownMarker(const TDAParams* params, const TParamDescs* descs) {
  for (Integer i = 0; i < descs->Count(); ++i) {
    if (params->FindParam(descs->GetItem(i)->GetName()) == nullptr) return true;
  }
  return false;
}

}  // namespace

void TCustomDADataSet::ScanParams() {
  params_need_scan_ = false;
  if (!param_check_ || params_ == nullptr || sql_ == nullptr) return;
  TCustomDAConnection* conn = GetUsedConnection();
  if (conn == nullptr) {
    params_need_scan_ = true;
    return;
  }
  // A text that is its own final SQL takes GetFinalSQL's steps that count (ReadyFinalSQL), not its
  // passes over the text, and is trimmed straight into where the open finds it.
  const bool textOnly = NothingAddedToText() && TextIsFinalSQL();
  String made;
  if (textOnly) {
    ReadyFinalSQL();
    scanned_sql_.assign(TrimmedView(SQLText()));
    scanned_sql_revision_ = sql_->Revision();
  } else {
    made = GetFinalSQL();
    scanned_sql_revision_ = ~UInt64{0};
  }
  const String& sql = textOnly ? scanned_sql_ : made;
  // Every provider's markers begin with a colon: a text without one has none, and with no
  // parameters to drop there is nothing to scan.
  if (sql.find(':') == String::npos && params_->Count() == 0) return;
  // The provider's own command tells the markers as the statement will be sent.
  TOwned<TDalCommand> scanner(conn->CreateServerCommand());
  scanner->SetSQL(sql);
  if (MatchDescs(params_.get(), scanner->Params())) return;
  ParamBinding().RebuildParams(scanner->Params());
}

void TCustomDADataSet::SetParamCheck(bool value) {
  param_check_ = value;
  if (value) ScanParams();
}

void TCustomDADataSet::WriteParamValues(bool values) {
  if (server_command_ == nullptr) return;
  TDAParamBinding& binding = ParamBinding();
  // Markers the text did not have when it was scanned (a master/detail condition, FilterSQL) get
  // their parameters before the values go; parameters given by hand stay when all markers have one.
  if (param_check_ && params_->ParamsChangeType() != ctChanged &&
      HasUnknownMarker(params_.get(), server_command_->Params())) {
    binding.RebuildParams(server_command_->Params());
    // The new ones may be the master's.
    if (!options_->LocalMasterDetail() && MasterActive()) BindMasterParams(params_.get());
  }
  binding.WriteParams(values);
}

const TSQLMonitorMeta* TCustomDADataSet::TracingMonitor() const {
  if (trace_suppressed_) return nullptr;
  TCustomDAConnection* conn = GetUsedConnection();
  const TSQLMonitorMeta* monitor = conn != nullptr ? conn->GetSQLMonitorClass() : nullptr;
  return monitor != nullptr && (monitor->HasMonitor() || debug_) ? monitor : nullptr;
}

void TCustomDADataSet::ReadParamValues() {
  // A statement without parameter descriptions has nothing to read back (the binding's own check);
  // the binding is set up again at its next use, so not setting it up here changes nothing.
  if (server_command_ != nullptr && server_command_->Params()->Count() > 0) ParamBinding().ReadParamValues();
}

void TCustomDADataSet::ScanMacros(TObject*) {
  if (macros_ == nullptr || sql_ == nullptr) return;
  if (macro_scan_disabled_) {
    macros_->Scan(String());
    return;
  }
  // Most texts name no macro and most statement lists are empty: nothing is joined for them.
  const String& text = SQLText();
  bool joined = false;
  String all;
  for (const auto& list : statement_sql_) {
    if (list == nullptr || list->Count() == 0) continue;
    if (!joined) all = text;
    joined = true;
    all += list->Text();
  }
  macros_->Scan(joined ? all : text);
}

void TCustomDADataSet::MacrosChanged(TMacros*, TMacro* item) {
  // An open dataset whose text does not name the macro stays as it is.
  if (Active() && item != nullptr && sql_->Text().find(kMacroChar + item->Name()) == String::npos) return;
  Close();
  UnPrepare();
  sent_sql_.clear();
}

void TCustomDADataSet::RebuildStatement() {
  const bool wasActive = Active();
  Close();
  UnPrepare();
  sent_sql_.clear();
  if (wasActive) Open();
}

void TCustomDADataSet::ResetSQL() {
  sent_sql_.clear();
  UnPrepare();
}

void TCustomDADataSet::SetFilterSQL(const String& value) {
  if (value == filter_sql_) return;
  const String old = filter_sql_;
  filter_sql_ = Trim(value);
  const bool wasActive = Active();
  if (!ComponentState().Contains(csReading)) {
    Close();
    UnPrepare();
  }
  ResetSQL();
  if (!wasActive) return;
  try {
    Open();
  } catch (...) {
    filter_sql_ = old;
    ResetSQL();
    throw;
  }
  if (Filtered() && !Trim(Filter()).empty()) {
    Data()->FilterUpdated();
    Resync({});
    First();
  }
}

void TCustomDADataSet::AddWhereToSQL(const String& condition) {
  BeforeSQLEdit();
  const String current = Trim(sql_->Text());
  const String edited = AddWhereCondition(current, condition);
  if (edited == current) return;
  const String unedited = unedited_sql_.empty() ? sql_->Text() : unedited_sql_;
  sql_->SetText(edited);
  unedited_sql_ = unedited;
}

String TCustomDADataSet::GetUneditedSQL() const {
  String text = unedited_sql_.empty() ? sql_->Text() : unedited_sql_;
  if (macros_->Count() > 0) macros_->Expand(text);
  return text;
}

// ---- Master/detail -------------------------------------------------------------------------------

bool TCustomDADataSet::IsDetailRefreshNeeded() const {
  return options_->LocalMasterDetail() && TMemDataSet::IsDetailRefreshNeeded();
}

String TCustomDADataSet::NextFieldName(const String& fields, Integer& pos) const {
  const String name = TMemDataSet::NextFieldName(fields, pos);
  if (name.empty()) return name;
  TSQLObjectInfo info;
  SQLInfo()->SplitObjectName(name, info);
  return info.Name;
}

bool TCustomDADataSet::SetParamObjectValue(TDAParam* param, TSharedObject* obj) {
  // Compared only: the old object may be gone once the parameter let it go.
  const TSharedObject* old = param->GetObject();
  if (obj != nullptr) {
    param->SetObject(obj);
  } else {
    // A fresh empty object of the parameter's type, made on its next use.
    param->SetObject(nullptr);
  }
  return obj != old;
}

bool TCustomDADataSet::BindMasterParams(TDAParams* params, TField* arg) {
  if (options_->LocalMasterDetail()) return SetLocalDetailFilter(arg);
  TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || !source->DataSet()->Active()) return false;
  TDataSet* master = source->DataSet();
  auto* daMaster = dynamic_cast<TCustomDADataSet*>(master);
  const TDalRecordSet* masterRows = daMaster != nullptr ? daMaster->RecordSet() : nullptr;
  // A parameter takes the master field of its name, else the field of the master's column of that
  // name (a column the server names otherwise than the field); a field already taken by name is
  // not taken again through its column.
  const auto count = static_cast<std::size_t>(params->Count());
  std::vector<TField*> byName(count, nullptr);
  std::vector<TField*> byColumn(count, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    const String name = SQLInfo()->UnQuote(params->Items(static_cast<Integer>(i))->Name());
    byName[i] = master->FindField(name);
    if (byName[i] != nullptr || masterRows == nullptr) continue;
    const TFieldDesc* desc = masterRows->FindField(name);
    for (Integer f = 0; desc != nullptr && f < master->FieldCount(); ++f) {
      TField* field = master->Fields()->Fields(f);
      if (daMaster->GetFieldDesc(field) == desc) {
        byColumn[i] = field;
        break;
      }
    }
  }
  for (TField*& field : byColumn) {
    if (std::find(byName.begin(), byName.end(), field) != byName.end()) field = nullptr;
  }
  bool changed = false;
  for (std::size_t i = 0; i < count; ++i) {
    TDAParam* param = params->Items(static_cast<Integer>(i));
    TField* field = byName[i] != nullptr ? byName[i] : byColumn[i];
    if (field == nullptr) continue;
    if (param->IsBlobDataType(field->DataType())) {
      // The master's blob itself, not a copy of its content.
      param->SetDataType(field->DataType());
      if (SetParamObjectValue(param, daMaster != nullptr ? daMaster->GetBlob(field) : nullptr))
        changed = true;
    } else {
      const Variant value = field->Value();
      const bool same = Active() && ((!param->IsNull() && !field->IsNull() && param->Value() == value) ||
                                     (param->IsNull() && field->IsNull()));
      if (!same) {
        // The parameter keeps its name: the text's marker may name the master's column.
        param->AssignFieldValue(field, value);
        changed = true;
      }
    }
    if (param->ParamType() == ptUnknown) param->SetParamType(ptInput);
  }
  return changed;
}

void TCustomDADataSet::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                           std::vector<TField*>& detailFields) {
  TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || params_->Count() == 0) {
    TMemDataSet::GetDetailLinkFields(masterFields, detailFields);
    return;
  }
  // The server-side link is the parameters that name master fields.
  masterFields.clear();
  detailFields.clear();
  for (Integer i = 0; i < params_->Count(); ++i) {
    const String& name = params_->Items(i)->Name();
    TField* masterField = source->DataSet()->FindField(name);
    TField* detailField = FindField(name);
    if (masterField == nullptr || detailField == nullptr) continue;
    masterFields.push_back(masterField);
    detailFields.push_back(detailField);
  }
}

// ---- Keys and tables -----------------------------------------------------------------------------

String TCustomDADataSet::PSGetKeyFields() const {
  String result = TMemDataSet::PSGetKeyFields();
  if (!result.empty()) return result;
  auto* self = const_cast<TCustomDADataSet*>(this);
  if (prior_key_fields_.empty() && !key_fields_.empty()) self->prior_key_fields_ = key_fields_;
  // The server's key, asked once per open when first wanted.
  if (prior_key_fields_.empty() && key_fields_owed_) self->DetectKeyFields(self);
  return prior_key_fields_;
}

void TCustomDADataSet::DetectKeyFields(TDataSet* dataSet) {
  CheckDataSetService();
  TInfoOpenState state;
  bool infoOpen = false;
  if (!Active() && GetUsedConnection() != nullptr &&
      (record_set_ == nullptr || record_set_->Fields().Count() == 0)) {
    BeginInfoOpen(state, false);
    infoOpen = true;
  }
  String names;
  if (record_set_ != nullptr) {
    TFieldDescArray keys;
    record_set_->GetKeyFieldDescs(keys);
    for (const TFieldDesc* desc : keys) {
      TField* field = dataSet->FindField(desc->Name());
      if (field == nullptr) continue;
      if (!names.empty()) names += ";";
      names += desc->Name();
      TProviderFlags flags = field->ProviderFlags();
      flags.Include(pfInKey);
      field->SetProviderFlags(flags);
    }
  }
  prior_key_fields_ = names;
  key_fields_owed_ = false;
  if (infoOpen) EndInfoOpen(state, true);
}

bool TCustomDADataSet::PSGetDefaultOrder(String& fields, String& descFields) {
  fields.clear();
  descFields.clear();
  BeforeSQLEdit();
  const String order = GetOrderByClause(Trim(sql_->Text()));
  if (order.empty()) return false;
  auto append = [](String& list, const String& name) {
    if (!list.empty()) list += ";";
    list += name;
  };
  TOwned<TBoolParser> parser(Create<TBoolParser>(order));
  parser->SetSkipBlanks(true);
  parser->SetSkipComments(true);
  parser->SetDecimalChar('.');
  String last;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    if (code == LexemNumber) {
      Integer number = 0;
      if (!TryStrToInt(lexem, number) || number < 1 || number > FieldDefs()->Count()) continue;
      last = FieldDefs()->Items(number - 1)->Name();
      append(fields, last);
    } else if (code == LexemIdent || code > 0) {
      if (AnsiUpperCase(lexem) == "DESC") {
        if (!last.empty()) append(descFields, last);
      } else if (FindField(lexem) != nullptr) {
        last = lexem;
        append(fields, last);
      }
    }
  }
  return true;
}

String TCustomDADataSet::PSGetTableName() const {
  const TSQLInfo* info = SQLInfo();
  String name;
  if (Active()) {
    const Integer index = record_set_ != nullptr ? record_set_->UpdatingTableIndex() : -1;
    const TDalTablesInfo* tables = record_set_ != nullptr ? record_set_->TablesInfo() : nullptr;
    if (index >= 0 && tables != nullptr && index < tables->GetCount())
      return tables->GetItem(index)->TableName();
    name = updating_table_;
  } else if (!prior_table_name_.empty()) {
    name = prior_table_name_;
  } else if (!updating_table_.empty()) {
    name = updating_table_;
  } else {
    name = Trim(GetFromClause(sql_->Text()));
    const std::size_t end = name.find_first_of(" \t\r\n,");
    if (end != String::npos) name.resize(end);
  }
  return name.empty() ? name : info->NormalizeName(name);
}

}  // namespace halvoy
