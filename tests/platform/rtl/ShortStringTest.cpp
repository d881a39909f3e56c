/*
 * Checks strings of a fixed capacity in bytes that hold code page 949 text. Most cases go through
 * Cut, which assigns a text to a short string of N bytes and reads back what was kept. The rest
 * compare the raw record with its expected bytes and read a record whose length byte is wrong.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/ShortString.h"

namespace halvoy {
namespace {

// Code page 949 bytes of UTF-8 test text.
std::string Cp(const char* utf8) { return Utf8ToAnsi(utf8); }

template <std::size_t N>
std::string Cut(const std::string& text) {
  ShortString<N> s{};
  s = text;
  return s.Str();
}

// Cut<3> of B0A1 B3AA has room for B0 A1 B3, but B3 is a lead byte whose trail no longer fits, so
// two bytes remain.
TEST(ShortStringTest, AssignmentCutsWithoutSplittingADoubleByteCharacter) {
  const std::string ganada = Cp("가나다");  // B0A1 B3AA B4D9
  ASSERT_EQ(ganada.size(), 6u);
  const std::string letterTrail = "\x81\x41";  // one character whose trail byte is 'A'
  const struct {
    const char* name;
    std::string got, expected;
  } cases[] = {
      {"empty", Cut<3>(""), ""},
      {"fits", Cut<6>(ganada), ganada},
      {"cut inside the second character", Cut<3>(ganada), Cp("가")},
      {"cut after the second character", Cut<4>(ganada), Cp("가나")},
      {"cut inside the third character", Cut<5>(ganada), Cp("가나")},
      {"lead byte in the last place is dropped", Cut<2>("a" + ganada), "a"},
      {"ASCII before Korean", Cut<4>("abc" + Cp("홍길동")), "abc"},
      {"ASCII is cut anywhere", Cut<2>("abc"), "ab"},
      {"a trail byte that is a letter stays with its lead", Cut<1>(letterTrail + "x"), ""},
      {"a lone lead byte at the end is one byte", Cut<3>("ab\xB0"), "ab\xB0"},
      {"Korean name into a single byte", Cut<1>(Cp("김")), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  // The 128 syllables take 256 bytes; a plain cut at 255 would keep half of the last one.
  std::string korean;
  for (int i = 0; i < 128; ++i) korean += Cp("한");
  EXPECT_EQ(Cut<255>(korean).size(), 254u) << "128 syllables into 255 bytes keep 127";
  EXPECT_EQ(Cut<255>(std::string(300, 'u')), std::string(255, 'u')) << "a 300-character user ID";
}

TEST(ShortStringTest, RecordBytesAreLengthAndTextThenZeros) {
  // The first text fills all eight bytes, so leftovers would show up in the comparison of the
  // whole record.
  ShortString<8> s{};
  s = "password";
  s = Cp("가a");
  const unsigned char expected[9] = {3, 0xB0, 0xA1, 'a', 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&s, expected, sizeof expected), 0) << "an older, longer text must not linger";
  EXPECT_EQ(ShortString<8>::Of("abc").Str(), "abc");
}

TEST(ShortStringTest, ADamagedLengthByteNeverReadsPastTheText) {
  ShortString<4> s{};
  s = "abcd";
  // The length claims 200 bytes where four exist, so Str has to stop at the capacity.
  s.Length = 200;
  EXPECT_EQ(s.Str(), "abcd");
}

}  // namespace
}  // namespace halvoy
