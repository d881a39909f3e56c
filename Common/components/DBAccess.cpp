// The connection component: construction, properties, connecting and disconnecting, the use
// count and the clients. Transactions and the error handler are in DBAccessFailover.cpp.
#include "Common/components/DBAccess.h"

#include <exception>

#include "Common/CommonConsts.h"
#include "Common/components/DAError.h"
#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DATransaction.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/vio/DalVioHandler.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

// Runs the life of one server connection on behalf of the clients and transactions that share it.
// An open passes from SetConnected through PerformConnect and DoConnect to EnsureServerConnection,
// which makes or borrows the server object and binds it with SetServerConnection before the
// clients hear of it. A close goes the other way: clients first, then transactions, then the
// server object, which returns to its pool or is told to disconnect. AcquireConnection and
// ReleaseConnection wrap the same path in a use count. AfterConstruction must have run before any
// of this, because it makes the options, mapping rules and internal transaction the path reads.
HALVOY_CLASS_IMPL(TCustomDAConnection, TCustomConnection)

TStatementType UpdateKindToStatementType(TUpdateKind updateKind) {
  switch (updateKind) {
    case ukModify: return stUpdate;
    case ukInsert: return stInsert;
    case ukDelete: return stDelete;
  }
  AssertFailed("Unknown update kind");
}

namespace {

// The function-local static is initialised on first use, so a hook may be installed during another
// unit's static initialisation.
TCursorHook& CursorHookSlot() {
  static TCursorHook hook = nullptr;
  return hook;
}

// A server connection from a pool goes back to it; any other is ours to free.
void DisposeServerConnection(TDalConnection* connection) {
  if (connection->Pool() != nullptr) {
    connection->ReturnToPool();
  } else {
    connection->Free();
  }
}

}  // namespace

void SetCursorHook(TCursorHook hook) { CursorHookSlot() = hook; }

Integer CallCursorHook(Integer code) {
  // The hook is read once, so the test and the call use the same pointer.
  TCursorHook hook = CursorHookSlot();
  return hook != nullptr ? hook(code) : code;
}

// Clears the pointer directly instead of calling SetConnection, since the connection is already
// going away.
void TCustomConnectDialog::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == connection_) connection_ = nullptr;
}

// ---- Life cycle --------------------------------------------------------------------------------

TCustomDAConnection::TCustomDAConnection(TComponent* owner) : TCustomConnection(owner) {}

// Defaulted here and not in the header, where several of the owned types are only
// forward-declared. The ordered teardown is done in BeforeDestruction.
TCustomDAConnection::~TCustomDAConnection() = default;

// The factories are virtual, so they are called here and not in the constructor, where a
// descendant's overrides would not be reached yet.
void TCustomDAConnection::AfterConstruction() {
  internal_transaction_ = CreateTransaction();
  if (!Name().empty()) internal_transaction_->SetName("tr" + Name());
  internal_transaction_->SetSharesServerTransaction(true);
  SetLoginPrompt(true);
  options_ = CreateOptions();
  pooling_options_ = CreatePoolingOptions();
  ssl_options_ = CreateSSLOptions();
  // HTTP and proxy options are made only together with the SSL options; ForEachTransportProp
  // relies on this and tests ssl_options_ alone.
  if (ssl_options_ != nullptr) {
    http_options_ = MakeOwned<THttpOptions>();
    proxy_options_ = MakeOwned<TProxyOptions>();
    http_options_->SetProxyOptions(proxy_options_.get());
  }
  data_type_map_ = CreateDataTypeMap();
  connect_string_builder_ = CreateConnectStringBuilder();
  TCustomConnection::AfterConstruction();
}

