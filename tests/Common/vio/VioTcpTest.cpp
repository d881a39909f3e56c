#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcp.h"
#include "platform/rtl/SysTime.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// A loopback listener on a free port.
class TListener {
 public:
  explicit TListener(int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TListener() {
    for (int fd : accepted_) ::close(fd);
    if (fd_ != -1) ::close(fd_);
  }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  int Port() const { return port_; }
  int Accept() {
    const int fd = ::accept(fd_, nullptr, nullptr);
    if (fd != -1) accepted_.push_back(fd);
    return fd;
  }
  // Closes an accepted connection with a reset.
  void Reset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    accepted_.erase(std::find(accepted_.begin(), accepted_.end(), fd));
  }
  // Closes the listening socket: its port refuses from now on.
  void Stop() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
};

int IntOption(int fd, int level, int option) {
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, option, &value, &len), 0);
  return value;
}

TOwned<TDalVioTcp> Transport(const String& host, int port, Integer connectTimeout) {
  TOwned<TDalVioTcp> vio(Create<TDalVioTcp>(nullptr, "", host, port, ivIPv4));
  vio->SetConnectionTimeout(connectTimeout);
  return vio;
}

// Connections that fill a backlog-0 listener's accept queue: further handshakes go unanswered.
std::vector<int> FillAcceptQueue(const TListener& listener) {
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(listener.Port()));
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  Sleep(100);
  return fillers;
}

const Byte* Bytes(const char* s) { return reinterpret_cast<const Byte*>(s); }

// A host and a connect time-out. Without a time-out, and for an address written out, the connect
// runs on the calling thread; a name with a time-out is looked up and connected on the connector's.
struct TConnectWay {
  const char* host;
  Integer timeout;
};
constexpr TConnectWay kConnectWays[] = {{"127.0.0.1", 0}, {"127.0.0.1", 15}, {"localhost", 15}};

class VioTcpConnect : public ::testing::TestWithParam<TConnectWay> {};

TEST_P(VioTcpConnect, ConnectsSetsTheSocketOptionsAndCarriesBytesBothWays) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport(GetParam().host, listener.Port(), GetParam().timeout);
  vio->SetReceiveTimeout(7);
  vio->Connect();
  ASSERT_TRUE(vio->GetConnected());
  const int fd = vio->GetSocket();
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), kKeepAliveIdleSeconds);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), kKeepAliveIntervalSeconds);
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 7);

  const int peer = listener.Accept();
  ASSERT_NE(peer, -1);
  EXPECT_EQ(vio->Write(Bytes("ping"), 0, 4), 4);
  char got[4];
  ASSERT_EQ(::recv(peer, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::memcmp(got, "ping", 4), 0);
  ASSERT_EQ(::send(peer, "pong!", 5, 0), 5);
  EXPECT_TRUE(vio->WaitForData(5000));
  Byte in[5];
  EXPECT_EQ(vio->Read(in, 0, 5), 5);
  EXPECT_EQ(std::memcmp(in, "pong!", 5), 0);
  EXPECT_FALSE(vio->WaitForData(0));
  EXPECT_EQ(vio->GetAvailable(), 0);
  ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
  ASSERT_TRUE(vio->WaitForData(5000));
  EXPECT_EQ(vio->GetAvailable(), 3);
  vio->Close();
  EXPECT_FALSE(vio->GetConnected());
}

INSTANTIATE_TEST_SUITE_P(VioTcp, VioTcpConnect, ::testing::ValuesIn(kConnectWays));

