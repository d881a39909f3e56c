// Helpers of the OS layer's tests: a drives root of the test's own and whole-file reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/EnvScope.h"
#include "tests/support/SharedObjects.h"

namespace halvoy::test {

// HLV2000_DRIVES names a fresh folder until the end of the scope.
class DrivesRootScope {
 public:
  DrivesRootScope() = default;
  DrivesRootScope(const DrivesRootScope&) = delete;
  DrivesRootScope& operator=(const DrivesRootScope&) = delete;
  const std::filesystem::path& Root() const { return folder_.Path(); }

 private:
  TempFolder folder_;
  TEnvScope root_{"HLV2000_DRIVES", folder_.Path().c_str()};
};

inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace halvoy::test
