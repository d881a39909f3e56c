/*
 * Checks the byte conversion, raw memory, block copy, string builder, memory stream and
 * cancellation helpers, mostly at their edges. The tests do not depend on each other's state: they
 * build their own objects, and many loop over a table of inputs and expected results. Capacities
 * are compared with exact numbers, so a change to a growth rule fails here even when the contents
 * stay right. The stream tests share a generator of counting bytes, and the token tests use small
 * targets that record which handler ran and in what order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Common/base/CLRClasses.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// ---- BitConverter

TEST(BitConverterTest, ValuesAreReadLittleEndianAtAnIndex) {
  const TBytes bytes{0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x00, 0x00, 0xF0, 0x3F};
  EXPECT_EQ(BitConverter::ToInt32(bytes, 1), 0x04030201);
  // The eight bytes from index 1 end with 0x88, which becomes the top byte. That sets the sign
  // bit, hence the cast from an unsigned literal.
  EXPECT_EQ(BitConverter::ToInt64(bytes, 1), static_cast<Int64>(0x8807060504030201ULL));
  // Bytes 5 to 12 form the double. Its bits are compared, which avoids writing the value as a
  // rounded decimal.
  EXPECT_EQ(BitConverter::DoubleToBits(BitConverter::ToDouble(bytes, 5)), 0x3FF0000088070605LL);
  const TBytes one{0x00, 0x00, 0xF0, 0x3F};
  // The bits are 0x3FF00000: exponent 127 means a factor of 1, and the three top fraction bits add
  // 0.5 + 0.25 + 0.125.
  EXPECT_EQ(BitConverter::ToSingle(one, 0), 1.875f);
  const TBytes half{0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(BitConverter::ToDouble(half, 0), 0.5);
}

TEST(BitConverterTest, IndexWithoutRoomForTheValueRaises) {
  const TBytes bytes(8);
  // Four bytes from index 5 would need index 8 of an 8-byte array; index 4 is the last that fits.
  EXPECT_THROW(BitConverter::ToInt32(bytes, 5), ERangeError);
  EXPECT_THROW(BitConverter::ToInt64(bytes, 1), ERangeError);
  EXPECT_THROW(BitConverter::ToDouble(bytes, -1), ERangeError);
  EXPECT_THROW(BitConverter::ToSingle(TBytes(3), 0), ERangeError);
  EXPECT_NO_THROW(BitConverter::ToInt32(bytes, 4));
}

TEST(BitConverterTest, BitsOfDoublesAndSingles) {
  struct Case {
    double value;
    UInt64 bits;
  } const cases[] = {
      {1.0, 0x3FF0000000000000ULL},  {-2.0, 0xC000000000000000ULL},
      {0.1, 0x3FB999999999999AULL},  {0.0, 0},
      {-0.0, 0x8000000000000000ULL}, {std::numeric_limits<double>::infinity(), 0x7FF0000000000000ULL},
  };
  for (const Case& c : cases) {
    // Bits are compared because 0.0 and -0.0 are equal as doubles and only differ in the sign bit.
    EXPECT_EQ(static_cast<UInt64>(BitConverter::DoubleToBits(c.value)), c.bits) << c.value;
    EXPECT_EQ(BitConverter::DoubleToBits(BitConverter::BitsToDouble(static_cast<Int64>(c.bits))),
              static_cast<Int64>(c.bits));
  }
  EXPECT_EQ(BitConverter::SingleToBytes(1.0f), (TBytes{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(BitConverter::SingleToBytes(-0.5f), (TBytes{0x00, 0x00, 0x00, 0xBF}));
  EXPECT_EQ(BitConverter::ToSingle(BitConverter::SingleToBytes(3.25f), 0), 3.25f);
}

// ---- Marshal

TEST(MarshalTest, UnalignedReadsAndWritesAtOffsets) {
  Pointer p = Marshal::AllocMemory(32);
  std::memset(p, 0, 32);
  Marshal::WriteByteAt(p, 1, 0xAB);
  // The values lie back to back from here, and those wider than a byte start at odd offsets: 3, 5,
  // 9 and 17. A write of the wrong width would damage a neighbour that is read back below.
  Marshal::WriteInt16At(p, 3, -2);
  Marshal::WriteInt32At(p, 5, 0x11223344);
  Marshal::WriteInt64(static_cast<Byte*>(p) + 9, 0x0102030405060708LL);
  Marshal::WriteIntPtrAt(p, 17, p);
  const Byte* b = static_cast<const Byte*>(p);
  EXPECT_EQ(b[1], 0xAB);
  EXPECT_EQ(b[3], 0xFE);
  EXPECT_EQ(b[4], 0xFF);
  EXPECT_EQ(b[5], 0x44);
  EXPECT_EQ(b[8], 0x11);
  EXPECT_EQ(b[9], 0x08);
  EXPECT_EQ(b[16], 0x01);
  EXPECT_EQ(Marshal::ReadByteAt(p, 1), 0xAB);
  EXPECT_EQ(Marshal::ReadInt16(p, 3), -2);
  EXPECT_EQ(Marshal::ReadUInt16(p, 3), 0xFFFE);
  EXPECT_EQ(Marshal::ReadInt32At(p, 5), 0x11223344);
  EXPECT_EQ(Marshal::ReadInt64(p, 9), 0x0102030405060708LL);
  EXPECT_EQ(Marshal::ReadIntPtrAt(p, 17), p);
  // These writes cover bytes 0 to 5 and so overwrite earlier values, which is why they come after
  // the reads above.
  Marshal::WriteUInt16(p, 0xBEEF);
  Marshal::WriteUInt32(static_cast<Byte*>(p) + 2, 0xCAFEF00Du);
  EXPECT_EQ(Marshal::ReadUInt16(p), 0xBEEF);
  EXPECT_EQ(static_cast<Cardinal>(Marshal::ReadInt32(p, 2)), 0xCAFEF00Du);
  // Reallocation may move the block, so the old pointer must be replaced; the contents come along.
  p = Marshal::ReallocMemory(p, 4096);
  EXPECT_EQ(Marshal::ReadUInt16(p), 0xBEEF);
  Marshal::FreeMemory(p);
}

TEST(MarshalTest, TextsFromPointers) {
  const char ansi[] = "ab\0cd";
  const char16_t uni[] = u"xy\0z";
  EXPECT_EQ(Marshal::PtrToStringAnsi(ansi), "ab");
  // With a length given, the zero character is copied like the others; without one, the text ends
  // at it.
  EXPECT_EQ(Marshal::PtrToStringAnsiLen(ansi, 5), String("ab\0cd", 5));
  EXPECT_EQ(Marshal::PtrToStringUni(uni), u"xy");
  EXPECT_EQ(Marshal::PtrToStringUniLen(uni, 4), WideString(u"xy\0z", 4));
  EXPECT_EQ(Marshal::PtrToStringAnsi(nullptr), "");
  EXPECT_EQ(Marshal::PtrToStringUni(nullptr), u"");
  EXPECT_EQ(Marshal::PtrToStringAnsiLen(ansi, 0), "");
  const String s = "text";
  const WideString w = u"text";
  // The pointer is the string's own buffer and not a copy, so it is good only while the string
  // lives unchanged. Freeing it below must therefore leave the string intact.
  EXPECT_EQ(Marshal::StringToPtrAnsi(s), s.data());
  EXPECT_EQ(Marshal::StringToPtrUni(w), w.data());
  Marshal::FreeStringPtr(Marshal::StringToPtrAnsi(s));
  EXPECT_EQ(s, "text");
}

TEST(MarshalTest, CopiesBetweenArraysAndPointersCheckTheArray) {
  const TBytes source{1, 2, 3, 4, 5};
  Byte raw[5] = {};
  Marshal::CopyToPtr(source, 1, raw, 3);
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[2], 4);
  EXPECT_EQ(raw[3], 0);
  TBytes dest(4);
  Marshal::CopyFromPtr(raw, dest, 1, 3);
  EXPECT_EQ(dest, (TBytes{0, 2, 3, 4}));
  // A count of zero or less returns before the range check, so index 9 does not raise although it
  // is outside both arrays.
  Marshal::CopyToPtr(source, 9, raw, 0);  // nothing to copy
  Marshal::CopyFromPtr(raw, dest, 9, -1);
  // Only the array side can be checked (3 + 3 is more than 5); the caller must make sure that the
  // raw side has room.
  EXPECT_THROW(Marshal::CopyToPtr(source, 3, raw, 3), ERangeError);
  EXPECT_THROW(Marshal::CopyFromPtr(raw, dest, 2, 3), ERangeError);
}

// ---- Buffer

TEST(BufferTest, BlockCopyAllowsOverlapAndChecksArrays) {
  TBytes a{1, 2, 3, 4, 5, 6};
  // Source and target overlap. A plain ascending byte copy would read bytes it had already
  // overwritten and give 1, 2, 1, 2, 1, 2.
  Buffer::BlockCopy(a, 0, a, 2, 4);
  EXPECT_EQ(a, (TBytes{1, 2, 1, 2, 3, 4}));
  Buffer::BlockCopy(a, 2, a, 0, 4);
  EXPECT_EQ(a, (TBytes{1, 2, 3, 4, 3, 4}));
  Byte raw[4] = {9, 9, 9, 9};
  Buffer::BlockCopy(a, 1, raw, 1, 2);
  EXPECT_EQ(raw[1], 2);
  EXPECT_EQ(raw[2], 3);
  Buffer::BlockCopy(raw, 0, a, 4, 2);
  EXPECT_EQ(a, (TBytes{1, 2, 3, 4, 9, 2}));
  Buffer::BlockCopy(raw, 2, raw, 0, 2);
  EXPECT_EQ(raw[0], 3);
  // An index equal to the size is accepted when the count is 0.
  Buffer::BlockCopy(a, 6, a, 6, 0);
  EXPECT_THROW(Buffer::BlockCopy(a, 4, a, 0, 3), ERangeError);
  EXPECT_THROW(Buffer::BlockCopy(a, 0, a, 5, 2), ERangeError);
  EXPECT_THROW(Buffer::BlockCopy(a, -1, raw, 0, 1), ERangeError);
  EXPECT_THROW(Buffer::BlockCopy(raw, 0, a, 6, 1), ERangeError);
  Buffer::SetByte(a, 5, 7);
  EXPECT_EQ(a[5], 7);
  EXPECT_THROW(Buffer::SetByte(a, 6, 7), ERangeError);
}

// ---- String builders

TEST(StringBuilderTest, AnsiBuilderGrowsByHalfItsCapacity) {
  struct Case {
    Integer capacity;
    Integer used;
    Integer appended;
    Integer expected;
  } const cases[] = {
      {10, 8, 5, 18},  // 8 + 5 + 10 / 2
      {10, 8, 2, 10},  // fits
      {10, 0, 10, 10}, {0, 0, 3, 3}, {7, 7, 1, 7 + 1 + 3}, {100, 99, 0, 100},
  };
  for (const Case& c : cases) {
    AnsiStringBuilder b(c.capacity);
    // The first append fits the capacity in each case, so only the second can grow it. For 7 used
    // of 7 and one more, that gives 7 + 1 + 7 / 2 = 11.
    b.Append(String(static_cast<std::size_t>(c.used), 'a'));
    b.Append(String(static_cast<std::size_t>(c.appended), 'b'));
    EXPECT_EQ(b.Capacity(), c.expected) << c.capacity << " " << c.used << " " << c.appended;
    EXPECT_EQ(b.ToString(), String(static_cast<std::size_t>(c.used), 'a') +
                                String(static_cast<std::size_t>(c.appended), 'b'));
  }
}

TEST(StringBuilderTest, AnsiAppendCharGrowsWhenFull) {
  AnsiStringBuilder b(4);
  for (char c : String("abcd")) b.AppendChar(c);
  EXPECT_EQ(b.Capacity(), 4);
  b.AppendChar('e');
  EXPECT_EQ(b.Capacity(), 4 + 4 / 2 + 1);
  // Half of a zero capacity is zero, so the one place for the new character is all that is added.
  AnsiStringBuilder empty(0);
  empty.AppendChar('x');
  EXPECT_EQ(empty.Capacity(), 1);
  EXPECT_EQ(empty.ToString(), "x");
  EXPECT_EQ(b.ToString(), "abcde");
}

TEST(StringBuilderTest, AnsiAppendsInsertsAndLength) {
  AnsiStringBuilder b(2);
  b.Append("select ");
  b.AppendChars("xx*yy", 2, 1);
  b.AppendBytes(TBytes{' ', 'f', 'r', 'o', 'm'}, 0, 5);
  b.Insert(0, "/*c*/");
  // Inserting at the length appends; one position further raises, as checked below.
  b.Insert(b.Length(), " t");
  EXPECT_EQ(b.ToString(), "/*c*/select * from t");
  AnsiStringBuilder other(4);
  b.AppendBuilder(nullptr);
  b.AppendBuilder(&other);
  other.Append(";");
  b.AppendBuilder(&other);
  EXPECT_EQ(b.ToString(), "/*c*/select * from t;");
  // Here the builder is source and target at once, so the text must survive any growth of its own
  // buffer during the append.
  b.AppendBuilder(&b);
  EXPECT_EQ(b.ToString(), "/*c*/select * from t;/*c*/select * from t;");
  b.SetLength(5);
  EXPECT_EQ(b.ToString(), "/*c*/");
  EXPECT_THROW(b.Insert(6, "x"), ERangeError);
  EXPECT_THROW(b.AppendChars("abc", 2, 2), ERangeError);
  EXPECT_THROW(b.AppendBytes(TBytes(2), -1, 1), ERangeError);
  EXPECT_THROW(b.SetLength(-1), ERangeError);
  // The four refused calls above left the text as it was.
  EXPECT_EQ(b.ToString(), "/*c*/");
}

