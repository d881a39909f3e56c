// PostgreSQL notifications against the test bed: events sent from a second session reach the
// alerter's receivers on the main thread, once and in order; LISTEN and UNLISTEN are shared per
// channel; the alerter's own NOTIFY carries any payload as data.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Common/universal/OmniProvider.h"
#include "PostgreSql/client/PgSQLAlerter.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// "증명서" in code page 949, the library's 8-bit text, and the same in UTF-8.
const String kCertificate = "\xC1\xF5\xB8\xED\xBC\xAD";
// The SQL that gives the same text from its UTF-8 bytes, in plain ASCII.
const String kCertificateSql = "convert_from('\\xeca69debaa85ec849c'::bytea, 'UTF8')";

// What the receivers saw, and on which thread.
struct TEventLog {
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::vector<std::string> handled;
  bool raise = false;

  void OnEvent(const String& name, const String& payload) {
    events.push_back("event " + name + " " + payload);
  }
  void OnPgEvent(const String& name, Integer processId, const String& payload) {
    threads.push_back(std::this_thread::get_id());
    events.push_back("pg " + name + " " + std::to_string(processId) + " " + payload);
    if (raise) throw Exception("receiver failed on " + payload);
  }
  void OnException(TObject*, const Exception& e) { handled.push_back(e.Message()); }
};

class PgSQLAlerterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    previous_ = SetDispatcher(&dispatcher_);
    connection_ = test::NewSuperConnection();
    connection_->Connect(String());
  }

  void TearDown() override {
    alerters_.clear();
    connection_.reset();
    SetDispatcher(previous_);
  }

  TPgSQLAlerter* NewAlerter(std::initializer_list<const char*> names, TEventLog& log) {
    alerters_.emplace_back(Create<TPgSQLAlerter>());
    TPgSQLAlerter* alerter = alerters_.back().get();
    alerter->SetConnection(connection_.get());
    for (const char* name : names) alerter->EventNames()->Add(name);
    alerter->SetOnEvent(MakeMethod<&TEventLog::OnEvent>(&log));
    alerter->SetOnPgEvent(MakeMethod<&TEventLog::OnPgEvent>(&log));
    return alerter;
  }

  // Pumps the main thread's queue until the log holds count entries (or a few seconds pass).
  void PumpFor(const TEventLog& log, std::size_t count) {
    dispatcher_.PumpUntil([&] { return log.events.size() >= count; }, 5000);
    // Anything more that was going to come has come by now.
    dispatcher_.PumpUntil([] { return false; }, 100);
  }

  // The LISTEN and UNLISTEN statements the listening session was sent since its tap was cleared.
  std::vector<std::string> ListenStatements() {
    std::vector<std::string> statements;
    for (const std::string& sql : Listener()->SentQueries()) {
      if (sql.rfind("LISTEN ", 0) == 0 || sql.rfind("UNLISTEN ", 0) == 0) statements.push_back(sql);
    }
    return statements;
  }

  test::TTapConnection* Listener() {
    return static_cast<test::TTapConnection*>(connection_->GetNotificationsHandler()->ListenConnection());
  }

  TPumpDispatcher dispatcher_;
  TDispatcher* previous_ = nullptr;
  TOwned<test::TTapConnection> connection_;
  std::vector<TOwned<TPgSQLAlerter>> alerters_;
};

TEST_F(PgSQLAlerterTest, TheProviderHandsOutThisAlerter) {
  EXPECT_EQ(OmniProviders().GetProvider("PostgreSQL")->GetAlerterClass(), TPgSQLAlerter::StaticClass());
}

