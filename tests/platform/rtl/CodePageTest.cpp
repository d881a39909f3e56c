#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/PythonOracle.h"

namespace halvoy {
namespace {

using test::FromHex;
using test::PythonRows;

// UTF-16 text from UTF-16 units given as 4-digit hex ("ac00d55c").
WideString Units(const std::string& hex) {
  WideString r;
  for (std::size_t i = 0; i + 3 < hex.size(); i += 4)
    r.push_back(static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16)));
  return r;
}

std::string HexOf(std::string_view bytes) { return test::ToHex(bytes); }

// Utf8ToAnsiInPlace's text; "!" when it declines.
std::string InPlace(const std::string& utf8) {
  std::string out(utf8.size(), '\0');
  std::size_t written = 0;
  if (!Utf8ToAnsiInPlace(utf8, out.data(), written)) return "!";
  out.resize(written);
  return out;
}

// AnsiToWideInPlace's text; u"!" when it declines.
WideString WideInPlace(std::string_view ansi) {
  WideString out(ansi.size(), u'\0');
  std::size_t written = 0;
  if (!AnsiToWideInPlace(ansi, out.data(), written)) return u"!";
  out.resize(written);
  return out;
}

std::string HexOf(std::u16string_view units) {
  std::string r;
  char buffer[8];
  for (char16_t u : units) {
    std::snprintf(buffer, sizeof buffer, "%04x", static_cast<unsigned>(u));
    r += buffer;
  }
  return r;
}

// Every double-byte character of code page 949 from python's cp949 codec:
// bytes, UTF-16 units, UTF-8 bytes.
struct Cp949Char {
  std::string bytes;
  WideString wide;
  std::string utf8;
};

const std::vector<Cp949Char>& Cp949Table() {
  static const std::vector<Cp949Char> table = [] {
    std::vector<Cp949Char> t;
    for (const auto& row : PythonRows(R"(
for lead in range(0x81, 0xFF):
    for trail in range(0x100):
        b = bytes([lead, trail])
        try:
            s = b.decode('cp949')
        except UnicodeDecodeError:
            continue
        if len(s) == 1:
            print(b.hex(), s.encode('utf-16-be').hex(), s.encode('utf-8').hex())
)")) {
      if (row.size() == 3) t.push_back({FromHex(row[0]), Units(row[1]), FromHex(row[2])});
    }
    return t;
  }();
  return table;
}

TEST(CodePageInfo, AnsiCodePageIs949WithTwoByteCharacters) {
  EXPECT_EQ(GetACP(), 949u);
  for (Cardinal cp : {CP_ACP, Cardinal{949}}) {
    TCPInfo info;
    ASSERT_TRUE(GetCPInfo(cp, info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    EXPECT_EQ(info.LeadByte[0], 0x81);
    EXPECT_EQ(info.LeadByte[1], 0xFE);
    EXPECT_EQ(info.LeadByte[2], 0);
    EXPECT_EQ(info.LeadByte[3], 0);
  }
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(IsDBCSLeadByte(static_cast<Byte>(b)), b >= 0x81 && b <= 0xFE) << b;
    EXPECT_EQ(IsDBCSLeadByteEx(949, static_cast<Byte>(b)), IsDBCSLeadByte(static_cast<Byte>(b))) << b;
  }
}

TEST(CodePageInfo, OtherCodePages) {
  struct Case {
    Cardinal cp;
    Cardinal max_char_size;
    std::vector<Byte> lead;
  };
  for (const Case& c : {Case{65001, 4, {}}, Case{1252, 1, {}}, Case{51949, 2, {0xA1, 0xFE}},
                        Case{932, 2, {0x81, 0x9F, 0xE0, 0xFC}}, Case{54936, 4, {}}}) {
    TCPInfo info;
    ASSERT_TRUE(GetCPInfo(c.cp, info)) << c.cp;
    EXPECT_EQ(info.MaxCharSize, c.max_char_size) << c.cp;
    for (std::size_t i = 0; i < MAX_LEADBYTES; ++i) {
      EXPECT_EQ(info.LeadByte[i], i < c.lead.size() ? c.lead[i] : 0) << c.cp << " " << i;
    }
    EXPECT_TRUE(IsValidCodePage(c.cp));
  }
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xE0));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA0));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
  TCPInfo untouched;
  untouched.MaxCharSize = 7;
  for (Cardinal cp : {1u, 1200u, 12345u, 50220u}) {
    EXPECT_FALSE(GetCPInfo(cp, untouched)) << cp;
    EXPECT_FALSE(IsValidCodePage(cp)) << cp;
  }
  EXPECT_EQ(untouched.MaxCharSize, 7u);
  EXPECT_FALSE(IsValidCodePage(CP_ACP));
}

