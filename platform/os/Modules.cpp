#include "platform/os/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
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

// Why the last load of this thread failed, as the loader said it.
thread_local String lastError;

// Keeps the loader's reason, unless an earlier try of the same load already gave one: a file that
// is there but cannot be loaded says more than the search that then finds nothing.
HMODULE Open(const std::filesystem::path& file) {
  HMODULE module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && lastError.empty()) {
    const char* reason = dlerror();
    lastError = reason != nullptr ? reason : file.string() + ": cannot be loaded";
  }
  return module;
}

HMODULE OpenIfPresent(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) ? Open(file) : nullptr;
}

// A Windows caller names an entry by its number as a "name" below 0x10000. The modules export
// entry n of "X.so" as "XEntry<n>".
std::string OrdinalName(HMODULE module, std::uintptr_t ordinal) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
  return std::filesystem::path(map->l_name).stem().string() + "Entry" + std::to_string(ordinal);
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
  lastError.clear();
  if (name.empty()) {
    lastError = "no module named";
    return nullptr;
  }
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
  if (const auto ordinal = reinterpret_cast<std::uintptr_t>(name); ordinal < 0x10000) {
    const std::string entry = OrdinalName(module, ordinal);
    return entry.empty() ? nullptr : dlsym(module, entry.c_str());
  }
  return dlsym(module, name);
}

String ModuleLoadError() { return lastError; }

bool FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

}  // namespace halvoy