// Teardown in a fixed order: disconnect, detach clients, drop transactions, then give up the
// server connection. Destroying comes first because DoDisconnect and SetServerConnection look at
// csDestroying. An error from the disconnect is held and raised again only at the end, so it
// cannot cut the cleanup short.
void TCustomDAConnection::BeforeDestruction() {
  Destroying();
  std::exception_ptr failure;
  try {
    Disconnect();
  } catch (...) {
    failure = std::current_exception();
  }
  if (io_handler_ != nullptr) TDalIOHandlerUtils::UnregisterClient(io_handler_, this);
  DetachClients();
  internal_sql_.reset();
  // The internal transaction is taken off the list before it is freed; otherwise the loop below
  // and FreeServerConnection would meet a dangling pointer.
  if (internal_transaction_ != nullptr) {
    RemoveTransaction(internal_transaction_.get());
    internal_transaction_.reset();
  }
  while (!transactions_.empty()) RemoveTransaction(transactions_.back());
  GetSQLMonitorClass()->ObjectDestroyed(this);
  TCustomConnection::BeforeDestruction();
  sql_clients_.clear();
  FreeServerConnection();
  if (failure) std::rethrow_exception(failure);
}

TOwned<TDAConnectionOptions> TCustomDAConnection::CreateOptions() {
  return MakeOwned<TDAConnectionOptions>(this);
}

TOwned<TDAConnectionSSLOptions> TCustomDAConnection::CreateSSLOptions() { return nullptr; }

// Nothing without option objects (the base class and the universal connection make none).
template <class Set>
void TCustomDAConnection::ForEachTransportProp(Set set) const {
  if (ssl_options_ == nullptr) return;
  set(prSSLCipher, ssl_options_->Cipher());
  set(prSSLCA, ssl_options_->CA());
  set(prSSLKey, ssl_options_->Key());
  set(prSSLCert, ssl_options_->Cert());
  // Walks the codes by number, so each code from prUseHttp to prProxyResolveDNS must be one that
  // TransportParam can answer.
  for (Integer code = prUseHttp; code <= prProxyResolveDNS; ++code) set(code, TransportParam(code));
}

TOwned<TPoolingOptions> TCustomDAConnection::CreatePoolingOptions() {
  return MakeOwned<TPoolingOptions>(this);
}

TOwned<TDAMapRules> TCustomDAConnection::CreateDataTypeMap() {
  return MakeOwned<TDAConnectionMapRules>(this);
}

