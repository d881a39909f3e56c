// The connections under the HTTP client: a buffered byte connection to one host over TCP or TLS
// (or an I/O handler's secure transport), the pools that keep idle ones per set of parameters,
// and the credential and proxy values the HTTP request publishes.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/vio/DalVioSocket.h"
#include "Common/vio/DalWebHandler.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

class CancellationToken;
class TDalIOHandler;
class TEvent;
class TProxyOptions;
class TSSLOptions;
class TScConnectionPool;
class TScConnectionPoolManager;

class TScNetworkCredential : public TPersistent {
  HALVOY_CLASS(TScNetworkCredential, TPersistent)
 public:
  String Domain, Password, UserName;

 protected:
  void AssignTo(TPersistent* dest) const override;
};

class TScWebProxy : public TPersistent {
  HALVOY_CLASS(TScWebProxy, TPersistent)
 public:
  TScWebProxy();
  ~TScWebProxy() override;
  String Address;
  Integer Port = 8080;
  TScNetworkCredential* Credentials() const noexcept { return credentials_.get(); }
  void SetCredentials(const TScNetworkCredential* value) { credentials_->Assign(value); }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TOwned<TScNetworkCredential> credentials_;
};

// What a connection is opened with, and the key of its pool (Equals).
class TScSecureConnectionParameters : public TPersistent {
  HALVOY_CLASS(TScSecureConnectionParameters, TPersistent)
 public:
  TScSecureConnectionParameters();
  ~TScSecureConnectionParameters() override;

  TProxyOptions* ProxyOptions() const noexcept { return proxy_options_.get(); }
  TSSLOptions* SSLOptions() const noexcept { return ssl_options_.get(); }
  Integer MinPoolSize = 0;
  Integer MaxPoolSize = 100;
  Integer ConnectionLifetime = 0;  // milliseconds, 0 without limit
  String ConnectionGroupName, ProviderName, LocalBindAddress, Hostname;
  Integer Port = 0;
  TIPVersion IPVersion = ivIPv4;
  Integer Timeout = 0;  // seconds, for reads and writes
  bool IsSecure = false;
  TDalIOHandler* IOHandler = nullptr;  // not owned

  // The pool key: everything but the timeout, the SSL options and the handler; names and proxy
  // texts ignoring case.
  bool Equals(const TScSecureConnectionParameters& other) const;

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TOwned<TProxyOptions> proxy_options_;
  TOwned<TSSLOptions> ssl_options_;
};

// Reference counted like its base. A connection handed out by a pool goes back to it with
// ReturnToPool or Close, which take over the caller's reference.
class TScSecureConnection : public TDalWebHandler {
  HALVOY_CLASS(TScSecureConnection, TDalWebHandler)
 public:
  TScSecureConnection();
  ~TScSecureConnection() override;

  // The transport's whole write; a transport error raises SocketException with its text.
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  bool GetConnected() override;
  void HandleReadEnd() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  bool WaitForData(Integer timeoutMs) override;

  // Makes the transport (not connected): "Secure connection is already created" the second time.
  void Open(const TScSecureConnectionParameters& parameters);
  // Connects; a token's cancel closes the transport meanwhile.
  void Connect(const CancellationToken* token = nullptr);
  // The TLS handshake (the handler's, or the TLS transport's).
  void SetSecure(bool on);
  void SetTimeout(Integer seconds);
  // Not closed and the transport connected; remembered as IsValid.
  bool CheckIsValid();
  // Once: a pooled connection raises its pool's generation and goes back to be closed there;
  // any other closes its transport.
  void Close();
  // Closes the transport without the pool.
  void Disconnect() override;
  // A pooled connection goes back unchanged (a keep-alive request's end).
  void ReturnToPool();

  bool IsValid() const;
  TDalVio* Vio() const noexcept { return vio_.get(); }
  TScConnectionPool* Pool() const noexcept { return pool_; }

 private:
  friend class TScConnectionPool;
  void CloseVio();

