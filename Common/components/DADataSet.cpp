// The query dataset: construction, settings, and binding to the connection, the record set and
// the command.
#include "Common/components/DADataSet.h"

#include "Common/CommonConsts.h"
#include "Common/base/SharedObject.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParamBinding.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DbConsts.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomDADataSet, TMemDataSet)

TCustomDADataSet::TCustomDADataSet(TComponent* owner) : TMemDataSet(owner) {}

TCustomDADataSet::~TCustomDADataSet() = default;

// Builds the owned parts once the object is complete, so a descendant's override of a factory is
// the one that runs; a call from the constructor would not reach it.
void TCustomDADataSet::AfterConstruction() {
  TMemDataSet::AfterConstruction();
  const TStatementTypes types = GetUpdateStatementTypes();
  for (Integer type = stQuery; type <= stRecCount; ++type) {
    // A type outside the set keeps a null slot in statement_sql_, so code that walks the array has
    // to test each entry, as AssignTo does.
    if (!types.Contains(static_cast<TStatementType>(type))) continue;
    Assert(statement_sql_[type] == nullptr);
    statement_sql_[type] = MakeOwned<TStringList>();
    statement_sql_[type]->SetOnChange(MakeMethod<&TCustomDADataSet::StatementSQLChanged>(this));
  }
  CreateCommand();
  created_at_design_ = ComponentState().Contains(csDesigning);
  options_ = CreateOptions();
  smart_fetch_ = MakeOwned<TSmartFetchOptions>(this);
  data_type_map_ = CreateDataTypeMap();
  encryption_ = CreateEncryption();
  conditions_ = MakeOwned<TDAConditions>(this);
}

