/*
 * Pins down the string routines at their edges: trimming, one-based copying and searching,
 * comparison, quoting, replacing, and conversion between text and numbers or booleans. Most tests
 * run a table of inputs and expected results through one routine, and related routines are checked
 * against each other, such as Trim with TrimmedView and SameText with CompareText. Strings are
 * byte sequences that may contain zeros and double-byte characters. For conversions, the Try form
 * reports failure by its result, the Def form returns a fallback, and the plain form raises
 * EConvertError.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {
namespace {

TEST(StrUtilsTest, TrimRemovesEveryControlCharAndBlank) {
  EXPECT_EQ("ab c", Trim("\t\r\n ab c \x01\x1F"));
  // The length is passed because the text starts with a zero byte, which would otherwise end the
  // literal at once.
  EXPECT_EQ("ab c \x01", TrimLeft(String("\0 ab c \x01", 8)));
  EXPECT_EQ("\x7F ab", TrimRight("\x7F ab\x20\x0A"));
  EXPECT_EQ("", Trim(" \t "));
  EXPECT_EQ("", Trim(""));
  // Bytes above 127 are text, not blanks: 가
  EXPECT_EQ("\xB0\xA1", Trim(" \xB0\xA1\x09"));
  EXPECT_EQ("!", Trim("!"));
  // The view Trim copies is the same part of the text, within it.
  for (const String& text : {String("\t\r\n ab c \x01\x1F"), String("\0 ab\0", 5), String(" \t "), String(),
                             String(" \xB0\xA1\x09"), String("!"), String("\x7F")}) {
    SCOPED_TRACE(text);
    const std::string_view view = TrimmedView(text);
    EXPECT_EQ(String(view), Trim(text));
    // An empty view may point anywhere, so its bounds are checked only when it holds something.
    EXPECT_TRUE(view.empty() ||
                (view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size()));
  }
  // UTF-16 text: code units up to the blank go; other blanks (no-break, ideographic) and
  // surrogate pairs are text.
  struct WideCase {
    WideString text;
    WideString trimmed;
  };
  const WideCase wide[] = {
      {u"\t\r\n ab c \x01\x1F", u"ab c"},
      {WideString(u"\0 \uAC00\0", 4), u"\uAC00"},
      {u" \u00A0x\u3000 ", u"\u00A0x\u3000"},
      {u" \U0001F600 ", u"\U0001F600"},
      {u"\x7F", u"\x7F"},
      {u" \t ", u""},
      {u"", u""},
  };
  for (const WideCase& c : wide) EXPECT_TRUE(Trim(c.text) == c.trimmed) << WideToUtf8(c.text);
}

// The routines treat a bad index differently: Copy and Insert move an index below 1 up to 1, while
// Delete then leaves the text alone and PosEx returns 0.
TEST(StrUtilsTest, CopyPosDeleteInsertCountFromOne) {
  struct CopyCase {
    int index, count;
    const char* text;
  } copies[] = {{1, 2, "ab"}, {0, 2, "ab"}, {-5, 2, "ab"},    {1, 0, ""},           {3, -1, ""},
                {5, 1, "e"},  {6, 1, ""},   {2, 100, "bcde"}, {1, INT_MAX, "abcde"}};
  // An index moved up to 1 does not shorten the count: Copy with 0,2 still gives "ab". With
  // INT_MAX as the count, computing index + count in an int would overflow.
  for (const CopyCase& c : copies)
    EXPECT_EQ(c.text, Copy("abcde", c.index, c.count)) << c.index << "," << c.count;

  EXPECT_EQ(3, Pos("c", "abc"));
  EXPECT_EQ(1, Pos("abc", "abc"));
  EXPECT_EQ(0, Pos("abcd", "abc"));
  // An empty search text is not found, rather than matching at 1.
  EXPECT_EQ(0, Pos("", "abc"));
  EXPECT_EQ(0, Pos("x", ""));
  // The start position is included in the search, and the result counts from the beginning of the
  // text, not from the start position: from 2 the next "a" of "aba" is at 3.
  EXPECT_EQ(3, PosEx("a", "aba", 2));
  EXPECT_EQ(1, PosEx("a", "aba", 1));
  EXPECT_EQ(3, PosEx("a", "aba", 3));
  EXPECT_EQ(0, PosEx("a", "aba", 4));
  EXPECT_EQ(0, PosEx("a", "aba", 0));

  struct DeleteCase {
    int index, count;
    const char* text;
  } deletes[] = {{2, 2, "ade"},   {1, 1, "bcde"},  {0, 2, "abcde"},  {6, 1, "abcde"},
                 {5, 10, "abcd"}, {1, 0, "abcde"}, {3, -2, "abcde"}, {1, INT_MAX, ""}};
  for (const DeleteCase& c : deletes) {
    String s = "abcde";
    Delete(s, c.index, c.count);
    EXPECT_EQ(c.text, s) << c.index << "," << c.count;
  }

  struct InsertCase {
    int index;
    const char* text;
  } inserts[] = {{1, "Xabc"}, {2, "aXbc"}, {4, "abcX"}, {10, "abcX"}, {0, "Xabc"}, {-3, "Xabc"}};
  // An index past the end appends, and one below 1 puts the text in front.
  for (const InsertCase& c : inserts) {
    String s = "abc";
    Insert("X", s, c.index);
    EXPECT_EQ(c.text, s) << c.index;
  }
  EXPECT_EQ("---", StringOfChar('-', 3));
  EXPECT_EQ("", StringOfChar('-', 0));
  EXPECT_EQ("", StringOfChar('-', -1));
}

TEST(StrUtilsTest, CaseAndComparison) {
  EXPECT_EQ("ABC\xB0\xA1", UpperCase("abC\xB0\xA1"));
  EXPECT_EQ("abc", LowerCase("ABC"));
  EXPECT_EQ(0, CompareText("abc", "ABC"));
  EXPECT_TRUE(SameText("Field", "FIELD"));
  EXPECT_LT(CompareStr("a", "b"), 0);
  // Byte order, not dictionary order: 'a' is 0x61 and 'B' is 0x42.
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_GT(CompareStr("\x80", "a"), 0);  // bytes compare unsigned
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  EXPECT_EQ(0, CompareStr("abc", "abc"));
  EXPECT_TRUE(SameStr("abc", "abc"));
  EXPECT_FALSE(SameStr("abc", "ABC"));
}

// SameText answers as CompareText does, whether the bytes are the same or differ only in case:
// only ASCII letters fold, so bytes past ASCII one case bit apart, or a letter against a sign
// 0x20 away, stay different.
TEST(StrUtilsTest, SameTextAgreesWithCompareText) {
  // The pairs with a zero byte inside have their length passed; a comparison that stopped at the
  // zero would take "a\0b" and "a\0c" for the same.
  const std::pair<String, String> cases[] = {{"", ""},
                                             {"abc", "abc"},
                                             {"abc", "ABC"},
                                             {"aBc", "AbC"},
                                             {"abc", "abd"},
                                             {"abc", "ab"},
                                             {"\xE9", "\xE9"},
                                             {"\xE9", "\xC9"},
                                             {"\xEC\xB0", "\xCC\xB0"},
                                             {"@", "`"},
                                             {"[", "{"},
                                             {"M", "m"},
                                             {String("a\0b", 3), String("A\0B", 3)},
                                             {String("a\0b", 3), String("a\0c", 3)}};
  for (const auto& [a, b] : cases) {
    const bool same = CompareText(a, b) == 0;
    EXPECT_EQ(SameText(a, b), same) << a << " | " << b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(SameText(b, a), same) << b << " | " << a;
  }
  EXPECT_FALSE(SameText("\xE9", "\xC9")) << "bytes past ASCII do not fold";
  EXPECT_FALSE(SameText("@", "`"));
}

TEST(StrUtilsTest, Quoting) {
  EXPECT_EQ("'it''s'", QuotedStr("it's"));
  EXPECT_EQ("''", QuotedStr(""));
  EXPECT_EQ("\"a\"\"b\"", AnsiQuotedStr("a\"b", '"'));

  // Text without an opening quote, or without a closing one, comes back unchanged. Whatever
  // follows the closing quote is dropped, so "'ab'cd" gives "ab".
  struct Case {
    const char* in;
    const char* out;
  } dequoted[] = {{"'ab'", "ab"}, {"'a''b'", "a'b"}, {"''", ""}, {"abc", "abc"},
                  {"'ab", "'ab"}, {"'ab'cd", "ab"},  {"", ""},   {"'\xB0\xA1'", "\xB0\xA1"}};
  for (const Case& c : dequoted) EXPECT_EQ(c.out, AnsiDequotedStr(c.in, '\'')) << c.in;

  String text = "'a''b' rest";
  // The extraction moves the pointer past the closing quote. It points into text, so text must
  // stay alive and unmodified while p and q are in use.
  const char* p = text.c_str();
  EXPECT_EQ("a'b", AnsiExtractQuotedStr(p, '\''));
  EXPECT_STREQ(" rest", p);
  // The quoted part takes six characters, so offset 6 is the blank before "rest". With no quote
  // there, the result is empty and the pointer stays where it was.
  const char* q = text.c_str() + 6;
  EXPECT_EQ("", AnsiExtractQuotedStr(q, '\''));
  EXPECT_EQ(text.c_str() + 6, q);
}

// Without rfReplaceAll the first match alone is replaced, and matching respects case unless
// rfIgnoreCase is given.
TEST(StrUtilsTest, StringReplaceFlags) {
  EXPECT_EQ("a--bXc", StringReplace("aXbXc", "X", "--", {}));
  EXPECT_EQ("a--b--c", StringReplace("aXbXc", "X", "--", rfReplaceAll));
  EXPECT_EQ("aXb_c", StringReplace("aXbxc", "x", "_", rfReplaceAll));
  EXPECT_EQ("a_b_c", StringReplace("aXbxc", "x", "_", rfReplaceAll | rfIgnoreCase));
  EXPECT_EQ("a_bxc", StringReplace("aXbxc", "x", "_", rfIgnoreCase));
  // An empty pattern leaves the text as it is.
  EXPECT_EQ("abc", StringReplace("abc", "", "_", rfReplaceAll));
  EXPECT_EQ("", StringReplace("", "a", "_", rfReplaceAll));
  // Replacements are not searched again, and matches do not overlap: in "aaa" the first two
  // characters go and the last one stays.
  EXPECT_EQ("bbbb", StringReplace("aa", "a", "bb", rfReplaceAll));
  EXPECT_EQ("a", StringReplace("aaa", "aa", "", rfReplaceAll));
  // A double-byte character whose trail byte is 'A' (0xB0 0x41) is not matched inside.
  EXPECT_EQ("\xB0\x41-", StringReplace("\xB0\x41\x41", "A", "-", rfReplaceAll));
  // The final 0x61 is 'a' and matches by case folding, while the 0x41 before it still belongs to
  // the double-byte character.
  EXPECT_EQ("\xB0\x41-", StringReplace("\xB0\x41\x61", "A", "-", rfReplaceAll | rfIgnoreCase));
}

TEST(StrUtilsTest, IntegerText) {
  EXPECT_EQ("-5", IntToStr(-5));
  EXPECT_EQ("2147483647", IntToStr(INT_MAX));
  EXPECT_EQ("-9223372036854775808", IntToStr(INT64_MIN));
  EXPECT_EQ("18446744073709551615", IntToStr(UINT64_MAX));
  EXPECT_EQ("4294967295", IntToStr(4294967295u));
  EXPECT_EQ("00FF", IntToHex(255, 4));
  // The digit count is a minimum, not a limit. A negative value prints in two's complement at the
  // width of its type: eight digits for -1 as a 32-bit value, sixteen as Int64.
  EXPECT_EQ("FFFFFFFF", IntToHex(-1, 2));
  EXPECT_EQ("FFFFFFFFFFFFFFFF", IntToHex(Int64(-1), 4));
  EXPECT_EQ("0", IntToHex(0, 0));
  EXPECT_EQ("00000000DEADBEEF", IntToHex(UInt64(0xDEADBEEF), 16));
  EXPECT_EQ("12345678", IntToHex(std::uintptr_t(0x12345678), 8));
}

TEST(StrUtilsTest, StrToIntForms) {
  // Leading blanks are skipped, but tabs and trailing blanks are errors. Decimal values must lie
  // in the signed range, whereas hexadecimal ones may use all 32 bits and wrap: $80000000 is
  // INT_MIN and $FFFFFFFF is -1, but $100000000 does not fit.
  struct Case {
    const char* text;
    bool ok;
    Integer value;
  } cases[] = {
      {"0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999", false, 0},
      {" 12", true, 12},
      {"   -12", true, -12},
      {"12 ", false, 0},
      {"\t12", false, 0},
      {"+5", true, 5},
      {"00012", true, 12},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"0x1f", true, 31},
      {"0XFF", true, 255},
      {"-$10", true, -16},
      {"$7FFFFFFF", true, INT_MAX},
      {"$80000000", true, INT_MIN},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"1a", false, 0},
      {"1.0", false, 0},
      {"- 1", false, 0},
      {"$G", false, 0},
      {"1e3", false, 0},
  };
  for (const Case& c : cases) {
    // 77 is not among the expected values, so it shows that a failed parse leaves the variable
    // untouched.
    Integer v = 77;
    EXPECT_EQ(c.ok, TryStrToInt(c.text, v)) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
      EXPECT_EQ(c.value, StrToInt(c.text));
    } else {
      EXPECT_EQ(77, v) << c.text;
      EXPECT_EQ(-3, StrToIntDef(c.text, -3));
    }
  }
  try {
    StrToInt("abc");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'abc' is not a valid integer value", e.Message());
  }
}

TEST(StrUtilsTest, StrToInt64Forms) {
  // In 64 bits $FFFFFFFF is the positive 4294967295; it takes sixteen F digits to reach -1.
  struct Case {
    const char* text;
    bool ok;
    Int64 value;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"4294967296", true, 4294967296LL},
      {"$FFFFFFFF", true, 4294967295LL},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$10000000000000000", false, 0},
      {"0x7fffffffffffffff", true, INT64_MAX},
      {" -42", true, -42},
      {"42x", false, 0},
  };
  for (const Case& c : cases) {
    Int64 v = 77;
    EXPECT_EQ(c.ok, TryStrToInt64(c.text, v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
  EXPECT_EQ(5, StrToInt64Def("x", 5));
  EXPECT_EQ(INT64_MAX, StrToInt64("9223372036854775807"));
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(StrUtilsTest, BooleanText) {
  // Without the second argument the text is a number, -1 or 0; with it, a word.
  EXPECT_EQ("-1", BoolToStr(true));
  EXPECT_EQ("0", BoolToStr(false));
  EXPECT_EQ("True", BoolToStr(true, true));
  EXPECT_EQ("False", BoolToStr(false, true));
  // Words match in any case but must stand alone, so "True " fails. Numbers may have blanks around
  // them, and a nonzero one such as 2.5 is true.
  struct Case {
    const char* text;
    bool ok, value;
  } cases[] = {{"True", true, true}, {"true", true, true}, {"FALSE", true, false}, {"0", true, false},
               {"-1", true, true},   {"2.5", true, true},  {" 1 ", true, true},    {"yes", false, false},
               {"", false, false},   {"t", false, false},  {"True ", false, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a parse that reports success without
    // storing anything is caught.
    bool v = !c.value;
    EXPECT_EQ(c.ok, TryStrToBool(c.text, v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
  try {
    StrToBool("yes");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'yes' is not a valid boolean value", e.Message());
  }
}

}  // namespace
}  // namespace halvoy
