/*
 * Feeds TPgBytesProvider hand-built bytes to check that values are read in network byte order and
 * that a read beyond the end raises EConvertError. The first test takes every field from one
 * provider, so each read starts where the last one stopped and a wrong width upsets those after
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/base/Encoding.h"
#include "PostgreSql/protocol/PgBytesProvider.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

TEST(PgBytesProvider, NumbersAndTextsReadInWireOrder) {
  // The explicit lengths 8 and 3 keep the zero bytes, at which a plain literal would end.
  const std::string bytes = std::string("\x01\x02\xFF\xFE\x00\x00\x01\x00", 8) + std::string("ab\0", 3) +
                            "\xED\x95\x9C\x63";  // U+D55C, "c"
  TPgBytesProvider provider(bytes, Encoding::UTF8());
  EXPECT_EQ(provider.ReadWord(), 0x0102);
  EXPECT_EQ(provider.ReadInt16(), -2);
  EXPECT_EQ(provider.ReadInt32(), 256);
  EXPECT_EQ(provider.ReadString(), "ab");
  // UTF-16 into a caller's buffer: the count is of bytes, as every provider gives it.
  WideChar wide[4] = {};
  // Four UTF-8 bytes, three for U+D55C and one for "c", become two UTF-16 units, again 4 bytes.
  EXPECT_EQ(provider.ReadWideStringToBuffer(wide, 4, true), 4);
  EXPECT_EQ(WideString(wide), u"\uD55Cc");
  EXPECT_EQ(provider.Left(), 0u);
}

TEST(PgBytesProvider, AReadPastTheBytesIsADamagedValue) {
  const std::string bytes("\x01\x02\x03", 3);
  const std::function<void(TPgBytesProvider&)> reads[] = {
      [](TPgBytesProvider& p) { p.ReadInt32(); },
      [](TPgBytesProvider& p) { p.ReadInt64(); },
      [](TPgBytesProvider& p) { p.ReadDouble(); },
      [](TPgBytesProvider& p) { p.ReadStringLen(4); },
      [](TPgBytesProvider& p) { p.ReadStringLen(-2); },
      [](TPgBytesProvider& p) { p.ReadString(); },  // no zero byte
      [](TPgBytesProvider& p) {
        Integer length = -1;
        p.ReadBytesUntilZero(length);
      },
      [](TPgBytesProvider& p) {
        Byte out[8];
        p.ReadBytes(out, 0, 4);
      },
  };
  for (size_t i = 0; i < std::size(reads); ++i) {
    // A new provider for each read, so none depends on where a failed one stopped.
    TPgBytesProvider provider(bytes, Encoding::Default());
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { reads[i](provider); }), "Invalid ROW string") << i;
  }
}

}  // namespace
}  // namespace halvoy
