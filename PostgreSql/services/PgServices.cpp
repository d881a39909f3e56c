/*
 * Connects datasets to PostgreSQL: it maps large objects to a field type, opens a call's ref
 * cursors one after another, counts records, fetches sequence values and runs the statements that
 * write changes back. The service owns the decisions and the updater carries them out, calling
 * back into the service for key values and settings. Both work on one generator, which stores the
 * sequence mode and is told before each insert whether the INSERT itself takes the key. Helper
 * queries go through the updater's custom query and are reported to the SQL monitor before and
 * after they run.
 */
#include "PostgreSql/services/PgServices.h"

#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DAUpdateSQL.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/services/PgSQLGenerator.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_FIELD_TYPE_MAP_IMPL(TCustomPgFieldTypeMap, TDAFieldTypeMap)
HALVOY_DATA_SET_SERVICE_IMPL(TCustomPgDataSetService, TDADataSetService)
HALVOY_CLASS_IMPL(TCustomPgDataSetUpdater, TDADataSetUpdater)

namespace {

// Null when the dataset has no connection and also when its server connection is of another class;
// callers must handle both.
TPgSQLConnection* PgConnectionOf(TCustomDADataSet* dataSet) {
  TCustomDAConnection* connection = dataSet->GetUsedConnection();
  return connection != nullptr
             ? dynamic_cast<TPgSQLConnection*>(TDBAccessUtils::GetServerConnection(connection))
             : nullptr;
}

// The monitor that traces the dataset's statements: an active one, or any under Debug.
const TSQLMonitorMeta* TracingMonitorOf(TCustomDADataSet* dataSet) {
  TCustomDAConnection* connection = dataSet->GetUsedConnection();
  const TSQLMonitorMeta* monitor = connection != nullptr ? connection->GetSQLMonitorClass() : nullptr;
  return monitor != nullptr && (monitor->HasMonitor() || dataSet->Debug()) ? monitor : nullptr;
}

// The first value of the custom query's first row, traced under the label.
Variant SelectFirstValue(TCustomDADataSet* dataSet, TCustomDADataSet* query, const String& label) {
  // The same variable goes to both monitor calls, so that the end of the statement can be matched
  // with its start.
  Integer eventId = 0;
  const TSQLMonitorMeta* monitor = TracingMonitorOf(dataSet);
  if (monitor != nullptr)
    monitor->SQLExecute(query, query->SQL()->Text(), true, eventId, label, query->Params());
  query->Open();
  Variant value;
  // With no row the value stays unassigned, which is different from a NULL in the row; GetRecCount
  // checks for both.
  if (!query->Eof() && query->Fields()->Count() > 0) value = query->Fields()->Fields(0)->Value();
  query->Close();
  if (monitor != nullptr)
    monitor->SQLExecute(query, query->SQL()->Text(), false, eventId, label, query->Params());
  return value;
}

}  // namespace

// ---- the field-type map

TFieldType TCustomPgFieldTypeMap::GetFieldType(Word dataType) {
  // The counterpart of GetDataType below. The two must stay inverse, or a large object would not
  // come back as the type it started from.
  return dataType == dtPgLargeObject ? ftOraBlob : TDAFieldTypeMap::GetFieldType(dataType);
}

Word TCustomPgFieldTypeMap::GetDataType(TFieldType fieldType, Word subDataType) {
  return fieldType == ftOraBlob ? dtPgLargeObject : TDAFieldTypeMap::GetDataType(fieldType, subDataType);
}

// ---- the service

TCustomPgDataSetService::~TCustomPgDataSetService() { pg_updater_ = nullptr; }

void TCustomPgDataSetService::CreateDataSetUpdater() {
  // Goes through the setter rather than straight to the base, so that pg_updater_ is filled as
  // well.
  SetDataSetUpdater(Create<TCustomPgDataSetUpdater>(this));
}

