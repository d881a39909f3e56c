/*
 * Answers questions about this machine's place on the network from the system's resolver,
 * interface list and routing table. LocalIPv4Addresses resolves the host name first and scans the
 * interfaces when that gave nothing outside loopback; the merge then applies the same rule to the
 * two lists. The connection check reads the route table afresh on each call and sends no traffic,
 * so it tells of a route, not of a reachable host. Callers get that check through one seam shared
 * by the process.
 */
#include "platform/os/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/os/FileBytes.h"
#include "platform/os/Seam.h"

namespace halvoy {

namespace {

// The address must be of family AF_INET, because the cast reads it as sockaddr_in; both callers
// see to that, one by its hints, the other by its family test.
String DottedText(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr ? String(text) : String();
}

bool IsLoopback(const String& address) { return address.starts_with("127."); }

// Keeps the order of first appearance. The empty text DottedText gives on failure is dropped here,
// so callers need not test for it.
void AddOnce(std::vector<String>& list, const String& address) {
  if (!address.empty() && std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

std::vector<String> ResolvedAddresses(const String& host) {
  std::vector<String> addresses;
  if (host.empty()) return addresses;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type the resolver repeats each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next)
    AddOnce(addresses, DottedText(at->ai_addr));
  freeaddrinfo(found);
  return addresses;
}

std::vector<String> InterfaceAddresses() {
  std::vector<String> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* at = list; at != nullptr; at = at->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET || (at->ifa_flags & IFF_UP) == 0)
      continue;
    AddOnce(addresses, DottedText(at->ifa_addr));
  }
  freeifaddrs(list);
  return addresses;
}

TSeam<IInternetState, TRouteTableInternetState>& Seam() {
  static TSeam<IInternetState, TRouteTableInternetState> seam;
  return seam;
}

}  // namespace

String GetLocalHostName() {
  // One byte more than gethostname may fill, so a name cut at 64 bytes still ends in zero.
  char name[65] = {};
  if (gethostname(name, sizeof name - 1) != 0) return String();
  return name;
}

std::vector<String> MergeLocalAddresses(const std::vector<String>& resolved,
                                        const std::vector<String>& interfaces) {
  std::vector<String> addresses;
  for (const String& address : resolved) AddOnce(addresses, address);
  if (std::all_of(addresses.begin(), addresses.end(), IsLoopback)) {
    for (const String& address : interfaces) {
      if (!IsLoopback(address)) AddOnce(addresses, address);
    }
  }
  return addresses;
}

std::vector<String> LocalIPv4Addresses() {
  const std::vector<String> resolved = ResolvedAddresses(GetLocalHostName());
  // Spares the interface scan when the merge would ignore its result.
  const bool complete =
      std::any_of(resolved.begin(), resolved.end(), [](const String& a) { return !IsLoopback(a); });
  return MergeLocalAddresses(resolved, complete ? std::vector<String>() : InterfaceAddresses());
}

TRouteTableInternetState::TRouteTableInternetState(String routeTable) : route_table_(std::move(routeTable)) {}

bool TRouteTableInternetState::Connected() {
  std::string table;
  if (!ReadFileBytes(route_table_, table)) return false;
  // Lines after the heading: interface, destination, gateway, flags (hex), ..., mask.
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string interface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
      continue;
    unsigned long bits = 0;
    // stoul throws on text that is not hex; such a line is skipped like one with too few fields.
    try {
      bits = std::stoul(flags, nullptr, 16);
    } catch (...) {
      continue;
    }
    // A default route has both destination and mask zero. Flags "0003" parse to 3, which includes
    // the RTF_UP bit.
    if (destination == "00000000" && mask == "00000000" && (bits & RTF_UP) != 0) return true;
  }
  return false;
}

std::shared_ptr<IInternetState> InternetState() { return Seam().Get(); }

void SetInternetState(std::shared_ptr<IInternetState> state) { Seam().Set(std::move(state)); }

}  // namespace halvoy
