// A PostgreSQL session through the HTTP tunnel: the protocol logs in and queries over the tunnel
// transport, and a relay on loopback plays the tunnel script in front of the test bed's server.
#include <gtest/gtest.h>

#include "Common/vio/DalVioHttp.h"
#include "Common/vio/DalVioOptions.h"
#include "tests/Common/vio/TunnelRelay.h"
#include "tests/PostgreSql/PgServerSession.h"

namespace halvoy {
namespace {

// The protocol over the tunnel transport, as its transport factory makes it for HTTP options.
class TTunnelProtocol : public TPgSQLProtocol30 {
 public:
  explicit TTunnelProtocol(std::string url) : url_(std::move(url)) {}

 protected:
  TOwned<TDalVio> CreateVio() override {
    auto options = MakeOwned<THttpOptions>();
    options->SetEnabled(true);
    options->SetUrl(url_);
    auto vio = MakeOwned<TDalVioHttp>(nullptr, ivIPv4, port_, server_, nullptr, options.get());
    vio->Connect();
    return vio;
  }

 private:
  std::string url_;
};

TEST(PgHttpTunnel, LoginAndQueriesThroughTheTunnel) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  test::TTunnelRelay relay;
  auto protocol = MakeOwned<TTunnelProtocol>(relay.Url());
  protocol->SetUseUnicode(true);
  protocol->Connect(server.host, std::stoi(server.port), 15, server.database, server.scram.user,
                    server.scram.password, "halvoy tunnel", ivIPv4);
  EXPECT_EQ(test::Scalar(*protocol, "select 6 * 7"), "42");
  // A reply larger than one read answer is read across several.
  EXPECT_EQ(
      test::Scalar(*protocol, "select length(string_agg(md5(i::text), '')) from generate_series(1, 20000) i"),
      "640000");
  EXPECT_EQ(test::Scalar(*protocol, "select current_user"), String(server.scram.user));
  EXPECT_FALSE(relay.Requests('w').empty());
  EXPECT_FALSE(relay.Requests('r').empty());
  protocol.reset();
  EXPECT_EQ(relay.OpenSessions(), 0);
}

}  // namespace
}  // namespace halvoy
