// The HTTP tunnel transport through a relay on loopback that plays the tunnel script, to an echo
// or a sink peer: the requests of each action, the session's keep-alive interval, chunked
// writes, drained reads, the script's failures and the time limits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Common/vio/DalHttpClient.h"
#include "Common/vio/DalVioHttp.h"
#include "Common/vio/DalVioOptions.h"
#include "tests/Common/vio/TunnelRelay.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::Reply;
using test::THttpReply;
using test::THttpSeen;
using test::TLoopbackListener;
using test::TTunnelRelay;

// The destination: echoes what it receives, or swallows it.
class TPeer {
 public:
  explicit TPeer(bool echo) : echo_(echo) {
    thread_ = std::thread([this] {
      const int fd = listener_.Accept(10000);
      if (fd == -1) return;
      char buffer[65536];
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_ += n;
        if (echo_) ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      ::close(fd);
    });
  }
  ~TPeer() {
    stop_ = true;
    listener_.Stop();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }
  long Received() const { return received_; }

 private:
  bool echo_;
  TLoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread thread_;
};

TOwned<TDalVioHttp> Tunnel(const std::string& url, int port, Integer connectionTimeout = 30,
                           const TProxyOptions* proxy = nullptr) {
  auto options = MakeOwned<THttpOptions>();
  options->SetEnabled(true);
  options->SetUrl(url);
  options->SetUsername("tunnel");
  options->SetPassword("secret");
  auto vio = MakeOwned<TDalVioHttp>(nullptr, ivIPv4, port, "127.0.0.1", proxy, options.get());
  vio->SetConnectionTimeout(connectionTimeout);
  return vio;
}

