// The universal layer's SQL monitor: the first one made is the process's active monitor.
#pragma once

#include "Common/components/DASQLMonitor.h"

namespace halvoy {

class TOmniSQLMonitor : public TCustomDASQLMonitor {
  HALVOY_CLASS(TOmniSQLMonitor, TCustomDASQLMonitor)
 public:
  using TCustomDASQLMonitor::TCustomDASQLMonitor;
  // A monitor that goes away leaves none active, even when another one exists.
  void BeforeDestruction() override;

  static TCustomDASQLMonitor* GetMonitor();
  static String GetMonitorName() { return "OmniDAC"; }

 protected:
  void SetAsActive() override;
};

}  // namespace halvoy