TEST_F(PgSQLAlerterTest, EventsFromASecondSessionArriveOnceInOrderOnTheMainThread) {
  TEventLog log;
  TPgSQLAlerter* alerter = NewAlerter({"Orders", "\"MixedCase\""}, log);
  alerter->Start();
  EXPECT_TRUE(alerter->GetActive());
  // The unquoted name is listened to as the server folds it; the quoted one keeps its case.
  EXPECT_EQ(ListenStatements(), (std::vector<std::string>{"LISTEN \"orders\"", "LISTEN \"MixedCase\""}));

  auto sender = test::ConnectSuper();
  const String pid = test::Scalar(*sender, "SELECT pg_backend_pid()");
  for (const char* sql : {"NOTIFY orders, 'first'", "NOTIFY \"MixedCase\", 'it''s; DROP TABLE x; --'",
                          "NOTIFY orders", "SELECT pg_notify('orders', 'back\\slash \"q\"')"})
    test::Scalar(*sender, sql);
  test::Scalar(*sender, "SELECT pg_notify('orders', " + kCertificateSql + ")");
  // A channel nobody here listens to.
  test::Scalar(*sender, "NOTIFY \"Orders\", 'not ours'");
  PumpFor(log, 10);
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            "event orders first",
                            "pg orders " + pid + " first",
                            "event MixedCase it's; DROP TABLE x; --",
                            "pg MixedCase " + pid + " it's; DROP TABLE x; --",
                            "event orders ",
                            "pg orders " + pid + " ",
                            "event orders back\\slash \"q\"",
                            "pg orders " + pid + " back\\slash \"q\"",
                            "event orders " + kCertificate,
                            "pg orders " + pid + " " + kCertificate,
                        }));
  for (const std::thread::id id : log.threads) EXPECT_EQ(id, std::this_thread::get_id());

  // Stopped, nothing more arrives and the listening session has ended.
  alerter->Stop();
  EXPECT_FALSE(alerter->GetActive());
  EXPECT_FALSE(Listener()->GetConnected());
  test::Scalar(*sender, "NOTIFY orders, 'late'");
  dispatcher_.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(log.events.size(), 10U);
}

TEST_F(PgSQLAlerterTest, SendEventCarriesAnyNameAndPayloadAsData) {
  TEventLog log;
  const char* names[] = {"halvoy_alerts", "\"Odd\"\"Name\""};
  TPgSQLAlerter* listener = NewAlerter({names[0], names[1]}, log);
  listener->Start();
  TEventLog unused;
  TPgSQLAlerter* sender = NewAlerter({}, unused);
  const String pid = IntToStr(connection_->GetProtocol()->ProcessID());
  const String payloads[] = {"O'Brien", "'); SELECT pg_sleep(10); --", "back\\slash", kCertificate, ""};
  for (const String& payload : payloads) sender->SendEvent("HALVOY_Alerts", payload);
  sender->SendEvent(names[1], "odd");
  PumpFor(log, 12);
  std::vector<std::string> expected;
  for (const String& payload : payloads) {
    expected.push_back("event halvoy_alerts " + payload);
    expected.push_back("pg halvoy_alerts " + pid + " " + payload);
  }
  expected.push_back("event Odd\"Name odd");
  expected.push_back("pg Odd\"Name " + pid + " odd");
  EXPECT_EQ(log.events, expected);

  // A session that reads backslashes as escapes gets them doubled.
  connection_->ExecuteSimple("SET standard_conforming_strings = off");
  sender->SendEvent("halvoy_alerts", "back\\slash O'Brien");
  connection_->ExecuteSimple("SET standard_conforming_strings = on");
  PumpFor(log, 14);
  EXPECT_EQ(log.events.back(), "pg halvoy_alerts " + pid + " back\\slash O'Brien");
}

