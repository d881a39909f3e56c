/*
 * Keeps server connections open for reuse, in pools that a manager finds by comparing connection
 * parameters. A take goes through the static GetConnection to the manager and its matching pool,
 * waits for a free place, then reuses an idle connection or opens a new one. A return goes through
 * GiveBack, which claims the pool through the connection's link before the connection is put in
 * the ring or freed. A background thread validates and trims idle connections and removes pools
 * with neither connections nor users. Locks nest as manager, link, used, and as idle before used;
 * keep that order. InitializeDalConnectionPool must run before the rest.
 */
#include "Common/server/DalConnectionPool.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalConnectionParameters, TPersistent)
HALVOY_CLASS_IMPL(TDalConnectionPool, TObject)
HALVOY_CLASS_IMPL(TDalLocalConnectionPool, TDalConnectionPool)
HALVOY_CLASS_IMPL_META(TDalConnectionPoolManager, TObject, TDalPoolManagerMetaOf<TDalConnectionPoolManager>)

// ---- Globals -------------------------------------------------------------------------------------

namespace {

// The process's managers, one per manager class, at the index the class keeps. A manager that
// goes leaves its place empty, so the other classes' indexes stay right.
struct TPoolGlobals {
  // Entered again by a thread that already holds it: GetConnection keeps it while FindManager and
  // a new manager's AfterConstruction take it too.
  TCriticalSection lock;
  std::vector<TDalConnectionPoolManager*> managers;
  // In milliseconds. Atomic, so takers read it without the lock.
  std::atomic<Cardinal> wait_time = 30000;
};

// A plain pointer, so nothing is destroyed by itself at process exit. InitializeDalConnectionPool
// and FinalizeDalConnectionPool decide how long the globals live.
TPoolGlobals*& GlobalsSlot() {
  static TPoolGlobals* globals = nullptr;
  return globals;
}

TPoolGlobals& Globals() {
  TPoolGlobals* globals = GlobalsSlot();
  Assert(globals != nullptr, "The connection pool unit is not initialised");
  return *globals;
}

// Guards the way from a taken connection to its pool: a return claims the pool under it, and a pool
// that ends lets its taken connections go under it, so no return reaches a pool that is gone.
TCriticalSection& PoolLinkLock() {
  static TCriticalSection lock;
  return lock;
}

// A connection that fails to close is gone all the same.
void DisposeConnection(TDalConnection* connection) {
  // Two separate try blocks, so a failing disconnect does not skip the freeing.
  try {
    connection->Disconnect();
  } catch (...) {
  }
  try {
    connection->Free();
  } catch (...) {
  }
}

}  // namespace

Cardinal PoolWaitTime() noexcept { return Globals().wait_time; }

void SetPoolWaitTime(Cardinal milliseconds) noexcept { Globals().wait_time = milliseconds; }

// A second call changes nothing. The slot has no lock of its own, so this belongs before other
// threads use the pools.
void InitializeDalConnectionPool() {
  if (GlobalsSlot() == nullptr) GlobalsSlot() = new TPoolGlobals;
}

// Frees the managers one by one until no place is filled. Each is picked under the lock but freed
// outside it, since its end waits for its validation thread and for the users of its pools.
void FinalizeDalConnectionPool() {
  TPoolGlobals* globals = GlobalsSlot();
  if (globals == nullptr) return;
  for (;;) {
    TDalConnectionPoolManager* manager = nullptr;
    {
      TSectionGuard guard(&globals->lock);
      for (TDalConnectionPoolManager* m : globals->managers)
        if (m != nullptr) manager = m;
    }
    if (manager == nullptr) break;
    // Leaves its place itself.
    manager->Free();
  }
  delete globals;
  GlobalsSlot() = nullptr;
}

// ---- Pool key ------------------------------------------------------------------------------------

TDalConnectionParameters::TDalConnectionParameters() = default;

TDalConnectionParameters::~TDalConnectionParameters() = default;

// The three objects come into being together, and those already present keep their settings.
void TDalConnectionParameters::CreateTransportOptions() {
  if (ssl_options_ == nullptr) ssl_options_ = MakeOwned<TSSLOptions>();
  if (http_options_ == nullptr) http_options_ = MakeOwned<THttpOptions>();
  if (proxy_options_ == nullptr) proxy_options_ = MakeOwned<TProxyOptions>();
}