void TCustomPgDataSetService::SetDataSetUpdater(TDataSetUpdater* value) {
  TDADataSetService::SetDataSetUpdater(value);
  // A typed view of the updater just set. It is null for an updater of another class, and the
  // methods that need custom queries then do nothing or return 0.
  pg_updater_ = dynamic_cast<TCustomPgDataSetUpdater*>(value);
}

bool TCustomPgDataSetService::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prAutoDeleteBlob: auto_delete_blob_ = VarToBoolean(value); return true;
    case prSequenceMode:
      // The mode is stored in the generator, which must therefore exist already. A value other
      // than kPgSequenceOnInsert selects smPost.
      PgGenerator()->SetSequenceMode(VarToInt64(value) == kPgSequenceOnInsert ? smInsert : smPost);
      return true;
    default: return TDADataSetService::SetProp(prop, value);
  }
}

bool TCustomPgDataSetService::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prAutoDeleteBlob: value = auto_delete_blob_; return true;
    case prSequenceMode: value = Integer{SequenceMode()}; return true;
    default: return TDADataSetService::GetProp(prop, value);
  }
}

void TCustomPgDataSetService::CreateSQLGenerator() {
  SetSQLGenerator(Create<TCustomPgSQLGenerator>(SQLGeneratorServiceClassOf<TDASQLGeneratorService>()));
}

TCustomPgSQLGenerator* TCustomPgDataSetService::PgGenerator() const {
  auto* generator = dynamic_cast<TCustomPgSQLGenerator*>(SQLGenerator());
  // A generator of another class stops here, so callers use the result without a null test.
  if (generator == nullptr) AssertFailed("Assertion failure");
  return generator;
}

Byte TCustomPgDataSetService::SequenceMode() const {
  return PgGenerator()->SequenceMode() == smInsert ? kPgSequenceOnInsert : kPgSequenceOnPost;
}

bool TCustomPgDataSetService::GetCanModify() const {
  // A refusal by the base is overruled when the dataset is not read-only and at least one field
  // can be modified.
  return TDADataSetService::GetCanModify() || (!DataSet()->ReadOnly() && AnyFieldCanBeModified());
}

bool TCustomPgDataSetService::GetUpdatesAllowed() const {
  return TDADataSetService::GetUpdatesAllowed() || !DataSet()->ReadOnly();
}

// Returns the name already quoted, ready to be put into SQL: a schema my"s becomes "my""s".
// Without a PostgreSQL connection the answer is empty.
String TCustomPgDataSetService::GetCurrentSchema() {
  TPgSQLConnection* connection = PgConnectionOf(DataSet());
  // A quote inside the name is doubled, so the answer stays one identifier.
  return connection != nullptr
             ? "\"" + StringReplace(connection->GetCurrentSchema(), "\"", "\"\"", {rfReplaceAll}) + "\""
             : String();
}

// A closed dataset is simply opened. An open one moves to the next ref cursor, and when there is
// none it returns false and leaves the current rows as they are.
bool TCustomPgDataSetService::OpenNext() {
  TCustomDADataSet* dataSet = DataSet();
  if (dataSet->Active()) {
    // The next result set is the next ref cursor a call's output parameters named.
    auto* command = dynamic_cast<TPgSQLCommand*>(dataSet->RecordSet()->GetCommand());
    TPgCursor* next = command != nullptr ? command->NextRefCursorParam() : nullptr;
    if (next == nullptr) return false;
    // The cursor has to be in place before Open, which then fetches from it instead of running the
    // call again.
    dataSet->SetCursor(next);
  }
  dataSet->Open();
  return true;
}

