// Value comparison and index field names: the parse table, the comparison table, and the order
// of records by sort columns against PostgreSQL's ORDER BY with the same collation rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "Common/store/DalCompare.h"
#include "Common/store/FieldDesc.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::OpenStore;
using test::RaisedMessage;

// Ascending order and the default sort type print nothing, so a bare NAME in an expected text also
// asserts both defaults. DESC is printed before CIS or BIN whatever the order in the input, which
// is why NAME CIS DESC and NAME DESC CIS share one expected text.
String Describe(const TDalObjectList& columns) {
  String text;
  for (Integer i = 0; i < columns.Count(); ++i) {
    const auto* column = static_cast<const TSortColumn*>(columns.Items(i));
    if (!text.empty()) text += "; ";
    text += column->FieldDesc->Name();
    if (column->DescendingOrder) text += " DESC";
    if (column->SortType == stCaseInsensitive) text += " CIS";
    if (column->SortType == stBinary) text += " BIN";
  }
  return text;
}

TEST(IndexFields, ParsesNamesDirectionsAndSortTypes) {
  // The awkward names are deliberate: one holds a blank, one is spelled like an operator, one
  // includes its own quotes and one is a bare digit, so the table below can show how the parser
  // tells a name from syntax.
  auto data = OpenStore({{"NAME", dtAnsiTextRef, 20},
                         {"ID", dtInt32},
                         {"FIRST NAME", dtAnsiText, 10},
                         {"LIKE", dtInt32},
                         {"'Q'", dtInt32},
                         {"1", dtInt32}});
  struct Case {
    const char* text;
    const char* expected;
  };
  // Quotes around NAME are dropped to find the field, yet 'Q' finds the field whose name contains
  // the quotes. Empty entries between separators add no column, and names and keywords match in
  // any case.
  const Case cases[] = {
      {"NAME DESC; ID", "NAME DESC; ID"},
      {"NAME CIS DESC", "NAME DESC CIS"},
      {"NAME DESC CIS", "NAME DESC CIS"},
      {"name asc bin, id cs", "NAME BIN; ID"},
      {"[FIRST NAME] DESC", "FIRST NAME DESC"},
      {"[LIKE]", "LIKE"},
      {"'NAME'", "NAME"},
      {"\"ID\" desc", "ID DESC"},
      {"'Q'", "'Q'"},
      {"1", "1"},
      {";;NAME,,ID;", "NAME; ID"},
      {"  ", ""},
  };
  for (const Case& c : cases) {
    TDalObjectList columns;
    ParseIndexFieldNames(*data, c.text, columns);
    EXPECT_EQ(Describe(columns), c.expected) << c.text;
  }
  // A second direction or a second sort type is refused even when it follows a valid first one.
  // Bare LIKE fails although a field has that name; only the bracketed form in the table above
  // reaches it.
  const char* invalid[] = {"NAME ASC DESC", "NAME CS BIN", "LIKE", "NAME LIKE", "NAME 5",
                           "NAME = ID",     "(NAME)",      "]",    "NAME; AND", "NAME \x01"};
  for (const char* text : invalid) {
    TDalObjectList columns;
    EXPECT_EQ(RaisedMessage<Exception>([&] { ParseIndexFieldNames(*data, text, columns); }),
              "Invalid IndexFieldNames format!")
        << text;
  }
  TDalObjectList columns;
  EXPECT_EQ(RaisedMessage<Exception>([&] { ParseIndexFieldNames(*data, "ID; NOPE", columns); }),
            "Field NOPE not found");
  EXPECT_EQ(Describe(columns), "ID");  // what was parsed before the error
  // The message for NOPE has no quotes around the name, so the two quotes here are the name that
  // was looked up: an empty quoted name is not stripped to nothing.
  EXPECT_EQ(RaisedMessage<Exception>([&] { ParseIndexFieldNames(*data, "''", columns); }),
            "Field '' not found");
}

class SortingValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { data_ = OpenStore({{"X", dtInt32}}); }
  // The tolerances are reached through a free function and not through the store, so a value
  // changed by one test would carry over into the next unless it is put back here.
  void TearDown() override {
    CompareTolerances() = TCompareTolerances();
    data_->SetTrimVarChar(false);
  }

  // CompareValues takes the first value's type last and the second value's type in the middle,
  // before its length and pointer. This helper gives both sides the same type and restores the
  // plain a, b order; the result is -1, 0 or 1 for a against b.
  Integer Compare(Word type, const void* a, Integer la, const void* b, Integer lb, Integer options = 0,
                  bool fixed = false) {
    return data_->CompareValues(a, la, options, fixed, false, type, lb, b, type);
  }
  Integer Texts(const String& a, const String& b, Integer options) {
    return Compare(dtAnsiText, a.data(), static_cast<Integer>(a.size()), b.data(),
                   static_cast<Integer>(b.size()), options);
  }

  TOwned<test::TTestRecordSet> data_;
};