void TDalConnectionParameters::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TDalConnectionParameters*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  target->pool_id_ = pool_id_;
  target->min_pool_size_ = min_pool_size_;
  target->max_pool_size_ = max_pool_size_;
  target->username_ = username_;
  target->server_ = server_;
  target->password_ = password_;
  target->connection_lifetime_ = connection_lifetime_;
  target->validate_ = validate_;
  target->io_handler_ = io_handler_;
  target->on_error_ = on_error_;
  // The copy gets option objects when the source has them: a pool's copy of a key must equal the
  // key, or every take with transport options would make a pool of its own.
  if (ssl_options_ != nullptr || http_options_ != nullptr || proxy_options_ != nullptr)
    target->CreateTransportOptions();
  // The option objects are copied by content, so source and copy each keep their own. The I/O
  // handler and error handler are taken over as they are.
  if (ssl_options_ != nullptr) target->ssl_options_->Assign(ssl_options_.get());
  if (http_options_ != nullptr) target->http_options_->Assign(http_options_.get());
  if (proxy_options_ != nullptr) target->proxy_options_->Assign(proxy_options_.get());
}

String TDalConnectionParameters::GetConnectionInfoText() const {
  return Format("Username=%s\rServer=%s\r", {username_, server_});
}

String TDalConnectionParameters::GetPoolParamsText() const {
  return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {pool_id_, min_pool_size_, max_pool_size_, connection_lifetime_}) +
         (validate_ ? "True" : "False") + "\r";
}

namespace {

// Two missing objects are equal; a missing one and a present one are not, even if the present one
// holds only defaults.
template <class T>
bool SameOptions(const T* a, const T* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(b);
}

}  // namespace

// Decides whether two takers share a pool. User name and server are compared without regard to
// case, the password exactly. The error handler is not compared, so takers with different handlers
// share a pool and InternalGetConnection sets the current one.
bool TDalConnectionParameters::Equals(const TDalConnectionParameters* other) const {
  return other != nullptr && pool_id_ == other->pool_id_ && min_pool_size_ == other->min_pool_size_ &&
         max_pool_size_ == other->max_pool_size_ && connection_lifetime_ == other->connection_lifetime_ &&
         validate_ == other->validate_ && io_handler_ == other->io_handler_ &&
         SameText(username_, other->username_) && SameText(server_, other->server_) &&
         password_ == other->password_ && SameOptions(ssl_options_.get(), other->ssl_options_.get()) &&
         SameOptions(http_options_.get(), other->http_options_.get()) &&
         SameOptions(proxy_options_.get(), other->proxy_options_.get());
}

bool TDalConnectionParameters::SetProp(Integer prop, const Variant& value) {
  // Relies on the numbering of the properties: the HTTP and proxy ones must stay together between
  // the first two limits, and the SSL ones between the last two.
  if ((prop >= prUseHttp && prop <= prProxyResolveDNS) || (prop >= prSSLCA && prop <= prSSLCipher)) {
    // The call below takes references to the three objects, so they must exist first, whichever of
    // them the property is for.
    CreateTransportOptions();
    return SetTransportOptionProp(*http_options_, *proxy_options_, *ssl_options_, prop, value);
  }
  AssertFailed(IntToStr(prop));
}

// ---- Pool ----------------------------------------------------------------------------------------

namespace {

// The pool keeps its own copy, so later changes to the caller's object do not alter the key. The
// copy has the source's class, and null gives a plain object with defaults.
TOwned<TDalConnectionParameters> CopyParameters(const TDalConnectionParameters* parameters) {
  TOwned<TDalConnectionParameters> copy(NewObjectOf<TDalConnectionParameters>(
      parameters != nullptr ? parameters->ClassType() : TDalConnectionParameters::StaticClass()));
  if (parameters != nullptr) copy->Assign(parameters);
  return copy;
}

}  // namespace

TDalConnectionPool::TDalConnectionPool(TDalConnectionPoolManager* manager,
                                       const TDalConnectionParameters* parameters)
    : manager_(manager), parameters_(CopyParameters(parameters)) {}

TDalConnectionPool::~TDalConnectionPool() = default;

void TDalConnectionPool::AfterConstruction() {
  TObject::AfterConstruction();
  Trace("Connection pool created", -1, parameters_->AsString());
}

// Traced before the inherited call, while the pool and its parameters are still whole.
void TDalConnectionPool::BeforeDestruction() {
  Trace("Connection pool destroyed");
  TObject::BeforeDestruction();
}

