#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/protocol/PgSQLReadStream.h"
#include "platform/rtl/CodePage.h"
#include "tests/PostgreSql/PgScript.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::Be32;

std::string Pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed) % 251);
  return s;
}

// One column per row; collects the values.
struct TRows {
  std::vector<std::string> values;
  static void Keep(void* object, TPgBufferProvider& provider, Integer length, Integer, Integer, void*) {
    std::string value(length > 0 ? length : 0, '\0');
    provider.ReadBytes(value.data(), 0, static_cast<Integer>(value.size()));
    static_cast<TRows*>(object)->values.push_back(length < 0 ? "<null>" : value);
  }
};

TPgSQLStatement& OneColumn(TPgSQLStatement& statement) {
  statement.Fields.assign(1, TPgSQLItemDesc());
  return statement;
}

void WriteValue(TPgSQLReadStream& stream, const std::string& value) {
  const std::string length = Be32(static_cast<std::uint32_t>(value.size()));
  stream.WriteData(reinterpret_cast<const Byte*>(length.data()), 4);
  stream.WriteData(reinterpret_cast<const Byte*>(value.data()), static_cast<Integer>(value.size()));
}

TEST(PgReadStream, ValuesAcrossPagesAndBoundaries) {
  TPgSQLStatement statement;
  TPgSQLReadStream& stream = *OneColumn(statement).ReadStream;
  // A value longer than a page; then one ending exactly at a page end; then one on a new page.
  const std::string big = Pattern(200000, 1);
  const Integer filled = (4 + 200000) % TPgSQLReadStream::kPageDataSize;
  const std::string exact = Pattern(TPgSQLReadStream::kPageDataSize - filled - 4, 2);
  WriteValue(stream, big);
  WriteValue(stream, exact);
  stream.SetLastRow(true);
  TRows rows;
  EXPECT_EQ(stream.ReadRows(nullptr, 10, TRows::Keep, &rows, nullptr), 2);
  WriteValue(stream, "after the boundary");
  const Integer pages = stream.PageCount();
  EXPECT_EQ(stream.ReadRows(nullptr, 10, TRows::Keep, &rows, nullptr), 1);
  EXPECT_EQ(stream.PageCount(), pages);
  ASSERT_EQ(rows.values.size(), 3u);
  EXPECT_EQ(rows.values[0], big);
  EXPECT_EQ(rows.values[1], exact);
  EXPECT_EQ(rows.values[2], "after the boundary");
}

TEST(PgReadStream, FreedPagesNeverIncludeTheFirst) {
  TPgSQLStatement statement;
  TPgSQLReadStream& stream = *OneColumn(statement).ReadStream;
  stream.SetFreeReadPages(true);
  for (int i = 0; i < 5; ++i) WriteValue(stream, Pattern(50000, i));
  stream.SetLastRow(true);
  TRows rows;
  EXPECT_EQ(stream.ReadRows(nullptr, 5, TRows::Keep, &rows, nullptr), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows.values[i], Pattern(50000, i));
  ASSERT_GE(stream.PageCount(), 4);
  EXPECT_FALSE(stream.PageFreed(0));
  EXPECT_TRUE(stream.PageFreed(1));
  EXPECT_FALSE(stream.PageFreed(stream.PageCount() - 1));
  stream.Clear();
  EXPECT_EQ(stream.PageCount(), 1);
  EXPECT_FALSE(stream.HasData());
}

// Pages a clear or a read let go serve the next rows: what is read then is only what was written
// since, whether the stream frees its pages as it reads or keeps them until the clear.
TEST(PgReadStream, PagesServeAgainAfterAClear) {
  for (const bool freeRead : {false, true}) {
    SCOPED_TRACE(freeRead ? "pages freed as read" : "pages kept until the clear");
    TPgSQLStatement statement;
    TPgSQLReadStream& stream = *OneColumn(statement).ReadStream;
    stream.SetFreeReadPages(freeRead);
    for (int round = 0; round < 3; ++round) {
      const int count = 6 - round * 2;  // fewer pages each round: a kept page holds older bytes
      for (int i = 0; i < count; ++i) WriteValue(stream, Pattern(40000 + round * 1000, round * 10 + i));
      TRows rows;
      EXPECT_EQ(stream.ReadRows(nullptr, 100, TRows::Keep, &rows, nullptr), count);
      ASSERT_EQ(rows.values.size(), static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows.values[i], Pattern(40000 + round * 1000, round * 10 + i));
      EXPECT_FALSE(stream.HasData());
      stream.Clear();
      EXPECT_EQ(stream.PageCount(), 1);
    }
  }
}

