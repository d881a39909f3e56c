// A transport whose every operation goes through a user-supplied handler component.
#pragma once

#include <mutex>
#include <vector>

#include "Common/vio/DalVio.h"
#include "Common/vio/DalVioSocket.h"
#include "platform/rtl/Component.h"

namespace halvoy {

class THttpOptions;
class TProxyOptions;
class TSSLOptions;
class TSSHOptions;

// Supplies connections for an application's own transport. The handle operations refuse until
// a descendant overrides them.
class TDalIOHandler : public TComponent {
  HALVOY_CLASS(TDalIOHandler, TComponent)
 public:
  explicit TDalIOHandler(TComponent* owner);

  // Switches a handle to TLS; nothing here.
  virtual void SetSecure(TObject* handle, bool value);
  // "ssl" for a handler that does TLS itself.
  virtual String GetHandlerType() const;
  // The caller owns the handle returned.
  virtual TObject* ConnectHandle(const String& hostname, Integer port, const THttpOptions* httpOptions,
                                 const TProxyOptions* proxyOptions, const TSSLOptions* sslOptions,
                                 const TSSHOptions* sshOptions, TIPVersion ipVersion) = 0;
  virtual void DisconnectHandle(TObject* handle);
  virtual Integer ReadHandle(TObject* handle, Byte* buffer, Integer offset, Integer count);
  virtual Integer WriteHandle(TObject* handle, const Byte* buffer, Integer offset, Integer count);
  virtual bool WaitForHandleData(TObject* handle, Integer timeoutMs);
  virtual Integer GetHandleTimeout(TObject* handle);
  virtual void SetHandleTimeout(TObject* handle, Integer seconds);

  // Pooled connections of several threads register and unregister at once.
  void RegisterClient(TObject* client);
  void UnregisterClient(TObject* client);
  std::vector<TObject*> Clients() const;

 private:
  mutable std::mutex clients_lock_;
  std::vector<TObject*> clients_;
};

// Forwarders the connection component calls when its handler is set, replaced or freed.
struct TDalIOHandlerUtils {
  static void RegisterClient(TDalIOHandler* handler, TObject* client);
  static void UnregisterClient(TDalIOHandler* handler, TObject* client);
};

class TDalVioHandler : public TDalVio {
  HALVOY_CLASS(TDalVioHandler, TDalVio)
 public:
  // The handler is required; the four options are copied.
  TDalVioHandler(const String& hostname, Integer port, TDalIOHandler* ioHandler,
                 const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                 const TSSLOptions* sslOptions, const TSSHOptions* sshOptions, TIPVersion ipVersion);
  ~TDalVioHandler() override;

  Integer GetTimeout() override;
  void SetTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return GetTimeout(); }
  void SetReceiveTimeout(Integer value) override { SetTimeout(value); }
  void Connect() override;
  // Disconnects the handle; no shutdown, receive thread or close notification.
  void Close() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Read(Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  bool WaitForData(Integer timeoutMs) override;
  TObject* BeginRead(std::shared_ptr<TBytes> buffer, Integer offset, Integer count, TAsyncCallback callback,
                     TObject* state) override;
  Integer EndRead(TObject* asyncResult) override;

  void SetSecure(bool value);
  TObject* Handle() const noexcept { return handle_.get(); }

 private:
  TDalIOHandler* io_handler_;
  TOwned<TObject> handle_;
  String host_;
  Integer port_;
  Integer timeout_ = 0;
  TIPVersion ip_version_;
  TOwned<THttpOptions> http_options_;
  TOwned<TProxyOptions> proxy_options_;
  TOwned<TSSLOptions> ssl_options_;
  TOwned<TSSHOptions> ssh_options_;
};

}  // namespace halvoy