void TDalConnectionPool::Trace(const String& message, Integer connectionCount, const String& poolParams) {
  if (manager_ == nullptr) return;
  if (TDalPoolMonitorClass monitor = manager_->MonitorClass())
    monitor->PoolMessage(this, message, connectionCount, poolParams);
}

Integer TDalConnectionPool::GetTotalConnectionsCount() { return used_count_; }

// True means the connection was kept, false that it was freed. In both cases the caller must not
// use it any more.
bool TDalConnectionPool::ReturnConnection(TDalConnection* connection) {
  // The manager may hand back another connection object here, and that one is used from this point
  // on.
  if (manager_ != nullptr) connection = manager_->InternalReturnConnection(connection);
  // Once the connection's place is given back, a validation pass could free a pool left without
  // connections while the return still traces in it: the returner is a user until it is done.
  IncUserCount();
  try {
    const bool kept = PutConnection(connection);
    DecUserCount();
    return kept;
  } catch (...) {
    DecUserCount();
    throw;
  }
}

// Reading the link and counting the user happen under the lock RetireIfUnused holds. Either the
// claim comes first and the pool sees a user and stays, or the retirement comes first and the link
// is found empty.
TDalConnectionPool::TClaim::TClaim(const TDalConnection* connection) {
  TSectionGuard link(&PoolLinkLock());
  pool_ = connection->Pool();
  if (pool_ != nullptr) pool_->IncUserCount();
}

TDalConnectionPool::TClaim::~TClaim() {
  if (pool_ != nullptr) pool_->DecUserCount();
}

bool TDalConnectionPool::GiveBack(TDalConnection* connection) {
  // Lives until the function ends, so the pool stays through the whole return, including its last
  // trace. Without a pool the connection is freed here.
  const TClaim claim(connection);
  if (claim.Pool() == nullptr) {
    DisposeConnection(connection);
    return false;
  }
  return claim.Pool()->ReturnConnection(connection);
}

// After true the pool is cut off from its taken connections, so the caller must remove it at once
// and give it to no new taker. Both callers hold the manager lock, which keeps GetPool out.
bool TDalConnectionPool::RetireIfUnused() {
  TSectionGuard link(&PoolLinkLock());
  if (UserCount() != 0) return false;
  LetTakenGo();
  return true;
}

// ---- Local pool ----------------------------------------------------------------------------------

TDalLocalConnectionPool::TDalLocalConnectionPool(TDalConnectionPoolManager* manager,
                                                 const TDalConnectionParameters* parameters)
    : TDalConnectionPool(manager, parameters),
      capacity_(std::max<Integer>(1, Parameters()->MaxPoolSize())),
      ring_(static_cast<std::size_t>(capacity_), nullptr),
      versions_(static_cast<std::size_t>(capacity_), 0),
      wait_event_(true, true) {}

// A connection still taken outlives its pool: it forgets the pool, so its holder frees it instead
// of giving it back.
TDalLocalConnectionPool::~TDalLocalConnectionPool() {
  Clear();
  TSectionGuard link(&PoolLinkLock());
  LetTakenGo();
}

// The caller must hold PoolLinkLock, as both callers do. Otherwise a return could read the link
// just before it is cut.
void TDalLocalConnectionPool::LetTakenGo() {
  TSectionGuard used(&used_lock_);
  for (TDalConnection* connection : taken_) connection->PoolEnded();
  taken_.clear();
}

void TDalLocalConnectionPool::BeforeDestruction() {
  // The idle connections go first, so their traces come before the one that reports the pool
  // destroyed.
  Clear();
  TDalConnectionPool::BeforeDestruction();
}

TClass TDalLocalConnectionPool::GetConnectorClass() { AssertFailed(SAbstractMethod); }

Integer TDalLocalConnectionPool::IdleCount() {
  TSectionGuard guard(&idle_lock_);
  return idle_count_;
}

Integer TDalLocalConnectionPool::UsedCount() {
  TSectionGuard guard(&used_lock_);
  return used_count_;
}

Integer TDalLocalConnectionPool::GetTotalConnectionsCount() {
  // Both locks are held together so that a connection moving between idle and used is not missed.
  // The order is the same as in TakeIdleConnection, or the two could block each other.
  TSectionGuard idle(&idle_lock_);
  TSectionGuard used(&used_lock_);
  return used_count_ + idle_count_;
}

