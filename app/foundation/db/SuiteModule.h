// The suite's modules as the program binds them: by name through the system's search first, then
// from the suite's Exe folder; freed again when the call is done.
#pragma once

#include "platform/os/Modules.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Loads the module ("HLVResource.dll") by its name, else from GetExeFolder(); nullptr when
// neither loads.
HMODULE LoadSuiteModule(const String& dllName);

// A suite module loaded for the length of a scope.
class TSuiteModule {
 public:
  explicit TSuiteModule(const String& dllName) : handle_(LoadSuiteModule(dllName)) {}
  ~TSuiteModule();
  TSuiteModule(const TSuiteModule&) = delete;
  TSuiteModule& operator=(const TSuiteModule&) = delete;

  bool Loaded() const noexcept { return handle_ != nullptr; }
  // The entry point, or nullptr when the module lacks it.
  template <typename T>
  T Entry(const char* name) const {
    return reinterpret_cast<T>(GetProcAddress(handle_, name));
  }

 private:
  HMODULE handle_;
};

}  // namespace halvoy