TEST(StringBuilderTest, AnsiSetLengthGrowsByTheRule) {
  AnsiStringBuilder b(10);
  b.Append("12345678");
  // The requested length is treated like an append of 5 to the 8 characters in use, so the
  // capacity becomes 18 although the text gets shorter.
  b.SetLength(5);  // fewer free places (2) than 5
  EXPECT_EQ(b.Capacity(), 8 + 5 + 5);
  EXPECT_EQ(b.Length(), 5);
  EXPECT_EQ(b.ToString(), "12345");
}

TEST(StringBuilderTest, WideReplaceTable) {
  struct Case {
    const char16_t* text;
    const char16_t* oldText;
    const char16_t* newText;
    const char16_t* expected;
  } const cases[] = {
      {u"aXa", u"a", u"aa", u"aaXaa"},
      {u"abcabc", u"bc", u"", u"aa"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"xyz", u"q", u"r", u"xyz"},
      {u"abab", u"ab", u"abab", u"abababab"},
      {u"a''b", u"'", u"''", u"a''''b"},
      {u"\uD55C\uAE00 x", u"\uAE00", u"g", u"\uD55Cg x"},  // 한글 x: 글 -> g
      {u"", u"a", u"b", u""},
      {u"abc", u"", u"z", u"abc"},
      {u"aaaa", u"a", u"bcd", u"bcdbcdbcdbcd"},
  };
  for (const Case& c : cases) {
    WideStringBuilder b(c.text, 2);
    // Matches are taken from left to right without overlap, and replaced text is not searched
    // again: "aaa" with "aa" to "b" gives "ba", and "a" to "aa" comes to an end. An empty search
    // text changes nothing.
    b.Replace(c.oldText, c.newText);
    EXPECT_EQ(b.ToString(), c.expected);
    EXPECT_EQ(b.Length(), static_cast<Integer>(std::char_traits<char16_t>::length(c.expected)));
  }
}

