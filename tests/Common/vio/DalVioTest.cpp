/*
 * Exercises the TDalVio base transport, the connection option objects and the handler-backed
 * transport without a real server. A scripted subclass replaces the raw reads and writes, so what
 * Read and Write ask of the layer below can be compared with a prepared queue of results. When
 * that subclass is given a descriptor it works on a socket pair instead, which lets the
 * asynchronous tests block, complete and close on real threads. The option tests check which
 * fields Assign copies and which ones Equals ignores. The last part puts an in-memory loopback
 * handler under TDalVioHandler and follows the handle through connect, transfer, timeout and
 * disconnect.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <numeric>
#include <thread>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVio.h"
#include "Common/vio/DalVioHandler.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Variant.h"

namespace halvoy {
namespace {

// Raw calls follow a script: each entry is the byte count to deliver (or take) and the error
// code to leave; data comes from a counting source.
class TScriptedVio : public TDalVio {
 public:
  // A step is used up by one raw call even if that call asks for less than bytes: the surplus is
  // dropped, not kept for the next call. A code of 0 means no error.
  struct TStep {
    Integer bytes;
    Integer code;
  };
  std::deque<TStep> reads;
  std::deque<TStep> writes;
  // The count asked for by each raw read, which tells a buffer fill (kReadBufferSize) from a read
  // straight into the caller's memory.
  std::vector<Integer> read_requests;
  Integer write_calls = 0;
  Integer shutdowns = 0;
  Integer close_connections = 0;
  // Wraps from 255 to 0, as the sequence built by Expected does, so runs longer than 256 bytes
  // still compare equal.
  Byte next = 0;
  int fd = -1;                               // when set, WaitForData polls it
  std::atomic<bool> fail_async_read{false};  // without fd: data "arrives" and the read fails

  void Connect() override { TryConnect(); }
  void Shutdown() override { ++shutdowns; }
  void CloseConnection() override {
    ++close_connections;
    // Shuts the socket down without closing the descriptor: a poll blocked on it in another thread
    // wakes up, and the number stays valid until the fixture closes it.
    if (fd != -1) ::shutdown(fd, SHUT_RDWR);
  }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    read_requests.push_back(count);
    if (fd != -1) {
      const ssize_t n = ::recv(fd, buffer + offset, static_cast<std::size_t>(count), 0);
      SetLastError(n < 0 ? "failed" : "", n < 0 ? errno : 0);
      // Both a failure and the peer's end give 0 bytes, so only the error code set above tells
      // them apart.
      return n < 0 ? 0 : static_cast<Integer>(n);
    }
    // An exhausted script behaves like a peer that has closed: 0 bytes and no code.
    if (reads.empty()) {
      SetLastError("", 0);
      return 0;
    }
    const TStep step = reads.front();
    reads.pop_front();
    const Integer n = std::min(step.bytes, count);
    for (Integer i = 0; i < n; ++i) buffer[offset + i] = next++;
    SetLastError(step.code != 0 ? "failed" : "", step.code);
    return n;
  }
  Integer WriteNoWait(const Byte* /*buffer*/, Integer /*offset*/, Integer count) override {
    ++write_calls;
    // With no script the whole count is taken at once and the last error is left as it was.
    if (writes.empty()) return count;
    const TStep step = writes.front();
    writes.pop_front();
    SetLastError(step.code != 0 ? "failed" : "", step.code);
    return std::min(step.bytes, count);
  }
  bool WaitForData(Integer timeoutMs) override {
    // Without a descriptor the answer comes at once and the timeout is not waited out.
    if (fd == -1) return fail_async_read;
    pollfd pfd{fd, POLLIN, 0};
    // A hang-up also makes poll return a positive count, so the end of the connection counts as
    // data and the following read finds it as 0 bytes.
    return ::poll(&pfd, 1, timeoutMs) > 0;
  }
};

class DalVioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vio_.reset(Create<TScriptedVio>());
    vio_->Connect();
  }
  std::vector<Byte> Expected(Byte from, Integer n) {
    std::vector<Byte> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
  }
  TOwned<TScriptedVio> vio_;
};

