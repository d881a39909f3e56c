// The TCP transport: name resolution, connecting with a time limit on a connector thread,
// binding, keep-alive and no-delay, and the proxy handshakes.
#pragma once

#include <mutex>

#include "Common/vio/DalVioSocket.h"

namespace halvoy {

class TProxyOptions;
class TConnector;
class TEvent;

// Keep-alive of every connected socket.
inline constexpr int kKeepAliveIdleSeconds = 15;
inline constexpr int kKeepAliveIntervalSeconds = 1;
inline constexpr int kKeepAliveProbes = 10;

class TDalVioTcp : public TDalVioSocket {
  HALVOY_CLASS(TDalVioTcp, TDalVioSocket)
 public:
  TDalVioTcp();
  // The constructor without proxy options (CreateWithHost).
  TDalVioTcp(String hostname, Integer port, TIPVersion ipVersion);
  // Copies the proxy options when given.
  TDalVioTcp(const TProxyOptions* proxyOptions, String agentName, String hostname, Integer port,
             TIPVersion ipVersion);
  ~TDalVioTcp() override;

  void BeforeDestruction() override;

  Integer GetAvailable() override;
  // Opens the socket without raising for network failures; whether connected.
  bool TryConnect() override;
  // TryConnect, SocketException on failure, then the proxy handshake when a proxy is set.
  void Connect() override;
  void Close() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  void InitSocket() override;
  void AbortSocket() override;
  // Waits up to timeoutMs for the connector to finish; a subclass may give a reason.
  virtual bool WaitForConnector(TConnector* connector, Integer timeoutMs, String& error);

  bool TryBind();
  void Bind();
  // Detaches and stops a pending connector; any thread may call it.
  void StopConnector();

  TProxyOptions* ProxyOptions() const noexcept { return proxy_options_.get(); }
  const String& AgentName() const noexcept { return agent_name_; }

  // The proxy handshakes, run by Connect after the socket reached the proxy: each asks the proxy
  // for a tunnel to Host():Port() and raises SocketException when it is refused.
  void NegotiateSocks4();
  void NegotiateSocks5();
  void NegotiateHttpProxy();
  // The SOCKS5 destination at position: type, address and port. A name is resolved here when
  // the proxy options say ResolveDNS, else the proxy resolves it.
  void AppendSocksAddress(TBytes& request, Integer& position, Integer port, const String& host);
  // The HTTP proxy's header up to the blank line, read without taking a byte beyond it.
  String ReadHttpProxyReply();
  static void CheckHttpProxyReply(const String& header);

 private:
  friend class TConnector;
  enum TConnectMode { cmBind = 0, cmConnect = 1 };

  TOwned<TProxyOptions> proxy_options_;
  String agent_name_;
  TConnector* connector_ = nullptr;  // guarded by connector_guard_
  std::mutex connector_guard_;
  TOwned<TEvent> end_event_;
  std::vector<Byte> remote_address_;  // the sockaddr that was connected or bound
  TConnectMode connect_mode_ = cmConnect;
  template <class Call>
  Integer Transfer(TDirection direction, const char* failureText, Integer count, Call call);
  // Taken out of the transport: the connector of this attempt when it is still attached.
  void DetachConnector(const String& message);
  // The failed attempt's error, "Unknown socket error" when it left no text.
  [[noreturn]] void RaiseLastError() const;
  // A handshake's request, written whole; a reply read until its count is in: TCP may deliver
  // it in pieces. A failure raises the direction's last error as it stands.
  void WriteProxyRequest(const TBytes& request, Integer count);
  void ReadProxyReply(Byte* buffer, Integer offset, Integer count);
  [[noreturn]] void RaiseProxyError(TDirection direction) const;
};

// The library's initialisation ignores SIGPIPE unless the application handles it; the
// finalisation sets the flag by which late connector threads and reads record nothing.
void InitializeDalVioTcp();
void FinalizeDalVioTcp();

}  // namespace halvoy
