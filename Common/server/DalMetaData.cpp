/*
 * Answers questions about a server's catalogue as an in-memory table with fixed columns per kind.
 * AfterConstruction makes two stores, the result and the provider's record set, each with a
 * TDataHelper that moves one row buffer over it. GetMetaData closes both, binds the record set to
 * the connection and dispatches on the lower-case kind. An answer is built in a fixed order:
 * declare the columns, open the result, allocate the buffer, then initialise, fill and append each
 * row. The kinds and their restriction names come from constant tables here, while the other kinds
 * are left to providers or raise an exception.
 */
#include "Common/server/DalMetaData.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Common/CommonConsts.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDataHelper, TObject)
HALVOY_CLASS_IMPL(TDalMetaData, TObject)

// ---- Row accessor --------------------------------------------------------------------------------

TDataHelper::~TDataHelper() { FreeBuffer(); }

// The buffer fits the layout the store has at this moment, so the call belongs after the fields
// are laid out and the store is open. Calling it again for the next answer is fine, as the old
// buffer goes first.
void TDataHelper::AllocBuffer() {
  FreeBuffer();
  buffer_ = data_->AllocRecBuf();
}

void TDataHelper::FreeBuffer() {
  if (buffer_ == nullptr) return;
  // The objects are reached through the buffer, so they must go before the memory that points to
  // them.
  FreeOwnObjects();
  TData::FreeRecBuf(buffer_);
  buffer_ = nullptr;
}

void TDataHelper::FreeOwnObjects() {
  if (owns_objects_) data_->FreeComplexFields(buffer_, true);
  // Clearing the flag makes a second call do nothing, so the same objects are not freed twice.
  owns_objects_ = false;
}

void TDataHelper::InitRecord() {
  // Objects left from a row that was filled but never appended are freed here; InitRecord on the
  // buffer would otherwise lose the only pointers to them.
  FreeOwnObjects();
  data_->InitRecord(buffer_);
  if (data_->HasComplexFields()) {
    data_->CreateComplexFields(buffer_, true);
    owns_objects_ = true;
  }
}

// The store keeps the buffer's objects with the record.
void TDataHelper::AppendRecord() {
  data_->AppendRecord(buffer_);
  // From here the record holds the objects. With the flag still set, the next InitRecord or
  // FreeBuffer would free them under the stored record.
  owns_objects_ = false;
}

// A record read is the store's: its objects are not the buffer's to free.
bool TDataHelper::NextRecord() {
  // This must come before the read, which overwrites the buffer and with it the pointers to
  // objects made by InitRecord.
  FreeOwnObjects();
  data_->GetNextRecord(buffer_);
  return !data_->GetEOF();
}

// Field numbers start at 1 and list positions at 0, so field 1 is item 0.
TFieldDesc* TDataHelper::FieldOf(Integer fieldNo) const { return data_->Fields().GetItem(fieldNo - 1); }

Variant TDataHelper::GetFieldValue(Integer fieldNo) {
  return data_->GetFieldAsVariant(FieldOf(fieldNo), buffer_);
}

void TDataHelper::SetFieldValue(Integer fieldNo, const Variant& value) {
  data_->SetFieldAsVariant(FieldOf(fieldNo), buffer_, value);
}

// ---- Kinds and restriction names -----------------------------------------------------------------