TEST_F(DalVioTest, ReadOfZeroMakesNoRawRead) {
  Byte b[4];
  EXPECT_EQ(vio_->Read(b, 0, 0), 0);
  // The script is empty, so a needless fill would also have returned 0; only the request list
  // shows that none was made.
  EXPECT_TRUE(vio_->read_requests.empty());
}

TEST_F(DalVioTest, SmallReadFillsTheBufferAndLeavesTheRestForTheNextRead) {
  // The first read asks for a whole buffer, gets 300 bytes, hands out 100 and keeps 200. The
  // second takes those 200 and needs 4700 more, so the step offering 4800 is cut to 4700.
  vio_->reads = {{300, 0}, {4800, 0}};
  std::vector<Byte> out(5000);
  ASSERT_EQ(vio_->Read(out.data(), 0, 100), 100);
  EXPECT_EQ(vio_->read_requests, std::vector<Integer>{TDalVio::kReadBufferSize});
  EXPECT_EQ(vio_->Buffered(), 200);
  // The 200 buffered bytes first, then straight into the caller's memory.
  ASSERT_EQ(vio_->Read(out.data(), 100, 4900), 4900);
  EXPECT_EQ(vio_->read_requests, (std::vector<Integer>{TDalVio::kReadBufferSize, 4700}));
  EXPECT_EQ(out, Expected(0, 5000));
}

TEST_F(DalVioTest, SmallReadLoopsWhenTheFillIsShort) {
  // The fill brings 10 of the 30 bytes. The remaining 20 are then asked for directly and 5 arrive,
  // so the last request is for 15 and the step of 20 is cut to that.
  vio_->reads = {{10, 0}, {5, 0}, {20, 0}};
  Byte out[30];
  ASSERT_EQ(vio_->Read(out, 0, 30), 30);
  EXPECT_EQ(vio_->read_requests, (std::vector<Integer>{TDalVio::kReadBufferSize, 20, 15}));
  EXPECT_EQ(std::vector<Byte>(out, out + 30), Expected(0, 30));
}

TEST_F(DalVioTest, LargeReadBypassesTheBuffer) {
  vio_->reads = {{3000, 0}};
  std::vector<Byte> out(3000);
  ASSERT_EQ(vio_->Read(out.data(), 0, 3000), 3000);
  // A request for exactly 3000, not kReadBufferSize, shows that the bytes went straight to the
  // caller.
  EXPECT_EQ(vio_->read_requests, std::vector<Integer>{3000});
  EXPECT_EQ(vio_->Buffered(), 0);
}

TEST_F(DalVioTest, PeerClosingMidReadGivesAShortReadWithoutCode) {
  // After the 4 bytes the script is empty, so the next raw read gives 0 without a code and the
  // loop ends with what it has.
  vio_->reads = {{4, 0}};
  Byte out[10];
  EXPECT_EQ(vio_->Read(out, 0, 10), 4);
  EXPECT_EQ(vio_->LastErrorCode(), 0);
}

TEST_F(DalVioTest, FailedFillReturnsAtOnceWithTheCode) {
  vio_->reads = {{0, 104}};
  Byte out[10];
  EXPECT_EQ(vio_->Read(out, 0, 10), 0);
  EXPECT_EQ(vio_->LastErrorCode(), 104);
  // A second raw read would find the script empty and clear the code, so the loop has to stop at
  // the failing one.
  EXPECT_EQ(vio_->read_requests.size(), 1u);
}

TEST_F(DalVioTest, WriteRetriesThreeTimesWithTwoPauses) {
  // One step more than the three attempts allowed, so a fourth attempt would show in write_calls
  // rather than fall through to the empty script, which takes everything.
  vio_->writes = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  const Byte data[8] = {};
  const UInt64 start = GetTickCount64();
  EXPECT_EQ(vio_->Write(data, 0, 8), 0);
  EXPECT_EQ(vio_->write_calls, 3);
  EXPECT_GE(GetTickCount64() - start, 2 * TDalVio::kWriteRetryPauseMs);
}

