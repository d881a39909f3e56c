// Control of the machine's services (status, stop, start), standing in for the service control
// manager of the desktop system. The program asks for the print spooler this way; tests install
// their own controller, so no test ever stops or starts a real service.
#pragma once

#include <memory>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Service states in the desktop system's numbering.
inline constexpr Cardinal SERVICE_STOPPED = 1;
inline constexpr Cardinal SERVICE_START_PENDING = 2;
inline constexpr Cardinal SERVICE_STOP_PENDING = 3;
inline constexpr Cardinal SERVICE_RUNNING = 4;
inline constexpr Cardinal SERVICE_CONTINUE_PENDING = 5;
inline constexpr Cardinal SERVICE_PAUSE_PENDING = 6;
inline constexpr Cardinal SERVICE_PAUSED = 7;

// systemd's active state of a unit ("active", "activating", ...) in that numbering.
Cardinal SystemdServiceState(const String& activeState);

class IServiceController {
 public:
  virtual ~IServiceController() = default;
  // False when the service cannot be opened: unknown, or no service manager to ask.
  virtual bool QueryServiceState(const String& service, Cardinal& state) = 0;
  // True when the stop was done or the service is stopped anyway.
  virtual bool StopService(const String& service) = 0;
  // True when the service was started.
  virtual bool StartService(const String& service) = 0;
};

// systemd through systemctl (stopping and starting need the rights to). The desktop system's
// service names map to units: "Spooler" (in any case) is the print service "cups.service"; another
// name is a unit, ".service" added when it has no unit suffix. A name that is no unit name (a
// blank, a leading "-", ...) cannot be opened.
class TSystemdServiceController : public IServiceController {
 public:
  explicit TSystemdServiceController(String systemctl = "systemctl");
  bool QueryServiceState(const String& service, Cardinal& state) override;
  bool StopService(const String& service) override;
  bool StartService(const String& service) override;

  // The unit of a service name; empty when the name is no unit name.
  static String UnitName(const String& service);

 private:
  String systemctl_;
};

// The process-wide controller: systemd unless a test installed another. Set nullptr to go back.
std::shared_ptr<IServiceController> ServiceController();
void SetServiceController(std::shared_ptr<IServiceController> controller);

}  // namespace halvoy