namespace {

constexpr std::array<const char*, 10> kBaseKinds = {
    "MetaDataKinds",       "Restrictions", "Tables",       "Columns",     "Procedures",
    "ProcedureParameters", "Indexes",      "IndexColumns", "Constraints", "ConstraintColumns"};

struct TKindRestrictions {
  std::string_view kind;
  std::initializer_list<const char*> names;
};

// The kinds are written in lower case because GetRestrictionsList compares them exactly.
// "MetaDataKinds" has no entry here and so yields no restriction names.
const TKindRestrictions kRestrictions[] = {
    {"restrictions", {"METADATA_NAME"}},
    {"tables", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}},
    {"columns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}},
    {"procedures", {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE"}},
    {"procedureparameters", {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"}},
    {"indexes", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}},
    {"indexcolumns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}},
    {"constraints", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"}},
    {"constraintcolumns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"}},
};

// The restriction that names the kind whose restrictions are asked for. The list advertises
// METADATA_NAME; METAINFO_NAME is the name callers have always used, so both count.
String RestrictionKind(TStrings* restrictions) {
  if (restrictions == nullptr) return String();
  // A blank METADATA_NAME counts as missing and lets METAINFO_NAME speak. The answer is trimmed
  // and lower-cased to match the table above: " Tables " becomes "tables". An empty answer means
  // that no kind was named.
  String kind = restrictions->Values("METADATA_NAME");
  if (Trim(kind).empty()) kind = restrictions->Values("METAINFO_NAME");
  return LowerCase(Trim(kind));
}

// Being noreturn, it can end a function that must return a TData* without a return statement after
// it.
[[noreturn]] void RaiseUnsupportedKind() { throw Exception(SUnsupportedMetaDataKind); }

}  // namespace

TDalMetaData::TDalMetaData() = default;

// Members are destroyed in reverse order of declaration, so each helper goes before the store it
// points to. The helper's destructor still calls that store, so the declaration order in the class
// must be kept.
TDalMetaData::~TDalMetaData() = default;

// The stores are made here and not in the constructor because CreateRecordSet is pure virtual:
// during the base constructor the provider's override cannot be reached yet.
void TDalMetaData::AfterConstruction() {
  TObject::AfterConstruction();
  result_ = MakeOwned<TMemData>();
  result_->SetAutoInitFields(false);
  result_helper_ = MakeOwned<TDataHelper>(result_.get());
  record_set_.reset(CreateRecordSet());
  // Catalogue rows are read as the server types them, whatever the dataset or connection maps.
  record_set_->DataTypeMap()->SetEnabled(false);
  record_set_->SetProp(prFetchAll, true);
  record_set_->SetProp(prFlatBuffers, false);
  record_set_helper_ = MakeOwned<TDataHelper>(record_set_.get());
}

TData* TDalMetaData::GetMetaData(TDalConnection* connection, TDalTransaction* transaction,
                                 TStrings* restrictions, const String& kind) {
  // The result is reused, so rows from the previous call are gone once a new one starts. A caller
  // must finish with one answer before asking for the next.
  result_->Close();
  record_set_->Close();
  record_set_->SetConnection(connection);
  record_set_->GetCommand()->SetTransaction(transaction);
  // The kind is normalised once here, so that InternalGetMetaData and its overrides can compare
  // with plain lower-case literals.
  TData* data = InternalGetMetaData(LowerCase(Trim(kind)), restrictions);
  data->SetToBegin();
  return data;
}

TData* TDalMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  // An empty kind is a request for the list of kinds, not an error.
  if (kind.empty() || kind == "metadatakinds") return GetMetaDataKinds();
  if (kind == "restrictions") return GetRestrictions(restrictions);
  if (kind == "tables") return GetTables(restrictions);
  if (kind == "columns") return GetColumns(restrictions);
  if (kind == "procedures") return GetProcedures(restrictions);
  if (kind == "procedureparameters") return GetProcedureParameters(restrictions);
  if (kind == "indexes") return GetIndexes(restrictions);
  if (kind == "indexcolumns") return GetIndexColumns(restrictions);
  if (kind == "constraints") return GetConstraints(restrictions);
  if (kind == "constraintcolumns") return GetConstraintColumns(restrictions);
  if (kind == "databases") return GetDatabases(restrictions);
  if (kind == "datatypes") return GetDataTypes(restrictions);
  if (kind == "users") return GetUsers(restrictions);
  if (kind == "roles") return GetRoles(restrictions);
  if (kind == "userdefinedtypes") return GetUserDefinedTypes(restrictions);
  if (kind == "packages") return GetPackages(restrictions);
  RaiseUnsupportedKind();
}

void TDalMetaData::GetMetaDataKindsList(TStrings* list) {
  list->Clear();
  std::vector<String> kinds(kBaseKinds.begin(), kBaseKinds.end());
  // The sort ignores case and gives Columns, ConstraintColumns, Constraints, IndexColumns,
  // Indexes, MetaDataKinds, ProcedureParameters, Procedures, Restrictions, Tables.
  std::sort(kinds.begin(), kinds.end(),
            [](const String& a, const String& b) { return CompareText(a, b) < 0; });
  for (const String& kind : kinds) list->Add(kind);
}

// The list is cleared first, so an unknown kind, or one not in lower case, leaves it empty instead
// of raising an exception.
void TDalMetaData::GetRestrictionsList(TStrings* list, const String& kind) {
  list->Clear();
  for (const TKindRestrictions& entry : kRestrictions) {
    if (entry.kind != kind) continue;
    for (const char* name : entry.names) list->Add(name);
  }
}

// ---- Result columns ------------------------------------------------------------------------------

void TDalMetaData::BeginFields() { result_->ClearFields(); }

// Runs once after the last AddField, since the layout depends on the whole set of fields.
void TDalMetaData::FinishFields() { result_->InitFields(); }

void TDalMetaData::AddField(const String& name, Word dataType, Integer length) {
  TFieldDesc* field = result_->CreateFieldDesc();
  field->SetName(name);
  field->SetActualName(name);
  field->SetDataType(dataType);
  // Without a length, as for the integer and memo columns, the descriptor keeps the length it was
  // created with.
  if (length > 0) field->SetLength(length);
  // Count is read before the field is added, so the first field gets number 1, the numbering
  // TDataHelper expects.
  field->SetFieldNo(static_cast<Word>(result_->Fields().Count() + 1));
  // The store's own layout: a memo holds a pointer-sized reference, not four bytes.
  field->SetSize(result_->GetBufferSize(dataType, length));
  result_->Fields().Add(field);
}

void TDalMetaData::CreateMetaDataKindsFields() {
  BeginFields();
  AddField("METADATA_NAME", dtAnsiText, 50);
  FinishFields();
}

void TDalMetaData::CreateRestrictionsFields() {
  BeginFields();
  AddField("METADATA_NAME", dtAnsiText, 50);
  AddField("RESTRICTION_NAME", dtAnsiText, 50);
  FinishFields();
}

// SetFieldValue and CopyRecord address result columns by number, so the order of the AddField
// calls is a contract with the code that fills the rows: TABLE_NAME is field 3 here. Inserting a
// column in the middle shifts the numbers after it.
void TDalMetaData::CreateTablesFields() {
  BeginFields();
  AddField("TABLE_CATALOG", dtAnsiText, 100);
  AddField("TABLE_SCHEMA", dtAnsiText, 100);
  AddField("TABLE_NAME", dtAnsiText, 100);
  AddField("TABLE_TYPE", dtAnsiText, 50);
  FinishFields();
}

void TDalMetaData::CreateColumnsFields() {
  BeginFields();
  AddField("TABLE_CATALOG", dtAnsiText, 100);
  AddField("TABLE_SCHEMA", dtAnsiText, 100);
  AddField("TABLE_NAME", dtAnsiText, 100);
  AddField("COLUMN_NAME", dtAnsiText, 100);
  AddField("POSITION", dtInt32);
  AddField("DATA_TYPE", dtAnsiText, 50);
  AddField("DATA_LENGTH", dtInt32);
  AddField("DATA_PRECISION", dtInt32);
  AddField("DATA_SCALE", dtInt32);
  AddField("NULLABLE", dtInt32);
  AddField("DEFAULT_VALUE", dtMemo);
  FinishFields();
}

void TDalMetaData::CreateProceduresFields() {
  BeginFields();
  AddField("PROCEDURE_CATALOG", dtAnsiText, 100);
  AddField("PROCEDURE_SCHEMA", dtAnsiText, 100);
  AddField("PROCEDURE_NAME", dtAnsiText, 100);
  AddField("PROCEDURE_TYPE", dtAnsiText, 50);
  FinishFields();
}

void TDalMetaData::CreateProcedureParametersFields() {
  BeginFields();
  AddField("PROCEDURE_CATALOG", dtAnsiText, 100);
  AddField("PROCEDURE_SCHEMA", dtAnsiText, 100);
  AddField("PROCEDURE_NAME", dtAnsiText, 100);
  AddField("PARAMETER_NAME", dtAnsiText, 100);
  AddField("POSITION", dtInt32);
  AddField("DIRECTION", dtAnsiText, 10);
  AddField("DATA_TYPE", dtAnsiText, 50);
  AddField("DATA_LENGTH", dtInt32);
  AddField("DATA_PRECISION", dtInt32);
  AddField("DATA_SCALE", dtInt32);
  FinishFields();
}

// The six names in the loop become fields 1 to 6, which makes UNIQUE field 7.
void TDalMetaData::CreateIndexesFields() {
  BeginFields();
  for (const char* name :
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"})
    AddField(name, dtAnsiText, 100);
  AddField("UNIQUE", dtInt32);
  FinishFields();
}

// Seven text columns come first, so COLUMN_POSITION is field 8 and SORT_ORDER field 9.
void TDalMetaData::CreateIndexColumnsFields() {
  BeginFields();
  for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA",
                           "INDEX_NAME", "COLUMN_NAME"})
    AddField(name, dtAnsiText, 100);
  AddField("COLUMN_POSITION", dtInt32);
  AddField("SORT_ORDER", dtAnsiText, 4);
  FinishFields();
}

void TDalMetaData::CreateConstraintsFields() {
  BeginFields();
  for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME",
                           "CONSTRAINT_TYPE", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"})
    AddField(name, dtAnsiText, 100);
  FinishFields();
}

// COLUMN_POSITION follows five names and is field 6.
void TDalMetaData::CreateConstraintColumnsFields() {
  BeginFields();
  for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"})
    AddField(name, dtAnsiText, 100);
  AddField("COLUMN_POSITION", dtInt32);
  FinishFields();
}

// GetDatabases in this class raises, so this layout serves a provider that overrides it.
void TDalMetaData::CreateDatabasesFields() {
  BeginFields();
  AddField("DATABASE_NAME", dtAnsiText, 100);
  FinishFields();
}

// ---- Filling the result --------------------------------------------------------------------------

TData* TDalMetaData::GetMetaDataKinds() {
  TStringList kinds;
  // The list is virtual, so kinds added by a provider appear in the answer as well.
  GetMetaDataKindsList(&kinds);
  CreateMetaDataKindsFields();
  result_->Open();
  result_helper_->AllocBuffer();
  for (Integer i = 0; i < kinds.Count(); ++i) {
    result_helper_->InitRecord();
    result_helper_->SetFieldValue(1, kinds.Strings(i));
    result_helper_->AppendRecord();
  }
  result_->SetToBegin();
  return result_.get();
}

TData* TDalMetaData::GetRestrictions(TStrings* restrictions) {
  // With a kind named, the rows cover that kind alone and show it in lower case; an unknown kind
  // gives an open result without rows. With none named, each listed kind is shown as it is spelled
  // in the list. The base tables then give 35 rows, none of them for MetaDataKinds.
  const String kind = RestrictionKind(restrictions);
  CreateRestrictionsFields();
  result_->Open();
  result_helper_->AllocBuffer();
  TStringList names;
  auto addRows = [&](const String& listKind, const String& shownKind) {
    // GetRestrictionsList clears the list it is given, so names can be shared between calls
    // without carrying over the previous kind.
    GetRestrictionsList(&names, listKind);
    for (Integer i = 0; i < names.Count(); ++i) {
      result_helper_->InitRecord();
      result_helper_->SetFieldValue(1, shownKind);
      result_helper_->SetFieldValue(2, names.Strings(i));
      result_helper_->AppendRecord();
    }
  };
  if (!kind.empty()) {
    addRows(kind, kind);
  } else {
    TStringList kinds;
    GetMetaDataKindsList(&kinds);
    for (Integer i = 0; i < kinds.Count(); ++i) addRows(LowerCase(kinds.Strings(i)), kinds.Strings(i));
  }
  result_->SetToBegin();
  return result_.get();
}

TData* TDalMetaData::GetConstraintColumns(TStrings*) { RaiseUnsupportedKind(); }
TData* TDalMetaData::GetDatabases(TStrings*) { RaiseUnsupportedKind(); }
TData* TDalMetaData::GetDataTypes(TStrings*) { RaiseUnsupportedKind(); }
TData* TDalMetaData::GetUsers(TStrings*) { RaiseUnsupportedKind(); }
TData* TDalMetaData::GetRoles(TStrings*) { RaiseUnsupportedKind(); }
TData* TDalMetaData::GetUserDefinedTypes(TStrings*) { RaiseUnsupportedKind(); }
TData* TDalMetaData::GetPackages(TStrings*) { RaiseUnsupportedKind(); }

// Only fills the current row. The caller reads a source row with the record set's NextRecord,
// calls InitRecord on the result's helper before this and AppendRecord after it. With {1, 3} and
// {2, 4}, source field 1 goes to result field 2 and source field 3 to result field 4.
void TDalMetaData::CopyRecord(const std::vector<Integer>& sourceFields,
                              const std::vector<Integer>& destFields) {
  Assert(sourceFields.size() == destFields.size(), "Field lists differ in length");
  for (std::size_t i = 0; i < sourceFields.size(); ++i)
    result_helper_->SetFieldValue(destFields[i], record_set_helper_->GetFieldValue(sourceFields[i]));
}

void TDalMetaData::AddWhereCondition(String& condition, const String& column, const String& value,
                                     bool keepEmpty) {
  // An empty value normally means no filter on this column. Leaving before " AND " is added keeps
  // the condition free of a dangling joiner.
  if (value.empty() && !keepEmpty) return;
  if (!condition.empty()) condition += " AND ";
  if (!value.empty()) {
    // The value is normalised by the rules of the record set's own command before it is quoted.
    // With the operator "=", a value that normalises to EMP and the column TABLE_NAME give
    // TABLE_NAME = 'EMP'. The IS NULL form ignores the operator.
    const String normalized = record_set_->GetCommand()->GetSQLInfo()->NormalizeName(value, false, true);
    condition += column + " " + operator_ + " " + QuotedStr(normalized);
  } else {
    condition += column + " IS NULL";
  }
}

}  // namespace halvoy
