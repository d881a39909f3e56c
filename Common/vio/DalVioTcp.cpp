#include "Common/vio/DalVioTcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcpInt.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalVioTcp, TDalVioSocket)

bool IsIPv6Literal(const String& host) {
  if (host.empty()) return false;
  bool colon = false;
  for (unsigned char c : host) {
    if (c == ':')
      colon = true;
    else if (!std::isalnum(c) && c != '%' && c != '/')
      return false;
  }
  return colon;
}

int ResolveHost(const String& host, TIPVersion ipVersion, TAddrInfoList& out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (ipVersion == ivIPv4)
    hints.ai_family = AF_INET;
  else if (ipVersion == ivIPv6 && IsIPv6Literal(host))
    hints.ai_family = AF_INET6;
  else
    hints.ai_family = AF_UNSPEC;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &out.list);
  if (rc == EAI_SYSTEM) return errno != 0 ? errno : EAI_SYSTEM;
  if (rc == 0 && out.list == nullptr) return EAI_NONAME;
  return rc;
}

namespace {

std::atomic<bool> g_finalising{false};

// How often a pending connect looks at its aborted flag.
constexpr int kConnectPollSliceMs = 50;

void SetKeepAlive(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

// The end of a connect's wait on the calling thread; none when the attempt may wait as long as it
// takes.
using TConnectDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Connects without blocking for longer than a slice at a time, so that setting the aborted flag
// ends the attempt from any thread. 0 or the error code; timedOut tells a deadline that passed.
int ConnectAbortable(int fd, const sockaddr* address, socklen_t length, const std::atomic<bool>& aborted,
                     const TConnectDeadline& deadline, bool& timedOut) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (::connect(fd, address, length) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      error = 0;
      for (;;) {
        if (aborted.load()) {
          error = ECONNABORTED;
          break;
        }
        int slice = kConnectPollSliceMs;
        if (deadline) {
          const auto left =
              std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0) {
            timedOut = true;
            error = ETIMEDOUT;
            break;
          }
          if (left.count() < slice) slice = static_cast<int>(left.count());
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int rc = ::poll(&pfd, 1, slice);
        if (rc < 0 && errno != EINTR) {
          error = errno;
          break;
        }
        if (rc > 0) {
          socklen_t size = sizeof error;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
          break;
        }
      }
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return error;
}

void CloseHandle(int& fd) {
  if (fd != -1) ::close(fd);
  fd = -1;
}

// Opens, connects or binds a socket (a handle passed in, bound before, is used as it is).
// Network failures leave code and text and give false; the handle is -1 then.
bool OpenSocket(const String& host, Integer port, bool connectMode, TIPVersion ipVersion, Integer& code,
                String& error, std::vector<Byte>& remote, int& fd, const std::atomic<bool>& aborted,
                const TConnectDeadline& deadline = std::nullopt, bool* timedOut = nullptr) {
  TAddrInfoList addresses;
  const int rc = ResolveHost(host, ipVersion, addresses);
  if (rc != 0) {
    code = rc;
    error = Format(SUnknownHost, {host, code, code});
    CloseHandle(fd);
    return false;
  }
  addrinfo* first = addresses.list;
  if (fd == -1) {
    if (aborted.load()) {
      error = SSocketWasAborted;
      return false;
    }
    fd = ::socket(first->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd == -1) {
      code = errno;
      error = SocketErrorText(SCannotCreateSocket, code);
      return false;
    }
    SetKeepAlive(fd);
  }
  if (aborted.load()) {
    CloseHandle(fd);
    error = SSocketWasAborted;
    return false;
  }
  const uint16_t netPort = htons(static_cast<uint16_t>(port));
  if (first->ai_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(first->ai_addr)->sin6_port = netPort;
  else
    reinterpret_cast<sockaddr_in*>(first->ai_addr)->sin_port = netPort;
  if (connectMode) {
    bool late = false;
    const int failure = ConnectAbortable(fd, first->ai_addr, first->ai_addrlen, aborted, deadline, late);
    if (failure != 0) {
      CloseHandle(fd);
      if (aborted.load()) {
        error = SSocketWasAborted;
        return false;
      }
      if (late) {
        if (timedOut != nullptr) *timedOut = true;
        error = Format(SConnectionTimedOut, {host});
        return false;
      }
      code = failure;
      error = Format(SCannotConnect, {host, SysErrorMessage(code), code, code});
      return false;
    }
  } else {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, first->ai_addr, first->ai_addrlen) != 0) {
      code = errno;
      error = Format(SCannotBind, {host, SysErrorMessage(code), code, code});
      CloseHandle(fd);
      return false;
    }
  }
  if (aborted.load()) {
    CloseHandle(fd);
    error = SSocketWasAborted;
    return false;
  }
  const auto* bytes = reinterpret_cast<const Byte*>(first->ai_addr);
  remote.assign(bytes, bytes + first->ai_addrlen);
  return true;
}

// Whether the host is an address written out, which needs no lookup of a name: the one step of a
// connect that could not be broken off when its time is up.
bool IsNumericHost(const String& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const bool numeric = ::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0;
  if (list != nullptr) ::freeaddrinfo(list);
  return numeric;
}

}  // namespace

