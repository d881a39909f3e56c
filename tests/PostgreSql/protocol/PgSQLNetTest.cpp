#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Common/base/Encoding.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "platform/rtl/CodePage.h"
#include "tests/PostgreSql/PgFakeVio.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::Be16;
using test::Be32;
using test::TPgFakeVio;

struct NetFixture : ::testing::Test {
  TOwned<TPgSQLNet> net = MakeOwned<TPgSQLNet>();
  TPgFakeVio* vio = nullptr;
  void SetUp() override {
    auto owned = MakeOwned<TPgFakeVio>();
    vio = owned.get();
    net->SetVio(std::move(owned));
  }
  std::string Written() const {
    return std::string(net->WriteBufferBytes().begin(), net->WriteBufferBytes().end());
  }
};

TEST_F(NetFixture, WritersAreBigEndian) {
  net->WriteByte(0x7F);
  net->WriteInt16(-2);
  net->WriteWord(0x1234);
  net->WriteInt32(-5);
  net->WriteUInt32(0xA1B2C3D4u);
  net->WriteInt64(0x0102030405060708LL);
  net->WriteDouble(1.0);
  net->WriteSingle(-2.0f);
  const std::string expected = std::string("\x7F\xFF\xFE\x12\x34\xFF\xFF\xFF\xFB\xA1\xB2\xC3\xD4", 13) +
                               std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) +
                               std::string("\x3F\xF0\0\0\0\0\0\0", 8) + std::string("\xC0\0\0\0", 4);
  EXPECT_EQ(Written(), expected);
}

TEST_F(NetFixture, CStringsAndNestedLengths) {
  net->WriteCString("");
  EXPECT_EQ(Written(), std::string(1, '\0'));
  net->ClearWriteBuffer();

  // An empty message counts only its length; nested lengths are patched innermost first.
  net->BeginMessageLength();
  net->EndMessageLength(true);
  EXPECT_EQ(Written(), Be32(4));
  net->ClearWriteBuffer();

  net->WriteMessageType('B');
  net->BeginMessageLength();
  net->WriteCString("ab");
  net->BeginMessageLength();
  net->WriteInt16(1);
  net->EndMessageLength(false);
  net->WriteByte(9);
  net->EndMessageLength(true);
  EXPECT_EQ(Written(), "B" + Be32(4 + 3 + 4 + 2 + 1) + std::string("ab\0", 3) + Be32(2) + Be16(1) + "\x09");

  EXPECT_TRUE(net->Flush());
  EXPECT_EQ(net->GetWriteBufferSize(), 0);
  EXPECT_FALSE(net->Flush());
  EXPECT_EQ(vio->Sent().size(), 1u + 4 + 3 + 4 + 2 + 1);
}

TEST_F(NetFixture, ValuesSplitAcrossRefillsAreReadWhole) {
  // Every value is cut at an awkward place: one byte per read.
  vio->AddChunked(Be32(0xDEADBEEF) + Be16(0xFFFE) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) +
                      std::string("hello\0world", 11) + "tail",
                  1);
  EXPECT_EQ(net->ReadUInt32(), 0xDEADBEEFu);
  EXPECT_EQ(net->ReadInt16(), -2);
  EXPECT_EQ(net->ReadInt64(), 0x0102030405060708LL);
  EXPECT_EQ(net->ReadString(), "hello");
  EXPECT_EQ(net->ReadStringLen(3), "wor");
  net->Skip(2);
  char buffer[5];
  net->ReadBytes(buffer, 0, 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
}

TEST_F(NetFixture, LengthStraddlingTheBufferEndAfterAFullBuffer) {
  // The first read fills the whole 64 KB buffer and ends in the middle of a length field.
  std::string first(TPgSQLNet::kReadBufferSize - 2, 'x');
  const std::string length = Be32(70000);
  vio->AddChunk(first + length.substr(0, 2));
  vio->AddChunk(length.substr(2) + "z");
  net->Skip(first.size());
  EXPECT_EQ(net->ReadInt32(), 70000);
  EXPECT_EQ(net->ReadByte(), 'z');
}

TEST_F(NetFixture, ZeroTerminatedFieldLongerThanTheBufferIsReadWhole) {
  // A notice text of 70,000 bytes: read whole, its zero consumed, the next byte in step.
  const std::string text(70000, 'x');
  vio->AddChunked(text + std::string(1, '\0') + "Z", 4000);
  EXPECT_EQ(net->ReadString(), text);
  EXPECT_EQ(net->ReadMessageType(), 'Z');
}

