// python3 (decimal, fractions) as the oracle of the decimal tests, and their shared fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatSettings.h"

namespace halvoy::test {

// Restores the process-wide format settings that a test changed.
class SettingsRestoringTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetFormatSettings(); }
};

// Runs the python3 script with the lines on standard input; returns its output lines. An
// exit status other than 0 fails the calling test (the output then holds the error).
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input);

}  // namespace halvoy::test
