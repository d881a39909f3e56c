#include "platform/rtl/DataModule.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDataModule, TComponent)

namespace {

struct TLiveModules {
  std::mutex lock;
  std::vector<TDataModule*> modules;
};

TLiveModules& Live() {
  static TLiveModules live;
  return live;
}

void Unlist(TDataModule* module) {
  TLiveModules& live = Live();
  std::lock_guard guard(live.lock);
  std::erase(live.modules, module);
}

// Runs an event handler; what it raises is shown and the caller goes on.
void RunHandler(TNotifyEvent handler, TDataModule* sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (...) {
    HandleException(sender);
  }
}

}  // namespace

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {}

// A module whose construction failed before AfterConstruction was never listed; one freed
// without Free() is unlisted here.
TDataModule::~TDataModule() { Unlist(this); }

void TDataModule::AfterConstruction() {
  TComponent::AfterConstruction();
  {
    TLiveModules& live = Live();
    std::lock_guard guard(live.lock);
    live.modules.push_back(this);
  }
  DoCreate();
}

void TDataModule::BeforeDestruction() {
  DoDestroy();
  Unlist(this);
  TComponent::BeforeDestruction();
}

void TDataModule::DoCreate() { RunHandler(on_create_, this); }

void TDataModule::DoDestroy() { RunHandler(on_destroy_, this); }

Integer DataModuleCount() {
  TLiveModules& live = Live();
  std::lock_guard guard(live.lock);
  return static_cast<Integer>(live.modules.size());
}

TDataModule* DataModules(Integer index) {
  TLiveModules& live = Live();
  std::lock_guard guard(live.lock);
  if (index < 0 || static_cast<std::size_t>(index) >= live.modules.size()) return nullptr;
  return live.modules[static_cast<std::size_t>(index)];
}

}  // namespace halvoy