TEST_F(SortingValuesTest, DateTimesWithinAMillisecondAreEqual) {
  const double base = EncodeDateTime(2024, 3, 10, 12, 0, 0, 0);
  // Date-times count in days, so milliseconds are divided by MSecsPerDay. Half a millisecond falls
  // inside the default tolerance and two milliseconds fall outside it.
  const double halfMs = base + 0.5 / MSecsPerDay;
  const double twoMs = base + 2.0 / MSecsPerDay;
  EXPECT_EQ(Compare(dtDateTime, &base, 8, &halfMs, 8), 0);
  EXPECT_EQ(Compare(dtDateTime, &base, 8, &twoMs, 8), -1);
  EXPECT_EQ(Compare(dtDateTime, &twoMs, 8, &base, 8), 1);
  // With no tolerance the same half millisecond, about 5.8e-9 of a day, becomes a difference
  // again, which shows that the equality above came from the tolerance and not from rounding.
  CompareTolerances().DateTimeTolerance = 0;
  EXPECT_EQ(Compare(dtDateTime, &base, 8, &halfMs, 8), -1);
  // Doubles are exact unless a tolerance is set.
  const double one = 1.0, near = 1.0 + 1e-9;
  EXPECT_EQ(Compare(dtDouble, &one, 8, &near, 8), -1);
  // The two values differ by 1e-9, well inside 1e-6, so the pair that compared as -1 now compares
  // as equal.
  CompareTolerances().DoubleTolerance = 1e-6;
  EXPECT_EQ(Compare(dtDouble, &one, 8, &near, 8), 0);
}

TEST_F(SortingValuesTest, BytesFixedPartialAndContained) {
  const Byte ab00[] = {0x41, 0x42, 0, 0}, ab01[] = {0x41, 0x42, 0, 1}, ab[] = {0x41, 0x42},
             abc[] = {0x41, 0x42, 0x43}, bc[] = {0x42, 0x43};
  // Fixed bytes treat the missing tail of the shorter value as zeros: 41 42 00 00 equals 41 42
  // from either side, but 41 42 00 01 is greater. The same zero tail counts for dtVarBytes, where
  // the longer value wins.
  EXPECT_EQ(Compare(dtFixedBytes, ab00, 4, ab, 2), 0);
  EXPECT_EQ(Compare(dtFixedBytes, ab, 2, ab00, 4), 0);
  EXPECT_EQ(Compare(dtFixedBytes, ab01, 4, ab, 2), 1);
  EXPECT_EQ(Compare(dtVarBytes, ab00, 4, ab, 2), 1);
  EXPECT_EQ(Compare(dtVarBytes, ab, 2, abc, 3), -1);
  // coContained looks for the first value inside the second, so the arguments are not
  // interchangeable: 42 43 is found in 41 42 43 and gives 0, while the swapped call gives 1.
  EXPECT_EQ(Compare(dtVarBytes, bc, 2, abc, 3, coContained), 0);
  EXPECT_EQ(Compare(dtVarBytes, ab, 2, ab, 2, coContained), 0);
  EXPECT_EQ(Compare(dtVarBytes, abc, 3, bc, 2, coContained), 1);
  // coPartialCompare is one-sided too. The second value is cut to the length of the first, so a
  // prefix on the left matches, but a longer left value is still greater.
  EXPECT_EQ(Compare(dtVarBytes, ab, 2, abc, 3, coPartialCompare), 0);
  EXPECT_EQ(Compare(dtVarBytes, abc, 3, ab, 2, coPartialCompare), 1);
  const Byte high[] = {0xFF}, low[] = {0x01};
  EXPECT_EQ(Compare(dtVarBytes, high, 1, low, 1), 1);  // unsigned bytes
}