// ---- Connector --------------------------------------------------------------------------------

// Opens one socket for a transport on a thread of its own, so that the transport can stop
// waiting. Attached, it hands its result over once; detached, it cleans up after itself.
class TConnector : public TThread {
  HALVOY_CLASS(TConnector, TThread)
 public:
  TConnector(TDalVioTcp* transport, String host, Integer port, int handle)
      : TThread(false),
        transport_(transport),
        host_(std::move(host)),
        port_(port),
        ip_version_(transport->IPVersion()),
        connect_mode_(transport->connect_mode_ == TDalVioTcp::cmConnect),
        socket_(handle) {}
  ~TConnector() override { CloseHandle(socket_); }

 protected:
  void Execute() override {
    Integer code = 0;
    String error;
    std::vector<Byte> remote;
    try {
      OpenSocket(host_, port_, connect_mode_, ip_version_, code, error, remote, socket_, aborted_);
    } catch (const Exception& e) {
      error = e.Message();
    }
    std::lock_guard guard(lock_);
    if (transport_ == nullptr) {
      CloseHandle(socket_);
      return;
    }
    TDalVioTcp* transport = transport_;
    transport->SocketLock().Enter();
    if (socket_ != -1 && transport->Aborted()) {
      // The attempt was broken off meanwhile: no live socket for it.
      CloseHandle(socket_);
      error = SSocketWasAborted;
      code = 0;
    }
    if (socket_ != -1) {
      transport->StoreSocket(socket_);
      transport->remote_address_ = std::move(remote);
      socket_ = -1;
    }
    transport->SetLastError(error, code);
    transport->SocketLock().Leave();
    transport->end_event_->SetEvent();
    transport_ = nullptr;
  }

 private:
  friend class TDalVioTcp;
  std::mutex lock_;
  TDalVioTcp* transport_;  // attached while not null; guarded by lock_
  std::atomic<bool> aborted_{false};
  const String host_;
  const Integer port_;
  const TIPVersion ip_version_;
  const bool connect_mode_;
  int socket_;
};

HALVOY_CLASS_IMPL(TConnector, TThread)

// ---- Transport --------------------------------------------------------------------------------

TDalVioTcp::TDalVioTcp() = default;

TDalVioTcp::TDalVioTcp(String hostname, Integer port, TIPVersion ipVersion)
    : TDalVioSocket(std::move(hostname), port, ipVersion) {}

TDalVioTcp::TDalVioTcp(const TProxyOptions* proxyOptions, String agentName, String hostname, Integer port,
                       TIPVersion ipVersion)
    : TDalVioSocket(std::move(hostname), port, ipVersion), agent_name_(std::move(agentName)) {
  proxy_options_ = MakeOwned<TProxyOptions>();
  if (proxyOptions != nullptr) proxy_options_->Assign(proxyOptions);
}

TDalVioTcp::~TDalVioTcp() {
  try {
    StopConnector();
  } catch (...) {
  }
}

void TDalVioTcp::BeforeDestruction() {
  StopConnector();
  TDalVioSocket::BeforeDestruction();
}

void TDalVioTcp::InitSocket() {
  TDalVioSocket::InitSocket();
  if (!proxy_options_) proxy_options_ = MakeOwned<TProxyOptions>();
  end_event_ = MakeOwned<TEvent>(true, false);
  connect_mode_ = cmConnect;
}