TEST(CodePageOracle, EveryDoubleByteCharacterConvertsBothWays) {
  const auto& table = Cp949Table();
  ASSERT_GT(table.size(), 17000u);  // KS X 1001 and the unified Hangul extension
  std::string allBytes, allUtf8;
  WideString allWide;
  for (const Cp949Char& c : table) {
    ASSERT_EQ(HexOf(AnsiToWide(c.bytes)), HexOf(c.wide)) << HexOf(c.bytes);
    ASSERT_EQ(HexOf(WideToAnsi(c.wide)), HexOf(c.bytes)) << HexOf(c.wide);
    ASSERT_EQ(HexOf(AnsiToUtf8(c.bytes)), HexOf(c.utf8)) << HexOf(c.bytes);
    ASSERT_EQ(HexOf(Utf8ToAnsi(c.utf8)), HexOf(c.bytes)) << HexOf(c.utf8);
    ASSERT_EQ(HexOf(InPlace(c.utf8)), HexOf(c.bytes)) << HexOf(c.utf8);
    ASSERT_EQ(HexOf(WideInPlace(c.bytes)), HexOf(c.wide)) << HexOf(c.bytes);
    allBytes += c.bytes;
    allWide += c.wide;
    allUtf8 += c.utf8;
  }
  // One long text: the conversion loop grows its output and keeps its place.
  EXPECT_TRUE(AnsiToWide(allBytes) == allWide);
  EXPECT_TRUE(WideToAnsi(allWide) == allBytes);
  EXPECT_TRUE(Utf8ToWide(allUtf8) == allWide);
  EXPECT_TRUE(WideToUtf8(allWide) == allUtf8);
  EXPECT_TRUE(Utf8ToAnsi(AnsiToUtf8(allBytes)) == allBytes);
  EXPECT_TRUE(AnsiToUtf8(allBytes) == allUtf8);
  EXPECT_TRUE(InPlace(allUtf8) == allBytes);
  EXPECT_TRUE(WideInPlace(allBytes) == allWide);
}

// The in-place form writes what AnsiToWide gives, within the input's length, or declines (and
// AnsiToWide's replacement rules decide).
TEST(CodePageConvert, AnsiToWideInPlaceAgreesOrDeclines) {
  struct Case {
    std::string ansi;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain 0123", true},
      {"\xC8\xAF\xC0\xDA"
       "0042",
       true},                                               // 환자0042
      {"\xBC\xAD\xBF\xEF \xB0\xAD\xB3\xB2\xB1\xB8", true},  // 서울 강남구
      {"\xA1\xC6"
       "C \xDC\xBB",
       true},                              // ° and a Hanja
      {"ab\xC1", false},                   // a lead byte at the end
      {"\xC1 a", false},                   // a lead byte before a blank
      {"\xC9\xA1x", false},                // a user-defined character
      {"\xFFx", false},                    // a byte 949 never leads with
      {"\xA2\xE8", false},                 // an unassigned pair
      {std::string("\xB0\0z", 3), false},  // a lead byte before a NUL
      {"\x80", false},                     // 0x80 alone
      {"\x80\x41", false},                 // 0x80 before a trail byte
      {"\xFF", false},                     // 0xFF alone
      {"\xB0\xA1\xFE\xFE", false},         // a character, then a pair of the last lead byte
      {"\x81\x41\xC6\x52", true},          // the extended area's first pairs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexOf(c.ansi));
    WideString out(c.ansi.size() + 8, u'#');
    std::size_t written = 99;
    const bool done = AnsiToWideInPlace(c.ansi, out.data(), written);
    EXPECT_EQ(done, c.inPlace);
    EXPECT_EQ(HexOf(out.substr(c.ansi.size())), HexOf(WideString(8, u'#')));
    if (done) EXPECT_EQ(HexOf(out.substr(0, written)), HexOf(AnsiToWide(c.ansi)));
  }
}

