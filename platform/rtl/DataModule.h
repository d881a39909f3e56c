// Data modules: non-visual containers of a program's components (queries, the login component)
// with create and destroy events, listed while they live.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"

namespace halvoy {

// Build with Create<T>(owner). AfterConstruction lists the module and then runs DoCreate;
// BeforeDestruction runs DoDestroy, unlists it and frees its components. An exception from
// either event goes to HandleException and the creation or destruction goes on, so a failing
// handler leaves no half-built module behind.
class TDataModule : public TComponent {
  HALVOY_CLASS(TDataModule, TComponent)
 public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;

  TNotifyEvent OnCreate() const noexcept { return on_create_; }
  void SetOnCreate(TNotifyEvent value) noexcept { on_create_ = value; }
  TNotifyEvent OnDestroy() const noexcept { return on_destroy_; }
  void SetOnDestroy(TNotifyEvent value) noexcept { on_destroy_ = value; }

 protected:
  // Call OnCreate / OnDestroy.
  virtual void DoCreate();
  virtual void DoDestroy();

 private:
  TNotifyEvent on_create_;
  TNotifyEvent on_destroy_;
};

// The live data modules in creation order (the program's screen object lists them so).
Integer DataModuleCount();
// nullptr outside 0 .. DataModuleCount() - 1.
TDataModule* DataModules(Integer index);

}  // namespace halvoy
