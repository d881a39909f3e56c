/*
 * Loads suite modules with a fallback folder and unloads them at scope end.
 */
#include "app/foundation/db/SuiteModule.h"

#include "platform/os/Program.h"

namespace halvoy {

HMODULE LoadSuiteModule(const String& dllName) {
  if (HMODULE module = LoadLibrary(dllName)) return module;
  // The folder text must already end in a separator; none is added here.
  return LoadLibrary(GetExeFolder() + dllName);
}

TSuiteModule::~TSuiteModule() {
  if (handle_ != nullptr) FreeLibrary(handle_);
}

}  // namespace halvoy