TEST_F(PgSQLAlerterTest, AlertersShareAChannelAndTheLastStopEndsTheSession) {
  TEventLog first;
  TEventLog second;
  TPgSQLAlerter* a = NewAlerter({"shared"}, first);
  TPgSQLAlerter* b = NewAlerter({"shared", "own"}, second);
  a->Start();
  a->Start();  // once active, nothing more
  b->Start();
  EXPECT_EQ(ListenStatements(), (std::vector<std::string>{"LISTEN \"shared\"", "LISTEN \"own\""}));
  auto sender = test::ConnectSuper();
  test::Scalar(*sender, "NOTIFY shared, '1'");
  PumpFor(second, 2);
  EXPECT_EQ(first.events.size(), 2U);

  // The channel keeps its other receiver: no UNLISTEN.
  Listener()->ClearTap();
  a->Stop();
  a->Stop();
  EXPECT_TRUE(ListenStatements().empty());
  test::Scalar(*sender, "NOTIFY shared, '2'");
  PumpFor(second, 4);
  EXPECT_EQ(first.events.size(), 2U);
  EXPECT_EQ(second.events.size(), 4U);

  // A channel left without receivers while others remain is unlistened.
  TEventLog third;
  TPgSQLAlerter* c = NewAlerter({"third"}, third);
  c->Start();
  Listener()->ClearTap();
  c->Stop();
  EXPECT_EQ(ListenStatements(), (std::vector<std::string>{"UNLISTEN \"third\""}));

  // The last receivers gone, the session ends instead of unlistening.
  Listener()->ClearTap();
  b->Stop();
  EXPECT_TRUE(ListenStatements().empty());
  EXPECT_FALSE(Listener()->GetConnected());
  EXPECT_FALSE(connection_->GetNotificationsHandler()->Listening());

  // And it starts again on demand.
  a->Start();
  test::Scalar(*sender, "NOTIFY shared, '3'");
  PumpFor(first, 4);
  EXPECT_EQ(first.events.back(), "pg shared " + test::Scalar(*sender, "SELECT pg_backend_pid()") + " 3");
}

TEST_F(PgSQLAlerterTest, AFailingReceiverGoesToTheApplicationAndLaterEventsStillArrive) {
  TEventLog log;
  log.raise = true;
  const TExceptionEvent previous = ApplicationExceptionHandler();
  SetApplicationExceptionHandler(MakeMethod<&TEventLog::OnException>(&log));
  TPgSQLAlerter* alerter = NewAlerter({"failing"}, log);
  alerter->Start();
  auto sender = test::ConnectSuper();
  test::Scalar(*sender, "NOTIFY failing, 'a'");
  test::Scalar(*sender, "NOTIFY failing, 'b'");
  PumpFor(log, 4);
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(log.handled, (std::vector<std::string>{"receiver failed on a", "receiver failed on b"}));
  EXPECT_EQ(log.events.size(), 4U);
}

// A receiver that frees another alerter of the same channel: the freed one is not called.
struct TClosingReceiver {
  TOwned<TPgSQLAlerter>* victim = nullptr;
  Integer calls = 0;
  void OnEvent(const String&, const String&) {
    ++calls;
    victim->reset();
  }
};

TEST_F(PgSQLAlerterTest, AReceiverMayFreeAnotherAlerterOfTheChannel) {
  TEventLog log;
  TOwned<TPgSQLAlerter> victim(Create<TPgSQLAlerter>());
  TClosingReceiver closer{&victim};
  TPgSQLAlerter* first = NewAlerter({"closing"}, log);
  first->SetOnPgEvent({});
  first->SetOnEvent(MakeMethod<&TClosingReceiver::OnEvent>(&closer));
  victim->SetConnection(connection_.get());
  victim->EventNames()->Add("closing");
  victim->SetOnEvent(MakeMethod<&TEventLog::OnEvent>(&log));
  first->Start();
  victim->Start();
  first->SendEvent("closing", "x");
  dispatcher_.PumpUntil([&] { return closer.calls > 0; }, 5000);
  dispatcher_.PumpUntil([] { return false; }, 100);
  EXPECT_EQ(closer.calls, 1);
  EXPECT_TRUE(log.events.empty());
}

