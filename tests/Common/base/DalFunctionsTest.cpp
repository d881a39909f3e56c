// Hashing, HTTP dates, UTF-8 tails, byte swapping and the small helpers of the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Common/base/DalFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SyncObjs.h"
#include "tests/support/DateOracle.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// A heap copy that ends exactly where the data ends, starting offset bytes into a fresh
// (16-byte aligned) allocation, so that the sanitizer sees every byte read past the end.
class ExactBuffer {
 public:
  // With offset 3 and five bytes the block is eight bytes long and the data starts at its fourth.
  // The block must be declared before the data pointer, because members are initialised in
  // declaration order and the pointer is computed from it.
  ExactBuffer(const std::string& bytes, std::size_t offset)
      : block_(new unsigned char[offset + bytes.size()]), data_(block_.get() + offset), size_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  // The pointer is writable even though the method is const; the in-place swap test writes through
  // a const buffer.
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> block_;
  unsigned char* data_;
  std::size_t size_;
};

// ---- HashBuffer ----

// lookup3's start value adds the length once, ours four times: a seed of initval - 3 * length
// gives the reference hash with initval.
Cardinal ReferenceSeed(Cardinal initval, std::size_t length) {
  // The subtraction may wrap and is meant to: for initval 0 and length 30 the seed is 2^32 - 90,
  // and adding four times 30 brings the start value back to 0xDEADBEEF + 30.
  return initval - 3 * static_cast<Cardinal>(length);
}

TEST(HashBuffer, PublishedLookup3Values) {
  const char* text = "Four score and seven years ago";
  EXPECT_EQ(HashBuffer("", 0, 0), 0xDEADBEEFu);
  // An empty buffer returns the sum of constant and seed cut to 32 bits: twice 0xDEADBEEF is
  // 0x1BD5B7DDE, which leaves 0xBD5B7DDE.
  EXPECT_EQ(HashBuffer("", 0, 0xDEADBEEFu), 0xBD5B7DDEu);
  EXPECT_EQ(HashBuffer(text, 30, ReferenceSeed(0, 30)), 0x17770551u);
  EXPECT_EQ(HashBuffer(text, 30, ReferenceSeed(1, 30)), 0xCD628161u);
  EXPECT_EQ(HashString(text, 30, ReferenceSeed(1, 30)), 0xCD628161u);
}

TEST(HashBuffer, EmptyBufferGivesTheStartValue) {
  // A null pointer is accepted when the length is zero, and the start value comes back unmixed.
  EXPECT_EQ(HashBuffer(nullptr, 0, 7), 0xDEADBEEFu + 7);
  EXPECT_EQ(HashString("abc", 0, 1), 0xDEADBEEFu + 1);
}

TEST(HashBuffer, StringLengthIsCutToTheText) {
  const String s = "abcdef";
  // The length is part of the start value, so 100 has to be cut to 6 before hashing starts;
  // cutting only the bytes read would give another hash.
  EXPECT_EQ(HashString(s, 100, 5), HashBuffer(s.data(), s.size(), 5));
  EXPECT_EQ(HashString(s, 4, 5), HashBuffer(s.data(), 4, 5));
}

// libhashkit's Jenkins hash is lookup3's hashlittle with initval 13.
using JenkinsFn = std::uint32_t (*)(const char*, std::size_t);

TEST(HashBuffer, AgreesWithAnIndependentLookup3OnEveryTailAndAlignment) {
  // The library is opened at run time, so the test program builds and starts without it. A missing
  // library fails the test under CI and skips it elsewhere.
  void* lib = dlopen("libhashkit.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    if (test::UnderCI()) FAIL() << "libhashkit.so.2 is missing (scripts/setup installs it)";
    GTEST_SKIP() << "libhashkit.so.2 is not installed";
  }
  const auto jenkins = reinterpret_cast<JenkinsFn>(dlsym(lib, "libhashkit_jenkins"));
  ASSERT_NE(jenkins, nullptr);
  std::mt19937 random(20261212);
  // The hash takes twelve bytes at a time, so lengths up to 100 meet each possible tail after no
  // full block as well as after several.
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const Cardinal expected = jenkins(bytes.data(), bytes.size());
    // The allocation itself is aligned, so offsets 0 to 3 give each position within a 32-bit word.
    // The expected value is computed once, since alignment must not change the hash.
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const ExactBuffer buffer(bytes, offset);
      ASSERT_EQ(HashBuffer(buffer.data(), length, ReferenceSeed(13, length)), expected)
          << "length " << length << ", offset " << offset;
    }
  }
  dlclose(lib);
}

