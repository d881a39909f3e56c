/*
 * Connects a query dataset to the objects that write its changes back: an SQL generator, which
 * reads the dataset through a small adapter, and an updater. The service owns the generator and
 * keeps it tied to the dataset's current record set, which may change between opens, so field
 * preparation and field options both begin by binding it again. During an open it also passes what
 * the record set knows about columns on to the dataset's fields: read-only marks, defaults,
 * origins, auto-increment and the sequence-fed key. Whether the dataset can be edited depends
 * partly on those marks, so they must be set before they are counted.
 */
#include "Common/components/DADataSetService.h"

#include "Common/CommonConsts.h"
#include "Common/base/DalXml.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAMetaData.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TDASQLGeneratorService, TSQLGeneratorService,
                       TSQLGeneratorServiceMetaOf<TDASQLGeneratorService>)
HALVOY_DATA_SET_SERVICE_IMPL(TDADataSetService, TDataSetService)

// ---- the generator's view of the dataset

void TDASQLGeneratorService::RaiseError(const String& message) { DatabaseError(message, data_set_); }

// Only the link to the dataset is copied. A source of another kind leaves the present link as it
// is.
void TDASQLGeneratorService::CopyFrom(const TSQLGeneratorService& source) {
  if (const auto* own = dynamic_cast<const TDASQLGeneratorService*>(&source)) data_set_ = own->data_set_;
}

// The old and new buffers both belong to the dataset's update in progress; the adapter keeps no
// copy of either.
Byte* TDASQLGeneratorService::GetOldRecBuf() { return data_set_->UpdateOldRecBuf(); }

Byte* TDASQLGeneratorService::GetNewRecBuf() { return data_set_->UpdateNewRecBuf(); }

// The field is looked up by the description's name. A missing field, or one that is not a blob,
// counts as not modified.
bool TDASQLGeneratorService::BlobFieldModified(const TFieldDesc* field) {
  auto* blob = dynamic_cast<TBlobField*>(data_set_->FindField(field->Name()));
  return blob != nullptr && blob->Modified();
}

// The object comes from the new record's buffer, so it is the value about to be written and not
// the old one. Without a store or a buffer the answer is null.
TSharedObject* TDASQLGeneratorService::GetFieldObject(const TFieldDesc* field) {
  TData* data = data_set_->Data();
  Byte* buf = data_set_->UpdateNewRecBuf();
  return data != nullptr && buf != nullptr ? data->GetFieldObject(field, buf) : nullptr;
}

// Follows the chain from dataset to service to updater to the query it is running now, and returns
// that query's command. Any missing link gives null, so a caller must expect null when no update
// query is current.
TDalCommand* TDASQLGeneratorService::GetUpdateCommand() {
  auto* service = dynamic_cast<TDADataSetService*>(data_set_->DataSetService());
  TDADataSetUpdater* updater = service != nullptr ? service->Updater() : nullptr;
  TCustomDADataSet* query = updater != nullptr ? updater->CurrentQuery() : nullptr;
  return query != nullptr ? query->ServerCommand() : nullptr;
}

String TDASQLGeneratorService::GetUniqueIndexColumns(const String& tableName, const String& indexName) {
  auto* service = dynamic_cast<TDADataSetService*>(data_set_->DataSetService());
  return service != nullptr ? service->GetUniqueIndexColumns(tableName, indexName) : String();
}

bool TDASQLGeneratorService::ParamExists(const String& name) {
  return data_set_->Params()->FindParam(name) != nullptr;
}

// This is the statement as it stood before AddWhereToSQL edited it, with macros expanded but
// without FilterSQL or the master/detail condition. GetFinalSQL below gives the text with those
// added.
String TDASQLGeneratorService::GetBaseSQL() {
  const String sql = data_set_->GetUneditedSQL();
  return sql.empty() ? data_set_->SQL()->Text() : sql;
}

String TDASQLGeneratorService::GetFinalSQL() { return data_set_->GetFinalSQL(); }

String TDASQLGeneratorService::GetFilterSQL() { return data_set_->FilterSQL(); }

// ---- the service

TDADataSetService::TDADataSetService(TMemDataSet* dataSet)
    : TDataSetService(dataSet), da_data_set_(dynamic_cast<TCustomDADataSet*>(dataSet)) {
  // The other methods use da_data_set_ without testing it, so a dataset of another kind has to be
  // stopped here.
  if (da_data_set_ == nullptr) AssertFailed("Assertion failure");
}

