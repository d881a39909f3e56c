#include "platform/os/ServiceEnumeration.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace halvoy {

HALVOY_CLASS_IMPL(ENetServerEnumError, Exception)

namespace {

// systemd's active state in the system's numbering.
Cardinal ServiceState(const std::string& active) {
  if (active == "active" || active == "reloading") return 4;
  if (active == "activating") return 2;
  if (active == "deactivating") return 3;
  return 1;
}

class TLinuxServiceEnumeration : public IServiceEnumeration {
 public:
  std::vector<String> NetworkHosts() override { return {}; }

  bool Services(const String& machine, std::vector<TPlatformService>& services) override {
    services.clear();
    if (!machine.empty() || access("/run/systemd/system", F_OK) != 0) return false;
    FILE* pipe =
        popen("systemctl list-units --type=service --all --no-legend --plain --no-pager 2>/dev/null", "r");
    if (pipe == nullptr) return false;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const bool ok = pclose(pipe) == 0;
    // Each line: unit, load state, active state, sub state, description.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string unit, load, active, sub;
      if (!(fields >> unit >> load >> active >> sub)) continue;
      std::string description;
      std::getline(fields >> std::ws, description);
      if (unit.size() > 8 && unit.ends_with(".service")) unit.resize(unit.size() - 8);
      services.push_back({unit, description, ServiceState(active)});
    }
    return ok;
  }
};

}  // namespace

std::shared_ptr<IServiceEnumeration> PlatformServiceEnumeration() {
  static const std::shared_ptr<IServiceEnumeration> enumeration =
      std::make_shared<TLinuxServiceEnumeration>();
  return enumeration;
}

}  // namespace halvoy
