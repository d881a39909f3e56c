// Test helper: the message of the exception of class E that a call raises.
#pragma once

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

}  // namespace halvoy::test
