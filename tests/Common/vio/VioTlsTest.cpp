// The TLS transport against `openssl s_server` (handshake, certificate checks, client
// certificates) and a loopback peer (handshake failure, time-outs, closed sockets, SIGPIPE).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcpSSL.h"
#include "tests/Common/vio/SServer.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TLoopbackListener;
using test::TSServer;

// Certificates made once for the suite: an authority, a server certificate it signed for
// localhost and 127.0.0.1, a client certificate it signed, and a key that belongs to neither.
class VioTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/halvoy-viotls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string script =
        "cd " + dir_ +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=TestCA -keyout ca.key -out ca.crt"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -extfile san"
        "    -out server.crt"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=client -keyout client.key -out client.csr"
        " && openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -out "
        "client.crt"
        " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key";
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
  static std::string File(const char* name) { return dir_ + "/" + name; }

  static std::string dir_;
};

std::string VioTls::dir_;

TOwned<TDalVioTcpSSL> Transport(int port, const std::string& ca = "", const std::string& cert = "",
                                const std::string& key = "", const std::string& ciphers = "") {
  auto vio = MakeOwned<TDalVioTcpSSL>("127.0.0.1", port, ivIPv4, ciphers, "", ca, cert, key);
  vio->SetReceiveTimeout(5);
  return vio;
}

std::string ReadLine(TDalVio& vio) {
  std::string line;
  Byte b;
  while (vio.Read(&b, 0, 1) == 1) {
    line.push_back(static_cast<char>(b));
    if (b == '\n') break;
  }
  return line;
}

TEST_F(VioTls, HandshakeAndCertificateChecks) {
  const std::string server = "-cert " + File("server.crt") + " -key " + File("server.key");
  struct Case {
    TSSLVerifyMode mode;
    std::string ca;
    const char* name;
    const char* failure;  // part of the handshake's text, or nullptr when it succeeds
  };
  const Case cases[] = {
      {svNone, "", "", nullptr},
      {svCA, File("ca.crt"), "", nullptr},
      {svFull, File("ca.crt"), "localhost", nullptr},
      {svFull, File("ca.crt"), "", nullptr},  // 127.0.0.1 is one of the certificate's addresses
      {svFull, File("ca.crt"), "db.example.org", "hostname mismatch"},
      // The server's authority is nobody the client trusts.
      {svCA, File("client.crt"), "", "unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ca);
    TSServer peer(server);
    auto vio = Transport(peer.Port(), c.ca);
    vio->SetVerification(c.mode, c.name);
    vio->Connect();
    if (c.failure != nullptr) {
      const std::string message = RaisedMessage<Exception>([&] { vio->SetSecure(true); });
      EXPECT_EQ(message.rfind("SSL_do_handshake = -1\r\nSSL_get_error(..., r2) = 1\r\nr2 = -1\r\n", 0), 0u)
          << message;
      EXPECT_NE(message.find(c.failure), std::string::npos) << message;
      EXPECT_FALSE(vio->Secure());
      continue;
    }
    vio->SetSecure(true);
    EXPECT_TRUE(vio->Secure());
    const std::string hello = "hello over tls\n";
    EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>(hello.data()), 0, static_cast<Integer>(hello.size())),
              static_cast<Integer>(hello.size()));
    EXPECT_EQ(ReadLine(*vio), "slt revo olleh\n");
  }
}

