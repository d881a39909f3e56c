/*
 * Keeps the active SQL monitor in an atomic pointer: the first monitor to call SetAsActive holds
 * it until destroyed, and calls by others change nothing meanwhile.
 */
#include "Common/universal/OmniSQLMonitor.h"

#include <atomic>

namespace halvoy {

HALVOY_CLASS_IMPL_META(TOmniSQLMonitor, TCustomDASQLMonitor, TSQLMonitorMetaOf<TOmniSQLMonitor>)

namespace {
std::atomic<TOmniSQLMonitor*> g_active_monitor{nullptr};
}  // namespace

TCustomDASQLMonitor* TOmniSQLMonitor::GetMonitor() { return g_active_monitor.load(); }

void TOmniSQLMonitor::SetAsActive() {
  TOmniSQLMonitor* none = nullptr;
  g_active_monitor.compare_exchange_strong(none, this);
}

void TOmniSQLMonitor::BeforeDestruction() {
  TOmniSQLMonitor* self = this;
  // A monitor that is not the active one leaves the pointer alone.
  g_active_monitor.compare_exchange_strong(self, nullptr);
  TCustomDASQLMonitor::BeforeDestruction();
}

}  // namespace halvoy