// ---- HTTP dates ----

TEST(HttpDate, ExampleOfTheHttpStandard) {
  EXPECT_EQ(DateTimeToGmtString(EncodeDateTime(1994, 11, 6, 8, 49, 37, 0)), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpDate, AgreesWithPythonsEmailDates) {
  std::mt19937_64 random(77);
  // Milliseconds since 0001-01-01 for years 1000 .. 9999 (python writes four-digit years).
  const long long from = 364877LL * 86400000, to = 3652059LL * 86400000;
  // Besides both ends of the range, the list holds the last millisecond of 30 December 1899, which
  // is day zero of TDateTime, and the midnight after it. The values ending in 999 ms show that the
  // seconds are cut and not rounded: to - 1 must print 23:59:59 on 31 December 9999.
  std::vector<long long> moments = {from, to - 1, 693594LL * 86400000 - 1, 693594LL * 86400000};
  for (int i = 0; i < 300; ++i) moments.push_back(from + static_cast<long long>(random() % (to - from)));
  std::vector<std::string> input;
  for (const long long ms : moments) input.push_back(std::to_string(ms));
  const std::vector<std::string> out = test::RunPython(
      "import sys, datetime, email.utils\n"
      "for line in sys.stdin:\n"
      "    t = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc) + "
      "datetime.timedelta(milliseconds=int(line))\n"
      "    print(email.utils.format_datetime(t, usegmt=True))\n",
      input);
  // The sizes must match before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(out.size(), moments.size());
  for (std::size_t i = 0; i < moments.size(); ++i)
    EXPECT_EQ(DateTimeToGmtString(test::DateTimeOfMSecs(moments[i])), out[i]) << moments[i];
}

TEST(HttpDate, ShortYearsAndOutOfRange) {
  // The year is written without padding, so 800 stays three digits long.
  EXPECT_EQ(DateTimeToGmtString(EncodeDate(800, 1, 1)), "Sat, 01 Jan 800 00:00:00 GMT");
  // In a negative value the whole part counts days back and the fraction still counts forward: -1
  // is 29 December 1899 and .75 of a day is 18:00.
  EXPECT_EQ(DateTimeToGmtString(-1.75), "Fri, 29 Dec 1899 18:00:00 GMT");
  // Day -693593 is 1 January of year 1, so this value lies one day before the first date that can
  // be written.
  EXPECT_THROW(DateTimeToGmtString(-693594.5), EConvertError);
}

TEST(HttpDate, TwoDigitStr) {
  EXPECT_EQ(TwoDigitStr(0), "00");
  EXPECT_EQ(TwoDigitStr(7), "07");
  EXPECT_EQ(TwoDigitStr(10), "10");
  EXPECT_EQ(TwoDigitStr(99), "99");
}

// ---- UTF-8 tails and byte swapping ----

TEST(Utf8Buffer, Utf8TailLength) {
  // The expected number is how many bytes at the end belong to a character that was cut short. In
  // F0 9F 98 the lead byte announces four bytes and three are present, which gives 3; once the
  // fourth arrives the tail is 0.
  const struct {
    const char* bytes;
    Integer expected;
  } cases[] = {
      {"", 0},
      {"a", 0},
      {"\xEA\xB0", 2},      // first two bytes of a three-byte character
      {"\xEA\xB0\x80", 0},  // complete
      {"a\xC3", 1},
      {"\xC3\xA9", 0},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\x80\x80", 0},  // continuation bytes only
      {"\xE1"
       "a\x80",
       0},                          // an ASCII byte before any lead byte
      {"\xF8\x80\x80\x80", 4},      // five-byte form
      {"\xFC\x80\x80\x80\x80", 5},  // six-byte form
      {"\xFC\x80\x80\x80\x80\x80", 0},
      {"\xE0\x80\x80\x80\x80\x80\x80", 0},  // lead byte more than 6 back
      {"\xFE", 0},
  };
  for (const auto& c : cases) {
    const ExactBuffer buffer(c.bytes, 0);
    EXPECT_EQ(Utf8TailLength(buffer.data(), static_cast<Integer>(buffer.size())), c.expected)
        << ::testing::PrintToString(std::string(c.bytes));
  }
  // A null buffer gives 0 even when the length is not zero.
  EXPECT_EQ(Utf8TailLength(nullptr, 3), 0);
}

TEST(Utf8Buffer, SwapWordBytesEveryLength) {
  // The bytes are numbered from 1, so length 5 starts as 1 2 3 4 5 and must become 2 1 4 3 5. The
  // lengths cover odd and even counts, including nothing at all and a single byte.
  for (Integer length = 0; length <= 11; ++length) {
    std::string bytes;
    for (Integer i = 0; i < length; ++i) bytes += static_cast<char>(i + 1);
    std::string expected = bytes;
    for (Integer i = 0; i + 1 < length; i += 2) std::swap(expected[i], expected[i + 1]);
    // Offsets 0 and 1 put the data at an even and at an odd address.
    for (std::size_t offset = 0; offset < 2; ++offset) {
      const ExactBuffer inPlace(bytes, offset);
      SwapWordBytes(inPlace.data(), length);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(inPlace.data()), inPlace.size()), expected) << length;

      const ExactBuffer source(bytes, offset);
      // The target is filled with 0xEE, a value the numbered bytes never reach, so a byte that was
      // not written can be told from one that was copied.
      const ExactBuffer dest(std::string(bytes.size(), '\xEE'), offset);
      SwapWordBytesTo(source.data(), dest.data(), length);
      std::string copied = expected;
      if (length % 2 == 1) copied.back() = '\xEE';  // the odd byte is left alone
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.data()), dest.size()), copied) << length;
      // The copying form must leave its source unchanged.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(source.data()), source.size()), bytes);
    }
  }
}

