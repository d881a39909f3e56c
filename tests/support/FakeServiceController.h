// A service controller for tests: services held in a table, every request logged, and a service
// that refuses to stop or start on demand. Install it with SetServiceController.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/os/ServiceControl.h"

namespace halvoy::test {

class TFakeServiceController : public IServiceController {
 public:
  // Services by name (exact); a name not in the table cannot be opened.
  std::map<std::string, Cardinal> states;
  std::set<std::string> refuseStop, refuseStart;
  // "query <name>;", "stop <name>;", "start <name>;" in call order.
  std::string log;

  bool QueryServiceState(const String& service, Cardinal& state) override {
    log += "query " + service + ";";
    const auto found = states.find(service);
    if (found == states.end()) return false;
    state = found->second;
    return true;
  }
  bool StopService(const String& service) override {
    log += "stop " + service + ";";
    const auto found = states.find(service);
    if (found == states.end()) return false;
    if (refuseStop.count(service) == 0) found->second = SERVICE_STOPPED;
    return found->second == SERVICE_STOPPED;
  }
  bool StartService(const String& service) override {
    log += "start " + service + ";";
    const auto found = states.find(service);
    if (found == states.end() || refuseStart.count(service) != 0) return false;
    found->second = SERVICE_RUNNING;
    return true;
  }
};

}  // namespace halvoy::test
