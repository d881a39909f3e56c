// Test helper: the text of the assertion a call raises. One shared definition, so test files
// compiled together in one unit do not each bring an overload of their own.
#pragma once

#include <string>

#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {

// The assertion's message without the place it names; "<none>" when nothing is raised.
template <class F>
std::string AssertionOf(F&& call) {
  return AssertionText(RaisedMessage<EAssertionFailed>(call));
}

}  // namespace halvoy::test