TEST(VioTcp, PostgreSqlAnswersAnSslRequestAndClosesOnABadStartup) {
  HALVOY_REQUIRE_PG();
  const auto* pg = test::TestPgServer();
  for (Integer timeout : {0, 15}) {
    TOwned<TDalVioTcp> vio = Transport(pg->host, std::stoi(pg->port), timeout);
    vio->SetTimeout(15);
    vio->Connect();
    // SSLRequest: length 8, code 80877103.
    const Byte ssl[8] = {0, 0, 0, 8, 0x04, 0xD2, 0x16, 0x2F};
    ASSERT_EQ(vio->Write(ssl, 0, 8), 8);
    Byte answer = 0;
    ASSERT_EQ(vio->Read(&answer, 0, 1), 1);
    EXPECT_EQ(answer, 'S');  // the test bed runs with SSL on
    vio->Close();

    // A start-up packet of protocol 9.9: the server reports an error and closes.
    vio->Connect();
    const Byte bad[8] = {0, 0, 0, 8, 0, 9, 0, 9};
    ASSERT_EQ(vio->Write(bad, 0, 8), 8);
    Byte sink[256];
    Integer total = 0;
    for (int i = 0; i < 100; ++i) {
      const Integer n = vio->ReadNoWait(sink, 0, sizeof sink);
      if (n == 0) break;
      total += n;
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(sink[0], 'E');
    EXPECT_EQ(vio->LastErrorCode(), 0);
    EXPECT_EQ(vio->LastError(), "");
  }
}

TEST(VioTcp, RefusedPortRaisesTheConnectText) {
  int port;
  {
    TListener listener;
    port = listener.Port();
  }
  for (const TConnectWay& way : kConnectWays) {
    TOwned<TDalVioTcp> vio = Transport(way.host, port, way.timeout);
    try {
      vio->Connect();
      FAIL() << "connected to a closed port";
    } catch (const SocketException& e) {
      EXPECT_EQ(e.Message(),
                Format("Cannot connect to server on host '%s':\r\n%s.\r\n"
                       "Socket Error Code: %d($%X)",
                       {String(way.host), String(std::strerror(ECONNREFUSED)), ECONNREFUSED, ECONNREFUSED}));
      EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
    }
    EXPECT_FALSE(vio->GetConnected());
    EXPECT_FALSE(vio->TryConnect());
    EXPECT_EQ(vio->LastErrorCode(), ECONNREFUSED);
  }
}

TEST(VioTcp, UnresolvableNameIsAnUnknownHost) {
  TOwned<TDalVioTcp> vio = Transport("no-such-host.invalid", 5432, 0);
  try {
    vio->Connect();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message(), Format("Unknown host 'no-such-host.invalid'.\r\nSocket Error Code: %d($%X)",
                                  {e.ErrorCode(), e.ErrorCode()}));
    EXPECT_NE(e.ErrorCode(), 0);
  }
}

// An address written out waits on the calling thread, a name on the connector's: both end when the
// time is up.
TEST(VioTcp, ConnectTimeoutAgainstAFullAcceptQueueReturnsWithinItsBound) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    TListener listener(0);
    const std::vector<int> fillers = FillAcceptQueue(listener);
    TOwned<TDalVioTcp> vio = Transport(host, listener.Port(), 1);
    const String timedOut = "Cannot connect to server on host '" + String(host) + "': Connection timed out";
    // The system's own give-up, minutes later, would come with the connect text and its code.
    try {
      vio->Connect();
      ADD_FAILURE() << host << ": connected past a full accept queue";
    } catch (const SocketException& e) {
      EXPECT_EQ(e.Message(), timedOut);
      EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_FALSE(vio->GetConnected());
    // A late finish of the abandoned attempt changes nothing.
    listener.Stop();
    Sleep(200);
    EXPECT_FALSE(vio->GetConnected());
    EXPECT_EQ(vio->LastError(), timedOut);
    for (int fd : fillers) ::close(fd);
  }
}

// Reports a time-out only once the connector has finished, so that its hand-off and the time-out
// meet; records the wait asked for.
class TLateTcp : public TDalVioTcp {
 public:
  using TDalVioTcp::TDalVioTcp;
  bool WaitForConnector(TConnector* connector, Integer timeoutMs, String& error) override {
    waited = timeoutMs;
    if (give_up) return false;
    const bool done = TDalVioTcp::WaitForConnector(connector, 10000, error);
    return late ? false : done;
  }
  Integer waited = 0;
  bool late = false;     // after the connector finished
  bool give_up = false;  // at once, while it still works
};

int OpenDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

