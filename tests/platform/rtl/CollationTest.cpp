#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/DateOracle.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

std::string Show(const WideString& s) { return "\"" + WideToUtf8(s) + "\""; }

// Each text sorts strictly before the next; every pair is checked both ways.
void ExpectAscending(Cardinal flags, const std::vector<WideString>& texts,
                     int (*compare)(Cardinal, std::u16string_view, std::u16string_view) = CompareStringW) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(compare(flags, texts[i], texts[i]), 0) << Show(texts[i]);
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_EQ(compare(flags, texts[i], texts[j]), -1) << Show(texts[i]) << " < " << Show(texts[j]);
      EXPECT_EQ(compare(flags, texts[j], texts[i]), 1) << Show(texts[j]) << " > " << Show(texts[i]);
    }
  }
}

TEST(CollationKorean, LocaleIsInstalled) {
  // scripts/setup generates it; without it the order falls back to code points.
  EXPECT_TRUE(KoreanCollationAvailable());
}

TEST(CollationKorean, OrderTable) {
  ASSERT_TRUE(KoreanCollationAvailable());
  // Punctuation, digits, Latin (case second, lower first), Hangul in dictionary order, Hanja.
  ExpectAscending(0, {u"",
                      u"!",
                      u"0",
                      u"1",
                      u"10",
                      u"2",
                      u"_x",
                      u"a",
                      u"A",
                      u"ab",
                      u"aB",
                      u"Ab",
                      u"AB",
                      u"b",
                      u"B",
                      u"z",
                      u"Z",
                      u"~",
                      u"\uAC00",        // 가
                      u"\uAC00a",       // 가a
                      u"\uAC00A",       // 가A
                      u"\uAC01",        // 각
                      u"\uB098",        // 나
                      u"\uB620",        // 똠
                      u"\uD55C\uAE00",  // 한글
                      u"\uD7A3",        // 힣
                      u"\u6F22"});      // 漢
}

TEST(CollationKorean, IgnoreCase) {
  struct Case {
    WideString a, b;
    int result;
  };
  const Case cases[] = {
      {u"abc", u"ABC", 0},
      {u"Hello \uD55C\uAE00", u"hELLO \uD55C\uAE00", 0},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 0},  // été
      {u"\uFF41", u"\uFF21", 0},                // fullwidth a
      {u"\u01C5", u"\u01C4", 0},                // titlecase and upper-case DŽ
      {u"a", u"B", -1},
      {u"B", u"a", 1},
      {u"abc", u"ABCD", -1},
      {u"a\u00E9", u"A\u00E8", 1},  // differ in more than case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStringW(NORM_IGNORECASE, c.a, c.b), c.result) << Show(c.a) << " " << Show(c.b);
    EXPECT_EQ(CompareStringW(NORM_IGNORECASE | SORT_STRINGSORT, c.a, c.b), c.result) << Show(c.a);
    EXPECT_EQ(CompareStringW(NORM_IGNORECASE, c.b, c.a), -c.result) << Show(c.a) << " " << Show(c.b);
  }
}

// The Korean collation gives characters outside KS X 1001 one shared weight; texts still compare
// equal only when they are the same.
TEST(CollationKorean, EqualOnlyWhenIdentical) {
  const WideString distinct[] = {u"a\u00E9",     u"a\u00E8",
                                 u"a\u0100",     u"a\U0001F600",
                                 u"a\U0001F601", WideString(u"a\0", 2),
                                 u"a",           WideString(u"a\0b", 3),
                                 u"ab"};
  for (const WideString& x : distinct) {
    for (const WideString& y : distinct) {
      EXPECT_EQ(CompareStringW(0, x, y) == 0, x == y) << Show(x) << " " << Show(y);
      EXPECT_EQ(CompareStringW(0, x, y), -CompareStringW(0, y, x)) << Show(x) << " " << Show(y);
    }
  }
}

TEST(CollationKorean, SortIsATotalOrder) {
  std::mt19937 random(949);
  const char16_t alphabet[] = {u'a',      u'A',      u'b',      u'B',      u'-',
                               u' ',      u'0',      u'\u00E9', u'\u00C9', u'\uAC00',
                               u'\uB098', u'\u6F22', u'\uFF41', u'\u0000', u'\xD800'};
  std::vector<WideString> texts;
  for (int i = 0; i < 150; ++i) {
    WideString s;
    for (int n = static_cast<int>(random() % 5); n > 0; --n)
      s.push_back(alphabet[random() % std::size(alphabet)]);
    texts.push_back(s);
  }
  for (Cardinal flags : {Cardinal{0}, NORM_IGNORECASE}) {
    std::vector<WideString> sorted = texts;
    std::sort(sorted.begin(), sorted.end(),
              [flags](const WideString& x, const WideString& y) { return CompareStringW(flags, x, y) < 0; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      for (std::size_t j = i + 1; j < sorted.size(); ++j) {
        ASSERT_LE(CompareStringW(flags, sorted[i], sorted[j]), 0)
            << Show(sorted[i]) << " " << Show(sorted[j]);
      }
    }
  }
}

// PostgreSQL with the same C library's ko_KR.utf8 collation orders texts without upper-case
// letters as CompareStringW does (both break ties by code point).
TEST(CollationKorean, AgreesWithPostgreSql) {
  HALVOY_REQUIRE_PG();
  std::mt19937 random(51949);
  const char16_t alphabet[] = {u'a',      u'b',      u'z',      u'-',      u' ',      u'0',      u'9',
                               u'_',      u'~',      u'\u00E9', u'\u00E8', u'\uAC00', u'\uAC01', u'\uB098',
                               u'\uD7A3', u'\u3131', u'\u6F22', u'\u4E00', u'\uFF41', u'\u2460', u'\u00B7'};
  std::vector<WideString> texts;
  std::string values;
  for (int i = 0; i < 300; ++i) {
    WideString s;
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
      s.push_back(alphabet[random() % std::size(alphabet)]);
    texts.push_back(s);
    values += (i ? ",(" : "(") + std::string("convert_from(decode('") + test::ToHex(WideToUtf8(s)) +
              "','hex'),'UTF8'))";
  }
  const std::string sql = "SELECT encode(convert_to(t, 'UTF8'), 'hex') FROM (VALUES " + values +
                          ") v(t) ORDER BY t COLLATE \"ko_KR.utf8\"";
  std::vector<WideString> server;
  for (const auto& row : test::PsqlRows(sql)) server.push_back(Utf8ToWide(test::FromHex(row.at(0))));
  ASSERT_EQ(server.size(), texts.size());
  std::vector<WideString> ours = texts;
  std::stable_sort(ours.begin(), ours.end(),
                   [](const WideString& x, const WideString& y) { return CompareStringW(0, x, y) < 0; });
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_TRUE(ours[i] == server[i]) << i << ": " << Show(ours[i]) << " vs " << Show(server[i]);
  }
}

