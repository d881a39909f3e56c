// The modules export their entry points under the C names the program looks up; everything
// else in them stays hidden.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>

#include "platform/suite/SuiteFiles.h"

#define HALVOY_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace halvoy {

// Runs an entry point's body. Nothing thrown inside (no memory, a conversion that fails) may
// unwind into the program's C call: it is logged, and the entry answers as for a refusal (zero,
// or nothing for an entry without a result).
template <typename Body>
auto GuardedEntry(std::string_view module, Body body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& error) {
    try {
      SuiteLog(module, String("refused after an error: ") + error.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      SuiteLog(module, "refused after an unknown error");
    } catch (...) {
    }
  }
  if constexpr (!std::is_void_v<decltype(body())>) return {};
}

}  // namespace halvoy
