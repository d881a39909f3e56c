// python3 as an independent oracle: runs a script and reads back its output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvoy::test {

// Standard output of python3 running the script; empty (and a test failure) when it fails.
std::string RunPython(const std::string& script);

// The output split into lines, each split at blanks.
std::vector<std::vector<std::string>> PythonRows(const std::string& script);

// "c7d1" -> the bytes C7 D1, and back.
std::string FromHex(const std::string& hex);
std::string ToHex(std::string_view bytes);

}  // namespace halvoy::test