std::string ReadSome(TDalVio& vio, std::size_t count) {
  std::string text(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const Integer n = vio.ReadNoWait(reinterpret_cast<Byte*>(text.data()), static_cast<Integer>(got),
                                     static_cast<Integer>(count - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

TEST(VioHttp, ScriptUrlsAndSessionIds) {
  auto php = Tunnel(" http://h/tunnel.php ", 5432);
  EXPECT_EQ(php->ScriptUrl(), "http://h/tunnel.php");
  auto bare = Tunnel("http://h/tunnel", 5432);
  EXPECT_EQ(bare->ScriptUrl(), "http://h/tunnel/");
  EXPECT_EQ(Tunnel("http://h/t/", 1)->ScriptUrl(), "http://h/t/");
  // Drawn from the system's random source: two transports made at once differ.
  const std::string id = php->SessionId();
  const std::size_t bar = id.find('_');
  ASSERT_NE(bar, std::string::npos);
  EXPECT_TRUE(bar >= 1 && bar <= 6 && id.size() - bar - 1 >= 1 && id.size() - bar - 1 <= 6) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789_"), std::string::npos) << id;
  EXPECT_NE(php->SessionId(), bare->SessionId());
  EXPECT_FALSE(php->GetConnected());
  php->SetReceiveTimeout(0);
  EXPECT_EQ(php->GetReceiveTimeout(), 1);
  EXPECT_EQ(php->GetConnectionTimeout(), 30);
}

TEST(VioHttp, SessionCarriesBytesBothWaysWithTheProtocolsRequests) {
  TPeer peer(true);
  TTunnelRelay relay;
  auto vio = Tunnel(relay.Url("/tunnel"), peer.Port());
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
  EXPECT_EQ(vio->SessionPortId(), 1);
  EXPECT_EQ(vio->KeepAliveInterval(), 30000);
  // Without a held answer a zero wait asks nothing.
  EXPECT_FALSE(vio->WaitForData(0));
  EXPECT_TRUE(relay.Requests('s').empty());
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("hello"), 0, 5), 5);
  EXPECT_TRUE(vio->WaitForData(5000));
  EXPECT_EQ(ReadSome(*vio, 5), "hello");
  vio->Close();
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(relay.OpenSessions(), 0);

  const std::string port = std::to_string(peer.Port());
  const std::string id = vio->SessionId();
  const auto start = relay.Requests('c').at(0);
  EXPECT_EQ(start.method, "GET");
  EXPECT_EQ(start.target, "/tunnel/?a=c&s=127.0.0.1&p=" + port + "&id=" + id + "&port=0");
  EXPECT_EQ(start.Header("Content-Type"), "");  // a GET carries no body and so no type
  EXPECT_EQ(start.Header("Cache-Control"), "no-store,no-cache");
  EXPECT_EQ(relay.Requests('t').at(0).target, "/tunnel/?a=t&s=127.0.0.1&p=" + port + "&id=" + id + "&port=0");
  const auto write = relay.Requests('w').at(0);
  EXPECT_EQ(write.method, "POST");
  EXPECT_EQ(write.target, "/tunnel/?a=w&port=1");
  EXPECT_EQ(write.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(write.body, "hello");
  EXPECT_EQ(relay.Requests('r').at(0).target, "/tunnel/?a=r&port=1");
  EXPECT_EQ(relay.Requests('x').at(0).target, "/tunnel/?a=x&port=1");
}

TEST(VioHttp, RequestsGoThroughTheProxyWithTheScriptsCredentials) {
  TPeer peer(true);
  TTunnelRelay relay;
  test::TConnectProxy proxy;
  auto options = MakeOwned<TProxyOptions>();
  options->SetHostname("127.0.0.1");
  options->SetPort(proxy.Port());
  auto vio = Tunnel(relay.Url(), peer.Port(), 30, options.get());
  vio->Connect();
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("ping"), 0, 4), 4);
  EXPECT_EQ(ReadSome(*vio, 4), "ping");
  vio->Close();
  // One tunnel through the proxy for each request: start, probe, write, read, close.
  EXPECT_GE(proxy.Heads().size(), 5u);
  for (const THttpSeen& seen : relay.Server().Requests())
    EXPECT_EQ(seen.Header("Authorization"), "Basic dHVubmVsOnNlY3JldA==") << seen.target;
}

TEST(VioHttp, KeepAliveIntervalFollowsTheScriptsIdleTime) {
  TPeer peer(false);
  TTunnelRelay relay;
  const std::pair<int, Integer> cases[] = {{60, 30000}, {100, 70000}, {40, 20000}, {1, 1000}};
  for (const auto& [idle, interval] : cases) {
    relay.SetIdle(idle);
    auto vio = Tunnel(relay.Url(), peer.Port());
    vio->Connect();
    EXPECT_EQ(vio->KeepAliveInterval(), interval) << idle;
    vio->Close();
  }
}

TEST(VioHttp, LargeWritesGoInTwoMebibytePostsAndReadsDrainOneAnswer) {
  TPeer peer(false);
  TTunnelRelay relay;
  const std::string big(100000, 'r');
  relay.SetHook([&](const THttpSeen&, char action) -> std::optional<THttpReply> {
    if (action == 'r') return Reply(200, "OK", "OK:" + big);
    return std::nullopt;
  });
  auto vio = Tunnel(relay.Url(), peer.Port());
  vio->Connect();
  const std::string data(5 * 1048576, 'w');
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>(data.data()), 0, static_cast<Integer>(data.size())),
            static_cast<Integer>(data.size()));
  const auto posts = relay.Requests('w');
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].body.size(), 2097152u);
  EXPECT_EQ(posts[1].body.size(), 2097152u);
  EXPECT_EQ(posts[2].body.size(), 1048576u);
  std::string read;
  Byte piece[4096];
  while (read.size() < big.size()) {
    const Integer n = vio->ReadNoWait(piece, 0, sizeof piece);
    ASSERT_GT(n, 0);
    read.append(reinterpret_cast<char*>(piece), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(read, big);
  EXPECT_EQ(relay.Requests('r').size(), 1u);
}

// A read that gets nothing from an answer is not the end of the session (the protocol takes a 0
// for a closed connection): the script is asked again, up to the receive timeout.
TEST(VioHttp, ReadsAskAgainAfterAnswersThatBringNothing) {
  TPeer peer(true);
  TTunnelRelay relay;
  std::atomic<int> reads{0};
  std::atomic<bool> silent{false};
  relay.SetHook([&](const THttpSeen& seen, char action) -> std::optional<THttpReply> {
    if (action != 'r') return std::nullopt;
    const int n = reads++;
    if (silent || n == 0) return Reply(200, "OK", "OK:");  // the server has not spoken yet
    if (n == 1) {
      // A chunked answer whose last chunk comes after its data has been read.
      const std::string first = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nOK:ab\r\n";
      ::send(seen.fd, first.data(), first.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return THttpReply{"0\r\n\r\n", false};
    }
    return std::nullopt;
  });
  auto vio = Tunnel(relay.Url(), peer.Port());
  vio->Connect();
  ASSERT_EQ(vio->Write(reinterpret_cast<const Byte*>("hello"), 0, 5), 5);
  Byte piece[64];
  EXPECT_EQ(vio->ReadNoWait(piece, 0, sizeof piece), 2);  // after an empty answer: "ab"
  EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), 2), "ab");
  const Integer n = vio->ReadNoWait(piece, 0, sizeof piece);  // the held answer ends: asked again
  ASSERT_EQ(n, 5) << vio->LastError();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), 5), "hello");
  EXPECT_EQ(reads.load(), 3);
  // A server that stays silent: the read ends at the receive timeout, as a time-out.
  silent = true;
  vio->SetReceiveTimeout(1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(vio->ReadNoWait(piece, 0, sizeof piece), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(vio->LastErrorCode(), ETIMEDOUT);
  EXPECT_TRUE(vio->GetConnected());
}

TEST(VioHttp, ScriptFailuresCloseTheTransport) {
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"ER:disk full", "disk full"},
      {"ER:", "HTTP script reported error"},
      {"XX:oops", "HTTP script unknown error: XX:oops"},
      {"O", "Invalid script response. Failed to read success flag"},
  };
  TPeer peer(false);
  for (const Case& c : cases) {
    TTunnelRelay relay;
    relay.SetHook([&](const THttpSeen&, char action) -> std::optional<THttpReply> {
      if (action == 'w') return Reply(200, "OK", c.answer);
      return std::nullopt;
    });
    auto vio = Tunnel(relay.Url(), peer.Port());
    vio->Connect();
    EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("x"), 0, 1), 0);
    EXPECT_EQ(vio->LastError(), c.error);
    EXPECT_FALSE(vio->GetConnected());
    EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("x"), 0, 1), 0);
  }
}