// Takes each value that lies whole in the run and holds no zero byte (as a record set's row reader
// leaves text with one to the converters).
Integer TakeWholeValues(void*, const Byte* values, Integer size, Integer& column, Integer columns, Integer,
                        void*) {
  return test::WalkRowValues(values, size, column, columns, [](Integer, Integer length, const Byte* bytes) {
    return length <= 0 || std::memchr(bytes, 0, static_cast<std::size_t>(length)) == nullptr;
  });
}

// With a row reader or without: the row reader leaves what it cannot take to the value reader,
// which meets the same end.
TEST(PgReadStream, ValueCutShortRaisesInsteadOfWaiting) {
  for (const TPgReadRowProc rowReader : {TPgReadRowProc{nullptr}, &TakeWholeValues}) {
    SCOPED_TRACE(rowReader != nullptr ? "row reader" : "value reader");
    TPgSQLStatement statement;
    TPgSQLReadStream& stream = *OneColumn(statement).ReadStream;
    const std::string length = Be32(10);
    stream.WriteData(reinterpret_cast<const Byte*>(length.data()), 4);
    stream.WriteData(reinterpret_cast<const Byte*>("abc"), 3);
    stream.SetLastRow(true);
    TRows rows;
    EXPECT_EQ(test::RaisedMessage<EPgError>(
                  [&] { stream.ReadRows(nullptr, 1, TRows::Keep, &rows, nullptr, rowReader); }),
              "Row data ended before its values");
  }
}

// A text value that holds a zero byte stops the text reader early; the row reader notices that
// the value was not taken whole, as the direct path does, instead of reading the next length out
// of the rest of it.
TEST(PgReadStream, ValueNotTakenWholeRaises) {
  for (const TPgReadRowProc rowReader : {TPgReadRowProc{nullptr}, &TakeWholeValues}) {
    SCOPED_TRACE(rowReader != nullptr ? "row reader" : "value reader");
    TPgSQLStatement statement;
    TPgSQLReadStream& stream = *OneColumn(statement).ReadStream;
    WriteValue(stream, std::string("ab\0cd", 5));
    WriteValue(stream, "next");
    stream.SetLastRow(true);
    std::vector<std::string> texts;
    const auto readText = [](void* object, TPgBufferProvider& provider, Integer length, Integer, Integer,
                             void*) {
      static_cast<std::vector<std::string>*>(object)->push_back(provider.ReadStringLen(length));
    };
    EXPECT_EQ(test::RaisedMessage<EPgError>(
                  [&] { stream.ReadRows(nullptr, 5, readText, &texts, nullptr, rowReader); }),
              "Unexpected server response");
    EXPECT_EQ(texts, (std::vector<std::string>{"ab"}));
  }
}

// Text read through the stream a run at a time: a value that crosses a page end comes whole, with
// its length or up to its zero byte.
TEST(PgReadStream, TextAcrossAPageEnd) {
  TPgSQLStatement statement;
  TPgSQLReadStream& stream = *statement.ReadStream;
  const std::string filler(TPgSQLReadStream::kPageDataSize - 7, 'f');
  const std::string text = "a text that crosses the page end";
  const std::string wire = filler + text + text + std::string(1, '\0') + "z";
  stream.WriteData(reinterpret_cast<const Byte*>(wire.data()), static_cast<Integer>(wire.size()));
  stream.SetLastRow(true);
  TPgBufferProvider& provider = stream.Provider();
  std::string skipped(filler.size(), '\0');
  provider.ReadBytes(skipped.data(), 0, static_cast<Integer>(skipped.size()));
  EXPECT_EQ(provider.ReadStringLen(static_cast<Integer>(text.size())), text);
  EXPECT_EQ(provider.ReadString(), text);
  EXPECT_EQ(provider.ReadChar(), 'z');
  EXPECT_FALSE(stream.HasData());
}

