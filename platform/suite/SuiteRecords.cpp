/*
 * Fills a fixed-size short string, cutting what does not fit.
 */
#include "platform/suite/SuiteRecords.h"

#include <cstring>

#include "platform/rtl/AnsiStrings.h"

namespace halvoy {

void TShortString255::Assign(std::string_view text) {
  const std::size_t length = AnsiCutLength(text, sizeof(Text));
  Length = static_cast<Byte>(length);
  std::memcpy(Text, text.data(), length);
  // A shorter text leaves no rest of a longer one.
  std::memset(Text + length, 0, sizeof(Text) - length);
}

}  // namespace halvoy
