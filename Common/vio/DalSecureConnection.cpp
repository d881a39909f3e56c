/*
 * Opens client connections over plain TCP, TLS or a supplied handler, and keeps returned ones in
 * pools for reuse. The manager finds or makes the pool whose parameters match; the pool hands out
 * an idle connection or a new one, on which Open has run but Connect has not. Close and
 * ReturnToPool both lead a pooled connection back to its pool, which keeps it idle or closes it. A
 * background thread checks and prunes the idle ones. Separate locks guard the connection flags,
 * the idle list, the slot count, the version history, the list of pools and the global manager
 * pointer.
 */
#include "Common/vio/DalSecureConnection.h"

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/vio/DalVioHandler.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcp.h"
#include "Common/vio/DalVioTcpSSL.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

// ---- Values -----------------------------------------------------------------------------------

HALVOY_CLASS_IMPL(TScNetworkCredential, TPersistent)

void TScNetworkCredential::AssignTo(TPersistent* dest) const {
  // A destination of another class is left to the base; the cast also gives null for a null
  // destination.
  auto* credential = dynamic_cast<TScNetworkCredential*>(dest);
  if (credential == nullptr) return TPersistent::AssignTo(dest);
  credential->Domain = Domain;
  credential->Password = Password;
  credential->UserName = UserName;
}

HALVOY_CLASS_IMPL(TScWebProxy, TPersistent)

TScWebProxy::TScWebProxy() : credentials_(MakeOwned<TScNetworkCredential>()) {}
TScWebProxy::~TScWebProxy() = default;

void TScWebProxy::AssignTo(TPersistent* dest) const {
  auto* proxy = dynamic_cast<TScWebProxy*>(dest);
  if (proxy == nullptr) return TPersistent::AssignTo(dest);
  proxy->Address = Address;
  proxy->Port = Port;
  // The values are copied into the destination's own credentials object, so the two proxies share
  // none.
  proxy->credentials_->Assign(credentials_.get());
}

HALVOY_CLASS_IMPL(TScSecureConnectionParameters, TPersistent)

TScSecureConnectionParameters::TScSecureConnectionParameters()
    : proxy_options_(MakeOwned<TProxyOptions>()), ssl_options_(MakeOwned<TSSLOptions>()) {}
TScSecureConnectionParameters::~TScSecureConnectionParameters() = default;

// GetPool uses this to decide which requests share a pool. The pool sizes and lifetime count as
// well, so the same host with a different MaxPoolSize gets a pool of its own. SameText ignores
// case, so "Example.com" and "example.com" match.
bool TScSecureConnectionParameters::Equals(const TScSecureConnectionParameters& other) const {
  const TProxyOptions& a = *proxy_options_;
  const TProxyOptions& b = *other.proxy_options_;
  return MinPoolSize == other.MinPoolSize && MaxPoolSize == other.MaxPoolSize &&
         ConnectionLifetime == other.ConnectionLifetime && Port == other.Port &&
         SameText(ConnectionGroupName, other.ConnectionGroupName) &&
         SameText(LocalBindAddress, other.LocalBindAddress) && SameText(Hostname, other.Hostname) &&
         SameText(ProviderName, other.ProviderName) && IPVersion == other.IPVersion &&
         IsSecure == other.IsSecure && SameText(a.Hostname(), b.Hostname()) && a.Port() == b.Port() &&
         SameText(a.Username(), b.Username()) && SameText(a.Password(), b.Password());
}