Integer TCustomPgDataSetService::GetRecCount() {
  TCustomDADataSet* dataSet = DataSet();
  // A count statement supplied for the dataset takes precedence over the generated one and skips
  // the check of the statement kind.
  String sql = Trim(dataSet->StatementSQL(stRecCount)->Text());
  if (sql.empty()) {
    // Only a select can be counted as a subquery; the server refuses the rest (DELETE ...
    // RETURNING, VALUES, SHOW, CALL), and their rows are counted by the store.
    TDalCommand* command = dataSet->RecordSet()->GetCommand();
    // The kind may still be unknown at this point, and an unparsed select would otherwise be
    // turned away by the next test.
    if (command->StatementKind() == skNotParsed) command->ParseCurrentSQLType();
    if (command->StatementKind() != skSelect && command->StatementKind() != skSelectNoFrom) return 0;
    sql = SQLGenerator()->GenerateRecCountSQL(false);
  }
  if (pg_updater_ == nullptr || sql.empty()) return 0;
  TCustomDADataSet* query = pg_updater_->PrepareCustomQuery(sql);
  // The statement's markers are read from its text; their values are the dataset's.
  query->SetParamCheck(true);
  // Parameters are matched by name, so the counting statement may use fewer of them or another
  // order. One without a counterpart in the dataset keeps its state.
  TDAParams* params = query->Params();
  for (Integer i = 0; i < params->Count(); ++i)
    if (TDAParam* source = dataSet->Params()->FindParam(params->Items(i)->Name()))
      params->Items(i)->Assign(source);
  const Variant value = SelectFirstValue(dataSet, query, "Get RecordCount");
  // A supplied statement may return no row or a NULL; both count as 0.
  return VarIsNull(value) || VarIsEmpty(value) ? 0 : static_cast<Integer>(VarToInt64(value));
}

// True just when the generator writes the INSERT: SQL supplied in the dataset or its update object
// contains no NEXTVAL or RETURNING from the generator, so the key must then be fetched separately.
bool TCustomPgDataSetService::InsertReturnsSequenceValue() const {
  TCustomDADataSet* dataSet = DataSet();
  if (!Trim(dataSet->StatementSQL(stInsert)->Text()).empty()) return false;
  if (const TCustomDAUpdateSQL* update = dataSet->UpdateObject()) {
    if (update->InsertObject() != nullptr || !Trim(update->InsertSQL()->Text()).empty()) return false;
  }
  // RETURNING came with 8.2.
  TPgSQLConnection* connection = PgConnectionOf(dataSet);
  // No connection also means false, because the server version cannot be known.
  return connection != nullptr && connection->VersionAtLeast(8, 2);
}

// Fetches the next key in a statement of its own and puts it into the key field. Without a
// sequence name nothing happens. A value taken here is used up on the server even if the insert
// later fails.
void TCustomPgDataSetService::TakeSequenceValue() {
  const String sequence = Trim(SQLGenerator()->KeySequence());
  if (sequence.empty() || pg_updater_ == nullptr) return;
  TCustomDADataSet* query =
      pg_updater_->PrepareCustomQuery("SELECT NEXTVAL(" + TSQLInfo::QuoteStringLiteral(sequence) + ")");
  SetKeyGeneratorValue(SelectFirstValue(DataSet(), query, "Get sequence value"));
}

// ---- the updater

TCustomPgDataSetUpdater::TCustomPgDataSetUpdater(TDataSetService* owner)
    : TDADataSetUpdater(owner), pg_service_(dynamic_cast<TCustomPgDataSetService*>(owner)) {
  // The other methods use pg_service_ without a null test and rely on this check.
  if (pg_service_ == nullptr) AssertFailed("Assertion failure");
}

