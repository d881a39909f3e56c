// A drives root of the test's own with the suite's folders, the modules in its Exe folder, and the
// modules loaded from there as the program loads them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/os/Modules.h"
#include "tests/support/SharedObjects.h"

namespace halvoy::test {

// Fills records before a call, so that what a module leaves alone shows.
inline constexpr unsigned char kUntouched = 0xA5;

// A data file a module is given, for a table of cases.
struct TFileCase {
  const char* what;
  std::string contents;
  mode_t mode;
};

// A line of the login module's user file (HLVUsers.txt), the hash made by python's hashlib; few
// iterations keep the tests quick.
std::string UserFileLine(const std::string& id, const std::string& name, const std::string& password,
                         int iterations = 1000);

// HLV2000_DRIVES names a fresh root (C:\Windows, C:\HLV2000\Exe with the modules) until the end
// of the scope.
class TSuiteBed {
 public:
  TSuiteBed();
  TSuiteBed(const TSuiteBed&) = delete;
  TSuiteBed& operator=(const TSuiteBed&) = delete;
  ~TSuiteBed();

  const std::filesystem::path& Root() const { return folder_.Path(); }
  std::filesystem::path WindowsFile(const std::string& name) const;
  // Writes the file into the Windows folder with the mode.
  void WriteWindowsFile(const std::string& name, const std::string& contents, mode_t mode = 0600) const;

 private:
  TempFolder folder_;
  std::string savedRoot_;
  bool hadRoot_ = false;
};

// A module loaded by its Windows name from the Exe folder ("C:\HLV2000\Exe\" + name), freed at the
// end of the scope.
class TModule {
 public:
  explicit TModule(const std::string& dllName);
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;
  ~TModule();

  bool Loaded() const { return module_ != nullptr; }
  template <typename T>
  T Entry(const char* name) const {
    return reinterpret_cast<T>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

}  // namespace halvoy::test