TEST_F(SortingValuesTest, TextOptions) {
  struct Case {
    const char* a;
    const char* b;
    Integer options;
    Integer expected;
  };
  // B against a shows the three orders: the locale puts a first, bytes put 0x42 before 0x61, and
  // folding case before the byte comparison puts a first again. In 81 41 the second byte equals
  // the letter A but is half of a character, so searching for A finds nothing until a real A
  // follows. Those literals are split because a hex escape would otherwise swallow the next letter
  // A as another digit.
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 0, -1},  // lower case first
      {"abc", "ABC", coCaseInsensitive, 0},
      {"abc", "abd", 0, -1},
      {"B", "a", 0, 1},
      {"B", "a", coBinary, -1},
      {"b", "A", coBinary | coCaseInsensitive, 1},
      {"\xB0\xA1", "\xB3\xAA", 0, -1},  // 가 < 나
      {"\xC7\xD1", "z", coBinary, 1},   // 한 after z in bytes
      {"ab", "abc", coPartialCompare, 0},
      {"abc", "ab", coPartialCompare, 1},
      {"", "abc", coPartialCompare, -1},
      {"Ab", "xaby", coContained | coCaseInsensitive, 0},
      {"Ab", "xaby", coContained, 1},
      {"", "", 0, 0},
      // Case mapping and the search never touch the trail byte of a double-byte character.
      {"\x81\x41", "\x81\x61", coContained | coCaseInsensitive, 1},
      {"A", "\x81\x41", coContained | coCaseInsensitive, 1},
      {"A", "\x81\x41", coContained, 1},
      {"a",
       "\x81\x41"
       "A",
       coContained | coCaseInsensitive, 0},
      {"\x81\x41", "x\x81\x41y", coContained | coCaseInsensitive, 0},
      {"", "\x81\x41", coContained, 0},
      {"\x81\x61", "\x81\x41", coBinary | coCaseInsensitive, 1},
      {"\x81\x41"
       "a",
       "\x81\x41"
       "A",
       coBinary | coCaseInsensitive, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Texts(c.a, c.b, c.options), c.expected) << c.a << " " << c.b << " " << c.options;
  struct WideCase {
    std::u16string a;
    std::u16string b;
    Integer options;
    Integer expected;
  };
  // An empty first value under coPartialCompare gives 0 here, whereas the same case in the narrow
  // table above gives -1.
  const WideCase wideCases[] = {
      {u"", u"abc", coPartialCompare, 0},  // held against none of the second
      {u"", u"", coPartialCompare, 0},
      {u"ab", u"abc", coPartialCompare, 0},
      {u"abd", u"abc", coPartialCompare, 1},
      {u"abcd", u"abc", coPartialCompare, 1},
      {u"Ab", u"xaby", coContained | coCaseInsensitive, 0},
      {u"Ab", u"xaby", coContained, 1},
      {u"", u"abc", 0, -1},
  };
  for (const WideCase& c : wideCases) {
    // Lengths of wide text are passed in UTF-16 units, not in bytes. The failure message prints
    // the bytes because a std::u16string cannot be streamed as text.
    EXPECT_EQ(Compare(dtWideText, c.a.data(), static_cast<Integer>(c.a.size()), c.b.data(),
                      static_cast<Integer>(c.b.size()), c.options),
              c.expected)
        << test::Utf16LeBytes(c.a) << " " << test::Utf16LeBytes(c.b) << " " << c.options;
  }
  // A second value of another type is turned into text.
  const Integer number = 42;
  const String text = "42";
  EXPECT_EQ(data_->CompareValues(text.data(), 2, 0, false, false, dtInt32, 4, &number, dtAnsiText), 0);
  const bool flag = true;
  // Unlike the integer above, a boolean has no text form for this comparison, so the call raises
  // instead of returning an order.
  EXPECT_EQ(RaisedMessage<Exception>([&] {
              data_->CompareValues(text.data(), 2, 0, false, false, dtBoolean, 2, &flag, dtAnsiText);
            }),
            "Cannot convert type");
  // Trailing blanks count only without the trim rule.
  EXPECT_EQ(Texts("ab  ", "ab", 0), 1);
  data_->SetTrimVarChar(true);
  EXPECT_EQ(Texts("ab  ", "ab", 0), 0);
}