TEST(PgReadStream, BothProvidersDecodeTextAlike) {
  // "증명서" in UTF-8 on the wire; the library's 8-bit text is code page 949.
  const std::string utf8 = "\xEC\xA6\x9D\xEB\xAA\x85\xEC\x84\x9C";
  const std::string cp949 = "\xC1\xF5\xB8\xED\xBC\xAD";
  const std::string wire = utf8 + std::string(1, '\0') + utf8 + utf8 + Be32(0x3FC00000) + Be32(7);

  TPgSQLStatement statement;
  TPgSQLReadStream& stream = *statement.ReadStream;
  stream.WriteData(reinterpret_cast<const Byte*>(wire.data()), static_cast<Integer>(wire.size()));
  stream.SetEncoding(true, nullptr);
  TPgSQLNet net;
  auto vio = MakeOwned<test::TPgFakeVio>();
  vio->AddChunked(wire, 3);
  net.SetVio(std::move(vio));
  net.SetUseUnicode(true);
  TPgNetBufferProvider fromNet(&net);

  for (TPgBufferProvider* provider : {static_cast<TPgBufferProvider*>(&fromNet), &stream.Provider()}) {
    EXPECT_EQ(provider->ReadString(), cp949);
    char text[16];
    EXPECT_EQ(provider->ReadStringToBuffer(text, 9, true), 6);
    EXPECT_EQ(std::string(text), cp949);
    WideChar wide[8];
    EXPECT_EQ(provider->ReadWideStringToBuffer(wide, 9, true), 6);
    EXPECT_EQ(WideString(wide), u"증명서");
    EXPECT_EQ(provider->ReadSingle(), 1.5f);
    EXPECT_EQ(provider->ReadInt32(), 7);
  }
}

TEST(PgReadStream, TextValuesReadAlikeWholeOrSplit) {
  // Plain ASCII is copied as it lies; anything else, 127/128 and the edges of the ASCII range
  // included, is decoded (text the code page's tables hold straight into the buffer, the rest by
  // the replacement rules). Each value is read whole from one buffer and split into 3-byte reads.
  const std::vector<std::string> values = {"", "A", "plain ascii 0123456789", std::string(1, '\x7F'),
                                           std::string(1, '\x80'), "\xEC\xA6\x9D\xEB\xAA\x85\xEC\x84\x9C",
                                           "\xED\x99\x98\xEC\x9E\x90"
                                           "0042",
                                           "ab\xC3\xA9"
                                           "cd",
                                           std::string(300, 'x') + "\xEC\xA6\x9D",
                                           // Korean, then what the code page's tables do not hold.
                                           "\xEC\xA6\x9D\xF0\x9F\x98\x80z", "\xEC\xA6\x9D\xC7\x85",
                                           "\xEC\xA6\x9D\xFF"
                                           "ab",
                                           "\xEC\xA6\x9D\xEC\xA6"};
  std::string wire;
  for (const std::string& value : values) wire += value + value;
  for (const bool unicode : {true, false}) {
    for (const std::size_t chunk : {wire.size(), std::size_t{3}}) {
      TPgSQLStatement statement;
      TPgSQLReadStream& stream = *statement.ReadStream;
      stream.WriteData(reinterpret_cast<const Byte*>(wire.data()), static_cast<Integer>(wire.size()));
      stream.SetEncoding(unicode, nullptr);
      TPgSQLNet net;
      auto vio = MakeOwned<test::TPgFakeVio>();
      vio->AddChunked(wire, chunk);
      net.SetVio(std::move(vio));
      net.SetUseUnicode(unicode);
      TPgNetBufferProvider fromNet(&net);
      for (TPgBufferProvider* provider : {static_cast<TPgBufferProvider*>(&fromNet), &stream.Provider()}) {
        for (const std::string& value : values) {
          SCOPED_TRACE(testing::Message() << unicode << " " << chunk << " \"" << value << "\"");
          const String expected = unicode ? Utf8ToAnsi(value) : value;
          const auto length = static_cast<Integer>(value.size());
          std::string buffer(value.size() + 1, '#');
          EXPECT_EQ(provider->ReadStringToBuffer(buffer.data(), length, true),
                    static_cast<Integer>(expected.size()));
          EXPECT_EQ(buffer.substr(0, expected.size() + 1), expected + std::string(1, '\0'));
          EXPECT_EQ(provider->ReadStringLen(length), expected);
        }
      }
    }
  }
}

