/*
 * Gives a database provider the common part of a server connection: settings by numeric id, reuse
 * of one internal command and one internal record set, return to a pool, and recovery from a lost
 * link. The base opens no link itself; it asks virtual class getters which classes to create, and
 * a provider overrides those and the link operations. Errors enter through ProcessConnectionLoss,
 * which consults the component's handler, drives TryReconnect, and asks for a repeat of the
 * operation by throwing EFailOver. The in_process_error_ flag spans that whole path, so trouble
 * met while recovering does not start a second recovery.
 */
#include "Common/server/DalAccess.h"

#include <utility>

#include "Common/CommonConsts.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/types/DalDataTypeMap.h"
#include "Common/vio/DalVioHandler.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EFailOver, Exception)
HALVOY_CLASS_IMPL(TDalConnection, TObject)

// ---- Connection: life cycle and class getters ------------------------------------------------------

TDalConnection::TDalConnection()
    : http_options_(MakeOwned<THttpOptions>()),
      proxy_options_(MakeOwned<TProxyOptions>()),
      ssl_options_(MakeOwned<TSSLOptions>()) {}

TDalConnection::~TDalConnection() = default;

// The class getters are virtual, and a call from the C++ constructor would reach the base versions
// instead of the provider's. The transaction and the map rules are therefore made in this later
// step.
void TDalConnection::AfterConstruction() {
  TObject::AfterConstruction();
  internal_transaction_.reset(NewObjectOf<TDalTransaction>(GetTransactionClass()));
  internal_transaction_->AddConnection(this);
  map_rules_.reset(CreateMapRules());
}

// Disconnect is virtual too: called from the base destructor it would run the empty base version
// and leave the provider's link open.
void TDalConnection::BeforeDestruction() {
  Disconnect();
  // While the provider's part still lives: a provider's command may call its connection as it goes.
  cached_command_.reset();
  cached_record_set_.reset();
  TObject::BeforeDestruction();
}

// Goes through the metaclass of the command class, so a provider's own info and parser classes are
// used without creating a command. The caller owns the result.
TSQLInfo* TDalConnection::CreateSQLInfo() { return CommandClassOf(GetCommandClass())->CreateSQLInfo(); }

// The object stays owned by the connection, so callers must not free it.
TSQLInfo* TDalConnection::GetSQLInfo() {
  if (sql_info_ == nullptr) sql_info_.reset(CreateSQLInfo());
  return sql_info_.get();
}

TDalMapRules* TDalConnection::CreateMapRules() { return NewObjectOf<TDalMapRules>(GetMapRulesClass()); }

void TDalConnection::Enlist(TMTSTransaction*) { throw Exception(SMTSNotSupported); }

void TDalConnection::UnEnlist(TMTSTransaction*) { throw Exception(SMTSNotSupported); }

// Applied when a record set is created, not when one is taken from the cache. A borrower that
// changes these settings hands the change on to the next borrower, unless CanReuseRecordSet
// refuses the object.
void TDalConnection::InitRecordSetProp(TDalRecordSet* recordSet) {
  recordSet->SetProp(prFlatBuffers, false);
  recordSet->SetProp(prLongStrings, true);
  recordSet->SetProp(prFetchAll, true);
}

TClass TDalConnection::GetCommandClass() { AssertFailed(SMustBeOverrided); }

TClass TDalConnection::GetRecordSetClass() { AssertFailed(SMustBeOverrided); }

TClass TDalConnection::GetTransactionClass() { return TDalTransaction::StaticClass(); }

TClass TDalConnection::GetLoaderClass() { AssertFailed(SMustBeOverrided); }

TClass TDalConnection::GetMetaDataClass() { AssertFailed(SMustBeOverrided); }

TClass TDalConnection::GetMapRulesClass() { return TDalMapRules::StaticClass(); }

TDBObject* TDalConnection::CreateObject(Word, TDalTransaction*) { throw Exception(SOperationNotSupported); }

// The base ignores the text and does not touch the connected flag; the provider sets that through
// SetConnected.
void TDalConnection::Connect(const String&) {
  connect_time_ = GetTickCount();
  valid_ = true;
}