TEST_F(SortingValuesTest, NumbersBooleansAndTimestamps) {
  // Read as a signed number, 0xFFFFFFFF would be -1 and sort before 1; the expected -1 holds only
  // for an unsigned comparison. The 64-bit pair below checks the same.
  const Cardinal u1 = 1, u2 = 0xFFFFFFFF;
  EXPECT_EQ(Compare(dtUInt32, &u1, 4, &u2, 4), -1);
  const Integer i1 = 1, i2 = -1;
  EXPECT_EQ(Compare(dtInt32, &i1, 4, &i2, 4), 1);
  const UInt64 big = ~0ull, small = 1;
  EXPECT_EQ(Compare(dtUInt64, &big, 8, &small, 8), 1);
  const Word f = 0, t = 1;
  EXPECT_EQ(Compare(dtBoolean, &f, 2, &t, 2), -1);
  // The last two fields are the offset in hours and minutes. 10:00 at +9 and 01:00 at +0 are the
  // same instant, so they are equal although their stored hours differ.
  const TSQLTimeStampOffset nine{2024, 5, 1, 10, 0, 0, 0, 9, 0}, utc{2024, 5, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(Compare(dtSqlTimeStampOffset, &nine, 20, &utc, 20), 0);
  const TSQLTimeStamp a{2024, 5, 1, 10, 0, 0, 1}, b{2024, 5, 1, 10, 0, 0, 2};
  EXPECT_EQ(Compare(dtSqlTimeStamp, &a, 16, &b, 16), -1);
}

TEST(SortingBlobs, MemoContentComparesAsText) {
  auto data = OpenStore({{"M", dtMemo}, {"W", dtWideMemo}});
  // The complex fields must exist before a blob is written, and they are freed before the buffer
  // that holds them, with the same flag as at creation. The checks in between are EXPECT, so a
  // failure still reaches the cleanup.
  Byte* rec = data->AllocRecBuf();
  data->InitRecord(rec);
  data->CreateComplexFields(rec, true);
  const String text = "hello";
  data->WriteBlob(data->Fields()[0], rec, 0, 5, text.data(), false);
  const WideString wide = u"hello";
  // The blob length is in bytes, so five wide characters are written as 10.
  data->WriteBlob(data->Fields()[1], rec, 0, 10, wide.data(), true);
  // This points at the field's place in the record, not at the characters. The comparisons
  // therefore pass 0 as the blob's length, and the content is reached through the field.
  const Byte* memo = rec + data->Fields()[0]->DataOffset();
  const Byte* wideMemo = rec + data->Fields()[1]->DataOffset();
  const String same = "hello", later = "help", upper = "HELLO";
  auto compare = [&](const Byte* blob, Word type, const String& other, Integer options) {
    return data->CompareValues(blob, 0, options, false, false, dtAnsiText, static_cast<Integer>(other.size()),
                               other.data(), type);
  };
  EXPECT_EQ(compare(memo, dtMemo, same, 0), 0);
  EXPECT_EQ(compare(memo, dtMemo, later, 0), -1);
  EXPECT_EQ(compare(memo, dtMemo, upper, coCaseInsensitive), 0);
  EXPECT_EQ(compare(wideMemo, dtWideMemo, same, 0), 0);
  EXPECT_EQ(compare(wideMemo, dtWideMemo, "hel", coPartialCompare), 1);
  // Here the memo is the second value, so the blob is read on that side of the comparison as well.
  EXPECT_EQ(data->CompareValues(same.data(), 5, 0, false, false, dtMemo, 0, memo, dtAnsiText), 0);
  data->FreeComplexFields(rec, true);
  TData::FreeRecBuf(rec);
}

// Rows of a store sorted by sort columns.
class SortingTest : public ::testing::Test {
 protected:
  struct Row {
    std::optional<int> a;
    std::optional<std::string> b;
  };

  void SetUp() override { data_ = OpenStore({{"A", dtInt32}, {"B", dtAnsiTextRef, 20}}); }
  // Complex fields are released while both the record buffer and the store still exist; data_ is
  // destroyed only after TearDown.
  void TearDown() override {
    for (Byte* rec : recs_) {
      data_->FreeComplexFields(rec, false);
      TData::FreeRecBuf(rec);
    }
  }

  // A missing value is simply not set, which leaves the field null as InitRecord made it. recs_
  // and rows_ grow together, so one index names the same row in both, and Sorted depends on that.
  void Add(const Row& row) {
    Byte* rec = data_->AllocRecBuf();
    data_->InitRecord(rec);
    data_->CreateComplexFields(rec, false);
    if (row.a) data_->SetFieldAsVariant(data_->Fields()[0], rec, Variant(*row.a));
    if (row.b) data_->SetFieldAsVariant(data_->Fields()[1], rec, Variant(String(*row.b)));
    recs_.push_back(rec);
    rows_.push_back(row);
  }

  // The rows in the order of the index field names, as "a|b" texts ("" for null).
  std::vector<std::string> Sorted(const String& indexFieldNames) {
    TDalObjectList columns;
    ParseIndexFieldNames(*data_, indexFieldNames, columns);
    // Positions are sorted instead of records, so the resulting order can be applied to rows_ for
    // printing.
    std::vector<std::size_t> order(recs_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Equal records must yield false, as std::sort needs a strict order. It does not keep ties in
    // their original order, but the indexes used here name both columns, so tied rows print alike.
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return CompareRecordsByColumns(*data_, columns, recs_[x], recs_[y]) < 0;
    });
    std::vector<std::string> result;
    for (std::size_t i : order) result.push_back(Key(rows_[i]));
    return result;
  }

  // A null and an empty string would print the same, and no row here holds an empty string. The
  // conversion to UTF-8 makes the text comparable with what the server returns.
  static std::string Key(const Row& row) {
    return (row.a ? std::to_string(*row.a) : "") + "|" + (row.b ? AnsiToUtf8(*row.b) : "");
  }

  TOwned<test::TTestRecordSet> data_;
  std::vector<Byte*> recs_;
  std::vector<Row> rows_;
};