// Rows that a scripted server sends after a fetch-all query, read ahead by the thread.
TEST(PgReadStream, ThreadReadsAheadAndAFailureReachesTheReader) {
  for (const bool fail : {false, true}) {
    auto protocol = MakeOwned<test::TTestProtocol>();
    test::TPgFakeVio* vio = protocol->AddFake();
    std::string reply = test::TextColumns({"v"});
    for (int i = 0; i < 30; ++i) reply += test::DataRow({Pattern(3000, i)});
    reply += fail ? test::ServerError('E', "ERROR", "22012", "division by zero") + test::Ready()
                  : test::Complete("SELECT 30") + test::Ready();
    vio->AddChunk(test::SessionStart() + test::VersionReply());
    vio->AddChunked(reply, 5000);
    protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
    TPgSQLStatement statement;
    protocol->ExecuteSimpleQuery(statement, "select v", 0);
    ASSERT_EQ(protocol->State(), psFetching);
    TPgSQLReadStream& stream = *statement.ReadStream;
    protocol->Reader()->StartReading(&stream);
    TRows rows;
    if (fail) {
      EXPECT_EQ(test::RaisedMessage<EPgError>(
                    [&] { stream.ReadRows(protocol.get(), 100, TRows::Keep, &rows, nullptr); }),
                "division by zero");
      EXPECT_TRUE(stream.LastRow());
      EXPECT_LE(rows.values.size(), 30u);
    } else {
      EXPECT_EQ(stream.ReadRows(protocol.get(), 100, TRows::Keep, &rows, nullptr), 30);
    }
    for (std::size_t i = 0; i < rows.values.size(); ++i) EXPECT_EQ(rows.values[i], Pattern(3000, i));
    // The reader has stopped: the protocol lock can be taken.
    protocol->Lock();
    EXPECT_TRUE(protocol->Reader()->IsStopped());
    protocol->Unlock();
    EXPECT_EQ(protocol->State(), psReady);
  }
}

// The stream keeps the values without their messages, so a damaged row must be refused as it
// comes in; read later, it would shift every value after it.
TEST(PgReadStream, DamagedRowsAreRefusedOnTheWayIn) {
  struct Case {
    const char* what;
    std::string row;
  };
  const Case cases[] = {
      {"value past its row", "D" + Be32(4 + 2 + 4 + 3) + test::Be16(1) + Be32(100) + "abc"},
      {"value one byte past its row", "D" + Be32(4 + 2 + 4 + 3) + test::Be16(1) + Be32(4) + "abc"},
      {"length cut short", "D" + Be32(4 + 2 + 2) + test::Be16(1) + std::string(2, '\0')},
      {"length below -1", "D" + Be32(4 + 2 + 4) + test::Be16(1) + Be32(0xFFFFFFFE)},
      {"more columns than described", test::DataRow({"a", "b"})},
      {"fewer columns than described", "D" + Be32(4 + 2) + test::Be16(0)},
      // Rows past the size copied whole are checked value by value as they are written.
      {"long value past its row",
       "D" + Be32(4 + 2 + 4 + 20000) + test::Be16(1) + Be32(30000) + std::string(20000, 'x')},
      {"long row, length below -1",
       "D" + Be32(4 + 2 + 4 + 20000) + test::Be16(1) + Be32(0xFFFFFFFE) + std::string(20000, 'x')},
  };
  for (const Case& c : cases) {
    auto protocol = MakeOwned<test::TTestProtocol>();
    test::TPgFakeVio* vio = protocol->AddFake();
    vio->AddChunk(test::SessionStart() + test::VersionReply());
    vio->AddChunk(test::TextColumns({"v"}) + test::DataRow({"first"}) + c.row + test::DataRow({"last"}) +
                  test::Complete("SELECT 3") + test::Ready());
    protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
    TPgSQLStatement statement;
    protocol->ExecuteSimpleQuery(statement, "select v", 0);
    TPgSQLReadStream& stream = *statement.ReadStream;
    try {
      stream.PrefetchAll(*protocol);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Message(), "Unexpected server response") << c.what;
      EXPECT_TRUE(e.IsFatalError()) << c.what;
    }
    EXPECT_TRUE(stream.LastRow()) << c.what;
  }
  // Extra bytes after the last value are passed over, as on the direct path; NULL keeps its mark,
  // an empty value its emptiness, and a value that ends its row exactly is whole.
  auto protocol = MakeOwned<test::TTestProtocol>();
  test::TPgFakeVio* vio = protocol->AddFake();
  vio->AddChunk(test::SessionStart() + test::VersionReply());
  vio->AddChunk(test::TextColumns({"v"}) + "D" + Be32(4 + 2 + 4 + 2 + 3) + test::Be16(1) + Be32(2) + "ok" +
                "xyz" + "D" + Be32(4 + 2 + 4) + test::Be16(1) + Be32(0xFFFFFFFF) + "D" + Be32(4 + 2 + 4) +
                test::Be16(1) + Be32(0) + "D" + Be32(4 + 2 + 4 + 3) + test::Be16(1) + Be32(3) + "end" +
                test::Complete("SELECT 4") + test::Ready());
  protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "select v", 0);
  EXPECT_EQ(statement.ReadStream->PrefetchAll(*protocol), 4);
  TRows rows;
  EXPECT_EQ(statement.ReadStream->ReadRows(nullptr, 10, TRows::Keep, &rows, nullptr), 4);
  EXPECT_EQ(rows.values, (std::vector<std::string>{"ok", "<null>", "", "end"}));
  EXPECT_EQ(protocol->State(), psReady);
}

