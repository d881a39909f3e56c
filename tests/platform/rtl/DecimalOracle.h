// Outside oracles for the decimal tests: python3 (decimal, fractions) and psql.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

// Runs the python3 script with the lines on standard input; returns its output lines. An
// exit status other than 0 fails the calling test (the output then holds the error).
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input);

// Runs SQL through psql against the test bed's server (unaligned, tuples only).
std::vector<std::string> RunPsql(const std::string& sql);

}  // namespace halvoy::test
