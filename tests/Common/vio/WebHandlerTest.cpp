// The buffered web-connection handler over a scripted subclass whose raw reads hand out queued
// chunks and whose raw writes record what they take.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/Encoding.h"
#include "Common/vio/DalVio.h"
#include "Common/vio/DalWebHandler.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

class TScriptedHandler : public TDalWebHandler {
  HALVOY_CLASS(TScriptedHandler, TDalWebHandler)
 public:
  // Each raw read takes what it may of the first chunk; none left reads as the end.
  std::deque<std::string> chunks;
  std::vector<Integer> readRequests;
  // A raw write takes at most this many bytes; after writesLeft raw writes, none.
  Integer writeLimit = INT_MAX;
  Integer writesLeft = INT_MAX;
  std::string written;
  std::vector<Integer> writes;
  bool connected = true;
  // Whether the end of the stream raises while a line is awaited.
  bool raiseAtEnd = true;
  bool* freed = nullptr;

  ~TScriptedHandler() override {
    if (freed != nullptr) *freed = true;
  }
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override {
    const Integer n = writesLeft-- > 0 ? std::min(count, writeLimit) : 0;
    written.append(reinterpret_cast<const char*>(buffer + offset), static_cast<std::size_t>(n));
    writes.push_back(n);
    return n;
  }
  bool GetConnected() override { return connected; }
  void HandleReadEnd() override {
    if (raiseAtEnd) throw SocketException("closed by the peer");
  }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    readRequests.push_back(count);
    if (chunks.empty()) return 0;
    std::string& front = chunks.front();
    const std::size_t n = std::min(static_cast<std::size_t>(count), front.size());
    std::memcpy(buffer + offset, front.data(), n);
    front.erase(0, n);
    if (front.empty()) chunks.pop_front();
    return static_cast<Integer>(n);
  }
  Integer Unread() const { return ReadEnd() - ReadStart(); }
  std::string Pending() const {
    return std::string(reinterpret_cast<const char*>(WriteBuffer()),
                       static_cast<std::size_t>(WritePosition()));
  }
};

HALVOY_CLASS_IMPL(TScriptedHandler, TDalWebHandler)

// Holds the one reference a test takes.
struct THandler {
  TScriptedHandler* h = Create<TScriptedHandler>();
  ~THandler() { ReleaseShared(h); }
  TScriptedHandler* operator->() const { return h; }
};

std::string Pattern(std::size_t size, char seed = 'a') {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

const Byte* Data(const std::string& s) { return reinterpret_cast<const Byte*>(s.data()); }

TEST(WebHandler, ReadsLinesWhereverTheRawReadsSplitThem) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR and LF in two reads", {"HTTP/1.1 200 OK\r", "\nServer: x\r\n"}, {"HTTP/1.1 200 OK", "Server: x"}},
      {"a bare LF ends no line", {"a\nb\r\n"}, {"a\nb"}},
      {"a CR before CR LF stays", {"a\r\r\n"}, {"a\r"}},
      {"one byte per read", {"k", ":", " ", "v", "\r", "\n"}, {"k: v"}},
      {"empty lines", {"\r\n\r\nx\r\n"}, {"", "", "x"}},
      {"a CR ending the previous line is not reused", {"a\r\n", "\nb\r\n"}, {"a", "\nb"}},
  };
  for (const auto& c : cases) {
    THandler handler;
    handler->chunks.assign(c.chunks.begin(), c.chunks.end());
    for (const std::string& line : c.lines) EXPECT_EQ(handler->ReadLine(), line) << c.name;
    EXPECT_EQ(handler->Unread(), 0) << c.name;
  }
}

TEST(WebHandler, BytesAfterALineStayForTheNextRead) {
  THandler handler;
  handler->chunks = {"one\r\ntwo\r\nbody"};
  EXPECT_EQ(handler->ReadLine(), "one");
  EXPECT_EQ(handler->ReadLine(), "two");
  EXPECT_EQ(handler->readRequests.size(), 1u);
  EXPECT_TRUE(handler->WaitForData(0));
  Byte body[4];
  EXPECT_EQ(handler->Read(body, 0, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 4), "body");
  EXPECT_EQ(handler->readRequests.size(), 1u);
  EXPECT_FALSE(handler->WaitForData(0));
  EXPECT_EQ(handler->ReadStart(), 0);
  EXPECT_EQ(handler->ReadEnd(), 0);
}

