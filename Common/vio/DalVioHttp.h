// The HTTP tunnel transport: the byte stream of a database session carried by a tunnel script on
// a web server, written with POST requests, read with GET requests, kept alive by a timer thread.
#pragma once

#include <atomic>
#include <mutex>

#include "Common/vio/DalVio.h"
#include "Common/vio/DalVioSocket.h"

namespace halvoy {

class Exception;
class TDalHttpWebRequest;
class TDalHttpWebResponse;
class TDalIOHandler;
class THttpConnector;
class THttpOptions;
class TProxyOptions;
class TTimerThread;

class TDalVioHttp : public TDalVio {
  HALVOY_CLASS(TDalVioHttp, TDalVio)
 public:
  // Writes go out in POST requests of at most this many bytes.
  static constexpr Integer kMaxPostBytes = 2097152;
  // A status request's read/write timeout, seconds.
  static constexpr Integer kStatusTimeout = 15;

  // The handler is not owned; the options are copied (either may be null).
  TDalVioHttp(TDalIOHandler* ioHandler, TIPVersion ipVersion, Integer port, const String& host,
              const TProxyOptions* proxyOptions, const THttpOptions* httpOptions);
  ~TDalVioHttp() override;

  Integer GetConnectionTimeout() override { return connection_timeout_; }
  void SetConnectionTimeout(Integer value) override { connection_timeout_ = value; }
  Integer GetSendTimeout() override { return send_timeout_; }
  void SetSendTimeout(Integer value) override { send_timeout_ = value; }
  Integer GetReceiveTimeout() override { return receive_timeout_; }
  // 0 is kept as 1.
  void SetReceiveTimeout(Integer value) override { receive_timeout_ = value == 0 ? 1 : value; }
  bool GetConnected() override { return !closed_.load(); }
  // Starts the script's session: the start request on a thread of its own, then probes until
  // the script tells the session's port id. Three attempts.
  void Connect() override;
  // Tells the script to end the session (its failures ignored) and stops the keep-alive thread.
  void Close() override;
  // What one read answer brings (empty answers are asked again within the receive timeout); 0
  // when closed, failed or timed out (the message is the last error).
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  // In POST requests of at most 2 MiB; the bytes of the requests that succeeded.
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override {
    return WriteNoWait(buffer, offset, count);
  }
  // Asks the script whether the server has sent data, until it has, the time is up (negative:
  // no limit) or the transport closes.
  bool WaitForData(Integer timeoutMs) override;

  const String& ScriptUrl() const noexcept { return script_url_; }
  const String& SessionId() const noexcept { return session_id_; }
  Integer SessionPortId() const noexcept { return port_id_.load(); }
  // Milliseconds between keep-alive requests (0 until connected).
  Integer KeepAliveInterval() const noexcept { return keep_alive_interval_; }

 private:
  friend class TTimerThread;
  TOwned<TDalHttpWebRequest> CreateRequest(const String& url, char action) const;
  TOwned<TDalHttpWebResponse> SendScriptRequest(const String& url, char action, bool check);
  void CheckScriptResponse(TDalHttpWebResponse& answer);
  void ReadSessionInfo(TDalHttpWebResponse& answer);
  void PostChunk(const Byte* data, Integer count);
  // On the keep-alive thread: one keep-alive request; false once the transport is closed.
  bool KeepAlive();
  void ResetKeepAlive();
  void RaiseThreadException();
  // The connector thread's work and the start request's signal.
  void RunStartRequest();
  void AbortStartRequest();
  void StartSent(TObject* sender);
  bool OnTimerThread() const noexcept;

  TDalIOHandler* io_handler_;
  TOwned<THttpOptions> http_options_;
  TOwned<TProxyOptions> proxy_options_;
  String script_url_, start_url_, probe_url_;
  String session_id_;
  std::atomic<Integer> port_id_{0};
  std::atomic<bool> closed_{true};
  TOwned<TDalHttpWebRequest> start_request_;
  TOwned<TDalHttpWebResponse> held_answer_;
  std::atomic<Integer> connection_timeout_{30};
  std::atomic<Integer> send_timeout_{0};
  std::atomic<Integer> receive_timeout_{30};
  Integer keep_alive_interval_ = 0;
  std::mutex exception_lock_;
  TOwned<Exception> pending_failure_;  // under exception_lock_
  TIPVersion ip_version_;
  TOwned<TEvent> connected_event_;
  TOwned<TTimerThread> timer_;
  // The keep-alive thread's id: known without reading timer_, which Close may be resetting.
  std::atomic<Cardinal> timer_thread_id_{0};
};

}  // namespace halvoy