// A field's zero byte counts only within its message: none at all, or one past the message's end
// that the buffer holds already, is a field too long.
TEST(PgSQLNet, ZeroTerminatedFieldStopsAtTheMessageEnd) {
  for (const std::string& chunk : {std::string("abcdef", 6), std::string("abcdef\0gh\0", 10)}) {
    SCOPED_TRACE(chunk.size());
    const TOwned<TPgSQLNet> net = MakeOwned<TPgSQLNet>();
    auto vio = MakeOwned<TPgFakeVio>();
    vio->AddChunk(chunk);
    net->SetVio(std::move(vio));
    net->SetReadLimit(net->ReadOffset() + 4);
    EXPECT_EQ(test::RaisedMessage<EPgError>([&] { net->ReadString(); }),
              "Server message field longer than its message");
  }
}

TEST_F(NetFixture, ZeroTerminatedFieldInTheBufferReadsUpToItsZero) {
  vio->AddChunk(std::string("abc\0d\xED\x99\x98\0", 10));
  net->SetReadLimit(net->ReadOffset() + 10);
  EXPECT_EQ(net->ReadString(), "abc");
  EXPECT_EQ(net->ReadByte(), 'd');
}

// Zero-terminated fields read alike whether the buffer holds them whole or a read cuts them at
// any byte: plain, empty, Korean in UTF-8 and in 949, with the message's limit at its end.
TEST(PgSQLNet, ZeroTerminatedFieldsCutAtEveryByteReadAlike) {
  const std::vector<std::string> fields = {"name", "", "\xED\x99\x98\xEC\x9E\x90", "\xC8\xAF", "tag 1"};
  std::string message;
  for (const std::string& field : fields) message += field + '\0';
  for (Encoding* encoding : {Encoding::UTF8(), Encoding::Default()}) {
    std::vector<String> expected;
    for (const std::string& field : fields)
      expected.push_back(DecodeText(encoding, reinterpret_cast<const Byte*>(field.data()),
                                    static_cast<Integer>(field.size())));
    for (std::size_t cut = 0; cut < message.size(); ++cut) {
      SCOPED_TRACE(testing::Message()
                   << (encoding == Encoding::UTF8() ? "UTF-8" : "default") << " cut " << cut);
      const TOwned<TPgSQLNet> net = MakeOwned<TPgSQLNet>();
      net->SetClientEncoding(encoding);
      auto vio = MakeOwned<TPgFakeVio>();
      if (cut > 0) vio->AddChunk(message.substr(0, cut));
      vio->AddChunk(message.substr(cut));
      net->SetVio(std::move(vio));
      net->SetReadLimit(static_cast<Int64>(message.size()));
      std::vector<String> read;
      for (std::size_t i = 0; i < expected.size(); ++i) read.push_back(net->ReadString());
      EXPECT_EQ(read, expected);
      EXPECT_EQ(net->ReadOffset(), static_cast<Int64>(message.size()));
    }
  }
}

TEST_F(NetFixture, ExplicitLengthStopsAtZeroWithoutConsumingIt) {
  vio->AddChunk(std::string("ab\0cd", 5));
  Integer length = 5;
  net->ReadBytesUntilZero(length);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(net->ReadByte(), 0);
}

TEST_F(NetFixture, PeerCloseRaisesFatal) {
  vio->AddChunk("a");
  net->ReadByte();
  try {
    net->ReadByte();
    FAIL() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Severity(), psFatal);
    EXPECT_TRUE(e.IsFatalError());
    EXPECT_EQ(e.Message(), "Connection closed by the server");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
}

TEST(PgSQLNet, WithoutTransportWritesGoNowhereAndReadsRaise) {
  auto net = MakeOwned<TPgSQLNet>();
  net->WriteInt32(1);
  EXPECT_TRUE(net->Flush());
  EXPECT_EQ(net->GetWriteBufferSize(), 0);
  EXPECT_THROW(net->ReadByte(), EPgError);
}

TEST_F(NetFixture, ProviderForwardsToTheNet) {
  vio->AddChunk(Be32(7) + std::string("ok\0", 3));
  TPgNetBufferProvider provider(net.get());
  EXPECT_EQ(provider.ReadInt32(), 7);
  EXPECT_EQ(provider.ReadString(), "ok");
}