TEST(WebHandler, LineDecodingEndAndCancellation) {
  {
    THandler handler;
    handler->chunks = {"\xED\x95\x9C\r\n"};
    EXPECT_EQ(handler->ReadLineEncoded(Encoding::UTF8(), nullptr), "\xC7\xD1");
  }
  {
    THandler handler;
    handler->connected = false;
    handler->chunks = {"x\r\n"};
    EXPECT_EQ(handler->ReadLine(), "");
    EXPECT_TRUE(handler->readRequests.empty());
  }
  {
    THandler handler;
    handler->chunks = {"no end"};
    EXPECT_EQ(RaisedMessage<SocketException>([&] { handler->ReadLine(); }), "closed by the peer");
    // What came stays buffered.
    EXPECT_EQ(handler->Unread(), 6);
    // An end that raises nothing gives an empty line and keeps the bytes too.
    handler->raiseAtEnd = false;
    EXPECT_EQ(handler->ReadLine(), "");
    EXPECT_EQ(handler->Unread(), 6);
    handler->chunks = {"\r\n"};
    EXPECT_EQ(handler->ReadLine(), "no end");
  }
  {
    THandler handler;
    handler->chunks = {"done\r\n", "x\r\n"};
    ASSERT_EQ(handler->FillReadBuffer(1, -1), 6);
    CancellationToken token;
    token.Cancel();
    // A line already at hand needs no raw read and no look at the token; the next one does.
    EXPECT_EQ(handler->ReadLine(&token), "done");
    EXPECT_EQ(RaisedMessage<Exception>([&] { handler->ReadLine(&token); }), "Operation canceled");
    EXPECT_EQ(handler->readRequests.size(), 2u);
  }
}

TEST(WebHandler, ALineMustEndWithinTheBufferCap) {
  const Integer cap = TDalWebHandler::kMaxLineBytes;
  {
    THandler handler;
    handler->chunks = {std::string(static_cast<std::size_t>(cap), 'x')};
    EXPECT_EQ(RaisedMessage<Exception>([&] { handler->ReadLine(); }), "Read string is too large to process");
    EXPECT_EQ(handler->ReadEnd(), cap);
  }
  {
    THandler handler;
    handler->chunks = {std::string(static_cast<std::size_t>(cap) - 2, 'x') + "\r\n"};
    EXPECT_EQ(handler->ReadLine().size(), static_cast<std::size_t>(cap) - 2);
    // Long lines take the buffer in steps: 100 reads of the free space.
    EXPECT_EQ(handler->readRequests.size(), 100u);
    handler->ClearReadBuffer();
    EXPECT_EQ(handler->ReadBufferLength(), TDalWebHandler::kReadBufferSize);
  }
}

TEST(WebHandler, ExactReadsHandOutTheBufferThenMakeOneRawRead) {
  const struct {
    const char* name;
    Integer count;
    std::string arriving;
    Integer expected;
    Integer rawRequest;  // the count the one raw read asks for
    Integer leftOver;
  } cases[] = {
      {"small: a buffer fill", 100, Pattern(200, 'A'), 100, TDalWebHandler::kReadBufferSize, 130},
      {"large: straight into the destination", 5000, Pattern(4970, 'A'), 5000, 4970, 0},
      {"large and short", 5000, Pattern(1000, 'A'), 1030, 4970, 0},
      {"the stream ended", 100, "", 30, TDalWebHandler::kReadBufferSize, 0},
  };
  for (const auto& c : cases) {
    THandler handler;
    const std::string buffered = Pattern(30);
    handler->chunks = {buffered};
    ASSERT_EQ(handler->FillReadBuffer(1, -1), 30) << c.name;
    if (!c.arriving.empty()) handler->chunks.push_back(c.arriving);
    handler->readRequests.clear();
    std::string got(static_cast<std::size_t>(c.count), '\0');
    EXPECT_EQ(handler->Read(reinterpret_cast<Byte*>(got.data()), 0, c.count), c.expected) << c.name;
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(c.expected)),
              (buffered + c.arriving).substr(0, static_cast<std::size_t>(c.expected)))
        << c.name;
    EXPECT_EQ(handler->readRequests, std::vector<Integer>{c.rawRequest}) << c.name;
    EXPECT_EQ(handler->Unread(), c.leftOver) << c.name;
  }
}