// Chooses where the key comes from. With a generated INSERT on server 9.0 it comes back through
// RETURNING; on 8.1, or with supplied SQL, post mode runs a SELECT NEXTVAL first. ReturnParams is
// the user's option and is only borrowed, so it is restored on success and on failure.
bool TCustomPgDataSetUpdater::PerformInsert() {
  TDADataSetOptions* options = DataSet()->Options();
  const bool returnParams = options->ReturnParams();
  const bool fromInsert = pg_service_->InsertReturnsSequenceValue();
  try {
    // Set for each insert, false included, since the generator keeps the flag from the previous
    // one.
    pg_service_->PgGenerator()->SetReturnSequenceValue(fromInsert);
    if (fromInsert) options->SetReturnParams(true);
    if (!fromInsert && pg_service_->SequenceMode() == kPgSequenceOnPost) pg_service_->TakeSequenceValue();
    const bool result = TDADataSetUpdater::PerformInsert();
    options->SetReturnParams(returnParams);
    return result;
  } catch (...) {
    options->SetReturnParams(returnParams);
    throw;
  }
}

void TCustomPgDataSetUpdater::BeforeInsertRecord() {
  // The counterpart of the fetch in PerformInsert, which tests for the post mode; each mode thus
  // has one place for the separate SELECT.
  if (pg_service_->SequenceMode() == kPgSequenceOnInsert) pg_service_->TakeSequenceValue();
}

TCustomDADataSet* TCustomPgDataSetUpdater::CreateUpdateQuery(TStatementType statementType) {
  TCustomDADataSet* query = TDADataSetUpdater::CreateUpdateQuery(statementType);
  if (statementType == stRefresh || statementType == stRefreshQuick || statementType == stRefreshCheckDeleted)
    query->RecordSet()->SetProp(prUnpreparedExecute, true);
  return query;
}

void TCustomPgDataSetUpdater::SetUpdateQueryOptions(TStatementType statementType, bool) {
  TCustomDADataSet* query = UpdateQuery(statementType);
  if (query == nullptr) return;
  // Makes sure that there is a record set to receive the properties; the next lines read it.
  query->CheckRecordSet();
  TDalRecordSet* own = DataSet()->RecordSet();
  TDalRecordSet* target = query->RecordSet();
  if (own == nullptr || target == nullptr) return;
  for (const Integer prop : {prOIDAsInt, prCacheBlobs, prCommandTimeout, prUnknownAsString,
                             prUnpreparedExecute, prUseParamTypes}) {
    Variant value;
    // A property that the dataset's record set does not report leaves the query's own value alone.
    if (own->GetProp(prop, value)) target->SetProp(prop, value);
  }
  // Off by default here; PrepareUpdateStatement switches it on when the statement is a refresh.
  target->SetProp(prExtendedFieldsInfo, false);
}

String TCustomPgDataSetUpdater::PrepareUpdateStatement(const String& sql, TStatementTypes statementTypes,
                                                       bool useGenerator) {
  // The inherited call comes first, because the conditions below look at the text and parameters
  // it leaves behind.
  const String text = TDADataSetUpdater::PrepareUpdateStatement(sql, statementTypes, useGenerator);
  TCustomDADataSet* query = CurrentQuery();
  if (statementTypes.Contains(stRefresh) && query != nullptr && query->RecordSet() != nullptr)
    query->RecordSet()->SetProp(prExtendedFieldsInfo, true);
  if (query != nullptr && !text.empty() && ParamsInfo()->Count() > 0 &&
      CanSubstituteParamNames(statementTypes, DataSet()))
    PassMarkerPositions(query);
  return text;
}

void TCustomPgDataSetUpdater::PassMarkerPositions(TCustomDADataSet* query) {
  // The "$n" markers are no parameters the command's scan knows: it learns where each stands in
  // the statement (from the generator's part it was written into), which inlined values need.
  TDBAccessUtils::SendSQL(query);
  TDalCommand* command = query->ServerCommand();
  if (command == nullptr) return;
  const TDASQLGenerator* generator = pg_service_->SQLGenerator();
  TDAParamsInfo* target = command->ParamsInfo();
  // Whatever SendSQL left in the list is dropped, so that each marker is entered once.
  target->Clear();
  for (Integer i = 0; i < ParamsInfo()->Count(); ++i) {
    TDAParamInfo* item = ParamsInfo()->Items(i);
    // Positions are relative to the text part a marker was written into. A marker at 3 to 5 in a
    // part that begins at 40 ends up at 43 to 45.
    const Integer offset = item->SB != nullptr ? generator->GetBuilderOffset(item) : 0;
    item->StartPosition += offset;
    item->EndPosition += offset;
    // Marks the position as absolute: another pass finds no part and adds 0 instead of shifting it
    // twice.
    item->SB = nullptr;
    command->AddParamPosition(item->ParamName, item->StartPosition, item->EndPosition, nullptr);
  }
}