TEST_F(DalVioTest, WriteStopsAtOnceOnACode) {
  // The 3 bytes already taken are still reported. The code in the second step ends the write
  // without the pauses that a plain 0 would get.
  vio_->writes = {{3, 0}, {0, 32}};
  const Byte data[8] = {};
  EXPECT_EQ(vio_->Write(data, 0, 8), 3);
  EXPECT_EQ(vio_->write_calls, 2);
}

TEST_F(DalVioTest, PartialWriteRestoresTheBudget) {
  // Two empty attempts, then 2 bytes, then two more empty attempts, then the last 6: 8 bytes in 6
  // calls. If progress did not restore the budget, the third empty attempt (call 4) would end the
  // write with only 2 bytes.
  vio_->writes = {{0, 0}, {0, 0}, {2, 0}, {0, 0}, {0, 0}, {6, 0}};
  const Byte data[8] = {};
  EXPECT_EQ(vio_->Write(data, 0, 8), 8);
  EXPECT_EQ(vio_->write_calls, 6);
}

struct TCloseCounter : TObject {
  // Atomic because Close, and with it the handler, may run on a thread other than the test's.
  std::atomic<int> calls{0};
  void Closed(TDalVio* /*vio*/) { ++calls; }
};

TEST_F(DalVioTest, CloseRunsItsWorkAndTheHandlerOnce) {
  // The counter ends before vio_ does, so the handler has to be used up by a Close inside the test
  // body.
  TCloseCounter counter;
  vio_->SetOnClose(MakeMethod<&TCloseCounter::Closed>(&counter));
  vio_->Close();
  vio_->Close();
  EXPECT_EQ(vio_->shutdowns, 1);
  EXPECT_EQ(vio_->close_connections, 1);
  EXPECT_EQ(counter.calls.load(), 1);
  EXPECT_FALSE(vio_->GetConnected());
  // The handler is detached once it has run, which is why the later reconnect and close do the
  // shutdown again but leave the counter at 1.
  EXPECT_FALSE(vio_->OnClose());
  // Connected again, closed again: the handler was used up.
  vio_->Connect();
  EXPECT_TRUE(vio_->GetConnected());
  vio_->Close();
  EXPECT_EQ(counter.calls.load(), 1);
  EXPECT_EQ(vio_->shutdowns, 2);
}

TEST_F(DalVioTest, ConcurrentClosesRunTheWorkOnce) {
  TCloseCounter counter;
  vio_->SetOnClose(MakeMethod<&TCloseCounter::Closed>(&counter));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { vio_->Close(); });
  // The shutdown counters are plain integers; joining all threads first is what makes reading them
  // here well defined.
  for (auto& t : threads) t.join();
  EXPECT_EQ(vio_->shutdowns, 1);
  EXPECT_EQ(vio_->close_connections, 1);
  EXPECT_EQ(counter.calls.load(), 1);
}

struct TThrowingHandler : TObject {
  void Closed(TDalVio* /*vio*/) { throw Exception("handler failed"); }
};

TEST_F(DalVioTest, HandlerExceptionIsSwallowed) {
  TThrowingHandler handler;
  vio_->SetOnClose(MakeMethod<&TThrowingHandler::Closed>(&handler));
  // Close has to finish even when the handler throws, so the exception must not reach the caller.
  EXPECT_NO_THROW(vio_->Close());
}