TEST(StringBuilderTest, WideIndexOfFromScansUpToLast) {
  WideStringBuilder b(u"abcabc", 8);
  struct Case {
    const char16_t* text;
    Integer start;
    Integer last;
    Integer expected;
  } const cases[] = {
      {u"bc", 0, 5, 1}, {u"bc", 2, 5, 4}, {u"bc", 2, 4, -1}, {u"abc", 0, 2, 0},      {u"abc", 1, 5, 3},
      {u"x", 0, 5, -1}, {u"c", 0, 99, 2}, {u"c", -3, 1, -1}, {u"abcabcx", 0, 5, -1}, {u"", 0, 5, -1},
  };
  for (const Case& c : cases) {
    // The last argument is the last index a match may cover: "bc" at 4 is found with last 5 but
    // not with 4. A last beyond the end and a negative start are both accepted, and an empty text
    // is not found.
    EXPECT_EQ(b.IndexOfFrom(c.text, c.start, c.last), c.expected) << c.start << " " << c.last;
  }
}

TEST(StringBuilderTest, WideCreateFromStringInsertAndGrowth) {
  WideStringBuilder b(u"world", 3);
  // The text is added to a builder without capacity, which grows by half the given 3, rounded
  // down: 0 + 5 + 1 = 6.
  EXPECT_EQ(b.Capacity(), 0 + 5 + 3 / 2);
  b.Insert(0, u"hello ");
  EXPECT_EQ(b.Capacity(), 5 + 6 + 6 / 2);
  b.Append(u"!");
  EXPECT_EQ(b.ToString(), u"hello world!");
  EXPECT_THROW(b.Insert(13, u"x"), ERangeError);
}

