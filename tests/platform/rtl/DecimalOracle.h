// python3 (decimal, fractions) as the oracle of the decimal tests, and their shared fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/FormatSettings.h"
#include "tests/support/PythonOracle.h"

namespace halvoy::test {

// Restores the process-wide format settings that a test changed.
class SettingsRestoringTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetFormatSettings(); }
};

}  // namespace halvoy::test