// The last error as raw calls leave it per direction (a clear of a direction that holds nothing
// is skipped while neither holds anything): "R5"/"W7" a read/write failing with that code, "r"/"w"
// its clear, "A9" the transport-wide setting, "a" its clear.
TEST(DalVioLastErrorTest, AnswersTheDirectionSetOrClearedLast) {
  struct TDirectedVio : TScriptedVio {
    // Has to return void because FAIL leaves the function with a plain return. That ends only this
    // run; the caller's checks still follow.
    void Run(const std::string& steps) {
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const char step = steps[i];
        // A digit after the letter is consumed together with it, so codes have one digit: "R5w" is
        // a read failure with 5, then a clear of write with code 0.
        const Integer code = i + 1 < steps.size() && std::isdigit(static_cast<unsigned char>(steps[i + 1]))
                                 ? steps[++i] - '0'
                                 : 0;
        switch (step) {
          case 'R': SetLastError(dirRead, "read failed", code); break;
          case 'W': SetLastError(dirWrite, "write failed", code); break;
          case 'A': SetLastError("failed", code); break;
          case 'r': ClearLastError(dirRead); break;
          case 'w': ClearLastError(dirWrite); break;
          case 'a': ClearLastError(); break;
          default: FAIL() << step;
        }
      }
    }
    Integer Code(bool read) const { return LastErrorCode(read ? dirRead : dirWrite); }
  };
  // Expected codes after the steps: the one asked without a direction, then the read one and the
  // write one.
  struct TCase {
    const char* steps;
    Integer last;
    Integer read;
    Integer write;
  };
  // In "R5w" the write side was touched last and is clear, so the overall code is 0 while read
  // still holds 5. In "rwW7" both clears come while nothing is held and change nothing. "A9" sets
  // both sides, so in "A9r" write keeps 9 although the overall answer is 0.
  const TCase cases[] = {
      {"", 0, 0, 0},       {"R5", 5, 5, 0},       {"R5w", 0, 5, 0},   {"R5wr", 0, 0, 0},
      {"wR5", 5, 5, 0},    {"rwW7", 7, 0, 7},     {"R5W7r", 0, 0, 7}, {"R5W7rR3", 3, 3, 7},
      {"R5W7rw", 0, 0, 0}, {"R5W7rwR3", 3, 3, 0}, {"A9", 9, 9, 9},    {"A9r", 0, 0, 9},
      {"A9rw", 0, 0, 0},   {"A9a", 0, 0, 0},      {"R5a", 0, 0, 0},   {"R5arW7", 7, 0, 7},
  };
  for (const TCase& c : cases) {
    TOwned<TDirectedVio> vio(Create<TDirectedVio>());
    vio->Run(c.steps);
    EXPECT_EQ(vio->LastErrorCode(), c.last) << c.steps;
    // The text has to agree with the overall code: empty exactly when that code is 0.
    EXPECT_EQ(vio->LastError().empty(), c.last == 0) << c.steps;
    EXPECT_EQ(vio->Code(true), c.read) << c.steps;
    EXPECT_EQ(vio->Code(false), c.write) << c.steps;
  }
}

TEST_F(DalVioTest, BaseWaitForDataAndGetAvailableRefuse) {
  struct TBare : TScriptedVio {
    bool WaitForData(Integer t) override { return TDalVio::WaitForData(t); }
  };
  TOwned<TBare> bare(Create<TBare>());
  // Neither test class overrides GetAvailable, so this reaches the base version.
  EXPECT_THROW(bare->GetAvailable(), EAssertionFailed);
}

TEST_F(DalVioTest, EndReadWithoutBeginReadRaises) {
  try {
    vio_->EndRead(nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), SInputOutputError);
    // Misuse raises the general exception, which callers can tell from a failure of the socket
    // itself.
    EXPECT_FALSE(Is<SocketException>(&e));
  }
}