TEST(WebHandler, ReadWithoutDestinationSkips) {
  THandler handler;
  handler->chunks = {"skip me!keep"};
  EXPECT_EQ(handler->Read(nullptr, 0, 8), 8);
  EXPECT_EQ(handler->Unread(), 4);
  EXPECT_EQ(handler->ReadFromBuffer(nullptr, 0, 0), 0);
  EXPECT_EQ(handler->Unread(), 4);
}

TEST(WebHandler, FillReadBufferWaitsGrowsAndCompacts) {
  THandler handler;
  handler->chunks = {Pattern(40000)};
  // Nothing buffered: the base's wait says no, so no raw read.
  EXPECT_EQ(handler->FillReadBuffer(10, 0), 0);
  EXPECT_TRUE(handler->readRequests.empty());
  EXPECT_EQ(handler->FillReadBuffer(10, -1), TDalWebHandler::kReadBufferSize);
  // Enough unread: no read.
  EXPECT_EQ(handler->FillReadBuffer(100, 0), TDalWebHandler::kReadBufferSize);
  EXPECT_EQ(handler->readRequests.size(), 1u);
  // More wanted than the buffer has room for: it grows by one step.
  EXPECT_EQ(handler->FillReadBuffer(TDalWebHandler::kReadBufferSize + 1, 0), 40000);
  EXPECT_EQ(handler->ReadBufferLength(), 2 * TDalWebHandler::kReadBufferSize);
  EXPECT_EQ(handler->readRequests.back(), TDalWebHandler::kReadBufferSize);

  std::string head(33000, '\0');
  EXPECT_EQ(handler->ReadFromBuffer(reinterpret_cast<Byte*>(head.data()), 0, 33000), 33000);
  EXPECT_EQ(head, Pattern(40000).substr(0, 33000));
  // Past the first buffer size the rest moves to the front.
  EXPECT_EQ(handler->ReadStart(), 0);
  EXPECT_EQ(handler->ReadEnd(), 7000);
  std::string tail(7000, '\0');
  EXPECT_EQ(handler->Read(reinterpret_cast<Byte*>(tail.data()), 0, 7000), 7000);
  EXPECT_EQ(tail, Pattern(40000).substr(33000));
}

// -1 is the count an HTTP body read passes: what is buffered, or else what one raw read brings.
TEST(WebHandler, FillReadBufferWithoutACountTakesWhatComes) {
  THandler handler;
  handler->chunks = {"abc", "def"};
  EXPECT_EQ(handler->FillReadBuffer(-1, -1), 3);
  EXPECT_EQ(handler->FillReadBuffer(-1, 0), 3);
  EXPECT_EQ(handler->readRequests.size(), 1u);
  EXPECT_EQ(handler->Read(nullptr, 0, 3), 3);
  // Nothing buffered: the base's wait says no within a timeout.
  EXPECT_EQ(handler->FillReadBuffer(-1, 0), 0);
  EXPECT_EQ(handler->FillReadBuffer(-1, -1), 3);
  EXPECT_EQ(handler->readRequests.size(), 2u);
}