TOwned<TDATransaction> TCustomDAConnection::CreateTransaction() {
  auto transaction = MakeOwned<TDATransaction>(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

// The const_cast is needed because the question may first have to create the internal SQL
// component.
TFieldTypeMapClass TCustomDAConnection::GetFieldTypeMapClass() const {
  // The provider's SQL component knows its types.
  return const_cast<TCustomDAConnection*>(this)->EnsureInternalSQL()->GetFieldTypeMapClass();
}

TClass TCustomDAConnection::GetServerConnectionClass() const { AssertFailed(SMustBeOverrided); }
TClass TCustomDAConnection::GetServerCommandClass() const { AssertFailed(SMustBeOverrided); }
TClass TCustomDAConnection::GetServerRecordSetClass() const { AssertFailed(SMustBeOverrided); }
TClass TCustomDAConnection::GetServerMetaDataClass() const { AssertFailed(SMustBeOverrided); }
TClass TCustomDAConnection::GetServerTransactionClass() const { AssertFailed(SMustBeOverrided); }

TDalCommand* TCustomDAConnection::CreateServerCommand() {
  return NewObjectOf<TDalCommand>(GetServerCommandClass());
}

TDalRecordSet* TCustomDAConnection::CreateRecordSet() {
  TDalRecordSet* recordSet = NewObjectOf<TDalRecordSet>(GetServerRecordSetClass());
  recordSet->SetConnection(server_connection_);
  return recordSet;
}

// ---- Properties --------------------------------------------------------------------------------

void TCustomDAConnection::SetUsername(const String& value) {
  if (value == username_) return;
  Disconnect();
  username_ = value;
}

// An equal value returns before the disconnect, so assigning the same password again leaves an
// open connection alone. A changed one closes it but keeps the server object, which DoConnect
// fills with the new value at the next open.
void TCustomDAConnection::SetPassword(const String& value) {
  if (value == password_) return;
  Disconnect();
  password_ = value;
}

void TCustomDAConnection::SetServer(const String& value) {
  if (value == server_) return;
  Disconnect();
  server_ = value;
}

void TCustomDAConnection::SetPooling(bool value) {
  if (value == pooling_) return;
  Disconnect();
  // Whether the server object comes from a pool is decided when it is created, so one made under
  // the old setting cannot be kept.
  FreeServerConnection();
  pooling_ = value;
}

void TCustomDAConnection::SetAutoCommit(bool value) {
  auto_commit_ = value;
  if (server_connection_ != nullptr) server_connection_->SetProp(prAutoCommit, value);
}

void TCustomDAConnection::SetConvertEOL(bool value) {
  convert_eol_ = value;
  if (server_connection_ != nullptr) server_connection_->SetProp(prConvertEOL, value);
}

void TCustomDAConnection::SetDebug(bool value) {
  debug_ = value;
  // The component is held as a TComponent, so this is a cast across to the interface; one that
  // does not implement IDAInternalSQL raises std::bad_cast.
  if (internal_sql_ != nullptr) dynamic_cast<IDAInternalSQL&>(*internal_sql_).SetDebug(value);
}

// The link runs both ways, so the old dialog loses its connection and its free notification before
// the new one is tied in. Nil only detaches.
void TCustomDAConnection::SetConnectDialog(TCustomConnectDialog* value) {
  if (value == connect_dialog_) return;
  if (connect_dialog_ != nullptr) {
    connect_dialog_->RemoveFreeNotification(this);
    connect_dialog_->SetConnection(nullptr);
  }
  connect_dialog_ = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    value->SetConnection(this);
  }
}

void TCustomDAConnection::SetIOHandler(TDalIOHandler* value) {
  if (value == io_handler_) return;
  if (io_handler_ != nullptr) {
    TDalIOHandlerUtils::UnregisterClient(io_handler_, this);
    io_handler_->RemoveFreeNotification(this);
  }
  io_handler_ = value;
  if (value != nullptr) {
    TDalIOHandlerUtils::RegisterClient(value, this);
    value->FreeNotification(this);
  }
  // An existing server connection takes the new handler at once; without one,
  // CreateServerConnection passes it on later.
  if (server_connection_ != nullptr) server_connection_->SetIOHandler(value);
}

void TCustomDAConnection::SetDefaultTransaction(TDATransaction* value) {
  // The internal transaction is the fallback when no default is set, so naming it as default is
  // the same as naming none. Without this it would be added to and removed from the list like a
  // foreign one.
  if (value == internal_transaction_.get()) value = nullptr;
  if (value == default_transaction_) return;
  if (default_transaction_ != nullptr) {
    // The local copy keeps the pointer usable for RemoveFreeNotification whatever
    // RemoveTransaction does to default_transaction_.
    TDATransaction* old = default_transaction_;
    RemoveTransaction(old);
    old->RemoveFreeNotification(this);
  }
  default_transaction_ = value;
  if (value != nullptr) {
    AddTransaction(value);
    value->FreeNotification(this);
  }
}

void TCustomDAConnection::CheckInactive() {
  if (!Connected()) return;
  const TComponentState state = ComponentState();
  if (state.Contains(csDesigning) || state.Contains(csUpdating)) {
    Close();
  } else {
    DatabaseError(SConnectionOpen, this);
  }
}

// Departing components go through the setters with nil, so the client registration, the
// transaction list and the back links are undone too, not just the pointer.
void TCustomDAConnection::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == this) {
    Close();
  } else if (component == connect_dialog_) {
    SetConnectDialog(nullptr);
  } else if (component == default_transaction_) {
    SetDefaultTransaction(nullptr);
  } else if (component == io_handler_) {
    SetIOHandler(nullptr);
  }
}