// ANSI text straight to UTF-8 gives what the road through UTF-16 gives, for text the tables hold
// and for text with bytes they refuse (replaced as that road replaces them).
TEST(CodePageConvert, AnsiToUtf8AgreesWithTheWideRoad) {
  std::vector<std::string> cases = {
      "",
      "plain 0123",
      "\xC8\xAF\xC0\xDA"
      "0042%' ORDER BY PATIENT",  // 환자0042 in a statement
      "\xA1\xC6"
      "C \xDC\xBB \xA2\xE6",              // °, a Hanja, the euro sign
      "ab\xC1",                           // a lead byte at the end
      "\xC1 a",                           // a lead byte before a blank
      "\xC9\xA1x",                        // a user-defined character
      "\xFFx",                            // a byte 949 never leads with
      "\xA2\xE8",                         // an unassigned pair
      std::string("\xB0\0z\xB0\xA1", 5),  // a lead byte before a NUL
      "\x80\x41\xB0\xA1",                 // 0x80 before a trail byte
      "\x81\x41\xC6\x52\xFE\xFE",         // the extended area, the last lead's pair
  };
  // Long, all pairs: each one's three bytes fit the room made for them.
  std::string pairs;
  for (int i = 0; i < 500; ++i) pairs += "\xB0\xA1";
  cases.push_back(pairs);
  cases.push_back(pairs + "\xB0");
  for (const std::string& c : cases) {
    SCOPED_TRACE(HexOf(c));
    EXPECT_EQ(HexOf(AnsiToUtf8(c)), HexOf(WideToUtf8(AnsiToWide(c))));
  }
}