void TScSecureConnectionParameters::AssignTo(TPersistent* dest) const {
  auto* to = dynamic_cast<TScSecureConnectionParameters*>(dest);
  if (to == nullptr) return TPersistent::AssignTo(dest);
  // The option objects are copied by value into those the destination already owns; neither object
  // is replaced.
  to->proxy_options_->Assign(proxy_options_.get());
  to->ssl_options_->Assign(ssl_options_.get());
  to->MinPoolSize = MinPoolSize;
  to->MaxPoolSize = MaxPoolSize;
  to->ConnectionLifetime = ConnectionLifetime;
  to->ConnectionGroupName = ConnectionGroupName;
  to->ProviderName = ProviderName;
  to->LocalBindAddress = LocalBindAddress;
  to->Hostname = Hostname;
  to->Port = Port;
  to->IPVersion = IPVersion;
  to->Timeout = Timeout;
  to->IsSecure = IsSecure;
  to->IOHandler = IOHandler;
}

// ---- Connection -------------------------------------------------------------------------------

HALVOY_CLASS_IMPL(TScSecureConnection, TDalWebHandler)

TScSecureConnection::TScSecureConnection() = default;

TScSecureConnection::~TScSecureConnection() {
  // The last reference went without Close or ReturnToPool: the pool takes back the slot, not
  // the connection, which is going.
  if (pool_ != nullptr && TScConnectionPoolManager::Instance() != nullptr) {
    // Raising the generation makes the pool check its other idle connections before it hands them
    // out, as the cause of this loss may have hit them too.
    pool_->RaiseGeneration();
    pool_->ForgetConnection();
  }
  // Must be null before Close, which would otherwise pass this dying object to the pool's
  // ReturnConnection.
  pool_ = nullptr;
  try {
    Close();
  } catch (...) {
  }
}

// A failure is recognised by the transport's last error code, not by the count written, and is
// turned into an exception.
Integer TScSecureConnection::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  Assert(vio_ != nullptr);
  const Integer written = vio_->Write(buffer, offset, count);
  if (vio_->LastErrorCode() != 0) throw SocketException(vio_->LastError(), vio_->LastErrorCode());
  return written;
}

// Tells only that the connection was opened and not closed on this side. The transport is not
// asked, so a peer that hung up goes unnoticed here; CheckIsValid asks it.
bool TScSecureConnection::GetConnected() {
  std::lock_guard guard(lock_);
  return !closed_ && vio_ != nullptr;
}

// Always throws: the transport's own error if it has one, otherwise that the peer closed. Callers
// rely on it not returning.
void TScSecureConnection::HandleReadEnd() {
  if (vio_ != nullptr && vio_->LastErrorCode() != 0)
    throw SocketException(vio_->LastError(), vio_->LastErrorCode());
  throw SocketException(SConnectionClosedByPeer);
}

Integer TScSecureConnection::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  Assert(vio_ != nullptr);
  // Unlike WriteNoWait, this does not turn a transport error into an exception; the reader has to
  // look at the last error code or call HandleReadEnd.
  return vio_->ReadNoWait(buffer, offset, count);
}

bool TScSecureConnection::WaitForData(Integer timeoutMs) {
  if (TDalWebHandler::WaitForData(timeoutMs)) return true;
  return vio_ != nullptr && vio_->GetConnected() && vio_->WaitForData(timeoutMs);
}