// ---- MemoryStream

TBytes Iota(int n, Byte first = 1) {
  TBytes r(static_cast<std::size_t>(n));
  // The bytes count up from first, so with the default a value is its offset plus one and a
  // misplaced copy shows at once.
  for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = static_cast<Byte>(first + i);
  return r;
}

TEST(MemoryStreamTest, ToArrayStopsAtThePosition) {
  MemoryStream s(0);
  s.Write(Iota(10), 0, 10);
  // ToArray takes the bytes before the position and not the whole length, so a caller who wants
  // everything must first move to the end.
  s.SetPosition(4);
  EXPECT_EQ(s.ToArray(), Iota(4));
  EXPECT_EQ(s.Length(), 10);
}

TEST(MemoryStreamTest, ReadStopsAtTheLengthNotTheCapacity) {
  MemoryStream s(64);
  s.Write(Iota(3), 0, 3);
  s.SetPosition(0);
  TBytes buffer(16, 0xEE);
  // Sixteen bytes from offset 2 would not fit the buffer, but the request is first cut to the 3
  // available, and only those need room.
  EXPECT_EQ(s.Read(buffer, 2, 16), 3);
  EXPECT_EQ(buffer[2], 1);
  EXPECT_EQ(buffer[4], 3);
  EXPECT_EQ(buffer[5], 0xEE);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Read(buffer, 0, 16), 0);
}