// "row:column=value"; a long value by its size, first byte and last.
std::string Entry(Integer row, Integer column, const std::string& value) {
  const std::string shown =
      value.size() <= 20 ? value
                         : std::to_string(value.size()) + " bytes " + value.front() + ".." + value.back();
  return std::to_string(row) + ":" + std::to_string(column) + "=" + shown;
}

// Rows read back with a row reader, which takes what lies in one run of a page and leaves the rest
// (and values beginning with "!") to the value reader: every value comes once, in
// order, as the value reader alone reads it, wherever the rows lie: a row ending at a page's end,
// a value or a value's length split by one, a value longer than a page, NULLs and empty values.
TEST(PgReadStream, RowReaderTakesRowsWhereverTheyLieInThePages) {
  struct TSeen {
    std::vector<std::string> values;  // "row:column=value", in the order read
    Integer byRowReader = 0;
    Integer otherColumns = 0;  // calls told another column count than the rows'
    static void Value(void* object, TPgBufferProvider& provider, Integer length, Integer column, Integer row,
                      void*) {
      std::string value(static_cast<std::size_t>(std::max(length, 0)), '\0');
      provider.ReadBytes(value.data(), 0, static_cast<Integer>(value.size()));
      static_cast<TSeen*>(object)->values.push_back(Entry(row, column, length < 0 ? "<null>" : value));
    }
    static Integer Row(void* object, const Byte* values, Integer size, Integer& column, Integer columns,
                       Integer row, void*) {
      auto* seen = static_cast<TSeen*>(object);
      if (columns != 4) ++seen->otherColumns;
      return test::WalkRowValues(
          values, size, column, columns, [&](Integer at, Integer length, const Byte* b) {
            const auto* bytes = reinterpret_cast<const char*>(b);
            if (length > 0 && bytes[0] == '!') return false;
            seen->values.push_back(
                Entry(row, at, length < 0 ? "<null>" : std::string(bytes, static_cast<std::size_t>(length))));
            ++seen->byRowReader;
            return true;
          });
    }
  };
  constexpr Integer kPage = TPgSQLReadStream::kPageDataSize;
  const auto fill = [](Integer size, char c) { return std::string(static_cast<std::size_t>(size), c); };
  // Offsets in the stream's pages: each value takes its 4-byte length and its bytes.
  const std::vector<std::vector<std::string>> rows = {
      // Ends exactly at the first page's end.
      {fill(kPage - 4 - 3 * 5, 'a'), "b", "c", "d"},
      // The second value's bytes split by the page end: 6 bytes here, 14 on the next page.
      {fill(kPage - 4 - 10, 'e'), "0123456789abcdefghij", "f", "g"},
      // Starts at 24 of the third page.
      {"<null>", "", "!left", ""},
      // Starts at 45: the second value's length split by the page end, two bytes on each side.
      {fill(kPage - 45 - 4 - 2, 'h'), "i", "j", "k"},
      // Longer than a page from its first value on.
      {fill(100000, 'l'), "<null>", "m", "n"},
      {"o", "p", "<null>", "q"},
  };
  std::string reply = test::TextColumns({"c0", "c1", "c2", "c3"});
  std::vector<std::string> expected;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string body = test::Be16(4);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& value = rows[r][c];
      body += value == "<null>" ? Be32(0xFFFFFFFF) : Be32(static_cast<std::uint32_t>(value.size())) + value;
      // Rows are counted from each read's first: two rows are read at a time.
      expected.push_back(Entry(static_cast<Integer>(r % 2), static_cast<Integer>(c), value));
    }
    reply += test::Msg('D', body);
  }
  reply += test::Complete("SELECT 6") + test::Ready();
  for (const bool rowReader : {false, true}) {
    SCOPED_TRACE(rowReader ? "row reader" : "value reader");
    auto protocol = MakeOwned<test::TTestProtocol>();
    test::TPgFakeVio* vio = protocol->AddFake();
    vio->AddChunk(test::SessionStart() + test::VersionReply());
    vio->AddChunk(reply);
    protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
    TPgSQLStatement statement;
    protocol->ExecuteSimpleQuery(statement, "select", 0);
    TPgSQLReadStream& stream = *statement.ReadStream;
    ASSERT_EQ(stream.PrefetchAll(*protocol), 6);
    TSeen seen;
    // Two rows at a time: a read picks up where the last one left its page.
    Integer read = 0;
    for (Integer n = 1; n > 0; read += n)
      n = stream.ReadRows(nullptr, 2, &TSeen::Value, &seen, nullptr, rowReader ? &TSeen::Row : nullptr);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(seen.values, expected);
    EXPECT_FALSE(stream.HasRows());
    EXPECT_EQ(seen.otherColumns, 0);
    // What lies in a row's first run: all of the row that ends at the page's end and of the last
    // one, the first value of those split later, the values before "!left"; none of the long row.
    if (rowReader) EXPECT_EQ(seen.byRowReader, 4 + 1 + 2 + 1 + 0 + 4);
  }
}

