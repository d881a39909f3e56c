// Pools of connected server connections that share their connection parameters: the pool key, the
// pool with its ring of idle connections, and the pool manager with its validate thread.
#pragma once

#include <atomic>
#include <vector>

#include "Common/server/DalAccess.h"
#include "Common/server/DalPoolMonitor.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

class TDalConnectionPoolManager;
class TValidateThread;

// How long a taker waits for a free place, in milliseconds; 30000 unless changed.
Cardinal PoolWaitTime() noexcept;
void SetPoolWaitTime(Cardinal milliseconds) noexcept;
// Between two validation passes of a manager's thread.
inline constexpr Cardinal kPoolValidateInterval = 30000;

// The key of a pool: connections are shared only between equal keys.
class TDalConnectionParameters : public TPersistent {
  HALVOY_CLASS(TDalConnectionParameters, TPersistent)
 public:
  TDalConnectionParameters();
  ~TDalConnectionParameters() override;

  // "Username=%s" CR "Server=%s" CR.
  virtual String GetConnectionInfoText() const;
  // "PoolId=%d" CR "MinPoolSize=%d" CR "MaxPoolSize=%d" CR "ConnectionLifeTime=%d" CR "Validate=True" CR.
  virtual String GetPoolParamsText() const;
  // Pool settings and the IO handler equal, user and server equal ignoring case, the password
  // exactly, and each transport option object absent on both sides or equal.
  virtual bool Equals(const TDalConnectionParameters* other) const;
  // Transport options by server property id (50-60, 62-65; made on first use); any other id is an
  // assertion failure naming the id, and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  // The connection text followed by the pool text.
  String AsString() const { return GetConnectionInfoText() + GetPoolParamsText(); }
  // Makes the three transport option objects when they do not exist.
  void CreateTransportOptions();

  TSSLOptions* SSLOptions() const noexcept { return ssl_options_.get(); }
  THttpOptions* HttpOptions() const noexcept { return http_options_.get(); }
  TProxyOptions* ProxyOptions() const noexcept { return proxy_options_.get(); }
  Integer PoolId() const noexcept { return pool_id_; }
  void SetPoolId(Integer value) noexcept { pool_id_ = value; }
  Integer MinPoolSize() const noexcept { return min_pool_size_; }
  void SetMinPoolSize(Integer value) noexcept { min_pool_size_ = value; }
  Integer MaxPoolSize() const noexcept { return max_pool_size_; }
  void SetMaxPoolSize(Integer value) noexcept { max_pool_size_ = value; }
  const String& Username() const noexcept { return username_; }
  void SetUsername(const String& value) { username_ = value; }
  const String& Server() const noexcept { return server_; }
  void SetServer(const String& value) { server_ = value; }
  const String& Password() const noexcept { return password_; }
  void SetPassword(const String& value) { password_ = value; }
  // Milliseconds since the connect after which a returned connection is dropped; 0: no limit.
  Integer ConnectionLifetime() const noexcept { return connection_lifetime_; }
  void SetConnectionLifetime(Integer value) noexcept { connection_lifetime_ = value; }
  bool Validate() const noexcept { return validate_; }
  void SetValidate(bool value) noexcept { validate_ = value; }
  TDalIOHandler* IOHandler() const noexcept { return io_handler_; }
  void SetIOHandler(TDalIOHandler* value) noexcept { io_handler_ = value; }
  const TErrorProc& OnError() const noexcept { return on_error_; }
  void SetOnError(const TErrorProc& value) noexcept { on_error_ = value; }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TOwned<TSSLOptions> ssl_options_;
  TOwned<THttpOptions> http_options_;
  TOwned<TProxyOptions> proxy_options_;
  Integer pool_id_ = 0;
  Integer min_pool_size_ = 0;
  Integer max_pool_size_ = 100;
  String username_;
  String server_;
  String password_;
  Integer connection_lifetime_ = 0;
  bool validate_ = false;
  TDalIOHandler* io_handler_ = nullptr;
  TErrorProc on_error_;
};

// A pool of connections of one key. Taking runs under the pool lock; returning does not.
class TDalConnectionPool : public TObject {
  HALVOY_CLASS(TDalConnectionPool, TObject)
 public:
  // Keeps a copy of the parameters, of their own class. Either may be null for a pool that is no
  // manager's (the copy is then a base key).
  TDalConnectionPool(TDalConnectionPoolManager* manager, const TDalConnectionParameters* parameters);
  ~TDalConnectionPool() override;
  TDalConnectionPool(const TDalConnectionPool&) = delete;
  TDalConnectionPool& operator=(const TDalConnectionPool&) = delete;
  // Trace "Connection pool created" and "Connection pool destroyed".
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // One pass over the idle connections; nothing in the base.
  virtual void Validate() {}
  // Frees every idle connection.
  virtual void Clear() {}
  // Every existing connection is dropped at its next take, return or pass.
  virtual void Invalidate() {}
  virtual Integer GetTotalConnectionsCount();
  // Takes a connection back; false when the pool did not keep it (it is then freed).
  virtual bool PutConnection(TDalConnection* connection) = 0;
  // A connected connection, from the idle ones or new.
  virtual TDalConnection* GetConnection() = 0;
  // Every idle connection is validated at its next take or return.
  virtual void RequireValidation() {}
  // Through the manager's return hook, then PutConnection.
  virtual bool ReturnConnection(TDalConnection* connection);
  // A holder's return: the connection goes back to its pool, which keeps or frees it; one whose pool
  // ended while it was taken, even as the return began, is freed here. Whether a pool kept it.
  static bool GiveBack(TDalConnection* connection);