// Creates and configures the transport; Connect must follow before data can flow. A connection is
// opened once, and a second call throws even after Close, because vio_ is kept.
void TScSecureConnection::Open(const TScSecureConnectionParameters& parameters) {
  if (vio_ != nullptr) throw Exception(SSecureConnectionCreated);
  std::lock_guard guard(lock_);
  closed_ = false;
  // The handler is used only for secure connections; without IsSecure it is ignored and plain TCP
  // serves.
  uses_handler_ = parameters.IsSecure && parameters.IOHandler != nullptr;
  if (uses_handler_) {
    vio_ = MakeOwned<TDalVioHandler>(parameters.Hostname, parameters.Port, parameters.IOHandler, nullptr,
                                     nullptr, parameters.SSLOptions(), nullptr, parameters.IPVersion);
  } else if (parameters.IsSecure) {
    // Without a handler our own TLS transport serves; a web server's certificate is checked
    // with its name unless the options say to trust it.
    const TSSLOptions& ssl = *parameters.SSLOptions();
    auto tls =
        MakeOwned<TDalVioTcpSSL>(parameters.Hostname, parameters.Port, parameters.IPVersion, ssl.Cipher(),
                                 String(), ssl.CA(), ssl.Cert(), ssl.Key(), parameters.ProxyOptions());
    // The expected name is also the one the handshake announces: through a proxy the transport's
    // own host is the proxy's.
    const bool check = !ssl.TrustServerCertificate() || ssl.ForceVerification();
    // Only TrustServerCertificate without ForceVerification gives svNone; with both set, or with
    // neither, the result is svFull.
    tls->SetVerification(check ? svFull : svNone, ssl.ExpectedServerName());
    vio_ = std::move(tls);
  } else {
    vio_ = MakeOwned<TDalVioTcp>(parameters.ProxyOptions(), parameters.ProviderName, parameters.Hostname,
                                 parameters.Port, parameters.IPVersion);
  }
  vio_->SetTimeout(parameters.Timeout);
  if (!parameters.LocalBindAddress.empty()) {
    // A transport that is not a TDalVioTcp leaves LocalBindAddress unused. Binding belongs here,
    // before Connect, because a socket's local address has to be chosen before it connects.
    if (auto* tcp = dynamic_cast<TDalVioTcp*>(vio_.get())) {
      tcp->SetBindAddress(parameters.LocalBindAddress);
      tcp->Bind();
    }
  }
}

void TScSecureConnection::Connect(const CancellationToken* token) {
  Assert(vio_ != nullptr);
  // LifetimeOver measures the connection's age from this moment, so the time spent connecting
  // counts too.
  connect_tick_ = GetTickCount64();
  // Cancelling the token closes the transport under the running Connect. The handler points to
  // this object on the stack, so it has to be removed on both ways out, after success and after an
  // exception.
  struct TCancelClose {
    TDalVio* vio;
    void Close() { vio->Close(); }
  } closer{vio_.get()};
  // Adding and removing handlers changes the token, while callers pass it as const. A null token
  // means the connect cannot be cancelled.
  auto* cancellable = const_cast<CancellationToken*>(token);
  const TCancelHandler handler = MakeMethod<&TCancelClose::Close>(&closer);
  if (cancellable != nullptr) cancellable->AddCancelHandler(handler);
  try {
    vio_->Connect();
  } catch (...) {
    if (cancellable != nullptr) cancellable->RemoveCancelHandler(handler);
    throw;
  }
  if (cancellable != nullptr) cancellable->RemoveCancelHandler(handler);
  std::lock_guard guard(lock_);
  closed_ = false;
  // Set only after the transport has connected. ReturnConnection keeps no connection without it.
  is_valid_ = true;
}

// A handler transport can be switched both ways. Our own TLS transport can only be switched on,
// and a request to switch it off is ignored, as is any request on plain TCP.
void TScSecureConnection::SetSecure(bool on) {
  if (auto* handler = dynamic_cast<TDalVioHandler*>(vio_.get())) {
    handler->SetSecure(on);
  } else if (auto* tls = dynamic_cast<TDalVioTcpSSL*>(vio_.get())) {
    if (on) tls->SetSecure(true);
  }
}

void TScSecureConnection::SetTimeout(Integer seconds) {
  if (vio_ != nullptr) vio_->SetTimeout(seconds);
}

bool TScSecureConnection::CheckIsValid() {
  // closed_ is read under the lock: the validation thread checks while a request thread may close.
  std::lock_guard guard(lock_);
  // Asks the transport and stores the answer, which IsValid then gives without touching the
  // transport again.
  is_valid_ = !closed_ && vio_ != nullptr && vio_->GetConnected();
  return is_valid_;
}

bool TScSecureConnection::IsValid() const {
  std::lock_guard guard(lock_);
  return is_valid_;
}

void TScSecureConnection::CloseVio() {
  if (vio_ != nullptr) vio_->Close();
}

