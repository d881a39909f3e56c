// Test helpers: the message of the exception of class E that a call raises, and an assertion's
// message without the place it names.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace halvoy::test {

// "<none>" when nothing is raised; "<other: ...>" for an exception of another class.
template <class E, class F>
std::string RaisedMessage(F&& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("<other: ") + e.what() + ">";
  }
  return "<none>";
}

// The message without the " (unit, line n)" of an assertion.
inline std::string AssertionText(const std::string& message) {
  const std::size_t at = message.rfind(" (");
  return at == std::string::npos ? message : message.substr(0, at);
}

}  // namespace halvoy::test