TEST(VioTcp, ConnectorFinishingAsTheWaitTimesOutHandsNoLiveSocket) {
  TListener listener;
  TOwned<TLateTcp> vio(Create<TLateTcp>(nullptr, "", "localhost", listener.Port(), ivIPv4));
  vio->SetConnectionTimeout(2);
  vio->late = true;
  const int before = OpenDescriptors();
  EXPECT_FALSE(vio->TryConnect());
  EXPECT_EQ(vio->waited, 2000);
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(vio->LastError(), "Cannot connect to server on host 'localhost': Connection timed out");
  EXPECT_EQ(vio->LastErrorCode(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  // The connection the connector made was closed, not kept.
  const int peer = listener.Accept();
  ASSERT_NE(peer, -1);
  char c;
  EXPECT_EQ(::recv(peer, &c, 1, 0), 0);
}

TEST(VioTcp, ConnectorFinishingAfterTheTimeOutLeavesTheTransportAlone) {
  TListener listener;
  TOwned<TLateTcp> vio(Create<TLateTcp>(nullptr, "", "localhost", listener.Port(), ivIPv4));
  vio->SetConnectionTimeout(2);
  vio->give_up = true;
  const int before = OpenDescriptors();
  EXPECT_FALSE(vio->TryConnect());
  Sleep(300);  // the abandoned connector has long finished
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(vio->LastError(), "Cannot connect to server on host 'localhost': Connection timed out");
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(VioTcp, ConnectionTimeoutBeyondTheWaitRangeIsClamped) {
  TListener listener;
  TOwned<TLateTcp> vio(Create<TLateTcp>(nullptr, "", "localhost", listener.Port(), ivIPv4));
  vio->SetConnectionTimeout(3000000);
  vio->Connect();
  EXPECT_EQ(vio->waited, 2147483647);
  EXPECT_TRUE(vio->GetConnected());
}

// An address written out needs no connector: with a time-out set it connects on the calling thread.
TEST(VioTcp, AnAddressConnectsWithoutTheConnector) {
  TListener listener;
  TOwned<TLateTcp> vio(Create<TLateTcp>(nullptr, "", "127.0.0.1", listener.Port(), ivIPv4));
  vio->SetConnectionTimeout(2);
  vio->give_up = true;  // a connector would time out at once
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
  EXPECT_EQ(vio->waited, 0);
}

TEST(VioTcp, ConnectsToAnIPv6Literal) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (fd == -1 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    if (fd != -1) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  for (Integer timeout : {0, 15}) {
    TOwned<TDalVioTcp> vio(Create<TDalVioTcp>(nullptr, "", "::1", ntohs(a.sin6_port), ivIPv6));
    vio->SetConnectionTimeout(timeout);
    vio->Connect();
    EXPECT_TRUE(vio->GetConnected()) << timeout;
    vio->Close();
  }
  ::close(fd);
}

TEST(VioTcp, CloseFromAnotherThreadStopsAPendingConnect) {
  TListener listener(0);
  const std::vector<int> fillers = FillAcceptQueue(listener);
  for (const TConnectWay& way : {TConnectWay{"127.0.0.1", 0}, {"127.0.0.1", 60}, {"localhost", 60}}) {
    TOwned<TDalVioTcp> vio = Transport(way.host, listener.Port(), way.timeout);
    std::thread closer([&] {
      Sleep(200);
      vio->Close();
    });
    EXPECT_FALSE(vio->TryConnect());
    closer.join();
    EXPECT_EQ(vio->LastError(), SSocketWasAborted);
    EXPECT_FALSE(vio->GetConnected());
  }
  for (int fd : fillers) ::close(fd);
}

// A read blocked when another thread closes the transport ends short, as an abort and not as the
// peer's orderly end; it never raises, and neither does a read made after the close.
TEST(VioTcp, CloseFromAnotherThreadEndsABlockedReadAsAnAbort) {
  struct TCase {
    const char* name;
    Integer count;
    bool raw;      // ReadNoWait instead of Read
    Integer sent;  // by the peer before the read blocks
  };
  const TCase cases[] = {
      {"buffer fill", 16, false, 0},
      {"after a short fill", 16, false, 2},
      {"straight into the caller's memory", 4096, false, 2},
      {"raw read", 16, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TListener listener;
    TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 15);
    vio->Connect();
    const int peer = listener.Accept();
    ASSERT_NE(peer, -1);
    if (c.sent > 0) {
      ASSERT_EQ(::send(peer, "ab", static_cast<std::size_t>(c.sent), 0), c.sent);
    }
    std::thread closer([&] {
      Sleep(200);
      vio->Close();
    });
    std::vector<Byte> in(static_cast<std::size_t>(c.count));
    Integer n = -1;
    try {
      n = c.raw ? vio->ReadNoWait(in.data(), 0, c.count) : vio->Read(in.data(), 0, c.count);
    } catch (const Exception& e) {
      ADD_FAILURE() << "raised " << e.Message();
    }
    closer.join();
    EXPECT_EQ(n, c.sent);
    EXPECT_EQ(vio->LastErrorCode(), ECONNABORTED);
    EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataReading, ECONNABORTED));
    // What the callers' lost-connection check looks for.
    EXPECT_NE(vio->LastError().find("Software caused connection abort"), String::npos) << vio->LastError();
    EXPECT_FALSE(vio->GetConnected());
    vio->ClearLastError();
    EXPECT_EQ(vio->Read(in.data(), 0, c.count), 0);
    EXPECT_EQ(vio->LastErrorCode(), ECONNABORTED);
    EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataReading, ECONNABORTED));
  }
}