// For a pooled connection this also gives up the caller's reference: the pool finds is_valid_
// false, closes the transport and releases the object. The caller must not use it afterwards.
// Without a pool only the transport closes and the reference stays with the caller.
void TScSecureConnection::Close() {
  {
    // The lock ends with this block because the pool's path takes it again through IsValid. The
    // flags are set first, so a second Close returns early.
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    is_valid_ = false;
  }
  if (pool_ != nullptr && TScConnectionPoolManager::Instance() != nullptr) {
    pool_->RaiseGeneration();
    pool_->ReturnConnection(this);
  } else {
    // With no manager the pools are gone or going, so pool_ is dropped without being followed.
    pool_ = nullptr;
    CloseVio();
  }
}

// Closes the transport at once but leaves pool_ and the reference alone. A pooled connection still
// holds its slot until its holder returns or releases it.
void TScSecureConnection::Disconnect() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    is_valid_ = false;
  }
  CloseVio();
}

// Passes the caller's reference to the pool. Without a pool or a manager nothing happens, and the
// reference remains the caller's to release.
void TScSecureConnection::ReturnToPool() {
  if (pool_ != nullptr && TScConnectionPoolManager::Instance() != nullptr) pool_->ReturnConnection(this);
}

// ---- Pool -------------------------------------------------------------------------------------

TScConnectionPool::TScConnectionPool(TScConnectionPoolManager* manager,
                                     const TScSecureConnectionParameters& parameters)
    : manager_(manager),
      parameters_(MakeOwned<TScSecureConnectionParameters>()),
      slot_free_(MakeOwned<TEvent>(true, true)) {
  // The pool keeps its own copy, so the caller's parameters may change or go away afterwards.
  parameters_->Assign(&parameters);
}

TScConnectionPool::~TScConnectionPool() {
  std::deque<TIdle> idle;
  {
    std::lock_guard guard(idle_lock_);
    idle.swap(idle_);
  }
  for (const TIdle& entry : idle) {
    {
      std::lock_guard guard(in_use_lock_);
      // CloseConnection gives a slot back for each connection, and idle ones hold none, so each is
      // counted first to keep in_use_ balanced.
      ++in_use_;
    }
    CloseConnection(entry.connection, false);
  }
}

Integer TScConnectionPool::IdleCount() const {
  std::lock_guard guard(idle_lock_);
  return static_cast<Integer>(idle_.size());
}

Integer TScConnectionPool::InUseCount() const {
  std::lock_guard guard(in_use_lock_);
  return in_use_;
}

// A ConnectionLifetime of 0 or less means no limit. It is in milliseconds: with 60000, a
// connection is over at an age of 60001 but not at 60000.
bool TScConnectionPool::LifetimeOver(const TScSecureConnection& connection) const {
  return parameters_->ConnectionLifetime > 0 &&
         GetTickCount64() - connection.connect_tick_ > static_cast<UInt64>(parameters_->ConnectionLifetime);
}

// The count and the event change under the same lock that GetConnection uses to reset the event,
// so a reset cannot slip in between the two.
void TScConnectionPool::FreeSlot() {
  std::lock_guard guard(in_use_lock_);
  --in_use_;
  slot_free_->SetEvent();
}

void TScConnectionPool::ForgetConnection() { FreeSlot(); }

// Drops the pool's reference and, unless reuseSlot is set, its slot. The connection's pool_ must
// be null by now, or Close would lead back into ReturnConnection. Exceptions are swallowed so that
// the slot is freed whatever happens.
void TScConnectionPool::CloseConnection(TScSecureConnection* connection, bool reuseSlot) {
  try {
    connection->Close();
    // A connection closed while handed out was marked closed already, and another holder may
    // keep it alive past the release: its transport closes here.
    connection->CloseVio();
  } catch (...) {
  }
  try {
    connection->Release();
  } catch (...) {
  }
  if (!reuseSlot) FreeSlot();
}

