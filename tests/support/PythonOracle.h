// python3 as an independent oracle.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

// Runs the python3 script with the lines on standard input; returns its output lines. An
// exit status other than 0 fails the calling test (the output then holds the error).
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input);

}  // namespace halvoy::test