// A write blocked on a peer that reads nothing, ended by a Close on another thread.
TEST(VioTcp, CloseFromAnotherThreadEndsABlockedWriteAsAnAbort) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->SetSendBuffer(4096);
  vio->Connect();
  ASSERT_NE(listener.Accept(), -1);
  const std::vector<Byte> out(16 << 20, 'x');
  std::thread closer([&] {
    Sleep(300);
    vio->Close();
  });
  Integer n = -1;
  try {
    n = vio->Write(out.data(), 0, static_cast<Integer>(out.size()));
  } catch (const Exception& e) {
    ADD_FAILURE() << "raised " << e.Message();
  }
  closer.join();
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<Integer>(out.size()));
  EXPECT_EQ(vio->LastErrorCode(), ECONNABORTED);
  EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataWriting, ECONNABORTED));
}

TEST(VioTcp, OrderlyCloseAndResetAreToldApart) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->Connect();
  ::shutdown(listener.Accept(), SHUT_WR);
  Byte in[8];
  EXPECT_EQ(vio->ReadNoWait(in, 0, 8), 0);
  EXPECT_EQ(vio->LastErrorCode(), 0);
  EXPECT_EQ(vio->LastError(), "");
  vio->Close();

  vio->Connect();
  listener.Reset(listener.Accept());
  ASSERT_TRUE(vio->WaitForData(5000));
  EXPECT_EQ(vio->ReadNoWait(in, 0, 8), 0);
  EXPECT_EQ(vio->LastErrorCode(), ECONNRESET);
  EXPECT_EQ(vio->LastError(), Format("Error on data reading from the connection:\r\n%s.\r\n"
                                     "Socket Error Code: %d($%X)",
                                     {String(std::strerror(ECONNRESET)), ECONNRESET, ECONNRESET}));
}

// Sets SIGPIPE's disposition for a test's duration.
class TSigpipeDisposition {
 public:
  explicit TSigpipeDisposition(void (*handler)(int)) {
    struct sigaction next {};
    next.sa_handler = handler;
    sigemptyset(&next.sa_mask);
    ::sigaction(SIGPIPE, &next, &saved_);
  }
  ~TSigpipeDisposition() { ::sigaction(SIGPIPE, &saved_, nullptr); }
  TSigpipeDisposition(const TSigpipeDisposition&) = delete;
  TSigpipeDisposition& operator=(const TSigpipeDisposition&) = delete;

 private:
  struct sigaction saved_ {};
};

