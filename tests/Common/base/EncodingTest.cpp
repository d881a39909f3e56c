/*
 * Compares conversions between 8-bit text, UTF-16 text and bytes with Python's codecs, then covers
 * ranges, buffer checks, size limits, shared encoding objects and malformed input. Python's rows
 * are computed once for the suite; the range test takes its texts from them but uses the
 * whole-text operations as its reference. Positions in a text count from 1, offsets in a byte
 * array from 0. 8-bit text is read as code page 949. The closing test sets the plain operations,
 * which write "?" for a character without a form, against the exact ones, which raise an error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Common/base/Encoding.h"
#include "platform/rtl/CodePage.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::FromHex;
using test::RaisedMessage;
using test::ToHex;

// A literal passed here ends at its first zero byte, so UTF-16 bytes are given as a std::string or
// directly as TBytes.
TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }
std::string Text(const TBytes& b) { return std::string(b.begin(), b.end()); }
std::string Hex(const TBytes& b) { return ToHex(Text(b)); }

WideString FromUtf16LeHex(const std::string& hex) {
  const std::string bytes = FromHex(hex);
  WideString r;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first: 5c d5 gives 0x5C | 0xD5 << 8 = 0xD55C. Without the casts to Byte, a char
    // above 0x7F could be negative and its sign bits would spoil the result.
    r += static_cast<WideChar>(static_cast<Byte>(bytes[i]) | static_cast<Byte>(bytes[i + 1]) << 8);
  }
  return r;
}

// What python's codecs make of each text: its UTF-16 units and its bytes in each encoding,
// decoded back where the code page cannot hold every character. Unmappable characters become
// "?" as the system's conversions do.
// The Korean texts: 한글, 똠방각하 (똠 only in the unified Hangul code), 오전; then Latin with
// the euro sign, an emoji outside the BMP, Japanese with half-width kana, jamo and symbols.
constexpr const char* kCodecOracle = R"(
texts = ['', 'A', 'abc', '\ud55c\uae00', '\ub620\ubc29\uac01\ud558', "SELECT '\uc624\uc804' FROM t",
         '\u00e9t\u00e9 \u20ac', '\U0001F600 smile', '\u65e5\u672c\u8a9e \uff76\uff85', 'tab\there\r\n',
         '\u3131\u314f \u2460 \u00b1']
def h(b): return 'x' + b.hex()
for t in texts:
    cp949 = t.encode('cp949', 'replace')
    c1252 = t.encode('cp1252', 'replace')
    c932 = t.encode('cp932', 'replace')
    print(h(t.encode('utf-16-le')), h(cp949), h(cp949.decode('cp949').encode('utf-16-le')),
          h(t.encode('utf-8')), h(t.encode('utf-16-be')), h(c1252),
          h(c1252.decode('cp1252').encode('utf-16-le')), h(c932), h(c932.decode('cp932').encode('utf-16-le')))
)";

// The fromCp fields hold what is left after a trip through the code page. They differ from text
// where a character was lost, as with U+00E9, which code page 949 turns into "?".
struct CodecRow {
  WideString text;
  std::string cp949;
  WideString fromCp949;
  std::string utf8;
  std::string utf16be;
  std::string cp1252;
  WideString fromCp1252;
  std::string cp932;
  WideString fromCp932;
};

std::vector<CodecRow> CodecRows() {
  std::vector<CodecRow> rows;
  for (const std::vector<std::string>& f : test::PythonRows(kCodecOracle)) {
    // Reported without an ASSERT, which cannot be used in a function that returns a value. The row
    // is skipped because the indexes below need all nine fields.
    if (f.size() != 9) {
      ADD_FAILURE() << "bad oracle row";
      continue;
    }
    // Drops the "x" that the script puts before each field; it keeps the fields of the empty text
    // from being blank.
    auto hex = [&f](int i) { return f[static_cast<std::size_t>(i)].substr(1); };
    rows.push_back({FromUtf16LeHex(hex(0)), FromHex(hex(1)), FromUtf16LeHex(hex(2)), FromHex(hex(3)),
                    FromHex(hex(4)), FromHex(hex(5)), FromUtf16LeHex(hex(6)), FromHex(hex(7)),
                    FromUtf16LeHex(hex(8))});
  }
  // One row for each text in the script, so the number changes with that list.
  EXPECT_EQ(rows.size(), 11u);
  return rows;
}

class EncodingTest : public ::testing::Test {
 protected:
  // Python runs once for the whole suite; the tests only read the rows.
  static void SetUpTestSuite() { rows_ = new std::vector<CodecRow>(CodecRows()); }
  static void TearDownTestSuite() {
    delete rows_;
    rows_ = nullptr;
  }
  static std::vector<CodecRow>* rows_;
};
std::vector<CodecRow>* EncodingTest::rows_ = nullptr;

// The reverse of FromUtf16LeHex without the hex step: each unit gives its low byte, then its high
// byte.
std::string Utf16Le(const WideString& w) {
  std::string r;
  for (WideChar c : w) r += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return r;
}

TEST_F(EncodingTest, WholeTextsAgreeWithPythonsCodecs) {
  Encoding* ansi = Encoding::Default();
  Encoding* utf16 = Encoding::Unicode();
  Encoding* utf16be = Encoding::GetEncoding(1201);
  Encoding* utf8 = Encoding::UTF8();
  Encoding* cp1252 = Encoding::GetEncoding(1252);
  Encoding* cp932 = Encoding::GetEncoding(932);
  // GetEncoding answers an unknown code page with null, so these are checked before the loop uses
  // them.
  ASSERT_NE(cp1252, nullptr);
  ASSERT_NE(cp932, nullptr);
  for (const CodecRow& r : *rows_) {
    // Failures are labelled in hex because many of the texts are not printable everywhere.
    const std::string name = ToHex(Utf16Le(r.text));
    // UTF-16 text to bytes
    EXPECT_EQ(Hex(ansi->GetBytesOfWideString(r.text)), ToHex(r.cp949)) << name;
    EXPECT_EQ(Hex(utf16->GetBytesOfWideString(r.text)), ToHex(Utf16Le(r.text))) << name;
    EXPECT_EQ(Hex(utf16be->GetBytesOfWideString(r.text)), ToHex(r.utf16be)) << name;
    EXPECT_EQ(Hex(utf8->GetBytesOfWideString(r.text)), ToHex(r.utf8)) << name;
    EXPECT_EQ(Hex(cp1252->GetBytesOfWideString(r.text)), ToHex(r.cp1252)) << name;
    EXPECT_EQ(Hex(cp932->GetBytesOfWideString(r.text)), ToHex(r.cp932)) << name;
    // bytes to UTF-16 text
    EXPECT_EQ(ansi->GetWideString(Bytes(r.cp949)), r.fromCp949) << name;
    EXPECT_EQ(utf16->GetWideString(Bytes(Utf16Le(r.text))), r.text) << name;
    EXPECT_EQ(utf16be->GetWideString(Bytes(r.utf16be)), r.text) << name;
    EXPECT_EQ(utf8->GetWideString(Bytes(r.utf8)), r.text) << name;
    EXPECT_EQ(cp1252->GetWideString(Bytes(r.cp1252)), r.fromCp1252) << name;
    EXPECT_EQ(cp932->GetWideString(Bytes(r.cp932)), r.fromCp932) << name;
    // 8-bit text (code page 949) to bytes and back
    const String ansiText = r.cp949;
    EXPECT_EQ(Text(ansi->GetBytesOfString(ansiText)), ansiText) << name;
    EXPECT_EQ(Hex(utf16->GetBytesOfString(ansiText)), ToHex(Utf16Le(r.fromCp949))) << name;
    // Compared after decoding, since the row's UTF-8 bytes belong to the original text and not to
    // what code page 949 left of it.
    EXPECT_EQ(utf8->GetWideString(utf8->GetBytesOfString(ansiText)), r.fromCp949) << name;
    // Characters may be lost a second time in 1252, so the expected value takes the same loss by
    // starting from the UTF-16 form.
    EXPECT_EQ(cp1252->GetWideString(cp1252->GetBytesOfString(ansiText)),
              cp1252->GetWideString(cp1252->GetBytesOfWideString(r.fromCp949)))
        << name;
    EXPECT_EQ(ansi->GetAnsiString(Bytes(ansiText)), ansiText) << name;
    EXPECT_EQ(utf16->GetAnsiString(Bytes(Utf16Le(r.text))), ansiText) << name;
    EXPECT_EQ(utf16be->GetAnsiString(Bytes(r.utf16be)), ansiText) << name;
    EXPECT_EQ(utf8->GetAnsiString(Bytes(r.utf8)), ansiText) << name;
    EXPECT_EQ(utf8->GetString(Bytes(r.utf8)), ansiText) << name;
  }
}

TEST_F(EncodingTest, RangesAgreeWithTheWholeTexts) {
  const std::vector<Encoding*> encodings{Encoding::Default(),         Encoding::Unicode(),
                                         Encoding::GetEncoding(1201), Encoding::UTF8(),
                                         Encoding::GetEncoding(1252), Encoding::GetEncoding(932)};
  for (Encoding* e : encodings) {
    for (const CodecRow& r : *rows_) {
      const Integer n = static_cast<Integer>(r.text.size());
      // The range leaves out the first and last unit, so at least three are needed for it to hold
      // anything; "abc" gives "b".
      if (n < 3) continue;
      // The units 2 .. n-1 at byte 5 of an array of exactly the room they need plus 5.
      const WideString middle = r.text.substr(1, static_cast<std::size_t>(n - 2));
      // For the emoji text this begins with the second half of a surrogate pair, and the range
      // operation has to treat that half in the same way.
      const TBytes whole = e->GetBytesOfWideString(middle);
      // The filler makes a write before offset 5 visible, and the exact size shows that no more
      // room is demanded than the result takes.
      TBytes out(whole.size() + 5, 0xEE);
      // Position 2 counts from 1 and is the same unit as index 1 in the substr above.
      EXPECT_EQ(e->GetBytesOfWideStringRange(r.text, 2, 5, out, n - 2), static_cast<Integer>(whole.size()))
          << e->ClassName();
      EXPECT_EQ(TBytes(out.begin() + 5, out.end()), whole) << e->ClassName();
      EXPECT_EQ(out[4], 0xEE);
      // Back from the same range of bytes.
      EXPECT_EQ(e->GetWideStringRange(out, 5, static_cast<Integer>(whole.size())), e->GetWideString(whole))
          << e->ClassName();
      EXPECT_EQ(e->GetAnsiStringRange(out, 5, static_cast<Integer>(whole.size())), e->GetAnsiString(whole))
          << e->ClassName();
      EXPECT_EQ(e->GetStringRange(out, 5, static_cast<Integer>(whole.size())), e->GetAnsiString(whole));
      // And from the bytes in place.
      const std::string_view inPlace(reinterpret_cast<const char*>(out.data()) + 5, whole.size());
      EXPECT_EQ(e->AnsiFromBytes(inPlace), e->GetAnsiString(whole)) << e->ClassName();
      EXPECT_EQ(e->WideFromBytes(inPlace), e->GetWideString(whole)) << e->ClassName();
    }
  }
}

TEST(EncodingRanges, ByteCountsOfTheRangeOperations) {
  const String hangul = "\xC7\xD1\xB1\xDB";  // 한글
  TBytes out(16, 0);
  // For UTF-8 and UTF-16 the position and count refer to characters of the 8-bit text, not to its
  // bytes: two characters are both syllables, at three bytes each.
  EXPECT_EQ(Encoding::UTF8()->GetBytesOfStringRange(hangul, 1, 0, out, 2), 6);
  EXPECT_EQ(Text(TBytes(out.begin(), out.begin() + 6)), "\xED\x95\x9C\xEA\xB8\x80");
  // Here they refer to bytes: position 3 is 0xB1, the first byte of the second syllable, and it
  // lands at offset 1.
  EXPECT_EQ(Encoding::Default()->GetBytesOfStringRange(hangul, 3, 1, out, 2), 2);
  EXPECT_EQ(out[1], 0xB1);
  // Position 2 is the second syllable, U+AE00, stored low byte first as 00 AE.
  EXPECT_EQ(Encoding::Unicode()->GetBytesOfStringRange(hangul, 2, 0, out, 1), 2);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xAE);
  EXPECT_EQ(Encoding::GetEncoding(1201)->GetBytesOfWideStringRange(u"A", 1, 0, out, 1), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 65);
  EXPECT_EQ(Encoding::GetEncoding(1201)->GetWideStringRange(TBytes{0, 65, 0, 66}, 2, 2), u"B");
  EXPECT_EQ(Encoding::Unicode()->GetWideString(TBytes{65, 0, 66}), u"A");  // odd last byte ignored
  // Three bytes hold one whole unit, so the 66 is not read as a character.
  EXPECT_EQ(Encoding::Unicode()->GetWideStringRange(TBytes{65, 0, 66, 0}, 0, 3), u"A");
  // A count of zero or less does nothing, wherever it points.
  for (Encoding* e :
       {Encoding::Default(), Encoding::Unicode(), Encoding::UTF8(), Encoding::GetEncoding(1252)}) {
    // The text has four bytes and the buffer sixteen, so 99 would be out of range if the count
    // were not looked at first.
    EXPECT_EQ(e->GetBytesOfStringRange(hangul, 99, 99, out, 0), 0);
    EXPECT_EQ(e->GetBytesOfWideStringRange(u"x", -5, -5, out, -1), 0);
    EXPECT_EQ(e->GetAnsiStringRange(out, 99, 0), "");
    EXPECT_EQ(e->GetWideStringRange(out, -1, -2), u"");
  }
}

TEST(EncodingRanges, BuffersAreCheckedBeforeAnyByteIsWritten) {
  const String ansi = "abcd";
  const WideString wide = u"\uD55C\uAE00";  // 한글
  for (Encoding* e :
       {Encoding::Default(), Encoding::Unicode(), Encoding::GetEncoding(1201), Encoding::UTF8()}) {
    const std::string name = e->ClassName();
    const Integer need = static_cast<Integer>(e->GetBytesOfWideString(wide).size());
    TBytes exact(static_cast<std::size_t>(need));
    EXPECT_EQ(e->GetBytesOfWideStringRange(wide, 1, 0, exact, 2), need) << name;
    // One byte too short. The filler must survive untouched, so the room is checked before the
    // first write and no partial text is left.
    TBytes shorter(static_cast<std::size_t>(need - 1), 0xEE);
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetBytesOfWideStringRange(wide, 1, 0, shorter, 2); }),
              "Invalid buffer length")
        << name;
    EXPECT_EQ(shorter, TBytes(static_cast<std::size_t>(need - 1), 0xEE)) << name;
    EXPECT_EQ(
        RaisedMessage<ArgumentException>([&] { e->GetBytesOfWideStringRange(wide, 1, need + 1, exact, 2); }),
        "Invalid buffer length")
        << name;
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetBytesOfWideStringRange(wide, 1, -1, exact, 2); }),
              "Invalid buffer length")
        << name;
    // Source ranges outside the text or the bytes.
    TBytes room(64);
    // Two units from position 2 would reach a third, and the text has two.
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetBytesOfWideStringRange(wide, 2, 0, room, 2); }),
              "Argument out of range")
        << name;
    // Position 0 lies before the first character.
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetBytesOfWideStringRange(wide, 0, 0, room, 1); }),
              "Argument out of range")
        << name;
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetBytesOfStringRange(ansi, 4, 0, room, 9); }),
              "Argument out of range")
        << name;
    // Offset 2 plus three bytes ends at 5, beyond the four there are.
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetWideStringRange(TBytes(4), 2, 3); }),
              "Argument out of range")
        << name;
    EXPECT_EQ(RaisedMessage<ArgumentException>([&] { e->GetAnsiStringRange(TBytes(4), -1, 1); }),
              "Argument out of range")
        << name;
  }
  // A code page answers with the system's error when its output does not fit.
  Encoding* cp932 = Encoding::GetEncoding(932);
  TBytes one(1, 0xEE);
  // This character takes two bytes in code page 932 and there is room for one.
  EXPECT_THROW(cp932->GetBytesOfWideStringRange(u"\u65E5", 1, 0, one, 1), EOSError);
  EXPECT_EQ(one[0], 0xEE);
  // Offset 1 equals the array's length: a valid place with no room left, hence the system's error.
  // Offset 2 in the next check is past the end and is refused as an argument.
  EXPECT_THROW(cp932->GetBytesOfWideStringRange(u"a", 1, 1, one, 1), EOSError);
  EXPECT_EQ(RaisedMessage<ArgumentException>([&] { cp932->GetBytesOfWideStringRange(u"a", 1, 2, one, 1); }),
            "Argument out of range");
}

TEST(EncodingRanges, MaxByteCountHoldsEveryText) {
  struct Case {
    Encoding* encoding;
    // The upper bound in bytes for ten UTF-16 units. UTF-8 needs three for each; a surrogate pair
    // takes four for its two units and so stays below that.
    Integer max10;
  } const cases[] = {
      {Encoding::Default(), 20}, {Encoding::Unicode(), 20},         {Encoding::GetEncoding(1201), 20},
      {Encoding::UTF8(), 30},    {Encoding::GetEncoding(1252), 10}, {Encoding::GetEncoding(932), 20},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoding->GetMaxByteCount(10), c.max10) << c.encoding->ClassName();
  // Seven bytes hold three whole UTF-16 units. The other two encodings allow for one character per
  // byte.
  EXPECT_EQ(Encoding::Unicode()->GetMaxCharCount(7), 3);
  EXPECT_EQ(Encoding::UTF8()->GetMaxCharCount(7), 7);
  EXPECT_EQ(Encoding::Default()->GetMaxCharCount(7), 7);

  // Ten Hangul syllables fit into the room that code page 949 asks for.
  const WideString syllables(10, u'\uD55C');  // 한
  // Built directly, because GetEncoding(949) returns the Default object. This way the general code
  // page class and the ANSI class can be compared on the same text.
  TOwned<CodePageEncoding> cp949 = MakeOwned<CodePageEncoding>(949);
  TBytes room(static_cast<std::size_t>(cp949->GetMaxByteCount(10)));
  EXPECT_EQ(cp949->GetBytesOfWideStringRange(syllables, 1, 0, room, 10), 20);
  TBytes ansiRoom(static_cast<std::size_t>(Encoding::Default()->GetMaxByteCount(10)));
  EXPECT_EQ(Encoding::Default()->GetBytesOfWideStringRange(syllables, 1, 0, ansiRoom, 10), 20);
  EXPECT_EQ(ansiRoom, room);
}

TEST(EncodingRegistry, GetEncodingGivesSharedAndCachedObjects) {
  EXPECT_EQ(Encoding::GetEncoding(949), Encoding::Default());
  EXPECT_EQ(Encoding::GetEncoding(CP_ACP), Encoding::Default());
  EXPECT_EQ(Encoding::Ansi(), Encoding::Default());
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
  EXPECT_TRUE(Is<BigEndianUnicodeEncoding>(Encoding::GetEncoding(1201)));
  EXPECT_TRUE(Is<ANSIEncoding>(Encoding::Default()));
  EXPECT_FALSE(static_cast<ANSIEncoding*>(Encoding::Default())->IsSingleByte());
  Encoding* first = Encoding::GetEncoding(1252);
  EXPECT_EQ(Encoding::GetEncoding(1252), first);
  // An ASSERT, since the casts below are valid only for this class.
  ASSERT_TRUE(Is<CodePageEncoding>(first));
  EXPECT_TRUE(static_cast<CodePageEncoding*>(first)->IsSingleByte());
  EXPECT_EQ(static_cast<CodePageEncoding*>(first)->CodePage(), 1252u);
  EXPECT_FALSE(static_cast<CodePageEncoding*>(Encoding::GetEncoding(932))->IsSingleByte());
  EXPECT_EQ(Encoding::GetEncoding(12345), nullptr);
}

// Threads asking at once for code pages nobody asked for yet all get the one cached object each.
TEST(EncodingRegistry, ThreadsAskingAtOnceShareOneObjectPerCodePage) {
  // Pages that the tests above have already requested, such as 932 and 1252, would come from the
  // cache and not exercise a first request.
  const std::vector<Cardinal> pages{936,  950,  1361, 51949, 866,  874,   1250,  1251,  1253,
                                    1254, 1255, 1256, 1257,  1258, 20866, 21866, 28591, 28592};
  constexpr std::size_t kThreads = 8;
  std::vector<std::vector<Encoding*>> got(kThreads, std::vector<Encoding*>(pages.size()));
  // A starting gate: each thread counts itself down and yields until the number is zero, so no
  // request is made before all eight are running.
  std::atomic<std::size_t> waiting{kThreads};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; the rest is captured by reference and
    // lives until the threads are joined.
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting.load() != 0) std::this_thread::yield();
      // Each thread in its own order, so that first requests meet.
      for (std::size_t i = 0; i < pages.size(); ++i) {
        // Thread 0 starts at index 0, thread 1 at 5, thread 2 at 10, wrapping round the 18 pages,
        // so each page is still requested once by each thread.
        const std::size_t k = (i + t * 5) % pages.size();
        // Each thread writes only to its own row, which was sized beforehand, so the results need
        // no lock.
        got[t][k] = Encoding::GetEncoding(pages[k]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t k = 0; k < pages.size(); ++k) {
    Encoding* first = got[0][k];
    ASSERT_TRUE(Is<CodePageEncoding>(first)) << pages[k];
    EXPECT_EQ(static_cast<CodePageEncoding*>(first)->CodePage(), pages[k]);
    for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][k], first) << pages[k];
    EXPECT_EQ(Encoding::GetEncoding(pages[k]), first);
  }
}

// Truncated and invalid UTF-8 against python's decoder with replacement (one U+FFFD per maximal
// ill-formed subsequence), and as 8-bit text with "?" for each.
TEST(EncodingBadInput, InvalidUtf8ReadsAsReplacementCharacters) {
  // The number of replacements depends on where a sequence breaks. F0 9F 98 is a proper beginning
  // cut short and gives one, whereas in ED A0 80 the second byte cannot follow the first, so each
  // of the three bytes gives its own.
  const std::vector<std::string> inputs{"\xED\x95",      "a\xE2\x82",    "\x80",     "\xC0\xAF",
                                        "\xED\xA0\x80x", "\xF0\x9F\x98", "\xFF\xFE", "ok\xED\x95\x9C\xEA"};
  std::string script = "for h in [";
  // Passed as hex, since the raw bytes are not valid text for a script.
  for (const std::string& s : inputs) script += "'" + ToHex(s) + "',";
  script +=
      "]:\n    t = bytes.fromhex(h).decode('utf-8', 'replace')\n"
      "    print(t.encode('utf-16-le').hex(), t.encode('cp949', 'replace').hex())\n";
  const auto rows = test::PythonRows(script);
  ASSERT_EQ(rows.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 2u);
    EXPECT_EQ(Encoding::UTF8()->GetWideString(Bytes(inputs[i])), FromUtf16LeHex(rows[i][0]))
        << ToHex(inputs[i]);
    EXPECT_EQ(ToHex(Encoding::UTF8()->GetAnsiString(Bytes(inputs[i]))), rows[i][1]) << ToHex(inputs[i]);
    EXPECT_EQ(ToHex(Encoding::UTF8()->AnsiFromBytes(inputs[i])), rows[i][1]) << ToHex(inputs[i]);
    const auto n = static_cast<Integer>(inputs[i].size());
    EXPECT_EQ(Encoding::UTF8()->GetWideStringRange(Bytes(inputs[i]), 0, n), FromUtf16LeHex(rows[i][0]));
  }
}

TEST(EncodingBadInput, InvalidCodePageBytesReadAsQuestionMarks) {
  struct Case {
    const char* bytes;
    const char16_t* text;
  } const cases[] = {
      {"\xFF"
       "A",
       u"?A"},
      {"A\x81", u"A?"},              // lead byte at the end
      {"\xC7\xD1\x80", u"\uD55C?"},  // 한, then a lone byte
      {"\xC9\xA1", u"\uE000"},       // user-defined area
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoding::Default()->GetWideString(Bytes(c.bytes)), c.text) << ToHex(c.bytes);
    // The same replacement has to happen when malformed 8-bit text is the source: it becomes "?"
    // before the UTF-8 bytes are made.
    EXPECT_EQ(Encoding::UTF8()->GetWideString(Encoding::UTF8()->GetBytesOfString(c.bytes)), c.text)
        << ToHex(c.bytes);
    TBytes out(4);
    // One character is two bytes in UTF-16; the rest of the buffer stays zero, so only the first
    // character is compared.
    EXPECT_EQ(Encoding::Unicode()->GetBytesOfStringRange(c.bytes, 1, 0, out, 1), 2);
    EXPECT_EQ(Encoding::Unicode()->GetWideString(out).substr(0, 1), WideString(c.text).substr(0, 1));
  }
}

// For text that is stored a character the encoding has no form of is refused by name, where the
// plain forms write '?'; what the encoding holds (949's user-defined area included) goes as usual.
TEST(EncodingExact, ACharacterWithoutAFormIsRefusedByName) {
  Encoding* euckr = Encoding::GetEncoding(51949);
  ASSERT_NE(euckr, nullptr);
  const String uhcOnly = "\x8C\x63";  // U+B620, in code page 949 but not in EUC-KR
  // The two-byte character becomes a single "?", 3f, after the "a", 61.
  EXPECT_EQ(Hex(euckr->GetBytesOfString("a" + uhcOnly)), "613f");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { euckr->GetExactBytesOfString("a" + uhcOnly); }),
            "The character '" + uhcOnly + "' (U+B620) has no form in code page 51949");
  EXPECT_EQ(Hex(euckr->GetExactBytesOfString("\xC7\xD1\xB1\xDB")), "c7d1b1db");
  // A character the 8-bit text cannot show is named by its code alone; a pair is one character.
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { euckr->GetExactBytesOfWideString(u"x\U0001F600"); }),
            "The character (U+1F600) has no form in code page 51949");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { Encoding::Default()->GetExactBytesOfWideString(u"\u00E9"); }),
            "The character (U+00E9) has no form in code page 949");
  EXPECT_EQ(Hex(Encoding::Default()->GetExactBytesOfWideString(u"\uE000\uD55C")), "c9a1c7d1");
  // The ANSI text passes as it is; UTF-8 and UTF-16 hold every character.
  EXPECT_EQ(Hex(Encoding::Default()->GetExactBytesOfString(uhcOnly)), "8c63");
  EXPECT_EQ(Hex(Encoding::UTF8()->GetExactBytesOfString(uhcOnly)), "eb98a0");
  EXPECT_EQ(Hex(Encoding::Unicode()->GetExactBytesOfWideString(u"\U0001F600")), "3dd800de");
  // The same bytes held in a string, for ASCII, mixed and refused text alike.
  for (Encoding* encoding : {Encoding::UTF8(), Encoding::Default(), euckr, Encoding::Unicode()}) {
    for (const String& text : {String("plain ascii"), String(), "\xC7\xD1 and " + uhcOnly}) {
      // Only the mixed text contains the character that EUC-KR lacks; the ASCII and the empty text
      // go on to the comparison.
      if (encoding == euckr && text.find(uhcOnly) != String::npos) {
        EXPECT_THROW(encoding->ExactBytesOfText(text), EConvertError);
        continue;
      }
      const TBytes bytes = encoding->GetExactBytesOfString(text);
      // Built from iterators because UTF-16 bytes contain zeros, "p" being 70 00, and a C string
      // would end at the first.
      EXPECT_EQ(encoding->ExactBytesOfText(text), String(bytes.begin(), bytes.end())) << text;
    }
  }
}

}  // namespace
}  // namespace halvoy
