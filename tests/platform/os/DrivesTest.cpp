/*
 * Checks how Windows paths map to host paths below a drives root, which comes from HLV2000_DRIVES
 * or, without it, from the home folder. The fixture sets the variable before each test and
 * restores its earlier state afterwards, so that no test depends on the caller's environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/os/Drives.h"

namespace halvoy {
namespace {

class DrivesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HLV2000_DRIVES");
    // Unset and set but empty are different states, and had_ lets TearDown restore either. The
    // text is copied because setenv may invalidate the pointer from getenv.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("HLV2000_DRIVES", "/tmp/run/drives/", 1);
  }
  void TearDown() override {
    if (had_) {
      setenv("HLV2000_DRIVES", old_.c_str(), 1);
    } else {
      unsetenv("HLV2000_DRIVES");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(DrivesTest, WindowsPathsMapIntoTheDrivesRoot) {
  // ".." stops at the drive's folder: "C:\..\..\etc\passwd" gives C/etc/passwd below the root.
  const struct {
    const char* windows;
    const char* expected;
  } cases[] = {
      {"C:\\HLV2000\\Exe", "/tmp/run/drives/C/HLV2000/Exe"},
      {"d:\\HLV2000\\Log\\", "/tmp/run/drives/D/HLV2000/Log/"},
      {"C:\\", "/tmp/run/drives/C/"},
      {"C:", "/tmp/run/drives/C"},
      {"E:relative", "/tmp/run/drives/E/relative"},
      {"C:\\HLV2000\\..\\Windows\\.\\HLV2000.ini", "/tmp/run/drives/C/Windows/HLV2000.ini"},
      {"C:\\..\\..\\etc\\passwd", "/tmp/run/drives/C/etc/passwd"},
      {"c:..\\..", "/tmp/run/drives/C/"},
      {"C:\\HLV2000\\Log\\..\\..\\..\\..\\", "/tmp/run/drives/C/"},
      {"D:\\a\\\\b\\.", "/tmp/run/drives/D/a/b"},
      {"HLV2000.ini", "HLV2000.ini"},
      {"Sub\\File.ini", "Sub/File.ini"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DrivePath(c.windows), c.expected) << c.windows;
  EXPECT_EQ(DrivesRoot(), "/tmp/run/drives");
  EXPECT_EQ(WindowsFolder(), "/tmp/run/drives/C/Windows");
}

TEST_F(DrivesTest, WithoutTheVariableTheRootIsInTheHomeFolder) {
  unsetenv("HLV2000_DRIVES");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(DrivesRoot(), std::string(home) + "/.local/share/hlv2000/drives");
}

}  // namespace
}  // namespace halvoy