// Takes a slot first and a connection second. On success the caller owns one reference and one
// slot, and gives up both through Close, ReturnToPool or the last Release.
TScSecureConnection* TScConnectionPool::GetConnection() {
  if (slot_free_->WaitFor(slot_wait_ms_) != wrSignaled) throw Exception(SMaxConnectionsInPool);
  {
    std::lock_guard guard(in_use_lock_);
    if (in_use_ >= parameters_->MaxPoolSize) throw Exception(SMaxConnectionsInPool);
    // The event only wakes waiters; the count decides. With MaxPoolSize 2 the second taker raises
    // in_use_ to 2 and resets the event, so a third waits up to slot_wait_ms_ and then gets an
    // exception.
    if (++in_use_ >= parameters_->MaxPoolSize) slot_free_->ResetEvent();
  }
  TScSecureConnection* connection = nullptr;
  {
    std::lock_guard guard(idle_lock_);
    if (!idle_.empty()) {
      // Returned connections join at the back, so the one idle longest is taken first.
      connection = idle_.front().connection;
      idle_.pop_front();
    }
  }
  if (connection != nullptr && connection->generation_ != generation_.load()) {
    // A connection of the pool was closed since this one was last looked at: it may be gone too.
    if (connection->CheckIsValid()) {
      connection->generation_ = generation_.load();
    } else {
      // The slot is kept, because the new connection opened below takes it over.
      CloseConnection(connection, true);
      connection = nullptr;
    }
  }
  if (connection == nullptr) {
    try {
      connection = Create<TScSecureConnection>();
      connection->Open(*parameters_);
    } catch (...) {
      // Its pool_ is still null here, so the destructor does not free a slot; the call below frees
      // it exactly once.
      if (connection != nullptr) connection->Release();
      FreeSlot();
      throw;
    }
  }
  // From here on Close, ReturnToPool and the destructor go through this pool.
  connection->pool_ = this;
  connection->generation_ = generation_.load();
  return connection;
}

void TScConnectionPool::ReturnConnection(TScSecureConnection* connection) {
  Assert(connection->pool_ == this);
  // Cleared first, so that the Close inside CloseConnection shuts the transport instead of coming
  // back here.
  connection->pool_ = nullptr;
  // The tests run from cheap to costly: the transport is asked only if the generation has moved
  // since this connection was last checked.
  if (LifetimeOver(*connection) || !connection->IsValid() ||
      (connection->generation_ != generation_.load() && !connection->CheckIsValid())) {
    CloseConnection(connection, false);
    return;
  }
  Cardinal version;
  {
    std::lock_guard guard(version_lock_);
    // Versions grow with each return, so comparing one with the counter's past values tells how
    // long an entry has been idle.
    version = ++version_counter_;
  }
  {
    std::lock_guard guard(idle_lock_);
    // Put in the list before the slot is freed, so a waiter that wakes finds it there instead of
    // opening another.
    idle_.push_back({connection, version});
  }
  FreeSlot();
}

