// Short strings as the suite's modules lay them out in their records: one length byte and N bytes
// of code page 949 text, no terminator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// A plain byte record (value-initialise it: ShortString<255> s{}), so records that hold it stay
// trivially copyable and keep their exact size. Assignment cuts the text to N bytes without
// splitting a double-byte character and zeroes the bytes past it, so no older text lingers there.
// Reading never goes past N bytes, whatever the length byte of a damaged record says.
template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 bytes");

  Byte Length;
  char Data[N];

  void Assign(std::string_view text) noexcept {
    const std::size_t length = AnsiCutLength(text, N);
    std::memcpy(Data, text.data(), length);
    std::memset(Data + length, 0, N - length);
    Length = static_cast<Byte>(length);
  }
  ShortString& operator=(std::string_view text) noexcept {
    Assign(text);
    return *this;
  }
  String Str() const { return String(Data, std::min<std::size_t>(Length, N)); }

  static ShortString Of(std::string_view text) noexcept {
    ShortString result{};
    result.Assign(text);
    return result;
  }
};

static_assert(sizeof(ShortString<255>) == 256 && alignof(ShortString<255>) == 1);
static_assert(std::is_trivial_v<ShortString<255>> && std::is_standard_layout_v<ShortString<255>>);

}  // namespace halvoy