// Every two bytes, alone, between characters, before a lead byte cut off and cut after their
// first, straight to UTF-8 as through UTF-16: undefined and user-defined pairs, lead bytes before
// ASCII or NUL, 0x80 and 0xFF, the extended area and the characters of two UTF-8 bytes.
TEST(CodePageConvert, AnsiToUtf8AgreesWithTheWideRoadForEveryTwoBytes) {
  int mismatches = 0;
  for (unsigned first = 0; first < 0x100; ++first) {
    for (unsigned second = 0; second < 0x100; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      const std::string framed = "\xB0\xA1" + two + "z\xB0\xA1";
      const std::string cutLead = "a" + two + "\xB0";
      // Cut before the second byte, which stays readable past the text's end.
      const std::string_view cut(framed.data(), 3);
      for (const std::string_view text :
           {std::string_view(two), std::string_view(framed), std::string_view(cutLead), cut}) {
        const std::string direct = AnsiToUtf8(text);
        const std::string wide = WideToUtf8(AnsiToWide(text));
        if (direct != wide && ++mismatches <= 10)
          ADD_FAILURE() << HexOf(text) << ": " << HexOf(direct) << " vs " << HexOf(wide);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The in-place form writes what Utf8ToAnsi gives, within the input's bytes, or declines (and
// Utf8ToAnsi's replacement rules decide). The form for text stored up to a zero byte does the same
// and also declines text that holds one.
TEST(CodePageConvert, Utf8ToAnsiInPlaceAgreesOrDeclines) {
  struct Case {
    std::string utf8;
    bool inPlace;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"", true},
      {"plain 0123", true},
      {"\xED\x99\x98\xEC\x9E\x90"
       "0042",
       true},  // 환자0042
      {"\xC2\xB0"
       "C \xC3\x97 2",
       true},                                   // ° and ×, two-byte UTF-8 in 949
      {"\xEC\xA6\x9D\xF0\x9F\x98\x80", false},  // a character beyond the BMP
      {"\xEC\xA6\x9D\xC7\x85"
       "x",
       false},  // U+01C5, which 949 lacks
      {"\xEC\xA6\x9D\xFF"
       "ab",
       false},                             // a byte UTF-8 never has
      {"ab\xEC\xA6", false},               // a cut three-byte sequence
      {"\xEA\xB0\x80\xED\x9E\xA3", true},  // 가 and 힣, the first and last Hangul syllables
      {"\xED\x9E\xA4", false},             // U+D7A4, just past them, which 949 lacks
      {"\xEA\xB0\x41", false},             // a Hangul lead byte, then no continuation byte
      {"\xEA\xB0", false},                 // a Hangul syllable cut short
      {"\xED\xA0\x80", false},             // an encoded surrogate
      {"\xE0\x80\xAF", false},             // an overlong form
      {"ab\xEA\xB0\x80", true},            // a syllable in the text's last three bytes
      {"x\xC2\xB0", true},                 // a two-byte character in the last two
      {"\xEA\xB0\xC0", false},             // a syllable's last byte not a continuation byte
      {"\xEA\x80\x80", false},             // U+A000, under the syllables, which 949 lacks
      {"ab\0cd"s, true},                   // a zero byte among ASCII
      {"\xEA\xB0\x80\0"s, true},           // a zero byte after a syllable, at the end
      {"\0\xC2\xB0"s, true},               // a zero byte first, a two-byte character after it
      {"\xEA\0\x80"s, false},              // a zero byte right after a syllable's lead byte
      {"\xC2\0"s, false},                  // a zero byte for a two-byte character's second byte
      {"x\xEA\xB0\0"s, false},             // a syllable cut by a zero byte at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexOf(c.utf8));
    const bool zero = c.utf8.find('\0') != std::string::npos;
    for (const bool text : {false, true}) {
      std::string out(c.utf8.size() + 8, '#');
      std::size_t written = 99;
      const bool done = text ? Utf8TextToAnsiInPlace(c.utf8, out.data(), written)
                             : Utf8ToAnsiInPlace(c.utf8, out.data(), written);
      EXPECT_EQ(done, c.inPlace && !(text && zero)) << text;
      EXPECT_EQ(out.substr(c.utf8.size()), std::string(8, '#'));
      if (done) EXPECT_EQ(HexOf(out.substr(0, written)), HexOf(Utf8ToAnsi(c.utf8)));
    }
  }
}

// A value cut inside a character is declined even where the bytes after it (the next value's, in a
// row read where it lies) would complete the character: the in-place forms read the value's bytes
// only. Every cut of texts whose characters 949 holds.
TEST(CodePageConvert, Utf8ToAnsiInPlaceReadsNothingPastTheValue) {
  const std::string texts[] = {
      // ab, then the first and last Hangul syllables
      "ab\xEA\xB0\x80\xED\x9E\xA3",
      // °, a syllable, x and ×
      "\xC2\xB0\xEC\xA6\x9Dx\xC3\x97",
      // 환자0042가
      "\xED\x99\x98\xEC\x9E\x90"
      "0042\xEA\xB0\x80",
  };
  for (const std::string& text : texts) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string_view value(text.data(), cut);
      SCOPED_TRACE(HexOf(value));
      const bool whole = cut == text.size() || (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80;
      for (const bool zeroEnds : {false, true}) {
        std::string out(cut + 8, '#');
        std::size_t written = 99;
        const bool done = zeroEnds ? Utf8TextToAnsiInPlace(value, out.data(), written)
                                   : Utf8ToAnsiInPlace(value, out.data(), written);
        EXPECT_EQ(done, whole) << zeroEnds;
        EXPECT_EQ(out.substr(cut), std::string(8, '#'));
        if (done) EXPECT_EQ(HexOf(out.substr(0, written)), HexOf(Utf8ToAnsi(std::string(value))));
      }
    }
  }
}

// Every three-byte sequence whose lead byte may start a Hangul syllable (the in-place form's own
// road for them), or any other non-ASCII lead byte (which that road must turn away by the number
// it gives), gives what the UTF-16 road gives, or is declined; every syllable is taken.
TEST(CodePageConvert, Utf8ToAnsiInPlaceTakesEveryHangulSyllable) {
  int syllables = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned c1 = 0x70; c1 <= 0xC0; ++c1) {
      for (unsigned c2 = 0x70; c2 <= 0xC0; ++c2) {
        const std::string utf8{static_cast<char>(lead), static_cast<char>(c1), static_cast<char>(c2)};
        // A lead byte under E0 may begin a two-byte character that an ASCII byte follows.
        const bool wellFormed =
            lead < 0xE0 || (lead < 0xF0 && c1 >= 0x80 && c1 <= 0xBF && c2 >= 0x80 && c2 <= 0xBF);
        const char32_t unit = (lead & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
        const bool syllable = lead >= 0xE0 && wellFormed && unit >= 0xAC00 && unit <= 0xD7A3;
        std::string out(utf8.size(), '#');
        std::size_t written = 0;
        const bool done = Utf8ToAnsiInPlace(utf8, out.data(), written);
        ASSERT_TRUE(!syllable || done) << HexOf(utf8);
        if (!done) continue;
        ASSERT_TRUE(wellFormed) << HexOf(utf8);
        ASSERT_EQ(HexOf(out.substr(0, written)), HexOf(WideToAnsi(Utf8ToWide(utf8)))) << HexOf(utf8);
        if (syllable) ++syllables;
      }
    }
  }
  EXPECT_EQ(syllables, 11172);
}

// Every other lead/trail pair follows the replacement rules of CodePage.h.
TEST(CodePageOracle, EveryInvalidPairIsReplacedByTheRules) {
  std::set<std::string> valid;
  for (const Cp949Char& c : Cp949Table()) valid.insert(c.bytes);
  ASSERT_FALSE(valid.empty());
  auto single = [](unsigned b) -> WideString { return b < 0x80 ? WideString(1, char16_t(b)) : u"?"; };
  int checked = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 1; trail <= 0xFF; ++trail) {
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      if (valid.count(bytes) != 0) continue;
      WideString expected;
      if ((lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE) {
        expected = WideString(1, static_cast<char16_t>(0xE000 + (lead == 0xC9 ? 0 : 94) + trail - 0xA1));
      } else if (trail >= 0x81 && trail <= 0xFE) {
        expected = u"?";
      } else {
        expected = u"?" + single(trail);
      }
      ASSERT_EQ(HexOf(AnsiToWide(bytes)), HexOf(expected)) << HexOf(bytes);
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string bytes(1, static_cast<char>(b));
    EXPECT_EQ(HexOf(AnsiToWide(bytes)), HexOf(single(b))) << b;
  }
}

// Every BMP character, alone and within one long text, encodes as python's cp949 codec with
// '?' for what it cannot hold (the user-defined area aside, which python does not map).
TEST(CodePageOracle, EveryBmpCharacterEncodesLikePython) {
  const std::string expected = test::FromHex(test::RunPython(R"(
import sys
out = bytearray()
for c in range(0x10000):
    if 0xD800 <= c <= 0xDFFF or 0xE000 <= c <= 0xE0BB:
        continue
    out += chr(c).encode('cp949', 'replace')
sys.stdout.write(out.hex())
)"));
  ASSERT_GT(expected.size(), 60000u);
  WideString all;
  std::string oneByOne;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xE0BB)) continue;
    all.push_back(static_cast<char16_t>(c));
    oneByOne += WideToAnsi(WideString(1, static_cast<char16_t>(c)));
  }
  EXPECT_TRUE(oneByOne == expected);
  EXPECT_TRUE(WideToAnsi(all) == expected);
}