void TDalConnection::Ping() { AssertFailed(SMustBeOverrided); }

// Copies the login, the BCD flags, the error handler and the transport settings. Isolation level,
// auto-commit, the reconnect notifications, the component and the pool stay as they were. The
// option objects are filled in place, while the I/O handler is shared by pointer and owned by
// neither connection. The fields are written directly, so an overridden SetServer is not called.
void TDalConnection::Assign(TDalConnection* source) {
  server_ = source->server_;
  username_ = source->username_;
  password_ = source->password_;
  enable_bcd_ = source->enable_bcd_;
  enable_fmt_bcd_ = source->enable_fmt_bcd_;
  on_error_ = source->on_error_;
  io_handler_ = source->io_handler_;
  http_options_->Assign(source->http_options_.get());
  proxy_options_->Assign(source->proxy_options_.get());
  ssl_options_->Assign(source->ssl_options_.get());
}

void TDalConnection::AssignConnect(TDalConnection*) { AssertFailed(SMustBeOverrided); }

bool TDalConnection::CheckIsValid() { AssertFailed(SMustBeOverrided); }

void TDalConnection::ReturnToPool() {
  // PoolEnded clears pool_, so a null pool is acceptable only together with the pool_ended_ mark.
  Assert(pool_ != nullptr || pool_ended_, "Connection has no pool");
  on_error_ = nullptr;
  component_ = nullptr;
  // Registered while still ours: once given back, another thread may take the connection or a
  // validation pass free it. A pool that does not keep it has freed it, and so has a return whose
  // pool ended meanwhile; only its address is unregistered then.
  TDalIOHandler* handler = io_handler_;
  TDalIOHandlerUtils::RegisterClient(handler, this);
  // Converted to the base pointer while the object still lives; after GiveBack no member may be
  // read, which is why the handler is held in a local as well.
  TObject* const given = this;
  if (!TDalConnectionPool::GiveBack(this)) TDalIOHandlerUtils::UnregisterClient(handler, given);
}

String TDalConnection::GetServerVersion() { AssertFailed(SMustBeOverrided); }

String TDalConnection::GetServerVersionFull() { AssertFailed(SMustBeOverrided); }

String TDalConnection::GetClientVersion() { AssertFailed(SMustBeOverrided); }

// ---- Connection: numbered properties -------------------------------------------------------------

bool SetTransportOptionProp(THttpOptions& http, TProxyOptions& proxy, TSSLOptions& ssl, Integer prop,
                            const Variant& value) {
  // An id outside this group changes nothing and yields false, which lets the caller decide
  // whether it is an error.
  switch (prop) {
    case prUseHttp: http.SetEnabled(VarToBoolean(value)); return true;
    case prHttpUrl: http.SetUrl(VarToStr(value)); return true;
    case prHttpUsername: http.SetUsername(VarToStr(value)); return true;
    case prHttpPassword: http.SetPassword(VarToStr(value)); return true;
    case prHttpTrustServerCertificate: http.SetTrustServerCertificate(VarToBoolean(value)); return true;
    case prProxyHostname: proxy.SetHostname(VarToStr(value)); return true;
    case prProxyPort: proxy.SetPort(VarToInteger(value)); return true;
    case prProxyUsername: proxy.SetUsername(VarToStr(value)); return true;
    case prProxyPassword: proxy.SetPassword(VarToStr(value)); return true;
    case prProxySocksVersion:
      // The number is cast without a range check, so the caller must pass a value of the
      // enumeration.
      proxy.SetSocksVersion(static_cast<TDalSocksVersion>(VarToInteger(value)));
      return true;
    case prProxyResolveDNS: proxy.SetResolveDNS(VarToBoolean(value)); return true;
    case prSSLCA: ssl.SetCA(VarToStr(value)); return true;
    case prSSLCert: ssl.SetCert(VarToStr(value)); return true;
    case prSSLKey: ssl.SetKey(VarToStr(value)); return true;
    case prSSLCipher: ssl.SetCipher(VarToStr(value)); return true;
    default: return false;
  }
}

