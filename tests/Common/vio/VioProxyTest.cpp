// The proxy handshakes: against a scripted proxy that checks every byte and plays refusals and
// malformed replies, and through the real proxies the test bed starts (scripts/proxy-bed) to a
// loopback echo server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcp.h"
#include "platform/rtl/SysTime.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TLoopbackListener;

// How long a test peer waits for the client before it gives up.
constexpr int kPeerWaitMs = 5000;

// Reads up to count bytes, waiting at most kPeerWaitMs for each piece; fewer at the end of the
// stream or when the client went quiet.
std::string ReceiveUpTo(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPeerWaitMs) != 1) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// A proxy that plays a script on the one connection it accepts: it reads requests of known
// sizes and sends replies, each piece apart (a pause between two pieces lets TCP deliver them
// separately). After the script it keeps whatever else arrives until the client closes, so the
// transcript holds every byte the client sent.
class TScriptedProxy {
 public:
  TScriptedProxy& Receive(std::size_t count) {
    steps_.push_back({count, {}});
    return *this;
  }
  TScriptedProxy& Send(std::string bytes) {
    steps_.push_back({0, std::move(bytes)});
    return *this;
  }
  // Ends what the proxy sends: the client reads the end of the stream.
  TScriptedProxy& EndOfStream() {
    steps_.push_back({0, {}, true});
    return *this;
  }
  int Port() const { return listener_.Port(); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  // Waits for the client to close: all it sent.
  std::string Transcript() {
    if (thread_.joinable()) thread_.join();
    return transcript_;
  }
  ~TScriptedProxy() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct TStep {
    std::size_t receive;
    std::string send;
    bool end = false;
  };
  void Run() {
    const int fd = listener_.Accept(kPeerWaitMs);
    if (fd == -1) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool sentBefore = false;
    for (const TStep& step : steps_) {
      if (step.end) {
        ::shutdown(fd, SHUT_WR);
      } else if (step.receive > 0) {
        transcript_ += ReceiveUpTo(fd, step.receive);
        sentBefore = false;
      } else {
        if (sentBefore) Sleep(50);
        SendAll(fd, step.send);
        sentBefore = true;
      }
    }
    for (std::string more; !(more = ReceiveUpTo(fd, 4096)).empty();) transcript_ += more;
    ::close(fd);
  }

  TLoopbackListener listener_;
  std::vector<TStep> steps_;
  std::thread thread_;
  std::string transcript_;
};

// Echoes every connection it accepts until the peer closes.
class TEchoServer {
 public:
  explicit TEchoServer(bool ipv6 = false) : listener_(ipv6) {
    if (listener_.Listening()) acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~TEchoServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard guard(lock_);
    for (std::thread& t : connections_) t.join();
  }
  bool Listening() const { return listener_.Listening(); }
  int Port() const { return listener_.Port(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      const int fd = listener_.Accept(100);
      if (fd == -1) continue;
      std::lock_guard guard(lock_);
      connections_.emplace_back([this, fd] { Echo(fd); });
    }
  }
  void Echo(int fd) {
    char buffer[4096];
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      SendAll(fd, std::string(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
  }

  TLoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> connections_;
};

struct TProxySetup {
  TDalSocksVersion version = svSocks5;
  int proxyPort = 0;
  String host = "127.0.0.1";
  int port = 5432;
  String user;
  String password;
  bool resolveDNS = true;
  TIPVersion ipVersion = ivIPv4;
  String agent;
};

TOwned<TDalVioTcp> ProxiedTransport(const TProxySetup& setup) {
  TOwned<TProxyOptions> options(Create<TProxyOptions>());
  options->SetHostname("127.0.0.1");
  options->SetPort(setup.proxyPort);
  options->SetSocksVersion(setup.version);
  options->SetUsername(setup.user);
  options->SetPassword(setup.password);
  options->SetResolveDNS(setup.resolveDNS);
  TOwned<TDalVioTcp> vio(
      Create<TDalVioTcp>(options.get(), setup.agent, setup.host, setup.port, setup.ipVersion));
  vio->SetReceiveTimeout(5);
  return vio;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const std::string kPort5432 = Bytes({0x15, 0x38});
const std::string kLoopbackV4 = Bytes({127, 0, 0, 1});
const std::string kLoopbackV6 = std::string(15, '\0') + '\1';
// "한" in code page 949 and in UTF-8.
const char* const kHanAnsi = "\xC7\xD1";
const std::string kHanUtf8 = "\xED\x95\x9C";
const std::string kHttpRequest = "CONNECT 127.0.0.1:5432 HTTP/1.0\r\n\r\n";

// The bytes that must reach the proxy for each setup, with the replies that let the handshake
// go on; the tunnel then carries a few bytes from the destination.
struct TRequestCase {
  const char* name;
  TProxySetup setup;
  // Request sizes and replies, in order; the transcript must equal the joined requests.
  std::vector<std::pair<std::string, std::string>> exchange;
};

std::string Socks5Reply() { return Bytes({5, 0, 0, 1}) + kLoopbackV4 + kPort5432; }

std::vector<TRequestCase> RequestCases() {
  const std::string user255(255, 'u');
  const std::string pass255(255, 'p');
  TProxySetup socks4;
  socks4.version = svSocks4;
  TProxySetup http;
  http.version = svNoSocks;
  auto with = [](TProxySetup s, auto&& change) {
    change(s);
    return s;
  };
  const std::string granted = Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0});
  return {
      {"Socks4WithoutUserIsNineBytes",
       socks4,
       {{Bytes({4, 1}) + kPort5432 + kLoopbackV4 + Bytes({0}), granted}}},
      {"Socks4UserGoesAsUtf8AndANameIsResolvedHere",
       with(socks4,
            [&](TProxySetup& s) {
              s.host = "localhost";
              s.user = String("kim") + kHanAnsi;
              s.password = "never sent";
            }),
       {{Bytes({4, 1}) + kPort5432 + kLoopbackV4 + "kim" + kHanUtf8 + Bytes({0}), granted}}},
      {"Socks5WithoutUserOffersOneMethod",
       {},
       {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5PasswordAloneSendsNoAuthentication",
       with({}, [](TProxySetup& s) { s.password = "secret"; }),
       {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5WithUserAuthenticatesInUtf8",
       with({},
            [&](TProxySetup& s) {
              s.user = kHanAnsi;
              s.password = "pw";
            }),
       {{Bytes({5, 2, 0, 2}), Bytes({5, 2})},
        {Bytes({1, 3}) + kHanUtf8 + Bytes({2}) + "pw", Bytes({1, 0})},
        {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5CredentialsOf255BytesFit",
       with({},
            [&](TProxySetup& s) {
              s.user = user255;
              s.password = pass255;
            }),
       {{Bytes({5, 2, 0, 2}), Bytes({5, 2})},
        {Bytes({1, 255}) + user255 + Bytes({255}) + pass255, Bytes({1, 0})},
        {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5ProxyChoosingNoAuthenticationGetsTheRequestAtOnce",
       with({},
            [](TProxySetup& s) {
              s.user = "user";
              s.password = "pw";
            }),
       {{Bytes({5, 2, 0, 2}), Bytes({5, 0})},
        {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5ResolvesANameHereByDefault",
       with({}, [](TProxySetup& s) { s.host = "localhost"; }),
       {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5LeavesTheNameToTheProxyWithoutResolveDNS",
       with({},
            [](TProxySetup& s) {
              s.host = "db.clinic";
              s.resolveDNS = false;
            }),
       {{Bytes({5, 1, 0}), Bytes({5, 0})},
        {Bytes({5, 1, 0, 3, 9}) + "db.clinic" + kPort5432, Socks5Reply()}}},
      {"Socks5SendsADottedAddressAsIPv4EvenWithoutResolveDNS",
       with({}, [](TProxySetup& s) { s.resolveDNS = false; }),
       {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 1}) + kLoopbackV4 + kPort5432, Socks5Reply()}}},
      {"Socks5SendsAnIPv6Address",
       with({},
            [](TProxySetup& s) {
              s.host = "::1";
              s.ipVersion = ivIPv6;
            }),
       {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Bytes({5, 1, 0, 4}) + kLoopbackV6 + kPort5432, Socks5Reply()}}},
      {"HttpWithoutUserIsHttp10", http, {{kHttpRequest, "HTTP/1.0 200 Connection established\r\n\r\n"}}},
      {"HttpWithUserAndAgentIsHttp11WithBasicCredentials",
       with(http,
            [](TProxySetup& s) {
              s.host = "db.clinic";
              s.user = "user";
              s.password = "pass";
              s.agent = " halvoy ";
            }),
       {{"CONNECT db.clinic:5432 HTTP/1.1\r\nUser-Agent:  halvoy \r\n"
         "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n",
         "HTTP/1.1 200 OK\r\nVia: proxy\r\n\r\n"}}},
      {"HttpBlankAgentAndPasswordAloneAddNoHeader",
       with(http,
            [](TProxySetup& s) {
              s.agent = "   ";
              s.password = "pass";
            }),
       {{kHttpRequest, "HTTP/1.1 200 OK\r\n\r\n"}}},
      {"HttpBracketsAnIPv6Literal",
       with(http, [](TProxySetup& s) { s.host = "::1"; }),
       {{"CONNECT [::1]:5432 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"}}},
  };
}

void PrintTo(const TRequestCase& c, std::ostream* os) { *os << c.name; }

class VioProxyRequest : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(VioProxyRequest, SendsExactlyTheseBytesAndThenCarriesTheTunnel) {
  const TRequestCase& c = GetParam();
  TScriptedProxy proxy;
  std::string expected;
  for (const auto& [request, reply] : c.exchange) {
    proxy.Receive(request.size()).Send(reply);
    expected += request;
  }
  proxy.Send("from the server").Receive(9);
  expected += "to server";
  proxy.Start();
  TProxySetup setup = c.setup;
  setup.proxyPort = proxy.Port();
  TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
  ASSERT_NO_THROW(vio->Connect());
  ASSERT_TRUE(vio->GetConnected());
  Byte got[15];
  ASSERT_EQ(vio->Read(got, 0, 15), 15);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 15), "from the server");
  ASSERT_EQ(vio->Write(reinterpret_cast<const Byte*>("to server"), 0, 9), 9);
  vio->Close();
  EXPECT_EQ(proxy.Transcript(), expected);
}

INSTANTIATE_TEST_SUITE_P(VioProxy, VioProxyRequest, ::testing::ValuesIn(RequestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Replies that come in pieces, refusals and malformed replies: the handshake succeeds or
// raises the given text, and a failed one leaves the transport closed.
struct TReplyCase {
  const char* name;
  TDalSocksVersion version;
  // Request sizes read before each list of reply pieces.
  std::vector<std::pair<std::size_t, std::vector<std::string>>> exchange;
  const char* error = nullptr;  // none: the handshake succeeds
};

std::vector<TReplyCase> ReplyCases() {
  const std::size_t greeting = 3, socks5Request = 10, socks4Request = 9, http = kHttpRequest.size();
  const std::string ok = Bytes({5, 0});
  const std::string v4 = Socks5Reply();
  const std::string v6 = Bytes({5, 0, 0, 4}) + kLoopbackV6 + kPort5432;
  const std::string name = Bytes({5, 0, 0, 3, 9}) + "db.clinic" + kPort5432;
  return {
      {"Socks4GrantedInTwoPieces",
       svSocks4,
       {{socks4Request, {Bytes({0, 0x5A, 0}), Bytes({0, 0, 0, 0, 0})}}}},
      {"Socks4Rejected",
       svSocks4,
       {{socks4Request, {Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})}}},
       "Socks access denided"},
      {"Socks4ShortReplyThenClose", svSocks4, {{socks4Request, {Bytes({0, 0x5A, 0, 0})}}}, ""},
      {"Socks5MethodReplyInTwoPieces",
       svSocks5,
       {{greeting, {Bytes({5}), Bytes({0})}}, {socks5Request, {v4}}}},
      {"Socks5NoAcceptableMethod", svSocks5, {{greeting, {Bytes({5, 0xFF})}}}, "Socks access denided"},
      {"Socks5MethodReplyOfAnotherVersion", svSocks5, {{greeting, {Bytes({4, 0})}}}, "Socks access denided"},
      {"Socks5ConnectRefused",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {Bytes({5, 5, 0, 1}) + kLoopbackV4 + kPort5432}}},
       "Socks access denided [5]"},
      {"Socks5IPv4ReplyInTwoPieces",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {v4.substr(0, 3), v4.substr(3)}}}},
      {"Socks5IPv4ReplyShortOfItsAddress",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {v4.substr(0, 8), v4.substr(8)}}}},
      {"Socks5IPv6Reply", svSocks5, {{greeting, {ok}}, {socks5Request, {v6}}}},
      {"Socks5IPv6ReplyInTwoPieces",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {v6.substr(0, 12), v6.substr(12)}}}},
      {"Socks5DomainReply", svSocks5, {{greeting, {ok}}, {socks5Request, {name}}}},
      {"Socks5DomainReplyInTwoPieces",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {name.substr(0, 5), name.substr(5)}}}},
      {"Socks5ReplyFollowedAtOnceByTheDestinationsBytes",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {v4}}}},
      {"Socks5UnknownAddressType",
       svSocks5,
       {{greeting, {ok}}, {socks5Request, {Bytes({5, 0, 0, 2}) + kLoopbackV4 + kPort5432}}},
       "Unknown Socks address type [2]"},
      {"Socks5ConnectReplyCutShort", svSocks5, {{greeting, {ok}}, {socks5Request, {v4.substr(0, 8)}}}, ""},
      {"Socks5ProxyClosesAtOnce", svSocks5, {}, ""},
      {"HttpStatusLineInPieces",
       svNoSocks,
       {{http, {"HTTP/1.", "1 2", "00 Connection established\r", "\n\r", "\n"}}}},
      {"Http407WithItsHeaderLines",
       svNoSocks,
       {{http,
         {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n"}}},
       "HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\""},
      {"Http2StatusLine", svNoSocks, {{http, {"HTTP/2 200 OK\r\n\r\n"}}}, "Unknown HTTP version: HTTP/2 20"},
      {"HttpBareLineFeedsAreNoBlankLine", svNoSocks, {{http, {"HTTP/1.1 200 OK\n\nX: y\r\n\r\n"}}}},
      {"HttpHeaderWithoutBlankLine",
       svNoSocks,
       {{http, {"HTTP/1.1 200 OK\r\n" + std::string(1100, 'x')}}},
       "HTTP response is too large"},
      {"HttpProxyClosesMidHeader", svNoSocks, {{http, {"HTTP/1.1 200 OK\r\n"}}}, ""},
  };
}

void PrintTo(const TReplyCase& c, std::ostream* os) { *os << c.name; }

class VioProxyReply : public ::testing::TestWithParam<TReplyCase> {};

TEST_P(VioProxyReply, IsReadToItsEndOrRefusedWithItsText) {
  const TReplyCase& c = GetParam();
  TScriptedProxy proxy;
  for (std::size_t i = 0; i < c.exchange.size(); ++i) {
    proxy.Receive(c.exchange[i].first);
    const std::vector<std::string>& pieces = c.exchange[i].second;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      // The destination's first bytes come with the last piece of the reply: the handshake
      // must read the reply to its exact length and leave them to the tunnel.
      const bool last = i + 1 == c.exchange.size() && j + 1 == pieces.size();
      proxy.Send(last && c.error == nullptr ? pieces[j] + "tunnel" : pieces[j]);
    }
  }
  if (c.error != nullptr) proxy.EndOfStream();
  proxy.Start();
  TProxySetup setup;
  setup.version = c.version;
  setup.proxyPort = proxy.Port();
  TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
  if (c.error != nullptr) {
    EXPECT_EQ(RaisedMessage<SocketException>([&] { vio->Connect(); }), c.error);
    EXPECT_FALSE(vio->GetConnected());
  } else {
    ASSERT_NO_THROW(vio->Connect());
    // Nothing after the reply was taken by the handshake.
    Byte got[6];
    ASSERT_EQ(vio->Read(got, 0, 6), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 6), "tunnel");
  }
  vio->Close();
  proxy.Transcript();
}