// Works from the outside in: close and unprepare, leave the dispatcher and the connection, drop
// the transactions, then run the base. The first failure is kept and raised at the very end; a
// later one from the base is dropped in its favour.
void TCustomDADataSet::BeforeDestruction() {
  // Closing and unpreparing still need the connection and the owned parts; a failure there
  // must not keep the dataset in the connection's lists.
  std::exception_ptr failure;
  try {
    Close();
    UnPrepare();
  } catch (...) {
    failure = std::current_exception();
  }
  SetUpdateObject(nullptr);
  // The handler is bound to this object, so the dispatcher has to let go of it before the object
  // is gone.
  if (TDispatcher* dispatcher = CurrentDispatcher())
    dispatcher->ReleaseHandler(MakeMethod<&TCustomDADataSet::RecordSetMessage>(this));
  // Asked while connection_ is still set, because the used connection may be that very one.
  if (TCustomDAConnection* conn = GetUsedConnection()) {
    conn->UnRegisterClient(this);
    if (const TSQLMonitorMeta* monitor = conn->GetSQLMonitorClass()) monitor->ObjectDestroyed(this);
  }
  // Cleared directly: SetConnection would disconnect a second time, outside the try block that
  // holds back a failure of Close.
  connection_ = nullptr;
  SetTransaction(nullptr);
  SetUpdateTransaction(nullptr);
  try {
    TMemDataSet::BeforeDestruction();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  record_set_ = nullptr;
  server_command_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

// The dataset has no owner component, so the returned TOwned is what keeps it alive, and it also
// frees the dataset if SetConnection raises.
TOwned<TCustomDADataSet> TCustomDAConnection::CreateDataSet() {
  TOwned<TCustomDADataSet> dataSet = MakeOwned<TCustomDADataSet>(nullptr);
  dataSet->SetConnection(this);
  return dataSet;
}

// ---- Factories -----------------------------------------------------------------------------------

void TCustomDADataSet::CreateCommand() {
  // SQLChanged hears of each change to the query text. The macros start with the parser class of
  // GetParserClass, which SetData replaces as soon as there is a server command to ask for its
  // own.
  sql_ = MakeOwned<TStringList>();
  sql_->SetOnChange(MakeMethod<&TCustomDADataSet::SQLChanged>(this));
  params_ = CreateParamsObject();
  macros_ = MakeOwned<TMacros>(this);
  macros_->SetParserClass(GetParserClass());
}

TOwned<TDAParams> TCustomDADataSet::CreateParamsObject() { return MakeOwned<TDAParams>(this); }

TOwned<TDADataSetMapRules> TCustomDADataSet::CreateDataTypeMap() {
  return MakeOwned<TDADataSetMapRules>(this);
}

TOwned<TDADataSetOptions> TCustomDADataSet::CreateOptions() { return MakeOwned<TDADataSetOptions>(this); }

TOwned<TDAEncryption> TCustomDADataSet::CreateEncryption() { return MakeOwned<TDAEncryption>(this); }

TParserClass TCustomDADataSet::GetParserClass() const { return ParserClassOf<TSQLParser>(); }

TStatementTypes TCustomDADataSet::GetUpdateStatementTypes() const {
  // stQuery is absent because the query's text lives in sql_, made by CreateCommand.
  return {stInsert, stUpdate, stDelete, stLock, stRefresh, stRecCount};
}

TFieldTypeMapClass TCustomDADataSet::GetFieldTypeMapClass() const {
  if (connection_ != nullptr) return connection_->GetFieldTypeMapClass();
  return TMemDataSet::GetFieldTypeMapClass();
}

// ---- Record set and command ----------------------------------------------------------------------

void TCustomDADataSet::CreateData() {
  TCustomDAConnection* conn = GetUsedConnection();
  // Without a connection there is no class to build from, so the data is set to null and
  // CheckRecordSet creates it once a connection is there.
  SetData(conn != nullptr ? conn->CreateRecordSet() : nullptr);
}

// Takes a new data object and ties it to this dataset: connection, transaction, settings and
// callbacks. Null, or data that is not a TDalRecordSet, leaves record_set_ and server_command_
// null, the state the other methods test for. The previous object is not freed here;
// CheckRecordSet does that itself.
void TCustomDADataSet::SetData(TData* value) {
  TMemDataSet::SetData(value);
  record_set_ = dynamic_cast<TDalRecordSet*>(value);
  // These three describe the previous record set and its command, so they are reset even when the
  // new value is null.
  server_command_ = nullptr;
  cursor_handed_ = false;
  sent_sql_.clear();
  if (record_set_ != nullptr) {
    server_command_ = record_set_->GetCommand();
    TCustomDAConnection* conn = GetUsedConnection();
    // A connection that has no server connection yet is skipped, and the record set stays unbound
    // for now.
    if (conn != nullptr && conn->ServerConnection() != nullptr)
      record_set_->SetConnection(conn->ServerConnection());
    if (TDATransaction* tr = GetUsedTransaction(); tr != nullptr && tr->ServerTransaction() != nullptr)
      server_command_->SetTransaction(tr->ServerTransaction());
    // Needs server_command_, which PushSettings uses without a test, so it comes after GetCommand.
    PushSettings();
    record_set_->OnAfterExecute = MakeMethod<&TCustomDADataSet::DoRecordSetAfterExecute>(this);
    record_set_->OnBeforeFetch = MakeMethod<&TCustomDADataSet::DoBeforeFetch>(this);
    record_set_->OnAfterFetch = MakeMethod<&TCustomDADataSet::DoAfterFetch>(this);
    record_set_->OnFetchFailOver = MakeMethod<&TCustomDADataSet::FetchFailOver>(this);
    record_set_->OnAfterFetchFromThread = MakeMethod<&TCustomDADataSet::DoAfterFetchFromThread>(this);
    record_set_->OnDataChanged = MakeMethod<&TCustomDADataSet::DoDataChanged>(this);
    record_set_->OnFieldsChanged = MakeMethod<&TCustomDADataSet::DoFieldsChanged>(this);
    record_set_->OnGetKeyOnlySQL = MakeMethod<&TCustomDADataSet::KeyValuesSQL>(this);
    record_set_->OnGetKeyFields = MakeMethod<&TCustomDADataSet::UniqueIndexColumns>(this);
    record_set_->OnFieldsInfoRead = MakeMethod<&TCustomDADataSet::FieldsInfoRead>(this);
    server_command_->SetComponent(this);
  }
  if (server_command_ != nullptr) {
    // Macros are found with the lexer of the server's dialect.
    macros_->SetParserClass(server_command_->CommandClass()->GetParserClass());
    server_command_->SetProp(prAutoCommit, auto_commit_);
    server_command_->SetAfterExecute(MakeMethod<&TCustomDADataSet::DoAfterExecute>(this));
  }
}

String TCustomDADataSet::KeyValuesSQL() { return smart_fetch_->SQLGetKeyValues()->Text(); }

String TCustomDADataSet::UniqueIndexColumns(const String& tableName, bool) {
  auto* service = dynamic_cast<TDADataSetService*>(DataSetService());
  // A service of another class knows no indexes, and the answer is then an empty text.
  return service != nullptr ? service->GetUniqueIndexColumns(tableName, String()) : String();
}

void TCustomDADataSet::CompleteFieldsInfo() {
  if (record_set_ != nullptr) record_set_->CompleteFieldsInfo();
}

// The record set calls this through OnFieldsInfoRead, and the service then marks the
// auto-increment fields.
void TCustomDADataSet::FieldsInfoRead() {
  if (auto* service = dynamic_cast<TDADataSetService*>(DataSetService())) service->MarkAutoIncrementFields();
}

// Copies the settings kept in this dataset and its option objects into a new record set and
// command. The setters reach only the objects that exist when they are called, so a setting
// without a line here would be lost whenever CheckRecordSet replaces the record set. Both pointers
// must be set.
void TCustomDADataSet::PushSettings() {
  TDalRecordSet* rs = record_set_;
  rs->SetProp(prUniDirectional, uni_directional_);
  rs->SetProp(prFetchRows, fetch_rows_);
  rs->SetProp(prFetchAll, fetch_all_);
  rs->SetProp(prRecordSetReadOnly, read_only_);
  // The record set is told only whether roAfterUpdate is in the set, as in SetRefreshOptions; the
  // other refresh options stay on this side.
  rs->SetProp(prRefreshOption, refresh_options_.Contains(roAfterUpdate));
  rs->SetProp(prKeyFields, key_fields_);
  rs->SetProp(prUpdatingTable, updating_table_);
  rs->SetProp(prLongStrings, options_->LongStrings());
  rs->SetProp(prFlatBuffers, options_->FlatBuffers());
  server_command_->SetProp(prQuoteNames, options_->QuoteNames());
  rs->SetProp(prCompressBlobMode, Integer{options_->CompressBlobMode()});
  rs->SetProp(prDefaultValues, options_->DefaultValues());
  rs->SetProp(prFieldOrigins, Byte{options_->FieldOrigins()});
  rs->SetProp(prFullRefresh, options_->FullRefresh());
  rs->SetProp(prSetFieldsReadOnly, options_->SetFieldsReadOnly());
  rs->SetProp(prExtendedFieldsInfo, options_->ExtendedFieldsInfo());
  rs->SetProp(prInsertAllSetFields, options_->InsertAllSetFields());
  server_command_->SetProp(prEnableBCD, options_->EnableBCD());
  server_command_->SetProp(prEnableFMTBCD, options_->EnableFMTBCD());
  rs->SetProp(prEncryptedFields, encryption_->Fields());
  rs->SetEncryptor(encryption_->Encryptor());
  rs->SetProp(prPrefetchedFields, smart_fetch_->PrefetchedFields());
  rs->SetProp(prLiveBlock, smart_fetch_->LiveBlock());
  server_command_->SetProp(prAutoCommit, auto_commit_);
  rs->SetTrimFixedChar(options_->TrimFixedChar());
  rs->SetTrimVarChar(options_->TrimVarChar());
  rs->SetEmptyStrToNull(options_->SetEmptyStrToNull());
  // With smart fetch enabled the record set starts at the sfMetaInfo stage, otherwise at sfNone.
  rs->SetSmartFetchStage(smart_fetch_->Enabled() ? sfMetaInfo : sfNone);
}

void TCustomDADataSet::SetRecordSetProp(Integer prop, const Variant& value) {
  // Before a record set exists the value rests in the caller's own field, and PushSettings
  // delivers it later.
  if (record_set_ != nullptr) record_set_->SetProp(prop, value);
}

void TCustomDADataSet::SetCommandProp(Integer prop, const Variant& value) {
  if (server_command_ != nullptr) server_command_->SetProp(prop, value);
}

// Makes sure there is a record set of the class the connection wants. One of the same class is
// kept, and so is one that has no connection to compare with. After a move to a connection with
// another RecordSetClass the old one is detached, freed and replaced, which also changes
// server_command_.
void TCustomDADataSet::CheckRecordSet() {
  TCustomDAConnection* conn = GetUsedConnection();
  if (record_set_ != nullptr && (conn == nullptr || record_set_->ClassType() == conn->RecordSetClass()))
    return;
  if (TData* old = Data()) {
    // Detached before it is freed, so that neither the base nor record_set_ points at a dead
    // object.
    SetData(nullptr);
    old->Free();
  }
  CreateData();
}

void TCustomDADataSet::SetDataSetService(TDataSetService* value) { TMemDataSet::SetDataSetService(value); }

void TCustomDADataSet::SetDMLRefresh(bool value) {
  dml_refresh_ = value;
  // A generator that already exists has to be told as well, since the field alone does not reach
  // it.
  if (auto* service = dynamic_cast<TDADataSetService*>(DataSetService()))
    if (service->SQLGenerator() != nullptr) service->SQLGenerator()->SetDMLRefresh(value);
}

void TCustomDADataSet::SetCheckMode(TCheckMode value) {
  check_mode_ = value;
  if (auto* service = dynamic_cast<TDADataSetService*>(DataSetService()))
    if (service->Updater() != nullptr) service->Updater()->SetCheckMode(value);
}

// A closed dataset answers false before the service is asked. This one relies on the service's
// GetCanModify, whereas CanModifyData relies on its GetUpdatesAllowed.
bool TCustomDADataSet::GetCanModify() const {
  auto* service = dynamic_cast<TDADataSetService*>(DataSetService());
  return Active() && (service != nullptr ? service->GetCanModify() : TMemDataSet::GetCanModify());
}

bool TCustomDADataSet::CanModifyData() const {
  auto* service = dynamic_cast<TDADataSetService*>(DataSetService());
  return Active() && (service != nullptr ? service->GetUpdatesAllowed() : TMemDataSet::CanModifyData());
}

TDataSetServiceClass TCustomDADataSet::GetDataSetServiceClass() const {
  return DataSetServiceClassOf<TDADataSetService>();
}

// While cached updates are being processed, the record in question is the one in the cache, not
// the one the dataset stands on.
Byte* TCustomDADataSet::UpdateNewRecBuf() {
  if (Data() != nullptr && Data()->InCacheProcessing()) return NewCacheRecBuf();
  return ActiveBuffer();
}

// Finds the values a record had before the edit. In cache processing they come from the cache. An
// inserted record has no earlier values, so the active buffer serves, as it does when there is no
// old-values buffer. Otherwise that buffer is refilled on each call, so an earlier result is
// overwritten.
Byte* TCustomDADataSet::UpdateOldRecBuf() {
  if (Data() == nullptr) return nullptr;
  if (Data()->InCacheProcessing()) return OldCacheRecBuf();
  if (State() == dsInsert || OldValuesBuffer() == nullptr) return ActiveBuffer();
  Data()->GetOldRecord(OldValuesBuffer());
  return OldValuesBuffer();
}

void TCustomDADataSet::DoFieldsChanged() { ForgetOpenDescs(); }

Integer TCustomDADataSet::GetFieldDescNo(const String& fieldName) const {
  const TFieldDesc* desc = record_set_ != nullptr ? record_set_->FindField(fieldName) : nullptr;
  // A missing record set ends in the same error as an unknown name. The call raises, so desc is
  // not null below.
  if (desc == nullptr) DatabaseErrorFmt(SFieldDescNotFound, {fieldName}, this);
  return desc->FieldNo();
}

// ---- Connection ----------------------------------------------------------------------------------

void TCustomDADataSet::SetConnection(TCustomDAConnection* value) {
  // Both must match. With connection_ null but a default connection in use, setting null goes on
  // and detaches the dataset from that default.
  if (value == connection_ && value == GetUsedConnection()) return;
  if (TCustomDAConnection* used = GetUsedConnection()) {
    // Done before connection_ changes, because closing and unpreparing still have to reach the old
    // connection.
    Disconnect(true);
    used->UnRegisterClient(this);
  }
  connection_ = value;
  if (value != nullptr) {
    value->RegisterClient(this, MakeMethod<&TCustomDADataSet::ConnectChangeEvent>(this));
    if (record_set_ != nullptr) {
      // May replace the record set when the new connection works with another class, hence the
      // second null test below.
      if (value->ServerConnection() != nullptr) CheckRecordSet();
      if (record_set_ != nullptr) record_set_->SetConnection(value->ServerConnection());
    }
    // A text set without a connection has its parameters now.
    if (params_need_scan_) ScanParams();
  } else if (record_set_ != nullptr) {
    record_set_->SetConnection(nullptr);
  }
  DataEvent(dePropertyChange, 0);
}

// The transaction is not owned. The free notification lets Notification clear the pointer when the
// transaction is destroyed, and it is withdrawn from the old one so that no notice comes from
// there.
void TCustomDADataSet::DoSetTransaction(TDATransaction* value) {
  if (value == transaction_) return;
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TCustomDADataSet::SetUpdateTransaction(TDATransaction* value) {
  if (value == update_transaction_) return;
  if (update_transaction_ != nullptr) update_transaction_->RemoveFreeNotification(this);
  update_transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

// The dataset's own transaction counts only on a connection that supports several at once; on any
// other the connection's transaction is used, even if one is set here. Null means there is no
// connection, or the connection has none.
TDATransaction* TCustomDADataSet::GetUsedTransaction() const {
  TCustomDAConnection* conn = GetUsedConnection();
  if (conn == nullptr) return nullptr;
  if (conn->IsMultipleTransactionsSupported() && GetTransaction() != nullptr) return GetTransaction();
  return conn->UsedTransaction();
}

TDATransaction* TCustomDADataSet::GetUsedUpdateTransaction() const {
  TCustomDAConnection* conn = GetUsedConnection();
  if (update_transaction_ != nullptr && conn != nullptr && conn->IsMultipleTransactionsSupported())
    return update_transaction_;
  // Without a separate update transaction, updates run in the same transaction as reads.
  return GetUsedTransaction();
}

// Opens what is needed without taking a counted use, so no EndConnection belongs to it.
void TCustomDADataSet::CheckConnected() { BeginConnection(false); }

// Makes the connection, record set, service and transaction ready, in that order. With connect
// true it takes a use of the connection and the transaction, which one EndConnection gives back;
// with false it only opens what is still closed.
void TCustomDADataSet::BeginConnection(bool connect) {
  TCustomDAConnection* conn = GetUsedConnection();
  if (conn == nullptr) DatabaseError(SConnectionNotDefined, this);
  if (!conn->Connected() && !conn->Options()->AllowImplicitConnect())
    throw Exception(SConnectionNotConnected);
  // Held until the method ends, so the test for a running disconnect and the acquiring of the
  // connection are one step for any thread that takes the same lock.
  TSectionGuard guard(&conn->Lock());
  if (conn->Disconnecting()) throw Exception(SConnectionNotConnected);
  if (connect) {
    conn->AcquireConnection();
  } else if (!conn->Connected()) {
    conn->Connect();
  }
  try {
    // A set with a connection of its own is registered with it already: the list is searched only
    // for one that uses the default connection.
    bool needRegister = connection_ == nullptr;
    for (Integer i = 0; needRegister && i < conn->DataSetCount(); ++i)
      needRegister = conn->DataSets(i) != this;
    // Comes before server_command_ is used below, since it may replace the record set and its
    // command.
    CheckRecordSet();
    CheckDataSetService();
    if (conn->IsMultipleTransactionsSupported()) {
      TDATransaction* tr = GetUsedTransaction();
      if (tr == nullptr) DatabaseError(STransactionNotAssigned, this);
      if (connect) {
        tr->AutoStart();
      } else if (!tr->Active()) {
        tr->StartTransaction();
      }
      // The command may be new, or may have run in another transaction before, so it is bound
      // again on each start.
      if (server_command_ != nullptr) server_command_->SetTransaction(tr->ServerTransaction());
    }
    if (needRegister) {
      conn->RegisterClient(this, MakeMethod<&TCustomDADataSet::ConnectChangeEvent>(this));
      if (record_set_ != nullptr) record_set_->SetConnection(conn->ServerConnection());
    }
  } catch (...) {
    // The use taken above is given back, so a failed start leaves no count behind.
    if (connect) conn->ReleaseConnection();
    throw;
  }
}

// Gives back what BeginConnection(true) took, the transaction first and then the connection it
// runs on. Without a connection there is nothing to give back.
void TCustomDADataSet::EndConnection() {
  TCustomDAConnection* conn = GetUsedConnection();
  if (conn == nullptr) return;
  if (conn->IsMultipleTransactionsSupported()) {
    if (TDATransaction* tr = GetUsedTransaction()) tr->Release();
  }
  conn->ReleaseConnection();
}

void TCustomDADataSet::ConnectChange(TObject* sender, bool connecting) {
  if (!connecting) {
    auto* conn = dynamic_cast<TCustomDAConnection*>(sender);
    // In disconnected mode the rows stay open and only the command is unprepared. A sender that is
    // not a connection always closes the dataset.
    Disconnect(conn == nullptr || !conn->Options()->DisconnectedMode());
    return;
  }
  // Only a sender other than a connection rebinds the record set here.
  if (Is<TCustomDAConnection>(sender) || record_set_ == nullptr) return;
  TCustomDAConnection* conn = GetUsedConnection();
  Assert(conn != nullptr && conn->ServerConnection() != nullptr);
  record_set_->SetConnection(conn->ServerConnection());
}

// With abort the dataset is closed and unprepared; without it the fetched rows stay and only the
// command lets go of the server.
void TCustomDADataSet::Disconnect(bool abort) {
  if (abort) {
    Close();
    UnPrepare();
    // Marks the field definitions as out of date, so they are not taken as valid for the next
    // opening.
    FieldDefs()->SetUpdated(false);
  } else if (record_set_ != nullptr) {
    server_command_->Unprepare();
  }
  // Large values held by parameters, array elements included, let go of the server's handles.
  params_->DisconnectObjects();
  sent_sql_.clear();
}

void TCustomDADataSet::RebindServerConnection(TDalConnection* connection) {
  if (record_set_ != nullptr) record_set_->SetConnection(connection);
}

// True only for an open dataset that fetches in portions and has not reached the end. With
// fetch_all_ set the answer is false without asking about progress.
bool TCustomDADataSet::HasRowsToFetch() const {
  return Active() && !fetch_all_ && server_command_ != nullptr && !IsFetchComplete();
}

void TCustomDADataSet::ForgetTransaction(TDATransaction* transaction) {
  // A record lock held in the transaction going away is gone with it.
  if (TDADataSetUpdater* updater = dataset_detail::UpdaterOf(this)) updater->ForgetLockIn(transaction);
  // The setters also withdraw the free notification, which the direct clearing in Notification
  // does not.
  if (transaction_ == transaction) SetTransaction(nullptr);
  if (update_transaction_ == transaction) SetUpdateTransaction(nullptr);
}

void TCustomDADataSet::Notification(TComponent* component, TOperation operation) {
  TMemDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  // Cleared directly, because the setters would call back into a component that is being
  // destroyed. The tests are independent: one transaction may fill both roles.
  if (component == transaction_) transaction_ = nullptr;
  if (component == update_transaction_) update_transaction_ = nullptr;
  if (component == update_object_) update_object_ = nullptr;
  // encryption_ is made in AfterConstruction, so a notice that arrives earlier finds it null.
  if (encryption_ != nullptr && encryption_->Encryptor() != nullptr &&
      component == static_cast<TComponent*>(encryption_->Encryptor())) {
    // The record set does not own the encryptor either: it must let go before the encryptor goes.
    if (record_set_ != nullptr) record_set_->SetEncryptor(nullptr);
    encryption_->encryptor_ = nullptr;
  }
}

void TCustomDADataSet::AssignTo(TPersistent* dest) const {
  TMemDataSet::AssignTo(dest);
  auto* d = dynamic_cast<TCustomDADataSet*>(dest);
  // A target of another class receives only what the base copies.
  if (d == nullptr) return;
  d->SetConnection(connection_);
  d->SetTransaction(transaction_);
  d->SetUpdateTransaction(update_transaction_);
  d->SetParamCheck(param_check_);
  // Changing the text fires the target's SQLChanged, so the parameter check is set before it, and
  // macros and parameters are assigned after it to have the last word.
  d->SQL()->SetText(sql_->Text());
  for (std::size_t i = 0; i < statement_sql_.size(); ++i) {
    // The two classes may support different statement types, so a text is copied only where both
    // have a list.
    if (statement_sql_[i] != nullptr && d->statement_sql_[i] != nullptr)
      d->statement_sql_[i]->SetText(statement_sql_[i]->Text());
  }
  d->SetFilterSQL(filter_sql_);
  d->SetMacros(macros_.get());
  d->Params()->Assign(params_.get());
  d->SetDebug(debug_);
  // SetFetchRows and SetUniDirectional demand a closed dataset when the value differs, so an open
  // target can raise here with the earlier settings already copied.
  d->SetFetchRows(fetch_rows_);
  d->SetUniDirectional(uni_directional_);
  d->SetAutoCommit(auto_commit_);
  d->SetRefreshOptions(refresh_options_);
  d->SetUpdatingTable(updating_table_);
  d->SetKeyFields(key_fields_);
  d->SetLockMode(lock_mode_);
  d->SetDMLRefresh(dml_refresh_);
  d->Options()->Assign(options_.get());
  d->DataTypeMap()->Assign(data_type_map_.get());
  d->Encryption()->Assign(encryption_.get());
  d->SmartFetch()->Assign(smart_fetch_.get());
  d->NamedConditions()->Assign(conditions_.get());
}

void TCustomDADataSet::Loaded() {
  // Set only while the base carries out what was read from the form, so SetActive can tell that
  // from a call by the program. It is reset on failure too, or later calls would be ignored as
  // well.
  in_loaded_ = true;
  try {
    TMemDataSet::Loaded();
  } catch (...) {
    in_loaded_ = false;
    throw;
  }
  in_loaded_ = false;
  created_at_design_ = false;
}

void TCustomDADataSet::SetActive(bool value) {
  // An Active read from a form is not carried out at run time unless the connection keeps its
  // design-time connection.
  if (value && in_loaded_ && !ComponentState().Contains(csDesigning)) {
    TCustomDAConnection* conn = GetUsedConnection();
    // A dataset without a connection is not held back and goes on to the base.
    if (conn != nullptr && !conn->Options()->KeepDesignConnected()) return;
  }
  TMemDataSet::SetActive(value);
}

// ---- Settings ------------------------------------------------------------------------------------

void TCustomDADataSet::SetFetchRows(Integer value) {
  // Setting the same value is allowed on an open dataset, because this return comes before
  // CheckInactive.
  if (value == fetch_rows_) return;
  CheckInactive();
  // Accepts 1 to kMaxFetchRows; 0 raises, and the old value stays in place because the field is
  // assigned afterwards.
  if (value < 1 || value > kMaxFetchRows) DatabaseError(SInvalidFetchRows, this);
  fetch_rows_ = value;
  SetRecordSetProp(prFetchRows, value);
}

void TCustomDADataSet::SetUniDirectional(bool value) {
  if (value == uni_directional_) return;
  CheckInactive();
  uni_directional_ = value;
  SetRecordSetProp(prUniDirectional, value);
  // Fetching everything is switched off along with it. Going back to false does not switch it on
  // again.
  if (value) SetFetchAll(false);
}

void TCustomDADataSet::SetReadOnly(bool value) {
  read_only_ = value;
  SetRecordSetProp(prRecordSetReadOnly, value);
}

void TCustomDADataSet::SetAutoCommit(bool value) {
  auto_commit_ = value;
  SetCommandProp(prAutoCommit, value);
}

void TCustomDADataSet::SetRefreshOptions(TRefreshOptions value) {
  refresh_options_ = value;
  SetRecordSetProp(prRefreshOption, value.Contains(roAfterUpdate));
}

void TCustomDADataSet::SetKeyFields(const String& value) {
  if (value == key_fields_) return;
  key_fields_ = value;
  SetRecordSetProp(prKeyFields, value);
}

void TCustomDADataSet::SetUpdatingTable(const String& value) {
  if (value == updating_table_) return;
  updating_table_ = value;
  SetRecordSetProp(prUpdatingTable, value);
}

void TCustomDADataSet::SetSmartFetch(const TSmartFetchOptions* value) { smart_fetch_->Assign(value); }

// True when the data draws on another source, or is not the record set this dataset knows. For
// example, SetData with a TData of another class leaves record_set_ null while Data() is not, so
// the second test holds.
bool TCustomDADataSet::IsClonedData() const {
  const TData* data = Data();
  return data != nullptr && (data->HasSourceData() || data != record_set_);
}

void TCustomDADataSet::SetIndexFieldNames(const String& value) {
  // An empty value skips both refusals, so a sort order can always be removed.
  if (!value.empty()) {
    if (IsClonedData()) DatabaseError(SIndexFieldNamesWithClone, this);
    // The live block lets go of the rows no buffer shows, which a local sort needs.
    if (smart_fetch_->Enabled() && smart_fetch_->LiveBlock())
      DatabaseError(SIndexFieldNamesWithLiveBlock, this);
  }
  TMemDataSet::SetIndexFieldNames(value);
}

void TCustomDADataSet::SetFiltered(bool value) {
  if (value == Filtered()) return;
  // Only switching the filter on is refused for cloned data; switching it off goes through.
  if (value && IsClonedData()) DatabaseError(SFilterWithClone, this);
  std::vector<TField*> keyFields;
  // Stays empty for a closed dataset, and then no Locate is made at the end.
  Variant keyValues;
  if (Active()) {
    // Settles a pending edit first. The key is then read before the filter changes, since
    // afterwards another record may be current.
    CheckBrowseMode();
    RememberCurrentKey(keyFields, keyValues);
  }
  TMemDataSet::SetFiltered(value);
  // The record that was current stays current while the filter lets it through.
  if (Active() && !VarIsEmpty(keyValues) && !IsEmpty()) Locate(keyFields, keyValues, {});
}

void TCustomDADataSet::SetSQL(const TStrings* value) {
  // Groups the clearing and adding of lines into one change, so SQLChanged does not see a
  // half-copied text.
  TUpdateScope<TStrings> scope(*sql_);
  sql_->Assign(value);
}

TDAParam* TCustomDADataSet::FindParam(const String& name) const { return params_->FindParam(name); }

void TCustomDADataSet::SetMacros(const TMacros* value) { macros_->Assign(value); }

// The handler gets the caller's own parameters object, not a copy, so values it changes are seen
// by the caller.
void TCustomDADataSet::DoBeforeUpdateExecute(TStatementTypes types, TDAParams* params) {
  if (BeforeUpdateExecute) BeforeUpdateExecute(this, types, params);
}

void TCustomDADataSet::DoAfterUpdateExecute(TStatementTypes types, TDAParams* params) {
  if (AfterUpdateExecute) AfterUpdateExecute(this, types, params);
}

}  // namespace halvoy