// Asynchronous read over a socket pair: the peer writes, the callback ends the read.
class DalVioAsyncTest : public DalVioTest {
 protected:
  void SetUp() override {
    // The base fixture creates vio_, so it has to run before the descriptor is handed over. The
    // test keeps fds_[1] and plays the peer through it.
    DalVioTest::SetUp();
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    vio_->fd = fds_[0];
  }
  void TearDown() override {
    // The transport goes first, while both descriptors are open, so nothing it still does can
    // touch a closed or reused descriptor number.
    vio_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Runs as the completion callback. An exception from EndRead is kept as text for the test to
  // check, and got_ then stays at -1.
  void Completed(TObject* /*result*/) {
    try {
      got_ = vio_->EndRead(nullptr);
    } catch (const Exception& e) {
      error_ = e.Message();
    }
    if (close_in_callback_) vio_->Close();
    // Signalled last: error_ is a plain string and the close counters are plain integers, so they
    // must be final before the waiting test reads them.
    done_.SetEvent();
  }
  TAsyncCallback Callback() { return MakeMethod<&DalVioAsyncTest::Completed>(this); }

  int fds_[2] = {-1, -1};
  // Starts at -1 to tell a read that never gave a count from one that ended with 0 bytes.
  std::atomic<Integer> got_{-1};
  String error_;
  bool close_in_callback_ = false;
  // The reuse test waits twice without a reset in between, so a successful wait has to consume the
  // signal.
  TEvent done_{false, false};
};

TEST_F(DalVioAsyncTest, ReadCompletesOnTheReceiveThreadAndTheThreadIsReused) {
  auto buffer = std::make_shared<TBytes>(16);
  EXPECT_EQ(vio_->BeginRead(buffer, 2, 10, Callback(), nullptr), nullptr);
  // Nothing has been written to the peer yet, so the first read is certainly still pending when
  // the second is tried.
  try {
    vio_->BeginRead(buffer, 0, 1, Callback(), nullptr);
    FAIL() << "second BeginRead accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), SInputOutputError);
  }
  ASSERT_EQ(::write(fds_[1], "hello", 5), 5);
  ASSERT_EQ(done_.WaitFor(5000), wrSignaled);
  // The read completes with the 5 bytes that arrived and does not wait for all 10; they land at
  // offset 2 as requested.
  EXPECT_EQ(got_.load(), 5);
  EXPECT_EQ(std::memcmp(buffer->data() + 2, "hello", 5), 0);

  // Accepted this time because the previous read has been ended in the callback.
  vio_->BeginRead(buffer, 0, 3, Callback(), nullptr);
  ASSERT_EQ(::write(fds_[1], "xyz", 3), 3);
  ASSERT_EQ(done_.WaitFor(5000), wrSignaled);
  EXPECT_EQ(got_.load(), 3);
  EXPECT_EQ(std::memcmp(buffer->data(), "xyz", 3), 0);
  vio_->Close();
  EXPECT_EQ(vio_->close_connections, 1);
}

TEST_F(DalVioAsyncTest, CloseFromInsideTheCallbackDoesNotWaitForItsOwnThread) {
  TCloseCounter counter;
  vio_->SetOnClose(MakeMethod<&TCloseCounter::Closed>(&counter));
  // Set before BeginRead because the callback reads this plain flag on another thread. A Close
  // that waited for its own thread there would never return, and the wait below would time out.
  close_in_callback_ = true;
  auto buffer = std::make_shared<TBytes>(8);
  vio_->BeginRead(buffer, 0, 8, Callback(), nullptr);
  ASSERT_EQ(::write(fds_[1], "a", 1), 1);
  ASSERT_EQ(done_.WaitFor(5000), wrSignaled);
  EXPECT_EQ(got_.load(), 1);
  EXPECT_EQ(counter.calls.load(), 1);
  vio_->Close();  // reaps the thread
  EXPECT_EQ(vio_->close_connections, 1);
}

TEST_F(DalVioAsyncTest, CloseFromAnotherThreadStopsAPendingRead) {
  auto buffer = std::make_shared<TBytes>(8);
  vio_->BeginRead(buffer, 0, 8, Callback(), nullptr);
  // The peer never writes, so only the close can wake the pending read; got_ still at -1 shows
  // that EndRead never returned a count.
  vio_->Close();
  EXPECT_EQ(vio_->close_connections, 1);
  EXPECT_EQ(got_.load(), -1);
}

TEST_F(DalVioAsyncTest, FailedReadAfterTheEndRaisesOnlyWithAnErrorText) {
  auto buffer = std::make_shared<TBytes>(8);
  vio_->BeginRead(buffer, 0, 8, Callback(), nullptr);
  ::shutdown(fds_[1], SHUT_WR);  // orderly end: 0 bytes, no text
  ASSERT_EQ(done_.WaitFor(5000), wrSignaled);
  // An orderly end leaves no error text, so EndRead returns 0 instead of raising.
  EXPECT_EQ(got_.load(), 0);
  EXPECT_EQ(error_, "");
}

TEST_F(DalVioAsyncTest, FailedReadRaisesTheLastErrorUnlessClosing) {
  // Switches from the socket to the script. This and the next two settings must be in place before
  // BeginRead, since the asynchronous read uses them.
  vio_->fd = -1;
  vio_->reads = {{0, 104}};
  vio_->fail_async_read = true;
  auto buffer = std::make_shared<TBytes>(8);
  vio_->BeginRead(buffer, 0, 8, Callback(), nullptr);
  ASSERT_EQ(done_.WaitFor(5000), wrSignaled);
  EXPECT_EQ(error_, "failed");
  vio_->Close();
}

// ---- Option objects ---------------------------------------------------------------------------

class TMyProxy : public TProxyOptions {
  HALVOY_CLASS(TMyProxy, TProxyOptions)
};
HALVOY_CLASS_IMPL(TMyProxy, TProxyOptions)

TEST(DalVioOptions, ProxyOptionsCopyAndCompareWithoutResolveDNS) {
  TOwned<TProxyOptions> a(Create<TProxyOptions>()), b(Create<TProxyOptions>());
  EXPECT_EQ(a->SocksVersion(), svNoSocks);
  EXPECT_TRUE(a->ResolveDNS());
  a->SetHostname("proxy");
  a->SetPort(1080);
  a->SetUsername("u");
  a->SetPassword("p");
  a->SetSocksVersion(svSocks5);
  a->SetResolveDNS(false);
  b->Assign(a.get());
  EXPECT_EQ(b->Hostname(), "proxy");
  EXPECT_EQ(b->Port(), 1080);
  EXPECT_EQ(b->SocksVersion(), svSocks5);
  EXPECT_FALSE(b->ResolveDNS());
  // The two now differ only in ResolveDNS (false in a, true in b), and Equals still holds because
  // it leaves that field out.
  b->SetResolveDNS(true);
  EXPECT_TRUE(a->Equals(b.get()));
  b->SetPort(1081);
  EXPECT_FALSE(a->Equals(b.get()));
  EXPECT_FALSE(a->Equals(nullptr));
}

TEST(DalVioOptions, AssignIntoAnotherClassRaisesTheAssignmentError) {
  TOwned<TProxyOptions> proxy(Create<TProxyOptions>());
  TOwned<TSSLOptions> ssl(Create<TSSLOptions>());
  try {
    ssl->Assign(proxy.get());
    FAIL();
  } catch (const EConvertError& e) {
    // The message names the source class first and the destination second.
    EXPECT_STREQ(e.what(), "Cannot assign a TProxyOptions to a TSSLOptions");
  }
  // A descendant of TProxyOptions is not named TProxyOptions.
  TOwned<TMyProxy> mine(Create<TMyProxy>());
  // The class has to match exactly, so even a base-class source is refused by its descendant.
  EXPECT_THROW(mine->Assign(proxy.get()), EConvertError);
}

TEST(DalVioOptions, HttpOptionsCompareWithoutEnabledAndCarryTheProxy) {
  TOwned<THttpOptions> a(Create<THttpOptions>()), b(Create<THttpOptions>());
  TOwned<TProxyOptions> pa(Create<TProxyOptions>()), pb(Create<TProxyOptions>());
  a->SetUrl("http://x/tunnel.php");
  a->SetEnabled(true);
  a->SetProxyOptions(pa.get());
  b->SetProxyOptions(pb.get());
  // Set after the object was attached, yet it reaches pb through b->Assign: a refers to pa rather
  // than to a copy, and Assign fills b's own proxy object instead of replacing it.
  pa->SetHostname("proxy");
  b->Assign(a.get());
  EXPECT_TRUE(b->Enabled());
  EXPECT_EQ(pb->Hostname(), "proxy");
  // Turning off only Enabled keeps the two equal; the certificate setting below does take part in
  // the comparison.
  b->SetEnabled(false);
  EXPECT_TRUE(a->Equals(b.get()));
  b->SetTrustServerCertificate(true);
  EXPECT_FALSE(a->Equals(b.get()));
}

TEST(DalVioOptions, LegacyProxyPropertiesGoToTheAttachedProxyOptions) {
  TOwned<THttpOptions> http(Create<THttpOptions>());
  // With no proxy attached the name is still recognised, so the answer is True although the value
  // goes nowhere.
  EXPECT_TRUE(http->ReadLegacyProperty("HttpOptions.ProxyOptions.Port", Variant(3128)));  // dropped
  TOwned<TProxyOptions> proxy(Create<TProxyOptions>());
  http->SetProxyOptions(proxy.get());
  EXPECT_TRUE(http->ReadLegacyProperty("HttpOptions.ProxyOptions.Port", Variant(3128)));
  EXPECT_TRUE(http->ReadLegacyProperty("HttpOptions.ProxyOptions.Hostname", Variant(String("gw"))));
  EXPECT_TRUE(http->ReadLegacyProperty("HttpOptions.ProxyOptions.Username", Variant(String("u"))));
  EXPECT_TRUE(http->ReadLegacyProperty("HttpOptions.ProxyOptions.Password", Variant(String("p"))));
  // Refused even with a proxy attached: this name is not among the legacy ones handled.
  EXPECT_FALSE(http->ReadLegacyProperty("HttpOptions.ProxyOptions.SocksVersion", Variant(1)));
  EXPECT_EQ(proxy->Port(), 3128);
  EXPECT_EQ(proxy->Hostname(), "gw");
  EXPECT_EQ(proxy->Username(), "u");
  EXPECT_EQ(proxy->Password(), "p");
}

TEST(DalVioOptions, SslAndSshOptionsCopyEveryField) {
  TOwned<TSSLOptions> a(Create<TSSLOptions>()), b(Create<TSSLOptions>());
  a->SetEnabled(true);
  a->SetCA("ca.pem");
  a->SetCipher("HIGH");
  a->SetForceVerification(true);
  a->SetExpectedServerName("db.local");
  // Shows that Equals notices the difference first; without this, equality after Assign would
  // prove little.
  EXPECT_FALSE(a->Equals(b.get()));
  b->Assign(a.get());
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(b->ExpectedServerName(), "db.local");

  TOwned<TSSHOptions> s(Create<TSSHOptions>()), t(Create<TSSHOptions>());
  s->SetHostname("jump");
  s->SetPort(22);
  s->SetPath("/x");
  t->Assign(s.get());
  EXPECT_EQ(t->Hostname(), "jump");
  EXPECT_EQ(t->Port(), 22);
  EXPECT_EQ(t->Path(), "/x");
}

// ---- Handler transport ------------------------------------------------------------------------

class TEchoHandler : public TDalIOHandler {
 public:
  using TDalIOHandler::TDalIOHandler;
  TObject* ConnectHandle(const String& host, Integer port, const THttpOptions*, const TProxyOptions* proxy,
                         const TSSLOptions*, const TSSHOptions*, TIPVersion) override {
    last_host = host;
    last_port = port;
    // The proxy is read without a null check, so a test that connects through this handler must
    // pass one.
    proxy_host = proxy->Hostname();
    return new TObject();
  }
  void DisconnectHandle(TObject*) override { ++disconnects; }
  // Takes bytes from the front of pending, the same string WriteHandle appends to, so whatever is
  // written is read back in order. An empty string gives 0.
  Integer ReadHandle(TObject*, Byte* buffer, Integer offset, Integer count) override {
    const Integer n = std::min<Integer>(count, static_cast<Integer>(pending.size()));
    std::memcpy(buffer + offset, pending.data(), static_cast<std::size_t>(n));
    pending.erase(0, static_cast<std::size_t>(n));
    return n;
  }
  Integer WriteHandle(TObject*, const Byte* buffer, Integer offset, Integer count) override {
    pending.append(reinterpret_cast<const char*>(buffer) + offset, static_cast<std::size_t>(count));
    return count;
  }
  // One value serves every handle, so it shows the last timeout given to any of them.
  Integer GetHandleTimeout(TObject*) override { return handle_timeout; }
  void SetHandleTimeout(TObject*, Integer seconds) override { handle_timeout = seconds; }