INSTANTIATE_TEST_SUITE_P(VioProxy, VioProxyReply, ::testing::ValuesIn(ReplyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The reply buffer takes a 1019-byte answer; 1020 header bytes without the blank line are too many.
TEST(VioProxy, HttpReplyFitsItsBufferUpTo1020Bytes) {
  const std::string status = "HTTP/1.1 200 OK\r\nX: ";
  const struct {
    std::string reply;
    const char* outcome;
  } cases[] = {
      {status + std::string(1015 - status.size(), 'x') + "\r\n\r\n", "<none>"},
      {status + std::string(1020 - status.size(), 'x'), "HTTP response is too large"},
  };
  for (const auto& c : cases) {
    TScriptedProxy proxy;
    proxy.Receive(kHttpRequest.size()).Send(c.reply);
    proxy.Start();
    TProxySetup setup;
    setup.version = svNoSocks;
    setup.proxyPort = proxy.Port();
    TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
    EXPECT_EQ(RaisedMessage<SocketException>([&] { vio->Connect(); }), c.outcome) << c.reply.size();
    vio->Close();
    proxy.Transcript();
  }
}

TEST(VioProxy, OverlongCredentialsAndNamesAreRefusedBeforeAnythingIsSent) {
  struct TCase {
    const char* name;
    TProxySetup setup;
    const char* error;
  };
  const String long256(256, 'x');
  TProxySetup user, password, host, unresolvable;
  user.user = long256;
  password.user = "user";
  password.password = long256;
  host.host = String(252, 'h') + ".org";
  host.resolveDNS = false;
  unresolvable.host = "no-such-host.invalid";
  unresolvable.version = svSocks4;
  const TCase cases[] = {
      {"user", user, "Socks user name is longer than 255 bytes"},
      {"password", password, "Socks password is longer than 255 bytes"},
      {"host", host, "Socks host name is longer than 255 bytes"},
  };
  for (const TCase& c : cases) {
    TScriptedProxy proxy;
    proxy.Start();
    TProxySetup setup = c.setup;
    setup.proxyPort = proxy.Port();
    TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
    EXPECT_EQ(RaisedMessage<SocketException>([&] { vio->Connect(); }), c.error) << c.name;
    EXPECT_FALSE(vio->GetConnected()) << c.name;
    EXPECT_EQ(proxy.Transcript(), "") << c.name;
  }
}

TEST(VioProxy, AnUnresolvableDestinationIsAnUnknownHostBeforeAnythingIsSent) {
  for (const TDalSocksVersion version : {svSocks4, svSocks5}) {
    TScriptedProxy proxy;
    proxy.Start();
    TProxySetup setup;
    setup.version = version;
    setup.host = "no-such-host.invalid";
    setup.proxyPort = proxy.Port();
    TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
    try {
      vio->Connect();
      ADD_FAILURE() << "connected through to an unknown host";
    } catch (const SocketException& e) {
      EXPECT_NE(e.ErrorCode(), 0);
      EXPECT_EQ(e.Message(), Format("Unknown host 'no-such-host.invalid'.\r\nSocket Error Code: %d($%X)",
                                    {e.ErrorCode(), e.ErrorCode()}));
    }
    EXPECT_FALSE(vio->GetConnected());
    EXPECT_EQ(proxy.Transcript(), "");
  }
}

// ---- Through the real proxies ----------------------------------------------------------------

using test::ProxyBed;
using test::TestProxyBed;

struct TRealCase {
  const char* name;
  TDalSocksVersion version;
  int ProxyBed::*port;
  const char* host;
  bool credentials;
  bool resolveDNS;
};

void PrintTo(const TRealCase& c, std::ostream* os) { *os << c.name; }

class VioRealProxy : public ::testing::TestWithParam<TRealCase> {};

TProxySetup RealSetup(const ProxyBed& bed, const TRealCase& c, int echoPort) {
  TProxySetup setup;
  setup.version = c.version;
  setup.proxyPort = bed.*c.port;
  setup.host = c.host;
  setup.port = echoPort;
  setup.resolveDNS = c.resolveDNS;
  if (c.credentials) {
    setup.user = c.version == svNoSocks ? bed.httpUser : bed.socksUser;
    setup.password = c.version == svNoSocks ? bed.httpPassword : bed.socksPassword;
    setup.agent = "halvoy test";
  }
  return setup;
}

TEST_P(VioRealProxy, TunnelsToTheEchoServer) {
  HALVOY_REQUIRE_PROXIES();
  const TRealCase& c = GetParam();
  TEchoServer echo;
  ASSERT_TRUE(echo.Listening());
  for (const Integer connectTimeout : {0, 10}) {
    TOwned<TDalVioTcp> vio = ProxiedTransport(RealSetup(*TestProxyBed(), c, echo.Port()));
    vio->SetConnectionTimeout(connectTimeout);
    ASSERT_NO_THROW(vio->Connect()) << c.name;
    const std::string message = std::string("through ") + c.name;
    const auto size = static_cast<Integer>(message.size());
    ASSERT_EQ(vio->Write(reinterpret_cast<const Byte*>(message.data()), 0, size), size);
    std::string got(message.size(), '\0');
    ASSERT_EQ(vio->Read(reinterpret_cast<Byte*>(got.data()), 0, size), size);
    EXPECT_EQ(got, message);
    vio->Close();
  }
}

INSTANTIATE_TEST_SUITE_P(
    VioProxy, VioRealProxy,
    ::testing::Values(
        TRealCase{"Socks5", svSocks5, &ProxyBed::socks5, "127.0.0.1", false, true},
        TRealCase{"Socks5NameResolvedAtTheProxy", svSocks5, &ProxyBed::socks5, "localhost", false, false},
        TRealCase{"Socks5WithPassword", svSocks5, &ProxyBed::socks5Auth, "localhost", true, true},
        TRealCase{"Socks5WithPasswordNameAtTheProxy", svSocks5, &ProxyBed::socks5Auth, "localhost", true,
                  false},
        TRealCase{"DanteSocks4", svSocks4, &ProxyBed::dante, "127.0.0.1", false, true},
        TRealCase{"DanteSocks4WithUserAndName", svSocks4, &ProxyBed::dante, "localhost", true, true},
        TRealCase{"DanteSocks5NameAtTheProxy", svSocks5, &ProxyBed::dante, "localhost", false, false},
        TRealCase{"Http", svNoSocks, &ProxyBed::http, "127.0.0.1", false, true},
        TRealCase{"HttpWithBasicAuthentication", svNoSocks, &ProxyBed::httpAuth, "127.0.0.1", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VioProxy, RealProxiesRefuse) {
  HALVOY_REQUIRE_PROXIES();
  const ProxyBed& bed = *TestProxyBed();
  TEchoServer echo;
  ASSERT_TRUE(echo.Listening());
  int closedPort;
  {
    TLoopbackListener gone;
    closedPort = gone.Port();
  }
  struct TCase {
    const char* name;
    TProxySetup setup;
    std::string error;  // a prefix of the message
  };
  auto setup = [&](TDalSocksVersion version, int proxyPort, int port, String user, String password) {
    TProxySetup s;
    s.version = version;
    s.proxyPort = proxyPort;
    s.port = port;
    s.user = std::move(user);
    s.password = std::move(password);
    return s;
  };
  const TCase cases[] = {
      {"SOCKS5 without the user it requires", setup(svSocks5, bed.socks5Auth, echo.Port(), "", ""),
       "Socks access denided"},
      {"SOCKS5 with a wrong password", setup(svSocks5, bed.socks5Auth, echo.Port(), bed.socksUser, "wrong"),
       "Socks access denided"},
      {"SOCKS5 to a closed port", setup(svSocks5, bed.dante, closedPort, "", ""), "Socks access denided [5]"},
      {"SOCKS4 to a closed port", setup(svSocks4, bed.dante, closedPort, "", ""), "Socks access denided"},
      {"HTTP without the credentials it requires", setup(svNoSocks, bed.httpAuth, echo.Port(), "", ""),
       "HTTP error: 407 "},
      {"HTTP with a wrong password", setup(svNoSocks, bed.httpAuth, echo.Port(), bed.httpUser, "wrong"),
       "HTTP error: 40"},
      {"HTTP to a closed port", setup(svNoSocks, bed.http, closedPort, "", ""), "HTTP error: "},
  };
  for (const TCase& c : cases) {
    TOwned<TDalVioTcp> vio = ProxiedTransport(c.setup);
    const std::string message = RaisedMessage<SocketException>([&] { vio->Connect(); });
    EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.name << ": " << message;
    EXPECT_FALSE(vio->GetConnected()) << c.name;
  }
}

// The test bed's database server answers an SSLRequest through each kind of proxy.
TEST(VioProxy, RealProxiesReachThePostgreSqlServer) {
  HALVOY_REQUIRE_PG();
  HALVOY_REQUIRE_PROXIES();
  const ProxyBed& bed = *TestProxyBed();
  const test::PgServer& pg = *test::TestPgServer();
  const struct {
    const char* name;
    TDalSocksVersion version;
    int proxyPort;
  } cases[] = {
      {"SOCKS4", svSocks4, bed.dante}, {"SOCKS5", svSocks5, bed.socks5}, {"HTTP", svNoSocks, bed.http}};
  for (const auto& c : cases) {
    TProxySetup setup;
    setup.version = c.version;
    setup.proxyPort = c.proxyPort;
    setup.host = pg.host;
    setup.port = std::stoi(pg.port);
    TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
    ASSERT_NO_THROW(vio->Connect()) << c.name;
    // SSLRequest: length 8, code 80877103.
    const Byte ssl[8] = {0, 0, 0, 8, 0x04, 0xD2, 0x16, 0x2F};
    ASSERT_EQ(vio->Write(ssl, 0, 8), 8) << c.name;
    Byte answer = 0;
    ASSERT_EQ(vio->Read(&answer, 0, 1), 1) << c.name;
    EXPECT_EQ(answer, 'S') << c.name;
    vio->Close();
  }
}

TEST(VioProxy, RealSocks5ProxyTunnelsToAnIPv6Destination) {
  HALVOY_REQUIRE_PROXIES();
  TEchoServer echo(true);
  if (!echo.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  TProxySetup setup;
  setup.proxyPort = TestProxyBed()->socks5;
  setup.host = "::1";
  setup.ipVersion = ivIPv6;
  setup.port = echo.Port();
  TOwned<TDalVioTcp> vio = ProxiedTransport(setup);
  ASSERT_NO_THROW(vio->Connect());
  ASSERT_EQ(vio->Write(reinterpret_cast<const Byte*>("six"), 0, 3), 3);
  Byte got[3];
  ASSERT_EQ(vio->Read(got, 0, 3), 3);
  EXPECT_EQ(std::memcmp(got, "six", 3), 0);
}

}  // namespace
}  // namespace halvoy
