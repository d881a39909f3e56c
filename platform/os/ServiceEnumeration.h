// The platform's view of the network's hosts and of a machine's services, which the server
// enumeration reads. On Linux there is no network browse list, so no host is reported; the local
// machine's services are systemd's units when systemd runs, and another machine's cannot be read.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The network enumeration failed: "NetServerEnum error " and the code.
HALVOY_EXCEPTION(ENetServerEnumError, Exception)

// One service as the platform reports it; State is the system's 1 (stopped) to 7 (paused).
struct TPlatformService {
  String Name;
  String DisplayName;
  Cardinal State = 1;
};

class IServiceEnumeration {
 public:
  virtual ~IServiceEnumeration() = default;
  // The workstations of the network; ENetServerEnumError when the platform fails.
  virtual std::vector<String> NetworkHosts() = 0;
  // The services of machine (empty: this one); false when its service list cannot be opened.
  virtual bool Services(const String& machine, std::vector<TPlatformService>& services) = 0;
};

// The platform's enumeration, shared by whoever still uses it.
std::shared_ptr<IServiceEnumeration> PlatformServiceEnumeration();

}  // namespace halvoy
