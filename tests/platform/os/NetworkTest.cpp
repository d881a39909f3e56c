/*
 * Checks the host's name and addresses, and whether a route table shows a way to the internet.
 * Merging addresses and reading routes are tested on made-up input, so the results don't depend on
 * the machine's network. The internet state in use is a shared, replaceable object, which the last
 * test swaps and then restores.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/Network.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

using Addresses = std::vector<String>;

TEST(NetworkTest, TheHostsNameAndIPv4Addresses) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  // The name is expected to be cut to 64 characters, while the buffer above has room for more.
  EXPECT_EQ(GetLocalHostName(), std::string(name).substr(0, 64));
  const Addresses addresses = LocalIPv4Addresses();
  ASSERT_FALSE(addresses.empty()) << "a host has at least its loopback address";
  for (const String& address : addresses) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  }
}

TEST(NetworkTest, LoopbackOnlyAnswersAreCompletedFromTheInterfaces) {
  const struct {
    const char* name;
    Addresses resolved, interfaces, expected;
  } cases[] = {
      {"the resolver's LAN address", {"192.168.0.10"}, {"127.0.0.1", "10.0.0.5"}, {"192.168.0.10"}},
      {"Debian's 127.0.1.1",
       {"127.0.1.1"},
       {"127.0.0.1", "192.168.0.10", "10.0.0.5"},
       {"127.0.1.1", "192.168.0.10", "10.0.0.5"}},
      {"nothing resolved", {}, {"127.0.0.1", "192.168.0.10"}, {"192.168.0.10"}},
      {"repeats once", {"10.1.1.1", "10.1.1.1"}, {}, {"10.1.1.1"}},
      {"only loopback anywhere", {"127.0.1.1"}, {"127.0.0.1"}, {"127.0.1.1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MergeLocalAddresses(c.resolved, c.interfaces), c.expected) << c.name;
}

TEST(NetworkTest, TheInternetIsThereWhenADefaultRouteIsUp) {
  test::TempFolder folder;
  const std::string heading =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // The kernel writes addresses as hexadecimal with the bytes reversed on little-endian machines:
  // 0000A8C0 is 192.168.0.0. In the flags, 1 means up and 2 means gateway, so 0003 is a usable
  // default route and 0002 one that is down.
  const std::string lan = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  const struct {
    const char* name;
    std::string table;
    bool connected;
  } cases[] = {
      {"default route up", heading + lan + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       true},
      {"only the local network", heading + lan, false},
      {"default route down", heading + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
       false},
      {"empty table", heading, false},
      {"damaged lines", heading + "eth0 00000000\n\x01\x02 zz\neth0\t00000000\t0\tXYZ\t0\t0\t0\t00000000\n",
       false},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(folder.Path() / "route", c.table);
    EXPECT_EQ(TRouteTableInternetState((folder.Path() / "route").string()).Connected(), c.connected)
        << c.name;
  }
  // A table that can't be read counts as not connected.
  EXPECT_FALSE(TRouteTableInternetState((folder.Path() / "missing").string()).Connected());
}

class TFixedState : public IInternetState {
 public:
  bool Connected() override { return false; }
};

TEST(NetworkTest, ATestInstallsItsOwnInternetState) {
  auto fixed = std::make_shared<TFixedState>();
  SetInternetState(fixed);
  EXPECT_FALSE(InternetState()->Connected());
  // Null brings back the route table reader, so later tests don't meet the fixed state.
  SetInternetState(nullptr);
  EXPECT_NE(dynamic_cast<TRouteTableInternetState*>(InternetState().get()), nullptr);
}

}  // namespace
}  // namespace halvoy