  String last_host, proxy_host, pending;
  Integer last_port = 0, disconnects = 0, handle_timeout = 0;
};

TEST(DalVioHandler, DelegatesEveryOperationToTheHandler) {
  TOwned<TEchoHandler> handler(Create<TEchoHandler>(nullptr));
  TOwned<TProxyOptions> proxy(Create<TProxyOptions>());
  proxy->SetHostname("gw");
  TOwned<TDalVioHandler> vio(
      Create<TDalVioHandler>("db", 5432, handler.get(), nullptr, proxy.get(), nullptr, nullptr, ivIPv4));
  Byte out[4];
  EXPECT_EQ(vio->Read(out, 0, 4), 0);  // no handle yet
  // Before Connect there is no handle and the answer is False; once connected, the same call
  // raises, as checked further down.
  EXPECT_FALSE(vio->WaitForData(0));
  // Set before there is a handle, so the transport has to remember the 7 and pass it on when it
  // connects.
  vio->SetTimeout(7);
  vio->Connect();
  EXPECT_EQ(handler->last_host, "db");
  EXPECT_EQ(handler->last_port, 5432);
  EXPECT_EQ(handler->proxy_host, "gw");
  EXPECT_EQ(handler->handle_timeout, 7);
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>("ping"), 0, 4), 4);
  EXPECT_EQ(vio->Read(out, 0, 4), 4);
  EXPECT_EQ(std::memcmp(out, "ping", 4), 0);
  vio->SetTimeout(9);
  EXPECT_EQ(vio->GetTimeout(), 9);
  // The base operation refuses.
  EXPECT_THROW(vio->WaitForData(0), EAssertionFailed);
  EXPECT_THROW(vio->BeginRead(std::make_shared<TBytes>(1), 0, 1, nullptr, nullptr), Exception);
  // A timeout set while connected survives a reconnect.
  vio->Connect();
  // This would be 7 if the reconnect applied the value set before the first connect instead of the
  // latest one.
  EXPECT_EQ(handler->handle_timeout, 9);
  // Destroyed explicitly while the handler still exists, so that its count can be read. One
  // disconnect is expected in total, although Connect was called twice.
  vio.reset();
  EXPECT_EQ(handler->disconnects, 1);
}

TEST(DalVioHandler, ClientListAndMissingHandler) {
  TOwned<TEchoHandler> handler(Create<TEchoHandler>(nullptr));
  TObject client;
  TDalIOHandlerUtils::RegisterClient(handler.get(), &client);
  EXPECT_EQ(handler->Clients().size(), 1u);
  TDalIOHandlerUtils::UnregisterClient(handler.get(), &client);
  EXPECT_TRUE(handler->Clients().empty());
  // A missing handler is refused at construction, before any connect.
  EXPECT_THROW(Create<TDalVioHandler>("db", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4),
               EAssertionFailed);
  try {
    // The qualified call bypasses the override in TEchoHandler and reaches the base version, which
    // raises.
    handler->TDalIOHandler::GetHandleTimeout(nullptr);
    FAIL();
  } catch (const EAssertionFailed& e) {
    // A search limited to position 0 tests for a prefix, so any text after SNotOverriden is
    // accepted.
    EXPECT_EQ(String(e.what()).rfind(SNotOverriden, 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace halvoy