// The caller must hold used_lock_. With a capacity of 2, the second place taken closes the event,
// and later takers wait until a place is given back.
void TDalLocalConnectionPool::IncUsed() {
  ++used_count_;
  if (used_count_ >= capacity_) wait_event_.ResetEvent();
}

// Takes the connection that has been in the ring longest, or null. With reserve the connection
// also occupies a used place, and none is taken when the places are full. Without it the caller
// already has a place, as in GetConnection, or needs none, as in Clear.
TDalConnection* TDalLocalConnectionPool::TakeIdleConnection(bool reserve, Cardinal& stamp) {
  TSectionGuard idle(&idle_lock_);
  TSectionGuard used(reserve ? &used_lock_ : nullptr);
  if ((reserve && used_count_ >= capacity_) || idle_count_ == 0) return nullptr;
  const auto at = static_cast<std::size_t>(take_position_);
  TDalConnection* connection = ring_[at];
  stamp = versions_[at];
  ring_[at] = nullptr;
  // Wraps round the ring: with a capacity of 3, position 2 is followed by 0.
  take_position_ = (take_position_ + 1) % capacity_;
  --idle_count_;
  if (reserve) IncUsed();
  return connection;
}

// The caller must hold a used place, which is given back here. The ring is filled first, so for a
// moment the connection counts twice rather than not at all; a total of 0 in between could let
// ValidatePools remove the pool.
void TDalLocalConnectionPool::PutIdleConnection(TDalConnection* connection, Cardinal stamp) {
  {
    TSectionGuard idle(&idle_lock_);
    const auto at = static_cast<std::size_t>(put_position_);
    ring_[at] = connection;
    versions_[at] = stamp;
    put_position_ = (put_position_ + 1) % capacity_;
    ++idle_count_;
  }
  TSectionGuard used(&used_lock_);
  --used_count_;
  wait_event_.SetEvent();
}

void TDalLocalConnectionPool::FreeConnection(TDalConnection* connection, bool keepUsedPlace) {
  // Closed before its place is given back, so the next taker does not open a connection while this
  // one still occupies the server.
  DisposeConnection(connection);
  if (!keepUsedPlace) {
    TSectionGuard used(&used_lock_);
    --used_count_;
    wait_event_.SetEvent();
  }
  Trace("Connection destroyed in pool", GetTotalConnectionsCount());
}

// A lifetime of 0 sets no limit. It is counted in milliseconds from the connect, not from the last
// use: with 60000, an age of 60000 still passes and 60001 does not.
bool TDalLocalConnectionPool::IsAlive(TDalConnection* connection) const {
  const Integer lifetime = Parameters()->ConnectionLifetime();
  return lifetime == 0 ||
         GetTickCountDiff(connection->ConnectTime(), GetTickCount()) <= static_cast<Cardinal>(lifetime);
}

bool TDalLocalConnectionPool::CheckIsValid(TDalConnection* connection) {
  bool valid = false;
  try {
    valid = connection->CheckIsValid();
  } catch (...) {
    valid = false;
  }
  // Marked as checked against the current version whatever the outcome, so a valid connection is
  // not checked again until the version rises. An exception from the check counts as invalid.
  connection->SetPoolVersion(validation_version_);
  return valid;
}

// Runs before the connect, as the transport settings must be known by then. A missing option
// object leaves the connection's own settings as they are.
void TDalLocalConnectionPool::SetConnectionProps(TDalConnection* connection) {
  const TDalConnectionParameters* p = Parameters();
  connection->SetIOHandler(p->IOHandler());
  if (const TSSLOptions* ssl = p->SSLOptions()) {
    connection->SetProp(prSSLCipher, ssl->Cipher());
    connection->SetProp(prSSLCA, ssl->CA());
    connection->SetProp(prSSLKey, ssl->Key());
    connection->SetProp(prSSLCert, ssl->Cert());
  }
  if (const THttpOptions* http = p->HttpOptions()) {
    connection->SetProp(prUseHttp, http->Enabled());
    connection->SetProp(prHttpUrl, http->Url());
    connection->SetProp(prHttpUsername, http->Username());
    connection->SetProp(prHttpPassword, http->Password());
    connection->SetProp(prHttpTrustServerCertificate, http->TrustServerCertificate());
  }
  if (const TProxyOptions* proxy = p->ProxyOptions()) {
    connection->SetProp(prProxyHostname, proxy->Hostname());
    connection->SetProp(prProxyPort, proxy->Port());
    connection->SetProp(prProxyUsername, proxy->Username());
    connection->SetProp(prProxyPassword, proxy->Password());
    connection->SetProp(prProxySocksVersion, static_cast<Integer>(proxy->SocksVersion()));
    connection->SetProp(prProxyResolveDNS, proxy->ResolveDNS());
  }
}