void (*SigpipeHandler())(int) {
  struct sigaction current {};
  EXPECT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
  return current.sa_handler;
}

// Even with SIGPIPE at its default, which ends the process, the transport's writes to a peer that
// is gone give an error.
TEST(VioTcp, WriteToAPeerThatWentAwayFailsWithoutASignal) {
  const TSigpipeDisposition deadly(SIG_DFL);
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->Connect();
  listener.Reset(listener.Accept());
  Sleep(50);
  // The reset is reported once; the write after it is the one that raises SIGPIPE.
  Integer code = 0;
  for (int i = 0; i < 5 && code != EPIPE; ++i) {
    EXPECT_EQ(vio->Write(Bytes("ping"), 0, 4), 0);
    code = vio->LastErrorCode();
    EXPECT_TRUE(code == ECONNRESET || code == EPIPE) << code;
    EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataWriting, code));
  }
  EXPECT_EQ(code, EPIPE);
  EXPECT_TRUE(vio->GetConnected());
}

void ApplicationSigpipeHandler(int) {}

// Writes through other calls (as a TLS layer makes them) are covered by the library's
// initialisation, which leaves a handler of the application's own in place.
TEST(VioTcp, InitialisationIgnoresSigpipeUnlessTheApplicationHandlesIt) {
  EXPECT_EQ(SigpipeHandler(), SIG_IGN);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::close(pair[1]);
  errno = 0;
  EXPECT_EQ(::write(pair[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(pair[0]);

  {
    const TSigpipeDisposition own(&ApplicationSigpipeHandler);
    InitializeDalVioTcp();
    EXPECT_EQ(SigpipeHandler(), &ApplicationSigpipeHandler);
  }
  {
    const TSigpipeDisposition fresh(SIG_DFL);
    InitializeDalVioTcp();
    EXPECT_EQ(SigpipeHandler(), SIG_IGN);
  }
}

// A reading and a writing thread on one transport, as a client with a reader of its own has
// them: every byte arrives both ways and neither thread's call disturbs the other's.
TEST(VioTcp, ReadingAndWritingThreadsWorkSideBySide) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->Connect();
  const int peer = listener.Accept();
  ASSERT_NE(peer, -1);
  const timeval limit{5, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  constexpr int kRounds = 200;
  constexpr Integer kChunk = 100;
  std::thread feeder([&] {
    const std::vector<char> chunk(kChunk, 'r');
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL), kChunk);
      if (i % 20 == 0) Sleep(1);
    }
  });
  std::atomic<Int64> drained{0};
  std::thread drainer([&] {
    char sink[4096];
    while (drained.load() < Int64{kRounds} * kChunk) {
      const ssize_t n = ::recv(peer, sink, sizeof sink, 0);
      if (n <= 0) break;
      drained += n;
    }
  });
  std::thread reader([&] {
    std::vector<Byte> in(kChunk);
    for (int i = 0; i < kRounds; ++i) {
      if (vio->Buffered() == 0) {
        EXPECT_TRUE(vio->WaitForData(5000));
      }
      EXPECT_EQ(vio->Read(in.data(), 0, kChunk), kChunk);
      (void)vio->LastError();
    }
  });
  const std::vector<Byte> out(kChunk, 'w');
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(vio->Write(out.data(), 0, kChunk), kChunk);
    EXPECT_EQ(vio->LastErrorCode(), 0);
  }
  reader.join();
  feeder.join();
  drainer.join();
  EXPECT_EQ(drained.load(), Int64{kRounds} * kChunk);
  EXPECT_EQ(vio->LastError(), "");
}