  mutable std::mutex lock_;  // closed_ and is_valid_
  TOwned<TDalVio> vio_;
  bool uses_handler_ = false;
  UInt64 connect_tick_ = 0;
  bool closed_ = false;
  Cardinal generation_ = 0;
  TScConnectionPool* pool_ = nullptr;
  bool is_valid_ = false;
};

class TScConnectionPool {
 public:
  static constexpr Cardinal kSlotWaitMs = 30000;
  static constexpr int kHistory = 8;

  TScConnectionPool(TScConnectionPoolManager* manager, const TScSecureConnectionParameters& parameters);
  ~TScConnectionPool();
  TScConnectionPool(const TScConnectionPool&) = delete;
  TScConnectionPool& operator=(const TScConnectionPool&) = delete;

  // An idle connection (checked when the pool's generation moved on) or a new, opened one; the
  // caller holds one reference. Waits for a free slot; "Maximum connections reached in pool".
  TScSecureConnection* GetConnection();
  // Takes back a connection this pool handed out, with the caller's reference.
  void ReturnConnection(TScSecureConnection* connection);
  // A connection this pool handed out was destroyed without coming back: its slot is free.
  void ForgetConnection();
  // One validation cycle.
  void Validate();

  const TScSecureConnectionParameters& Parameters() const noexcept { return *parameters_; }
  Integer IdleCount() const;
  Integer InUseCount() const;
  Cardinal Generation() const noexcept { return generation_.load(); }
  void RaiseGeneration() noexcept { ++generation_; }
  // For tests: how long GetConnection waits for a slot.
  void SetSlotWaitMs(Cardinal value) noexcept { slot_wait_ms_ = value; }

  std::mutex& AcquireLock() noexcept { return acquire_lock_; }
  std::atomic<Integer> UserCount{0};

 private:
  struct TIdle {
    TScSecureConnection* connection;
    Cardinal version;
  };
  bool LifetimeOver(const TScSecureConnection& connection) const;
  // Closes and releases; the slot is given back unless it is reused.
  void CloseConnection(TScSecureConnection* connection, bool reuseSlot);
  void FreeSlot();

  TScConnectionPoolManager* manager_;
  TOwned<TScSecureConnectionParameters> parameters_;
  std::mutex acquire_lock_;
  mutable std::mutex idle_lock_;
  mutable std::mutex in_use_lock_;
  std::mutex version_lock_;
  std::deque<TIdle> idle_;
  Cardinal version_counter_ = 0;
  Cardinal history_[kHistory] = {};
  Integer surplus_ = 0;
  std::atomic<Cardinal> generation_{0};
  TOwned<TEvent> slot_free_;
  Integer in_use_ = 0;
  Cardinal slot_wait_ms_ = kSlotWaitMs;
};

// One per process, made on first use; its thread validates every pool each 30 seconds.
class TScConnectionPoolManager {
 public:
  static constexpr Cardinal kCycleMs = 30000;

  // From the pool of these parameters (made when there is none); the caller holds one reference.
  static TScSecureConnection* GetConnection(const TScSecureConnectionParameters& parameters);
  // The manager, or nullptr before the first use and after FinalizeDalSecureConnection.
  static TScConnectionPoolManager* Instance();

  TScConnectionPoolManager();
  ~TScConnectionPoolManager();
  TScConnectionPoolManager(const TScConnectionPoolManager&) = delete;
  TScConnectionPoolManager& operator=(const TScConnectionPoolManager&) = delete;

  // One validation cycle over every pool, last to first; empty unused pools are freed.
  void ValidateAll();
  // The pool of these parameters (made and appended when there is none), its UserCount raised.
  TScConnectionPool* GetPool(const TScSecureConnectionParameters& parameters);
  Integer PoolCount();

 private:
  class TValidateThread;
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TScConnectionPool>> pools_;
  TOwned<TValidateThread> thread_;
};

// The library's initialisation lets pools be made again (on first use); its finalisation frees
// the manager with its pools, and later closes close directly.
void InitializeDalSecureConnection();
void FinalizeDalSecureConnection();

}  // namespace halvoy