// Locks and refreshes run on the same protocol as the dataset's own command. Other statements, and
// commands of another class, take the inherited path unchanged.
void TCustomPgDataSetUpdater::ExecuteUpdateStatement(TStatementTypes statementTypes) {
  auto* own = dynamic_cast<TPgSQLCommand*>(DataSet()->ServerCommand());
  TCustomDADataSet* query = CurrentQuery();
  auto* command = query != nullptr ? dynamic_cast<TPgSQLCommand*>(query->ServerCommand()) : nullptr;
  if (!(statementTypes.Contains(stLock) || statementTypes.Contains(stRefresh)) || own == nullptr ||
      command == nullptr) {
    TDADataSetUpdater::ExecuteUpdateStatement(statementTypes);
    return;
  }
  // A statement prepared on the other protocol could read the row in another form.
  command->SetProp(prExecuteMode, Integer{own->UsesSimpleProtocol() ? kPgExecuteSimple : kPgExecuteExtended});
  try {
    TDADataSetUpdater::ExecuteUpdateStatement(statementTypes);
  } catch (...) {
    // The query's command outlives this call, so the forced protocol must not remain on it after
    // an error either.
    command->SetProp(prExecuteMode, Integer{kPgExecuteAuto});
    throw;
  }
  command->SetProp(prExecuteMode, Integer{kPgExecuteAuto});
}

bool TCustomPgDataSetUpdater::PerformStatements(const String& sql, TStatementTypes statementTypes) {
  const bool result = TDADataSetUpdater::PerformStatements(sql, statementTypes);
  // Runs after the inherited call, so a DELETE that throws leaves the large objects in place.
  if (statementTypes.Contains(stDelete) && pg_service_->AutoDeleteBlob()) DeleteLargeObjects();
  return result;
}

void TCustomPgDataSetUpdater::DeleteLargeObjects() {
  TCustomDADataSet* dataSet = DataSet();
  TDalRecordSet* recordSet = dataSet->RecordSet();
  // The OIDs are read from the record buffer of the row being deleted; without that buffer there
  // is nothing to unlink.
  Byte* buf = dataSet->UpdateNewRecBuf();
  if (recordSet == nullptr || buf == nullptr) return;
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i) {
    const TFieldDesc* desc = recordSet->Fields()[i];
    if (desc->DataType() != dtPgLargeObject) continue;
    auto* object = dynamic_cast<TPgSQLLargeObject*>(recordSet->GetFieldObject(desc, buf));
    // OID 0 means that the field refers to no object on the server.
    if (object == nullptr || object->OID() == 0) continue;
    TPgSQLConnection* connection = object->Connection();
    // Unlinking through the object needs its own connection inside a transaction. Otherwise the
    // dataset's connection runs a statement such as SELECT lo_unlink(16405). The OID is widened to
    // 64 bits, so that one above 2147483647 is not printed as negative.
    if (connection != nullptr && connection->GetInTransaction()) {
      object->UnlinkObject();
    } else if (TPgSQLConnection* session = PgConnectionOf(dataSet)) {
      // Outside a transaction the object cannot be opened; the server unlinks it by its OID.
      session->ExecuteSimple("SELECT lo_unlink(" + IntToStr(Int64{object->OID()}) + ")");
      // The object no longer names what was unlinked, and another pass would skip it by the zero
      // test above.
      object->SetOID(0);
    }
  }
}

}  // namespace halvoy
