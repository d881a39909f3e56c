// Outside oracles for the decimal tests (python3's decimal and fractions, psql) and their
// shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatSettings.h"
#include "RtlTypes.h"

namespace halvoy::test {

// "<class>: <message>" of the exception the action raises, or "no exception".
String ErrorOf(void (*action)());

// Restores the process-wide format settings that a test changed.
class SettingsRestoringTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetFormatSettings(); }
};

// Runs the python3 script with the lines on standard input; returns its output lines. An
// exit status other than 0 fails the calling test (the output then holds the error).
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input);

// Runs SQL through psql against the test bed's server (unaligned, tuples only).
std::vector<std::string> RunPsql(const std::string& sql);

}  // namespace halvoy::test
