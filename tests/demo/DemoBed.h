// The demo database of the test bed's server and the script that loads it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "platform/rtl/Object.h"

namespace halvoy::test {

// The database the demo is loaded into: $HLV2000_DEMO_DB, else "hlv2000".
std::string DemoDatabase();

// Runs scripts/demo-db for that database with the drives root given; true when it went through
// (a failure fails the calling test with the script's output).
bool RunDemoDb(const std::filesystem::path& drives);

// The version of the demo files of this checkout, as scripts/demo-db --version prints it.
std::string DemoVersion();

// Loads the demo unless the database holds the current version; one of another version is dropped
// first. False (with a test failure) when the load fails.
bool LoadDemoUnlessCurrent();

// LoadDemoUnlessCurrent, once per process; then the option rows (FOPTION) are put back as the demo
// seeds them, so each case starts from the seed's options.
bool EnsureDemoLoaded();

// A connection to the demo database as the program makes it: the role "hlv" with its password,
// through the PostgreSQL provider.
TOwned<TOmniConnection> ConnectDemo();

// Runs a statement that returns no rows.
void Execute(TCustomDAConnection* connection, const String& sql);

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvoy::test
