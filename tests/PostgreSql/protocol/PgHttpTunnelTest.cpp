// A PostgreSQL session through the HTTP tunnel: the protocol's own transport choice makes the
// tunnel transport for enabled HTTP options, and a relay on loopback plays the tunnel script in
// front of the test bed's server.
#include <gtest/gtest.h>

#include "Common/vio/DalHttpClient.h"
#include "Common/vio/DalVio.h"
#include "Common/vio/DalVioOptions.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "tests/Common/vio/TunnelRelay.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

TOwned<THttpOptions> TunnelOptions(const std::string& url) {
  auto options = MakeOwned<THttpOptions>();
  options->SetEnabled(true);
  options->SetUrl(url);
  return options;
}

TEST(PgHttpTunnel, LoginAndQueriesThroughTheTunnel) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  test::TTunnelRelay relay;
  auto options = TunnelOptions(relay.Url());
  auto protocol = MakeOwned<TPgSQLProtocol30>();
  protocol->SetTransportOptions(smDisable, nullptr, nullptr, nullptr, options.get());
  protocol->SetUseUnicode(true);
  protocol->Connect(server.host, std::stoi(server.port), 15, server.database, server.scram.user,
                    server.scram.password, "halvoy tunnel", ivIPv4);
  EXPECT_EQ(test::Scalar(*protocol, "select 6 * 7"), "42");
  // A reply larger than the transport's read buffer is read across several read answers.
  EXPECT_EQ(test::Scalar(*protocol, "select repeat('x', 200000)").size(), 200000u);
  EXPECT_EQ(test::Scalar(*protocol, "select current_user"), String(server.scram.user));
  // The tunnel has no unlimited wait (it keeps 1 second for 0): a statement without a timeout
  // keeps the wait the tunnel opened with, so a second's silence is not a lost connection.
  protocol->SetTimeout(0);
  EXPECT_EQ(protocol->Net()->Vio()->GetTimeout(), 30);
  EXPECT_EQ(test::Scalar(*protocol, "select pg_sleep(1.5)::text || 'awake'"), "awake");
  // The script was told the database server's host and port.
  const auto starts = relay.Requests('c');
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(test::TTunnelRelay::Param(starts[0].target, "s"), server.host);
  EXPECT_EQ(test::TTunnelRelay::Param(starts[0].target, "p"), server.port);
  EXPECT_FALSE(relay.Requests('w').empty());
  EXPECT_FALSE(relay.Requests('r').empty());
  protocol.reset();
  EXPECT_EQ(relay.OpenSessions(), 0);
}

TEST(PgHttpTunnel, TransportChoiceRefusesTlsAndReportsAnUnreachableScript) {
  test::TTunnelRelay relay;
  auto options = TunnelOptions(relay.Url());
  auto protocol = MakeOwned<TPgSQLProtocol30>();
  // TLS is not carried through the tunnel: refused before any request.
  protocol->SetTransportOptions(smRequire, nullptr, nullptr, nullptr, options.get());
  EXPECT_EQ(test::RaisedMessage<EPgError>(
                [&] { protocol->Connect("127.0.0.1", 5432, 5, "db", "u", "p", "", ivIPv4); }),
            "Can't create SSL connection via HTTP");
  EXPECT_TRUE(relay.Server().Requests().empty());
  // The script cannot reach the server: the start fails and so does the connection.
  relay.SetHook([](const test::THttpSeen&, char action) -> std::optional<test::THttpReply> {
    if (action == 'c' || action == 't') return test::Reply(200, "OK", "ER:no route");
    return std::nullopt;
  });
  protocol->SetTransportOptions(smDisable, nullptr, nullptr, nullptr, options.get());
  EXPECT_EQ(test::RaisedMessage<HttpException>(
                [&] { protocol->Connect("127.0.0.1", 5432, 1, "db", "u", "p", "", ivIPv4); }),
            "Cannot establish HTTP connection");
  EXPECT_FALSE(relay.Requests('c').empty());
}

}  // namespace
}  // namespace halvoy
