// python3 as an independent oracle: a script run with bytes on its standard input.
#pragma once

#include <string>

namespace halvoy::test {

// Standard output of python3 running script with input on standard input. A failing script
// fails the calling test (ADD_FAILURE) and gives "".
std::string RunPython(const std::string& script, const std::string& input = "");

// Bytes as lower-case hexadecimal text and back.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

}  // namespace halvoy::test
