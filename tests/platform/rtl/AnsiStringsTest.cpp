#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/PythonOracle.h"

namespace halvoy {
namespace {

using test::FromHex;
using test::PythonRows;

// Code page 949 characters whose trail byte is an ASCII letter, from python's cp949 codec.
std::vector<std::string> CharsWithLetterTrail() {
  std::vector<std::string> chars;
  for (const auto& row : PythonRows(R"(
letters = set(range(0x41, 0x5B)) | set(range(0x61, 0x7B))
for lead in range(0x81, 0xFF):
    for trail in sorted(letters):
        b = bytes([lead, trail])
        try:
            if len(b.decode('cp949')) == 1:
                print(b.hex())
        except UnicodeDecodeError:
            pass
)")) {
    if (row.size() == 1) chars.push_back(FromHex(row[0]));
  }
  return chars;
}

TEST(AnsiStringsCase, TrailBytesThatAreLettersAreKept) {
  const auto chars = CharsWithLetterTrail();
  ASSERT_GT(chars.size(), 3000u);
  for (const std::string& c : chars) {
    ASSERT_EQ(AnsiUpperCase(c), c);
    ASSERT_EQ(AnsiLowerCase(c), c);
    ASSERT_EQ(AnsiUpperCase("a" + c + "z"), "A" + c + "Z");
    ASSERT_EQ(AnsiLowerCase("A" + c + "Z"), "a" + c + "z");
  }
}

TEST(AnsiStringsCase, Table) {
  struct Case {
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {"Hello, World 123", "HELLO, WORLD 123", "hello, world 123"},
      {"\xC7\xD1\xB1\xDB abc", "\xC7\xD1\xB1\xDB ABC", "\xC7\xD1\xB1\xDB abc"},  // 한글 abc
      // Fullwidth letters (A3 E1 = U+FF41) are double-byte and stay as they are.
      {"\xA3\xE1\xA3\xC1", "\xA3\xE1\xA3\xC1", "\xA3\xE1\xA3\xC1"},
      // A lead byte at the end stands alone; the letter before it is mapped.
      {"a\x81", "A\x81", "a\x81"},
      // A lead byte before a zero byte does not swallow it or the letter after.
      {std::string("\x81\0a", 3), std::string("\x81\0A", 3), std::string("\x81\0a", 3)},
      // Bytes above 127 that are not part of a pair are left alone.
      {"\x80q", "\x80Q", "\x80q"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiUpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(AnsiLowerCase(c.text), c.lower) << c.text;
  }
}

// "a" 갂 "b" 가 and a lone lead byte: 61 | 81 41 | 62 | B0 A1 | B0
const std::string kMixed =
    "a\x81\x41"
    "b\xB0\xA1\xB0";

TEST(AnsiStringsBytes, ByteType) {
  const TMbcsByteType expected[] = {mbSingleByte, mbLeadByte,  mbTrailByte, mbSingleByte,
                                    mbLeadByte,   mbTrailByte, mbLeadByte};
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(ByteType(kMixed, i), expected[i - 1]) << i;
    EXPECT_EQ(StrByteType(kMixed.c_str(), static_cast<Cardinal>(i - 1)), expected[i - 1]) << i;
  }
  EXPECT_EQ(ByteType(kMixed, 0), mbSingleByte);
  EXPECT_EQ(ByteType(kMixed, 8), mbSingleByte);
  EXPECT_EQ(ByteType("", 1), mbSingleByte);
  // A run of lead-byte values: pairs from the start of the run.
  const std::string run = "\xB0\xB0\xB0\xB0\xB0";
  const TMbcsByteType runTypes[] = {mbLeadByte, mbTrailByte, mbLeadByte, mbTrailByte, mbLeadByte};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ByteType(run, i), runTypes[i - 1]) << i;
  EXPECT_EQ(ByteType(std::string("\xB0\0", 2), 2), mbSingleByte);
}

TEST(AnsiStringsBytes, CharLengthAndNextChar) {
  const int lengths[] = {1, 2, 2, 1, 2, 2, 1};
  for (int i = 1; i <= 7; ++i) {
    if (ByteType(kMixed, i) == mbTrailByte) continue;
    EXPECT_EQ(CharLength(kMixed, i), lengths[i - 1]) << i;
    EXPECT_EQ(NextCharIndex(kMixed, i), i + lengths[i - 1]) << i;
  }
  EXPECT_THROW(CharLength(kMixed, 0), EAssertionFailed);
  EXPECT_THROW(CharLength(kMixed, 8), EAssertionFailed);

  std::vector<std::ptrdiff_t> starts;
  for (const char* p = kMixed.c_str(); *p != 0; p = StrNextChar(p)) starts.push_back(p - kMixed.c_str());
  EXPECT_EQ(starts, (std::vector<std::ptrdiff_t>{0, 1, 3, 4, 6}));
  const char* end = kMixed.c_str() + kMixed.size();
  EXPECT_EQ(StrNextChar(end), end);
}

// The one cut of 8-bit text to a byte limit: a double-byte character that does not fit is
// left out whole; a lone lead byte (at the end or before NUL) is one byte of its own.
TEST(AnsiStringsBytes, CutToByteLimitKeepsCharactersWhole) {
  struct Case {
    std::string text;
    std::size_t limit, fits;
  };
  const Case cases[] = {
      {"\xB0\xA1\xB3\xAA", 3, 2},         // 가나
      {"\xB0\xA1\xB3\xAA", 1, 0},         // 가나
      {"\xB0\xA1\xB3\xAA", 4, 4},         // 가나
      {"\xB0\xA1\xB3\xAA", 9, 4},         // 가나
      {"A\xB0\xA1", 2, 1},                // A가
      {"\xB0\xB0\xB0\xB0", 3, 2},         // lead-byte values in pairs from the start
      {"\xB0\xB0\xB0\xB0", 2, 2},         //
      {"AB\xB0", 3, 3},                   // a lone lead byte at the end
      {std::string("\xB0\0A", 3), 1, 1},  // a lead byte before NUL
      {"", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
    EXPECT_EQ(AnsiCutLength(c.text, c.limit), c.fits);
  }
  const std::size_t bytes[] = {1, 2, 2, 1, 2, 2, 1};
  for (std::size_t i = 0; i < kMixed.size(); ++i) {
    if (ByteType(kMixed, static_cast<int>(i + 1)) == mbTrailByte) continue;
    EXPECT_EQ(CharBytes(kMixed, i), bytes[i]) << i;
  }
  EXPECT_EQ(CharBytes(std::string("\xB0\0", 2), 0), 1u);
}

TEST(AnsiStringsSearch, AnsiPos) {
  struct Case {
    std::string sub, text;
    int pos;
  };
  const Case cases[] = {
      {"A", "\x81\x41", 0},  // the trail byte of 갂 is no 'A'
      {"A",
       "\x81\x41"
       "A",
       3},
      {"\x41"
       "b",
       kMixed, 0},  // starts at a trail byte
      {"b", kMixed, 4},
      {"\xB0\xA1", kMixed, 5},
      {"\xB0", kMixed, 5},              // a lead byte matches where a character starts
      {"\xB0\xA1", "\xB0\xB0\xA1", 0},  // B0 B0 is one character
      {"\xB0\xA1", "x\xB0\xA1", 2},
      {"", "abc", 0},
      {"abc", "", 0},
      {"abc", "abc", 1},
      {"abcd", "abc", 0},
      {std::string("\0b", 2), std::string("a\0b", 3), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiPos(c.sub, c.text), c.pos) << c.sub << " in " << c.text;

  const char* text =
      "\x81\x41"
      "A";
  EXPECT_EQ(AnsiStrPos(text, "A"), text + 2);
  EXPECT_EQ(AnsiStrPos(text, ""), nullptr);
  EXPECT_EQ(AnsiStrPos("", "A"), nullptr);
  EXPECT_EQ(AnsiStrPos(nullptr, "A"), nullptr);
}

TEST(AnsiStringsSearch, AnsiStrScan) {
  // 갂 A 갂 A: the trail bytes are 'A' too.
  const char* text =
      "\x81\x41"
      "A\x81\x41"
      "A";
  EXPECT_EQ(AnsiStrScan(text, 'A'), text + 2);
  EXPECT_EQ(AnsiStrRScan(text, 'A'), text + 5);
  EXPECT_EQ(AnsiStrScan("\x81\x41", 'A'), nullptr);
  EXPECT_EQ(AnsiStrRScan("\x81\x41", 'A'), nullptr);
  EXPECT_EQ(AnsiStrScan(text, 'x'), nullptr);
  EXPECT_EQ(AnsiStrScan(text, '\0'), text + 6);
  EXPECT_EQ(AnsiStrRScan(text, '\0'), text + 6);
  // A path whose last separator follows a double-byte character.
  const char* path = "C:\\\xB9\xAE\xBC\xAD\\a.txt";  // C:\문서\a.txt
  EXPECT_EQ(AnsiStrRScan(path, '\\'), path + 7);
}

TEST(AnsiStringsWide, CaseMapping) {
  struct Case {
    WideString text, upper, lower;
  };
  const Case cases[] = {
      {u"abc XYZ 1", u"ABC XYZ 1", u"abc xyz 1"},
      {u"\u00E4\u00F6\u00FC\u00C9", u"\u00C4\u00D6\u00DC\u00C9", u"\u00E4\u00F6\u00FC\u00E9"},  // äöüÉ
      {u"\u03C3\u03C2\u03A3", u"\u03A3\u03A3\u03A3", u"\u03C3\u03C2\u03C3"},                    // σςΣ
      {u"\uFF41\uFF21", u"\uFF21\uFF21", u"\uFF41\uFF41"},                                      // ａＡ
      {u"\uD55C\uAE00", u"\uD55C\uAE00", u"\uD55C\uAE00"},                                      // 한글
      {u"\u00DF", u"\u00DF", u"\u00DF"},                                            // ß keeps its length
      {u"\U00010428\U00010400", u"\U00010400\U00010400", u"\U00010428\U00010428"},  // Deseret
      {u"a\xD800"
       u"b\xDC00",
       u"A\xD800"
       u"B\xDC00",
       u"a\xD800"
       u"b\xDC00"},  // lone surrogates
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(WideUpperCase(c.text) == c.upper) << WideToUtf8(c.text);
    EXPECT_TRUE(WideLowerCase(c.text) == c.lower) << WideToUtf8(c.text);
  }
}

// Simple case mapping of the whole BMP against python, where python's mapping is one to one.
TEST(AnsiStringsWide, CaseMappingAgreesWithPython) {
  const auto rows = PythonRows(R"(
for c in range(0x10000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    ch = chr(c)
    u, l = ch.upper(), ch.lower()
    if (u != ch or l != ch) and len(u) == 1 and len(l) == 1:
        print('%04x %04x %04x' % (c, ord(u), ord(l)))
)");
  ASSERT_GT(rows.size(), 2000u);
  int mismatches = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const WideString c(1, static_cast<char16_t>(std::stoi(row[0], nullptr, 16)));
    const WideString u(1, static_cast<char16_t>(std::stoi(row[1], nullptr, 16)));
    const WideString l(1, static_cast<char16_t>(std::stoi(row[2], nullptr, 16)));
    if (WideUpperCase(c) != u || WideLowerCase(c) != l) {
      ++mismatches;
      ADD_FAILURE() << "U+" << row[0];
      if (mismatches > 10) break;
    }
  }
}

// Names of letters, digits and underscores take a short road; it must agree with the collation,
// and so must a name looked for among many.
TEST(AnsiStringsCompare, SameTextOfNamesAgreesWithTheCollation) {
  const char* const names[] = {"",     "A",    "a",        "_",        "ab",         "AB",        "aB_1",
                               "Ab_1", "ab_2", "abc",      "ABCD",     "a1",         "A1",        "z",
                               "Z_",   "_z",   "PATIENT",  "patient",  "patients",   "CHARTNO1",  "chartno1",
                               "a-b",  "ab ",  "a b",      "ab'",      "\xC7\xD1",   "a\xC7\xD1", "A\xC7\xD1",
                               "a.b",  "A.B",  "\xA3\xC1", "\xA3\xE1", "\xA3\xC1.b", "\xA3\xE1.B"};
  for (const char* a : names) {
    for (const char* b : names) {
      EXPECT_EQ(AnsiSameText(a, b), AnsiCompareText(a, b) == 0) << '"' << a << "\" vs \"" << b << '"';
      const String wanted = a;
      EXPECT_EQ(TNameMatch(wanted).Matches(b), AnsiCompareText(a, b) == 0)
          << '"' << a << "\" in \"" << b << '"';
    }
  }
  // A list of them, equal ones included, answers the first that the collation finds equal.
  const std::vector<String> texts(std::begin(names), std::end(names));
  TNameList list;
  for (const String& text : texts) list.Add(text);
  for (const char* a : {"", "a", "AB", "ab_2", "AB_1", "z_", "ChartNo1", "Patient", "PATIENTS", "A\xC7\xD1",
                        "\xA3\xE1", "A.b", "none", "PATIENTX"}) {
    int first = -1;
    for (std::size_t i = 0; i < texts.size() && first < 0; ++i)
      if (AnsiCompareText(texts[i], a) == 0) first = static_cast<int>(i);
    EXPECT_EQ(list.IndexOf(a), first) << '"' << a << '"';
  }
  // A list of ASCII words only is searched by key: the first equal name again, also for a name
  // added after a search, and none for a name that is no ASCII word.
  std::vector<String> words;
  for (const String& text : texts)
    if (IsAsciiWord(text)) words.push_back(text);
  for (int i = 0; i < 40; ++i) words.push_back("COL" + std::to_string(i));
  words.push_back("late");
  TNameList wordList;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) wordList.Add(words[i]);
  const auto expectFirst = [&](std::size_t count, const char* wanted) {
    int first = -1;
    for (std::size_t i = 0; i < count && first < 0; ++i)
      if (AnsiCompareText(words[i], wanted) == 0) first = static_cast<int>(i);
    EXPECT_EQ(wordList.IndexOf(wanted), first) << '"' << wanted << '"' << " of " << count;
  };
  const char* const wanted[] = {"",         "a",    "AB",    "ab_2",  "AB_1", "z_",  "ChartNo1", "Patient",
                                "PATIENTS", "col0", "Col39", "COL40", "LATE", "a.b", "A\xC7\xD1"};
  for (const char* a : wanted) expectFirst(words.size() - 1, a);
  wordList.Add(words.back());
  for (const char* a : wanted) expectFirst(words.size(), a);
  EXPECT_EQ(TNameList().IndexOf("A"), -1);
}

// A list looked up name after name (a dataset's columns against its fields) answers as a search
// from the start would: in the list's order, out of it, again, with a name missing, and in a list
// whose names repeat ignoring case, where the name after the last found is a later one of two.
TEST(AnsiStringsCompare, NamesLookedUpInTurnAnswerTheFirstEqualName) {
  const std::vector<std::vector<String>> lists = {
      {"CNO", "PATIENT", "GENDER", "BIRTHDAY", "PREGI", "TEL", "SMEMO", "FAMILYID"},
      {"ID", "Name", "id", "NAME", "Day"},
      {"A", "b", "\xC7\xD1", "c"},
  };
  const std::vector<std::vector<String>> orders = {
      {"cno", "patient", "gender", "birthday", "pregi", "address", "tel", "smemo", "familyid"},
      {"familyid", "cno", "patient", "patient", "tel", "gender", "x", "birthday"},
      {"id", "name", "id", "day", "NAME", "Id", "day"},
      {"NAME", "Day", "ID", "name"},
      {"a", "B", "\xC7\xD1", "C", "a", "c"},
  };
  for (const std::vector<String>& names : lists) {
    for (const std::vector<String>& order : orders) {
      TNameList list;
      for (const String& name : names) list.Add(name);
      for (const String& wanted : order) {
        int first = -1;
        for (std::size_t i = 0; i < names.size() && first < 0; ++i)
          if (AnsiCompareText(names[i], wanted) == 0) first = static_cast<int>(i);
        EXPECT_EQ(list.IndexOf(wanted), first) << '"' << wanted << "\" in " << names.front() << "...";
      }
    }
  }
}

// A list whose names its maker vouches distinct (a dataset's fields) answers as a search from the
// start would: names in turn, out of turn, missing (more of them than it walks the list for before
// it makes a table), names that are no ASCII word, a 949 name whose trail byte is an ASCII letter
// and differs only in its case, and names added between look-ups.
TEST(AnsiStringsCompare, ADeclaredDistinctListAnswersTheEqualName) {
  const std::vector<std::vector<String>> lists = {
      {"CNO", "PATIENT", "GENDER", "BIRTHDAY", "PREGI", "TEL", "SMEMO", "FAMILYID"},
      {"A", "b", "\xC7\xD1", "c", "\x81\x41", "D_1"},
      {},
  };
  const std::vector<std::vector<String>> orders = {
      {"cno", "patient", "gender", "birthday", "pregi", "address", "tel", "smemo", "familyid"},
      {"x1", "x2", "x3", "x4", "x5", "x6", "cno", "Tel", "smemo", "b", "c"},
      {"familyid", "cno", "patient", "patient", "tel", "gender", "x", "birthday", "", "\xC7\xD1"},
      {"a", "B", "\xC7\xD1", "C", "\x81\x61", "\x81\x41", "d_1", "a", "c", "x", "y", "z", "w", "v", "D_1"},
  };
  const auto first = [](const std::deque<String>& names, const String& wanted) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (AnsiCompareText(names[i], wanted) == 0) return static_cast<int>(i);
    return -1;
  };
  for (const std::vector<String>& start : lists) {
    for (const std::vector<String>& order : orders) {
      for (const bool addBetween : {false, true}) {
        TNameList list;
        list.DeclareDistinct();
        std::deque<String> names;  // the list keeps references: they stay as names are added
        for (const String& name : start) {
          names.push_back(name);
          list.Add(names.back());
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
          const String& wanted = order[i];
          EXPECT_EQ(list.IndexOf(wanted), first(names, wanted))
              << '"' << wanted << "\" at " << i << " among " << names.size();
          // A name none has yet, added once it was looked for.
          if (addBetween && first(names, wanted) < 0) {
            names.push_back(wanted);
            list.Add(names.back());
            EXPECT_EQ(list.IndexOf(wanted), first(names, wanted)) << '"' << wanted << "\" added";
          }
        }
      }
    }
  }
}

// Names added between look-ups (a repeat of a name found, a name that is no ASCII word) leave the
// answers those of a search from the start over the list as it is at each look-up.
TEST(AnsiStringsCompare, NamesAddedBetweenLookUpsAnswerTheFirstEqualName) {
  // Each step adds its names, then looks its names up in turn.
  struct TStep {
    std::vector<String> add;
    std::vector<String> look;
  };
  const std::vector<std::vector<TStep>> scripts = {
      {{{"A", "B", "C"}, {"a", "b"}}, {{"c", "b"}, {"c", "C", "b", "a"}}, {{"B"}, {"a", "b", "c"}}},
      {{{"ID", "NAME"}, {"id", "name", "NAME"}}, {{"\xC7\xD1", "id"}, {"ID", "name", "\xC7\xD1", "ID"}}},
      {{{}, {"x"}}, {{"X", "Y"}, {"x", "y", "x"}}, {{"x"}, {"X", "y", "X"}}},
      {{{"A"}, {"a"}}, {{"B"}, {"b", "a", "b"}}, {{"C", "D"}, {"a", "b", "c", "d", "e"}}},
  };
  for (const std::vector<TStep>& script : scripts) {
    TNameList list;
    std::deque<String> names;  // the list keeps references: they stay as names are added
    for (const TStep& step : script) {
      for (const String& name : step.add) {
        names.push_back(name);
        list.Add(names.back());
      }
      for (const String& wanted : step.look) {
        int first = -1;
        for (std::size_t i = 0; i < names.size() && first < 0; ++i)
          if (AnsiCompareText(names[i], wanted) == 0) first = static_cast<int>(i);
        EXPECT_EQ(list.IndexOf(wanted), first) << '"' << wanted << "\" among " << names.size();
      }
    }
  }
}

// Every byte: only ASCII letters, digits and the underscore make a word (a byte of 949 text, above
// 127, never does), and a name list matches two one-byte words exactly when they are equal
// ignoring ASCII case, as the collation does.
TEST(AnsiStringsCompare, EveryByteInAWordAndAName) {
  TNameList list;
  std::vector<String> words;
  words.reserve(256);
  for (int c = 0; c < 256; ++c) {
    const String one(1, static_cast<char>(c));
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    EXPECT_EQ(IsAsciiWord(one), word) << c;
    EXPECT_EQ(IsAsciiWord("a" + one + "Z"), word) << c;
    if (word) words.push_back("X" + one);
  }
  for (const String& name : words) list.Add(name);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const String& wanted = words[i];
    int first = -1;
    for (std::size_t j = 0; j < words.size() && first < 0; ++j)
      if (AnsiCompareText(words[j], wanted) == 0) first = static_cast<int>(j);
    EXPECT_EQ(list.IndexOf(wanted), first) << wanted;
    EXPECT_EQ(AnsiSameText(wanted, "x" + wanted.substr(1)),
              AnsiCompareText(wanted, "x" + wanted.substr(1)) == 0)
        << wanted;
  }
}

