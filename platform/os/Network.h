// This computer on the network: its host name, its IPv4 addresses, and whether it reaches the
// internet (standing in for the desktop system's connected-state query, behind a seam for tests).
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The host name, at most 64 bytes; empty when the system gives none.
String GetLocalHostName();

// The host name's IPv4 addresses as dotted text, in the resolver's order. A resolver that gives
// none, or only loopback addresses (Debian maps the name to 127.0.1.1), is completed with the
// addresses of the network interfaces that are up.
std::vector<String> LocalIPv4Addresses();
// That rule over given lists: resolved first, then, when none of them is outside 127.0.0.0/8,
// the interfaces' addresses outside it; each address once.
std::vector<String> MergeLocalAddresses(const std::vector<String>& resolved,
                                        const std::vector<String>& interfaces);

class IInternetState {
 public:
  virtual ~IInternetState() = default;
  virtual bool Connected() = 0;
};

// Connected when the routing table (/proc/net/route, or a file of its layout) holds a default
// route that is up; an unreadable table is no connection.
class TRouteTableInternetState : public IInternetState {
 public:
  explicit TRouteTableInternetState(String routeTable = "/proc/net/route");
  bool Connected() override;

 private:
  String route_table_;
};

// The process-wide check: the routing table unless a test installed another (nullptr: back).
std::shared_ptr<IInternetState> InternetState();
void SetInternetState(std::shared_ptr<IInternetState> state);

}  // namespace halvoy