// Rows of no columns take no bytes: a row reader is not asked for them, and each is a row.
TEST(PgReadStream, RowsOfNoColumnsWithARowReader) {
  auto protocol = MakeOwned<test::TTestProtocol>();
  test::TPgFakeVio* vio = protocol->AddFake();
  vio->AddChunk(test::SessionStart() + test::VersionReply());
  vio->AddChunk(test::TextColumns({}) + test::DataRow({}) + test::DataRow({}) + test::DataRow({}) +
                test::Complete("SELECT 3") + test::Ready());
  protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "select", 0);
  TPgSQLReadStream& stream = *statement.ReadStream;
  ASSERT_EQ(stream.PrefetchAll(*protocol), 3);
  Integer asked = 0;
  const auto row = [](void* object, const Byte*, Integer, Integer&, Integer, Integer, void*) -> Integer {
    ++*static_cast<Integer*>(object);
    return 0;
  };
  const auto value = [](void* object, TPgBufferProvider&, Integer, Integer, Integer, void*) {
    ++*static_cast<Integer*>(object);
  };
  EXPECT_EQ(stream.ReadRows(nullptr, 10, value, &asked, nullptr, row), 3);
  EXPECT_EQ(asked, 0);
}

TEST(PgReadStream, ResetStopsTheThreadFirst) {
  auto protocol = MakeOwned<test::TTestProtocol>();
  test::TPgFakeVio* vio = protocol->AddFake();
  std::string reply = test::TextColumns({"v"});
  for (int i = 0; i < 200; ++i) reply += test::DataRow({Pattern(1000, i)});
  vio->AddChunk(test::SessionStart() + test::VersionReply());
  vio->AddChunked(reply + test::Complete("SELECT 200") + test::Ready(), 700);
  protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "select v", 0);
  protocol->Reader()->StartReading(&*statement.ReadStream);
  statement.ReadStream->Reset(protocol.get());
  EXPECT_TRUE(protocol->Reader()->IsStopped());
  EXPECT_FALSE(statement.ReadStream->HasData());
  // The rest of the reply is still the protocol's to read, row by row, in step; on a busy machine
  // the reader may have taken the whole reply before the reset, leaving the protocol ready.
  if (protocol->State() != psFetching) {
    EXPECT_EQ(protocol->State(), psReady);
    return;
  }
  TRows rows;
  Integer read = 0;
  while (protocol->State() == psFetching)
    read = protocol->FetchRows(statement, read + 50, TRows::Keep, &rows, nullptr, read);
  ASSERT_FALSE(rows.values.empty());
  EXPECT_EQ(rows.values.back(), Pattern(1000, 199));
}