struct BadBytes {
  const char* name;
  std::string bytes;
  WideString wide;
};

TEST(CodePageBadInput, AnsiToWide) {
  const BadBytes cases[] = {
      {"lone lead byte", "\x81", u"?"},
      {"lead byte at the end", "A\xB0\xA1\xB0", u"A\uAC00?"},  // A가?
      {"lead byte and blank", "\x81 B", u"? B"},
      {"lead byte and quote survive", "\xB0'", u"?'"},
      {"letter after a lead byte of the plain rows", "\xC7\x41", u"?A"},
      {"unassigned pair", "\xA2\xE8", u"?"},
      {"unassigned pair inside text", "\xB0\xA1\xA2\xE8y", u"\uAC00?y"},
      {"lead byte and 0x80", "\x81\x80", u"??"},
      {"0x80 and 0xFF", "\x80x\xFF", u"?x?"},
      {"lead byte before zero byte", std::string("\xB0\0a", 3), WideString(u"?\0a", 3)},
      {"user-defined area, first", "\xC9\xA1", u"\uE000"},
      {"user-defined area, last", "\xFE\xFE", u"\uE0BB"},
      {"user-defined area, second row", "\xFE\xA1", u"\uE05E"},
      {"good text around bad bytes", "\xC7\xD1\xFF\xB1\xDB", u"\uD55C?\uAE00"},  // 한?글
  };
  for (const BadBytes& c : cases) EXPECT_EQ(HexOf(AnsiToWide(c.bytes)), HexOf(c.wide)) << c.name;
}

TEST(CodePageBadInput, WideToAnsi) {
  const BadBytes cases[] = {
      {"lone high surrogate", "?", u"\xD800"},
      {"lone low surrogate between letters", "a?b",
       u"a\xDC00"
       u"b"},
      {"high surrogate at the end", "x?", u"x\xD83D"},
      {"two high surrogates", "??", u"\xD83D\xD83D"},
      {"unmappable character outside the BMP", "?", u"\U0001F600"},
      {"unmappable letter", "caf?", u"caf\u00E9"},
      {"unmappable between Hangul", "\xC7\xD1?\xB1\xDB", u"\uD55C\u00E9\uAE00"},
      {"user-defined area", "\xC9\xA1\xFE\xFE", u"\uE000\uE0BB"},
      {"past the user-defined area", "?", u"\uE0BC"},
      {"zero unit", std::string("a\0b", 3), WideString(u"a\0b", 3)},
  };
  for (const BadBytes& c : cases) EXPECT_EQ(HexOf(WideToAnsi(c.wide)), HexOf(c.bytes)) << c.name;
}

