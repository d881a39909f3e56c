// The messages nobody waits for (a Sync after the rows, a BEGIN that keeps a portal) written on the
// sender thread: they reach the peer in their place among the others, a failed send is raised by
// what this side does next, and a read through the program's road ends its transaction at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/vio/DalVioTcp.h"
#include "PostgreSql/protocol/PgAsideSender.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// Sets the sender's mode for a test and puts back Auto.
struct TAsideMode {
  explicit TAsideMode(TPgAsideSending mode) { SetPgAsideSending(mode); }
  ~TAsideMode() { SetPgAsideSending(TPgAsideSending::Auto); }
};

// A transport made from the plain one, as the tests' wire tap is.
class TDerivedVio : public TDalVioTcp {
 public:
  using TDalVioTcp::TDalVioTcp;
};

// A net on a plain socket transport to a loopback peer, which reads what it sends.
struct TLoopbackNet {
  test::TLoopbackListener listener;
  TOwned<TPgSQLNet> net = MakeOwned<TPgSQLNet>();
  TDalVioTcp* vio = nullptr;
  int peer = -1;

  explicit TLoopbackNet(bool derived = false) {
    TOwned<TDalVioTcp> owned = derived ? MakeOwned<TDerivedVio>("127.0.0.1", listener.Port(), ivIPv4)
                                       : MakeOwned<TDalVioTcp>("127.0.0.1", listener.Port(), ivIPv4);
    owned->Connect();
    vio = owned.get();
    net->SetVio(std::move(owned));
    peer = listener.Accept(5000);
  }
  ~TLoopbackNet() {
    if (net != nullptr) net->SetVio(nullptr);
    if (peer != -1) ::close(peer);
  }
  void Write(const std::string& bytes) {
    net->WriteBuffer(bytes.data(), 0, static_cast<Integer>(bytes.size()));
  }
  // What the peer received, count bytes.
  std::string Received(std::size_t count) const {
    std::string got;
    char buffer[256];
    while (got.size() < count) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // A statement sent as the protocol sends one whose end may go aside.
  void SendWithEndAside(const std::string& statement, const std::string& end) {
    Write(statement);
    net->WakeSenderOnFlush();
    net->Flush();
    Write(end);
    net->FlushAside();
  }
};

TEST(PgAsideSender, MessagesSentAsideArriveInTheirPlace) {
  for (const TPgAsideSending mode : {TPgAsideSending::On, TPgAsideSending::Off}) {
    SCOPED_TRACE(mode == TPgAsideSending::On ? "on" : "off");
    const TAsideMode scope(mode);
    TLoopbackNet loopback;
    ASSERT_NE(loopback.peer, -1);
    const UInt64 before = PgAsideSent();
    std::string expected;
    for (int round = 0; round < 20; ++round) {
      const std::string statement = "statement " + std::to_string(round) + ";";
      const std::string end = "end " + std::to_string(round) + ";";
      loopback.SendWithEndAside(statement, end);
      // The next message waits until the one aside has gone: it never overtakes it.
      loopback.Write("next;");
      loopback.net->Flush();
      expected += statement + end + "next;";
    }
    EXPECT_EQ(loopback.Received(expected.size()), expected);
    // The thread spins a moment after the wake-up: nearly every end goes on it, none when off.
    if (mode == TPgAsideSending::On)
      EXPECT_GT(PgAsideSent(), before);
    else
      EXPECT_EQ(PgAsideSent(), before);
  }
}

TEST(PgAsideSender, TooLongOrUnwokenMessagesGoOnTheCallersThread) {
  const TAsideMode scope(TPgAsideSending::On);
  TLoopbackNet loopback;
  ASSERT_NE(loopback.peer, -1);
  const UInt64 before = PgAsideSent();
  // Longer than a Sync or a BEGIN: written at once.
  loopback.SendWithEndAside("statement;", std::string(40, 'x'));
  EXPECT_EQ(PgAsideSent(), before);
  std::string expected = "statement;" + std::string(40, 'x');
  // Nothing woke the thread since: once its spin is over it takes nothing. A loaded machine may
  // run the thread (and start its spin) late, so a few tries.
  bool unwoken = false;
  for (int i = 0; i < 50 && !unwoken; ++i) {
    usleep(5000);
    const UInt64 sent = PgAsideSent();
    loopback.Write("end;");
    loopback.net->FlushAside();
    loopback.net->WaitAside();
    expected += "end;";
    unwoken = PgAsideSent() == sent;
  }
  EXPECT_TRUE(unwoken);
  EXPECT_EQ(loopback.Received(expected.size()), expected);
  // A transport class made from the plain one: what it adds may not bear another thread.
  TLoopbackNet derived(true);
  ASSERT_NE(derived.peer, -1);
  const UInt64 beforeDerived = PgAsideSent();
  derived.SendWithEndAside("statement;", "end;");
  derived.net->WaitAside();
  EXPECT_EQ(PgAsideSent(), beforeDerived);
  EXPECT_EQ(derived.Received(14), "statement;end;");
}

// The transport closed or dropped at once after a message went aside (the session's end, a new
// transport) has sent it first: the peer reads it before the end of the stream.
TEST(PgAsideSender, ATransportLetGoSendsWhatWentAsideFirst) {
  const TAsideMode scope(TPgAsideSending::On);
  int wentAside = 0;
  for (int round = 0; round < 50; ++round) {
    TLoopbackNet loopback;
    ASSERT_NE(loopback.peer, -1);
    const UInt64 before = PgAsideSent();
    loopback.SendWithEndAside("statement;", "end;");
    if (round % 2 == 0) {
      loopback.net->SetVio(nullptr);
    } else {
      loopback.net.reset();
    }
    wentAside += PgAsideSent() > before ? 1 : 0;
    EXPECT_EQ(loopback.Received(15), "statement;end;");
  }
  EXPECT_GT(wentAside, 0);
}

// Sessions on several threads share the one sender thread: each message goes out once, on its own
// session, in its place, and nobody waits for a message that was never taken.
TEST(PgAsideSender, SessionsOnSeveralThreadsShareTheThread) {
  const TAsideMode scope(TPgAsideSending::On);
  constexpr int kSessions = 4;
  constexpr int kRounds = 400;
  std::vector<std::unique_ptr<TLoopbackNet>> loopbacks;
  for (int i = 0; i < kSessions; ++i) {
    loopbacks.push_back(std::make_unique<TLoopbackNet>());
    ASSERT_NE(loopbacks.back()->peer, -1);
  }
  const UInt64 before = PgAsideSent();
  std::vector<std::string> expected(kSessions);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      TLoopbackNet& loopback = *loopbacks[static_cast<std::size_t>(i)];
      for (int round = 0; round < kRounds; ++round) {
        const std::string statement = "s" + std::to_string(i) + "." + std::to_string(round) + ";";
        const std::string end = "e" + std::to_string(i) + "." + std::to_string(round) + ";";
        loopback.SendWithEndAside(statement, end);
        loopback.Write("n;");
        loopback.net->Flush();
        expected[static_cast<std::size_t>(i)] += statement + end + "n;";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(PgAsideSent(), before);
  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    const std::string& want = expected[static_cast<std::size_t>(i)];
    // One byte more than owed: a message sent twice shows.
    ::shutdown(loopbacks[static_cast<std::size_t>(i)]->vio->GetSocket(), SHUT_WR);
    EXPECT_EQ(loopbacks[static_cast<std::size_t>(i)]->Received(want.size() + 1), want);
  }
}

// A send that fails aside is raised by what this side does next on the net, a read of an answer
// already there included, with the text a failed send raises on the caller's thread; sent on
// that thread, the FlushAside itself raises it.
TEST(PgAsideSender, AFailedSendIsRaisedByTheNextUseOfTheNet) {
  const TAsideMode scope(TPgAsideSending::On);
  bool wentAside = false;
  for (int attempt = 0; attempt < 20 && !wentAside; ++attempt) {
    TLoopbackNet loopback;
    ASSERT_NE(loopback.peer, -1);
    ASSERT_EQ(::send(loopback.peer, "answer", 6, 0), 6);
    loopback.Write("statement;");
    loopback.net->WakeSenderOnFlush();
    loopback.net->Flush();
    // This side can no longer send.
    ::shutdown(loopback.vio->GetSocket(), SHUT_WR);
    loopback.Write("end;");
    const UInt64 before = PgAsideSent();
    std::string raisedByFlushAside;
    try {
      loopback.net->FlushAside();
    } catch (const EPgError& error) {
      raisedByFlushAside = error.Message();
    }
    loopback.net->WaitAside();
    wentAside = PgAsideSent() > before;
    if (!wentAside) {
      EXPECT_NE(raisedByFlushAside.find("Error on data writing to the connection"), std::string::npos)
          << raisedByFlushAside;
      continue;
    }
    EXPECT_EQ(raisedByFlushAside, "");
    std::string raisedNext;
    try {
      loopback.net->ReadByte();
    } catch (const EPgError& error) {
      raisedNext = error.Message();
      EXPECT_EQ(error.Severity(), psFatal);
    }
    EXPECT_NE(raisedNext.find("Error on data writing to the connection"), std::string::npos) << raisedNext;
    // Told once: the transport was closed with it, as after a failed send on this thread.
    EXPECT_FALSE(loopback.vio->GetConnected());
  }
  EXPECT_TRUE(wentAside);
}

// Through the program's road (blocks of 25 on a spare session): a read that ends in its first block
// commits without waiting for the next statement, a longer one keeps its transaction and reads on,
// and the rows are those of the road without the thread; over TLS as over plain TCP.
TEST(PgAsideSender, AReadEndsOrKeepsItsTransactionAsWithoutTheThread) {
  HALVOY_REQUIRE_PG();
  auto observer = test::ConnectSuper();
  struct TRoad {
    TPgAsideSending mode;
    const char* sslMode;
    const char* ssl;  // what the server reports for the session
  };
  for (const TRoad& road :
       {TRoad{TPgAsideSending::On, "smDisable", "false"}, TRoad{TPgAsideSending::On, "smRequire", "true"},
        TRoad{TPgAsideSending::Off, "smDisable", "false"}}) {
    const TPgAsideSending mode = road.mode;
    SCOPED_TRACE(std::string(mode == TPgAsideSending::On ? "on " : "off ") + road.sslMode);
    const TAsideMode scope(mode);
    TOwned<TOmniConnection> connection = test::NewOmniConnection(test::TestPgServer()->super, false);
    connection->SpecificOptions().SetValue("SSLMode", road.sslMode);
    connection->Connect();
    auto query = MakeOwned<TOmniQuery>(nullptr);
    query->SetConnection(connection.get());
    query->SetFetchRows(25);
    query->SpecificOptions().SetValue("FetchAll", "False");
    struct TCase {
      int rows;
      const char* state;  // the session's once it has read what was sent
    };
    for (const TCase& c : {TCase{1, "idle"}, TCase{24, "idle"}, TCase{1000, "idle in transaction"}}) {
      SCOPED_TRACE(c.rows);
      query->SQL()->SetText("SELECT g AS id, 'row ' || g AS name FROM generate_series(1, " +
                            std::to_string(c.rows) + ") g ORDER BY g");
      const UInt64 before = PgAsideSent();
      query->Open();
      const String pid = IntToStr(test::ReaderProcessId(*query));
      String state;
      for (int i = 0; i < 500; ++i) {
        state = test::Scalar(*observer, "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
        if (state == c.state) break;
        usleep(2000);
      }
      EXPECT_EQ(state, c.state);
      if (mode == TPgAsideSending::Off) {
        EXPECT_EQ(PgAsideSent(), before);
      }
      query->Last();
      EXPECT_EQ(query->RecordCount(), c.rows);
      EXPECT_EQ(query->FieldByName("NAME")->AsString(), "row " + std::to_string(c.rows));
      query->Close();
      // The next statement reads the answers owed and finds the session idle.
      EXPECT_EQ(test::Scalar(*observer, "SELECT 1"), "1");
      query->SQL()->SetText("SELECT 2 AS two");
      query->Open();
      EXPECT_EQ(query->FieldByName("TWO")->AsInteger(), 2);
      query->Close();
    }
    if (mode == TPgAsideSending::Off) continue;
    // The thread's road is taken (a slow reply may find it parked, so a few tries).
    const UInt64 before = PgAsideSent();
    for (int i = 0; i < 50 && PgAsideSent() == before; ++i) {
      // A new text each time, as the reads above, which take that road.
      query->SQL()->SetText("SELECT g AS id FROM generate_series(" + std::to_string(i) + ", " +
                            std::to_string(i) + ") g");
      query->Open();
      EXPECT_EQ(query->FieldByName("ID")->AsInteger(), i);
      const String pid = IntToStr(test::ReaderProcessId(*query));
      query->Close();
      EXPECT_EQ(test::Scalar(*observer, "SELECT ssl::text FROM pg_stat_ssl WHERE pid = " + pid), road.ssl);
    }
    EXPECT_GT(PgAsideSent(), before);
  }
}

}  // namespace
}  // namespace halvoy
