#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/Streams.h"
#include "reports/document/RpXDecoders.h"
#include "tests/reports/document/LzwTestEncoder.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

std::string Hex(const String& text) {
  TStringStream bytes;
  HexToBytes(text, bytes);
  return bytes.DataString();
}

// The decoded bytes and the message of the damage ("" when none).
std::pair<std::string, std::string> Lzw(const std::string& coded, Int64 maxOutput = kRpXMaxPictureBytes) {
  TStringStream input(coded);
  TStringStream output;
  std::string damage;
  try {
    LZWDecode(input, output, maxOutput);
  } catch (const EReadError& e) {
    damage = e.Message();
  }
  return {output.DataString(), damage};
}

TEST(RpXDecodersTest, HexDigitsArePairedAndOthersSkipped) {
  const std::pair<const char*, std::string> cases[] = {
      {"4a4B", "\x44"},  // lower-case digits are not digits; the lone B is left over
      {"4A4B", "\x4A\x4B"},   {"", ""},         {"F", ""}, {"FF00 7f\r\n80", std::string("\xFF\x00\x78", 3)},
      {"0A1b2C", "\x0A\x12"}, {"G0H1", "\x01"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Hex(text), bytes) << text;
}

TEST(RpXDecodersTest, ColoursHaveRedInTheLowByte) {
  const std::pair<const char*, TColor> cases[] = {
      {"0000FF", 0xFF0000},                                                            // blue
      {"FF0000", 0x0000FF},                                                            // red
      {"00ff00", 0x00FF00}, {"12345", clWhite}, {"", clWhite}, {"#AbCdEf", 0xEFCDAB},  // the last six count
      {"GG0000", 0x110},                                                               // 'g' counts as 16
  };
  for (const auto& [text, colour] : cases) EXPECT_EQ(ParseColor(text), colour) << text;
}

TEST(RpXDecodersTest, LzwCodesDecode) {
  // A B, then the entry the second code completed (AB), then the end.
  EXPECT_EQ(Lzw(test::PackCodes({{65, 9}, {66, 9}, {258, 9}, {257, 9}})),
            std::make_pair(std::string("ABAB"), std::string()));
  // A code naming the entry its own predecessor opened: A, then AA.
  EXPECT_EQ(Lzw(test::PackCodes({{65, 9}, {258, 9}, {257, 9}})).first, "AAA");
  // A clear starts the table again.
  EXPECT_EQ(Lzw(test::PackCodes({{65, 9}, {66, 9}, {256, 9}, {67, 9}, {258, 9}, {257, 9}})).first, "ABCCC");
  EXPECT_EQ(Lzw(test::PackCodes({{257, 9}})).first, "");
}

TEST(RpXDecodersTest, DamagedLzwStreamsStopWithWhatWasDecoded) {
  struct Case {
    const char* what;
    std::string coded;
    std::string decoded;
    std::string damage;
  };
  const Case cases[] = {
      {"empty", "", "", "LZWDecode: End of stream"},
      {"no end code", test::PackCodes({{65, 9}, {66, 9}}), "AB", "LZWDecode: End of stream"},
      {"a code half there", test::PackCodes({{65, 9}, {66, 9}, {258, 9}, {257, 9}}).substr(0, 3), "AB",
       "LZWDecode: End of stream"},
      {"a code before its entry", test::PackCodes({{65, 9}, {259, 9}, {257, 9}}), "A",
       "LZWDecode: code>=idxCodeTable"},
      {"a first code past the bytes", test::PackCodes({{258, 9}, {257, 9}}), "",
       "LZWDecode: code>=idxCodeTable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lzw(c.coded), std::make_pair(c.decoded, c.damage)) << c.what;
  }
}

// Each code names the entry its predecessor opened, one byte longer each time: a handful of
// codes for A, AA, AAA, AAAA. The output stops before the code that would pass the limit.
TEST(RpXDecodersTest, LzwOutputIsBounded) {
  const std::string coded = test::PackCodes({{65, 9}, {258, 9}, {259, 9}, {260, 9}, {257, 9}});
  EXPECT_EQ(Lzw(coded, 10), std::make_pair(std::string(10, 'A'), std::string()));
  EXPECT_EQ(Lzw(coded, 9), std::make_pair(std::string(6, 'A'), std::string("LZWDecode: output too large")));
  EXPECT_EQ(Lzw(coded, 0), std::make_pair(std::string(), std::string("LZWDecode: output too large")));
}

std::string RandomBytes(std::size_t count, int range) {
  std::string data;
  for (std::size_t i = 0; i < count; ++i) data.push_back(static_cast<char>(Random(range)));
  return data;
}

// The writer clears the table when it is full: the last code on a full table opens nothing and
// the clear follows. Random bytes fill the table several times over.
TEST(RpXDecodersTest, LzwRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string samples[] = {"",
                                 "A",
                                 "ABABABABABABA",
                                 std::string(100000, 'x'),
                                 all,
                                 RandomBytes(30000, 256),
                                 RandomBytes(200000, 4)};
  for (const std::string& data : samples) {
    const auto [decoded, damage] = Lzw(test::LzwEncode(data));
    EXPECT_EQ(damage, "") << data.size();
    EXPECT_EQ(decoded == data, true) << data.size();
  }
}

// Codes that go on without a clear once the table is full would need entries past its end.
TEST(RpXDecodersTest, LzwCodesPastAFullTableAreRefused) {
  const std::string data = RandomBytes(30000, 256);
  const auto [decoded, damage] = Lzw(test::LzwEncode(data, false));
  EXPECT_EQ(damage, "LZWDecode: code table full without a clear code");
  ASSERT_GT(decoded.size(), 3000u);
  EXPECT_LT(decoded.size(), data.size());
  EXPECT_EQ(data.compare(0, decoded.size(), decoded), 0);
}

}  // namespace
}  // namespace halvoy
