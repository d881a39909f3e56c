/*
 * Exercises the conversion functions of TDataConverters, largely through tables of cases that give
 * the input, the expected status and the expected stored value. Where a case carries an ignore
 * flag, a failing value is normally left unstored when the flag is off; when it is on, a cut,
 * clamped or default value is stored and the failing status is still returned. Length arguments go
 * both ways: the capacity goes in and the used length comes out, so the tests set them again
 * before a call that depends on them. Destinations are filled with marker values beforehand, which
 * shows both stray writes and writes that should not have happened. The heap and time zone tests
 * run on fixtures, and one date test takes its expected values from PostgreSQL.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/base/DalFunctions.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "Common/store/StringHeap.h"
#include "Common/types/DataConverters.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

using DC = TDataConverters;

// Works on a copy, so the shared converter settings stay as they are. With the point fixed here,
// literals such as "12.5" parse and print the same way whatever separator those settings hold.
TFormatSettings DotSettings() {
  TFormatSettings settings = ConverterFormatSettings();
  settings.DecimalSeparator = '.';
  return settings;
}
TBcd Bcd(const char* text) { return StrToBcd(text, DotSettings()); }
String BcdText(const TBcd& value) { return BcdToStr(value, DotSettings()); }

// ---- Statuses and the record ----

TEST(ConvertStatus, MessagesByStatus) {
  const auto& messages = ConvertStatusMessages();
  // A fatal check, because the lines below index the table by status and would read past the end
  // of a shorter one. A new status needs its message, this count and a line below changed
  // together.
  ASSERT_EQ(messages.size(), 18u);
  EXPECT_EQ(messages[cvOk], "");
  EXPECT_EQ(messages[cvBinaryTooLong], "Binary value is too long: %s");
  EXPECT_EQ(messages[cvStringTooLong], "String value is too long: %s");
  EXPECT_EQ(messages[cvDateTimeTruncated], "Date or time value was truncated: %s");
  EXPECT_EQ(messages[cvFractionTruncated], "Fractional part was truncated: %s");
  EXPECT_EQ(messages[cvInvalidBinary], "Invalid binary value: %s");
  EXPECT_EQ(messages[cvInvalidBlob], "Invalid blob value: %s");
  EXPECT_EQ(messages[cvCannotConvert], "Value can't be converted: %s");
  EXPECT_EQ(messages[cvInvalidScale], "%s has invalid scale");
  EXPECT_EQ(messages[cvValueTooLong], "Value is too long: %s");
  EXPECT_EQ(messages[cvOutOfRange], "Value is out of range: %s");
  EXPECT_EQ(messages[cvInvalidBoolean], "%s is an invalid boolean value");
  EXPECT_EQ(messages[cvInvalidGuid], "%s is an invalid GUID value");
  EXPECT_EQ(messages[cvInvalidInterval], "%s is an invalid Interval value");
  EXPECT_EQ(messages[cvInvalidDateTime], "%s is an invalid date or time value");
  EXPECT_EQ(messages[cvInvalidSqlTimeStamp], "%s is an invalid SQLTimeStamp value");
  EXPECT_EQ(messages[cvInvalidInteger], "%s is an invalid integer value");
  EXPECT_EQ(messages[cvInvalidNumber], "%s is an invalid numeric value");
  // Each message apart from the empty one for cvOk holds a single %s, at its start or its end, so
  // one string argument is enough for Format.
  EXPECT_EQ(Format(messages[cvOutOfRange], {String("300")}), "Value is out of range: 300");
}

TEST(ConvertInfo, StartsEmptyAndTakesTheLocaleSettings) {
  TConvertInfo info;
  EXPECT_EQ(info.Heap, nullptr);
  EXPECT_EQ(info.Src, nullptr);
  EXPECT_EQ(info.Dst, nullptr);
  EXPECT_EQ(info.SrcLength, 0);
  EXPECT_EQ(info.DstLength, 0);
  EXPECT_FALSE(info.IgnoreErrors);
  EXPECT_TRUE(info.Format.empty());
  const TFormatSettings& settings = ConverterFormatSettings();
  EXPECT_EQ(settings.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(settings.DateSeparator, '-');
  // Written as byte escapes, so the expected 8-bit text doesn't depend on the encoding of this
  // source file.
  EXPECT_EQ(settings.TimeAMString, "\xBF\xC0\xC0\xFC");  // 오전
}

// ---- Writing text and bytes ----

enum class Target { Ansi, Wide, Fixed, Var };

// Lengths and capacities count from the start of their buffers, offsets included. With srcOffset 1
// and srcLength 3, "abc" gives the two bytes "bc"; with capacity 5 and dstOffset 2, three
// characters of "abcdef" fit and the result is "XXabc".
struct CopyCase {
  Target target;
  const char* source;
  Integer srcOffset, srcLength, capacity, dstOffset;
  bool ignore;
  TConvertStatus status;
  const char* written;  // the destination's content after the call (from its start)
  Integer dstLength;    // after the call; the capacity when nothing was written
};

// Copies unit by unit and drops the high byte, which is enough here because the wide cases hold
// only ASCII.
std::string Narrow(const WideString& s) { return std::string(s.begin(), s.end()); }

TEST(Converters, CopyContract) {
  // For Var, neither the capacity nor dstOffset counts the two-byte length word in front. In the
  // last case offset 1 leaves one X after the word, "abc" follows it, and both the word and the
  // returned length become 1 + 3 = 4. A refused copy leaves even the length word unwritten.
  const CopyCase cases[] = {
      // Text: cut with and without IgnoreErrors; offsets on both sides; -1 measures to the NUL.
      {Target::Ansi, "abcdef", 0, 6, 4, 0, false, cvStringTooLong, "XXXXXXXXXX", 4},
      {Target::Ansi, "abcdef", 0, 6, 4, 0, true, cvStringTooLong, "abcd", 4},
      {Target::Ansi, "xyz", 0, 3, 10, 2, false, cvOk, "XXxyz", 5},
      {Target::Ansi, "abcdef", 2, -1, 10, 0, false, cvOk, "cdef", 4},
      {Target::Ansi, "abcdef", 0, 6, 6, 0, false, cvOk, "abcdef", 6},
      {Target::Ansi, "abcdef", 0, 6, 5, 2, true, cvStringTooLong, "XXabc", 5},
      {Target::Wide, "abcdef", 0, 6, 4, 0, false, cvStringTooLong, "XXXXXXXXXX", 4},
      {Target::Wide, "abcdef", 0, 6, 4, 0, true, cvStringTooLong, "abcd", 4},
      {Target::Wide, "xyz", 1, -1, 10, 2, false, cvOk, "XXyz", 4},
      // Bytes: the rest of a fixed destination stays; VarBytes carries the length word.
      {Target::Fixed, "abc", 0, 3, 2, 0, false, cvBinaryTooLong, "XXXXXXXXXX", 2},
      {Target::Fixed, "abc", 0, 3, 2, 0, true, cvBinaryTooLong, "abXXXXXXXX", 2},
      {Target::Fixed, "abc", 1, 3, 10, 3, false, cvOk, "XXXbcXXXXX", 5},
      {Target::Var, "abc", 0, 3, 2, 0, false, cvBinaryTooLong, "XXXXXXXXXX", 2},
      {Target::Var, "abc", 0, 3, 2, 0, true, cvBinaryTooLong,
       "\x02\x00"
       "abXXXXXX",
       2},
      {Target::Var, "abc", 0, 3, 8, 1, false, cvOk,
       "\x04\x00"
       "XabcXXXX",
       4},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " target " + std::to_string(static_cast<int>(c.target)) + " cap " +
                 std::to_string(c.capacity) + (c.ignore ? " ignore" : ""));
    // The call overwrites this with the used length, so it has to be a fresh copy of the capacity
    // for each case.
    Integer dstLength = c.capacity;
    Integer srcLength = c.srcLength;
    TConvertStatus status;
    std::string got;
    if (c.target == Target::Wide) {
      WideString src(c.source, c.source + std::strlen(c.source));
      // Ten X units show how far the call wrote. A refused copy leaves all ten in place.
      WideString dst(10, u'X');
      status = DC::CopyToWideText(src.c_str(), c.srcOffset, c.ignore, dstLength, c.dstOffset, dst.data(),
                                  srcLength);
      got = Narrow(dst.c_str());
    } else {
      std::string dst(10, 'X');
      if (c.target == Target::Ansi) {
        status = DC::CopyToAnsiText(c.source, c.srcOffset, c.ignore, dstLength, c.dstOffset, dst.data(),
                                    srcLength);
        // Reading up to the first NUL also proves that the call wrote a terminator: without one,
        // "abcd" would be followed by the remaining X characters.
        got = dst.c_str();
      } else if (c.target == Target::Fixed) {
        status = DC::CopyToFixedBytes(c.source, c.srcOffset, c.ignore, dstLength, c.dstOffset, dst.data(),
                                      srcLength);
        got = dst;
      } else {
        status = DC::CopyToVarBytes(c.source, c.srcOffset, c.ignore, dstLength, c.dstOffset, dst.data(),
                                    srcLength);
        got = dst;
      }
    }
    EXPECT_EQ(status, c.status);
    // Byte targets have no terminator, so all ten bytes are compared, including the untouched
    // tail. strlen would stop at the zero byte inside the length word of the Var cases.
    const std::size_t n = c.target == Target::Var || c.target == Target::Fixed ? 10 : std::strlen(c.written);
    EXPECT_EQ(got, std::string(c.written, n));
    EXPECT_EQ(dstLength, c.dstLength);
  }
}

// Owns the heap and the slots whose buffers the Ref functions allocate or replace, so a test needs
// no cleanup of its own.
class ConvertersHeap : public ::testing::Test {
 protected:
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so the buffers go back even when a test stops
    // early. It runs before the members are destroyed, while heap_ is still alive.
    for (void* buf : slots_) heap_.DisposeBuf(buf);
  }
  // The reference points into a vector, and the next call may move the elements. A test must
  // therefore be done with one slot before it asks for another, as the tests below are.
  void*& Slot() { return slots_.emplace_back(nullptr); }
  TStringHeap heap_;
  std::vector<void*> slots_;
};

TEST_F(ConvertersHeap, TextKeepsThePrefixOfTheOldBuffer) {
  void*& slot = Slot();
  Integer dstLength = 10, srcLength = -1;
  ASSERT_EQ(DC::CopyToAnsiTextRef(&heap_, "hello", 0, false, dstLength, 0, &slot, srcLength), cvOk);
  void* first = slot;
  EXPECT_STREQ(static_cast<const char*>(slot), "hello");
  EXPECT_EQ(dstLength, 5);
  // Capacity 6 less offset 2 leaves room for four characters, so "he" from the old buffer is
  // followed by "worl". The prefix has to be carried over, because the slot ends up with a
  // different buffer.
  dstLength = 6;
  srcLength = -1;
  ASSERT_EQ(DC::CopyToAnsiTextRef(&heap_, "world", 0, true, dstLength, 2, &slot, srcLength), cvStringTooLong);
  // The old pointer is only compared, not read, since its buffer may be gone by now.
  EXPECT_NE(slot, first);
  EXPECT_STREQ(static_cast<const char*>(slot), "heworl");
  EXPECT_EQ(dstLength, 6);
  // Nothing is written, and the buffer stays, when a cut is not allowed.
  dstLength = 3;
  srcLength = -1;
  void* kept = slot;
  EXPECT_EQ(DC::CopyToAnsiTextRef(&heap_, "long", 0, false, dstLength, 0, &slot, srcLength), cvStringTooLong);
  EXPECT_EQ(slot, kept);

  void*& wide = Slot();
  const WideString text = u"\xAC00\xB098\xB2E4";  // 가나다
  dstLength = 10;
  // Three units counted from the start of the text, less the one skipped by the source offset,
  // leave two to copy.
  srcLength = 3;
  ASSERT_EQ(DC::CopyToWideTextRef(&heap_, text.c_str(), 1, false, dstLength, 0, &wide, srcLength), cvOk);
  EXPECT_EQ(WideString(static_cast<const WideChar*>(wide)), u"\xB098\xB2E4");
  EXPECT_EQ(dstLength, 2);
}

TEST_F(ConvertersHeap, BytesAndVarBytes) {
  void*& bytes = Slot();
  Integer dstLength = 8, srcLength = 3;
  ASSERT_EQ(DC::CopyToHeapBytes(&heap_, "abc", 0, false, dstLength, 0, &bytes, srcLength), cvOk);
  // Destination offset 2 keeps "ab" from the first call and source offset 1 skips the "x", which
  // gives "abyz" and a length of 2 + 2 = 4.
  dstLength = 8;
  srcLength = 3;
  ASSERT_EQ(DC::CopyToHeapBytes(&heap_, "xyz", 1, false, dstLength, 2, &bytes, srcLength), cvOk);
  EXPECT_EQ(std::string(static_cast<const char*>(bytes), 4), "abyz");
  EXPECT_EQ(dstLength, 4);

  void*& var = Slot();
  // The capacity covers the payload only: two bytes of "abc" fit, and the buffer holds four bytes
  // with the length word in front.
  dstLength = 2;
  srcLength = 3;
  ASSERT_EQ(DC::CopyToVarBytesRef(&heap_, "abc", 0, true, dstLength, 0, &var, srcLength), cvBinaryTooLong);
  // The literal is split because a hex escape takes in every hex digit that follows, so the "a"
  // would become part of \x00. The explicit length of 4 keeps the zero byte in the string.
  EXPECT_EQ(std::string(static_cast<const char*>(var), 4), std::string("\x02\x00"
                                                                       "ab",
                                                                       4));
  // Offset 1 counts from behind the length word, so the "a" stays, "cd" follows it, and the word
  // is rewritten to 3.
  dstLength = 10;
  srcLength = 2;
  ASSERT_EQ(DC::CopyToVarBytesRef(&heap_, "cd", 0, false, dstLength, 1, &var, srcLength), cvOk);
  EXPECT_EQ(std::string(static_cast<const char*>(var), 5), std::string("\x03\x00"
                                                                       "acd",
                                                                       5));
  EXPECT_EQ(dstLength, 3);
}

TEST(Converters, WriteToBlob) {
  Integer dstLength = 10, srcLength = 3;
  void* noBlob = nullptr;
  // The slot must already hold a blob. The function doesn't create one; it raises an assertion
  // error instead.
  EXPECT_THROW(DC::WriteToBlob("abc", 0, false, dstLength, 0, &noBlob, srcLength), EAssertionFailed);
  TBlob* blob = Create<TBlob>();
  void* slot = blob;
  std::string big(100000, 'q');
  // For a blob, a capacity of 0 sets no limit: all 100000 bytes are written and their count is
  // returned.
  dstLength = 0;
  srcLength = static_cast<Integer>(big.size());
  EXPECT_EQ(DC::WriteToBlob(big.data(), 0, false, dstLength, 0, &slot, srcLength), cvOk);
  EXPECT_EQ(dstLength, 100000);
  EXPECT_EQ(blob->GetSize(), 100000);
  dstLength = 4;
  srcLength = 6;
  EXPECT_EQ(DC::WriteToBlob("abcdef", 0, false, dstLength, 0, &slot, srcLength), cvBinaryTooLong);
  // Set again because the refused call before it also took the length by reference.
  dstLength = 4;
  EXPECT_EQ(DC::WriteToBlob("abcdef", 0, true, dstLength, 0, &slot, srcLength), cvBinaryTooLong);
  EXPECT_EQ(dstLength, 4);
  // The size drops from 100000 to 4, so a write at offset 0 replaces the content and leaves
  // nothing of the old bytes behind.
  EXPECT_EQ(blob->GetSize(), 4);
  ReleaseShared(blob);
}

TEST(Converters, BlobReferencesFollowTheSharedCount) {
  TBlob* source = Create<TBlob>();
  TBlob* previous = Create<TBlob>();
  previous->AddRef();  // the test's own hold, to see the slot's reference go
  void* src = source;
  void* dst = previous;
  TConvertInfo info;
  // Src and Dst take the addresses of the slots that hold the blob pointers, not the blobs
  // themselves. That lets the conversion exchange the pointer in dst.
  info.Src = &src;
  info.Dst = &dst;
  EXPECT_EQ(DC::MemoToWideMemo(info), cvOk);
  EXPECT_EQ(dst, source);
  // Both slots now refer to the same blob and each counts as one reference. The reference dst had
  // on the previous blob is given up, which takes that count from 2 to 1.
  EXPECT_EQ(source->RefCount(), 2);
  EXPECT_EQ(previous->RefCount(), 1);
  EXPECT_EQ(DC::MemoToWideMemo(info), cvOk);  // the same blob again: no new reference
  EXPECT_EQ(source->RefCount(), 2);
  // One release for each reference still held: the test's own on previous, then one for each slot.
  // The last two act on the same blob, and leaving one out would leak it.
  ReleaseShared(previous);
  ReleaseShared(static_cast<TBlob*>(dst));
  ReleaseShared(static_cast<TBlob*>(src));
}

// ---- Ranges and scales ----

TEST(Converters, RangeChecks) {
  // The check functions share one signature, so a plain function pointer selects the range. The
  // forced value is the nearer bound: 300 becomes 127 for Int8, and -1 becomes 0 for UInt8.
  struct Case {
    TConvertStatus (*check)(void*, bool, Int64);
    Int64 value;
    TConvertStatus status;
    Int64 forced;  // stored with IgnoreErrors
  };
  const Case cases[] = {
      {&DC::CheckInt8Range, -128, cvOk, -128},
      {&DC::CheckInt8Range, 127, cvOk, 127},
      {&DC::CheckInt8Range, -129, cvOutOfRange, -128},
      {&DC::CheckInt8Range, 300, cvOutOfRange, 127},
      {&DC::CheckUInt8Range, -1, cvOutOfRange, 0},
      {&DC::CheckUInt8Range, 256, cvOutOfRange, 255},
      {&DC::CheckInt16Range, 40000, cvOutOfRange, 32767},
      {&DC::CheckUInt16Range, 65535, cvOk, 65535},
      {&DC::CheckInt32Range, -2147483649LL, cvOutOfRange, -2147483647LL - 1},
      {&DC::CheckUInt32Range, 4294967295LL, cvOk, 4294967295LL},
      {&DC::CheckUInt32Range, 4294967296LL, cvOutOfRange, 4294967295LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Wider than any of the checked types and filled with a marker, so a refused value that was
    // stored all the same would change it.
    Int64 strict = 0x5A5A;
    Int64 forced = 0;
    EXPECT_EQ(c.check(&strict, false, c.value), c.status);
    EXPECT_EQ(c.check(&forced, true, c.value), c.status);
    // The number of bytes the check stores for its type, needed because the target is passed as an
    // untyped pointer.
    const Int64 width = c.check == &DC::CheckInt8Range || c.check == &DC::CheckUInt8Range     ? 1
                        : c.check == &DC::CheckInt16Range || c.check == &DC::CheckUInt16Range ? 2
                                                                                              : 4;
    // Only the low bytes are set on both sides, so the comparison also fails if the check writes
    // more than its width. For Int8 and -128 both values are 0x80, that is 128, with no sign
    // extension into the upper bytes.
    Int64 expected = 0;
    std::memcpy(&expected, &c.forced, static_cast<std::size_t>(width));
    EXPECT_EQ(forced, expected);
    if (c.status != cvOk) {
      EXPECT_EQ(strict, 0x5A5A);
    }
  }
}

TEST(Converters, BcdScale) {
  // Values are in ten-thousandths, so 12350 means 1.235. At scale 2 the forced result is 12300, or
  // 1.23: digits beyond the scale are cut towards zero and not rounded, for negative values as
  // well.
  struct Case {
    Integer precision, scale;
    Int64 value;
    TConvertStatus status;
    Int64 forced;
  };
  const Case cases[] = {
      {10, 2, 12350, cvInvalidScale, 12300},
      {10, 2, -12350, cvInvalidScale, -12300},  // negative values are checked too
      {10, 2, 12300, cvOk, 12300},
      {10, 0, 15000, cvInvalidScale, 10000},
      {0, 0, 15000, cvOk, 15000},  // no precision and no scale: no check
      {10, 4, 12345, cvOk, 12345},
      {0, 3, -12345, cvInvalidScale, -12340},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Int64 strict = 77;
    Int64 forced = 0;
    EXPECT_EQ(DC::CheckBcdScale(&strict, c.precision, false, c.scale, c.value), c.status);
    // A value that passes is stored unchanged, while a refused one leaves the 77.
    EXPECT_EQ(strict, c.status == cvOk ? c.value : 77);
    EXPECT_EQ(DC::CheckBcdScale(&forced, c.precision, true, c.scale, c.value), c.status);
    EXPECT_EQ(forced, c.forced);
  }
}

TEST(Converters, FmtBcdToBcdValue) {
  struct Case {
    const char* value;
    Integer scale;
    bool ignore;
    TConvertStatus status;
    Int64 stored;
  };
  // The target has four decimals, so "12.5" becomes 125000 and the fifth digit of "1.23456" is
  // lost. Scale -1 leaves out the further cut. At scale 2 the digits are still cut to 12300, but
  // the lost fifth digit decides the status. The range ends at the Int64 limits:
  // 922337203685477.5807 just fits, and one ten-thousandth more is clamped.
  const Case cases[] = {
      {"12.5", -1, false, cvOk, 125000},
      {"-0.0001", -1, false, cvOk, -1},
      {"1.23456", -1, false, cvFractionTruncated, 0},
      {"1.23456", -1, true, cvFractionTruncated, 12345},
      {"1.235", 2, true, cvInvalidScale, 12300},
      {"1.23456", 2, true, cvFractionTruncated, 12300},
      {"922337203685477.5807", -1, false, cvOk, 9223372036854775807LL},
      {"922337203685477.5808", -1, true, cvOutOfRange, 9223372036854775807LL},
      {"-99999999999999999999", -1, true, cvOutOfRange, -9223372036854775807LL - 1},
      {"-99999999999999999999", -1, false, cvOutOfRange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Int64 stored = 0;
    EXPECT_EQ(DC::FmtBcdToBcdValue(Bcd(c.value), &stored, c.ignore, c.scale, 0), c.status);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST(Converters, FmtBcdPrecision) {
  struct Case {
    const char* value;
    Integer precision, scale;
    bool ignore;
    TConvertStatus status;
    const char* stored;  // nullptr: untouched
  };
  // The integer part may have precision minus scale digits. With 5 and 2 that is three, so 12345.6
  // is out of range and is forced to 999.99, the largest value of that shape, with its sign kept.
  // With 2 and 2 no integer digit is left, so 7.25 becomes 0.99.
  const Case cases[] = {
      {"123.456", 5, 2, true, cvInvalidScale, "123.45"},
      {"123.456", 5, 2, false, cvInvalidScale, nullptr},
      {"12345.6", 5, 2, true, cvOutOfRange, "999.99"},
      {"-12345.6", 5, 2, true, cvOutOfRange, "-999.99"},
      {"12345.678", 5, 2, true, cvOutOfRange, "999.99"},  // the last failing check wins
      {"999.99", 5, 2, false, cvOk, "999.99"},
      // Integer digits count with their trailing zeros.
      {"1200", 3, 0, false, cvOutOfRange, nullptr},
      {"1200", 3, 0, true, cvOutOfRange, "999"},
      {"100000", 5, 0, true, cvOutOfRange, "99999"},
      {"1200", 4, 0, false, cvOk, "1200"},
      {"0.5", 0, 1, true, cvOutOfRange, "0"},
      {"0", 0, 1, false, cvOk, "0"},
      {"7.25", 2, 2, true, cvOutOfRange, "0.99"},
      {"123456789", 0, 0, false, cvOk, "123456789"},  // nothing to check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.precision) + "," + std::to_string(c.scale));
    // A valid number as the marker, because the result is compared as text and an untouched value
    // must still print.
    TBcd stored = Bcd("42");
    EXPECT_EQ(DC::CheckFmtBcdPrecision(Bcd(c.value), &stored, c.ignore, c.scale, c.precision), c.status);
    EXPECT_EQ(BcdText(stored), c.stored != nullptr ? c.stored : "42");
  }
}

// ---- Dates and times from text ----

// Parsing from text must not depend on the zone.
using ConvertersZone = test::ZoneSwitchTest;

TEST(Converters, FormatSplitsIntoDateAndTime) {
  // The format is divided at the space: the left part becomes the date format and the right part
  // the time format. The separator is read from the date part.
  TFormatSettings s = DC::DateTimeFormatSettings("dd.mm.yyyy hh:nn");
  EXPECT_EQ(s.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(s.LongTimeFormat, "hh:nn");
  EXPECT_EQ(s.DateSeparator, '.');
  EXPECT_EQ(s.DecimalSeparator, '.');
  // Without a space there is no time part, and the time format is set to empty rather than keeping
  // an earlier one.
  s = DC::DateTimeFormatSettings("yyyy-mm-dd");
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongTimeFormat, "");
  EXPECT_EQ(s.DateSeparator, '-');
  // A slash isn't taken over as the separator; the result is a point.
  EXPECT_EQ(DC::DateFormatSettings("yyyy/mm/dd").DateSeparator, '.');
  EXPECT_EQ(DC::TimeFormatSettings("hh:nn:ss").LongTimeFormat, "hh:nn:ss");
  // The shared record is not changed by a parse.
  TDateTime value;
  EXPECT_TRUE(DC::ParseDate("03.02.2024", "dd.mm.yyyy", value));
  EXPECT_EQ(ConverterFormatSettings().ShortDateFormat, "yyyy-mm-dd");
}

TEST_F(ConvertersZone, TextToDateAndTimeValues) {
  struct Case {
    const char* text;
    const char* format;
    bool ignore;
    TConvertStatus status;
    Integer value;  // day number or milliseconds; -1: untouched
    bool time;
  };
  // 45325 is the day number counted from 1899-12-30. Adding DateDelta moves it to the count in
  // which 0001-01-01 is day 1, the one TextToDateValue returns.
  const Integer feb3 = DateDelta + 45325;  // 2024-02-03
  // A forced failure stores a default: DateDelta for a date, which is 1899-12-30, and 0 for a
  // time. A date followed by a time is different, as the day is stored even without ignore and the
  // status only reports the dropped time. The reverse, a time taken from a text with a date,
  // counts as cvOk.
  const Case cases[] = {
      {"2024-02-30", "yyyy-mm-dd", false, cvInvalidDateTime, -1, false},
      {"2024-02-30", "yyyy-mm-dd", true, cvInvalidDateTime, DateDelta, false},
      {"2024-02-03", "yyyy-mm-dd", false, cvOk, feb3, false},
      {" 2024-02-03\t", "yyyy-mm-dd", false, cvOk, feb3, false},
      {"2024-02-03 10:00", "yyyy-mm-dd", false, cvDateTimeTruncated, feb3, false},
      {"03.02.2024", "dd.mm.yyyy", false, cvOk, feb3, false},
      {"2024-02-03", "", false, cvOk, feb3, false},
      {"10:30:15", "hh:nn:ss", false, cvOk, (10 * 3600 + 30 * 60 + 15) * 1000, true},
      {"2024-02-03 10:30", "", false, cvOk, (10 * 3600 + 30 * 60) * 1000, true},
      {"25:00", "hh:nn", false, cvInvalidDateTime, -1, true},
      {"25:00", "hh:nn", true, cvInvalidDateTime, 0, true},
  };
  // One zone at UTC, one west and one east of it, the western one with a half hour. A parse that
  // went through local time would shift the day or the milliseconds in at least one of them.
  for (const char* zone : {"UTC0", "NST3:30", "KST-9"}) {
    UseZone(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + c.text + " / " + c.format);
      // No valid day or time is negative, so -1 shows that nothing was stored.
      Integer value = -1;
      const TConvertStatus status = c.time ? DC::TextToTimeValue(c.text, c.format, c.ignore, value)
                                           : DC::TextToDateValue(c.text, c.format, c.ignore, value);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(Converters, SqlTimeStampFromText) {
  TSQLTimeStamp ts;
  ASSERT_TRUE(DC::ParseSqlTimeStamp("03.02.2024 10:20:30.250", "dd.mm.yyyy hh:nn:ss", ts));
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Month, 2);
  EXPECT_EQ(ts.Day, 3);
  EXPECT_EQ(ts.Hour, 10);
  EXPECT_EQ(ts.Second, 30);
  EXPECT_EQ(ts.Fractions, 250u);
  EXPECT_FALSE(DC::ParseSqlTimeStamp("2024-13-01", "yyyy-mm-dd", ts));
  TDateTime value;
  ASSERT_TRUE(DC::ParseDateTime("2024-02-03 10:20", "yyyy-mm-dd hh:nn", value));
  // Time is in milliseconds since midnight: 620 minutes of 60000 each.
  EXPECT_EQ(DateTimeToTimeStamp(value).Time, (10 * 60 + 20) * 60000);
}

// PostgreSQL decides which of these texts are dates, and which day each one is.
TEST(Converters, DateValidityAgainstPostgreSql) {
  HALVOY_REQUIRE_PG();
  // Covers the leap year rules (1900 has no 29 February, 2000 has one), month lengths, zero parts
  // and both ends of the year range. 1582-10-10 is valid because PostgreSQL applies the Gregorian
  // rules to earlier dates as well.
  const std::vector<std::string> texts = {"2024-02-29", "2023-02-29", "1900-02-29", "2000-02-29",
                                          "2024-02-30", "2024-04-31", "2024-04-30", "2024-13-01",
                                          "2024-00-10", "2024-01-00", "0001-01-01", "9999-12-31",
                                          "1899-12-30", "1582-10-10", "2024-12-31"};
  std::string list;
  for (const auto& t : texts) list += (list.empty() ? "('" : ",('") + t + "')";
  // The exception block turns an invalid date into NULL for its own row; without it, the first one
  // would abort the whole query. A pg_temp function lasts only for its session, so it is created
  // and used in one call. The + 1 makes 0001-01-01 day 1, to match the converter.
  const auto rows = test::PsqlRows(
      "CREATE FUNCTION pg_temp.day_of(t text) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
      "RETURN t::date - date '0001-01-01' + 1; EXCEPTION WHEN others THEN RETURN NULL; END $$; "
      "SELECT t, coalesce(pg_temp.day_of(t)::text, 'invalid') FROM (VALUES " +
      list + ") AS v(t)");
  ASSERT_EQ(rows.size(), texts.size());
  // Each row brings its own text, so the check doesn't depend on the order in which the server
  // returns the rows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    Integer day = -1;
    const TConvertStatus status = DC::TextToDateValue(row[0], "yyyy-mm-dd", false, day);
    if (row[1] == "invalid") {
      EXPECT_EQ(status, cvInvalidDateTime);
    } else {
      EXPECT_EQ(status, cvOk);
      EXPECT_EQ(day, std::stoi(row[1]));
    }
    // The same validity for a timestamp given by its parts.
    TSQLTimeStamp stamp;
    // The parts are cut out at fixed positions, which relies on the texts all being written as
    // yyyy-mm-dd.
    stamp.Year = static_cast<SmallInt>(std::stoi(row[0].substr(0, 4)));
    stamp.Month = static_cast<Word>(std::stoi(row[0].substr(5, 2)));
    stamp.Day = static_cast<Word>(std::stoi(row[0].substr(8, 2)));
    TSQLTimeStamp checked;
    EXPECT_EQ(DC::CheckSqlTimeStamp(&stamp, &checked), row[1] == "invalid" ? cvInvalidSqlTimeStamp : cvOk);
  }
}

// ---- GUIDs ----

TEST(Converters, GuidText) {
  // Room for 38 characters, 36 for the GUID and two braces, plus the NUL.
  char dst[40] = {};
  Integer srcLength = 0, dstLength = 0;
  EXPECT_EQ(DC::TextToGuidText(" 6b29fc40-ca47-1067-b31d-00dd010662da ", srcLength, false, dstLength, dst),
            cvOk);
  EXPECT_STREQ(dst, "{6b29fc40-ca47-1067-b31d-00dd010662da}");
  // Both lengths come back as those of the stored text: the spaces around the source are dropped
  // and the missing braces added, while the case of the letters is kept.
  EXPECT_EQ(srcLength, 38);
  EXPECT_EQ(dstLength, 38);
  // The last byte stays zero from the initialization, so dst remains a terminated string.
  std::memset(dst, 'Z', sizeof dst - 1);
  EXPECT_EQ(DC::TextToGuidText("xyz", srcLength, false, dstLength, dst), cvInvalidGuid);
  EXPECT_EQ(dst[0], 'Z');
  EXPECT_EQ(DC::TextToGuidText("xyz", srcLength, true, dstLength, dst), cvInvalidGuid);
  EXPECT_STREQ(dst, "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(DC::TextToGuidText("{6B29FC40-CA47-1067-B31D-00DD010662DA}", srcLength, false, dstLength, dst),
            cvOk);
  EXPECT_STREQ(dst, "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  // The room is a GUID's whatever length the caller carries (a field's or a mapping's).
  for (Integer given : {0, 5, 36, 100}) {
    dstLength = given;
    EXPECT_EQ(DC::TextToGuidText("{6B29FC40-CA47-1067-B31D-00DD010662DA}", srcLength, false, dstLength, dst),
              cvOk)
        << given;
    EXPECT_STREQ(dst, "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(dstLength, 38);
  }
}

TEST(Converters, GuidBytes) {
  const std::string upper = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  const std::string lower = "00112233-4455-6677-8899-aabbccddeeff";
  // The bytes follow the digits from left to right, so 00112233 is stored as 00 11 22 33. The
  // first three groups are not swapped as they are in a GUID record in little-endian memory.
  const Byte expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  for (const std::string& text : {upper, lower}) {
    Byte out[16] = {};
    EXPECT_EQ(DC::GuidTextToBytes(text.c_str(), static_cast<Integer>(text.size()), false, 16, out), cvOk);
    EXPECT_EQ(std::memcmp(out, expected, 16), 0) << text;
  }
  // A short destination is refused; forced zeros still report the refusal.
  Byte shortDst[8];
  std::memset(shortDst, 0x5A, sizeof shortDst);
  EXPECT_EQ(DC::GuidTextToBytes(upper.c_str(), 38, false, 8, shortDst), cvBinaryTooLong);
  EXPECT_EQ(shortDst[0], 0x5A);
  EXPECT_EQ(DC::GuidTextToBytes(upper.c_str(), 38, true, 8, shortDst), cvBinaryTooLong);
  // Forcing fills the eight available bytes with zeros; it doesn't store the first half of the
  // GUID.
  EXPECT_EQ(shortDst[0], 0);
  EXPECT_EQ(shortDst[7], 0);
}

// ---- Timestamps, zones and variants ----

TEST(Converters, SqlTimeStampChecks) {
  // Stored for a stamp that fails the check. There is no ignore flag here, so the output is
  // written in either case.
  const TSQLTimeStamp day0{1899, 12, 30, 0, 0, 0, 0};
  struct Case {
    TSQLTimeStamp stamp;
    TConvertStatus status;
  };
  // A stamp with year, month and day all zero passes as empty or as a time alone, provided its
  // time is valid. Year 0 with a month and a day is no such case and fails.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, cvOk},
      {{2024, 2, 29, 23, 59, 59, 999}, cvOk},
      {{2024, 13, 1, 0, 0, 0, 0}, cvInvalidSqlTimeStamp},
      {{2024, 4, 31, 0, 0, 0, 0}, cvInvalidSqlTimeStamp},
      {{2024, 1, 1, 24, 0, 0, 0}, cvInvalidSqlTimeStamp},
      {{0, 0, 0, 10, 30, 0, 0}, cvOk},
      {{0, 0, 0, 10, 60, 0, 0}, cvInvalidSqlTimeStamp},
      {{0, 1, 1, 0, 0, 0, 0}, cvInvalidSqlTimeStamp},
      // A negative year does not make an invalid stamp empty.
      {{-2000, 13, 40, 0, 0, 0, 0}, cvInvalidSqlTimeStamp},
      {{2023, 2, 29, 0, 0, 0, 0}, cvInvalidSqlTimeStamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stamp.Year) + "-" + std::to_string(c.stamp.Month) + "-" +
                 std::to_string(c.stamp.Day) + " " + std::to_string(c.stamp.Hour) + ":" +
                 std::to_string(c.stamp.Minute));
    TSQLTimeStamp out{};
    EXPECT_EQ(DC::CheckSqlTimeStamp(&c.stamp, &out), c.status);
    EXPECT_EQ(out, c.status == cvOk ? c.stamp : day0);
    // With an offset: the stamp part is checked the same way and the offset kept.
    Byte in[kSqlTimeStampOffsetSize];
    std::memcpy(in, &c.stamp, 16);
    // The offset follows the 16 bytes of the stamp as two SmallInts, hours and then minutes. Only
    // the hours carry the sign, so -3 and 30 mean three and a half hours west.
    const SmallInt offset[2] = {-3, 30};
    std::memcpy(in + 16, offset, 4);
    Byte result[kSqlTimeStampOffsetSize] = {};
    EXPECT_EQ(DC::CheckSqlTimeStampOffset(in, result), c.status);
    EXPECT_EQ(std::memcmp(result + 16, offset, 4), 0);
  }
  // The stamp part is all zero and so valid, which leaves the minutes as the only reason for the
  // failure. The hours are kept and only the minutes are reset to 0.
  Byte in[kSqlTimeStampOffsetSize] = {};
  const SmallInt badMinutes[2] = {5, 75};
  std::memcpy(in + 16, badMinutes, 4);
  Byte result[kSqlTimeStampOffsetSize];
  EXPECT_EQ(DC::CheckSqlTimeStampOffset(in, result), cvInvalidSqlTimeStamp);
  SmallInt fixed[2];
  std::memcpy(fixed, result + 16, 4);
  EXPECT_EQ(fixed[0], 5);
  EXPECT_EQ(fixed[1], 0);
}

TEST_F(ConvertersZone, AddLocalTimeZone) {
  struct Case {
    const char* zone;
    SmallInt hours, minutes;
  };
  // POSIX zone strings count west of UTC as positive.
  const Case cases[] = {
      {"KST-9", 9, 0}, {"IST-5:30", 5, 30}, {"NST3:30", -3, 30}, {"XXX5:30", -5, 30}, {"UTC0", 0, 0}};
  // None of the zones has a daylight saving rule, so the offset doesn't depend on the date. The 5
  // in the fractions shows that the stamp is carried over whole.
  const TSQLTimeStamp stamp{2024, 1, 15, 12, 0, 0, 5};
  for (const Case& c : cases) {
    UseZone(c.zone);
    Byte out[kSqlTimeStampOffsetSize];
    DC::AddLocalTimeZone(stamp, out);
    SmallInt offset[2];
    std::memcpy(offset, out + 16, 4);
    EXPECT_EQ(std::memcmp(out, &stamp, 16), 0);
    EXPECT_EQ(offset[0], c.hours) << c.zone;
    EXPECT_EQ(offset[1], c.minutes) << c.zone;
  }
}

TEST(Converters, MSecsToTimeStampChecked) {
  TTimeStamp stamp;
  const Double day = MSecsPerDay;
  EXPECT_EQ(DC::MSecsToTimeStampChecked(693595.0 * day + 1000.4, stamp), cvOk);
  EXPECT_EQ(stamp.Date, 693595);
  EXPECT_EQ(stamp.Time, 1000);
  // The value is rounded to whole milliseconds before it is split, so this one carries over to day
  // 1 at 0. If it were cut, or split first, day 0 with a time at its very end would come out.
  EXPECT_EQ(DC::MSecsToTimeStampChecked(day - 0.4, stamp), cvOk);
  EXPECT_EQ(stamp.Date, 1);
  EXPECT_EQ(stamp.Time, 0);
  EXPECT_EQ(DC::MSecsToTimeStampChecked(-5.0 * day - 10, stamp), cvInvalidDateTime);
  // A negative count can't be a date, and the same default as for unreadable text is stored.
  EXPECT_EQ(stamp.Date, DateDelta);
  EXPECT_EQ(stamp.Time, 0);
}

TEST(Converters, VariantData) {
  const void* data = nullptr;
  Integer size = -1;
  EXPECT_EQ(DC::GetVariantData(Variant(), data, size), cvOk);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(DC::GetVariantData(Null(), data, size), cvOk);
  EXPECT_EQ(data, nullptr);

  // Variants whose bytes are read below are named locals, so a pointer into them stays valid. For
  // the temporaries only the size is checked.
  const Variant number(0x01020304);
  ASSERT_EQ(DC::GetVariantData(number, data, size), cvOk);
  EXPECT_EQ(size, 4);
  Integer read;
  std::memcpy(&read, data, 4);
  EXPECT_EQ(read, 0x01020304);
  EXPECT_EQ(DC::GetVariantData(Variant(true), data, size), cvOk);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(DC::GetVariantData(Variant(1.5), data, size), cvOk);
  EXPECT_EQ(size, 8);

  // Korean text: the UTF-16 units and their NUL, not the size of its 8-bit form.
  const Variant korean(WideString(u"\xD55C\xAE00"));  // 한글
  ASSERT_EQ(DC::GetVariantData(korean, data, size), cvOk);
  // Two units and the NUL, at two bytes each.
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(data, u"\xD55C\xAE00", 6), 0);
  const Variant ansi(
      String("\xC7\xD1"
             "a"));
  ASSERT_EQ(DC::GetVariantData(ansi, data, size), cvOk);
  // Three bytes of text and the NUL. The literal is split so that the "a" isn't read as part of
  // the escape before it.
  EXPECT_EQ(size, 4);

  // The bounds are inclusive, so 0 to 2 makes three elements, and index 1 is the second byte of
  // the data.
  Variant bytes = VarArrayCreate({0, 2}, varByte);
  VarArrayPut(bytes, Variant(7), {1});
  ASSERT_EQ(DC::GetVariantData(bytes, data, size), cvOk);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(static_cast<const Byte*>(data)[1], 7);

  // A kind without raw bytes.
  EXPECT_EQ(DC::GetVariantData(VarFMTBcdCreate(String("1.5")), data, size), cvCannotConvert);
  // The size is reset on failure, so the 3 of the array doesn't remain.
  EXPECT_EQ(size, 0);
}

}  // namespace
}  // namespace halvoy
