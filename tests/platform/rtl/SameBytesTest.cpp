#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/rtl/SameBytes.h"

namespace halvoy {
namespace {

// Every size up to past the word reads, from every offset of a buffer (unaligned reads): equal
// bytes are the same, and a change of any bit at any place, or one byte less, is not, as == tells.
TEST(SameBytes, AgreesWithEqualityAtEveryPlaceAndSize) {
  std::string buffer;
  for (int i = 0; i < 64; ++i) buffer.push_back(static_cast<char>(i * 37 + 1));
  buffer[5] = '\0';
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t size = 0; size <= 40; ++size) {
      const std::string_view a(buffer.data() + offset, size);
      std::string b(a);
      EXPECT_TRUE(SameBytes(a, b)) << offset << ' ' << size;
      if (size > 0) EXPECT_FALSE(SameBytes(a, a.substr(0, size - 1))) << offset << ' ' << size;
      for (std::size_t at = 0; at < size; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
          b[at] = static_cast<char>(b[at] ^ (1 << bit));
          EXPECT_EQ(SameBytes(a, b), a == b) << offset << ' ' << size << ' ' << at << ' ' << bit;
          b[at] = static_cast<char>(b[at] ^ (1 << bit));
        }
      }
    }
  }
}

}  // namespace
}  // namespace halvoy