TDADataSetService::~TDADataSetService() = default;

void TDADataSetService::AfterConstruction() {
  TDataSetService::AfterConstruction();
  CreateSQLGenerator();
}

void TDADataSetService::CreateDataSetUpdater() { SetDataSetUpdater(Create<TDADataSetUpdater>(this)); }

// The base receives the updater, and da_updater_ is only a typed view of the same object, null
// when the updater is of another class. The check mode is copied at this moment, so a later change
// on the dataset does not reach the updater through this method.
void TDADataSetService::SetDataSetUpdater(TDataSetUpdater* value) {
  TDataSetService::SetDataSetUpdater(value);
  da_updater_ = dynamic_cast<TDADataSetUpdater*>(value);
  if (da_updater_ != nullptr) da_updater_->SetCheckMode(da_data_set_->CheckMode());
}

void TDADataSetService::CreateSQLGenerator() {
  SetSQLGenerator(Create<TDASQLGenerator>(SQLGeneratorServiceClassOf<TDASQLGeneratorService>()));
}

// Takes ownership of the generator. The one held before is freed first, so the same object must
// not be passed in again. Null simply leaves the service without a generator. Design mode and DML
// refresh are copied from the dataset here and not followed afterwards.
void TDADataSetService::SetSQLGenerator(TDASQLGenerator* value) {
  FreeSQLGenerator();
  sql_generator_.reset(value);
  if (value == nullptr) return;
  TDalRecordSet* recordSet = RecordSet();
  if (recordSet != nullptr) recordSet->SetSQLGenerator(value);
  if (auto* service = dynamic_cast<TDASQLGeneratorService*>(value->Service()))
    service->SetDataSet(da_data_set_);
  value->SetRecordSet(recordSet);
  value->SetDesignMode(da_data_set_->ComponentState().Contains(csDesigning));
  value->SetDMLRefresh(da_data_set_->DMLRefresh());
}

// The generator and the record set point at each other, so both sides are set when the dataset has
// a different record set. When nothing changed this returns at once, which lets callers run it
// freely before each use. With no record set the generator is just detached.
void TDADataSetService::BindSQLGenerator() {
  TDalRecordSet* recordSet = RecordSet();
  if (sql_generator_ == nullptr || sql_generator_->RecordSet() == recordSet) return;
  sql_generator_->SetRecordSet(recordSet);
  if (recordSet != nullptr) recordSet->SetSQLGenerator(sql_generator_.get());
}

void TDADataSetService::FreeSQLGenerator() {
  TDalRecordSet* recordSet = RecordSet();
  // The record set's pointer does not own the generator, so it is cleared before the generator is
  // destroyed. A record set that already uses another generator keeps it.
  if (recordSet != nullptr && sql_generator_ != nullptr && recordSet->SQLGenerator() == sql_generator_.get())
    recordSet->SetSQLGenerator(nullptr);
  sql_generator_.reset();
}

bool TDADataSetService::SetProp(Integer prop, const Variant& value) {
  if (prop != prKeySequence) return TDataSetService::SetProp(prop, value);
  // A null or empty variant becomes an empty string, which ApplyFieldOptions reads as no sequence
  // at all.
  sql_generator_->SetKeySequence(VarIsNull(value) || VarIsEmpty(value) ? String() : VarToStr(value));
  return true;
}

bool TDADataSetService::GetProp(Integer prop, Variant& value) {
  if (prop != prKeySequence) return TDataSetService::GetProp(prop, value);
  value = sql_generator_->KeySequence();
  return true;
}

TDalRecordSet* TDADataSetService::RecordSet() const { return da_data_set_->RecordSet(); }

TDalCommand* TDADataSetService::ServerCommand() const { return da_data_set_->ServerCommand(); }

TCustomDAConnection* TDADataSetService::UsedConnection() const { return da_data_set_->GetUsedConnection(); }

// ---- fields

void TDADataSetService::PrepareFields() {
  BindSQLGenerator();
  // The extended column information is fetched only while this flag is down; later calls go
  // straight on to the base.
  if (!fields_prepared_) {
    InitExtFieldsInfo();
    fields_prepared_ = true;
  }
  TDataSetService::PrepareFields();
}

