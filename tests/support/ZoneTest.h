// Test fixture: switches the C library's TZ for one test, re-reads the time-zone record, and
// puts the previous zone back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Common/base/DalFunctions.h"

namespace halvoy::test {

class ZoneSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    GetUtcOffsetMinutes();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    GetUtcOffsetMinutes();
  }

 private:
  bool had_tz_ = false;
  std::string saved_tz_;
};

}  // namespace halvoy::test