TEST(MemoryStreamTest, BytesBeyondAShortenedLengthAreNotRead) {
  MemoryStream s(8);
  s.Write(Iota(6), 0, 6);
  s.SetLength(2);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadByte(), 1);
  EXPECT_EQ(s.ReadByte(), 2);
  // ReadByte has no count to report the end with, so it raises where Read returns 0.
  EXPECT_THROW(s.ReadByte(), EReadError);
  TBytes buffer(4);
  EXPECT_EQ(s.Read(buffer, 0, 4), 0);
  EXPECT_EQ(s.Position(), 2);
}

TEST(MemoryStreamTest, ReadChecksTheDestination) {
  MemoryStream s(0);
  s.Write(Iota(8), 0, 8);
  s.SetPosition(0);
  TBytes small(4);
  // All 8 bytes are available, so the 4-byte target is too small from offset 2. The check comes
  // before the position moves.
  EXPECT_THROW(s.Read(small, 2, 8), ERangeError);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Read(small, 0, 0), 0);
  EXPECT_EQ(s.Read(small, 0, -1), 0);
}

TEST(MemoryStreamTest, WritesExtendTheLengthAndGrowByHalf) {
  MemoryStream s(4);
  s.Write(Iota(5), 0, 5);  // needs 5: the larger of 5 and 4 + 2
  EXPECT_EQ(s.GetBuffer().size(), 6u);
  s.WriteByte(9);
  EXPECT_EQ(s.GetBuffer().size(), 6u);
  s.WriteByte(10);  // needs 7: 6 + 3
  EXPECT_EQ(s.GetBuffer().size(), 9u);
  EXPECT_EQ(s.Length(), 7);
  s.SetPosition(1);
  const Byte raw[2] = {0xA1, 0xA2};
  // Writing inside the existing length overwrites bytes 1 and 2 and leaves the length at 7.
  s.WriteBuffer(raw, 2);
  EXPECT_EQ(s.Length(), 7);
  s.SetPosition(7);
  EXPECT_EQ(s.ToArray(), (TBytes{1, 0xA1, 0xA2, 4, 5, 9, 10}));
  s.Write(Iota(4), 1, 3);
  EXPECT_EQ(s.Length(), 10);
  EXPECT_THROW(s.Write(Iota(4), 2, 3), ERangeError);
  s.Write(Iota(4), 0, 0);
  s.WriteBuffer(raw, -1);
  EXPECT_EQ(s.Length(), 10);
}

TEST(MemoryStreamTest, PositionBeyondTheLengthExtendsIt) {
  MemoryStream s(2);
  // Moving past the end extends the length at once, without a write. Moving back afterwards does
  // not cut it.
  s.SetPosition(100);
  EXPECT_EQ(s.Length(), 100);
  EXPECT_GE(s.GetBuffer().size(), 100u);
  s.SetPosition(3);
  EXPECT_EQ(s.Length(), 100);
  s.SetLength(50);
  EXPECT_EQ(s.Length(), 50);
  EXPECT_GE(s.GetBuffer().size(), 100u);  // never shrinks
}