  // A user's hold on a connection's pool, claimed under the lock a pool that ends takes to let its
  // connections go: the pool is not freed while held. Empty when the connection has no pool.
  class TClaim {
   public:
    explicit TClaim(const TDalConnection* connection);
    ~TClaim();
    TClaim(const TClaim&) = delete;
    TClaim& operator=(const TClaim&) = delete;
    TDalConnectionPool* Pool() const noexcept { return pool_; }

   private:
    TDalConnectionPool* pool_ = nullptr;
  };

  TDalConnectionPoolManager* Manager() const noexcept { return manager_; }
  TDalConnectionParameters* Parameters() const noexcept { return parameters_.get(); }
  TCriticalSection& PoolLock() noexcept { return pool_lock_; }
  // Takers inside GetConnection and returners inside ReturnConnection now. Takers count under the
  // manager's lock; returners do not wait for it (a validation pass holds it throughout).
  Integer UserCount() const noexcept { return user_count_.load(); }

 protected:
  // To the manager's monitor class; nothing without one.
  void Trace(const String& message, Integer connectionCount = -1, const String& poolParams = String());
  void IncUserCount() noexcept { ++user_count_; }
  void DecUserCount() noexcept { --user_count_; }
  // The connections still taken forget the pool, so that their returns free them; under the lock
  // that returns claim their pool with. None in the base.
  virtual void LetTakenGo() {}
  Integer used_count_ = 0;

 private:
  friend class TDalConnectionPoolManager;
  // Without users (takers and returners), the taken connections let go: no return can reach the
  // pool any more, and it may be freed. Whether it may.
  bool RetireIfUnused();
  TDalConnectionPoolManager* manager_;
  TOwned<TDalConnectionParameters> parameters_;
  TCriticalSection pool_lock_;
  std::atomic<Integer> user_count_ = 0;
};

// The pool of one process: idle connections wait in a ring of MaxPoolSize places, at most
// MaxPoolSize connections exist, and a taker waits for a place up to PoolWaitTime().
class TDalLocalConnectionPool : public TDalConnectionPool {
  HALVOY_CLASS(TDalLocalConnectionPool, TDalConnectionPool)
 public:
  TDalLocalConnectionPool(TDalConnectionPoolManager* manager, const TDalConnectionParameters* parameters);
  // Frees the idle connections; the ones still taken are left to their holders, without a pool.
  ~TDalLocalConnectionPool() override;
  // Frees the idle connections before the pool traces its end.
  void BeforeDestruction() override;

  // Each idle connection present when the pass began is examined once: kept when it came back
  // within the last eight passes and is still alive and valid, else freed; then the surplus over
  // MinPoolSize is trimmed a little at a time.
  void Validate() override;
  void Clear() override;
  void Invalidate() override;
  Integer GetTotalConnectionsCount() override;
  bool PutConnection(TDalConnection* connection) override;
  // "Maximum connections reached in pool" when no place frees within PoolWaitTime().
  TDalConnection* GetConnection() override;
  void RequireValidation() override;

  Integer IdleCount();
  Integer UsedCount();

 protected:
  // The provider's server connection class; "Abstract method" in the base.
  virtual TClass GetConnectorClass();
  virtual void ConnectConnection(TDalConnection* connection);
  // Server, user name and password, then SetConnectionProps.
  virtual void InitConnection(TDalConnection* connection);
  // The IO handler and the transport options that are present, as numbered properties.
  virtual void SetConnectionProps(TDalConnection* connection);
  virtual void PutIdleConnection(TDalConnection* connection, Cardinal stamp);

  void LetTakenGo() override;
  // Lifetime 0, or no longer since the connect than the lifetime.
  bool IsAlive(TDalConnection* connection) const;
  // The connection's own check; its stamp becomes the validation version.
  bool CheckIsValid(TDalConnection* connection);

 private:
  TDalConnection* TakeIdleConnection(bool reserve, Cardinal& stamp);
  void IncUsed();
  // Disconnects and frees, errors ignored; unless keepUsedPlace, the used place is given back.
  void FreeConnection(TDalConnection* connection, bool keepUsedPlace);
  TDalConnection* CreateConnection();