TEST(AnsiStringsCompare, AnsiAndWideForms) {
  EXPECT_LT(AnsiCompareStr("\xB0\xA1", "\xB3\xAA"), 0);  // 가 < 나
  EXPECT_GT(AnsiCompareStr("\xB3\xAA", "\xB0\xA1"), 0);
  EXPECT_LT(AnsiCompareStr("abc", "ABC"), 0);  // lower case first
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_TRUE(AnsiSameText("Hello \xC7\xD1\xB1\xDB", "hELLO \xC7\xD1\xB1\xDB"));
  EXPECT_FALSE(AnsiSameStr("Hello", "hello"));
  EXPECT_TRUE(AnsiSameStr("\xC7\xD1", "\xC7\xD1"));
  // Fullwidth letters of the code page compare equal ignoring case.
  EXPECT_TRUE(AnsiSameText("\xA3\xE1", "\xA3\xC1"));
  EXPECT_FALSE(AnsiSameText("\x81\x41", "\x81\x61"));  // 갂 and 갡 differ only in a trail byte
  EXPECT_EQ(WideCompareStr(u"\uAC00", u"\uB098"), -1);
  EXPECT_EQ(WideCompareText(u"\u00E9t\u00E9", u"\u00C9T\u00C9"), 0);
  EXPECT_TRUE(WideSameText(u"\u03C3", u"\u03A3"));
  EXPECT_FALSE(WideSameStr(u"a\u00E9", u"a\u00E8"));
  EXPECT_TRUE(WideSameStr(u"a\u00E9", u"a\u00E9"));
}

}  // namespace
}  // namespace halvoy