void TDalVioTcp::AbortSocket() {
  TDalVioSocket::AbortSocket();
  SocketLock().Enter();
  remote_address_.clear();
  SocketLock().Leave();
}

bool TDalVioTcp::WaitForConnector(TConnector* /*connector*/, Integer timeoutMs, String& error) {
  error.clear();
  return end_event_->WaitFor(static_cast<Cardinal>(timeoutMs)) == wrSignaled;
}

void TDalVioTcp::DetachConnector(const String& message) {
  TConnector* connector;
  {
    std::lock_guard guard(connector_guard_);
    connector = std::exchange(connector_, nullptr);
  }
  bool freesItself = false;
  if (connector != nullptr) {
    std::lock_guard guard(connector->lock_);
    if (connector->transport_ != nullptr) {
      // Still at work: it will close its own socket and free itself; nothing reaches us.
      connector->aborted_ = true;
      connector->transport_ = nullptr;
      connector->SetFreeOnTerminate(true);
      freesItself = true;
      if (!message.empty()) {
        SocketLock().Enter();
        SetLastError(message, 0);
        SocketLock().Leave();
      }
    }
  }
  end_event_->SetEvent();
  if (connector != nullptr && !freesItself) connector->Free();  // handed over: its thread is ending
}

void TDalVioTcp::StopConnector() { DetachConnector(SSocketWasAborted); }

bool TDalVioTcp::TryConnect() {
  bool result = TDalVio::TryConnect();
  StopConnector();
  SetAbortedFlag(false);
  SocketLock().Enter();
  remote_address_.clear();
  SocketLock().Leave();
  ClearLastError();
  if (host_.empty()) host_ = "localhost";

  String target = host_;
  Integer port = port_;
  if (connect_mode_ == cmBind) {
    target = bind_address_;
  } else if (!proxy_options_->Hostname().empty()) {
    target = proxy_options_->Hostname();
    port = proxy_options_->Port();
  }

  try {
    // An address written out connects on this thread, its wait bounded by the time-out: only a name
    // to look up needs the connector's thread, whose start costs more than a connect over loopback.
    if (connection_timeout_ <= 0 || (connect_mode_ == cmConnect && IsNumericHost(target))) {
      TConnectDeadline deadline;
      if (connection_timeout_ > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(connection_timeout_);
      int fd = TakeSocket();
      Integer code = 0;
      String error;
      std::vector<Byte> remote;
      bool timedOut = false;
      const bool ok = OpenSocket(target, port, connect_mode_ == cmConnect, ip_version_, code, error, remote,
                                 fd, AbortedFlag(), deadline, &timedOut);
      // As when the connector's wait runs out.
      if (timedOut) SetAbortedFlag(true);
      SetLastError(error, code);
      if (ok) {
        SocketLock().Enter();
        if (Aborted()) {
          CloseHandle(fd);
          SetLastError(SSocketWasAborted, 0);
        } else {
          StoreSocket(fd);
          remote_address_ = std::move(remote);
        }
        SocketLock().Leave();
      }
      result = ok && GetConnected();
    } else {
      end_event_->ResetEvent();
      TConnector* connector = Create<TConnector>(this, target, port, TakeSocket());
      {
        std::lock_guard guard(connector_guard_);
        connector_ = connector;
      }
      const Int64 wait = static_cast<Int64>(connection_timeout_) * 1000;
      String reason;
      if (WaitForConnector(connector, static_cast<Integer>(wait > INT_MAX ? INT_MAX : wait), reason)) {
        result = LastError().empty() && GetConnected();
      } else {
        SetAbortedFlag(true);
        const String text = reason.empty() ? Format(SConnectionTimedOut, {target}) : reason;
        DetachConnector(text);
        // A result handed over just before the detach does not count: the attempt timed out.
        SetLastError(text, 0);
        result = false;
      }
    }
    if (result) {
      if (connect_mode_ == cmConnect) {
        const int fd = AcquireSocket();
        if (fd != -1) {
          // Always off: every protocol message is flushed as a whole.
          const int on = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          ReleaseSocket();
        }
      }
      ApplySocketOptions();
    }
  } catch (...) {
    AbortSocket();
    throw;
  }
  if (!result) AbortSocket();
  return result;
}

void TDalVioTcp::Connect() {
  connect_mode_ = cmConnect;
  if (!TryConnect()) RaiseLastError();
  if (proxy_options_->Hostname().empty()) return;
  try {
    switch (proxy_options_->SocksVersion()) {
      case svNoSocks: NegotiateHttpProxy(); break;
      case svSocks4: NegotiateSocks4(); break;
      case svSocks5: NegotiateSocks5(); break;
    }
  } catch (...) {
    AbortSocket();
    throw;
  }
}

bool TDalVioTcp::TryBind() {
  if (GetConnected()) throw SocketException(SSocketError);
  if (bind_address_.empty()) bind_address_ = ip_version_ == ivIPv4 ? "0.0.0.0" : "::";
  connect_mode_ = cmBind;
  bool result;
  try {
    result = TryConnect();
  } catch (...) {
    connect_mode_ = cmConnect;
    throw;
  }
  connect_mode_ = cmConnect;
  return result;
}

void TDalVioTcp::Bind() {
  if (!TryBind()) RaiseLastError();
}

void TDalVioTcp::RaiseLastError() const {
  String text;
  Integer code;
  GetLastErrorState(text, code);
  if (text.empty()) throw SocketException(SUnknownSocketError, 0);
  throw SocketException(text, code);
}

void TDalVioTcp::Close() {
  StopConnector();
  TDalVioSocket::Close();
}

// One recv or send of count bytes on the pinned socket; a failure leaves the code and the text.
template <class Call>
Integer TDalVioTcp::Transfer(TDirection direction, const char* failureText, Integer count, Call call) {
  const int fd = AcquireSocket();
  Integer code;
  if (fd == -1) {
    // Closed by Close and not connected since: a caller still reading or writing (another
    // thread closed between two calls of one Read or Write) gets the abort a call in flight
    // gets, not an exception.
    if (!Closing()) throw SocketException(SSocketNotConnected);
    code = ECONNABORTED;
  } else {
    ClearLastError(direction);
    ssize_t n;
    do n = call(fd);
    while (n < 0 && errno == EINTR);
    const int error = errno;
    // Closing, or taken out while the call ran: a local Close or abort ended it, not the peer.
    const bool abortedLocally = Closing() || GetSocket() != fd;
    ReleaseSocket();
    if (n > 0 || (n == 0 && (count <= 0 || !abortedLocally))) return static_cast<Integer>(n);
    // A timeout reads as one, not as "try again".
    code = abortedLocally ? ECONNABORTED : error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error;
  }
  // A local abort must not read as the peer's orderly end; its text is what the callers'
  // lost-connection check looks for.
  if (!g_finalising.load()) SetLastError(direction, SocketErrorText(failureText, code), code);
  return 0;
}

Integer TDalVioTcp::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  return Transfer(dirRead, SErrorOnDataReading, count,
                  [&](int fd) { return ::recv(fd, buffer + offset, static_cast<std::size_t>(count), 0); });
}