TEST(MemoryStreamTest, NegativePositionWritesAndReadsNothing) {
  MemoryStream s(4);
  s.Write(Iota(2), 0, 2);
  s.SetPosition(-1);
  // At a negative position block writes and reads do nothing without an error, while the
  // single-byte calls below raise.
  s.Write(Iota(2), 0, 2);
  TBytes buffer(2);
  EXPECT_EQ(s.Read(buffer, 0, 2), 0);
  EXPECT_THROW(s.ReadByte(), EReadError);
  EXPECT_THROW(s.WriteByte(1), EWriteError);
  EXPECT_EQ(s.Length(), 2);
  EXPECT_TRUE(s.ToArray().empty());
}

// ---- CancellationToken

struct THandlerTarget {
  std::vector<int>* log;
  int id;
  void Canceled() { log->push_back(id); }
  // The negative id lets the log tell this method from Canceled on the same object.
  void Other() { log->push_back(-id); }
};

TEST(CancellationTokenTest, HandlersAreRegisteredOncePerObjectAndCode) {
  std::vector<int> log;
  THandlerTarget a{&log, 1}, b{&log, 2};
  CancellationToken token;
  token.AddCancelHandler(MakeMethod<&THandlerTarget::Canceled>(&a));
  token.AddCancelHandler(MakeMethod<&THandlerTarget::Canceled>(&a));
  token.AddCancelHandler(MakeMethod<&THandlerTarget::Canceled>(&b));
  token.AddCancelHandler(MakeMethod<&THandlerTarget::Other>(&a));
  // An empty handler is accepted and leaves no trace in the run.
  token.AddCancelHandler(TCancelHandler());
  EXPECT_FALSE(token.IsCanceled());
  EXPECT_NO_THROW(token.CheckCanceled());
  token.Cancel();
  EXPECT_EQ(log, (std::vector<int>{1, 2, -1}));
  EXPECT_TRUE(token.IsCanceled());
}

TEST(CancellationTokenTest, RemoveKeepsTheOrderOfTheRest) {
  std::vector<int> log;
  THandlerTarget a{&log, 1}, b{&log, 2}, c{&log, 3};
  CancellationToken token;
  for (THandlerTarget* t : {&a, &b, &c}) token.AddCancelHandler(MakeMethod<&THandlerTarget::Canceled>(t));
  token.RemoveCancelHandler(MakeMethod<&THandlerTarget::Canceled>(&b));
  // The object alone does not identify a handler: c is registered with Canceled, so removing its
  // Other leaves it in place and 3 is still logged.
  token.RemoveCancelHandler(MakeMethod<&THandlerTarget::Other>(&c));  // not registered
  token.Cancel();
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

TEST(CancellationTokenTest, CanceledTokenRaisesAndRunsNewHandlersAtOnce) {
  std::vector<int> log;
  THandlerTarget a{&log, 1};
  CancellationToken token;
  token.Cancel();
  EXPECT_EQ(test::RaisedMessage<OperationCanceledException>([&] { token.CheckCanceled(); }),
            "Operation canceled");
  token.AddCancelHandler(MakeMethod<&THandlerTarget::Canceled>(&a));
  // After cancellation a handler runs during the call that adds it, and duplicates are not
  // filtered, so the log gets two entries. The second Cancel runs nothing.
  token.AddCancelHandler(MakeMethod<&THandlerTarget::Canceled>(&a));
  EXPECT_EQ(log, (std::vector<int>{1, 1}));
  token.Cancel();
  EXPECT_EQ(log, (std::vector<int>{1, 1}));
}

// A handler may use the token it is registered with: it runs outside the lock.
struct TReentrantTarget {
  CancellationToken* token;
  bool sawCanceled = false;
  void Canceled() {
    // The token must already be marked as canceled when its handlers run. Both calls here go back
    // into the token, so a non-recursive lock held around the handler would hang.
    sawCanceled = token->IsCanceled();
    token->RemoveCancelHandler(MakeMethod<&TReentrantTarget::Canceled>(this));
  }
};

TEST(CancellationTokenTest, HandlersRunOutsideTheLock) {
  CancellationToken token;
  TReentrantTarget t{&token};
  token.AddCancelHandler(MakeMethod<&TReentrantTarget::Canceled>(&t));
  token.Cancel();
  EXPECT_TRUE(t.sawCanceled);
}

}  // namespace
}  // namespace halvoy