TEST(CodePageBadInput, Utf8ToWide) {
  const BadBytes cases[] = {
      {"truncated two-byte", "\xC3", u"\uFFFD"},
      {"truncated three-byte at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated four-byte",
       "\xF0\x9F\x98"
       "b",
       u"\uFFFD"
       u"b"},
      {"overlong three-byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"stray continuation",
       "a\x80"
       "b",
       u"a\uFFFD"
       u"b"},
      {"invalid byte", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const BadBytes& c : cases) EXPECT_EQ(HexOf(Utf8ToWide(c.bytes)), HexOf(c.wide)) << c.name;
  // Straight to code page 949 the text comes out as through UTF-16, also after a Hangul syllable
  // the direct road had taken.
  for (const BadBytes& c : cases) {
    for (const std::string& text :
         {c.bytes, "\xED\x95\x9C" + c.bytes, "\xED\x95\x9C" + c.bytes + "\xC3\xA9"}) {
      EXPECT_EQ(HexOf(Utf8ToAnsi(text)), HexOf(WideToAnsi(Utf8ToWide(text)))) << c.name << " " << HexOf(text);
    }
  }
}

// Arbitrary byte strings decode as python's 'replace' handler decodes them.
TEST(CodePageBadInput, Utf8ToWideAgreesWithPython) {
  const auto rows = PythonRows(R"(
import random
r = random.Random(949)
alphabet = [0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec,
            0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff]
for i in range(3000):
    b = bytes(r.choice(alphabet) for _ in range(r.randint(1, 8)))
    print(b.hex(), b.decode('utf-8', 'replace').encode('utf-16-be', 'surrogatepass').hex())
)");
  ASSERT_EQ(rows.size(), 3000u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(HexOf(Utf8ToWide(FromHex(row[0]))), row[1]) << row[0];
    // Replaced or not, the text never takes more bytes in 949 than it came in: a value is decoded
    // into a buffer of its wire bytes.
    EXPECT_LE(Utf8ToAnsi(FromHex(row[0])).size(), row[0].size() / 2) << row[0];
  }
}

// No character, mapped or replaced, takes more bytes in 949 than in UTF-8, nor any byte that is
// not UTF-8: text of the one is decoded into a buffer as long as the other.
TEST(CodePageConvert, Utf8ToAnsiNeverGrows) {
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const String utf8 = WideToUtf8(WideString(1, static_cast<char16_t>(c)));
    ASSERT_LE(Utf8ToAnsi(utf8).size(), utf8.size()) << HexOf(utf8);
  }
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const std::string bytes(1, static_cast<char>(b));
    ASSERT_LE(Utf8ToAnsi(bytes).size(), 1u) << b;
    ASSERT_LE(Utf8ToAnsi("\xED\x95\x9C" + bytes).size(), 4u) << b;
  }
  ASSERT_LE(Utf8ToAnsi("\xF0\x9F\x98\x80").size(), 4u);
}