TEST(CollationAnsi, ReadsTheAnsiCodePage) {
  EXPECT_EQ(CompareStringA(0, "\xB0\xA1", "\xB3\xAA"), -1);  // 가 < 나
  EXPECT_EQ(CompareStringA(0, "z", "\xB0\xA1"), -1);         // Latin before Hangul
  EXPECT_EQ(CompareStringA(NORM_IGNORECASE, "\xC7\xD1 ABC", "\xC7\xD1 abc"), 0);
  EXPECT_EQ(CompareStringA(0, "\xC7\xD1 ABC", "\xC7\xD1 abc"), 1);
  // Bad bytes become '?' first, yet distinct texts stay distinct.
  EXPECT_EQ(CompareStringA(0, "\x80", "\xFF"), -1);
  EXPECT_EQ(CompareStringA(0, "\xFF", "\x80"), 1);
  EXPECT_EQ(CompareStringA(NORM_IGNORECASE, "\x80", "\xFF"), 0);
  EXPECT_EQ(CompareStringA(0, "\x80", "\x80"), 0);
  EXPECT_EQ(CompareStringA(0, "\xC9\xA1", "\xC9\xA2"), -1);  // user-defined characters
}

// Ignoring case, most ASCII texts are ordered without the collation; the order must stay the
// collation's, whatever punctuation, case, Hangul or NUL the texts hold.
TEST(CollationAnsi, IgnoringCaseAgreesWithTheWideCollation) {
  std::mt19937 random(1949);
  const char bytes[] = "aAbZz09._- \\=~!@[\0";
  const std::string singles(bytes, sizeof bytes - 1);
  // 가, and a character whose trail byte is "A".
  const char* const doubles[] = {"\xB0\xA1", "\x81\x41"};
  std::vector<std::string> texts = {"PostgreSQL.FetchAll", "FetchAll", "PostgreSQL.ExtendedFieldsInfo",
                                    "FETCHALL1"};
  for (int i = 0; i < 250; ++i) {
    std::string s;
    for (int n = static_cast<int>(random() % 6); n > 0; --n) {
      const std::size_t k = random() % (singles.size() + std::size(doubles));
      s += k < singles.size() ? std::string(1, singles[k]) : std::string(doubles[k - singles.size()]);
    }
    texts.push_back(s);
  }
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      ASSERT_EQ(CompareStringA(NORM_IGNORECASE, a, b),
                CompareStringW(NORM_IGNORECASE, AnsiToWide(a), AnsiToWide(b)))
          << "\"" << a << "\" \"" << b << "\"";
    }
  }
}

TEST(CollationFlags, UnknownFlagsRaise) {
  EXPECT_THROW(CompareStringW(0x10, u"a", u"b"), ArgumentException);
  EXPECT_THROW(CompareStringA(0x20000, "a", "b"), ArgumentException);
  EXPECT_EQ(CompareStringW(SORT_STRINGSORT, u"a", u"b"), -1);
}

// The order without the Korean locale: code points of the folded texts, then case.
TEST(CollationFallback, CodePointOrder) {
  ExpectAscending(0,
                  {u"", u"!", u"0", u"_", u"a", u"A", u"b", u"B", u"z", u"\u00E9", u"\u00C9", u"\uAC00",
                   u"\uFF41", u"\U0001F600"},
                  CompareByCodePoint);
  EXPECT_EQ(CompareByCodePoint(NORM_IGNORECASE, u"\u00E9", u"\u00C9"), 0);
  EXPECT_EQ(CompareByCodePoint(NORM_IGNORECASE, u"ABC", u"abd"), -1);
  // A pair beyond the BMP sorts after U+FFxx, not between surrogates' code units.
  EXPECT_EQ(CompareByCodePoint(0, u"\U00010000", u"\uFFFD"), 1);
}

TEST(CollationCase, LocaleCaseMapping) {
  EXPECT_EQ(LocaleUpperCase(U'a'), U'A');
  EXPECT_EQ(LocaleLowerCase(U'\u00C9'), U'\u00E9');
  EXPECT_EQ(LocaleUpperCase(U'\uAC00'), U'\uAC00');
  EXPECT_EQ(LocaleUpperCase(U'\U00010428'), U'\U00010400');
}

}  // namespace
}  // namespace halvoy