  const Integer capacity_;
  // Handed out and not back yet; the used lock guards it.
  std::vector<TDalConnection*> taken_;
  std::vector<TDalConnection*> ring_;
  std::vector<Cardinal> versions_;
  Integer idle_count_ = 0;
  Integer take_position_ = 0;
  Integer put_position_ = 0;
  Cardinal return_counter_ = 0;
  Cardinal samples_[8] = {};
  Integer surplus_ = 0;
  std::atomic<Cardinal> validation_version_ = 0;
  std::atomic<Cardinal> invalidation_version_ = 0;
  TEvent wait_event_;
  TCriticalSection idle_lock_;
  TCriticalSection used_lock_;
  TCriticalSection version_lock_;
};

// Class operations of the pool managers: each manager class has its place in the process's
// manager list.
class TDalPoolManagerMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  // -1 while the class has no manager.
  virtual Integer GetPoolManagerIndex() const = 0;
  virtual void SetPoolManagerIndex(Integer index) const = 0;

 protected:
  [[noreturn]] static void AbstractIndex();
};
using TDalPoolManagerClass = const TDalPoolManagerMeta*;

// The place is kept by the class's own metaclass object, so a derived manager class never shares
// its parent's; an abstract class has none ("Abstract method"). Read and set under the list's lock.
template <class T>
class TDalPoolManagerMetaOf : public TClassOf<T, TDalPoolManagerMeta> {
 public:
  using TClassOf<T, TDalPoolManagerMeta>::TClassOf;
  Integer GetPoolManagerIndex() const override {
    if constexpr (std::is_abstract_v<T>) TDalPoolManagerMeta::AbstractIndex();
    return index_;
  }
  void SetPoolManagerIndex(Integer index) const override {
    if constexpr (std::is_abstract_v<T>) TDalPoolManagerMeta::AbstractIndex();
    index_ = index;
  }

 private:
  mutable Integer index_ = -1;
};

// The pool-manager class of cls; an assertion failure when it is none.
TDalPoolManagerClass PoolManagerClassOf(TClass cls);

// The pools of one provider. Made on the first pooled connect of its class; a thread of its own
// validates every pool every 30 seconds and frees pools nobody uses and that hold nothing.
class TDalConnectionPoolManager : public TObject {
  HALVOY_CLASS(TDalConnectionPoolManager, TObject)
 public:
  TDalConnectionPoolManager();
  ~TDalConnectionPoolManager() override;
  // Joins the process's manager list and starts the validate thread.
  void AfterConstruction() override;
  // Leaves the list, stops and joins the thread, and frees the pools.
  void BeforeDestruction() override;

  // The only way in from the connection component: the manager of the class (made when there is
  // none yet), the pool of the parameters, a connection from it.
  static TDalConnection* GetConnection(TDalPoolManagerClass managerClass,
                                       const TDalConnectionParameters* parameters,
                                       TDalPoolMonitorClass monitorClass);
  // The manager of the class, or none.
  static TDalConnectionPoolManager* FindManager(TDalPoolManagerClass managerClass);

  // The pool whose parameters equal these (made when none does), with one user more.
  TDalConnectionPool* GetPool(const TDalConnectionParameters* parameters);
  void ReleasePool(TDalConnectionPool* pool);
  // Frees every pool, waiting for the users of each to leave.
  void ClearPools();
  // One pass of the validate thread: every pool validated, and pools without users or
  // connections freed. Stops early when the thread is asked to stop.
  void ValidatePools();

  Integer PoolCount();
  TDalConnectionPool* Pool(Integer index);
  // Where its pools trace; none: they do not.
  TDalPoolMonitorClass MonitorClass() const noexcept { return monitor_class_; }
  void SetMonitorClass(TDalPoolMonitorClass value) noexcept { monitor_class_ = value; }

  virtual TDalConnectionPool* CreateConnectionPool(const TDalConnectionParameters* parameters) = 0;
  // Under the pool lock: the pool's key takes the error handler of these parameters, then the
  // pool hands out a connection.
  virtual TDalConnection* InternalGetConnection(TDalConnectionPool* pool,
                                                const TDalConnectionParameters* parameters);
  // Every returned connection passes through here; the base hands it on unchanged.
  virtual TDalConnection* InternalReturnConnection(TDalConnection* connection) { return connection; }

  TDalPoolManagerClass ManagerClass() const { return PoolManagerClassOf(ClassType()); }

 private:
  std::vector<TOwned<TDalConnectionPool>> pools_;
  TCriticalSection lock_;
  TOwned<TValidateThread> validate_thread_;
  TDalPoolMonitorClass monitor_class_ = nullptr;
};

void InitializeDalConnectionPool();
// Frees every manager, stopping its thread, before the globals go.
void FinalizeDalConnectionPool();

}  // namespace halvoy