// Left alone, the thread reads a long reply whole into the stream and stops by itself at the
// last row; a statement that needs the session (the protocol lock) while the thread is still
// reading waits for the rest of the reply. Either way every row is there once, in order.
TEST(PgReadStream, ThreadReadsTheWholeReplyAndStops) {
  constexpr int kRows = 120;
  constexpr std::size_t kWidth = 60000;  // about a page a row
  for (const bool lockFirst : {false, true}) {
    SCOPED_TRACE(lockFirst ? "the lock waits for the reply" : "the thread stops by itself");
    auto protocol = MakeOwned<test::TTestProtocol>();
    test::TPgFakeVio* vio = protocol->AddFake();
    std::string reply = test::TextColumns({"v"});
    for (int i = 0; i < kRows; ++i) reply += test::DataRow({Pattern(kWidth, i)});
    vio->AddChunk(test::SessionStart() + test::VersionReply());
    vio->AddChunked(reply + test::Complete("SELECT 120") + test::Ready(), 100000);
    protocol->Connect("fake", 5432, 5, "db", "u", "p", "", ivIPv4);
    TPgSQLStatement statement;
    protocol->ExecuteSimpleQuery(statement, "select v", 0);
    TPgSQLReadStream& stream = *statement.ReadStream;
    stream.SetFreeReadPages(true);
    protocol->Reader()->StartReading(&stream);
    if (lockFirst) {
      protocol->Lock();
      EXPECT_TRUE(protocol->Reader()->IsStopped());
      EXPECT_EQ(protocol->State(), psReady);
      protocol->Unlock();
    } else {
      for (int wait = 0; wait < 1000 && !protocol->Reader()->IsStopped(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(protocol->Reader()->IsStopped());
      EXPECT_EQ(protocol->State(), psReady);
      // Nothing was taken yet: the whole reply is held.
      EXPECT_GE(stream.PageCount(), static_cast<Integer>(kRows * kWidth / TPgSQLReadStream::kPageDataSize));
    }
    EXPECT_TRUE(stream.LastRow());
    TRows rows;
    EXPECT_EQ(stream.ReadRows(protocol.get(), 1000, TRows::Keep, &rows, nullptr), kRows);
    ASSERT_EQ(rows.values.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) EXPECT_EQ(rows.values[i], Pattern(kWidth, i)) << i;
    protocol->Lock();
    EXPECT_EQ(protocol->State(), psReady);
    protocol->Unlock();
  }
}

TEST(PgReadStream, LargeFetchAllFromTheServer) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  auto protocol = MakeOwned<test::TTestProtocol>();
  protocol->Connect(server.host, std::stoi(server.port), 15, server.database, server.super.user,
                    server.super.password, "", ivIPv4);
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement,
                               "select repeat(chr(65 + g % 26), 100000) from generate_series(0, 39) g", 0);
  protocol->Reader()->StartReading(&*statement.ReadStream);
  TRows rows;
  EXPECT_EQ(statement.ReadStream->ReadRows(protocol.get(), 1000, TRows::Keep, &rows, nullptr), 40);
  for (int g = 0; g < 40; ++g) EXPECT_EQ(rows.values[g], std::string(100000, static_cast<char>(65 + g % 26)));
  protocol->Lock();
  protocol->Unlock();
  TPgSQLResultSet check(protocol.get());
  check.ExecuteSQL("select 'in step'");
  EXPECT_EQ(check.GetValue(0, 0), "in step");
}

}  // namespace
}  // namespace halvoy