void TDalLocalConnectionPool::InitConnection(TDalConnection* connection) {
  connection->SetServer(Parameters()->Server());
  connection->SetUsername(Parameters()->Username());
  connection->SetPassword(Parameters()->Password());
  SetConnectionProps(connection);
}

void TDalLocalConnectionPool::ConnectConnection(TDalConnection* connection) { connection->Connect(String()); }

// The caller must already hold a used place. A failure gives it back here, so the caller must not
// do so again.
TDalConnection* TDalLocalConnectionPool::CreateConnection() {
  TDalConnection* connection = nullptr;
  try {
    connection = NewObjectOf<TDalConnection>(GetConnectorClass());
    InitConnection(connection);
  } catch (...) {
    // FreeConnection gives the place back itself. If not even the object came into being, that has
    // to be done by hand, or the pool would lose a place for good.
    if (connection != nullptr) {
      FreeConnection(connection, false);
    } else {
      TSectionGuard used(&used_lock_);
      --used_count_;
      wait_event_.SetEvent();
    }
    throw;
  }
  return connection;
}

// Reserves a place, then fills it with an idle connection or a new one. Called under the pool
// lock, so takers go one at a time; returns do not need that lock and can free a place meanwhile.
TDalConnection* TDalLocalConnectionPool::GetConnection() {
  // A place freed while this taker waits may go to a validation pass first: the taker then waits
  // on for the rest of its time.
  const Cardinal waitTime = PoolWaitTime();
  const Cardinal start = GetTickCount();
  for (;;) {
    const Cardinal spent = GetTickCountDiff(start, GetTickCount());
    // The smaller value keeps the unsigned subtraction from wrapping: with 30000 to wait and 31000
    // spent, 0 is left. INFINITE is passed on unchanged.
    const Cardinal left = waitTime == INFINITE ? INFINITE : waitTime - std::min(spent, waitTime);
    if (wait_event_.WaitFor(left) != wrSignaled) throw Exception(SMaxConnectionsReached);
    TSectionGuard used(&used_lock_);
    // A signalled event is just a hint, as a validation pass may have taken the place since. The
    // count under the lock decides.
    if (used_count_ < capacity_) {
      IncUsed();
      break;
    }
    if (left == 0) throw Exception(SMaxConnectionsReached);
  }
  Cardinal stamp = 0;
  // No reserve, because the place was counted above. Counting it again would leave it occupied
  // after the return.
  TDalConnection* connection = TakeIdleConnection(false, stamp);
  if (connection != nullptr) {
    const Cardinal version = connection->PoolVersion();
    // An expired connection is not handed out either: the lifetime counts at a take as at a return.
    const bool drop =
        version < invalidation_version_ || !IsAlive(connection) ||
        ((Parameters()->Validate() || version < validation_version_) && !CheckIsValid(connection));
    if (drop) {
      // The place is kept, since the new connection made below goes into it.
      FreeConnection(connection, true);
      connection = nullptr;
    }
  }
  if (connection == nullptr) {
    // Stands outside the try block because CreateConnection gives the place back on its own
    // failure. Inside, the count would go down twice.
    connection = CreateConnection();
    Trace("Connection created in pool", GetTotalConnectionsCount());
    try {
      ConnectConnection(connection);
    } catch (...) {
      FreeConnection(connection, false);
      throw;
    }
  }
  {
    TSectionGuard used(&used_lock_);
    // Listed so that a pool that ends can cut the link of each connection still out.
    taken_.push_back(connection);
  }
  connection->SetPool(this);
  connection->SetPoolVersion(validation_version_);
  Trace("Connection taken from pool", GetTotalConnectionsCount());
  return connection;
}

