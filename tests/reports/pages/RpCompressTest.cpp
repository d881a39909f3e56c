#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "reports/pages/RpCompress.h"
#include "reports/pages/RpPagesConsts.h"

namespace halvoy {
namespace {

std::string Compress(const std::string& plain) {
  TStringStream coded;
  TRpCompress compressor(&coded, true);
  for (char c : plain) compressor.Encode(static_cast<Byte>(c));
  compressor.Flush();
  return coded.DataString();
}

std::string Decompress(const std::string& coded, std::size_t length) {
  TStringStream in(coded);
  TRpCompress decoder(&in, false);
  std::string plain;
  for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>(decoder.Decode());
  return plain;
}

TEST(RpCompressTest, ThreeLettersGiveThePublishedBytesAndComeBack) {
  EXPECT_EQ(Compress("abc"), std::string("\x46\x3D\x01", 3));
  EXPECT_EQ(Decompress(std::string("\x46\x3D\x01", 3), 3), "abc");
}

// The destructor writes the pending bits as Flush does.
TEST(RpCompressTest, DestroyingTheCoderFlushesTheLastByte) {
  TStringStream coded;
  {
    TRpCompress compressor(&coded, true);
    for (char c : std::string("abc")) compressor.Encode(static_cast<Byte>(c));
  }
  EXPECT_EQ(coded.DataString(), std::string("\x46\x3D\x01", 3));
}

TEST(RpCompressTest, RandomDataRoundTrips) {
  std::mt19937 random(64);
  struct TCase {
    const char* what;
    std::string plain;
  };
  std::string uniform(7268, '\0');
  for (char& c : uniform) c = static_cast<char>(random() & 0xFF);
  std::string skewed(20000, '\0');
  for (char& c : skewed) c = static_cast<char>(random() % 7 == 0 ? random() & 0xFF : 'x' + random() % 3);
  const TCase cases[] = {
      {"empty", ""},
      {"byte 255 alone", std::string(1, '\xFF')},
      {"only byte 255", std::string(3000, '\xFF')},
      {"every byte value",
       [] {
         std::string s;
         for (int i = 255; i >= 0; --i) s += static_cast<char>(i);
         return s;
       }()},
      {"uniform random", uniform},
      {"skewed random", skewed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string coded = Compress(c.plain);
    EXPECT_EQ(Decompress(coded, c.plain.size()), c.plain);
    if (c.plain == skewed) {
      EXPECT_LT(coded.size(), c.plain.size() / 2);
    }
  }
}

TEST(RpCompressTest, DecodingPastTheDataIsAnError) {
  const std::string coded = Compress("abc");
  try {
    Decompress(coded, 20);
    FAIL() << "decoded past the data";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), SRpCompressedDataEnds);
  }
}

// Leaf 512 of the first tree lies eight steps left of the root and then right: no byte has it.
TEST(RpCompressTest, TheCodeOfNoByteIsDamage) {
  try {
    Decompress(std::string("\x00\x01", 2), 1);
    FAIL() << "decoded a byte from the code of no byte";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), SRpCompressedDataDamaged);
  }
}

}  // namespace
}  // namespace halvoy
