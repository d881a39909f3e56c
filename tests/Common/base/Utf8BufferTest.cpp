// UTF-16 to UTF-8 buffers and back, against python's codecs, with exact-fit buffers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Common/base/DalFunctions.h"
#include "tests/support/PythonOracle.h"

namespace halvoy {
namespace {

std::string HexOfUnits(const WideString& text) {
  std::string bytes;
  for (const char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return test::ToHex(bytes);
}

// The inverse of HexOfUnits, again low byte first. The casts to unsigned char matter: where char
// is signed, a byte such as 0xD5 would be sign-extended and set the upper bits of the unit. An odd
// byte at the end is left out by the loop's bound.
WideString UnitsOfHex(const std::string& hex) {
  const std::string bytes = test::FromHex(hex);
  WideString text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  return text;
}

// Texts of ASCII, Latin, Hangul, CJK and astral characters, some with a lone surrogate.
std::vector<WideString> SampleTexts() {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(949);
  std::vector<WideString> texts = {u"",
                                   u"A",
                                   u"\u00E9",
                                   u"\uD55C",
                                   u"\U0001F600",
                                   u"a\U0001F600",
                                   u"\U0001F600a",
                                   WideString(1, char16_t{0xD800}),
                                   u"x" + WideString(1, char16_t{0xDC00}),
                                   u"\uD55C\uAE00"};
  for (int i = 0; i < 200; ++i) {
    WideString text;
    // Counts draws, not units: a draw of an astral character adds two units, so a text may be
    // longer than 11.
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      switch (random() % 6) {
        case 0: text += static_cast<char16_t>(0x20 + random() % 0x5F); break;
        // 0x80 to 0x77F, which all take two bytes in UTF-8; the Hangul and CJK ranges below take
        // three.
        case 1: text += static_cast<char16_t>(0x80 + random() % 0x700); break;
        case 2: text += static_cast<char16_t>(0xAC00 + random() % 11172); break;
        case 3: text += static_cast<char16_t>(0x4E00 + random() % 0x5000); break;
        case 4: {
          // Splits a code point above U+FFFF by hand into a surrogate pair. For U+1F600, c -
          // 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits 0xDE00.
          const char32_t c = 0x10000 + random() % 0xFFFFF;
          text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
          break;
        }
        default:
          // One draw in four here is a surrogate of either half. Two of them side by side may form
          // a valid pair, which python reads as one character too. The other draws add a genuine
          // U+FFFD, which has the same UTF-8 as a replaced surrogate.
          if (random() % 4 == 0)
            text += static_cast<char16_t>(0xD800 + random() % 0x800);  // lone
          else
            text += u'\uFFFD';
      }
    }
    texts.push_back(text);
  }
  return texts;
}

// UTF-8 of the whole text and of the text without its last character, lone surrogates as U+FFFD.
std::vector<std::string> PythonUtf8(const std::vector<WideString>& texts) {
  std::vector<std::string> input;
  for (const WideString& t : texts) input.push_back(HexOfUnits(t));
  // The decoder joins proper pairs into one code point and lets lone surrogates through, so the
  // substitution hits just the lone ones. As python's strings count code points, s[:-1] takes away
  // a whole astral character, not half a pair.
  return test::RunPython(
      "import sys, re\n"
      "for line in sys.stdin:\n"
      "    s = bytes.fromhex(line.strip()).decode('utf-16-le', 'surrogatepass')\n"
      "    s = re.sub('[\\ud800-\\udfff]', '\\ufffd', s)\n"
      "    print(s.encode('utf-8').hex(), s[:-1].encode('utf-8').hex())\n",
      input);
}

// The block has exactly destSize characters, so a write past the end lands outside the allocation.
// A positive result counts the terminator, hence the returned string ends in '\0'. A result of 0
// gives an empty string, which differs from the lone terminator of a result of 1.
std::string RunForward(Integer destSize, const WideString& text, Integer& result) {
  const std::unique_ptr<char[]> dest(new char[destSize > 0 ? destSize : 1]);
  result = UnicodeToUtf8Buffer(dest.get(), destSize, text.data(), static_cast<Integer>(text.size()));
  return result > 0 ? std::string(dest.get(), static_cast<std::size_t>(result)) : std::string();
}

// Tries three buffer sizes around the size that fits. For "a" and U+1F600, five bytes, the query
// answers 6. A buffer of 6 takes everything, one of 5 holds "a" and the terminator with result 2,
// and one of 4 gives 0, although "a" alone would fit.
TEST(Utf8Buffer, UnicodeToUtf8BufferAgreesWithPython) {
  const std::vector<WideString> texts = SampleTexts();
  const std::vector<std::string> rows = PythonUtf8(texts);
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const WideString& text = texts[i];
    const std::size_t blank = rows[i].find(' ');
    const std::string whole = test::FromHex(rows[i].substr(0, blank));
    const std::string shorter = test::FromHex(rows[i].substr(blank + 1));
    const auto size = static_cast<Integer>(whole.size());
    SCOPED_TRACE(HexOfUnits(text));

    EXPECT_EQ(UnicodeToUtf8Buffer(nullptr, 0, text.data(), static_cast<Integer>(text.size())), size + 1);
    Integer result = 0;
    // Room for the terminator: the whole text.
    EXPECT_EQ(RunForward(size + 1, text, result), whole + '\0');
    EXPECT_EQ(result, size + 1);
    if (size == 0) continue;
    // Exactly full: the last character gives way to the terminator, never half of it.
    EXPECT_EQ(RunForward(size, text, result), shorter + '\0');
    EXPECT_EQ(result, static_cast<Integer>(shorter.size()) + 1);
    // Too small: nothing converted.
    if (size > 1) {
      // For a text of one byte this buffer would have size 0, which the next test covers.
      EXPECT_EQ(RunForward(size - 1, text, result), "");
      EXPECT_EQ(result, 0);
    }
  }
}

TEST(Utf8Buffer, UnicodeToUtf8BufferWithoutBuffers) {
  char dest[4] = {'x', 'x', 'x', 'x'};
  // A missing source gives 0 even when the call asks for the size.
  EXPECT_EQ(UnicodeToUtf8Buffer(nullptr, 0, nullptr, 5), 0);
  EXPECT_EQ(UnicodeToUtf8Buffer(dest, 4, nullptr, 5), 0);
  // A destination that is present but has size 0 is not taken as a question for the size: the
  // result is 0 and nothing is written.
  EXPECT_EQ(UnicodeToUtf8Buffer(dest, 0, u"a", 1), 0);
  EXPECT_EQ(dest[0], 'x');
  EXPECT_EQ(UnicodeToUtf8Buffer(dest, 4, u"", 0), 1);
  EXPECT_EQ(dest[0], '\0');
  // A single three-byte character in a buffer of three: only the terminator remains.
  EXPECT_EQ(UnicodeToUtf8Buffer(dest, 3, u"\uD55C", 1), 1);
  EXPECT_EQ(dest[0], '\0');
}

// Valid, truncated and broken UTF-8; python decodes with one U+FFFD per maximal bad sequence.
std::vector<std::string> SampleUtf8() {
  std::vector<std::string> samples = {"",
                                      "A",
                                      "\xED\x95\x9C",
                                      "\xF0\x9F\x98\x80",
                                      "a\xF0\x9F\x98\x80",
                                      "\xED\x95",          // truncated
                                      "\xF0\x9F\x98",      // truncated four-byte form
                                      "\x80",              // a lone continuation byte
                                      "\xC0\xAF",          // overlong
                                      "\xED\xA0\x80",      // an encoded surrogate
                                      "\xF4\x90\x80\x80",  // beyond U+10FFFF
                                      "\xFF\xFE",
                                      "ab\xE2\x82"};
  std::mt19937 random(65001);
  const std::string pieces[] = {"a",    "\xC3\xA9", "\xEA\xB0\x80", "\xF0\x90\x8D\x88",
                                "\x80", "\xE2\x82", "\xF8"};
  for (int i = 0; i < 200; ++i) {
    std::string s;
    const int n = static_cast<int>(random() % 8);
    // Broken pieces can come only at positions 0, 3 and 6, so at least two whole characters follow
    // each before the next one. This shows whether the decoder finds its place again after an
    // error.
    for (int k = 0; k < n; ++k) s += pieces[random() % (k % 3 == 0 ? 7 : 4)];
    samples.push_back(s);
  }
  return samples;
}

std::vector<std::string> PythonUtf16(const std::vector<std::string>& samples) {
  std::vector<std::string> input;
  for (const std::string& s : samples) input.push_back(test::ToHex(s));
  return test::RunPython(
      "import sys\n"
      "for line in sys.stdin:\n"
      "    s = bytes.fromhex(line.strip()).decode('utf-8', 'replace')\n"
      "    print(s.encode('utf-16-le', 'surrogatepass').hex())\n",
      input);
}

// Sizes and results count UTF-16 units here, with the terminator included, while the source length
// counts bytes.
WideString RunReverse(Integer destChars, const std::string& source, Integer& result) {
  const std::unique_ptr<WideChar[]> dest(new WideChar[destChars > 0 ? destChars : 1]);
  result = Utf8ToUnicodeBuffer(dest.get(), destChars, source.data(), static_cast<Integer>(source.size()));
  return result > 0 ? WideString(dest.get(), static_cast<std::size_t>(result)) : WideString();
}

// The same three sizes as in the other direction. U+1F600 is two units, so the query answers 3; a
// buffer of 3 takes the pair, one of 2 holds just the terminator with result 1, and one of 1 gives
// 0.
TEST(Utf8Buffer, Utf8ToUnicodeBufferAgreesWithPython) {
  const std::vector<std::string> samples = SampleUtf8();
  const std::vector<std::string> rows = PythonUtf16(samples);
  ASSERT_EQ(rows.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string& source = samples[i];
    const WideString whole = UnitsOfHex(rows[i]);
    const auto size = static_cast<Integer>(whole.size());
    SCOPED_TRACE(test::ToHex(source));

    EXPECT_EQ(Utf8ToUnicodeBuffer(nullptr, 0, source.data(), static_cast<Integer>(source.size())), size + 1);
    Integer result = 0;
    EXPECT_EQ(RunReverse(size + 1, source, result), whole + u'\0');
    EXPECT_EQ(result, size + 1);
    if (size == 0) continue;
    WideString shorter = whole.substr(0, whole.size() - 1);
    // When the last unit is a low surrogate, its high half must go too. A low one has its partner
    // before it, since the text was decoded from UTF-8.
    if (whole.size() >= 2 && whole.back() >= 0xDC00 && whole.back() <= 0xDFFF) shorter.pop_back();
    EXPECT_EQ(RunReverse(size, source, result), shorter + u'\0');
    EXPECT_EQ(result, static_cast<Integer>(shorter.size()) + 1);
    if (size > 1) {
      EXPECT_EQ(RunReverse(size - 1, source, result), u"");
      EXPECT_EQ(result, 0);
    }
  }
}

TEST(Utf8Buffer, Utf8ToUnicodeBufferWithoutBuffers) {
  WideChar dest[2] = {u'x', u'x'};
  EXPECT_EQ(Utf8ToUnicodeBuffer(dest, 2, nullptr, 3), 0);
  // Unlike UnicodeToUtf8Buffer, a size of 0 with a destination present does ask for the size: two
  // units and the terminator.
  EXPECT_EQ(Utf8ToUnicodeBuffer(dest, 0, "ab", 2), 3);
  EXPECT_EQ(dest[0], u'x');
  // A pair in a buffer of two units: dropped whole.
  EXPECT_EQ(Utf8ToUnicodeBuffer(dest, 2, "\xF0\x9F\x98\x80", 4), 1);
  EXPECT_EQ(dest[0], u'\0');
}

TEST(Utf8Buffer, AnsiThroughUtf8) {
  // The literal is in code page 949, two bytes for each syllable, so the expected values hold with
  // a Korean ANSI code page. In UTF-8 each syllable takes three bytes.
  const String hangul = "\xC7\xD1\xB1\xDB";  // 한글
  EXPECT_EQ(AnsiToUtf8Str(hangul), "\xED\x95\x9C\xEA\xB8\x80");
  EXPECT_EQ(Utf8ToAnsiStr("\xED\x95\x9C\xEA\xB8\x80"), hangul);
  EXPECT_EQ(Utf8ToAnsiStr(AnsiToUtf8Str("abc")), "abc");
}

}  // namespace
}  // namespace halvoy