// One pruning cycle. It closes connections that are past their lifetime, idle too long or dead,
// then trims some of the surplus over MinPoolSize.
void TScConnectionPool::Validate() {
  Cardinal previous;
  Cardinal oldest;
  {
    std::lock_guard guard(version_lock_);
    previous = history_[0];
    oldest = history_[kHistory - 1];
    // history_ holds the counter as it stood at earlier cycles, newest first. If its last entry is
    // 40, a connection with version 40 or lower has been idle for kHistory cycles and goes.
    for (int i = kHistory - 1; i > 0; --i) history_[i] = history_[i - 1];
    history_[0] = version_counter_;
  }
  // Works on the surplus left by the previous cycle: 1 gives 0, 2 gives 1 and 10 gives 16 / 8 = 2.
  // A negative surplus gives 0 or less, so nothing is trimmed.
  const Integer trim = (surplus_ + 6) / 8;
  std::deque<TIdle> examined;
  {
    std::lock_guard guard(idle_lock_);
    surplus_ = static_cast<Integer>(idle_.size()) - parameters_->MinPoolSize - trim;
    // Taking the whole list lets the checks run without idle_lock_, so connections can be returned
    // meanwhile.
    examined.swap(idle_);
  }
  {
    // Counted as in use while they are looked at.
    std::lock_guard guard(in_use_lock_);
    in_use_ += static_cast<Integer>(examined.size());
  }
  Integer closed = 0;
  for (const TIdle& entry : examined) {
    TScSecureConnection* connection = entry.connection;
    bool keep = entry.version > oldest && !LifetimeOver(*connection);
    // The transport check is skipped for a connection returned since the last cycle whose
    // generation is still current.
    if (keep && !(entry.version > previous && connection->generation_ == generation_.load())) {
      keep = connection->CheckIsValid();
      if (keep) connection->generation_ = generation_.load();
    }
    if (!keep) {
      CloseConnection(connection, false);
      ++closed;
      continue;
    }
    {
      std::lock_guard guard(idle_lock_);
      // Goes back with its old version, so its idle time keeps counting from its real return.
      idle_.push_back(entry);
    }
    FreeSlot();
  }
  // About an eighth of the surplus above the minimum goes each cycle, oldest first.
  for (; closed < trim; ++closed) {
    TScSecureConnection* connection;
    {
      std::lock_guard guard(idle_lock_);
      if (idle_.empty()) break;
      connection = idle_.front().connection;
      idle_.pop_front();
    }
    {
      std::lock_guard guard(in_use_lock_);
      ++in_use_;
    }
    CloseConnection(connection, false);
  }
}

// ---- Manager ----------------------------------------------------------------------------------

namespace {

// Guards g_finalized as well as the manager pointer.
std::mutex g_unit_lock;
TScConnectionPoolManager* g_manager = nullptr;  // under g_unit_lock
bool g_finalized = false;

}  // namespace

// Runs ValidateAll about once per kCycleMs until Stop, and belongs to the manager, which waits for
// it before its pools go.
class TScConnectionPoolManager::TValidateThread : public TThread {
  HALVOY_CLASS(TValidateThread, TThread)
 public:
  explicit TValidateThread(TScConnectionPoolManager* manager)
      : TThread(false), manager_(manager), stop_(MakeOwned<TEvent>(true, false)) {}
  void Stop() {
    Terminate();
    stop_->SetEvent();
  }

 protected:
  void Execute() override {
    UInt64 took = 0;
    try {
      while (!Terminated()) {
        // The time the last pass took is deducted: after a quarter of the cycle the thread waits
        // the other three quarters, and after a whole cycle or more it starts again at once.
        const Cardinal wait = took >= kCycleMs ? 0 : static_cast<Cardinal>(kCycleMs - took);
        // Waiting on the event instead of sleeping lets Stop end the thread without sitting out
        // the cycle.
        if (wait > 0 && stop_->WaitFor(wait) == wrSignaled) return;
        const UInt64 start = GetTickCount64();
        manager_->ValidateAll();
        took = GetTickCount64() - start;
      }
    } catch (...) {
      // A failing cycle ends the thread; the pools go on without pruning.
    }
  }

 private:
  TScConnectionPoolManager* manager_;
  TOwned<TEvent> stop_;
};

HALVOY_CLASS_IMPL(TScConnectionPoolManager::TValidateThread, TThread)

TScConnectionPoolManager::TScConnectionPoolManager() { thread_.reset(Create<TValidateThread>(this)); }

TScConnectionPoolManager::~TScConnectionPoolManager() {
  // The thread goes first, since it uses lock_ and pools_.
  thread_->Stop();
  thread_->WaitFor();
  thread_.reset();
  for (;;) {
    {
      std::lock_guard guard(lock_);
      // A pool with a non-zero UserCount still has a request inside GetConnection, so it is left
      // for a later round. lock_ is free during the sleep.
      std::erase_if(pools_,
                    [](const std::unique_ptr<TScConnectionPool>& pool) { return pool->UserCount == 0; });
      if (pools_.empty()) break;
    }
    Sleep(1);
  }
}

