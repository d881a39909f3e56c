/*
 * Controls system services by running systemctl and reading its answer. UnitName first turns the
 * service name into a unit name, and an empty result ends each operation with false before any
 * command runs. Queries translate systemd's state words into the desktop's service states. The
 * controller in use comes from a seam shared by the process.
 */
#include "platform/os/ServiceControl.h"

#include <sstream>

#include "platform/os/Command.h"
#include "platform/os/Seam.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// The backslash is allowed because systemd escapes other characters in unit names with it, as in
// "\x2d".
bool IsUnitChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '.' || c == '@' || c == '-' || c == '\\';
}

TSeam<IServiceController, TSystemdServiceController>& Seam() {
  static TSeam<IServiceController, TSystemdServiceController> seam;
  return seam;
}

}  // namespace

Cardinal SystemdServiceState(const String& activeState) {
  if (activeState == "active" || activeState == "reloading") return SERVICE_RUNNING;
  if (activeState == "activating") return SERVICE_START_PENDING;
  if (activeState == "deactivating") return SERVICE_STOP_PENDING;
  // Takes in "inactive" and "failed" as well as words not listed above.
  return SERVICE_STOPPED;
}

TSystemdServiceController::TSystemdServiceController(String systemctl) : systemctl_(std::move(systemctl)) {}

// Empty means the name is refused. "cron" becomes "cron.service", "cups.socket" stays as it is,
// and "a b" is refused for its space.
String TSystemdServiceController::UnitName(const String& service) {
  if (SameText(service, "Spooler")) return "cups.service";
  if (service.empty() || service.size() > 255 || service.front() == '-') return String();
  for (const char c : service) {
    if (!IsUnitChar(c)) return String();
  }
  for (const char* suffix : {".service", ".socket", ".target", ".timer", ".path", ".mount"}) {
    if (service.ends_with(suffix)) return service;
  }
  return service + ".service";
}

bool TSystemdServiceController::QueryServiceState(const String& service, Cardinal& state) {
  const String unit = UnitName(service);
  if (unit.empty()) return false;
  std::string output;
  if (RunCommand({systemctl_, "show", "--property=LoadState,ActiveState", "--", unit}, &output) != 0)
    return false;
  String load, active;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // 10 and 12 are the lengths of the two prefixes, "=" included. Matching by prefix makes the
    // order of the lines irrelevant.
    if (line.starts_with("LoadState=")) load = line.substr(10);
    if (line.starts_with("ActiveState=")) active = line.substr(12);
  }
  // systemctl show can succeed for a unit that does not exist, so the load state has to be looked
  // at as well as the exit code.
  if (load.empty() || load == "not-found" || active.empty()) return false;
  state = SystemdServiceState(active);
  return true;
}

bool TSystemdServiceController::StopService(const String& service) {
  const String unit = UnitName(service);
  if (unit.empty()) return false;
  // Without a terminal dialogue the command fails instead of waiting for a password.
  if (RunCommand({systemctl_, "stop", "--no-ask-password", "--", unit}) == 0) return true;
  Cardinal state = 0;
  // A failed stop still counts as done when the service turns out to be stopped; one whose state
  // cannot be read does not.
  return QueryServiceState(service, state) && state == SERVICE_STOPPED;
}

bool TSystemdServiceController::StartService(const String& service) {
  const String unit = UnitName(service);
  return !unit.empty() && RunCommand({systemctl_, "start", "--no-ask-password", "--", unit}) == 0;
}

std::shared_ptr<IServiceController> ServiceController() { return Seam().Get(); }

void SetServiceController(std::shared_ptr<IServiceController> controller) {
  Seam().Set(std::move(controller));
}

}  // namespace halvoy