// ---- Decimal digits ----

TEST(BcdDigits, PowerOfTen) {
  EXPECT_EQ(PowerOfTen(0), 1.0);
  EXPECT_EQ(PowerOfTen(1), 10.0);
  EXPECT_EQ(PowerOfTen(18), 1e18);
  EXPECT_EQ(PowerOfTen(19), 1e19);
  EXPECT_EQ(PowerOfTen(36), 1e36);
  EXPECT_EQ(PowerOfTen(40), 1e40);
  // Here a few units in the last place are tolerated, while the powers listed above must match
  // exactly.
  for (Integer n = 0; n <= 300; ++n)
    EXPECT_DOUBLE_EQ(PowerOfTen(n), std::stod("1e" + std::to_string(n))) << n;
  // A negative exponent is a broken precondition and raises the assertion error; it does not give
  // a fraction.
  EXPECT_THROW(PowerOfTen(-1), EAssertionFailed);
}

// ---- Other helpers ----

TEST(DalFunctions, GetTickIntervalAcrossTheWrap) {
  // The difference is taken modulo 2^32: six ticks from 4294967290 to the wrap and five after it
  // make 11.
  EXPECT_EQ(GetTickInterval(4294967290u, 5), 11u);
  EXPECT_EQ(GetTickInterval(100, 250), 150u);
  EXPECT_EQ(GetTickInterval(7, 7), 0u);
  EXPECT_EQ(GetTickInterval(0, 4294967295u), 4294967295u);
}

