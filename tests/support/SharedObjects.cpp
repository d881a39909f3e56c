/*
 * Scoped helpers create a folder or change the working folder and undo it in their destructors,
 * while BuildSharedObject hands C source to the system compiler.
 */
#include "tests/support/SharedObjects.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>

namespace halvoy::test {

TempFolder::TempFolder() {
  char pattern[] = "/tmp/halvoy-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder";
    return;
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The path is empty when creation failed, and the error code keeps the destructor from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

bool BuildSharedObject(const std::filesystem::path& file, const std::string& cSource) {
  const std::filesystem::path source = file.string() + ".c";
  // The unnamed stream closes at the end of this statement, so the compiler finds the source
  // complete.
  std::ofstream(source) << cSource;
  // Plain C without sanitizers: the module must load into any process.
  const std::string command = "cc -shared -fPIC -o '" + file.string() + "' '" + source.string() + "'";
  const bool built = std::system(command.c_str()) == 0;
  // The source goes whether or not it compiled.
  std::filesystem::remove(source);
  if (!built) ADD_FAILURE() << "failed: " << command;
  return built;
}

CurrentFolderScope::CurrentFolderScope(const std::filesystem::path& folder)
    : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

CurrentFolderScope::~CurrentFolderScope() {
  std::error_code error;
  std::filesystem::current_path(saved_, error);
}

}  // namespace halvoy::test