bool TDalLocalConnectionPool::PutConnection(TDalConnection* connection) {
  if (connection->Pool() != this) AssertFailed("Connection is not of this pool");
  // With the link cut, a second GiveBack of the same connection finds no pool and cannot put it in
  // the ring twice.
  connection->SetPool(nullptr);
  {
    TSectionGuard used(&used_lock_);
    const auto at = std::find(taken_.begin(), taken_.end(), connection);
    if (at != taken_.end()) taken_.erase(at);
  }
  const Cardinal version = connection->PoolVersion();
  // With versions 4 for validation and 2 for invalidation, a connection at 3 must pass
  // CheckIsValid first, one at 1 is freed unasked, and one at 4 goes straight back.
  if (IsAlive(connection) && connection->Valid() && version >= invalidation_version_ &&
      (version >= validation_version_ || CheckIsValid(connection))) {
    Cardinal stamp;
    {
      TSectionGuard guard(&version_lock_);
      // The stamp numbers the returns, so Validate can tell from it alone how long ago a
      // connection was last used.
      stamp = ++return_counter_;
    }
    PutIdleConnection(connection, stamp);
    Trace("Connection returned to pool", GetTotalConnectionsCount());
    return true;
  }
  FreeConnection(connection, false);
  return false;
}

// One pass over the idle connections: drops the stale and the broken, then trims part of the
// surplus over the minimum size.
void TDalLocalConnectionPool::Validate() {
  Cardinal oldStamp;
  Cardinal recentStamp;
  {
    TSectionGuard guard(&version_lock_);
    // The samples hold the return counter at the last eight passes. A stamp not above the oldest
    // means the connection has lain idle since then; a stamp above the newest means it came back
    // after the previous pass.
    oldStamp = samples_[0];
    recentStamp = samples_[7];
    for (int i = 0; i < 7; ++i) samples_[i] = samples_[i + 1];
    samples_[7] = return_counter_;
  }
  // Takes about an eighth of the surplus left by the previous pass, so a pool shrinks gradually. A
  // surplus of 10 gives 2, 2 gives 1, and 1 gives 0. A surplus below zero trims nothing.
  const Integer toTrim = (surplus_ + 6) / 8;
  // A snapshot of the idle count, not the ring positions: when every place is taken the take and
  // put positions are equal, and such a ring must be examined as well.
  Integer toExamine;
  {
    TSectionGuard idle(&idle_lock_);
    // For the next pass: 20 idle with a minimum of 5 and 2 to trim leave 13.
    surplus_ = idle_count_ - Parameters()->MinPoolSize() - toTrim;
    toExamine = idle_count_;
  }
  Integer dropped = 0;
  // Takers may empty places meanwhile, so the count alone could bring a kept one round again.
  std::vector<TDalConnection*> kept;
  for (Integer i = 0; i < toExamine; ++i) {
    Cardinal stamp = 0;
    // The connection occupies a used place while it is examined, so takers cannot exceed the
    // capacity meanwhile. Null ends the pass: the ring is empty or the places are all in use.
    TDalConnection* connection = TakeIdleConnection(true, stamp);
    if (connection == nullptr) break;
    if (std::find(kept.begin(), kept.end(), connection) != kept.end()) {
      PutIdleConnection(connection, stamp);
      break;
    }
    const Cardinal version = connection->PoolVersion();
    // The cheap tests come first, and CheckIsValid runs only if they pass. It is skipped for a
    // connection that came back since the last pass and has the current version.
    const bool keep = stamp > oldStamp && IsAlive(connection) && version >= invalidation_version_ &&
                      ((stamp > recentStamp && version == validation_version_) || CheckIsValid(connection));
    if (keep) {
      kept.push_back(connection);
      // Goes back with its old stamp, so being examined does not count as use and it can still
      // grow stale.
      PutIdleConnection(connection, stamp);
    } else {
      FreeConnection(connection, false);
      ++dropped;
    }
  }
  // What the examination dropped counts towards the trim: with 3 to trim and 1 dropped, two more
  // go.
  for (Integer i = dropped; i < toTrim; ++i) {
    Cardinal stamp = 0;
    TDalConnection* connection = TakeIdleConnection(true, stamp);
    if (connection == nullptr) break;
    FreeConnection(connection, false);
  }
}

// Connections with an older version are checked at their next take, return or validation pass.
void TDalLocalConnectionPool::RequireValidation() { ++validation_version_; }

void TDalLocalConnectionPool::Invalidate() {
  TSectionGuard guard(&version_lock_);
  // Raising both versions makes existing connections too old to be kept even if they work. They
  // are closed when next met, not here.
  invalidation_version_ = ++validation_version_;
}

