/*
 * Gives a test its own drives root and loads suite modules from it by Windows path. TSuiteBed
 * points HLV2000_DRIVES at its folder, so create it before any TModule that should load from
 * there. The variable is shared by the whole process, so beds that overlap must end in reverse
 * order, each putting back the value it found.
 */
#include "tests/platform/suite/SuiteBed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/os/Drives.h"
#include "tests/support/PythonOracle.h"

namespace halvoy::test {

namespace {

constexpr const char* kModules[] = {"HLVSConst.so", "HLVResource.so", "HLVCheckImpl.so", "HLVCrypto.so",
                                    "HD432.so"};

}  // namespace

std::string UserFileLine(const std::string& id, const std::string& name, const std::string& password,
                         int iterations) {
  const std::string salt = "00112233445566778899aabbccddeeff";
  // The password goes into the script as hex, so quotes or non-ASCII bytes in it cannot break the
  // Python literal.
  const std::string hash = RunPython(
      "import hashlib, sys\n"
      "print(hashlib.pbkdf2_hmac('sha256', bytes.fromhex('" +
      ToHex(password) + "'), bytes.fromhex('" + salt + "'), " + std::to_string(iterations) + ").hex())\n");
  // A SHA-256 result is 32 bytes, so 64 hex digits; the cut drops the newline that print adds.
  return id + ":" + name + ":" + std::to_string(iterations) + ":" + salt + ":" + hash.substr(0, 64) + "\n";
}

TSuiteBed::TSuiteBed() {
  // A variable set to empty still counts as set, which savedRoot_ alone could not tell from an
  // unset one.
  if (const char* root = std::getenv("HLV2000_DRIVES")) {
    hadRoot_ = true;
    savedRoot_ = root;
  }
  setenv("HLV2000_DRIVES", Root().c_str(), 1);
  std::filesystem::create_directories(Root() / "C" / "Windows");
  const std::filesystem::path exe = Root() / "C" / "HLV2000" / "Exe";
  std::filesystem::create_directories(exe);
  std::filesystem::create_directories(Root() / "C" / "HLV2000" / "Tool");
  std::filesystem::create_directories(Root() / "C" / "HLV2000" / "Log");
  for (const char* module : kModules) {
    std::filesystem::create_symlink(std::filesystem::path(HALVOY_SUITE_MODULE_DIR) / module, exe / module);
  }
}

TSuiteBed::~TSuiteBed() {
  if (hadRoot_) {
    setenv("HLV2000_DRIVES", savedRoot_.c_str(), 1);
  } else {
    unsetenv("HLV2000_DRIVES");
  }
}

std::filesystem::path TSuiteBed::WindowsFile(const std::string& name) const {
  return Root() / "C" / "Windows" / name;
}

void TSuiteBed::WriteWindowsFile(const std::string& name, const std::string& contents, mode_t mode) const {
  const std::filesystem::path file = WindowsFile(name);
  // The temporary stream closes at the end of this statement, so the contents are written before
  // chmod, even for a read-only mode.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
}

TModule::TModule(const std::string& dllName)
    : module_(LoadLibrary(DrivePath("C:\\HLV2000\\Exe\\" + dllName))) {}

TModule::~TModule() {
  if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace halvoy::test