void TDADataSetService::InitExtFieldsInfo() {
  if (TDalRecordSet* recordSet = RecordSet()) recordSet->InitExtFieldsInfo();
  SetFieldsReadOnly();
}

void TDADataSetService::SetFieldsReadOnly() {
  TDalRecordSet* recordSet = RecordSet();
  // Without the query's tables nothing tells a writable column from another: the marks wait
  // for a provider that reads them.
  if (recordSet == nullptr || recordSet->TablesInfo()->GetCount() == 0) return;
  recordSet->SetProp(prSetFieldsReadOnly, da_data_set_->Options()->SetFieldsReadOnly());
  recordSet->ApplyUpdatingTableToFields();
}

// The order counts: InitKeyFieldsAndDefaults looks for a field that is not read-only, so the marks
// must be final by then. Reversed, GetCanModify would answer from the marks of an earlier state.
void TDADataSetService::InitFields() {
  ApplyReadOnlyFields();
  InitKeyFieldsAndDefaults();
}

// Locks each data field, then unlocks those whose column the record set lists as updatable. With
// the option off, or on a read-only dataset, the fields keep the marks they have.
void TDADataSetService::ApplyReadOnlyFields() {
  TDalRecordSet* recordSet = RecordSet();
  if (recordSet == nullptr || da_data_set_->ReadOnly() || !da_data_set_->Options()->SetFieldsReadOnly())
    return;
  TFields* fields = da_data_set_->Fields();
  // Only data fields are locked; calculated and lookup fields keep their own setting. A data field
  // without a description is never unlocked below.
  for (Integer i = 0; i < fields->Count(); ++i)
    if (fields->Fields(i)->FieldKind() == fkData) fields->Fields(i)->SetReadOnly(true);
  TFieldDescArray updatable;
  // The list is taken before the next loop clears the read-only marks of the descriptions, so it
  // is built while those marks still stand.
  recordSet->GetDataFieldDescs(updatable, false);
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i) recordSet->Fields()[i]->SetReadOnly(false);
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    if (field->FieldKind() != fkData) continue;
    TFieldDesc* desc = da_data_set_->GetFieldDesc(field);
    if (desc == nullptr) continue;
    // A nested column is writable when its outermost parent is. If CITY lies inside ADDR and only
    // ADDR is in the list, top is ADDR, so the CITY field is unlocked too.
    TFieldDesc* top = desc;
    while (top->ParentField() != nullptr) top = top->ParentField();
    for (TFieldDesc* candidate : updatable) {
      if (candidate == desc || candidate == top) {
        field->SetReadOnly(false);
        break;
      }
    }
  }
}

// Stops at the first field that is not read-only, whatever its kind. A dataset without fields
// gives false. GetCanModify uses the stored result, so a mark changed later counts only after this
// runs again.
void TDADataSetService::CheckAnyFieldCanBeModified() {
  any_field_can_be_modified_ = false;
  TFields* fields = da_data_set_->Fields();
  for (Integer i = 0; i < fields->Count() && !any_field_can_be_modified_; ++i)
    any_field_can_be_modified_ = !fields->Fields(i)->ReadOnly();
}

bool TDADataSetService::KeyFieldsDetectable() {
  TDalRecordSet* recordSet = RecordSet();
  // The server's key of a table is asked through the record set's key-fields callback; until the
  // dataset binds one, only the KeyFields setting and the identity field give a key.
  return recordSet != nullptr && recordSet->TablesInfo()->GetCount() > 0 &&
         (recordSet->OnGetKeyFields || !recordSet->KeyFields().empty() ||
          recordSet->IdentityField() != nullptr);
}

void TDADataSetService::InitKeyFieldsAndDefaults() {
  CheckAnyFieldCanBeModified();
  // The key is detected when it is first wanted (PSGetKeyFields): asking the server's catalogue
  // at every open cost more than the statement itself for a dataset that is only read.
  if (KeyFieldsDetectable()) da_data_set_->KeyFieldsOwed();
  if (da_data_set_->Options()->DefaultValues()) FillDefaultExpressions();
}

void TDADataSetService::FillDefaultExpressions() {
  TFields* fields = da_data_set_->Fields();
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    if (field->FieldKind() != fkData) continue;
    if (TFieldDesc* desc = da_data_set_->GetFieldDesc(field))
      field->SetDefaultExpression(desc->DefaultExpr());
  }
}

