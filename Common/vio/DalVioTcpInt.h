// What the TCP transport's sources share: name resolution.
#pragma once

#include <netdb.h>

#include "Common/vio/DalVioSocket.h"

namespace halvoy {

// An IPv6 address literal (hex digits, colons, a zone or prefix suffix).
bool IsIPv6Literal(const String& host);

// The addresses getaddrinfo gave, freed with the list.
struct TAddrInfoList {
  addrinfo* list = nullptr;
  TAddrInfoList() = default;
  TAddrInfoList(const TAddrInfoList&) = delete;
  TAddrInfoList& operator=(const TAddrInfoList&) = delete;
  ~TAddrInfoList() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

// Resolves a host for a TCP socket: getaddrinfo's code, or errno for a system failure.
int ResolveHost(const String& host, TIPVersion ipVersion, TAddrInfoList& out);

}  // namespace halvoy