void TDalLocalConnectionPool::Clear() {
  for (;;) {
    Cardinal stamp = 0;
    TDalConnection* connection = TakeIdleConnection(false, stamp);
    if (connection == nullptr) break;
    // An idle connection holds no used place, so none may be given back. Taken connections are not
    // touched.
    FreeConnection(connection, true);
  }
}

// ---- Validate thread -----------------------------------------------------------------------------

class TValidateThread : public TThread {
  HALVOY_CLASS(TValidateThread, TThread)
 public:
  explicit TValidateThread(TDalConnectionPoolManager* manager) : manager_(manager) {}
  bool StopRequested() noexcept { return stop_event_.WaitFor(0) == wrSignaled; }

 protected:
  void Execute() override {
    Cardinal elapsed = 0;
    while (!Terminated()) {
      // The time the last pass took is deducted from the wait, so passes begin an interval apart.
      // One that took longer is followed by the next without a wait.
      if (elapsed < kPoolValidateInterval &&
          stop_event_.WaitFor(kPoolValidateInterval - elapsed) == wrSignaled)
        return;
      const Cardinal start = GetTickCount();
      manager_->ValidatePools();
      elapsed = GetTickCountDiff(start, GetTickCount());
    }
  }
  // Wakes the thread from its wait at once instead of at the end of the interval.
  void TerminatedSet() override { stop_event_.SetEvent(); }

 private:
  TDalConnectionPoolManager* manager_;
  // Manual reset, so once set it stays set for later waits and for StopRequested.
  TEvent stop_event_{true, false};
};
HALVOY_CLASS_IMPL(TValidateThread, TThread)

// ---- Manager -------------------------------------------------------------------------------------

TDalPoolManagerClass PoolManagerClassOf(TClass cls) {
  auto* meta = dynamic_cast<TDalPoolManagerClass>(cls);
  if (meta == nullptr)
    AssertFailed(String(cls != nullptr ? cls->ClassName() : "nil") + " is not a pool manager class");
  return meta;
}

void TDalPoolManagerMeta::AbstractIndex() { AssertFailed(SAbstractMethod); }

TDalConnectionPoolManager::TDalConnectionPoolManager() = default;

TDalConnectionPoolManager::~TDalConnectionPoolManager() = default;

void TDalConnectionPoolManager::AfterConstruction() {
  TObject::AfterConstruction();
  validate_thread_.reset(Create<TValidateThread>(this));
  TPoolGlobals& globals = Globals();
  TSectionGuard guard(&globals.lock);
  globals.managers.push_back(this);
  // A new manager goes at the end, so with two places in the list, empty or not, it gets index 2.
  ManagerClass()->SetPoolManagerIndex(static_cast<Integer>(globals.managers.size()) - 1);
}

// The order matters: first off the list, so no new taker finds the manager, then the thread, then
// the pools.
void TDalConnectionPoolManager::BeforeDestruction() {
  {
    TPoolGlobals& globals = Globals();
    TSectionGuard guard(&globals.lock);
    const Integer index = ManagerClass()->GetPoolManagerIndex();
    // The place is emptied only if it holds this very manager, so a stale index cannot remove
    // another one.
    if (index >= 0 && index < static_cast<Integer>(globals.managers.size()) &&
        globals.managers[static_cast<std::size_t>(index)] == this)
      globals.managers[static_cast<std::size_t>(index)] = nullptr;
    // With -1 the next GetConnection for this class makes a new manager.
    ManagerClass()->SetPoolManagerIndex(-1);
  }
  validate_thread_->Terminate();
  // The thread works on this manager's pools, so it must have ended before they are cleared and
  // the members go.
  validate_thread_->WaitFor();
  validate_thread_.reset();
  ClearPools();
  TObject::BeforeDestruction();
}

TDalConnectionPoolManager* TDalConnectionPoolManager::FindManager(TDalPoolManagerClass managerClass) {
  TPoolGlobals& globals = Globals();
  TSectionGuard guard(&globals.lock);
  const Integer index = managerClass->GetPoolManagerIndex();
  if (index < 0 || index >= static_cast<Integer>(globals.managers.size())) return nullptr;
  return globals.managers[static_cast<std::size_t>(index)];
}