// For column ID of table ORDERS with alias O, and names that need no quoting, foField gives ID,
// foTableAliasAndField gives O.ID and the remaining setting gives ORDERS.ID. A column without a
// table, or a table without the wanted prefix, gets the bare column name.
void TDADataSetService::FillFieldOrigin(TField* field, const TFieldDesc* desc) {
  const TFieldOrigins origins = da_data_set_->Options()->FieldOrigins();
  if (origins == foNone) return;
  String origin = desc->ActualName();
  const TDalTableInfo* table = desc->TableInfo();
  if (table != nullptr && origins != foField) {
    const TSQLInfo* info = ServerCommand() != nullptr ? ServerCommand()->GetSQLInfo() : DefaultSQLInfo();
    const String& prefix = origins == foTableAliasAndField ? table->TableAlias() : table->TableName();
    if (!prefix.empty()) origin = info->NormalizeName(prefix) + "." + origin;
  }
  field->SetOrigin(origin);
}

void TDADataSetService::MarkAutoIncrementFields() {
  // A field's description is one of the store's (GetFieldDesc): with none of them
  // auto-incremented no field is marked, and no field's description is looked up.
  if (const TData* data = da_data_set_->Data()) {
    const TFieldDescs& descs = data->Fields();
    bool any = false;
    for (Integer i = 0; !any && i < descs.Count(); ++i) any = descs[i]->IsAutoIncrement();
    if (!any) return;
  }
  TFields* fields = da_data_set_->Fields();
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    if (field->FieldKind() != fkData) continue;
    const TFieldDesc* desc = da_data_set_->GetFieldDesc(field);
    if (desc != nullptr && desc->IsAutoIncrement()) field->SetAutoGenerateValue(arAutoInc);
  }
}

void TDADataSetService::ApplyFieldOptions() {
  // The sequence steps at the end work on the record set's key field, so the generator is tied to
  // the current record set first.
  BindSQLGenerator();
  InitKeyFieldsAndDefaults();
  // Without origins wanted no field takes one: the fields are not walked for them.
  if (da_data_set_->Options()->FieldOrigins() != foNone) {
    TFields* fields = da_data_set_->Fields();
    for (Integer i = 0; i < fields->Count(); ++i) {
      TField* field = fields->Fields(i);
      if (field->FieldKind() != fkData) continue;
      TFieldDesc* desc = da_data_set_->GetFieldDesc(field);
      if (desc == nullptr) continue;
      FillFieldOrigin(field, desc);
    }
  }
  MarkAutoIncrementFields();
  // Applies only when the dataset made its fields itself; fields defined at design time stay as
  // they were set up.
  if (da_data_set_->DefaultFields()) {
    std::vector<TField*> extra;
    GetExtraFields(extra);
    for (TField* field : extra) {
      field->SetVisible(false);
      field->SetReadOnly(true);
    }
  }
  TDalRecordSet* recordSet = RecordSet();
  if (recordSet == nullptr) return;
  if (Trim(sql_generator_->KeySequence()).empty()) {
    // Fields kept from an earlier open must not stay numbered by a sequence that is gone.
    recordSet->ClearKeyGeneratorField();
    return;
  }
  // The detection has to run before the field is asked for. Its value comes from the sequence, so
  // it stops being required; otherwise posting a row with the key left blank would be refused.
  recordSet->DetectKeyGeneratorField();
  if (TFieldDesc* desc = recordSet->KeyGeneratorField())
    if (TField* field = da_data_set_->FindField(desc->Name())) field->SetRequired(false);
}

// Read-only and unidirectional datasets are refused before anything else is looked at. After that
// one reason is enough: local updates, cached updates together with an OnUpdateRecord handler, an
// update object, or a field that can be modified. Cached updates alone do not suffice.
bool TDADataSetService::GetCanModify() const {
  if (da_data_set_->ReadOnly() || da_data_set_->UniDirectional()) return false;
  // A clone reads another dataset's rows: its store is not its record set.
  if (da_data_set_->Data() != nullptr && da_data_set_->Data() != da_data_set_->RecordSet()) return false;
  // Every provider lets a query be modified while any of its fields can be; the base answers so
  // too, which keeps a dataset over a provider without a service of its own editable.
  return da_data_set_->LocalUpdate() || (da_data_set_->CachedUpdates() && da_data_set_->OnUpdateRecord) ||
         da_data_set_->UpdateObject() != nullptr || any_field_can_be_modified_;
}

