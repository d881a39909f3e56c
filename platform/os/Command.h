// Running another program and reading what it prints.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Runs arguments[0] (looked up on PATH when it names no folder) with the arguments as they are,
// no shell between, its input and error output on /dev/null; its standard output goes to output
// when given. The exit code, or -1 when it could not be started or was ended by a signal.
int RunCommand(const std::vector<String>& arguments, std::string* output = nullptr);

}  // namespace halvoy