// A write made between an asynchronous read's raw call and its look at the error, as a writing
// thread may: ReadNoWait runs the write itself, so the interleaving needs no timing.
class TInterleavingVio : public TDalVioTcp {
 public:
  using TDalVioTcp::TDalVioTcp;
  // "Data came" at once: the read that follows finds the failure.
  bool WaitForData(Integer /*timeoutMs*/) override { return true; }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    const Integer n = TDalVioTcp::ReadNoWait(buffer, offset, count);
    if (interleave) {
      interleave = false;
      const Byte b = 'w';
      (void)WriteNoWait(&b, 0, 1);
      write_code = LastErrorCode();
    }
    return n;
  }
  void Completed(TObject* /*result*/) {
    try {
      got = EndRead(nullptr);
    } catch (const SocketException& e) {
      error = e.Message();
      error_code = e.ErrorCode();
    }
    done.SetEvent();
  }

  bool interleave = false;
  Integer write_code = -1;
  Integer got = -1;
  String error;
  Integer error_code = 0;
  TEvent done{false, false};
};

// A read's failure survives a write between it and the look at it: the lost-connection check
// must see the read's text, not an orderly end or the write's text.
TEST(VioTcp, AWriteInBetweenKeepsTheReadsError) {
  struct TCase {
    const char* name;
    bool reset;          // the peer resets (the write fails too); else nothing to read yet
    bool write_failing;  // the write sets its own error rather than clearing it
    Integer read_code;
  };
  const TCase cases[] = {
      {"reset, the write fails", true, true, ECONNRESET},
      {"nothing to read, the write succeeds", false, false, ETIMEDOUT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TListener listener;
    TOwned<TInterleavingVio> vio(Create<TInterleavingVio>(nullptr, "", "127.0.0.1", listener.Port(), ivIPv4));
    vio->Connect();
    const int peer = listener.Accept();
    ASSERT_NE(peer, -1);
    if (c.reset) {
      listener.Reset(peer);
      ASSERT_TRUE(vio->TDalVioTcp::WaitForData(5000));
    } else {
      // A read that would block reads as a timeout at once.
      const int fd = vio->GetSocket();
      ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
      // Called in turn on one thread, the write's success is the last error.
      Byte in[4];
      EXPECT_EQ(vio->ReadNoWait(in, 0, 4), 0);
      EXPECT_EQ(vio->LastErrorCode(), ETIMEDOUT);
      EXPECT_EQ(vio->WriteNoWait(Bytes("w"), 0, 1), 1);
      EXPECT_EQ(vio->LastErrorCode(), 0);
      EXPECT_EQ(vio->LastError(), "");
    }
    vio->interleave = true;
    vio->BeginRead(std::make_shared<TBytes>(8), 0, 8, MakeMethod<&TInterleavingVio::Completed>(vio.get()),
                   nullptr);
    ASSERT_EQ(vio->done.WaitFor(5000), wrSignaled);
    EXPECT_EQ(vio->write_code != 0, c.write_failing) << vio->write_code;
    EXPECT_EQ(vio->got, -1);
    EXPECT_EQ(vio->error_code, c.read_code);
    EXPECT_EQ(vio->error, SocketErrorText(SErrorOnDataReading, c.read_code));
    EXPECT_NE(vio->error.find(std::strerror(c.read_code)), String::npos) << vio->error;
  }
}

TEST(VioTcp, ChangingHostOrPortWhileConnectedRaises) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("", listener.Port(), 0);
  vio->Connect();  // an empty host is localhost
  EXPECT_EQ(vio->Host(), "localhost");
  try {
    vio->SetHost("other");
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), SCannotChangeHost);
  }
  EXPECT_THROW(vio->SetPort(1), SocketException);
  EXPECT_THROW(vio->SetBindAddress("127.0.0.1"), SocketException);
  EXPECT_EQ(vio->LastError(), SCannotChangeHost);
  EXPECT_EQ(vio->Host(), "localhost");
  try {
    vio->TryBind();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), SSocketError);
  }
  vio->Close();
  vio->SetPort(2);
  EXPECT_EQ(vio->Port(), 2);
}

