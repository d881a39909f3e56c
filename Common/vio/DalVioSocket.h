// What every socket transport shares: host, port, timeouts, buffer sizes and the socket handle,
// waiting for data, shutting down and closing.
#pragma once

#include <atomic>
#include <vector>

#include "Common/vio/DalVio.h"
#include "platform/rtl/EnumInfo.h"

namespace halvoy {

enum TIPVersion { ivIPv4 = 0, ivIPv6 = 1, ivIPBoth = 2 };
HALVOY_ENUM_INFO(TIPVersion, ivIPv4, ivIPv6, ivIPBoth)

class TDalVioSocket : public TDalVio {
  HALVOY_CLASS(TDalVioSocket, TDalVio)
 public:
  static constexpr Integer kDefaultReceiveTimeout = 30;
  static constexpr Integer kDefaultBufferSize = 8192;

  // Create: empty host, port 0, IPv4.
  TDalVioSocket();
  // CreateWithHost.
  TDalVioSocket(String hostname, Integer port, TIPVersion ipVersion);
  ~TDalVioSocket() override;

  // Runs InitSocket.
  void AfterConstruction() override;

  Integer GetConnectionTimeout() override { return connection_timeout_; }
  void SetConnectionTimeout(Integer value) override { connection_timeout_ = value; }
  Integer GetSendTimeout() override { return send_timeout_; }
  void SetSendTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return receive_timeout_; }
  void SetReceiveTimeout(Integer value) override;
  bool GetConnected() override { return socket_.load() != -1; }
  // Shuts the send direction.
  void Shutdown() override;
  void CloseConnection() override { AbortSocket(); }
  // Milliseconds, negative without limit.
  bool WaitForData(Integer timeoutMs) override;

  virtual void InitSocket();
  // Breaks off whatever runs on the socket and closes it; any thread may call it.
  virtual void AbortSocket();
  int GetSocket() const noexcept { return socket_.load(); }

  const String& Host() const noexcept { return host_; }
  void SetHost(const String& value);
  Integer Port() const noexcept { return port_; }
  void SetPort(Integer value);
  const String& BindAddress() const noexcept { return bind_address_; }
  void SetBindAddress(const String& value);
  TIPVersion IPVersion() const noexcept { return ip_version_; }
  void SetIPVersion(TIPVersion value) noexcept { ip_version_ = value; }
  Integer SendBuffer() const noexcept { return send_buffer_; }
  void SetSendBuffer(Integer value);
  Integer ReceiveBuffer() const noexcept { return receive_buffer_; }
  void SetReceiveBuffer(Integer value);
  bool Aborted() const noexcept { return aborted_.load(); }

 protected:
  // Pins the socket for one system call: the handle, or -1 (nothing pinned). A socket aborted
  // meanwhile is shut down at once but closed only when its last user lets go, so its number
  // cannot be reused under a call in flight.
  int AcquireSocket();
  void ReleaseSocket();
  // Installs a connected or bound handle (the transport takes it over).
  void StoreSocket(int handle);
  // Takes the handle out without closing it (ownership passes to the caller).
  int TakeSocket();
  TCriticalSection& SocketLock() noexcept { return socket_lock_; }
  void SetAbortedFlag(bool value) noexcept { aborted_ = value; }
  std::atomic<bool>& AbortedFlag() noexcept { return aborted_; }
  // The stored options on a new socket, each through its setter.
  void ApplySocketOptions();

  String host_;
  Integer port_ = 0;
  TIPVersion ip_version_ = ivIPv4;
  String bind_address_;
  Integer connection_timeout_ = 0;
  Integer send_timeout_ = 0;
  Integer receive_timeout_ = kDefaultReceiveTimeout;
  Integer send_buffer_ = kDefaultBufferSize;
  Integer receive_buffer_ = kDefaultBufferSize;

 private:
  void RaiseIfConnected(const char* message);
  void ApplyOption(int level, int option, const void* value, unsigned size);

  TCriticalSection socket_lock_;
  std::atomic<int> socket_{-1};
  std::atomic<bool> aborted_{false};
  Integer users_ = 0;                // calls in flight on the socket, under the socket lock
  std::vector<int> deferred_close_;  // aborted handles still in use
};

// "<what>:\r\n<system text>.\r\nSocket Error Code: <code>($<hex>)" with the C library's text.
String SocketErrorText(const char* format, Integer code);

}  // namespace halvoy
