// TLS sessions with the test bed's PostgreSQL 15: the SSL modes, certificate checks and
// SCRAM-SHA-256-PLUS over its ECDSA P-384 certificate.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcpSSL.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::Scalar;
using test::TTestProtocol;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TOwned<TTestProtocol> Connect(TSSLMode mode, TSSLOptions* options, const test::PgRole& role) {
  const test::PgServer& server = *test::TestPgServer();
  auto protocol = MakeOwned<TTestProtocol>();
  protocol->SetTransportOptions(mode, nullptr, options, nullptr, nullptr);
  protocol->Connect(server.host, std::stoi(server.port), 15, server.database, role.user, role.password,
                    "halvoy tls tests", ivIPv4);
  return protocol;
}

const char* kSslOfSession = "select ssl::text from pg_stat_ssl where pid = pg_backend_pid()";

TEST(PgTls, SslModesAgainstAServerWithTls) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  struct Case {
    TSSLMode mode;
    const char* ssl;  // what the server reports for the session
  };
  // smAllow tries plain TCP first, which the test bed accepts.
  const Case cases[] = {{smDisable, "false"}, {smAllow, "false"}, {smPrefer, "true"}, {smRequire, "true"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto protocol = Connect(c.mode, nullptr, server.super);
    EXPECT_EQ(Scalar(*protocol, kSslOfSession), c.ssl);
    // Bigger than a TLS record and the read buffer: it comes back whole through the session.
    EXPECT_EQ(Scalar(*protocol, "select length(repeat('x', 100000)) || ':' || md5(repeat('x', 100000))"),
              "100000:" + Shell("head -c 100000 /dev/zero | tr '\\0' x | md5sum | cut -d' ' -f1"));
  }
}

TEST(PgTls, VerifyingModesCheckTheAuthorityAndTheName) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  char dir[] = "/tmp/halvoy-tls-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string other = std::string(dir) + "/other.crt";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                         "-subj /CN=localhost -keyout " +
                         std::string(dir) + "/other.key -out " + other + " >/dev/null 2>&1")
                            .c_str()),
            0);
  struct Case {
    TSSLMode mode;
    std::string ca;
    const char* name;
    const char* failure;  // a part of the error text, or nullptr when the session opens
  };
  const Case cases[] = {
      {smVerifyCA, server.ca_file, "", nullptr},
      // The test bed's certificate names localhost and 127.0.0.1.
      {smVerifyFull, server.ca_file, "", nullptr},
      {smVerifyFull, server.ca_file, "localhost", nullptr},
      {smVerifyFull, server.ca_file, "db.example.org", "hostname mismatch"},
      {smVerifyCA, other, "", "self-signed certificate"},
      {smVerifyCA, std::string(dir) + "/missing.crt", "", "Cannot load the certificate authorities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ca + " " + c.name);
    auto options = MakeOwned<TSSLOptions>();
    options->SetCA(c.ca);
    options->SetExpectedServerName(c.name);
    if (c.failure == nullptr) {
      auto protocol = Connect(c.mode, options.get(), server.super);
      EXPECT_EQ(Scalar(*protocol, kSslOfSession), "true");
    } else {
      const std::string message =
          RaisedMessage<EPgError>([&] { Connect(c.mode, options.get(), server.super); });
      EXPECT_NE(message.find(c.failure), std::string::npos) << message;
    }
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(PgTls, ScramPlusBindsTheSessionToTheCertificateHash) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  // Over TLS the server offers SCRAM-SHA-256-PLUS and checks the certificate hash we send.
  for (const test::PgRole& role : {server.scram, server.super}) {
    auto protocol = Connect(smRequire, nullptr, role);
    EXPECT_EQ(protocol->channel_bindings, std::vector<bool>{true});
    EXPECT_EQ(Scalar(*protocol, "select current_user"), role.user);
  }
  // Plain TCP goes without binding.
  auto plain = Connect(smDisable, nullptr, server.scram);
  EXPECT_EQ(plain->channel_bindings, std::vector<bool>{false});

  // The hash is the certificate's own signature digest, SHA-384 here: 48 bytes.
  auto protocol = Connect(smRequire, nullptr, server.super);
  auto* tls = dynamic_cast<TDalVioTcpSSL*>(protocol->Net()->Vio());
  ASSERT_NE(tls, nullptr);
  EXPECT_EQ(tls->PeerSignatureDigest(), "SHA384");
  const TBytes hash = tls->PeerCertificateDigest("SHA384");
  std::string hex;
  for (const Byte b : hash) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X:", b);
    hex += pair;
  }
  hex.pop_back();
  EXPECT_EQ("sha384 Fingerprint=" + hex,
            Shell("openssl x509 -noout -fingerprint -sha384 -in " + server.ca_file));
}

TEST(PgTls, CancelRequestTravelsOverTls) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  auto protocol = Connect(smRequire, nullptr, server.super);
  auto observer = Connect(smRequire, nullptr, server.super);
  // Sent only once the statement runs: a cancel that reaches an idle session is dropped by the
  // server or, worse, lands on whatever statement comes next.
  test::ExpectCancelStopsTheStatement(*protocol, *observer);
  EXPECT_EQ(Scalar(*protocol, "select 1"), "1");
}

}  // namespace
}  // namespace halvoy
