#include "platform/os/Modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/os/Drives.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

std::filesystem::path ExeFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

HMODULE Open(const std::filesystem::path& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

HMODULE OpenIfPresent(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) ? Open(file) : nullptr;
}

}  // namespace

String ModuleFileName(const String& name) {
  constexpr std::size_t extLength = 4;
  if (name.size() > extLength && SameText(name.substr(name.size() - extLength), ".dll")) {
    return name.substr(0, name.size() - extLength) + ".so";
  }
  return name;
}

HMODULE LoadLibrary(const String& name) {
  if (name.empty()) return nullptr;
  // A Windows path ("C:\HLV2000\Exe\X.dll") names a file in the drives root.
  const std::filesystem::path file(DrivePath(ModuleFileName(name)));
  if (file.has_parent_path()) return Open(file);
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (!error) {
    if (HMODULE module = OpenIfPresent(current / file)) return module;
  }
  if (const std::filesystem::path exe = ExeFolder(); !exe.empty()) {
    if (HMODULE module = OpenIfPresent(exe / file)) return module;
  }
  return Open(file);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

}  // namespace halvoy