// The connection's own ids are matched first, then the transport group, and what remains is an
// assertion failure. The server name and isolation level go through virtual setters, so overrides
// see them; user name and password are stored directly.
bool TDalConnection::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prUsername: username_ = VarToStr(value); return true;
    case prPassword: password_ = VarToStr(value); return true;
    case prServer: SetServer(VarToStr(value)); return true;
    // Accepted without effect, because TryReconnect sets this id on whatever connection it has. If
    // it failed there, the Disconnect that follows would be skipped.
    case prConnectionTimeout: return true;
    case prAutoCommit: auto_commit_ = VarToBoolean(value); return true;
    case prConvertEOL: convert_eol_ = VarToBoolean(value); return true;
    case prDisconnectedMode: disconnected_mode_ = VarToBoolean(value); return true;
    case prIsolationLevel:
      SetIsolationLevel(static_cast<TDalIsolationLevel>(VarToInteger(value)));
      return true;
    case prDatabase: return true;
    case prPort: return true;
    case prEnableBCD: enable_bcd_ = VarToBoolean(value); return true;
    case prEnableFMTBCD: enable_fmt_bcd_ = VarToBoolean(value); return true;
    // The value must lie in 0 to 255, as the cast keeps just the low byte: 258 would be stored as
    // 2.
    case prDefaultSortType: default_sort_type_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prUuidWithBraces: uuid_with_braces_ = VarToBoolean(value); return true;
    case prUseSSL: ssl_options_->SetEnabled(VarToBoolean(value)); return true;
    case prSSLIgnoreServerCertificateValidity:
      ssl_options_->SetIgnoreServerCertificateValidity(VarToBoolean(value));
      return true;
    case prSSLIgnoreServerCertificateConstraints:
      ssl_options_->SetIgnoreServerCertificateConstraints(VarToBoolean(value));
      return true;
    case prSSLTrustServerCertificate:
      ssl_options_->SetTrustServerCertificate(VarToBoolean(value));
      return true;
    case prSSLIgnoreServerCertificateInsecurity:
      ssl_options_->SetIgnoreServerCertificateInsecurity(VarToBoolean(value));
      return true;
    default:
      if (SetTransportOptionProp(*http_options_, *proxy_options_, *ssl_options_, prop, value)) return true;
      AssertFailed(IntToStr(prop));
  }
}

// The ids answered here are not the same set as in SetProp. The BCD flags, for example, can be set
// by id but are read through their accessors; asking for them here is an assertion failure.
bool TDalConnection::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prUsername: value = username_; return true;
    case prPassword: value = password_; return true;
    case prServer: value = server_; return true;
    case prConnectionTimeout: value = 0; return true;
    case prAutoCommit: value = auto_commit_; return true;
    // Given out as a plain number that SetProp accepts back: ilSnapshot reads as 4, and setting 4
    // selects it again.
    case prIsolationLevel: value = Integer{default_isolation_level_}; return true;
    case prDefaultParamSize: value = 0; return true;
    case prReserved35: value = 0; return true;
    case prUuidWithBraces: value = uuid_with_braces_; return true;
    case prUseHttp: value = http_options_->Enabled(); return true;
    case prHttpUrl: value = http_options_->Url(); return true;
    case prHttpUsername: value = http_options_->Username(); return true;
    case prHttpPassword: value = http_options_->Password(); return true;
    case prHttpTrustServerCertificate: value = http_options_->TrustServerCertificate(); return true;
    case prProxyHostname: value = proxy_options_->Hostname(); return true;
    case prProxyPort: value = proxy_options_->Port(); return true;
    case prProxyUsername: value = proxy_options_->Username(); return true;
    case prProxyPassword: value = proxy_options_->Password(); return true;
    case prProxySocksVersion: value = Integer{proxy_options_->SocksVersion()}; return true;
    case prProxyResolveDNS: value = proxy_options_->ResolveDNS(); return true;
    case prUseSSL: value = ssl_options_->Enabled(); return true;
    case prSSLCA: value = ssl_options_->CA(); return true;
    case prSSLCert: value = ssl_options_->Cert(); return true;
    case prSSLKey: value = ssl_options_->Key(); return true;
    case prSSLCipher: value = ssl_options_->Cipher(); return true;
    case prSSLIgnoreServerCertificateValidity:
      value = ssl_options_->IgnoreServerCertificateValidity();
      return true;
    case prSSLIgnoreServerCertificateConstraints:
      value = ssl_options_->IgnoreServerCertificateConstraints();
      return true;
    case prSSLTrustServerCertificate: value = ssl_options_->TrustServerCertificate(); return true;
    case prSSLIgnoreServerCertificateInsecurity:
      value = ssl_options_->IgnoreServerCertificateInsecurity();
      return true;
    default: AssertFailed(IntToStr(prop));
  }
}