// Returns the column names of one unique index joined by semicolons, or an empty string when there
// is no connection or no matching index. A table name without a schema is looked up in the current
// schema.
String TDADataSetService::GetUniqueIndexColumns(const String& tableName, const String& indexName) {
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) return String();
  const TSQLInfo* info = ServerCommand() != nullptr ? ServerCommand()->GetSQLInfo() : DefaultSQLInfo();
  TSQLObjectInfo parts;
  info->SplitObjectName(tableName, parts);
  const String schema = parts.Schema.empty() ? GetCurrentSchema() : parts.Schema;
  // Each BeginConnection needs its EndConnection, and the local object below makes that call on a
  // normal return and on an exception alike. The metadata dataset is declared after it, so it is
  // released first, while the connection is still held.
  da_data_set_->BeginConnection(true);
  struct TEnd {
    TCustomDADataSet* dataSet;
    ~TEnd() { dataSet->EndConnection(); }
  } end{da_data_set_};
  auto meta = MakeOwned<TDAMetaData>(nullptr);
  meta->SetConnection(connection);
  meta->SetTransaction(da_data_set_->GetUsedTransaction());
  meta->SetMetaDataKind("indexcolumns");
  TStrings* restrictions = meta->Restrictions();
  restrictions->Add("table_catalog=" + parts.Catalog);
  restrictions->Add("table_schema=" + schema);
  restrictions->Add("table_name=" + parts.Name);
  restrictions->Add("index_name=" + indexName);
  restrictions->Add("unique=1");
  String columns;
  try {
    meta->Open();
    // The first index only: the rows come index by index, the primary key first.
    String index, indexSchema;
    // Rows PK/ID, PK/LINE and UQ/CODE give "ID;LINE": the third row names another index and ends
    // the loop. The schema is compared as well, since two schemas may hold indexes of the same
    // name. The first row has nothing to be compared with.
    for (bool first = true; !meta->Eof(); meta->Next(), first = false) {
      const String name = meta->FieldByName("INDEX_NAME")->AsString();
      const String nameSchema = meta->FieldByName("INDEX_SCHEMA")->AsString();
      if (!first && (name != index || nameSchema != indexSchema)) break;
      index = name;
      indexSchema = nameSchema;
      if (!columns.empty()) columns += ";";
      columns += meta->FieldByName("COLUMN_NAME")->AsString();
    }
  } catch (...) {
    // The transaction is the dataset's own and only lent to the metadata query, so it is taken
    // back on failure as well as on success.
    meta->SetTransaction(nullptr);
    throw;
  }
  meta->SetTransaction(nullptr);
  return columns;
}

bool TDADataSetService::OpenNext() { throw Exception(SOperationNotSupported); }

TFieldDesc* TDADataSetService::GetIdentityField() const {
  TDalRecordSet* recordSet = RecordSet();
  return recordSet != nullptr ? recordSet->IdentityField() : nullptr;
}

TFieldDesc* TDADataSetService::GetKeyGeneratorField() const {
  TDalRecordSet* recordSet = RecordSet();
  return recordSet != nullptr ? recordSet->KeyGeneratorField() : nullptr;
}

// Puts a generated key into its field even when that field is read-only. The mark is lifted for
// the assignment and put back afterwards, also when the assignment throws. Without a key generator
// field, or without a dataset field of its name, nothing happens.
void TDADataSetService::SetKeyGeneratorValue(const Variant& value) {
  TFieldDesc* desc = GetKeyGeneratorField();
  if (desc == nullptr) return;
  TField* field = da_data_set_->FindField(desc->Name());
  if (field == nullptr) return;
  const bool readOnly = field->ReadOnly();
  field->SetReadOnly(false);
  try {
    field->SetValue(value);
  } catch (...) {
    field->SetReadOnly(readOnly);
    throw;
  }
  field->SetReadOnly(readOnly);
}

// The base writes its attributes first, and the table name is added only for a column that comes
// from a table; a computed column has none.
void TDADataSetService::WriteColumnAttributes(TField* field, const TFieldDesc* desc,
                                              XmlDocumentWriter& writer, const WideString& columnName) {
  TDataSetService::WriteColumnAttributes(field, desc, writer, columnName);
  if (desc->TableInfo() != nullptr)
    writer.WriteAttribute(u"rs:basetable", AnsiToWide(desc->TableInfo()->TableName()));
}

}  // namespace halvoy
