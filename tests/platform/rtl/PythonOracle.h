// Runs python3 as an independent oracle and reads back its output.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

// Standard output of python3 running the script; empty (and a test failure) when it fails.
std::string RunPython(const std::string& script);

// The output split into lines, each split at blanks.
std::vector<std::vector<std::string>> PythonRows(const std::string& script);

// "c7d1" -> the bytes C7 D1.
std::string FromHex(const std::string& hex);

}  // namespace halvoy::test