// Plain ASCII is bytes 1 to 127: a zero byte or one of 128 and more anywhere in a text of any
// length (the word steps, the overlapping last word, the byte loop) is told, and plain text is
// copied whole without a byte past it.
TEST(PgSQLNet, PlainAsciiIsToldAtEveryPlaceAndLength) {
  for (Integer length = 0; length <= 20; ++length) {
    std::vector<Byte> text(static_cast<std::size_t>(length));
    for (Integer i = 0; i < length; ++i) text[static_cast<std::size_t>(i)] = static_cast<Byte>('a' + i);
    std::vector<char> out(static_cast<std::size_t>(length) + 1, '#');
    EXPECT_TRUE(CopyPlainAscii(text.data(), length, out.data())) << length;
    EXPECT_TRUE(PlainAscii(text.data(), length)) << length;
    EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(length)),
              std::string(text.begin(), text.end()));
    EXPECT_EQ(out[static_cast<std::size_t>(length)], '#') << length;
    for (Integer at = 0; at < length; ++at) {
      for (const Byte bad : {Byte{0}, Byte{0x80}, Byte{0xFF}, Byte{0xEC}}) {
        std::vector<Byte> damaged = text;
        damaged[static_cast<std::size_t>(at)] = bad;
        EXPECT_FALSE(CopyPlainAscii(damaged.data(), length, out.data())) << length << " at " << at;
        EXPECT_FALSE(PlainAscii(damaged.data(), length)) << length << " at " << at;
      }
    }
    // The neighbours of the zero byte that a word's borrow reaches are plain all the same.
    for (const Byte edge : {Byte{1}, Byte{0x7F}}) {
      std::vector<Byte> plain(static_cast<std::size_t>(length), edge);
      EXPECT_TRUE(PlainAscii(plain.data(), length)) << length;
    }
  }
}

// A text is written as it is where UTF-8 or the ANSI code page is the client encoding and no byte
// is past ASCII; a zero byte is written as it is too. The word-at-a-time check and the byte rule
// agree at every place and length, and under another encoding nothing is written as it is.
TEST(PgSQLNet, SameBytesEncodedFollowsTheByteRule) {
  const std::pair<Encoding*, bool> encodings[] = {
      {Encoding::UTF8(), true}, {Encoding::Default(), true}, {Encoding::GetEncoding(51949), false}};
  for (const auto& [encoding, asciiAsItIs] : encodings) {
    const TOwned<TPgSQLNet> net = MakeOwned<TPgSQLNet>();
    net->SetClientEncoding(encoding);
    for (std::size_t length = 0; length <= 20; ++length) {
      std::string text(length, ' ');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i);
      EXPECT_EQ(net->SameBytesEncoded(text), asciiAsItIs) << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (const char other : {'\0', '\x7F', '\x80', '\xEC', '\xFF'}) {
          std::string changed = text;
          changed[at] = other;
          const bool byteRule = asciiAsItIs && static_cast<unsigned char>(other) < 0x80;
          EXPECT_EQ(net->SameBytesEncoded(changed), byteRule) << length << " at " << at << " " << int{other};
        }
      }
    }
  }
}

// A statement's text is written with its ASCII head as it is and the rest converted: the bytes (as
// an array or held in a string) are those of the whole text converted, wherever the first character past
// ASCII stands, and a text that cannot be converted is refused alike.
TEST(PgSQLNet, EncodedTextIsTheWholeTextConverted) {
  const String hangul = WideToAnsi(u"\uD658\uC790");
  const String accented = WideToAnsi(u"caf\u00E9");
  const String trailA = WideToAnsi(u"\uAC02");
  ASSERT_EQ(trailA, "\x81\x41");
  const std::vector<String> texts = {
      "",
      "SELECT 1",
      "select * from PATIENT WHERE PATIENT LIKE '" + hangul + "0042%' ORDER BY PATIENT",
      hangul + " first",
      hangul,
      "last " + hangul,
      "x" + accented + "y" + hangul + "z",
      // Characters whose second byte is an ASCII letter: the head ends before their first.
      "ab" + trailA + "cd" + trailA,
      trailA + "A",
      // A lead byte with nothing after it: refused or kept as the whole conversion does.
      "cut " + hangul.substr(0, 1),
      // A zero byte inside goes out as it is, before and after the head.
      std::string("a\0b", 3) + hangul,
      hangul + std::string("\0z", 2),
  };
  const auto outcome = [](const std::function<TBytes()>& convert) {
    try {
      const TBytes bytes = convert();
      return std::string(bytes.begin(), bytes.end());
    } catch (const Exception& e) {
      return "raised: " + e.Message();
    }
  };
  // EUC-KR lacks the extended Hangul: converted whole, with no ASCII head, and refused.
  const std::pair<const char*, Encoding*> encodings[] = {{"UTF-8", Encoding::UTF8()},
                                                         {"default", Encoding::Default()},
                                                         {"EUC-KR", Encoding::GetEncoding(51949)}};
  for (const auto& named : encodings) {
    Encoding* const encoding = named.second;
    const TOwned<TPgSQLNet> net = MakeOwned<TPgSQLNet>();
    net->SetClientEncoding(encoding);
    for (const String& text : texts) {
      SCOPED_TRACE(named.first + (": " + text));
      const std::string whole = outcome([&] { return encoding->GetExactBytesOfString(text); });
      EXPECT_EQ(outcome([&] { return net->EncodedText(text); }), whole);
      EXPECT_EQ(outcome([&] {
                  const String bytes = net->EncodedString(text);
                  return TBytes(bytes.begin(), bytes.end());
                }),
                whole);
    }
  }
}

}  // namespace
}  // namespace halvoy
