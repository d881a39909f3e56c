// Runs a window's handler for the event loop.
#pragma once

#include <exception>
#include <type_traits>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

// An error that reaches the runner is shown as the application shows errors, since it cannot pass
// through the event loop; the event then counts as handled. A handler that answers whether it took
// the event gives that answer back.
template <class F>
bool RunEventHandler(F&& handler) {
  try {
    if constexpr (std::is_void_v<decltype(handler())>) {
      handler();
      return true;
    } else {
      return handler();
    }
  } catch (const std::exception&) {
    HandleException(nullptr);
    return true;
  }
}

}  // namespace halvoy
