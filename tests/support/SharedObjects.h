// Small shared objects that tests compile at run time, in temporary folders.
#pragma once

#include <filesystem>
#include <string>

namespace halvoy::test {

// A fresh folder under /tmp, removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Compiles the C source into the shared object at file; false (and a test failure) when the
// compiler fails.
bool BuildSharedObject(const std::filesystem::path& file, const std::string& cSource);

// Works in folder until the end of the scope.
class CurrentFolderScope {
 public:
  explicit CurrentFolderScope(const std::filesystem::path& folder);
  CurrentFolderScope(const CurrentFolderScope&) = delete;
  CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;
  ~CurrentFolderScope();

 private:
  std::filesystem::path saved_;
};

}  // namespace halvoy::test