// Never creates the manager. Null means that no pooled connection was asked for yet or that
// finalisation has run.
TScConnectionPoolManager* TScConnectionPoolManager::Instance() {
  std::lock_guard guard(g_unit_lock);
  return g_manager;
}

// The returned pool has its UserCount raised under lock_, so ValidateAll cannot erase it before
// the caller is done. The caller must lower the count again.
TScConnectionPool* TScConnectionPoolManager::GetPool(const TScSecureConnectionParameters& parameters) {
  std::lock_guard guard(lock_);
  for (const auto& pool : pools_) {
    if (pool->Parameters().Equals(parameters)) {
      ++pool->UserCount;
      return pool.get();
    }
  }
  pools_.push_back(std::make_unique<TScConnectionPool>(this, parameters));
  ++pools_.back()->UserCount;
  return pools_.back().get();
}

Integer TScConnectionPoolManager::PoolCount() {
  std::lock_guard guard(lock_);
  return static_cast<Integer>(pools_.size());
}

void TScConnectionPoolManager::ValidateAll() {
  std::lock_guard guard(lock_);
  // Runs backwards so that erasing a pool does not shift those still to be visited.
  for (std::size_t i = pools_.size(); i-- > 0;) {
    if (thread_ != nullptr && thread_->Terminated()) return;
    TScConnectionPool& pool = *pools_[i];
    pool.Validate();
    // Each condition guards a user of the pool: a request inside it, a handed-out connection whose
    // pool_ points to it, or an idle one it still owns. Holding lock_ keeps GetPool from raising
    // UserCount between test and erase.
    if (pool.UserCount == 0 && pool.InUseCount() == 0 && pool.IdleCount() == 0)
      pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

TScSecureConnection* TScConnectionPoolManager::GetConnection(
    const TScSecureConnectionParameters& parameters) {
  TScConnectionPool* pool;
  {
    // Held over the lookup, so finalisation cannot take the manager away in between; afterwards
    // UserCount keeps the pool alive.
    std::lock_guard guard(g_unit_lock);
    if (g_manager == nullptr && !g_finalized) g_manager = new TScConnectionPoolManager();
    if (g_manager == nullptr) {
      // After the library's finalisation: a connection of its own.
      TScSecureConnection* connection = Create<TScSecureConnection>();
      try {
        // Its pool_ stays null, so Close shuts the transport directly, ReturnToPool does nothing
        // and the caller has to release it.
        connection->Open(parameters);
      } catch (...) {
        connection->Release();
        throw;
      }
      return connection;
    }
    pool = g_manager->GetPool(parameters);
  }
  try {
    // Requests for the same pool go through one at a time. g_unit_lock is free by now, which
    // matters because GetConnection may wait for a slot, and a connection being returned needs
    // that lock through Instance.
    std::lock_guard guard(pool->AcquireLock());
    TScSecureConnection* connection = pool->GetConnection();
    --pool->UserCount;
    return connection;
  } catch (...) {
    --pool->UserCount;
    throw;
  }
}

void InitializeDalSecureConnection() {
  // Only permits a manager again; the first GetConnection creates it.
  std::lock_guard guard(g_unit_lock);
  g_finalized = false;
}

void FinalizeDalSecureConnection() {
  TScConnectionPoolManager* manager;
  {
    std::lock_guard guard(g_unit_lock);
    // Once the pointer is null and the flag set, new requests get connections of their own and
    // returning ones no longer follow pool_.
    manager = std::exchange(g_manager, nullptr);
    g_finalized = true;
  }
  // Deleted outside the lock, because the destructor waits for the thread and for requests still
  // inside a pool, while other threads need the lock in Instance.
  delete manager;
}

}  // namespace halvoy