// ---- Connection: internal command and record set -------------------------------------------------

TDalCommand* TDalConnection::CreateCommand() {
  // Held by an owner until the end, so a throw during set-up frees the command. Connection and
  // component are set before InitCommandProp so that a provider's override can rely on them. The
  // caller owns the result.
  TOwned<TDalCommand> command(NewObjectOf<TDalCommand>(GetInternalCommandClass()));
  command->SetConnection(this);
  command->SetComponent(component_);
  InitCommandProp(command.get());
  return command.release();
}

TDalRecordSet* TDalConnection::CreateRecordSet() {
  TOwned<TDalRecordSet> recordSet(NewObjectOf<TDalRecordSet>(GetRecordSetClass()));
  recordSet->SetConnection(this);
  InitRecordSetProp(recordSet.get());
  return recordSet.release();
}

namespace {

// The one-entry cache behind both the internal command and the internal record set.
template <class T, class Reuse, class Make>
T* TakeCached(TCriticalSection& lock, TOwned<T>& cached, Reuse canReuse, Make make) {
  // Taking an entry empties the cache, so no two borrowers share an object. With one cached
  // command and two overlapping borrowers, the first gets the cached one and the second a new one;
  // whichever comes back first refills the cache and the other is freed. The lock also covers
  // make, so a slow creation holds up other threads that want this connection's cache.
  TSectionGuard guard(&lock);
  if (cached != nullptr) {
    if (canReuse(cached.get())) return cached.release();
    cached.reset();
  }
  return make();
}

// When the cache is already full, the surplus object stays in the parameter and dies with it.
// Parameters outlive local variables, so the guard has let go of the lock before that destructor
// runs.
template <class T>
void PutCached(TCriticalSection& lock, TOwned<T>& cached, TOwned<T> released) {
  TSectionGuard guard(&lock);
  if (cached == nullptr) cached = std::move(released);
}

}  // namespace

TDalCommand* TDalConnection::GetInternalCommand() {
  return TakeCached(
      cache_lock_, cached_command_, [this](TDalCommand* c) { return CanReuseCommand(c); },
      [this] { return CreateCommand(); });
}

void TDalConnection::ReleaseInternalCommand(TDalCommand*& command) {
  if (command == nullptr) return;
  TOwned<TDalCommand> released(command);
  // Cleared at once, since the object may be freed below or lent to another thread as soon as it
  // is cached.
  command = nullptr;
  PutCached(cache_lock_, cached_command_, std::move(released));
}

TDalRecordSet* TDalConnection::GetInternalRecordSet() {
  return TakeCached(
      cache_lock_, cached_record_set_, [this](TDalRecordSet* r) { return CanReuseRecordSet(r); },
      [this] { return CreateRecordSet(); });
}

void TDalConnection::ReleaseInternalRecordSet(TDalRecordSet*& recordSet) {
  if (recordSet == nullptr) return;
  TOwned<TDalRecordSet> released(recordSet);
  // Cleared before Close, which may throw: the unwinding then frees the record set, and the caller
  // must not be left with a pointer to it.
  recordSet = nullptr;
  released->Close();
  PutCached(cache_lock_, cached_record_set_, std::move(released));
}

// The command is out of the cache while it runs, so a nested call on the same connection works on
// a different command and cannot overwrite this text.
void TDalConnection::ExecuteSQL(const String& text) {
  TDalCommand* command = GetInternalCommand();
  try {
    command->SetSQL(text);
    command->Execute();
  } catch (...) {
    ReleaseInternalCommand(command);
    throw;
  }
  ReleaseInternalCommand(command);
}