void TCustomDAConnection::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TCustomDAConnection*>(dest);
  if (target == nullptr) {
    TCustomConnection::AssignTo(dest);
    return;
  }
  // The setters are used rather than the fields, so a changed login value or pooling flag first
  // disconnects the target.
  target->SetUsername(username_);
  target->SetPassword(password_);
  target->SetServer(server_);
  target->SetLoginPrompt(LoginPrompt());
  target->PoolingOptions()->Assign(pooling_options_.get());
  target->SetPooling(pooling_);
  // The dialog, like the IO handler below, is passed by pointer and not copied.
  target->SetConnectDialog(connect_dialog_);
  target->OnError = OnError;
  target->SetConvertEOL(convert_eol_);
  target->Options()->Assign(options_.get());
  target->SetAutoCommit(auto_commit_);
  target->DataTypeMap()->Assign(data_type_map_.get());
  target->AfterConnect = AfterConnect;
  target->BeforeConnect = BeforeConnect;
  target->AfterDisconnect = AfterDisconnect;
  target->BeforeDisconnect = BeforeDisconnect;
  target->OnLogin = OnLogin;
  target->SetIOHandler(io_handler_);
}

void TCustomDAConnection::AssignConnectParams(TCustomDAConnection* source) {
  SetUsername(source->username_);
  SetPassword(source->password_);
  SetServer(source->server_);
}

bool TCustomDAConnection::IsConnectedStored() const { return Connected() && !options_->DisconnectedMode(); }

// ---- Clients -----------------------------------------------------------------------------------

void TCustomDAConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  TSectionGuard guard(&lock_);
  TCustomConnection::RegisterClient(client, event);
  // Only objects that implement IDAConnectionClient enter sql_clients_, which is why later code
  // can cast its entries by reference without a test.
  auto* daClient = dynamic_cast<IDAConnectionClient*>(client);
  if (daClient != nullptr && daClient->ClientKind() == IDAConnectionClient::ckSQL)
    sql_clients_.push_back(client);
}

void TCustomDAConnection::UnRegisterClient(TObject* client) {
  TSectionGuard guard(&lock_);
  TCustomConnection::UnRegisterClient(client);
  // Removes every entry equal to client, and does nothing when there is none, as for a dataset.
  std::erase(sql_clients_, client);
}

// Gives a separate list of pointers, so a caller can walk it even if the dataset list changes.
// Datasets without the client interface, and metadata datasets, are left out.
std::vector<IDAConnectionClient*> TCustomDAConnection::QueryClients() const {
  std::vector<IDAConnectionClient*> queries;
  for (Integer i = 0; i < DataSetCount(); ++i) {
    auto* client = dynamic_cast<IDAConnectionClient*>(DataSets(i));
    if (client != nullptr && client->ClientKind() == IDAConnectionClient::ckQuery) queries.push_back(client);
  }
  return queries;
}

void TCustomDAConnection::DetachClients() {
  while (!sql_clients_.empty()) {
    TObject* first = sql_clients_.front();
    dynamic_cast<IDAConnectionClient&>(*first).DetachConnection();
    // A client that did not leave the list must not hold the loop.
    std::erase(sql_clients_, first);
  }
  // Detaching normally shortens the list, so the index moves on only when the count did not drop.
  // With three datasets that all leave, i stays 0 while the count goes 3, 2, 1, 0; if the first
  // stays, i becomes 1 and the loop still ends.
  Integer i = 0;
  while (i < DataSetCount()) {
    auto* client = dynamic_cast<IDAConnectionClient*>(DataSets(i));
    if (client != nullptr && client->ClientKind() != IDAConnectionClient::ckSQL) {
      const Integer before = DataSetCount();
      client->DetachConnection();
      if (DataSetCount() < before) continue;
    }
    ++i;
  }
}

// ---- Connecting --------------------------------------------------------------------------------

bool TCustomDAConnection::GetConnected() const {
  return server_connection_ != nullptr && server_connection_->GetConnected();
}

// At run time LoginPrompt alone decides. In the designer there is no prompt while the form is
// being read, nor when Loaded carries out a streamed connect.
bool TCustomDAConnection::NeedPrompt() const {
  if (!LoginPrompt()) return false;
  const TComponentState state = ComponentState();
  if (!state.Contains(csDesigning)) return true;
  return !state.Contains(csReading) && !streamed_connected_;
}