TEST_F(SortingTest, NullsFirstAscendingAndLastDescending) {
  Add({2, "b"});
  Add({std::nullopt, "a"});
  Add({1, std::nullopt});
  Add({1, "c"});
  // The row with null A comes first, and between the two rows with A = 1 the null B precedes c.
  // Descending on both columns gives the exact reverse.
  EXPECT_EQ(Sorted("A; B"), (std::vector<std::string>{"|a", "1|", "1|c", "2|b"}));
  EXPECT_EQ(Sorted("A DESC; B DESC"), (std::vector<std::string>{"2|b", "1|c", "1|", "|a"}));
}

// Random rows in the order of PostgreSQL's ORDER BY: binary order is COLLATE "C", the locale
// order the libc collation ko_KR.utf8 (of the same C library); nulls first ascending.
TEST_F(SortingTest, OrderAgreesWithPostgresql) {
  HALVOY_REQUIRE_PG();
  // The fixed seed gives the same rows on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 rng(1104);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // 가 각 나 다람 한글 하 값 가나다 and lower-case ASCII words.
  const char* words[] = {"\xB0\xA1",
                         "\xB0\xA2",
                         "\xB3\xAA",
                         "\xB4\xD9\xB6\xF7",
                         "\xC7\xD1\xB1\xDB",
                         "\xC7\xCF",
                         "\xB0\xAA",
                         "\xB0\xA1\xB3\xAA\xB4\xD9",
                         "abc",
                         "ab",
                         "b",
                         "zz",
                         "a1",
                         "10",
                         "9",
                         "-x",
                         "x y"};
  const int wordCount = static_cast<int>(sizeof words / sizeof words[0]);
  std::string values;
  for (int i = 0; i < 300; ++i) {
    Row row;
    // About one value in ten is null, and the rest run from -5 to 14. With 300 rows many share the
    // same A, so the second sort column really decides part of the order.
    if (pick(10) != 0) row.a = pick(20) - 5;
    if (pick(10) != 0) row.b = words[pick(wordCount)];
    Add(row);
    values += (values.empty() ? "" : ",") + std::string("(") +
              (row.a ? std::to_string(*row.a) : "NULL::int") + "," +
              (row.b ? "'" + AnsiToUtf8(*row.b) + "'" : "NULL::text") + ")";
  }
  struct Case {
    const char* index;
    const char* orderBy;
  };
  // The null placement is spelled out because PostgreSQL's default is the opposite: nulls last
  // ascending and first descending.
  const Case cases[] = {
      {"A; B BIN", "a NULLS FIRST, b COLLATE \"C\" NULLS FIRST"},
      {"A DESC; B DESC BIN", "a DESC NULLS LAST, b COLLATE \"C\" DESC NULLS LAST"},
      {"B DESC; A", "b COLLATE \"ko_KR.utf8\" DESC NULLS LAST, a NULLS FIRST"},
      {"B; A DESC", "b COLLATE \"ko_KR.utf8\" NULLS FIRST, a DESC NULLS LAST"},
  };
  for (const Case& c : cases) {
    // The dots keep each cell non-empty. A null a becomes a lone dot, which no integer can
    // produce, and b gets a trailing dot that is cut off again below.
    const auto rows = test::PsqlRows("SELECT coalesce(a::text, '.'), coalesce(b, '') || '.' FROM (VALUES " +
                                     values + ") AS t(a, b) ORDER BY " + c.orderBy);
    std::vector<std::string> expected;
    for (const auto& r : rows) {
      // This is an ASSERT because the next line indexes both cells and would read past a shorter
      // row.
      ASSERT_EQ(r.size(), 2u);
      expected.push_back((r[0] == "." ? "" : r[0]) + "|" + r[1].substr(0, r[1].size() - 1));
    }
    EXPECT_EQ(Sorted(c.index), expected) << c.index;
  }
}

}  // namespace
}  // namespace halvoy