TDalConnection* TDalConnectionPoolManager::GetConnection(TDalPoolManagerClass managerClass,
                                                         const TDalConnectionParameters* parameters,
                                                         TDalPoolMonitorClass monitorClass) {
  TDalConnectionPoolManager* manager;
  {
    TPoolGlobals& globals = Globals();
    // Search and creation share one lock, or two first takers could each make a manager. The
    // monitor class is used for a new manager only; an existing one keeps its own.
    TSectionGuard guard(&globals.lock);
    manager = FindManager(managerClass);
    if (manager == nullptr) {
      manager = NewObjectOf<TDalConnectionPoolManager>(managerClass);
      manager->SetMonitorClass(monitorClass);
    }
  }
  // The pool comes back counted as in use, which keeps a validation pass from removing it during
  // the wait or the connect. ReleasePool must follow on both ways out.
  TDalConnectionPool* pool = manager->GetPool(parameters);
  try {
    TDalConnection* connection = manager->InternalGetConnection(pool, parameters);
    manager->ReleasePool(pool);
    return connection;
  } catch (...) {
    manager->ReleasePool(pool);
    throw;
  }
}

// The key's error handler becomes the taker's here, under the pool lock, where a new connection
// reads it: under the manager lock alone it would change while another taker's connect reads it.
TDalConnection* TDalConnectionPoolManager::InternalGetConnection(TDalConnectionPool* pool,
                                                                 const TDalConnectionParameters* parameters) {
  TSectionGuard guard(&pool->PoolLock());
  pool->Parameters()->SetOnError(parameters->OnError());
  return pool->GetConnection();
}

// Search and creation happen under one lock, so two takers with equal parameters share a pool. The
// count goes up before the lock is released, so the pool cannot be retired in between.
TDalConnectionPool* TDalConnectionPoolManager::GetPool(const TDalConnectionParameters* parameters) {
  TSectionGuard guard(&lock_);
  TDalConnectionPool* pool = nullptr;
  for (const TOwned<TDalConnectionPool>& candidate : pools_) {
    if (candidate->Parameters()->Equals(parameters)) {
      pool = candidate.get();
      break;
    }
  }
  if (pool == nullptr) {
    pools_.emplace_back(CreateConnectionPool(parameters));
    pool = pools_.back().get();
  }
  pool->IncUserCount();
  return pool;
}

void TDalConnectionPoolManager::ReleasePool(TDalConnectionPool* pool) {
  TSectionGuard guard(&lock_);
  pool->DecUserCount();
}

// Repeats until the last pool has lost its users, so it does not return while a take or a return
// is under way.
void TDalConnectionPoolManager::ClearPools() {
  for (;;) {
    {
      TSectionGuard guard(&lock_);
      // Backwards, so that erasing a pool does not shift those still to be visited.
      for (auto i = static_cast<Integer>(pools_.size()) - 1; i >= 0; --i) {
        if (pools_[static_cast<std::size_t>(i)]->RetireIfUnused()) pools_.erase(pools_.begin() + i);
      }
      if (pools_.empty()) return;
    }
    // Sleeps without the lock, because the users it waits for need that lock in ReleasePool.
    Sleep(1);
  }
}

void TDalConnectionPoolManager::ValidatePools() {
  TSectionGuard guard(&lock_);
  for (auto i = static_cast<Integer>(pools_.size()) - 1; i >= 0; --i) {
    // Lets a manager that is ending stop the pass between two pools instead of waiting for the
    // rest.
    if (validate_thread_ != nullptr && validate_thread_->Terminated()) return;
    TDalConnectionPool* pool = pools_[static_cast<std::size_t>(i)].get();
    pool->Validate();
    // The connections first: a returner counts as a user before it gives its place back, so no
    // return is under way once both are 0 in this order.
    if (pool->GetTotalConnectionsCount() == 0 && pool->RetireIfUnused()) pools_.erase(pools_.begin() + i);
  }
}

Integer TDalConnectionPoolManager::PoolCount() {
  TSectionGuard guard(&lock_);
  return static_cast<Integer>(pools_.size());
}

// An index out of range throws, and a negative one turns into a huge number and throws as well.
// The pool is not counted as in use, so the pointer is good only until the pool is removed.
TDalConnectionPool* TDalConnectionPoolManager::Pool(Integer index) {
  TSectionGuard guard(&lock_);
  return pools_.at(static_cast<std::size_t>(index)).get();
}

}  // namespace halvoy