TEST(VioTcp, OperationsWithoutASocket) {
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", 1, 0);
  Byte b[1];
  EXPECT_EQ(vio->Write(b, 0, 1), 0);
  EXPECT_EQ(vio->LastError(), SWriteInvalidSocket);
  EXPECT_THROW(vio->ReadNoWait(b, 0, 1), SocketException);
  EXPECT_THROW(vio->WriteNoWait(b, 0, 1), SocketException);
  EXPECT_THROW(vio->WaitForData(0), SocketException);
  EXPECT_THROW(vio->GetAvailable(), SocketException);

  // Closed after a connection: the raw calls report the local abort instead.
  TListener listener;
  vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->Connect();
  vio->Close();
  EXPECT_EQ(vio->ReadNoWait(b, 0, 1), 0);
  EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataReading, ECONNABORTED));
  EXPECT_EQ(vio->WriteNoWait(b, 0, 1), 0);
  EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataWriting, ECONNABORTED));
  EXPECT_EQ(vio->Write(b, 0, 1), 0);
  EXPECT_EQ(vio->LastError(), SWriteInvalidSocket);
  EXPECT_THROW(vio->WaitForData(0), SocketException);
  // A failed attempt is no close: nothing was aborted under a caller.
  listener.Stop();
  EXPECT_FALSE(vio->TryConnect());
  EXPECT_THROW(vio->ReadNoWait(b, 0, 1), SocketException);
}

TEST(VioTcp, BindsToTheDefaultAddress) {
  TOwned<TDalVioTcp> vio(Create<TDalVioTcp>("", 0, ivIPv4));
  vio->Bind();
  EXPECT_TRUE(vio->GetConnected());
  EXPECT_EQ(vio->BindAddress(), "0.0.0.0");
  vio->Close();
}

TEST(VioTcp, ProxyHandshakeIsRefusedAndTheSocketAborted) {
  TListener proxy;
  TOwned<TProxyOptions> options(Create<TProxyOptions>());
  options->SetHostname("127.0.0.1");
  options->SetPort(proxy.Port());
  options->SetSocksVersion(svSocks5);
  TOwned<TDalVioTcp> vio(Create<TDalVioTcp>(options.get(), "", "127.0.0.1", 5432, ivIPv4));
  // The proxy takes the connection and never answers.
  vio->SetReceiveTimeout(1);
  EXPECT_THROW(vio->Connect(), SocketException);
  EXPECT_FALSE(vio->GetConnected());
}

TEST(Socket, DefaultsAndOptionsAppliedAfterConnect) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  EXPECT_EQ(vio->GetReceiveTimeout(), TDalVioSocket::kDefaultReceiveTimeout);
  EXPECT_EQ(vio->GetSendTimeout(), 0);
  EXPECT_EQ(vio->SendBuffer(), 8192);
  vio->SetSendTimeout(3);
  vio->SetReceiveBuffer(65536);
  vio->SetTimeout(4);
  EXPECT_EQ(vio->GetConnectionTimeout(), 4);
  EXPECT_EQ(vio->GetTimeout(), 4);
  vio->Connect();
  const int fd = vio->GetSocket();
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 3);
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 4);
  EXPECT_GE(IntOption(fd, SOL_SOCKET, SO_RCVBUF), 65536);  // the kernel doubles it
  vio->SetReceiveTimeout(0);
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 0);
}

TEST(Socket, ReceiveTimeoutReadsAsATimeout) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->SetReceiveTimeout(1);
  vio->Connect();
  Byte in[1];
  EXPECT_EQ(vio->ReadNoWait(in, 0, 1), 0);
  EXPECT_EQ(vio->LastErrorCode(), ETIMEDOUT);
  EXPECT_EQ(vio->LastError(), SocketErrorText(SErrorOnDataReading, ETIMEDOUT));
}

TEST(Socket, NothingIsRecordedOnceFinalising) {
  TListener listener;
  TOwned<TDalVioTcp> vio = Transport("127.0.0.1", listener.Port(), 0);
  vio->Connect();
  listener.Reset(listener.Accept());
  ASSERT_TRUE(vio->WaitForData(5000));
  FinalizeDalVioTcp();
  Byte in[1];
  const Integer n = vio->ReadNoWait(in, 0, 1);
  InitializeDalVioTcp();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(vio->LastError(), "");
  EXPECT_EQ(vio->LastErrorCode(), 0);
}

}  // namespace
}  // namespace halvoy