TEST(DalFunctions, CreateEventObjectIsManualReset) {
  const TOwned<TEvent> set = CreateEventObject(true);
  EXPECT_TRUE(set->ManualReset());
  EXPECT_EQ(set->WaitFor(0), wrSignaled);
  // An auto-reset event would have been cleared by the first wait and would time out here.
  EXPECT_EQ(set->WaitFor(0), wrSignaled) << "a manual-reset event stays signalled";
  const TOwned<TEvent> unset = CreateEventObject(false);
  EXPECT_EQ(unset->WaitFor(0), wrTimeout);
  unset->SetEvent();
  EXPECT_EQ(unset->WaitFor(0), wrSignaled);
}

TEST(DalFunctions, IsMainThread) {
  EXPECT_TRUE(IsMainThread());
  // Starts as true, so the check below can pass only if the thread really stored false. The join
  // makes sure the store is finished before it is read.
  bool other = true;
  std::thread([&] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(DalFunctions, MaxSmoothDivisor) {
  // The result is the largest divisor of count that is not above limit and has small prime factors
  // only: 7 is accepted, so 49 stays 49, but 11 is not, so 22 gives 2. For 210 with limit 100 the
  // next divisor, 105, is too large and 70 remains. A count of zero gives 1.
  const struct {
    Integer count, limit, expected;
  } cases[] = {
      {100, 30, 25}, {100, 25, 25}, {7, 5, 1},    {210, 100, 70},      {64, 10, 8},
      {64, 16, 16},  {1, 10, 1},    {0, 10, 1},   {1000, 65535, 1000}, {65536, 65535, 32768},
      {11, 100, 1},  {22, 100, 2},  {49, 49, 49}, {49, 48, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaxSmoothDivisor(c.count, c.limit), c.expected) << c.count << ", " << c.limit;
}

TEST(DalFunctions, PointerArithmetic) {
  char block[16] = {};
  EXPECT_EQ(PtrOffset(block, 5), block + 5);
  // A negative offset moves back, here through a pointer to const.
  EXPECT_EQ(PtrOffset(static_cast<const void*>(block + 8), -3), block + 5);
  EXPECT_EQ(PtrSubtract(block + 9, block + 2), 7);
  EXPECT_EQ(PtrSubtract(block + 2, block + 9), -7);
  EXPECT_EQ(PtrCompare(block + 1, block), 1);
  EXPECT_EQ(PtrCompare(block, block + 1), -1);
  EXPECT_EQ(PtrCompare(block, block), 0);
  // Addresses compare unsigned: the top half of the address space is above the bottom one.
  EXPECT_EQ(PtrCompare(reinterpret_cast<void*>(~NativeUInt{0}), reinterpret_cast<void*>(1)), 1);
  // The result is a 64-bit integer and not a pointer, so a sum beyond 32 bits is kept whole.
  EXPECT_EQ(PtrOffset64(reinterpret_cast<void*>(NativeInt{0x1000}), 0x100000000LL), 0x100001000LL);
  // The address is taken as signed here, unlike in PtrCompare: -16 plus 4 is -12.
  EXPECT_EQ(PtrOffset64(reinterpret_cast<void*>(NativeInt{-16}), 4), -12);
}

TEST(DalFunctions, IsBitSet) {
  TCharBitSet set{};
  // Bit n lives in word n / 32 at position n % 32, so 65 is bit 1 of word 2. The pair 31 and 32
  // sits on both sides of a word boundary, and 0 and 255 are the ends of the set.
  for (const int bit : {0, 31, 32, 65, 200, 255}) set[bit / 32] |= Cardinal{1} << (bit % 32);
  for (int bit = 0; bit < 256; ++bit) {
    const bool expected = bit == 0 || bit == 31 || bit == 32 || bit == 65 || bit == 200 || bit == 255;
    EXPECT_EQ(IsBitSet(static_cast<Byte>(bit), set), expected) << bit;
  }
}

// The name may be that of the object's class or of an ancestor. Case matters, and a null object
// matches nothing.
TEST(DalFunctions, IsClassByName) {
  const TOwned<EConvertError> e(new EConvertError("x"));
  EXPECT_TRUE(IsClassByName(e.get(), "EConvertError"));
  EXPECT_TRUE(IsClassByName(e.get(), "Exception"));
  EXPECT_TRUE(IsClassByName(e.get(), "TObject"));
  EXPECT_FALSE(IsClassByName(e.get(), "tobject"));
  EXPECT_FALSE(IsClassByName(e.get(), "EListError"));
  EXPECT_FALSE(IsClassByName(nullptr, "TObject"));
}

// Both methods have the same signature, so events made from them differ only in the method they
// point to.
struct Listener {
  void OnEvent(TObject*) {}
  void OnOther(TObject*) {}
};

// Two events are the same only if both object and method agree; two empty events are the same as
// well.
TEST(DalFunctions, SameMethod) {
  Listener a, b;
  EXPECT_TRUE(SameMethod(MakeMethod<&Listener::OnEvent>(&a), MakeMethod<&Listener::OnEvent>(&a)));
  EXPECT_FALSE(SameMethod(MakeMethod<&Listener::OnEvent>(&a), MakeMethod<&Listener::OnEvent>(&b)));
  EXPECT_FALSE(SameMethod(MakeMethod<&Listener::OnEvent>(&a), MakeMethod<&Listener::OnOther>(&a)));
  EXPECT_TRUE(SameMethod(TNotifyEvent(), TNotifyEvent(nullptr)));
}

// The copy ends at the first delimiter, which may be longer than one character. If the delimiter
// is absent or empty, the whole text is returned.
TEST(DalFunctions, CopyBefore) {
  EXPECT_EQ(CopyBefore("name=value", "="), "name");
  EXPECT_EQ(CopyBefore("a==b", "=="), "a");
  EXPECT_EQ(CopyBefore("=x", "="), "");
  EXPECT_EQ(CopyBefore("plain", ";"), "plain");
  EXPECT_EQ(CopyBefore("", "="), "");
  EXPECT_EQ(CopyBefore("abc", ""), "abc");
}

TEST(DalFunctions, TryStrToGUIDValue) {
  TGUID guid;
  ASSERT_TRUE(TryStrToGUIDValue("{6F9619FF-8B86-D011-B42D-00C04FC964FF}", guid));
  EXPECT_EQ(GUIDToString(guid), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  const TGUID before = guid;
  // The braces are required, so the same digits without them are refused; the next case fails on
  // G, which is no hex digit.
  EXPECT_FALSE(TryStrToGUIDValue("6F9619FF-8B86-D011-B42D-00C04FC964FF", guid));
  EXPECT_FALSE(TryStrToGUIDValue("{6F9619FF-8B86-D011-B42D-00C04FC964FG}", guid));
  EXPECT_FALSE(TryStrToGUIDValue("", guid));
  // Failed calls must leave the caller's value as it was.
  EXPECT_EQ(guid, before);
}

TEST(DalFunctions, AssignStrings) {
  const TOwned<TStringList> source = MakeOwned<TStringList>();
  const TOwned<TStringList> dest = MakeOwned<TStringList>();
  // A local object, so the lists may only refer to it and must not free it.
  TObject marker;
  source->Add("one");
  source->AddObject("two", &marker);
  dest->Add("old");
  AssignStrings(*source, *dest);
  ASSERT_EQ(dest->Count(), 2);
  EXPECT_EQ(dest->Strings(0), "one");
  EXPECT_EQ(dest->Strings(1), "two");
  EXPECT_EQ(dest->Objects(1), &marker);
  // Assigning a list to itself must keep its items; clearing the target before copying would lose
  // them.
  AssignStrings(*dest, *dest);
  EXPECT_EQ(dest->Count(), 2);
}

TEST(DalFunctions, AnsiStrLength) {
  String s = "\xC7\xD1\xB1\xDB";  // 한글
  // The length counts bytes, not characters: two characters of two bytes each give 4, and cutting
  // to 2 leaves the first one whole.
  EXPECT_EQ(AnsiStrLength(s), 4);
  SetAnsiStrLength(s, 2);
  EXPECT_EQ(s, "\xC7\xD1");
  // A negative length is treated as zero and empties the string.
  SetAnsiStrLength(s, -1);
  EXPECT_EQ(AnsiStrLength(s), 0);
}

}  // namespace
}  // namespace halvoy