TEST_F(VioTls, ClientCertificateAndItsFailures) {
  const std::string server =
      "-cert " + File("server.crt") + " -key " + File("server.key") + " -Verify 1 -CAfile " + File("ca.crt");
  {
    TSServer peer(server);
    auto vio = Transport(peer.Port(), "", File("client.crt"), File("client.key"));
    vio->Connect();
    vio->SetSecure(true);
    const std::string hello = "abc\n";
    vio->Write(reinterpret_cast<const Byte*>(hello.data()), 0, 4);
    EXPECT_EQ(ReadLine(*vio), "cba\n");
    EXPECT_NE(peer.Log().find("Peer certificate: CN = client"), std::string::npos) << peer.Log();
  }
  // A key that does not belong to the certificate, a missing file and an unknown cipher list are
  // refused before the handshake, with OpenSSL's reason.
  struct Case {
    std::string cert, key, ciphers;
    const char* failure;
    const char* reason;
  };
  const Case cases[] = {
      {File("client.crt"), File("other.key"), "", "Cannot use the client key file '", "key values mismatch"},
      {File("missing.crt"), File("client.key"), "", "Cannot use the client certificate file '",
       "No such file"},
      {File("client.crt"), File("missing.key"), "", "Cannot use the client key file '", "No such file"},
      {"", "", "NO-SUCH-CIPHER", "The SSL cipher list 'NO-SUCH-CIPHER' is refused: ", "no cipher match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    TSServer peer(server);
    auto vio = Transport(peer.Port(), "", c.cert, c.key, c.ciphers);
    vio->Connect();
    const std::string message = RaisedMessage<Exception>([&] { vio->SetSecure(true); });
    EXPECT_EQ(message.rfind(c.failure, 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST_F(VioTls, HandshakeWithAPeerThatClosesFreesTheSession) {
  TLoopbackListener listener;
  std::thread peer([&] {
    const int fd = listener.Accept(5000);
    if (fd != -1) ::close(fd);
  });
  auto vio = Transport(listener.Port());
  vio->Connect();
  const std::string message = RaisedMessage<Exception>([&] { vio->SetSecure(true); });
  peer.join();
  EXPECT_EQ(message.rfind("SSL_do_handshake = ", 0), 0u) << message;
  EXPECT_FALSE(vio->Secure());
  // The transport stays usable: a later connection starts from a new context.
  TSServer server("-cert " + File("server.crt") + " -key " + File("server.key"));
  vio->Close();
  vio->SetPort(server.Port());
  vio->Connect();
  vio->SetSecure(true);
  vio->Write(reinterpret_cast<const Byte*>("xy\n"), 0, 3);
  EXPECT_EQ(ReadLine(*vio), "yx\n");
}

// A receive time-out reaches OpenSSL as "try again" from the socket; it must read as the
// transport's own time-out, with its text, at once.
TEST_F(VioTls, ReceiveTimeOutReadsAsTheTransportsTimeOut) {
  TSServer peer("-cert " + File("server.crt") + " -key " + File("server.key"));
  auto vio = Transport(peer.Port());
  vio->Connect();
  vio->SetSecure(true);
  vio->SetReceiveTimeout(1);
  Byte buffer[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vio->ReadNoWait(buffer, 0, sizeof buffer), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(vio->LastErrorCode(), ETIMEDOUT);
  EXPECT_NE(vio->LastError().find("Error on data reading from the connection:"), std::string::npos)
      << vio->LastError();
  EXPECT_NE(vio->LastError().find("timed out"), std::string::npos) << vio->LastError();
  // The session is still good: what comes later is read.
  vio->Write(reinterpret_cast<const Byte*>("later\n"), 0, 6);
  EXPECT_EQ(ReadLine(*vio), "retal\n");
}

// After a close the socket's number goes to the next connection; a late write of the closed
// session must not land there.
TEST_F(VioTls, WriteAfterCloseNeverReachesTheNextSocket) {
  TSServer peer("-cert " + File("server.crt") + " -key " + File("server.key"));
  auto vio = Transport(peer.Port());
  vio->Connect();
  vio->SetSecure(true);
  const int old = vio->GetSocket();
  vio->Close();
  const int reused = ::socket(AF_INET, SOCK_STREAM, 0);
  TLoopbackListener listener;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(listener.Port()));
  ASSERT_EQ(::connect(reused, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int accepted = listener.Accept(5000);
  ASSERT_NE(accepted, -1);
  EXPECT_EQ(reused, old) << "the descriptor number was not reused; the check below still holds";
  EXPECT_EQ(vio->WriteNoWait(reinterpret_cast<const Byte*>("late"), 0, 4), 0);
  EXPECT_EQ(vio->LastErrorCode(), ECONNABORTED);
  pollfd p{accepted, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "the closed session wrote into the next connection";
  ::close(accepted);
  ::close(reused);
}

// A secure connection without an I/O handler runs over the TLS transport and checks the
// certificate and its name unless told to trust the server.
TEST_F(VioTls, SecureConnectionChecksTheServerUnlessTrusted) {
  struct Case {
    const char* ca;
    bool trust;
    const char* name;
    const char* failure;
  };
  const Case cases[] = {
      {"ca.crt", false, "", nullptr},
      {"ca.crt", false, "db.example.org", "hostname mismatch"},
      {"", false, "", "unable to get local issuer certificate"},
      {"", true, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ca) + " " + c.name);
    TSServer peer("-cert " + File("server.crt") + " -key " + File("server.key"));
    auto params = MakeOwned<TScSecureConnectionParameters>();
    params->Hostname = "127.0.0.1";
    params->Port = peer.Port();
    params->Timeout = 5;
    params->IsSecure = true;
    params->SSLOptions()->SetCA(*c.ca != 0 ? File(c.ca) : "");
    params->SSLOptions()->SetTrustServerCertificate(c.trust);
    params->SSLOptions()->SetExpectedServerName(c.name);
    TScSecureConnection* connection = Create<TScSecureConnection>();
    connection->Open(*params);
    connection->Connect();
    if (c.failure != nullptr) {
      const std::string message = RaisedMessage<Exception>([&] { connection->SetSecure(true); });
      EXPECT_NE(message.find(c.failure), std::string::npos) << message;
    } else {
      connection->SetSecure(true);
      EXPECT_EQ(connection->Write(reinterpret_cast<const Byte*>("xyz\n"), 0, 4), 4);
      std::string line;
      Byte b = 0;
      while (b != '\n' && connection->Read(&b, 0, 1) == 1) line.push_back(static_cast<char>(b));
      EXPECT_EQ(line, "zyx\n");
    }
    connection->Release();
  }
}

std::atomic<int> g_sigpipes{0};
void CountSigpipe(int) { ++g_sigpipes; }

// Writes to a peer that is gone fail as errors; none raises SIGPIPE, even with a handler of
// the application's own in place.
TEST_F(VioTls, WritesToAGonePeerRaiseNoSigpipe) {
  struct sigaction counting {};
  counting.sa_handler = CountSigpipe;
  sigemptyset(&counting.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &counting, &previous), 0);
  g_sigpipes = 0;
  {
    TSServer peer("-cert " + File("server.crt") + " -key " + File("server.key"));
    auto vio = Transport(peer.Port());
    vio->Connect();
    vio->SetSecure(true);
    peer.Stop();
    const std::string block(16384, 'z');
    Integer written = 1;
    for (int i = 0; i < 50 && written > 0; ++i) {
      written = vio->WriteNoWait(reinterpret_cast<const Byte*>(block.data()), 0,
                                 static_cast<Integer>(block.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(written, 0);
    EXPECT_NE(vio->LastErrorCode(), 0);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(g_sigpipes.load(), 0);
}

}  // namespace
}  // namespace halvoy
