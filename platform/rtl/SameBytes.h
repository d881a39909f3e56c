// Byte equality of short strings without a call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Whether a and b hold the same bytes, as a == b tells. An open compares each column's name with
// itself several times over (kept descriptions, unique names, definitions), where a call to
// memcmp for a few bytes costs more than the comparison: up to 16 bytes are read as two words
// each, overlapping.
inline bool SameBytes(std::string_view a, std::string_view b) noexcept {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (size > 16) return std::memcmp(x, y, size) == 0;
  if (size >= 8)
    return LoadUnaligned<std::uint64_t>(x) == LoadUnaligned<std::uint64_t>(y) &&
           LoadUnaligned<std::uint64_t>(x + size - 8) == LoadUnaligned<std::uint64_t>(y + size - 8);
  if (size >= 4)
    return LoadUnaligned<std::uint32_t>(x) == LoadUnaligned<std::uint32_t>(y) &&
           LoadUnaligned<std::uint32_t>(x + size - 4) == LoadUnaligned<std::uint32_t>(y + size - 4);
  for (std::size_t i = 0; i < size; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace halvoy