TEST(CodePageBadInput, WideToUtf8) {
  const BadBytes cases[] = {
      {"lone high surrogate", "\xEF\xBF\xBD", u"\xD800"},
      {"lone low surrogate",
       "a\xEF\xBF\xBD"
       "b",
       u"a\xDC00"
       u"b"},
      {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDE00\xD83D"},
      {"pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"high surrogate at the end", "\xEA\xB0\x80\xEF\xBF\xBD", u"\uAC00\xD83D"},
  };
  for (const BadBytes& c : cases) EXPECT_EQ(HexOf(WideToUtf8(c.wide)), HexOf(c.bytes)) << c.name;
}

TEST(CodePageConvert, KnownTexts) {
  EXPECT_EQ(HexOf(AnsiToWide("\xC7\xD1\xB1\xDB")), HexOf(WideString(u"\uD55C\uAE00")));  // 한글
  EXPECT_EQ(HexOf(WideToAnsi(u"\uB620")), "8c63");  // 똠, only in the unified code
  EXPECT_EQ(HexOf(AnsiToUtf8("\xC7\xD1\xB1\xDB")), "ed959ceab880");
  EXPECT_EQ(HexOf(WideToMultiByte(CP_UTF8, u"\uD55C\uAE00")), "ed959ceab880");
  EXPECT_EQ(AnsiToWide(""), u"");
  EXPECT_EQ(WideToAnsi(u""), "");
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
}

TEST(CodePageConvert, RefusedCodePageRaises) {
  EXPECT_THROW(MultiByteToWide(12345, "a"), EConvertError);
  EXPECT_THROW(WideToMultiByte(1200, u"a"), EConvertError);
}

// Single-byte code pages against python's codecs, byte by byte.
TEST(CodePageConvert, SingleBytePagesAgreeWithPython) {
  const auto rows = PythonRows(R"(
pages = {866: 'cp866', 874: 'cp874', 1250: 'cp1250', 1251: 'cp1251', 1252: 'cp1252',
         1253: 'cp1253', 1254: 'cp1254', 1256: 'cp1256', 1257: 'cp1257',
         20866: 'koi8_r', 21866: 'koi8_u', 28591: 'latin_1', 28592: 'iso8859_2',
         28595: 'iso8859_5', 28597: 'iso8859_7', 28599: 'iso8859_9', 28605: 'iso8859_15'}
for cp, name in pages.items():
    for b in range(0x80, 0x100):
        try:
            s = bytes([b]).decode(name)
        except UnicodeDecodeError:
            continue
        print(cp, '%02x' % b, s.encode('utf-16-be').hex())
)");
  ASSERT_GT(rows.size(), 2000u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const auto cp = static_cast<Cardinal>(std::stoul(row[0]));
    EXPECT_EQ(HexOf(MultiByteToWide(cp, FromHex(row[1]))), row[2]) << row[0] << " " << row[1];
    EXPECT_EQ(HexOf(WideToMultiByte(cp, Units(row[2]))), row[1]) << row[0] << " " << row[2];
  }
}

TEST(CodePageConvert, Cp1252KeepsItsUnassignedBytes) {
  const std::string bytes = "\x81\x8D\x8F\x90\x9D";
  EXPECT_EQ(HexOf(MultiByteToWide(1252, bytes)), "0081008d008f0090009d");
  EXPECT_EQ(HexOf(WideToMultiByte(1252, u"\u0081\u008D\u008F\u0090\u009D")), "818d8f909d");
  EXPECT_EQ(WideToMultiByte(1252, u"\u0080"), "?");
  EXPECT_EQ(HexOf(MultiByteToWide(1253, "\xAA")), "003f");
}

// Multi-byte pages against python's codecs on sample texts.
TEST(CodePageConvert, MultiBytePagesAgreeWithPython) {
  const auto rows = PythonRows(R"(
samples = {949: (u'\ud55c\uae00 \ub620', 'cp949'), 51949: (u'\ud55c\uae00 abc', 'euc_kr'),
           1361: (u'\ud55c\uae00', 'johab'), 932: (u'\u65e5\u672c\u8a9e\u30ab\u30ca', 'cp932'),
           20932: (u'\u65e5\u672c\u8a9e', 'euc_jp'), 936: (u'\u4e2d\u6587', 'gbk'),
           51936: (u'\u4e2d\u6587', 'gb2312'), 950: (u'\u4e2d\u6587', 'cp950'),
           54936: (u'\u4e2d\u6587\U0001F600', 'gb18030'), 65001: (u'\ud55c\U0001F600', 'utf-8')}
for cp, (text, name) in samples.items():
    print(cp, text.encode(name).hex(), text.encode('utf-16-be').hex())
)");
  ASSERT_EQ(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const auto cp = static_cast<Cardinal>(std::stoul(row[0]));
    EXPECT_EQ(HexOf(MultiByteToWide(cp, FromHex(row[1]))), row[2]) << row[0];
    EXPECT_EQ(HexOf(WideToMultiByte(cp, Units(row[2]))), row[1]) << row[0];
  }
}

TEST(CodePageConvert, EveryCodePageConvertsAscii) {
  for (Cardinal cp : {949u,   65001u, 932u,   936u,   950u,   1361u,  51949u, 51936u, 20932u, 51932u,
                      51950u, 54936u, 866u,   874u,   1250u,  1251u,  1252u,  1253u,  1254u,  1255u,
                      1256u,  1257u,  1258u,  20866u, 21866u, 28591u, 28592u, 28593u, 28594u, 28595u,
                      28596u, 28597u, 28598u, 28599u, 28600u, 28603u, 28604u, 28605u}) {
    ASSERT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_EQ(MultiByteToWide(cp, "Az09 ~"), u"Az09 ~") << cp;
    EXPECT_EQ(WideToMultiByte(cp, u"Az09 ~"), "Az09 ~") << cp;
    // Non-ASCII goes through the code page's converter; '?' survives every page.
    if (cp != 65001 && cp != 54936) {
      EXPECT_EQ(WideToMultiByte(cp, u"a\U0001F600"), "a?") << cp;
    }
  }
}

TEST(CodePageConvert, ConcurrentConversionsShareDescriptors) {
  const std::string bytes = "\xC7\xD1\xB1\xDB \xB6\xC8";  // 한글 똑
  const WideString wide = u"\uD55C\uAE00 \uB611";
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (AnsiToWide(bytes) != wide || WideToAnsi(wide) != bytes) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// Threads that start on different lead bytes meet on rows and blocks still being filled; each
// must read the finished table, never a half-filled one.
TEST(CodePageConvert, ThreadsFillingTheTablesTogetherAgree) {
  const auto& table = Cp949Table();
  ASSERT_GT(table.size(), 17000u);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::size_t n = table.size();
      for (std::size_t k = 0; k < n; ++k) {
        const Cp949Char& c = table[(k + n * t / kThreads) % n];
        if (AnsiToWide(c.bytes) != c.wide || WideToAnsi(c.wide) != c.bytes || Utf8ToAnsi(c.utf8) != c.bytes)
          ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// The buffer forms: sizing calls, exact fits, refusals that write nothing.
TEST(CodePageBuffer, MultiByteToWideChar) {
  const char* text =
      "\xB0\xA1"
      "A";  // 가A
  EXPECT_EQ(MultiByteToWideChar(949, text, 3, nullptr, 0), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, text, -1, nullptr, 0), 3);  // terminator included

  WideChar buffer[4];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(MultiByteToWideChar(949, text, 3, buffer, 2), 2);
  EXPECT_EQ(WideString(buffer, 4), u"\uAC00A##");

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  errno = 0;
  EXPECT_EQ(MultiByteToWideChar(949, text, -1, buffer, 2), 0);
  EXPECT_EQ(errno, ENOBUFS);
  EXPECT_EQ(WideString(buffer, 4), u"####");

  EXPECT_EQ(MultiByteToWideChar(949, text, -1, buffer, 3), 3);
  EXPECT_EQ(WideString(buffer, 4), WideString(u"\uAC00A\0#", 4));
}

TEST(CodePageBuffer, WideCharToMultiByte) {
  const WideChar* text = u"\uAC00A";
  EXPECT_EQ(WideCharToMultiByte(949, text, 2, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(949, text, -1, nullptr, 0), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, text, 2, nullptr, 0), 4);

  char buffer[6];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  errno = 0;
  // The double-byte character does not fit whole: nothing is written, not half of it.
  EXPECT_EQ(WideCharToMultiByte(949, text, 2, buffer, 2), 0);
  EXPECT_EQ(errno, ENOBUFS);
  EXPECT_EQ(std::string(buffer, 6), "######");
  EXPECT_EQ(WideCharToMultiByte(949, text, 2, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 6),
            "\xB0\xA1"
            "A###");
  EXPECT_EQ(WideCharToMultiByte(949, u"\xD800", 1, buffer, 6), 1);
  EXPECT_EQ(buffer[0], '?');
}

TEST(CodePageBuffer, BadArgumentsFailWithEinval) {
  WideChar wide[4];
  char bytes[4];
  struct Case {
    const char* name;
    int result;
  };
  const Case cases[] = {
      {"unknown code page", MultiByteToWideChar(12345, "a", 1, wide, 4)},
      {"zero source length", MultiByteToWideChar(949, "a", 0, wide, 4)},
      {"source length below -1", MultiByteToWideChar(949, "a", -2, wide, 4)},
      {"negative destination size", MultiByteToWideChar(949, "a", 1, wide, -1)},
      {"no source", MultiByteToWideChar(949, nullptr, 1, wide, 4)},
      {"no destination", MultiByteToWideChar(949, "a", 1, nullptr, 4)},
      {"wide: unknown code page", WideCharToMultiByte(1200, u"a", 1, bytes, 4)},
      {"wide: zero source length", WideCharToMultiByte(949, u"a", 0, bytes, 4)},
      {"wide: negative destination size", WideCharToMultiByte(949, u"a", 1, bytes, -4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.name;
  errno = 0;
  EXPECT_EQ(MultiByteToWideChar(949, "a", 0, wide, 4), 0);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace halvoy