Integer TDalVioTcp::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  // Never a SIGPIPE for a peer that is gone: the failure is reported like any other.
  return Transfer(dirWrite, SErrorOnDataWriting, count, [&](int fd) {
    return ::send(fd, buffer + offset, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  });
}

Integer TDalVioTcp::Write(const Byte* buffer, Integer offset, Integer count) {
  if (!GetConnected()) {
    SetLastError(dirWrite, SWriteInvalidSocket, 0);
    return 0;
  }
  return TDalVio::Write(buffer, offset, count);
}

Integer TDalVioTcp::GetAvailable() {
  const int fd = AcquireSocket();
  if (fd == -1) throw SocketException(SSocketNotConnected);
  int available = 0;
  const int rc = ::ioctl(fd, FIONREAD, &available);
  const int error = errno;
  ReleaseSocket();
  if (rc != 0) {
    const String text = SocketErrorText(SErrorOnRetrievingOptions, error);
    SetLastError(dirRead, text, error);
    throw SocketException(text, error);
  }
  return available;
}

void InitializeDalVioTcp() {
  g_finalising = false;
  // A TLS layer writes through its own calls, which cannot ask for MSG_NOSIGNAL: a peer that went
  // away must give them an error too, not end the program. A handler the application installed
  // is left alone.
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
}

void FinalizeDalVioTcp() { g_finalising = true; }

}  // namespace halvoy
