// Independent oracles run as programs (python3, psql): run a command and read back its output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestEnv.h"  // ShellQuote, CommandOutput

namespace halvoy::test {

// Standard output of a shell command (its errors go to ours); a failing command fails the
// calling test (ADD_FAILURE, with what it printed) and gives "".
std::string RunCommand(const std::string& command);

// Standard output of python3 running the script; empty (and a test failure) when it fails.
std::string RunPython(const std::string& script);

// Runs the python3 script with the lines on standard input; returns its output lines. An
// exit status other than 0 fails the calling test (the output then holds the error).
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input);

// The output split into lines, each split at blanks.
std::vector<std::vector<std::string>> PythonRows(const std::string& script);

// "c7d1" -> the bytes C7 D1, and back.
std::string FromHex(const std::string& hex);
std::string ToHex(std::string_view bytes);

}  // namespace halvoy::test
