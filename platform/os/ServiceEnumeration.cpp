/*
 * Lists the local machine's services by running systemctl and turning each usable line of its
 * table into a TPlatformService, with the active state put into numbers by SystemdServiceState.
 * One shared, stateless object does this for all callers.
 */
#include "platform/os/ServiceEnumeration.h"

#include <unistd.h>

#include <sstream>

#include "platform/os/Command.h"
#include "platform/os/ServiceControl.h"

namespace halvoy {

HALVOY_CLASS_IMPL(ENetServerEnumError, Exception)

namespace {

class TLinuxServiceEnumeration : public IServiceEnumeration {
 public:
  std::vector<String> NetworkHosts() override { return {}; }

  bool Services(const String& machine, std::vector<TPlatformService>& services) override {
    services.clear();
    if (!machine.empty() || access("/run/systemd/system", F_OK) != 0) return false;
    std::string output;
    const bool ok = RunCommand({"systemctl", "list-units", "--type=service", "--all", "--no-legend",
                                "--plain", "--no-pager"},
                               &output) == 0;
    // Each line: unit, load state, active state, sub state, description.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string unit, load, active, sub;
      // A line with fewer than four fields is skipped; the description may be missing and then
      // stays empty.
      if (!(fields >> unit >> load >> active >> sub)) continue;
      std::string description;
      std::getline(fields >> std::ws, description);
      // "cups.service" becomes "cups"; the length test keeps a bare ".service" from ending up as
      // an empty name.
      if (unit.size() > 8 && unit.ends_with(".service")) unit.resize(unit.size() - 8);
      services.push_back({unit, description, SystemdServiceState(active)});
    }
    // When systemctl fails, services still holds whatever lines were parsed before.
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