// A receiver that frees the connection, and with it the handler, while more events wait.
struct TDisconnectingReceiver {
  TOwned<test::TTapConnection>* connection = nullptr;
  std::vector<TOwned<TPgSQLAlerter>>* alerters = nullptr;
  Integer calls = 0;
  void OnEvent(const String&, const String&) {
    ++calls;
    for (auto& alerter : *alerters) alerter->SetConnection(nullptr);
    connection->reset();
  }
};

TEST_F(PgSQLAlerterTest, AReceiverMayFreeTheConnectionWhileEventsWait) {
  TEventLog log;
  TDisconnectingReceiver closer{&connection_, &alerters_};
  TPgSQLAlerter* alerter = NewAlerter({"leaving"}, log);
  alerter->SetOnPgEvent({});
  alerter->SetOnEvent(MakeMethod<&TDisconnectingReceiver::OnEvent>(&closer));
  alerter->Start();
  auto sender = test::ConnectSuper();
  // Both notifications are read before the main thread pumps.
  test::Scalar(*sender, "SELECT pg_notify('leaving', 'a'), pg_notify('leaving', 'b')");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dispatcher_.PumpUntil([&] { return closer.calls > 0; }, 5000);
  dispatcher_.PumpUntil([] { return false; }, 100);
  EXPECT_EQ(closer.calls, 1);
}

TEST_F(PgSQLAlerterTest, ANameLongerThanTheServerKeepsIsStillDelivered) {
  TEventLog log;
  const std::string name = "channel_" + std::string(70, 'x');
  TPgSQLAlerter* alerter = NewAlerter({name.c_str()}, log);
  alerter->Start();
  auto sender = test::ConnectSuper();
  // The server cuts the name in both statements; the notification carries the cut one.
  test::Scalar(*sender, "NOTIFY " + name + ", 'from afar'");
  alerter->SendEvent(name, "from here");
  PumpFor(log, 4);
  const std::string cut = name.substr(0, 63);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{
                "event " + cut + " from afar",
                "pg " + cut + " " + test::Scalar(*sender, "SELECT pg_backend_pid()") + " from afar",
                "event " + cut + " from here",
                "pg " + cut + " " + IntToStr(connection_->GetProtocol()->ProcessID()) + " from here"}));
  alerter->Stop();
  EXPECT_FALSE(Listener()->GetConnected());
}

TEST_F(PgSQLAlerterTest, ARefusedListenLeavesTheAlerterInactive) {
  TEventLog log;
  // The server refuses an empty identifier: the channel listened to before it is given up again.
  TPgSQLAlerter* alerter = NewAlerter({"accepted", "\"\""}, log);
  EXPECT_NE(test::RaisedMessage<Exception>([&] { alerter->Start(); }).find("zero-length"), std::string::npos);
  EXPECT_FALSE(alerter->GetActive());
  EXPECT_FALSE(connection_->GetNotificationsHandler()->Listening());
  EXPECT_FALSE(Listener()->GetConnected());
  // Refused as the first channel, no session is left behind for nothing.
  TPgSQLAlerter* refused = NewAlerter({"\"\""}, log);
  EXPECT_THROW(refused->Start(), Exception);
  EXPECT_FALSE(refused->GetActive());
  EXPECT_FALSE(connection_->GetNotificationsHandler()->Listening());
  EXPECT_FALSE(Listener()->GetConnected());
  // The handler is usable afterwards.
  TPgSQLAlerter* good = NewAlerter({"accepted"}, log);
  good->Start();
  good->SendEvent("accepted", "fine");
  PumpFor(log, 2);
  EXPECT_EQ(log.events.front(), "event accepted fine");
  // Without a connection there is nothing to send on.
  TPgSQLAlerter* loose = NewAlerter({}, log);
  loose->SetConnection(nullptr);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { loose->SendEvent("x", "y"); }), "Connection is not defined");
}

}  // namespace
}  // namespace halvoy
