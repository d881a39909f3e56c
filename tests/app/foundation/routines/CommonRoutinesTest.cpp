/*
 * Checks the shared text helpers: number reading and formatting, blanks and backslashes,
 * byte-limited cuts, date checks, list splitting and the wording of date lists. Most tests walk a
 * table of inputs and expected results, and print the failing input. The helpers work on code page
 * 949 bytes, where a Korean character takes two, so Cp949 turns the UTF-8 literals into that form
 * first and AnsiToUtf8 turns texts back for the messages. One test uses generated texts instead
 * and compares the cuts with the decoded wide text. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>
#include <vector>

#include "app/foundation/routines/CommonRoutines.h"
#include "platform/rtl/StringList.h"
#include "tests/app/foundation/FoundationTestSupport.h"

namespace halvoy {
namespace {

using test::Cp949;

TEST(CommonRoutinesTest, DigitsToIntReadsEveryDigitWhereverItStands) {
  // A minus ahead of the digits counts, even after a blank, while one between digits is dropped.
  // Values too large for 32 bits wrap around instead of failing: 2147483648 becomes INT_MIN, and
  // 4294967297, which is 2^32 + 1, becomes 1.
  const struct {
    const char* text;
    Integer expected;
  } cases[] = {
      {"1a2", 12},
      {"-12", -12},
      {"1-2", 12},
      {" 1 2 ", 12},
      {"", 0},
      {"-", 0},
      {"abc", 0},
      {" -5", -5},
      {"0012", 12},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MIN},
      {"4294967297", 1},
      {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(DigitsToInt(c.text), c.expected) << '"' << c.text << '"';
  // The digits inside a double-byte character never count: trail bytes are no digits in code page 949.
  EXPECT_EQ(DigitsToInt(Cp949("11개월")), 11);
}

TEST(CommonRoutinesTest, BlanksDigitsAndBackslashes) {
  EXPECT_EQ(RemoveBlanks(" a b  c "), "abc");
  EXPECT_EQ(RemoveBlanks(Cp949("홍 길 동")), Cp949("홍길동"));
  // Whatever stands between two numbers is dropped, so they run together: 36.5 and 1 give 36.51.
  EXPECT_EQ(KeepDigitsAndPoint(Cp949("체온 36.5도, 1회")), "36.51");
  EXPECT_EQ(KeepDigitsAndPoint(""), "");

  // A backslash is added only where the path does not end in one already, and an empty path stays
  // empty. Blanks go first when asked for, so " " is empty by then and gets no backslash.
  const struct {
    const char* text;
    bool removeBlanks;
    const char* expected;
  } cases[] = {
      {"C:\\Data\\", false, "C:\\Data\\"},
      {"C:\\Data", false, "C:\\Data\\"},
      {"", true, ""},
      {"", false, ""},
      {" ", true, ""},
      {"D:\\HLV 2000", true, "D:\\HLV2000\\"},
      {"D:\\HLV 2000", false, "D:\\HLV 2000\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IncludeBackslash(c.text, c.removeBlanks), c.expected) << '"' << c.text << '"';

  // Each backslash is doubled, the leading pair included, so two become four. The Korean case
  // works byte by byte too, since no trail byte in code page 949 is a backslash.
  EXPECT_EQ(DoubleBackslashes("\\\\server\\printer"), "\\\\\\\\server\\\\printer");
  EXPECT_EQ(DoubleBackslashes(Cp949("\\\\서버\\프린터")), Cp949("\\\\\\\\서버\\\\프린터"));
}

TEST(CommonRoutinesTest, ZeroPadIntFillsAfterTheSignAndNeverCuts) {
  // The width counts the sign: -5 in width 4 gets two zeros, and -7 already fills width 2. INT_MIN
  // is the edge case, having no positive counterpart in 32 bits; its 11 characters in width 12
  // take one zero after the sign.
  const struct {
    Integer value;
    Integer width;
    const char* expected;
  } cases[] = {
      {7, 2, "07"}, {-7, 2, "-7"}, {-5, 4, "-005"}, {12345, 4, "12345"},
      {0, 0, "0"},  {0, 3, "000"}, {5, -1, "5"},    {INT_MIN, 12, "-02147483648"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZeroPadInt(c.value, c.width), c.expected) << c.value << ", " << c.width;
}

TEST(CommonRoutinesTest, FormatThousandsGroupsByThree) {
  // The last value is 2^53 + 1, which a double cannot hold; formatting by way of floating point
  // would end in 992.
  const struct {
    Int64 value;
    const char* expected;
  } cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
               {-1234, "-1,234"}, {1234567, "1,234,567"}, {9007199254740993LL, "9,007,199,254,740,993"}};
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.expected) << c.value;
}

// "가나다" is B0A1 B3AA B4D9; "갂" is 81 41, its trail byte an ASCII "A".
TEST(CommonRoutinesTest, ByteCutsNeverSplitADoubleByteCharacter) {
  const std::string ganada = Cp949("가나다");
  // The count is in bytes, and a character that does not fit whole is left out: 3 bytes of 가나다
  // give only 가, which is 2 bytes long. Zero and negative counts give an empty text.
  const struct {
    std::string text;
    Integer count;
    std::string expected;
  } lefts[] = {
      {ganada, 3, Cp949("가")},
      {ganada, 4, Cp949("가나")},
      {ganada, 6, ganada},
      {ganada, 9, ganada},
      {ganada, 1, ""},
      {ganada, 0, ""},
      {ganada, -2, ""},
      {Cp949("a가b"), 2, "a"},
      {Cp949("a가b"), 3, Cp949("a가")},
      {"abc", 2, "ab"},
  };
  for (const auto& c : lefts)
    EXPECT_EQ(CopyLeftDbcs(c.text, c.count), c.expected) << AnsiToUtf8(c.text) << ", " << c.count;

  // Positions are bytes counted from 1, both ends included. A start on a trail byte moves on to
  // the next character, and an end on a lead byte drops that character, so 3..3 of "ab가" is empty.
  // A start of 0 and an end past the text are accepted.
  const struct {
    std::string text;
    Integer from;
    Integer to;
    std::string expected;
  } copies[] = {
      {ganada, 1, 3, Cp949("가")},
      {ganada, 3, 6, Cp949("나다")},
      {ganada, 2, 6, Cp949("나다")},  // begins on the trail byte of 가
      {ganada, 1, 0, ""},
      {ganada, 0, 2, Cp949("가")},
      {ganada, 5, 99, Cp949("다")},
      {ganada, 7, 9, ""},
      {Cp949("ab가"), 3, 3, ""},
      {Cp949("ab가"), 2, 4, Cp949("b가")},
  };
  for (const auto& c : copies)
    EXPECT_EQ(CopyDbcs(c.text, c.from, c.to), c.expected)
        << AnsiToUtf8(c.text) << ", " << c.from << ".." << c.to;

  // The result is exactly as many bytes as the width. The text is cut at a whole character first
  // and the gap filled after: width 5 holds 가나 in 4 bytes and one "*", and width 1 has no room for
  // 가, so only the pad remains.
  const struct {
    std::string text;
    Integer width;
    char pad;
    std::string expected;
  } pads[] = {
      {ganada, 5, '*', Cp949("가나*")}, {"ab", 4, ' ', "ab  "}, {Cp949("가"), 1, '_', "_"},
      {"abcdef", 3, ' ', "abc"},        {"ab", 0, ' ', ""},
  };
  for (const auto& c : pads)
    EXPECT_EQ(PadRightDbcs(c.text, c.width, c.pad), c.expected) << AnsiToUtf8(c.text);
}

// Random texts of single-byte and double-byte characters; iconv is the oracle of where characters
// begin: a cut that split one would not read back as a run of the whole text's characters.
TEST(CommonRoutinesTest, ByteCutsKeepWholeCharactersOfAnyText) {
  const std::string pieces[] = {"a", "1", " ", Cp949("가"), Cp949("갂"), "\\", ","};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(949);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    const std::u16string wide = AnsiToWide(text);
    const auto size = static_cast<Integer>(text.size());
    // Runs one past the size, so that counts beyond the end are covered as well.
    for (Integer count = 0; count <= size + 1; ++count) {
      const std::string left = CopyLeftDbcs(text, count);
      // A cut may fall short of the count by one byte at most, the lead byte of a character that
      // did not fit. Without this lower bound a helper that returned nothing would pass.
      EXPECT_TRUE(text.starts_with(left) && static_cast<Integer>(left.size()) <= count &&
                  static_cast<Integer>(left.size()) >= std::min(count, size) - 1)
          << AnsiToUtf8(text) << ", " << count;
      EXPECT_TRUE(wide.starts_with(AnsiToWide(left))) << AnsiToUtf8(text) << ", " << count;
      for (Integer from = 1; from <= count; ++from) {
        const std::string part = CopyDbcs(text, from, count);
        EXPECT_NE(wide.find(AnsiToWide(part)), std::u16string::npos)
            << AnsiToUtf8(text) << ", " << from << ".." << count;
        // The search begins at the asked position, so a part taken from further left is caught
        // unless the same bytes occur again later. With from at size + 1 the offset equals the
        // size, where the empty part is still found.
        EXPECT_NE(text.find(part, static_cast<std::size_t>(from - 1)), std::string::npos);
      }
    }
  }
}

TEST(CommonRoutinesTest, TextKindTests) {
  // The first flag wants digits only, apart from blanks and a leading minus. The second is looser:
  // at least one digit and no ASCII letter, so "1-2", "1.5" and "11개월" pass it and "12a" does not.
  // Both need a digit, which rules out "-" and blank texts.
  const struct {
    std::string text;
    bool numeric;
    bool digit;
  } cases[] = {
      {"123", true, true},           {"-123", true, true},
      {"-", false, false},           {"1-2", false, true},
      {" 1 2 ", true, true},         {"", false, false},
      {"  ", false, false},          {"12a", false, false},
      {"1.5", false, true},          {Cp949("11개월"), false, true},
      {Cp949("1갂"), false, true},  // the trail byte "A" is no letter
      {Cp949("개월"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumericText(c.text), c.numeric) << AnsiToUtf8(c.text);
    EXPECT_EQ(IsDigitText(c.text), c.digit) << AnsiToUtf8(c.text);
  }
}

TEST(CommonRoutinesTest, IsValidYmdTextChecksShapeCenturyMonthAndDay) {
  // Only two shapes pass: eight digits, or ten characters with dashes in the fifth and eighth
  // places. The day is held to 1..31 without regard to the month, so 20240231 is valid. Years 1899
  // and 2100 are refused, yet 99991231 is accepted.
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"2024-03-15", true},  {"20240315", true},    {"2024-13-01", false}, {"20240229", true},
      {"20240231", true},    {"21000101", false},   {"18991231", false},   {"99991231", true},
      {"1999-00-10", false}, {"1999-01-32", false}, {"1999-01-00", false}, {"2024/03/15", false},
      {"2024-3-15", false},  {"2024031", false},    {"2024-03-1a", false}, {"202403151", false},
      {"", false},           {"2024-0315-", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidYmdText(c.text), c.expected) << c.text;
}

std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> lines;
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

TEST(CommonRoutinesTest, SplitToListKeepsQuotedPartsWhole) {
  using V = std::vector<std::string>;
  // Each character of the separators splits on its own, and line breaks split whatever the
  // separators are. Empty parts are dropped; leading blanks go but trailing ones stay, so "  a ,
  // b" gives "a " and "b". Quote marks are kept in the part, the other kind of quote inside them
  // is plain text, and a quote never closed runs to the end.
  const struct {
    std::string text;
    const char* separators;
    V expected;
  } cases[] = {
      {"a,b,,c", ",", V{"a", "b", "c"}},
      {"  a , b", ",", V{"a ", "b"}},
      {"a;b,c", ";,", V{"a", "b", "c"}},
      {"a\r\nb\nc\rd", ",", V{"a", "b", "c", "d"}},
      {"'x,y',\"p;q\" r;s", ",;", V{"'x,y'", "\"p;q\" r", "s"}},
      {"'it''s',b", ",", V{"'it''s'", "b"}},
      {"'open,end", ",", V{"'open,end"}},
      {"\"a'b\",c", ",", V{"\"a'b\"", "c"}},
      {"", ",", V{}},
      {" , ,", ",", V{}},
      // The trail byte of 갂 is an "A": a separator "A" does not cut the character.
      {Cp949("갂A갂"), "A", V{Cp949("갂"), Cp949("갂")}},
  };
  for (const auto& c : cases) {
    const TOwned<TStringList> list = SplitToList(c.text, c.separators);
    EXPECT_EQ(Lines(*list), c.expected) << AnsiToUtf8(c.text);
  }
}

TEST(CommonRoutinesTest, DateListToTextByMode) {
  TStringList dates;
  for (const char* date : {"2023-12-28", "2024-01-03", "2024-01-05", "2024-02-01"}) dates.Add(date);
  // Mode 0 writes the year whenever it changes and the month after it; within a year the month is
  // written only when it changes. So 2024-01-05 after 2024-01-03 adds just its day, and 2024-02-01
  // adds month and day. A new year heading takes the place of the comma.
  EXPECT_EQ(DateListToText(&dates, 0), Cp949("<2023년> 12월28일<2024년> 01월03일,05일,02월01일"));
  EXPECT_EQ(DateListToText(&dates, 1), Cp949("12월28일,01월03일,05일,02월01일"));
  EXPECT_EQ(DateListToText(&dates, 2), Cp949("28일,03일,05일,01일"));
  // A mode outside the known ones gives days only, like mode 2.
  EXPECT_EQ(DateListToText(&dates, -1), Cp949("28일,03일,05일,01일"));

  TStringList one;
  one.Add("2024-03-15");
  EXPECT_EQ(DateListToText(&one, 0), Cp949("<2024년> 03월15일"));
  EXPECT_EQ(DateListToText(&one, 1), Cp949("03월15일"));
  EXPECT_EQ(DateListToText(&one, 2), Cp949("15일"));

  // Mode 1 compares months alone: the same month a year later adds its day only.
  TStringList yearApart;
  for (const char* date : {"2023-01-05", "2024-01-07"}) yearApart.Add(date);
  EXPECT_EQ(DateListToText(&yearApart, 1), Cp949("01월05일,07일"));
  // In mode 0 the new year brings the month back, although it is the same month as before.
  EXPECT_EQ(DateListToText(&yearApart, 0), Cp949("<2023년> 01월05일<2024년> 01월07일"));

  const TStringList empty;
  for (const Integer mode : {0, 1, 2}) EXPECT_EQ(DateListToText(&empty, mode), "");
}

TEST(CommonRoutinesTest, SpecialtySubjectNamesByStoredNumber) {
  // Numbers count from 1, and those outside the table, here 0, 29 and -1, give an empty name
  // instead of failing.
  const struct {
    Integer number;
    const char* name;
  } cases[] = {{1, "내과"},
               {3, "정신건강의학과"},
               {11, "소아청소년과"},
               {15, "비뇨기과"},
               {25, "산업및일반의과"},
               {28, "응급실"},
               {0, ""},
               {29, ""},
               {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(SpecialtySubjectName(c.number), Cp949(c.name)) << c.number;
  // Every name is whole code page 949 text.
  for (const char* name : SpecialtySubjectNames) EXPECT_EQ(Cp949(AnsiToUtf8(name)), name);
}

}  // namespace
}  // namespace halvoy
