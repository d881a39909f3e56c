// Commands run from Qt's event handlers, which an exception must not leave.
#pragma once

#include "platform/rtl/Exceptions.h"

namespace halvoy {

// Runs the command; whatever it raises goes to the application's HandleException.
template <class F>
void Guarded(F&& command) {
  try {
    command();
  } catch (...) {
    HandleException(nullptr);
  }
}

}  // namespace halvoy