// ---- Connection: the error path ------------------------------------------------------------------

void TDalConnection::TryReconnect(Integer attempt) {
  reconnected_ = false;
  // Disconnect and Connect below may report errors of their own; with the flag up,
  // ProcessConnectionLoss returns at once instead of starting a nested reconnect.
  in_process_error_ = true;
  // The broken link is closed in the first round; later rounds follow a failed attempt and go
  // straight to Connect.
  if (attempt == 0) {
    // Closing a dead link must not wait out the provider's full time-out.
    try {
      Variant timeout;
      GetProp(prConnectionTimeout, timeout);
      // The short time-out is meant for Disconnect alone and is put back on both ways out, because
      // Connect needs the configured one. With 15 configured, Disconnect runs under 1 and Connect
      // under 15 again.
      SetProp(prConnectionTimeout, 1);
      try {
        Disconnect();
      } catch (...) {
        SetProp(prConnectionTimeout, timeout);
        throw;
      }
      SetProp(prConnectionTimeout, timeout);
    } catch (...) {
      // The outcome is told by the reconnect below.
    }
  }
  try {
    Connect(String());
    // Runs before the flag is set, so a notification that throws makes the attempt count as
    // failed.
    if (on_reconnected_) on_reconnected_();
    reconnected_ = true;
  } catch (...) {
    // A failed reconnect is told by the reconnected flag and the notification.
  }
  in_process_error_ = false;
}

// The caller must have checked that the notification is assigned. A throw from it is swallowed, so
// both flags are reset in either case and the connection ends as not connected.
void TDalConnection::NotifyReconnectError() {
  in_process_error_ = true;
  // The handler may want to look at the connection as it was.
  connected_ = true;
  try {
    on_reconnect_error_();
  } catch (...) {
    // The error being reported is the one that counts.
  }
  connected_ = false;
  in_process_error_ = false;
}

// Each round asks the handler, tries to reconnect if told to, and ends on success or refusal. If
// the handler keeps asking and the server stays away, rounds 0, 1 and 2 each try to connect; round
// 3 still asks the handler, then overrules it, sets fail, sends the notification and returns.
// After a success without re-execution, fail is left as the handler set it.
void TDalConnection::ProcessConnectionLoss(Exception* error, bool& fail) {
  // A loss reported from inside the handler or a reconnect is left to the outer call; fail keeps
  // the value the caller passed in.
  if (in_process_error_) return;
  Integer attempt = 0;
  TConnLostCause cause = clUnknown;
  for (;;) {
    // The first round does nothing unless the handler asks for a reconnect, while later rounds go
    // on unless it refuses. Re-execution starts as false in each round, so the handler must ask
    // for it again every time.
    bool reconnect = attempt > 0;
    bool reexecute = false;
    if (on_error_) {
      in_process_error_ = true;
      cause = clUnknown;
      try {
        on_error_(error, fail, reconnect, reexecute, attempt, cause);
      } catch (...) {
        // Without this reset, a handler that throws would leave the flag up, and later losses
        // would be ignored.
        in_process_error_ = false;
        throw;
      }
      in_process_error_ = false;
    }
    if (reconnect && attempt >= kMaxReconnectAttempts) {
      // The server stays away: give up and let the error rise.
      reconnect = false;
      fail = true;
    }
    if (reconnect) {
      TryReconnect(attempt);
      // Thrown only once the link is back, since the operation would otherwise be repeated on a
      // dead connection. It carries the cause the handler gave in this round.
      if (reconnected_ && reexecute) throw EFailOver(cause);
      ++attempt;
    }
    // The reconnected flag keeps its value between calls; a positive attempt shows that
    // TryReconnect has set it during this one. The notification is thus sent when tries were made
    // and failed, whether the handler or the limit ended them.
    if (!reconnect && attempt > 0 && !reconnected_ && on_reconnect_error_) NotifyReconnectError();
    if (!reconnect || reconnected_) return;
  }
}

}  // namespace halvoy