TEST(WebHandler, BufferedWritesGoOutIn16KBlocks) {
  const struct {
    const char* name;
    std::vector<std::size_t> writes;
    std::vector<Integer> raw;
    Integer pending;
  } cases[] = {
      {"a large first write goes straight out", {20000}, {20000}, 0},
      {"a full block at once goes straight out", {16384}, {16384}, 0},
      {"two halves fill a block", {10000, 10000}, {16384}, 3616},
      {"a large rest goes straight out", {10000, 30000}, {16384, 23616}, 0},
      {"a rest of 14336 goes straight out", {16384 - 100, 100 + 14336}, {16384, 14336}, 0},
      {"a rest below 14336 is kept", {16384 - 100, 100 + 14335}, {16384}, 14335},
      {"small writes gather", {100, 200, 300}, {}, 600},
  };
  for (const auto& c : cases) {
    THandler handler;
    handler->SetWriteBuffering(true);
    std::string all;
    for (std::size_t size : c.writes) {
      const std::string chunk = Pattern(size, static_cast<char>('a' + all.size() % 7));
      EXPECT_EQ(handler->Write(Data(chunk), 0, static_cast<Integer>(size)), static_cast<Integer>(size))
          << c.name;
      all += chunk;
    }
    EXPECT_EQ(handler->writes, c.raw) << c.name;
    EXPECT_EQ(handler->WritePosition(), c.pending) << c.name;
    // Nothing lost, nothing out of order.
    EXPECT_EQ(handler->written + handler->Pending(), all) << c.name;
  }
}

TEST(WebHandler, ShortRawWritesLoseNothing) {
  THandler handler;
  handler->writeLimit = 5000;
  // Without buffering the caller sees what the one raw write took.
  const std::string data = Pattern(40000);
  EXPECT_EQ(handler->Write(Data(data), 0, 12000), 5000);
  handler->written.clear();
  handler->writes.clear();

  handler->SetWriteBuffering(true);
  EXPECT_EQ(handler->Write(Data(data), 0, 20000), 20000);
  EXPECT_EQ(handler->Write(Data(data), 20000, 10000), 10000);
  EXPECT_EQ(handler->Write(Data(data), 30000, 10000), 10000);
  EXPECT_EQ(handler->written + handler->Pending(), data);
  EXPECT_EQ(handler->writes, (std::vector<Integer>{5000, 5000, 5000, 5000, 5000, 5000, 5000, 1384}));
  EXPECT_EQ(handler->WritePosition(), 3616);

  handler->writeLimit = 0;
  EXPECT_EQ(RaisedMessage<SocketException>([&] { handler->Write(Data(data), 0, 20000); }),
            "Error on data writing to the connection: no bytes were taken");
}

// A block flush that fails part-way keeps exactly what did not go out: the owner, sending what
// the write buffer holds, never sends a byte twice.
TEST(WebHandler, AFailedBlockFlushKeepsOnlyWhatDidNotGoOut) {
  THandler handler;
  handler->SetWriteBuffering(true);
  handler->writeLimit = 5000;
  handler->writesLeft = 1;
  const std::string data = Pattern(20000);
  EXPECT_EQ(handler->Write(Data(data), 0, 10000), 10000);
  EXPECT_EQ(RaisedMessage<SocketException>([&] { handler->Write(Data(data), 10000, 10000); }),
            "Error on data writing to the connection: no bytes were taken");
  EXPECT_EQ(handler->written, data.substr(0, 5000));
  EXPECT_EQ(handler->WritePosition(), TDalWebHandler::kWriteBufferSize - 5000);
  // The block, once and in order (compared whole: a mismatch would print 16 KB).
  EXPECT_TRUE(handler->written + handler->Pending() == data.substr(0, TDalWebHandler::kWriteBufferSize));
}

TEST(WebHandler, WriteLineEncodesAndEndsWithCRLF) {
  THandler handler;
  handler->WriteLine("GET / HTTP/1.1");
  handler->WriteLine("\xC7\xD1", Encoding::UTF8());
  handler->WriteLine("\xC7\xD1");
  EXPECT_EQ(handler->written, "GET / HTTP/1.1\r\n\xED\x95\x9C\r\n\xC7\xD1\r\n");
}

TEST(WebHandler, TheLastReleaseFreesIt) {
  bool freed = false;
  TScriptedHandler* handler = Create<TScriptedHandler>();
  handler->freed = &freed;
  EXPECT_EQ(handler->RefCount(), 1);
  handler->AddRef();
  handler->Release();
  EXPECT_FALSE(freed);
  EXPECT_EQ(handler->RefCount(), 1);
  handler->Release();
  EXPECT_TRUE(freed);
  ReleaseShared(nullptr);
}

}  // namespace
}  // namespace halvoy
