/*
 * Exercises the in-memory record buffer with GoogleTest: where a field's length word, value and
 * null byte lie, and what happens to values on their way in and out. A typical test opens a store
 * from a list of field specs, takes a record buffer, writes with PutField or SetFieldAsVariant,
 * reads back with GetField or GetFieldAsVariant, and compares value, length, null flag or raw
 * bytes. PutField and GetField exchange raw bytes in the caller's form, while the variant pair
 * converts. Heap text, heap bytes and variant fields keep only a reference in the record, so
 * sharing, copying and freeing such records must stay balanced. The later tests open the same
 * field in two stores, one reading and writing in place and one going through the value hooks, and
 * require equal results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Common/base/SharedObject.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/VarUtils.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::FieldSpec;
using test::OpenStore;
using test::RaisedMessage;
using test::TRecBuf;

// Copies the object representation with memcpy, so it suits only trivially copyable types, and any
// padding inside the value becomes part of the expected bytes.
template <class T>
TBytes Bytes(T value) {
  TBytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// The length is passed in rather than measured, so a caller can include a trailing NUL in the
// expected bytes: Text("xyz\0", 4) has four bytes, the last of them zero.
TBytes Text(const char* s, std::size_t n) { return TBytes(s, s + n); }

// Each UTF-16 unit gives two bytes in the machine's own order. No terminator is added, so a case
// that expects one puts it into the string itself.
TBytes WideText(const WideString& s) {
  TBytes b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// Takes the first array by value, so appending to it leaves the caller's array as it was.
TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- layout

struct LayoutCase {
  const char* name;
  std::vector<FieldSpec> fields;
  // Where the field begins, which is its length word if it has one.
  std::vector<Integer> offsets;
  // Where the value itself begins: two bytes after the field's start when a length word comes
  // first, otherwise the same as its offset.
  std::vector<Integer> dataOffsets;
  // The end of the last value, with length words, terminators and pad bytes counted but not the
  // null bytes.
  Integer dataSize;
  // The data size plus one null byte for each field, rounded up to an even number.
  Integer recordSize;
};

TEST(RecordBufferTest, DataFieldsNullBytesAndEvenRounding) {
  // In the first row int16 takes bytes 0 and 1, the wide text has its length word at 2 and (2 + 1)
  // * 2 = 6 bytes from 4, and int32 takes 10 to 13. That is 14 bytes of data, and three null bytes
  // make 17, rounded to 18. In the second row the ansi text ends at 2 + 3 = 5, so a pad byte moves
  // the wide field to 6.
  const LayoutCase cases[] = {
      {"int16, wide(2), int32",
       {{"A", dtInt16}, {"B", dtWideText, 2}, {"C", dtInt32}},
       {0, 2, 10},
       {0, 4, 10},
       14,
       18},
      {"ansi(2) pads before wide",
       {{"A", dtAnsiText, 2}, {"B", dtWideText, 2}, {"C", dtInt32}},
       {0, 6, 14},
       {2, 8, 14},
       18,
       22},
      {"ansi(0)", {{"A", dtAnsiText, 0}}, {0}, {2}, 3, 4},
      {"references are pointer-sized",
       {{"S", dtAnsiTextRef, 40}, {"V", dtVariant}, {"M", dtMemo}},
       {0, 2 + static_cast<Integer>(kRefSize), 2 + 2 * static_cast<Integer>(kRefSize)},
       {2, 2 + static_cast<Integer>(kRefSize), 2 + 2 * static_cast<Integer>(kRefSize)},
       2 + 3 * static_cast<Integer>(kRefSize),
       2 + 3 * static_cast<Integer>(kRefSize) + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case, because the specs are read at Open and the offsets follow from
    // them.
    auto data = MakeOwned<test::TTestRecordSet>();
    data->specs = c.fields;
    data->Open();
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      const TFieldDesc* field = data->Fields()[static_cast<Integer>(i)];
      EXPECT_EQ(field->Offset(), c.offsets[i]) << field->Name();
      EXPECT_EQ(field->DataOffset(), c.dataOffsets[i]) << field->Name();
    }
    EXPECT_EQ(data->DataSize(), c.dataSize);
    EXPECT_EQ(data->RecordSize(), c.recordSize);
    // The null byte of field n is at data size + n - 1.
    TRecBuf rec(*data);
    for (Integer i = 0; i < data->Fields().Count(); ++i) {
      const TFieldDesc* field = data->Fields()[i];
      // A new record starts with its data fields null, so the byte reads 1 before SetNull clears
      // it. The index i counts from 0 here, which is why no 1 is subtracted.
      EXPECT_EQ(rec[c.dataSize + i], 1);
      data->SetNull(field, rec, false);
      EXPECT_EQ(rec[c.dataSize + i], 0);
      EXPECT_FALSE(data->GetNull(field, rec));
    }
  }
}

// A field spec gives name, type, length, scale, fixed flag and kind in that order. The calculated
// fields stand between the data fields in the list, to show that their values are moved behind the
// record while each still takes up a null byte in the record proper.
TEST(RecordBufferTest, CalculatedAreaFollowsTheRecord) {
  auto data = OpenStore({{"A", dtInt32},
                         {"X", dtAnsiText, 0, 0, false, fdkCalculated},
                         {"W", dtWideText, 1, 0, false, fdkCalculated},
                         {"B", dtInt8}});
  const TFieldDesc* x = data->FieldByName("X");
  const TFieldDesc* w = data->FieldByName("W");
  // data: A 0..3, B 4..5; four null bytes: record size 10.
  EXPECT_EQ(data->DataSize(), 6);
  EXPECT_EQ(data->RecordSize(), 10);
  EXPECT_EQ(x->Offset(), 10);
  // The length word comes first. With a declared length of 0 the value is just its terminator at
  // 12, so the next free byte is 13.
  EXPECT_EQ(x->DataOffset(), 12);
  EXPECT_EQ(x->CalcIndex(), 1);
  EXPECT_EQ(w->Offset(), 14);  // 13 is odd: a pad byte
  EXPECT_EQ(w->DataOffset(), 16);
  EXPECT_EQ(w->CalcIndex(), 2);
  // Counted from the record's end at 10: W's value begins at 16 and takes (1 + 1) * 2 = 4 bytes,
  // which ends the area's data at 20, so 20 - 10 = 10.
  EXPECT_EQ(data->CalcDataSize(), 10);
  // Two null bytes, one for each calculated field, follow the ten data bytes.
  EXPECT_EQ(data->CalcRecordSize(), 12);

  // The second argument asks for a buffer that includes the calculated area. Without it the bytes
  // from 10 on would lie outside the buffer.
  TRecBuf rec(*data, true);
  EXPECT_EQ(rec[20], 0);  // InitRecord leaves calculated fields alone
  data->SetNull(x, rec, true);
  data->SetNull(w, rec, true);
  EXPECT_EQ(rec[20], 1);  // record size + calculated data size + index - 1
  EXPECT_EQ(rec[21], 1);
  // X is the second field in the list, so its place among the record's own null bytes is data size
  // + 1. It stays 0 although X was just set null, since the flag for X lives at byte 20.
  EXPECT_EQ(rec[data->DataSize() + 1], 0);  // the field's own null byte is not used
  // Putting a value also clears the null flag set above, which the blank check after the read
  // relies on.
  data->PutField(w, rec, u"\uAC00", 1, false);
  Word len = 0;
  bool blank = true;
  WideChar out[4] = {};
  data->GetField(w, rec, out, len, false, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(WideString(out, len), u"\uAC00");
}

TEST(RecordBufferTest, NewRecordBuffersAreZeroFilled) {
  // No complex field: InitRecord alone would leave pad bytes and values as the allocator had them.
  auto data = OpenStore({{"A", dtAnsiText, 1}, {"T", dtSqlTimeStampOffset}, {"B", dtWideText, 3}});
  // Each round fills the record with 0xCD before freeing it, so that a later round handed the same
  // block by the allocator would see those bytes if the buffer were not cleared.
  for (int round = 0; round < 3; ++round) {
    Byte* rec = data->AllocRecBuf(true);
    for (Integer i = 0; i < data->RecordSize() + data->CalcRecordSize(); ++i) ASSERT_EQ(rec[i], 0) << i;
    std::memset(rec, 0xCD, static_cast<std::size_t>(data->RecordSize()));
    TData::FreeRecBuf(rec);
  }
  // A timestamp stored through a variant leaves the offset bytes as the new buffer had them.
  TRecBuf rec(*data);
  const TFieldDesc* t = data->FieldByName("T");
  data->SetFieldAsVariant(t, rec, VarSQLTimeStampCreate(TSQLTimeStamp{2024, 5, 6, 7, 8, 9, 10}));
  // The timestamp itself takes 16 bytes, six 2-byte parts and a 4-byte fraction, and the offset is
  // the 4-byte integer after it. The variant carries no offset, so these bytes must still be the
  // zeros from the allocation.
  EXPECT_EQ(std::memcmp(rec.get() + t->DataOffset() + 16, "\0\0\0\0", 4), 0);
}

TEST(RecordBufferTest, InitRecordSetsDataFieldsNull) {
  auto data =
      OpenStore({{"A", dtInt32}, {"S", dtAnsiTextRef, 10}, {"C", dtInt32, 0, 0, false, fdkCalculated}});
  Byte* rec = data->AllocRecBuf(true);
  // Overwrites the zeros of the new buffer, so that what is read below can only come from
  // InitRecord. The record holds no heap text yet, so no reference is lost.
  std::memset(rec, 0x55, static_cast<std::size_t>(data->RecordSize()));
  data->InitRecord(rec);
  // With a complex field the whole record is zeroed first.
  EXPECT_EQ(rec[0], 0);
  EXPECT_EQ(rec[data->DataSize()], 1);
  EXPECT_EQ(rec[data->DataSize() + 1], 1);
  // The third null byte belongs to the calculated field. It is 0 because the record was cleared as
  // a whole, not because InitRecord wrote a flag there.
  EXPECT_EQ(rec[data->DataSize() + 2], 0);
  TData::FreeRecBuf(rec);
}

TEST(RecordBufferTest, InitRecordLeavesTheCalculatedFieldsNullBytesAsTheyWere) {
  // Null bytes set in runs between calculated fields, first, in the middle and last; the bytes
  // at the calculated fields' places keep what they held (zero once a complex field zeroes all).
  const FieldSpec calc{"C", dtInt32, 0, 0, false, fdkCalculated};
  const FieldSpec calc2{"D", dtInt32, 0, 0, false, fdkCalculated};
  // In the first layout the flags to set are the second, third and fifth, so the runs have lengths
  // 2 and 1 with calculated fields between them. The second layout has a heap text and takes the
  // path that zeroes the record first.
  const std::vector<std::vector<FieldSpec>> layouts = {
      {calc, {"A", dtInt32}, {"B", dtInt8}, calc2, {"E", dtInt16}},
      {{"A", dtInt32}, calc, calc2, {"B", dtAnsiTextRef, 10}},
      {{"A", dtInt32}, {"B", dtInt8}, calc},
  };
  for (const auto& layout : layouts) {
    auto data = MakeOwned<test::TTestRecordSet>();
    data->specs = layout;
    data->Open();
    Byte* rec = data->AllocRecBuf(true);
    std::memset(rec, 0x55, static_cast<std::size_t>(data->RecordSize()));
    data->InitRecord(rec);
    // 0x55 is neither 0 nor 1, so a flag that was written shows up at once. With a complex field
    // the zeroing has replaced it by 0.
    const Byte untouched = data->HasComplexFields() ? 0 : 0x55;
    for (Integer i = 0; i < data->Fields().Count(); ++i) {
      const TFieldDesc* field = data->Fields().GetItem(i);
      SCOPED_TRACE(field->Name());
      const bool calculated = field->FieldDescKind() == fdkCalculated;
      EXPECT_EQ(rec[data->DataSize() + i], calculated ? untouched : 1);
      if (!calculated) EXPECT_TRUE(data->GetNull(field, rec));
    }
    TData::FreeRecBuf(rec);
  }
}

// ---- values in the callers' forms

struct ValueCase {
  const char* name;
  FieldSpec field;
  // The bytes handed to PutField. Variable-length bytes carry their own length word in front, low
  // byte first, so {3, 0, 7, 8, 9} is a value of three bytes.
  TBytes in;
  // Counts bytes for ansi text, units for wide text. It is 0 for types whose size is fixed or
  // whose value brings its own length.
  Word inLen;
  // What GetField must write, including the terminator that text gets on reading.
  TBytes out;
  // The length GetField reports, which leaves out a text's terminator and the length word of
  // variable-length bytes.
  Word outLen;
};

TEST(RecordBufferTest, PutFieldAndGetFieldExchangeTheCallersForms) {
  TBcd bcd = StrToBcd("-12.3456");
  TSQLTimeStamp ts{2024, 2, 29, 23, 59, 58, 999};
  long double ext = 1.25L;
  // Only the first ten bytes of the long double are taken, as the type can be larger than its
  // value and the rest would be padding.
  TBytes ext10(10);
  std::memcpy(ext10.data(), &ext, 10);
  // The form on reading need not be the form on writing. An int8 passes as a 16-bit integer both
  // ways, a uint32 is written from 32 bits but read as 64, and a single takes and gives a double,
  // so 0.1 comes back as the double equal to the nearest float.
  const ValueCase cases[] = {
      {"int8", {"F", dtInt8}, Bytes<SmallInt>(-5), 0, Bytes<SmallInt>(-5), 0},
      {"int16", {"F", dtInt16}, Bytes<SmallInt>(-300), 0, Bytes<SmallInt>(-300), 0},
      {"int32", {"F", dtInt32}, Bytes<Integer>(-70000), 0, Bytes<Integer>(-70000), 0},
      {"int64", {"F", dtInt64}, Bytes<Int64>(-5000000000), 0, Bytes<Int64>(-5000000000), 0},
      {"uint16", {"F", dtUInt16}, Bytes<Word>(65535), 0, Bytes<Word>(65535), 0},
      {"uint32 widens", {"F", dtUInt32}, Bytes<Cardinal>(4294967295u), 0, Bytes<UInt64>(4294967295u), 0},
      {"uint64", {"F", dtUInt64}, Bytes<UInt64>(~0ull), 0, Bytes<UInt64>(~0ull), 0},
      {"single", {"F", dtSingle}, Bytes<Double>(1.5), 0, Bytes<Double>(1.5), 0},
      {"single narrows", {"F", dtSingle}, Bytes<Double>(0.1), 0, Bytes<Double>(static_cast<float>(0.1)), 0},
      {"double", {"F", dtDouble}, Bytes<Double>(-0.25), 0, Bytes<Double>(-0.25), 0},
      {"extended", {"F", dtExtended}, ext10, 0, ext10, 0},
      {"currency", {"F", dtCurrency}, Bytes<Double>(12.5), 0, Bytes<Double>(12.5), 0},
      {"bcd", {"F", dtBcd}, Bytes<Int64>(123456), 0, Bytes<Int64>(123456), 0},
      {"fmtbcd", {"F", dtFmtBcd}, Bytes(bcd), 0, Bytes(bcd), 0},
      {"timestamp", {"F", dtSqlTimeStamp}, Bytes(ts), 0, Bytes(ts), 0},
      {"timestamp offset",
       {"F", dtSqlTimeStampOffset},
       Concat(Bytes(ts), Bytes<Integer>(-540)),
       0,
       Concat(Bytes(ts), Bytes<Integer>(-540)),
       0},
      {"boolean", {"F", dtBoolean}, Bytes<Word>(1), 0, Bytes<Word>(1), 0},
      {"ansi", {"F", dtAnsiText, 6}, Text("ab\xB0\xA1", 4), 4, Text("ab\xB0\xA1\0", 5), 4},
      {"ansi full", {"F", dtAnsiText, 3}, Text("xyz", 3), 3, Text("xyz\0", 4), 3},
      {"ansi heap", {"F", dtAnsiTextRef, 10}, Text("hello", 5), 5, Text("hello\0", 6), 5},
      {"wide", {"F", dtWideText, 4}, WideText(u"\uAC00a"), 2, WideText(WideString(u"\uAC00a\0", 3)), 2},
      {"wide heap", {"F", dtWideTextRef, 4}, WideText(u"abc"), 3, WideText(WideString(u"abc\0", 4)), 3},
      {"fixed bytes padded", {"F", dtFixedBytes, 4}, TBytes{1, 2}, 2, TBytes{1, 2, 0, 0}, 4},
      {"var bytes", {"F", dtVarBytes, 4}, TBytes{3, 0, 7, 8, 9}, 0, TBytes{3, 0, 7, 8, 9}, 3},
      {"var bytes heap", {"F", dtVarBytesRef, 100}, TBytes{2, 0, 0xFF, 0}, 0, TBytes{2, 0, 0xFF, 0}, 2},
      {"guid", {"F", dtGuid, 38}, Text("{0123}", 6), 6, Text("{0123}\0", 7), 6},
      {"provider code: a reference slot",
       {"F", 115},
       Bytes<std::uintptr_t>(0x1234),
       0,
       Bytes<std::uintptr_t>(0x1234),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The field under test sits between two integers, so that a write past its end would land in
    // the neighbour on the right.
    auto data = OpenStore({{"LEFT", dtInt32}, c.field, {"RIGHT", dtInt32}});
    const TFieldDesc* field = data->Fields()[1];
    TRecBuf rec(*data);
    Integer right = 0x5A5A5A5A;
    // The neighbour is written first, so the later put of the tested field would damage it if it
    // ran over.
    data->PutField(data->Fields()[2], rec, &right, 0, false);
    data->PutField(field, rec, c.in.data(), c.inLen, false);
    EXPECT_FALSE(data->GetNull(field, rec));
    // Eight spare bytes with a known fill follow the expected form, which leaves room to notice a
    // read that writes too much.
    TBytes out(c.out.size() + 8, 0xEE);
    // Neither start value is one a case expects, so a GetField that failed to set the length or
    // the flag would be caught.
    Word len = 0xFFFF;
    bool blank = true;
    data->GetField(field, rec, out.data(), len, false, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(len, c.outLen);
    EXPECT_EQ(TBytes(out.begin(), out.begin() + static_cast<long>(c.out.size())), c.out);
    EXPECT_EQ(out[c.out.size()], 0xEE);  // nothing written past the caller's form
    Integer check = 0;
    data->GetField(data->Fields()[2], rec, &check, len, false, blank);
    EXPECT_EQ(check, right);
  }
}

struct OverrunCase {
  const char* name;
  FieldSpec field;
  TBytes value;
  Word len;
};

// The limit is the field's declared length and not the room in the record: an ansi(4) field has a
// fifth byte for its terminator, yet five characters are refused. PutField checks before it
// writes, which the snapshot proves.
TEST(RecordBufferTest, AValueLongerThanItsFieldRaisesAndWritesNothing) {
  const OverrunCase cases[] = {
      {"ansi", {"F", dtAnsiText, 4}, Text("abcdef", 6), 6},
      {"ansi by one", {"F", dtAnsiText, 4}, Text("abcde", 5), 5},
      {"wide", {"F", dtWideText, 2}, WideText(u"abc"), 3},
      {"fixed bytes", {"F", dtFixedBytes, 2}, TBytes{1, 2, 3}, 3},
      {"var bytes", {"F", dtVarBytes, 2}, TBytes{3, 0, 1, 2, 3}, 0},
      {"guid", {"F", dtGuid, 38}, TBytes(39, 'a'), 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = OpenStore({c.field, {"NEXT", dtInt32}});
    const TFieldDesc* field = data->Fields()[0];
    TRecBuf rec(*data);
    // The snapshot covers the null bytes too, so a refused put must also leave the field null.
    TBytes before(rec.get(), rec.get() + data->RecordSize());
    EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>(
                  [&] { data->PutField(field, rec, c.value.data(), c.len, false); })),
              "Invalid data size");
    EXPECT_EQ(TBytes(rec.get(), rec.get() + data->RecordSize()), before);
  }
}

struct TrimCase {
  Word dataType;
  bool fixed;
  // Applies only to fields whose fixed flag is set.
  bool trimFixed;
  // Applies only to fields whose fixed flag is not set.
  bool trimVar;
  const char* stored;
  const char* read;
};

// Only trailing blanks go: " a " reads as " a". The row with a fixed field and only the other flag
// set keeps its blanks, which shows that one flag does not stand in for the other.
TEST(RecordBufferTest, TextIsTrimmedByTheFlagOfItsKind) {
  const TrimCase cases[] = {
      {dtAnsiText, false, false, false, "ab  ", "ab  "}, {dtAnsiText, false, false, true, "ab  ", "ab"},
      {dtAnsiText, false, true, false, "ab  ", "ab  "},  {dtAnsiText, true, true, false, "ab  ", "ab"},
      {dtAnsiText, true, false, true, "ab  ", "ab  "},   {dtAnsiTextRef, false, false, true, " a ", " a"},
      {dtAnsiText, false, false, true, "    ", ""},      {dtWideText, true, true, false, "ab ", "ab"},
      {dtWideTextRef, false, false, true, "x  ", "x"},   {dtWideText, false, false, false, "x  ", "x  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataType << " fixed " << c.fixed << " '" << c.stored << "'");
    auto data = OpenStore({{"F", c.dataType, 10, 0, c.fixed}});
    // The flags are set before the value is put, but the record is expected to differ only when
    // read. Both read paths, GetField and the variant, must trim alike.
    data->SetTrimFixedChar(c.trimFixed);
    data->SetTrimVarChar(c.trimVar);
    const TFieldDesc* field = data->Fields()[0];
    TRecBuf rec(*data);
    bool wide = c.dataType == dtWideText || c.dataType == dtWideTextRef;
    String stored = c.stored;
    // Widens byte by byte, which gives the right text only because the cases are plain ASCII.
    WideString wstored(stored.begin(), stored.end());
    if (wide) {
      data->PutField(field, rec, wstored.data(), static_cast<Word>(wstored.size()), false);
    } else {
      data->PutField(field, rec, stored.data(), static_cast<Word>(stored.size()), false);
    }
    Word len = 0;
    bool blank = false;
    if (wide) {
      WideChar out[16];
      data->GetField(field, rec, out, len, false, blank);
      EXPECT_EQ(WideString(out, len), WideString(c.read, c.read + std::strlen(c.read)));
      // The terminator must follow the trimmed text. For "ab " read as "ab" it stands at index 2,
      // where the blank was.
      EXPECT_EQ(out[len], 0);
    } else {
      char out[16];
      data->GetField(field, rec, out, len, false, blank);
      EXPECT_EQ(String(out, len), c.read);
      EXPECT_EQ(out[len], 0);
    }
    EXPECT_EQ(VarToStr(data->GetFieldAsVariant(field, rec)), c.read);
  }
}

struct EmptyCase {
  Word dataType;
  bool toNull;
  bool requireNull;
  Word len;
  bool isNull;
};

// Either flag is enough to turn an empty text into null. A text of one character stays a value
// even with both flags on, and a GUID field ignores them.
TEST(RecordBufferTest, EmptyTextBecomesNullOnlyWhenAsked) {
  const EmptyCase cases[] = {
      {dtAnsiText, false, false, 0, false},  {dtAnsiText, true, false, 0, true},
      {dtAnsiText, false, true, 0, true},    {dtAnsiText, true, true, 1, false},
      {dtAnsiTextRef, true, false, 0, true}, {dtWideText, true, false, 0, true},
      {dtWideTextRef, false, true, 0, true}, {dtGuid, true, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataType << " " << c.toNull << c.requireNull << " len " << c.len);
    auto data = OpenStore({{"F", c.dataType, 10}});
    data->SetEmptyStrToNull(c.toNull);
    data->SetRequireEmptyStrToNull(c.requireNull);
    TRecBuf rec(*data);
    // One buffer serves narrow and wide fields. The one narrow case that uses its content reads
    // the low byte of u'a' first, which holds on a little-endian machine.
    const char16_t value[4] = {u'a', 0, 0, 0};
    data->PutField(data->Fields()[0], rec, value, c.len, false);
    EXPECT_EQ(data->GetNull(data->Fields()[0], rec), c.isNull);
  }
}

TEST(RecordBufferTest, ANilValueSetsNullAndANullHeapFieldReadsWithoutTheHeap) {
  auto data = OpenStore({{"S", dtAnsiTextRef, 10}, {"I", dtInt32}});
  const TFieldDesc* s = data->Fields()[0];
  TRecBuf rec(*data);
  // The old text and the length 7 are there to be seen: a null read has to set the length to 0 but
  // leave the caller's value buffer alone.
  char out[16] = "unchanged";
  Word len = 7;
  bool blank = false;
  data->GetField(s, rec, out, len, false, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(out, "unchanged");
  // Reading a null heap field must not allocate anything in the heap.
  EXPECT_TRUE(data->StringHeap().Empty());
  EXPECT_TRUE(VarIsNull(data->GetFieldAsVariant(s, rec)));
  Integer v = 5;
  data->PutField(data->Fields()[1], rec, &v, 0, false);
  EXPECT_FALSE(data->GetNull(data->Fields()[1], rec));
  // A null pointer as the value is how a caller stores null, so the call has to succeed without
  // reading through it.
  data->PutField(data->Fields()[1], rec, nullptr, 0, false);
  EXPECT_TRUE(data->GetNull(data->Fields()[1], rec));
  // Only a null byte of exactly 1 means null.
  rec[data->DataSize() + 1] = 2;
  EXPECT_FALSE(data->GetNull(data->Fields()[1], rec));
}

// A new record sets only its null bytes: a null text's length slot holds whatever the memory held,
// and a reader sizing the text by it (a grid reading through a narrower field) would take that.
TEST(RecordBufferTest, ANullTextIsSizedByItsColumnNotByItsUnwrittenLength) {
  // Both kinds are checked because the result counts bytes: (10 + 1) * 1 = 11 for the ansi field
  // and (10 + 1) * 2 = 22 for the wide one.
  auto data = OpenStore({{"A", dtAnsiText, 10}, {"W", dtWideText, 10}});
  for (const TFieldDesc* field : {data->Fields()[0], data->Fields()[1]}) {
    SCOPED_TRACE(field->Name());
    ASSERT_TRUE(field->HasValueLen());
    const std::size_t unit = field->DataType() == dtWideText ? sizeof(WideChar) : 1;
    Byte* rec = data->AllocRecBuf(false);
    // The length slot now reads as 0xEEEE = 61166. A size taken from it would be far above the
    // column's own 11 units.
    std::memset(rec, 0xEE, static_cast<std::size_t>(data->RecordSize()));
    data->InitRecord(rec);
    EXPECT_EQ(data->TextBytesAtMost(field, rec), 11 * unit);
    // Four bytes with the terminator. As the field is null, the cut read must report blank and
    // leave this text in place.
    char cut[4] = "old";
    bool blank = false;
    data->GetTextCut(field, rec, cut, sizeof cut, blank);
    EXPECT_TRUE(blank);
    EXPECT_STREQ(cut, "old");
    // A value's own length counts once it is there.
    StoreUnaligned<Word>(rec + field->Offset(), 40);
    // Clears the null byte directly instead of using PutField, so that the length 40 stays
    // although the column is only 10 wide. The answer is then 40 + 1 units, not capped at the
    // column.
    rec[data->DataSize() + (field == data->Fields()[0] ? 0 : 1)] = 0;
    EXPECT_EQ(data->TextBytesAtMost(field, rec), 41 * unit);
    TData::FreeRecBuf(rec);
  }
}

// ---- rounding

struct RoundCase {
  Integer scale;
  Double value;
  Double expected;
};

// Scale 0 means no rounding at all, so -2.5 stays -2.5. The double nearest to 1.005 lies just
// below it, so it is less than a half and gives 1.0. A huge value such as 1e20 and the smallest
// one, 5e-324, are expected back unchanged.
TEST(RecordBufferTest, RoundToScaleRoundsHalfAwayFromZero) {
  const RoundCase cases[] = {
      {2, 2.345, 2.35}, {2, 1.005, 1.0},    {2, -1.235, -1.24}, {0, -2.5, -2.5},  {2, 1e20, 1e20},
      {2, 0.0, 0.0},    {3, 1.0005, 1.001}, {2, 2.5, 2.5},      {1, -0.05, -0.1}, {2, 5e-324, 5e-324},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " scale " << c.scale);
    EXPECT_EQ(TData::RoundToScale(c.scale, c.value), c.expected);
    // The scale goes in as the fourth part of the spec, so that the store applies the same
    // rounding on writing as the direct call above.
    auto data = OpenStore({{"D", dtDouble, 0, static_cast<Word>(c.scale)}});
    TRecBuf rec(*data);
    const TFieldDesc* d = data->Fields()[0];
    data->PutField(d, rec, &c.value, 0, false);
    EXPECT_EQ(VarToDouble(data->GetFieldAsVariant(d, rec)), c.expected);
    // With the raw flag the value is stored as given: 2.345 stays 2.345 where the put before it
    // left 2.35.
    data->PutField(d, rec, &c.value, 0, false, true);  // raw
    EXPECT_EQ(VarToDouble(data->GetFieldAsVariant(d, rec)), c.value);
    // The variant path has no raw flag here and must round like the plain put. It also replaces
    // the raw value left by the step before.
    data->SetFieldAsVariant(d, rec, Variant(c.value));
    EXPECT_EQ(VarToDouble(data->GetFieldAsVariant(d, rec)), c.expected);
  }
  // An exact value keeps its bits.
  Double exact = 0.25;
  // Compares bytes because equality of doubles would not tell 0.0 from -0.0. The cast to a const
  // reference allows the address of the returned number to be taken, and the temporary lives until
  // memcmp has finished.
  EXPECT_EQ(std::memcmp(&exact, &(const Double&)TData::RoundToScale(2, exact), sizeof exact), 0);
}

// ---- dates

struct DateCase {
  Word year;
  Word month;
  Word day;
  Integer dayNumber;  // python3: date(year, month, day).toordinal()
};

// Generated with python3: date.toordinal() counts 0001-01-01 as day 1, the day number of the
// dataset's date fields.
const DateCase kDates[] = {
    {1, 1, 1, 1},
    {1, 12, 31, 365},
    {100, 3, 1, 36219},
    {1582, 10, 15, 577736},
    {1899, 12, 29, 693593},
    {1899, 12, 30, 693594},
    {1899, 12, 31, 693595},
    {1900, 2, 28, 693654},
    {1900, 3, 1, 693655},
    {1970, 1, 1, 719163},
    {2000, 2, 29, 730179},
    {2024, 12, 31, 739251},
    {9999, 12, 31, 3652059},
};

// A date-time counts days from 1899-12-30, which is day number 693594 in the field, so the two
// forms differ by that constant. 1900-01-01 is 2 as a date-time and 693596 as a day number.
// Earlier dates give negative date-times and still have to come back whole.
TEST(RecordBufferTest, DateFormsCountDaysFromYearOne) {
  auto data = OpenStore({{"D", dtDate}, {"T", dtTime}, {"DT", dtDateTime}});
  const TFieldDesc* d = data->Fields()[0];
  const TFieldDesc* t = data->Fields()[1];
  const TFieldDesc* dt = data->Fields()[2];
  // 13:45:30.250 is 49,530,250 milliseconds, which fits the 32-bit form of a time field.
  const Integer msOfDay = ((13 * 60 + 45) * 60 + 30) * 1000 + 250;
  for (const auto& c : kDates) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    TRecBuf rec(*data);
    const TDateTime date = EncodeDate(c.year, c.month, c.day);
    // caller's day number in, date-time out
    data->PutField(d, rec, &c.dayNumber, 0, false);
    EXPECT_EQ(VarToDateTime(data->GetFieldAsVariant(d, rec)), date);
    // date-time in, day number out
    data->SetFieldAsVariant(d, rec, VarFromDateTime(date));
    Integer day = 0;
    Word len = 0;
    bool blank = true;
    data->GetField(d, rec, &day, len, false, blank);
    EXPECT_EQ(day, c.dayNumber);
    // milliseconds since 0001-01-01 (plus one day) for date and time
    const Double ms = static_cast<Double>(c.dayNumber) * MSecsPerDay + msOfDay;
    data->PutField(dt, rec, &ms, 0, false);
    EXPECT_EQ(VarToDateTime(data->GetFieldAsVariant(dt, rec)),
              EncodeDateTime(c.year, c.month, c.day, 13, 45, 30, 250));
    Double back = 0;
    data->GetField(dt, rec, &back, len, false, blank);
    EXPECT_EQ(back, ms);
  }
  TRecBuf rec(*data);
  data->PutField(t, rec, &msOfDay, 0, false);
  // A time is a fraction of a day and need not come out bit for bit, so a difference of 1e-12 day
  // is accepted, less than a tenth of a microsecond. The integer form read back below is compared
  // exactly.
  EXPECT_NEAR(VarToDateTime(data->GetFieldAsVariant(t, rec)), EncodeTime(13, 45, 30, 250), 1e-12);
  Integer ms = 0;
  Word len = 0;
  bool blank = true;
  data->GetField(t, rec, &ms, len, false, blank);
  EXPECT_EQ(ms, msOfDay);
}

struct KindCase {
  Integer kind;
  Double stored;
  // Date and time kinds use a 32-bit integer, which the test widens to a double so that one column
  // can hold every form.
  Double callerForm;  // doubles, or 32-bit forms widened
};

TEST(RecordBufferTest, DateTimeToInternalAndBackByKind) {
  auto data = MakeOwned<TMemData>();
  // For the millisecond kind 0.5 is noon on 1899-12-30: day 693594 times 86,400,000 plus
  // 43,200,000. For a time 0.75 of a day is 64,800,000 ms, and for a date 2.0 is 693594 + 2 =
  // 693596.
  const KindCase cases[] = {
      {dtkMSecs, 0.5, 693594.0 * MSecsPerDay + 43200000},
      {dtkDateTime, -1.25, -1.25},
      {dtkTime, 0.75, 64800000},
      {dtkDate, 2.0, 693596},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    unsigned char out[8] = {};
    data->DateTimeToInternal(c.kind, &c.stored, out, false);
    Double form;
    // These two kinds write four bytes and the others eight. Reading all eight as a double here
    // would mix in the unused half of the buffer.
    if (c.kind == dtkTime || c.kind == dtkDate) {
      Integer i;
      std::memcpy(&i, out, 4);
      form = i;
      Double back = 0;
      data->InternalToDateTime(c.kind, &i, &back, false);
      EXPECT_EQ(back, c.stored);
    } else {
      std::memcpy(&form, out, 8);
      Double back = 0;
      data->InternalToDateTime(c.kind, &form, &back, false);
      EXPECT_EQ(back, c.stored);
    }
    EXPECT_EQ(form, c.callerForm);
  }
  Double stored = 7;
  Integer untouched = 42;
  // An unknown kind is no error. In this direction nothing is written, so the target keeps its 42.
  data->DateTimeToInternal(9, &stored, &untouched, false);
  EXPECT_EQ(untouched, 42);
  // In the other direction an unknown kind does write: the 7 left from above becomes 0.
  data->InternalToDateTime(9, &untouched, &stored, false);
  EXPECT_EQ(stored, 0);
}

// ---- variants

struct VariantCase {
  const char* name;
  FieldSpec field;
  Variant in;
  Variant out;
};

// Byte arrays compare element by element; other values by VarSameValue.
bool SameValue(const Variant& a, const Variant& b) {
  if (VarIsArray(a) || VarIsArray(b)) {
    // Comes before the bounds are read, so an array set against a plain value ends here and the
    // bounds of a value that is no array are not asked for.
    if (VarType(a) != VarType(b)) return false;
    // Holds the count less one, so arrays with different lower bounds but equal lengths can match.
    // Two empty arrays both give -1 and the loop does not run.
    Integer n = VarArrayHighBound(a, 1) - VarArrayLowBound(a, 1);
    if (n != VarArrayHighBound(b, 1) - VarArrayLowBound(b, 1)) return false;
    for (Integer i = 0; i <= n; ++i) {
      if (VarToInteger(VarArrayGet(a, {VarArrayLowBound(a, 1) + i})) !=
          VarToInteger(VarArrayGet(b, {VarArrayLowBound(b, 1) + i})))
        return false;
    }
    return true;
  }
  return VarSameValue(a, b);
}

// An empty list gives the bounds 0 to -1, an array with no elements. That is how the empty value
// of a byte field is written in the cases.
Variant ByteArrayOf(std::initializer_list<Byte> bytes) {
  Variant v = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  Integer i = 0;
  for (Byte b : bytes) VarArrayPut(v, Variant(b), {i++});
  return v;
}

// The variant path converts where the raw path copies. Text that is too long is cut, not refused,
// and in the double-byte text it is cut before a character that would be split: "\xB0\xA1\xB3\xAA"
// in three bytes keeps only the first two. Unsigned 32-bit fields keep the low bits, so
// 0x100000005 becomes 5. A currency of 1.2345 at scale 2 reads as the double 1.23.
TEST(RecordBufferTest, VariantsInAndOut) {
  const VariantCase cases[] = {
      {"int8", {"F", dtInt8}, Variant(-7), Variant(static_cast<signed char>(-7))},
      {"uint8", {"F", dtUInt8}, Variant(200), Variant(static_cast<unsigned char>(200))},
      {"int16 from text", {"F", dtInt16}, Variant("-123"), Variant(static_cast<short>(-123))},
      {"int32 from double", {"F", dtInt32}, Variant(2.0), Variant(2)},
      {"int64",
       {"F", dtInt64},
       Variant(static_cast<long long>(5000000000)),
       Variant(static_cast<long long>(5000000000))},
      {"int64 from text", {"F", dtInt64}, Variant("-42"), Variant(static_cast<long long>(-42))},
      {"uint16", {"F", dtUInt16}, Variant(65535), Variant(static_cast<unsigned short>(65535))},
      {"uint32 from -1", {"F", dtUInt32}, Variant(-1), Variant(4294967295u)},
      {"uint32 keeps low bits", {"F", dtUInt32}, Variant(static_cast<long long>(0x100000005)), Variant(5u)},
      {"uint64", {"F", dtUInt64}, Variant(static_cast<long long>(7)), Variant(static_cast<long long>(7))},
      {"single", {"F", dtSingle}, Variant(1.5), Variant(1.5)},
      {"double from text", {"F", dtDouble, 0, 2}, Variant("2.345"), Variant(2.35)},
      {"double from integer", {"F", dtDouble, 0, 2}, Variant(3), Variant(3.0)},
      {"currency", {"F", dtCurrency, 0, 2}, Variant(Currency::FromScaled(12345)), Variant(1.23)},
      {"extended", {"F", dtExtended}, Variant(0.5), Variant(0.5)},
      {"bcd", {"F", dtBcd}, Variant(1.23456), Variant(Currency::FromScaled(12346))},
      {"fmtbcd", {"F", dtFmtBcd}, Variant("12.345"), VarFMTBcdCreate(StrToBcd("12.345"))},
      {"date",
       {"F", dtDate},
       VarFromDateTime(EncodeDate(2024, 2, 29)),
       VarFromDateTime(EncodeDate(2024, 2, 29))},
      {"date before 1899",
       {"F", dtDate},
       VarFromDateTime(EncodeDate(1800, 1, 2)),
       VarFromDateTime(EncodeDate(1800, 1, 2))},
      {"date-time",
       {"F", dtDateTime},
       VarFromDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6, 7)),
       VarFromDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6, 7))},
      {"time", {"F", dtTime}, VarFromDateTime(EncodeTime(12, 0, 0, 0)), VarFromDateTime(0.5)},
      {"timestamp",
       {"F", dtSqlTimeStamp},
       VarSQLTimeStampCreate(TSQLTimeStamp{2020, 1, 2, 3, 4, 5, 6}),
       VarSQLTimeStampCreate(TSQLTimeStamp{2020, 1, 2, 3, 4, 5, 6})},
      {"boolean", {"F", dtBoolean}, Variant(true), Variant(true)},
      {"boolean from text", {"F", dtBoolean}, Variant("False"), Variant(false)},
      {"boolean from number", {"F", dtBoolean}, Variant(2), Variant(true)},
      {"ansi cut to the length", {"F", dtAnsiText, 3}, Variant("abcdef"), Variant("abc")},
      {"ansi heap", {"F", dtAnsiTextRef, 3}, Variant("abcdef"), Variant("abc")},
      {"ansi cut before a whole character",
       {"F", dtAnsiText, 3},
       Variant("\xB0\xA1\xB3\xAA"),
       Variant("\xB0\xA1")},
      {"ansi heap cut before a whole character", {"F", dtAnsiTextRef, 2}, Variant("a\xB0\xA1"), Variant("a")},
      {"ansi whole characters that fit",
       {"F", dtAnsiText, 4},
       Variant("\xB0\xA1\xB3\xAA"),
       Variant("\xB0\xA1\xB3\xAA")},
      {"wide", {"F", dtWideText, 2}, Variant(u"\uAC00\uAC01\uAC02"), Variant(u"\uAC00\uAC01")},
      {"wide heap", {"F", dtWideTextRef, 5}, Variant(u"\uAC00"), Variant(u"\uAC00")},
      {"fixed bytes", {"F", dtFixedBytes, 3}, ByteArrayOf({1, 2, 3}), ByteArrayOf({1, 2, 3})},
      {"var bytes", {"F", dtVarBytes, 3}, ByteArrayOf({9}), ByteArrayOf({9})},
      {"var bytes empty", {"F", dtVarBytes, 3}, ByteArrayOf({}), ByteArrayOf({})},
      {"var bytes heap", {"F", dtVarBytesRef, 3}, ByteArrayOf({4, 5}), ByteArrayOf({4, 5})},
      {"variant", {"F", dtVariant}, Variant("any"), Variant("any")},
      {"guid",
       {"F", dtGuid, 38},
       Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
       Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {"guid empty", {"F", dtGuid, 38}, Variant(""), Variant("{00000000-0000-0000-0000-000000000000}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = OpenStore({c.field});
    const TFieldDesc* field = data->Fields()[0];
    TRecBuf rec(*data);
    data->SetFieldAsVariant(field, rec, c.in);
    EXPECT_FALSE(data->GetNull(field, rec));
    Variant out = data->GetFieldAsVariant(field, rec);
    // The type is compared on its own because a comparison by value alone would let an int32 field
    // answer with a double of the same amount.
    EXPECT_EQ(VarType(out), VarType(c.out)) << VarTypeAsText(VarType(out));
    EXPECT_TRUE(SameValue(out, c.out));
    // The stored form is asked for as well and must agree with the ordinary read for every type in
    // the table.
    EXPECT_TRUE(SameValue(data->GetStoredFieldAsVariant(field, rec), c.out));
    // A Null variant sets the null flag, whatever the field's type, and a read then gives Null and
    // not an empty or zero value.
    data->SetFieldAsVariant(field, rec, Null());
    EXPECT_TRUE(data->GetNull(field, rec));
    EXPECT_TRUE(VarIsNull(data->GetFieldAsVariant(field, rec)));
  }
}

TEST(RecordBufferTest, UInt32ReadsAsAnUnsigned64BitValue) {
  auto data = OpenStore({{"U", dtUInt32}});
  TRecBuf rec(*data);
  Cardinal max = 4294967295u;
  data->PutField(data->Fields()[0], rec, &max, 0, false);
  Variant v = data->GetFieldAsVariant(data->Fields()[0], rec);
  // Read as a signed 32-bit number the same bits would be -1.
  EXPECT_EQ(VarToInt64(v), 4294967295);
}

// The pointers passed here are the text and the bytes themselves, not record slots that hold a
// reference. The last argument says so. Without it the three letters would be taken for a heap
// address.
TEST(RecordBufferTest, HeapTypesReadAsTheirInlineTwinsFromAnInlineBuffer) {
  auto data = OpenStore({{"S", dtAnsiTextRef, 10}, {"B", dtVarBytesRef, 10}});
  char inlineText[] = "abc";
  EXPECT_EQ(
      VarToStr(data->GetValueBufAsVariant(data->Fields()[0], reinterpret_cast<Byte*>(inlineText), 3, true)),
      "abc");
  Byte bytes[] = {1, 2};
  Variant v = data->GetValueBufAsVariant(data->Fields()[1], bytes, 2, true);
  EXPECT_TRUE(SameValue(v, ByteArrayOf({1, 2})));
}

struct ConversionErrorCase {
  const char* name;
  Word dataType;
  // The size handed to the conversion as the target's length. For int8 a size of 3 fits no form
  // the type has, and that is what makes the last row fail.
  Integer limit;
  Variant value;
  const char* message;
  // Tells which of the two exception types must arrive, so that the right text in the wrong class
  // still fails.
  bool assertion;
};

TEST(RecordBufferTest, ConversionsRaiseThePartsTexts) {
  const ConversionErrorCase cases[] = {
      {"unknown code", 108, 8, Variant(1), "Cannot convert type", false},
      {"int32 from a date", dtInt32, 4, VarFromDateTime(1.0), "Cannot convert type", false},
      {"int16 from a boolean", dtInt16, 2, Variant(true), "Cannot convert type", false},
      {"int64 from a date", dtInt64, 8, VarFromDateTime(1.0), "Cannot convert type", false},
      {"double from a boolean", dtDouble, 8, Variant(true), "Cannot convert type", false},
      {"bytes from text", dtVarBytes, 4, Variant("ab"), "Invalid VType", true},
      {"bytes too long", dtVarBytes, 1, ByteArrayOf({1, 2}), "Invalid data size", true},
      {"fixed bytes too long", dtFixedBytes, 1, ByteArrayOf({1, 2}), "Invalid data size", true},
      {"int8 of another size", dtInt8, 3, Variant(1), "Assertion failure", true},
  };
  // The store is not opened and has no fields. The conversions work from a type code and a size
  // alone, so none are needed.
  auto data = MakeOwned<TMemData>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Byte buf[64] = {};
    Word len = 0;
    try {
      data->VariantToBuf(c.value, buf, &len, c.dataType, c.limit, 0, false);
      // Reached only if the conversion returned normally. It records the failure without throwing,
      // so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
      EXPECT_TRUE(c.assertion);
      EXPECT_EQ(AssertionText(e.Message()), c.message);
    } catch (const EConvertError& e) {
      EXPECT_FALSE(c.assertion);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Out of the 32-bit range, integer text fails as the platform's parsing does.
  Byte buf[8];
  // The target is 64 bits wide, but text is parsed as a 32-bit integer and 5000000000 is above
  // 2147483647. The same number given as a 64-bit variant is stored without trouble.
  EXPECT_THROW(data->VariantToBuf(Variant("5000000000"), buf, nullptr, dtInt64, 8, 0, false), EConvertError);
  Integer value = 1;
  try {
    data->BufToVariant(&value, 0, false, false, false, 0, 108);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    // Reading names the type code in its message, while writing with the same code gives only
    // "Cannot convert type".
    EXPECT_EQ(e.Message(), "Cannot convert type 108");
  }
}

// ---- complex values

TEST(RecordBufferTest, ComplexValuesAreCreatedSharedCopiedAndReleased) {
  auto data = OpenStore({{"S", dtAnsiTextRef, 10},
                         {"W", dtWideTextRef, 10},
                         {"B", dtVarBytesRef, 10},
                         {"V", dtVariant},
                         {"I", dtInt32}});
  const TFieldDesc* s = data->Fields()[0];
  const TFieldDesc* w = data->Fields()[1];
  const TFieldDesc* b = data->Fields()[2];
  const TFieldDesc* v = data->Fields()[3];
  TRecBuf rec(*data);
  // A new record treats the two kinds of complex field differently: heap text starts with a nil
  // reference, but a variant field already owns an object, as the next line requires.
  EXPECT_EQ(TData::ReadHeapRef(rec.get() + s->DataOffset()), nullptr);
  ASSERT_NE(data->GetFieldObject(v, rec), nullptr);
  data->PutField(s, rec, "text", 4, false);
  data->PutField(w, rec, u"wide", 4, false);
  const Byte bytes[] = {3, 0, 1, 2, 3};
  data->PutField(b, rec, bytes, 0, false);
  data->SetFieldAsVariant(v, rec, Variant(42));
  void* sBuf = TData::ReadHeapRef(rec.get() + s->DataOffset());

  // Sharing: a second owner of every value.
  data->AddRefComplexFields(rec);
  // A block with one owner reads 101 in this word, so two owners give 102.
  EXPECT_EQ(TStringHeap::RefWord(sBuf), 102);
  EXPECT_EQ(data->GetFieldObject(v, rec)->RefCount(), 2);
  // Drops one reference for each value. As one remains, the slots must keep their pointers and the
  // values stay usable.
  data->FreeComplexFields(rec, true);
  EXPECT_EQ(TData::ReadHeapRef(rec.get() + s->DataOffset()), sBuf);  // not the last reference
  EXPECT_EQ(TStringHeap::RefWord(sBuf), 101);
  EXPECT_NE(data->GetFieldObject(v, rec), nullptr);

  // Copying: the target gets its own buffers and the same values.
  TRecBuf copy(*data);
  // The new buffer already owns values, at least its variant object. They have to be released
  // before the memcpy overwrites the only pointers to them.
  data->FreeComplexFields(copy, true);
  // Duplicates the pointers without counting a new owner, so for a moment both records refer to
  // blocks that only the first one owns.
  std::memcpy(copy.get(), rec.get(), static_cast<std::size_t>(data->RecordSize()));
  // Must replace the borrowed pointers without releasing them, since a release here would take the
  // reference that belongs to the source record.
  data->CreateComplexFields(copy, true);  // fresh values in place of the shared references
  data->CopyComplexFields(rec, copy, true);
  // A different address shows that the text was copied into a block of its own and not shared.
  EXPECT_NE(TData::ReadHeapRef(copy.get() + s->DataOffset()), sBuf);
  EXPECT_NE(data->GetFieldObject(v, copy), data->GetFieldObject(v, rec));
  for (const TFieldDesc* f : {s, w, b, v}) {
    EXPECT_TRUE(SameValue(data->GetFieldAsVariant(f, copy), data->GetFieldAsVariant(f, rec))) << f->Name();
  }
  // Changing the copy is the real test of independence: the source must still read 42.
  data->SetFieldAsVariant(v, copy, Variant(7));
  EXPECT_EQ(VarToInteger(data->GetFieldAsVariant(v, rec)), 42);

  // Releasing the last reference clears the slots.
  data->FreeComplexFields(copy, true);
  EXPECT_EQ(TData::ReadHeapRef(copy.get() + s->DataOffset()), nullptr);
  EXPECT_EQ(data->GetFieldObject(v, copy), nullptr);
}

TEST(RecordBufferTest, ACopyOfANilHeapValueIsNilWithLengthZero) {
  auto data = OpenStore({{"B", dtVarBytesRef, 10}});
  const TFieldDesc* b = data->Fields()[0];
  TRecBuf rec(*data);
  TRecBuf copy(*data);
  // A length of 9 left in the target while the source is nil. Copying only the reference would
  // leave a nil value that claims nine bytes.
  const Byte stale[] = {9, 0};
  std::memcpy(copy.get() + b->Offset(), stale, 2);
  data->CopyComplexFields(rec, copy, true);
  EXPECT_EQ(TData::ReadHeapRef(copy.get() + b->DataOffset()), nullptr);
  EXPECT_EQ(copy[b->Offset()], 0);
}

TEST(RecordBufferTest, HeapReferencesAreLeftAloneAfterTheHeapWasCleared) {
  auto data = OpenStore({{"S", dtAnsiTextRef, 10}});
  const TFieldDesc* s = data->Fields()[0];
  // Uses a bare buffer instead of the wrapper, so that the test itself decides when the fields are
  // freed, here after the heap has been cleared.
  Byte* rec = data->AllocRecBuf();
  data->InitRecord(rec);
  data->PutField(s, rec, "abc", 3, false);
  // Frees the blocks while the record still holds a pointer to one of them. From here on the slot
  // must not be followed.
  data->StringHeap().Clear();
  data->FreeComplexFields(rec, true);  // would release into freed blocks otherwise
  TData::FreeRecBuf(rec);
}

TEST(RecordBufferTest, BlobOperationsCheckTheField) {
  auto data = OpenStore({{"I", dtInt32}, {"M", dtMemo}});
  Byte* rec = data->AllocRecBuf();
  data->InitRecord(rec);
  // The kind of field is checked first, so an integer field is refused before its slot is looked
  // at as an object.
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->GetBlob(data->Fields()[0], rec); }), "Field is not BLOB");
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->SetBlob(data->Fields()[0], rec, nullptr); }),
            "Field is not BLOB");
  // The memo is a blob field, but this store gave it no object, so the slot is nil and the read
  // ends in an assertion that names the field.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { data->GetBlob(data->Fields()[1], rec); })),
            "Object for field M (1) = nil");
  EXPECT_TRUE(data->GetNull(data->Fields()[1], rec));
  TData::FreeRecBuf(rec);
}

// ---- field names and line breaks

struct NamesCase {
  std::vector<const char*> names;
  std::vector<const char*> expected;
};

// Names are compared without regard to case, and the later one gets the suffix. A suffix is passed
// over if any field has that name already, even further on: with ID, ID, ID, ID_1 the second
// becomes ID_2 because ID_1 is taken by the last. Blanks count, so "ID " and "ID" are different
// names, and empty names are renamed from the first one on.
TEST(RecordBufferTest, FieldNamesAreMadeUnique) {
  const NamesCase cases[] = {
      {{"ID", "ID", "ID"}, {"ID", "ID_1", "ID_2"}},
      {{"ID", "ID", "ID", "ID_1"}, {"ID", "ID_2", "ID_3", "ID_1"}},
      {{"id", "ID", "Name"}, {"id", "ID_1", "Name"}},
      {{"", "", "X"}, {"_0", "_1", "X"}},
      {{"B", "A", "B", "A"}, {"B", "A", "B_1", "A_1"}},
      {{"CNO", "patient", "Birth_1"}, {"CNO", "patient", "Birth_1"}},
      {{"a_b", "ab", "A_B"}, {"a_b", "ab", "A_B_1"}},
      {{"x1", "X", "x 1", "X1"}, {"x1", "X", "x 1", "X1_1"}},
      {{"\xC0\xCC\xB8\xA7", "\xC0\xCC\xB8\xA7"}, {"\xC0\xCC\xB8\xA7", "\xC0\xCC\xB8\xA7_1"}},  // 이름
      {{"\xC0\xCC\xB8\xA7", "\xB3\xAA\xC0\xCC", "ID"},
       {"\xC0\xCC\xB8\xA7", "\xB3\xAA\xC0\xCC", "ID"}},        // 나이
      {{"\xA5\xC1", "\xA5\xE1"}, {"\xA5\xC1", "\xA5\xE1_1"}},  // Greek alpha, capital and small
      {{"ID ", "ID", "a b", "A B"}, {"ID ", "ID", "a b", "A B_1"}},
      {{"1", "_", "__", "X_"}, {"1", "_", "__", "X_"}},
  };
  for (const auto& c : cases) {
    auto data = MakeOwned<test::TTestRecordSet>();
    for (const char* name : c.names) data->specs.push_back({name, dtInt32});
    data->Open();
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(data->Fields()[static_cast<Integer>(i)]->Name(), c.expected[i]) << i;
    }
  }
}

// A store opened again judges each open's names anew: names another open found distinct tell
// nothing of a list that differs from them.
TEST(RecordBufferTest, FieldNamesAreMadeUniqueAtEachOpen) {
  // The third list has as many names as the second, so a store that remembered only the count or
  // the earlier verdict would miss its duplicate. The short list after the longer ones checks that
  // nothing of them is left over.
  const NamesCase opens[] = {
      {{"ID", "NAME"}, {"ID", "NAME"}},
      {{"ID", "NAME"}, {"ID", "NAME"}},
      {{"ID", "ID"}, {"ID", "ID_1"}},
      // A list found with duplicates is judged again when it comes back.
      {{"ID", "ID"}, {"ID", "ID_1"}},
      {{"ID", "NAME", "id"}, {"ID", "NAME", "id_1"}},
      {{"ID", "NAME", "id"}, {"ID", "NAME", "id_1"}},
      {{"ID"}, {"ID"}},
      {{"ID", "NAME"}, {"ID", "NAME"}},
      {{"ID", "NAME", "NAME"}, {"ID", "NAME", "NAME_1"}},
  };
  // One store for all the opens, because it is what the store may remember between them that is
  // being tested.
  auto data = MakeOwned<test::TTestRecordSet>();
  for (const auto& c : opens) {
    data->specs.clear();
    for (const char* name : c.names) data->specs.push_back({name, dtInt32});
    data->Open();
    // Stops the test if the count is wrong, since the loop below would otherwise index fields that
    // do not exist.
    ASSERT_EQ(data->Fields().Count(), static_cast<Integer>(c.expected.size()));
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(data->Fields()[static_cast<Integer>(i)]->Name(), c.expected[i]) << i;
    data->Close();
  }
}

// Sets of ASCII names come out as they do with a name beside them that only the locale collation
// places (a Korean one, never renamed nor matching a renamed one), whose set is compared by it.
TEST(RecordBufferTest, AsciiFieldNamesAreMadeUniqueAsByTheCollation) {
  // Few pieces that differ only in case, underscore or digit make clashes frequent, including
  // names that already look like a suffixed one, such as "a_1".
  const char* const pieces[] = {"a", "A", "b", "B", "_", "1", "_1", ""};
  // Opens a new store for each list and returns the names as the store made them, in field order.
  const auto names = [](const std::vector<String>& given) {
    auto data = MakeOwned<test::TTestRecordSet>();
    for (const String& name : given) data->specs.push_back({name.c_str(), dtInt32});
    data->Open();
    std::vector<String> made;
    for (std::size_t i = 0; i < given.size(); ++i)
      made.push_back(data->Fields()[static_cast<Integer>(i)]->Name());
    return made;
  };
  // A fixed start value makes the sets the same on each run, so a failure can be repeated.
  unsigned state = 12345;
  const auto next = [&state](unsigned bound) {
    state = state * 1103515245u + 12345u;
    // Takes the upper bits, as the low bits of such a generator repeat after a short period. The
    // unsigned arithmetic wraps, which is well defined.
    return (state >> 16) % bound;
  };
  for (int set = 0; set < 400; ++set) {
    std::vector<String> given(1 + next(5));
    for (String& name : given) {
      // One to three pieces make a name. One of the pieces is empty, so some names come out empty.
      for (unsigned piece = 1 + next(3); piece > 0; --piece) name += pieces[next(std::size(pieces))];
    }
    std::vector<String> collated = given;
    // Added last, so the positions of the other names do not change, and its result can be dropped
    // again with pop_back before the lists are compared.
    collated.push_back("\xC0\xCC\xB8\xA7");
    std::vector<String> expected = names(collated);
    expected.pop_back();
    std::string shown;
    for (const String& name : given) shown += "[" + name + "]";
    EXPECT_EQ(names(given), expected) << shown;
  }
}

struct LineBreakCase {
  const char* source;
  // The most characters to write, not counting the terminator, so the buffers below are one
  // longer.
  Integer limit;
  const char* expanded;
  const char* collapsed;
};

// Expanding leaves an existing CR LF pair as it is, so no CR is doubled. The limit applies to the
// output and may split a pair: "a\nb" with limit 2 gives "a\r".
TEST(RecordBufferTest, LineBreaksExpandAndCollapse) {
  const LineBreakCase cases[] = {
      {"a\nb", 10, "a\r\nb", "a\nb"},
      {"a\nb", 2, "a\r", "a\n"},
      {"a\r\nb", 10, "a\r\nb", "a\nb"},
      {"\n\n", 10, "\r\n\r\n", "\n\n"},
      {"\r\n\r\n", 3, "\r\n\r", "\n\n"},
      {"abc", 2, "ab", "ab"},
      {"", 5, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Integer n = static_cast<Integer>(std::strlen(c.source));
    // Filled with a visible character, so the zero found after the text must have been written by
    // the function.
    std::vector<char> dest(static_cast<std::size_t>(c.limit) + 1, '#');
    Integer len = ExpandLineBreaksA(c.source, n, dest.data(), c.limit);
    EXPECT_EQ(String(dest.data(), static_cast<std::size_t>(len)), c.expanded);
    EXPECT_EQ(dest[static_cast<std::size_t>(len)], 0);
    len = CollapseLineBreaksA(c.source, n, dest.data(), c.limit);
    EXPECT_EQ(String(dest.data(), static_cast<std::size_t>(len)), c.collapsed);
    // The same cases go through the wide functions. Widening byte by byte is enough because the
    // sources are ASCII.
    WideString ws(c.source, c.source + n);
    std::vector<WideChar> wdest(static_cast<std::size_t>(c.limit) + 1, u'#');
    len = ExpandLineBreaksW(ws.data(), n, wdest.data(), c.limit);
    String expandedBack(wdest.data(), wdest.data() + len);
    EXPECT_EQ(expandedBack, c.expanded);
    len = CollapseLineBreaksW(ws.data(), n, wdest.data(), c.limit);
    EXPECT_EQ(String(wdest.data(), wdest.data() + len), c.collapsed);
  }
  // Expanding stops at a NUL; collapsing does not.
  char dest[8];
  EXPECT_EQ(ExpandLineBreaksA("a\0b", 3, dest, 7), 1);
  EXPECT_EQ(CollapseLineBreaksA("a\0b", 3, dest, 7), 3);
}

// Turns on line break conversion through the virtual getter, with no change to how the field is
// stored.
class TConvertEolRecordSet : public test::TTestRecordSet {
 public:
  bool GetConvertEOL() override { return true; }
};

TEST(RecordBufferTest, ConvertEolExpandsOnReadUpToTheFieldLength) {
  auto data = MakeOwned<TConvertEolRecordSet>();
  data->specs = {{"S", dtAnsiText, 4}};
  data->Open();
  TRecBuf rec(*data);
  data->PutField(data->Fields()[0], rec, "a\nbc", 4, false);
  char out[8];
  Word len = 0;
  bool blank = true;
  data->GetField(data->Fields()[0], rec, out, len, false, blank);
  // The stored four bytes would expand to five, "a\r\nbc". The field's length of 4 also bounds the
  // expanded text, so the last letter is lost on reading although it is still in the record.
  EXPECT_EQ(String(out, len), "a\r\nb");
}

// A descendant of the test record set: its class does not answer for the value hooks, so its values
// go through them.
class TThroughHooksRecordSet : public test::TTestRecordSet {};

// The record set's own class and the store's classes read and write plain fields in place; a
// descendant that may override a value hook does not.
TEST(RecordBufferTest, OnlyTheClassThatKeepsTheValueHooksTakesFieldsInPlace) {
  auto plain = OpenStore({{"I", dtInt32}});
  EXPECT_TRUE(plain->PlainValues());
  EXPECT_EQ(plain->Fields()[0]->PlainForm(), pfCopy);
  auto hooked = MakeOwned<TThroughHooksRecordSet>();
  hooked->specs = {{"I", dtInt32}};
  hooked->Open();
  EXPECT_FALSE(hooked->PlainValues());
  EXPECT_EQ(hooked->Fields()[0]->PlainForm(), pfNone);
  auto store = MakeOwned<TMemData>();
  // Sets up the fields without opening the store, which is enough for the store to decide whether
  // it may take values in place.
  store->InitFields();
  EXPECT_TRUE(store->PlainValues());
}

struct PlainCase {
  FieldSpec spec;
  // For the number types this can be longer than the form that is read, since the same byte
  // pattern serves them all.
  std::vector<Byte> value;  // the caller's form
  Word len = 0;
  bool raw = false;
};

template <class T>
std::vector<Byte> BytesOf(T value) {
  std::vector<Byte> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::vector<Byte> TextOf(const char* text) { return std::vector<Byte>(text, text + std::strlen(text)); }

// Reading the first field of both records gives the same value bytes, length and null flag.
void ExpectSameRead(TData& plain, Byte* plainRec, TData& hooked, Byte* hookedRec) {
  // Both outputs start with the same fill and are compared over their full 64 bytes, so a byte
  // written beyond the value on one side is found too.
  Byte plainOut[64];
  Byte hookedOut[64];
  std::memset(plainOut, 0x5A, sizeof plainOut);
  std::memset(hookedOut, 0x5A, sizeof hookedOut);
  Word plainLen = 99, hookedLen = 99;
  // The two flags start out different, so if neither read set its flag the comparison would fail
  // and not pass by chance.
  bool plainBlank = false, hookedBlank = true;
  plain.GetField(plain.Fields()[0], plainRec, plainOut, plainLen, false, plainBlank);
  hooked.GetField(hooked.Fields()[0], hookedRec, hookedOut, hookedLen, false, hookedBlank);
  EXPECT_EQ(plainBlank, hookedBlank);
  EXPECT_EQ(plainLen, hookedLen);
  EXPECT_EQ(std::memcmp(plainOut, hookedOut, sizeof plainOut), 0);
}

// Writing a field in place (a data or a calculated one) and reading it back leaves the record bytes,
// the value, its length and its null flag that the value hooks leave, under every setting they read
// (trimming, empty text as null, a raw double), and raises where they raise.
TEST(RecordBufferTest, FieldsInPlaceReadAndWriteAsTheValueHooksDo) {
  // The 34 bytes fill a TBcd, the widest form that uses the pattern. They are all different, so a
  // wrong offset, width or byte order changes the result.
  const std::vector<Byte> pattern = {0x81, 0x02, 0xF3, 0x44, 0x05, 0x96, 0x07, 0x68, 0x19, 0xAA, 0x0B, 0xCC,
                                     0x0D, 0x7E, 0x0F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98,
                                     0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x01, 0x12, 0x23, 0x34};
  // Some rows are there for their edges: nine characters in an ansi(8) field must raise on both
  // sides, the raw double must stay unrounded, and day number 0 lies below the first valid day, 1.
  const PlainCase cases[] = {
      {{"F", dtInt8}, pattern},
      {{"F", dtInt16}, pattern},
      {{"F", dtInt32}, pattern},
      {{"F", dtInt64}, pattern},
      {{"F", dtUInt8}, pattern},
      {{"F", dtUInt16}, pattern},
      {{"F", dtUInt64}, pattern},
      {{"F", dtCurrency}, BytesOf<Double>(-12.345)},
      {{"F", dtBcd}, pattern},
      {{"F", dtFmtBcd}, pattern},
      {{"F", dtBoolean}, BytesOf<Word>(1)},
      {{"F", dtExtended}, pattern},
      {{"F", dtSqlTimeStamp}, pattern},
      {{"F", dtSqlTimeStampOffset}, pattern},
      {{"F", dtDouble, 0, 2}, BytesOf<Double>(-2.345)},
      {{"F", dtDouble, 0, 2}, BytesOf<Double>(-2.345), 0, true},
      {{"F", dtDouble}, BytesOf<Double>(1e300)},
      {{"F", dtDate}, BytesOf<Integer>(738000)},
      {{"F", dtDate}, BytesOf<Integer>(1)},
      {{"F", dtDate}, BytesOf<Integer>(0)},
      {{"F", dtAnsiText, 8}, TextOf("ab  "), 4},
      {{"F", dtAnsiText, 8, 0, true}, TextOf("ab  "), 4},
      {{"F", dtAnsiText, 8}, TextOf("12345678"), 8},
      {{"F", dtAnsiText, 8}, TextOf("123456789"), 9},
      {{"F", dtAnsiText, 8}, TextOf(""), 0},
  };
  // The setting holds three switches as bits: 1 trims fixed text, 2 trims variable text and 4
  // turns empty text into null. Setting 5, for instance, trims fixed text and stores empty text as
  // null. The loop from 0 to 7 covers each combination.
  const auto open = [](auto store, const FieldSpec& spec, int setting) {
    store->specs = {spec};
    store->Open();
    store->SetTrimFixedChar((setting & 1) != 0);
    store->SetTrimVarChar((setting & 2) != 0);
    store->SetEmptyStrToNull((setting & 4) != 0);
    return store;
  };
  // A calculated field's value lies in the area after the record, its null flag among that area's.
  for (const PlainCase& c : cases)
    for (const Byte kind : {Byte{fdkData}, Byte{fdkCalculated}}) {
      FieldSpec spec = c.spec;
      spec.kind = kind;
      for (int setting = 0; setting < 8; ++setting) {
        SCOPED_TRACE(testing::Message() << "type " << c.spec.dataType << " len " << c.len << " raw " << c.raw
                                        << " kind " << int{kind} << " setting " << setting);
        auto plain = open(MakeOwned<test::TTestRecordSet>(), spec, setting);
        auto hooked = open(MakeOwned<TThroughHooksRecordSet>(), spec, setting);
        // Guards the whole comparison. If the plain store also went through the hooks, both sides
        // would run the same code and agree whatever the in-place path did.
        ASSERT_NE(plain->Fields()[0]->PlainForm(), pfNone);
        // Asks for the calculated area too, since with the calculated kind the field's value and
        // null flag lie there.
        TRecBuf plainRec(*plain, true);
        TRecBuf hookedRec(*hooked, true);
        const auto put = [&](TData& data, Byte* rec) {
          return RaisedMessage<Exception>(
              [&] { data.PutField(data.Fields()[0], rec, c.value.data(), c.len, false, c.raw); });
        };
        // The same error on both (its place in the source aside).
        EXPECT_EQ(AssertionText(put(*plain, plainRec)), AssertionText(put(*hooked, hookedRec)));
        // The sizes must agree before the records are compared, because one size is used for both
        // buffers.
        ASSERT_EQ(plain->RecordSize(), hooked->RecordSize());
        ASSERT_EQ(plain->CalcRecordSize(), hooked->CalcRecordSize());
        const auto size = static_cast<std::size_t>(plain->RecordSize() + plain->CalcRecordSize());
        // Covers pad bytes and null bytes as well as the value. This works only because new
        // buffers are zero-filled, so unused bytes start out equal on both sides.
        EXPECT_EQ(std::memcmp(plainRec.get(), hookedRec.get(), size), 0);
        ExpectSameRead(*plain, plainRec, *hooked, hookedRec);
        // A nil value sets the field null on both.
        plain->PutField(plain->Fields()[0], plainRec, nullptr, 0, false);
        hooked->PutField(hooked->Fields()[0], hookedRec, nullptr, 0, false);
        EXPECT_EQ(std::memcmp(plainRec.get(), hookedRec.get(), size), 0);
        Byte plainOut[64];
        Word plainLen = 99;
        bool plainBlank = false;
        plain->GetField(plain->Fields()[0], plainRec, plainOut, plainLen, false, plainBlank);
        EXPECT_TRUE(plainBlank);
        // The length started at 99, so the 0 has been written by the read and did not just stay
        // there.
        EXPECT_EQ(plainLen, 0);
      }
    }
}

// Text in the string heap is read in place and written through the hooks: the value, its length
// and its null flag read as the hooks read them, under every trimming and empty-text setting,
// also for a record whose heap reference is nil.
TEST(RecordBufferTest, HeapTextReadsInPlaceAsTheValueHooksDo) {
  const std::pair<const char*, bool> cases[] = {{"ab  ", false}, {"ab  ", true}, {"12345678", false},
                                                {"", false},     {"  ", true},   {"x", false}};
  for (const auto& [text, fixedText] : cases)
    for (const Byte kind : {Byte{fdkData}, Byte{fdkCalculated}}) {
      // Copied into an ordinary variable because a structured binding cannot be captured by a
      // lambda before C++20, and the lambda below needs it.
      const bool fixed = fixedText;
      for (int setting = 0; setting < 8; ++setting) {
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\" fixed " << fixed << " kind " << int{kind}
                                        << " setting " << setting);
        const auto open = [&](auto store) {
          store->specs = {{"F", dtAnsiTextRef, 8, 0, fixed, kind}};
          store->Open();
          store->SetTrimFixedChar((setting & 1) != 0);
          store->SetTrimVarChar((setting & 2) != 0);
          store->SetEmptyStrToNull((setting & 4) != 0);
          return store;
        };
        auto plain = open(MakeOwned<test::TTestRecordSet>());
        auto hooked = open(MakeOwned<TThroughHooksRecordSet>());
        // Makes sure that the two stores really take different ways to the text, as otherwise the
        // comparison would show nothing.
        ASSERT_EQ(plain->Fields()[0]->PlainForm(), pfAnsiTextRef);
        ASSERT_EQ(hooked->Fields()[0]->PlainForm(), pfNone);
        TRecBuf plainRec(*plain, true);
        TRecBuf hookedRec(*hooked, true);
        const auto len = static_cast<Word>(std::strlen(text));
        plain->PutField(plain->Fields()[0], plainRec, text, len, false);
        hooked->PutField(hooked->Fields()[0], hookedRec, text, len, false);
        Byte* const plainAt = plainRec.get() + plain->Fields()[0]->DataOffset();
        Byte* const hookedAt = hookedRec.get() + hooked->Fields()[0]->DataOffset();
        // The references are kept so that they can be put back later. The two stores have separate
        // heaps, so the addresses differ and the raw records cannot be compared as in the test
        // before.
        void* const plainText = TData::ReadHeapRef(plainAt);
        void* const hookedText = TData::ReadHeapRef(hookedAt);
        // The first round reads the real text, the second the same record with a nil reference but
        // its length still in place.
        for (int round = 0; round < 2; ++round) {
          ExpectSameRead(*plain, plainRec, *hooked, hookedRec);
          // Then a nil heap reference with the length left, as a record reads before its value.
          TData::WriteHeapRef(plainAt, nullptr);
          TData::WriteHeapRef(hookedAt, nullptr);
        }
        // Gives the records their blocks back before the buffers are destroyed. With nil left in
        // the slots nothing would refer to the text any more, and it could not be released through
        // the record.
        TData::WriteHeapRef(plainAt, plainText);
        TData::WriteHeapRef(hookedAt, hookedText);
      }
    }
}

}  // namespace
}  // namespace halvoy