void TCustomDAConnection::SetConnected(bool value) {
  // While the form is being read other properties may still be missing, so the wish is only noted
  // and Loaded acts on it.
  if (value && ComponentState().Contains(csReading)) {
    streamed_connected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (!value) {
    // An explicit disconnect drops all uses at once, however many holders there are. Their later
    // releases are absorbed by the zero check in ReleaseConnection.
    use_count_ = 0;
    prompt_on_implicit_connect_ = true;
    if (BeforeDisconnect) BeforeDisconnect(this);
    std::exception_ptr failure;
    try {
      CloseClients();
    } catch (...) {
      failure = std::current_exception();
    }
    // The framework's disconnect without its BeforeDisconnect, fired once already. Clients are
    // told again; one that fails again does not keep the server connection open.
    try {
      SendConnectEvent(false);
    } catch (const EDAError& error) {
      // A fatal error is dropped here, since the connection is being closed anyway; of the others
      // only the first is kept, to be raised after AfterDisconnect.
      if (!error.IsFatalError() && !failure) failure = std::current_exception();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
    if (failure) std::rethrow_exception(failure);
    return;
  }
  // PerformConnect increments the count as well, so the value wanted is remembered here and
  // written back at the end. From 0, count is 1, PerformConnect makes the field 2, and the last
  // line sets it to 1; a failed connect leaves 0.
  const Integer count = ++use_count_;
  try {
    const bool designing = ComponentState().Contains(csDesigning);
    // Three ways to log in: at run time a set OnLogin handler wins over the dialog, the dialog
    // comes next if a prompt is needed and a dialog class exists, and otherwise the stored values
    // are used as they are.
    if (LoginPrompt() && !designing && OnLogin) {
      TStringList params;
      GetLoginParams(&params);
      OnLogin(this, &params);
      // The setters behind this call Disconnect, which returns at once while nothing is connected,
      // so the count taken above is not reset.
      SetLoginParams(&params);
      PerformConnect(false);
    } else if (TConnectDialogClass dialogClass = NeedPrompt() ? GetConnectDialogClass() : nullptr) {
      TOwned<TCustomConnectDialog> temporary;
      TCustomConnectDialog* dialog = connect_dialog_;
      // Without an assigned dialog a temporary one is made, and it is freed when this block ends,
      // also on an exception.
      if (dialog == nullptr) {
        temporary.reset(NewObjectOf<TCustomConnectDialog>(dialogClass));
        dialog = temporary.get();
      }
      dialog->SetConnection(this);
      // There is no PerformConnect on this branch: Execute answers true only once the user has
      // connected.
      if (!dialog->Execute()) {
        // A refused dialog is a database error for a streamed or design-time connect; at run time
        // it is EAbort, the conventional silent exception.
        if (streamed_connected_ || designing) DatabaseError(SCannotConnectDatabase);
        throw EAbort(String());
      }
    } else {
      PerformConnect(false);
    }
  } catch (...) {
    // Connected all the same (a client or AfterConnect raised): the connect counts once, as
    // on success; the increment inside PerformConnect is never kept.
    use_count_ = GetConnected() ? count : count - 1;
    throw;
  }
  use_count_ = count;
}

void TCustomDAConnection::CloseClients() {
  // A client that closes may call back into a disconnect; the flag turns that nested call into a
  // no-op. It is tested again below once the lock is held.
  if (disconnecting_) return;
  // Clients already closed stay closed, so a round that raises a fatal error is run again; a
  // client that raises on every close must not hold the disconnect for ever.
  const Integer rounds = ClientCount() + 1;
  // With two clients there are at most three rounds. The lock is taken anew for each, and the flag
  // is cleared on each way out so that a later disconnect can broadcast again.
  for (Integer round = 1;; ++round) {
    TSectionGuard guard(&lock_);
    if (disconnecting_) return;
    disconnecting_ = true;
    try {
      SendConnectEvent(false);
      disconnecting_ = false;
      return;
    } catch (const EDAError& error) {
      disconnecting_ = false;
      // An error that is not fatal stops the rounds and goes to SetConnected, which still closes
      // the server connection before raising it.
      if (!error.IsFatalError()) throw;
      if (round >= rounds) return;
    } catch (...) {
      disconnecting_ = false;
      throw;
    }
  }
}

// With retry set, only BeforeConnect is left out; the connect, the broadcast and AfterConnect take
// place as usual.
void TCustomDAConnection::PerformConnect(bool retry) {
  if (ComponentState().Contains(csReading)) {
    streamed_connected_ = true;
    return;
  }
  if (GetConnected()) return;
  if (!retry && BeforeConnect) BeforeConnect(this);
  DoConnect();
  ++use_count_;
  {
    // The lock covers the broadcast only, so AfterConnect handlers run without it.
    TSectionGuard guard(&lock_);
    SendConnectEvent(true);
  }
  if (AfterConnect) AfterConnect(this);
}

const TSQLMonitorMeta* TCustomDAConnection::GetSQLMonitorClass() const {
  return SQLMonitorClassOf(TCustomDASQLMonitor::StaticClass());
}

void TCustomDAConnection::DoConnect() {
  Integer monitorEvent = 0;
  GetSQLMonitorClass()->DBConnect(this, true, monitorEvent);
  // An existing server object may predate a change of the transport options, so they are sent
  // again. A new one receives them while it is created.
  if (server_connection_ != nullptr) SetTransportProps(server_connection_);
  EnsureServerConnection();
  // Marks the running operation as a connect for the error handler's search for a cause. Each push
  // needs its pop, hence the catch block that undoes both this and the wait cursor before raising
  // again.
  PushOperation(clConnect, true);
  CallBeginWaitHook();
  try {
    // The mapping rules and login values must be on the server object before Connect is called.
    data_type_map_->AssignToRules(server_connection_->MapRules());
    internal_transaction_->CheckITransaction();
    server_connection_->SetUsername(username_);
    server_connection_->SetPassword(password_);
    // Asks the virtual GetServer and not the field, so a descendant can supply a different server
    // text.
    server_connection_->SetServer(GetServer());
    server_connection_->Connect(String());
  } catch (...) {
    CallEndWaitHook();
    PopOperation();
    throw;
  }
  CallEndWaitHook();
  PopOperation();
  GetSQLMonitorClass()->DBConnect(this, false, monitorEvent);
}

void TCustomDAConnection::EnsureServerConnection() {
  if (server_connection_ != nullptr) return;
  TDalConnection* connection = CreateServerConnection();
  try {
    SetServerConnection(connection);
  } catch (...) {
    // SetServerConnection may raise before or after it has taken the object. Only an object it did
    // not take is disposed of here; one already bound stays with the component.
    if (server_connection_ != connection) DisposeServerConnection(connection);
    throw;
  }
}

// Returns an object that is filled but not bound. It also serves as the factory handed over in
// SetConnectionOptions, so it must not touch server_connection_.
TDalConnection* TCustomDAConnection::CreateServerConnection() {
  TDalConnection* connection = nullptr;
  if (TConnectionPoolingManager manager = pooling_ ? GetConnectionPoolingManagerClass() : nullptr) {
    TOwned<TDalConnectionParameters> params(
        NewObjectOf<TDalConnectionParameters>(GetConnectionParametersClass()));
    FillConnectionParameters(params.get());
    connection = TDalConnectionPoolManager::GetConnection(manager, params.get(), GetSQLMonitorClass());
    if (io_handler_ != nullptr) TDalIOHandlerUtils::UnregisterClient(io_handler_, connection);
  } else {
    // Held by an owner until its properties are set, so an exception in between frees it.
    TOwned<TDalConnection> made(NewObjectOf<TDalConnection>(GetServerConnectionClass()));
    SetConnectionProps(made.get());
    connection = made.release();
  }
  try {
    // Runs for pooled and own connections alike; on failure a pooled one goes back to its pool and
    // an own one is freed.
    SetConnectionOptions(connection);
  } catch (...) {
    DisposeServerConnection(connection);
    throw;
  }
  return connection;
}

TConnectionPoolingManager TCustomDAConnection::GetConnectionPoolingManagerClass() const {
  return PoolManagerClassOf(TDalConnectionPoolManager::StaticClass());
}

TClass TCustomDAConnection::GetConnectionParametersClass() const {
  return TDalConnectionParameters::StaticClass();
}

void TCustomDAConnection::FillConnectionParameters(TDalConnectionParameters* params) {
  params->SetMinPoolSize(pooling_options_->MinPoolSize());
  params->SetMaxPoolSize(pooling_options_->MaxPoolSize());
  params->SetConnectionLifetime(pooling_options_->ConnectionLifetime());
  params->SetValidate(pooling_options_->Validate());
  params->SetPoolId(pooling_options_->PoolId());
  params->SetUsername(username_);
  params->SetPassword(password_);
  params->SetServer(server_);
  params->SetOnError(MakeMethod<&TCustomDAConnection::DoError>(this));
  params->SetIOHandler(io_handler_);
  ForEachTransportProp([params](Integer prop, const Variant& value) { params->SetProp(prop, value); });
}

void TCustomDAConnection::SetConnectionProps(TDalConnection* conn) {
  conn->SetUsername(username_);
  conn->SetPassword(password_);
  conn->SetServer(server_);
  // SetServerConnection sets the handler again; having it here lets DoError hear of errors before
  // the object is bound.
  conn->SetOnError(MakeMethod<&TCustomDAConnection::DoError>(this));
  conn->SetIOHandler(io_handler_);
  SetTransportProps(conn);
}

void TCustomDAConnection::SetTransportProps(TDalConnection* conn) {
  ForEachTransportProp([conn](Integer prop, const Variant& value) { conn->SetProp(prop, value); });
}

// The base FillConnectionParameters does not put these options in the pool key, so a pooled
// connection may arrive with other values and must be given this component's own.
void TCustomDAConnection::SetConnectionOptions(TDalConnection* conn) {
  conn->SetProp(prDisconnectedMode, options_->DisconnectedMode());
  conn->SetProp(prEnableBCD, options_->EnableBCD());
  conn->SetProp(prEnableFMTBCD, options_->EnableFMTBCD());
  conn->SetProp(prUuidWithBraces, options_->UuidWithBraces());
  conn->SetConnectionFactory(MakeMethod<&TCustomDAConnection::CreateServerConnection>(this));
}

// Clients are rebound before the field changes, so if one raises, the old pointer is still in
// place and the caller must sort out ownership.
void TCustomDAConnection::SetServerConnection(TDalConnection* conn) {
  // Passing nil tells the clients only when something was bound and the component is not being
  // destroyed.
  if (conn != nullptr || (server_connection_ != nullptr && !ComponentState().Contains(csDestroying))) {
    for (TObject* client : sql_clients_)
      dynamic_cast<IDAConnectionClient&>(*client).RebindServerConnection(conn);
    for (IDAConnectionClient* query : QueryClients()) query->RebindServerConnection(conn);
  }
  server_connection_ = conn;
  if (conn == nullptr) return;
  conn->SetComponent(this);
  conn->SetOnError(MakeMethod<&TCustomDAConnection::DoError>(this));
  conn->SetOnReconnectError(MakeMethod<&TCustomDAConnection::ServerDisconnectRequested>(this));
  conn->SetOnReconnected(MakeMethod<&TCustomDAConnection::ServerReconnected>(this));
}

// The server layer gave up reconnecting: the component disconnects for real.
void TCustomDAConnection::ServerDisconnectRequested() { Disconnect(); }

// Only the event is fired: the use count stays and no connect broadcast goes to the clients.
void TCustomDAConnection::ServerReconnected() {
  if (AfterConnect) AfterConnect(this);
}

void TCustomDAConnection::FreeServerConnection() {
  TDalConnection* connection = server_connection_;
  if (connection == nullptr) return;
  // Transactions let go of the object first, since it may be freed below while they still list it.
  for (TDATransaction* transaction : transactions_) transaction->ForgetServerConnection(connection);
  try {
    SetServerConnection(nullptr);
  } catch (...) {
    // A client raised during the rebind, so the field still names the old object; it is cleared by
    // hand before the object goes, or it would dangle.
    server_connection_ = nullptr;
    DisposeServerConnection(connection);
    throw;
  }
  DisposeServerConnection(connection);
}

// ---- Disconnecting -----------------------------------------------------------------------------

void TCustomDAConnection::DoDisconnect() {
  // Closing the transactions and closing the connection are guarded separately: a failed commit or
  // rollback does not keep the connection open, and the first error is the one reported.
  std::exception_ptr failure;
  try {
    CloseTransactions();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (GetConnected()) {
      Integer monitorEvent = 0;
      GetSQLMonitorClass()->DBDisconnect(this, true, monitorEvent);
      TDalConnection* connection = server_connection_;
      // A valid pooled connection is unbound and handed back without a disconnect. Any other is
      // disconnected but stays bound, so the next connect reuses the object.
      if (connection->Pool() != nullptr && connection->Valid()) {
        try {
          SetServerConnection(nullptr);
        } catch (...) {
          server_connection_ = nullptr;
          connection->ReturnToPool();
          throw;
        }
        connection->ReturnToPool();
      } else {
        connection->Disconnect();
      }
      GetSQLMonitorClass()->DBDisconnect(this, false, monitorEvent);
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const EDAError& error) {
    // During destruction a fatal EDAError is dropped, as the connection is lost anyway; every
    // other error passes on.
    if (ComponentState().Contains(csDestroying) && error.IsFatalError()) return;
    throw;
  }
}

// ---- The use count -----------------------------------------------------------------------------

void TCustomDAConnection::AcquireConnection() {
  // Connect may change the field through SetConnected, so the wanted value is kept aside. From 0,
  // count is 1, SetConnected leaves the field at 2, and restore puts back 1. When already
  // connected, Connect returns at once and the increment stands.
  Integer count = ++use_count_;
  const bool loginPrompt = LoginPrompt();
  if (!prompt_on_implicit_connect_) SetLoginPrompt(false);
  auto restore = [&] {
    use_count_ = count;
    SetLoginPrompt(loginPrompt);
    // Once connected, later implicit connects stay silent; while still unconnected, the next one
    // may prompt.
    prompt_on_implicit_connect_ = !GetConnected();
  };
  try {
    Connect();
  } catch (const EFailOver&) {
    // The reconnect has connected already.
  } catch (...) {
    // The use is given back only if no connection came about; if a client or event raised after
    // the connect, the use still counts.
    if (!GetConnected()) --count;
    restore();
    throw;
  }
  restore();
}

void TCustomDAConnection::ReleaseConnection() {
  // The count may already be 0 after an explicit Disconnect, so it is kept from going negative.
  if (use_count_ > 0) --use_count_;
  if (use_count_ == 0 && options_->DisconnectedMode() && !InTransaction()) Disconnect();
  // Must follow the Disconnect above, which sets the flag to true. In disconnected mode the next
  // implicit connect then reuses the login values without asking.
  prompt_on_implicit_connect_ = false;
}

void TCustomDAConnection::Loaded() {
  TCustomConnection::Loaded();
  try {
    // streamed_connected_ stays set during the connect, because NeedPrompt and the refused-dialog
    // branch read it; it is cleared afterwards on both paths.
    if (streamed_connected_ && (options_->KeepDesignConnected() || ComponentState().Contains(csDesigning))) {
      SetConnected(true);
    }
  } catch (...) {
    streamed_connected_ = false;
    // In the designer the error is shown and loading goes on, so a form whose server is
    // unreachable can still be opened.
    if (!ComponentState().Contains(csDesigning)) throw;
    HandleException(this);
    return;
  }
  streamed_connected_ = false;
}

// ---- Login values ------------------------------------------------------------------------------

void TCustomDAConnection::GetLoginParams(TStrings* list) const {
  list->Add(String(SLoginParamServer) + "=" + server_);
  list->Add(String(SLoginParamUsername) + "=" + username_);
  list->Add(String(SLoginParamPassword) + "=" + password_);
}

// A line that the login handler removed reads as an empty string, so it clears that value instead
// of keeping the old one.
void TCustomDAConnection::SetLoginParams(TStrings* list) {
  SetServer(list->Values(SLoginParamServer));
  SetUsername(list->Values(SLoginParamUsername));
  SetPassword(list->Values(SLoginParamPassword));
}

}  // namespace halvoy