TEST(VioHttp, ConnectFailsOnMalformedProbeAnswersAndUnreachableScripts) {
  TPeer peer(false);
  TTunnelRelay relay;
  relay.SetHook([](const THttpSeen&, char action) -> std::optional<THttpReply> {
    if (action == 't') return Reply(200, "OK", "OK:12\n60");  // the second line has no end
    return std::nullopt;
  });
  auto vio = Tunnel(relay.Url(), peer.Port(), 5);
  EXPECT_EQ(test::RaisedMessage<HttpException>([&] { vio->Connect(); }), "Cannot establish HTTP connection");
  EXPECT_EQ(vio->LastError(), "Cannot establish HTTP connection");
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(relay.Requests('c').size(), 3u);

  // A script that refuses the start: its status description follows.
  TTunnelRelay refusing;
  refusing.SetHook([](const THttpSeen&, char action) -> std::optional<THttpReply> {
    if (action == 'c') return Reply(403, "Forbidden");
    if (action == 't') return Reply(200, "OK", "ER:no such session");
    return std::nullopt;
  });
  auto refused = Tunnel(refusing.Url(), peer.Port(), 5);
  EXPECT_EQ(test::RaisedMessage<HttpException>([&] { refused->Connect(); }),
            "Cannot establish HTTP connection: Forbidden");
}

TEST(VioHttp, KeepAliveFailureSurfacesOnTheNextCall) {
  TPeer peer(false);
  TTunnelRelay relay(1);  // keep-alive every second
  std::atomic<int> keepAlives{0};
  relay.SetHook([&](const THttpSeen&, char action) -> std::optional<THttpReply> {
    // Only the first fails: the keep-alives follow one another, so once the second is asked the
    // first's failure is stored, and nothing fails after it.
    if (action == 'l' && ++keepAlives == 1) return Reply(500, "Script Broke");
    return std::nullopt;
  });
  auto vio = Tunnel(relay.Url(), peer.Port());
  vio->Connect();
  for (int i = 0; i < 3000 && keepAlives < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(keepAlives.load(), 2);
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("x"), 0, 1), 0);
  EXPECT_EQ(vio->LastError(), "Script Broke");
  EXPECT_TRUE(vio->GetConnected());  // not a script's answer: the session goes on
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("x"), 0, 1), 1);
}

TEST(VioHttp, WaitForDataKeepsItsTimeLimit) {
  TPeer peer(false);  // never answers
  TTunnelRelay relay;
  auto vio = Tunnel(relay.Url(), peer.Port());
  vio->Connect();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(vio->WaitForData(300));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(relay.Requests('s').empty());
  vio->Close();
  // Once closed, a wait ends at once with the end to read.
  EXPECT_TRUE(vio->WaitForData(-1));
}

TEST(VioHttp, WaitForDataEndsWhenTheScriptGivesTheSessionUp) {
  TPeer peer(false);
  TTunnelRelay relay;
  relay.SetHook([](const THttpSeen&, char action) -> std::optional<THttpReply> {
    if (action == 's') return Reply(200, "OK", "ER:no such session");
    return std::nullopt;
  });
  auto vio = Tunnel(relay.Url(), peer.Port());
  vio->Connect();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(vio->WaitForData(3000));  // the end is there to read
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(vio->LastError(), "no such session");
  EXPECT_EQ(relay.Requests('s').size(), 1u);
}

}  // namespace
}  // namespace halvoy
