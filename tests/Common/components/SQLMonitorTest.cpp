// The SQL monitor component: its hooks with and without an active monitor, the texts it builds,
// OnSQL, and the events it hands to the monitor client.
#include <gtest/gtest.h>

#include <cctype>

#include "Common/components/DAParams.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DalMonitorClient.h"
#include "Common/universal/OmniSQLMonitor.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/components/MonitorListener.h"

namespace halvoy {
namespace {

using test::TFakeDAConnection;
using test::TMonitorListener;

// A connection traced by the universal monitor class.
class TMonitoredConnection : public TFakeDAConnection {
  HALVOY_CLASS(TMonitoredConnection, TFakeDAConnection)
 public:
  using TFakeDAConnection::TFakeDAConnection;
  // The connection picks its tracing class here, so Connect and Disconnect on the component reach
  // the active monitor without the test calling DBConnect itself. Without this override the log
  // would lack "Connect: doctor@clinic" and the pool entries.
  const TSQLMonitorMeta* GetSQLMonitorClass() const override {
    return SQLMonitorClassOf(TOmniSQLMonitor::StaticClass());
  }
};
HALVOY_CLASS_IMPL(TMonitoredConnection, TFakeDAConnection)

// Stands in for a query dataset as the monitor sees it.
class TTracedQuery : public TComponent, public IDAMonitoredClient {
  HALVOY_CLASS(TTracedQuery, TComponent)
 public:
  using TComponent::TComponent;
  TCustomDAConnection* MonitorConnection() const override { return Connection; }
  bool MonitorDebug() const override { return Debug; }
  Integer MonitorRowsAffected() const override { return RowsAffected; }
  // Plain pointer, not owned. The connection must outlive the query, or be replaced here first,
  // because the monitor reads it to name the query's connection.
  TCustomDAConnection* Connection = nullptr;
  bool Debug = false;
  Integer RowsAffected = 0;
};
HALVOY_CLASS_IMPL(TTracedQuery, TComponent)

// Whether text follows pattern, where each '#' stands for one upper-case hexadecimal digit.
bool MatchesHex(const String& text, const String& pattern) {
  // Equal lengths are needed before the loop, which indexes both strings with the same i. So
  // "[C1$########]" cannot match a longer or shorter id.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == '#') {
      // The cast keeps a negative char out of the ctype calls, where it would be undefined
      // behaviour. isxdigit also accepts a to f, so the islower test is what turns "0a" away while
      // "0A" passes.
      if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
          std::islower(static_cast<unsigned char>(text[i]))) {
        return false;
      }
    } else if (pattern[i] != text[i]) {
      return false;
    }
  }
  return true;
}

// Collects what OnSQL reports, in call order and with the flag of each report. The sender is
// dropped, so entries can be compared as whole pairs.
struct TSQLLog {
  std::vector<std::pair<String, TDATraceFlag>> entries;
  void OnSQL(TObject*, const String& text, TDATraceFlag flag) { entries.emplace_back(text, flag); }
};

struct TDialogCall {
  String sql;
  String label;
};
// The debug routine is a plain function pointer with no object to carry state, so its calls land
// in one static list shared by the tests. SetUp empties it, otherwise the counts would include
// calls from an earlier test.
std::vector<TDialogCall>& DialogCalls() {
  static std::vector<TDialogCall> calls;
  return calls;
}
void RecordDialog(TObject*, const String& sql, TDAParams*, const String& label) {
  DialogCalls().push_back({sql, label});
}

// The hooks are called on the class and not on a monitor object, which lets the tests fire them
// when no monitor exists.
TSQLMonitorClass OmniMonitorClass() { return SQLMonitorClassOf(TOmniSQLMonitor::StaticClass()); }

class SQLMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogCalls().clear();
    // The two-character names matter to the fixed offsets and patterns used below, and the user
    // and server give the "doctor@clinic" seen in connection texts.
    connection_->SetName("C1");
    connection_->SetUsername("doctor");
    connection_->SetServer("clinic");
    query_->SetName("Q1");
    query_->Connection = connection_.get();
  }
  // The routine is set for the whole process, so a test that installs RecordDialog must not leave
  // it behind for the next one.
  void TearDown() override { SetDebugDialogProc(nullptr); }

  // Makes a monitor that reports to log_. With the default moHandled the texts carry object info
  // such as " [Q1$...". Passing 0 gives the plain texts. The caller owns the result and must free
  // it before the fixture goes, since OnSQL keeps a pointer to log_; a local in the test body does
  // that.
  TOwned<TOmniSQLMonitor> MakeMonitor(TMonitorOptions options = MonitorOptionBit(moHandled)) {
    auto monitor = MakeOwned<TOmniSQLMonitor>(nullptr);
    monitor->SetOptions(options);
    // Sets the low 13 bits, which covers the flags the tests expect, including tfObjDestroy, a
    // flag the default set leaves out.
    monitor->SetTraceFlags(static_cast<TDATraceFlags>(0x1FFF));
    monitor->OnSQL = MakeMethod<&TSQLLog::OnSQL>(&log_);
    return monitor;
  }

  TOwned<TMonitoredConnection> connection_ = MakeOwned<TMonitoredConnection>(nullptr);
  // Declared after connection_ and so destroyed before it, which keeps the query's raw Connection
  // pointer valid for the query's whole life.
  TOwned<TTracedQuery> query_ = MakeOwned<TTracedQuery>(nullptr);
  TSQLLog log_;
};

TEST_F(SQLMonitor, WithoutAMonitorHooksDoNothingButFeedTheDebugRoutine) {
  const TSQLMonitorClass cls = OmniMonitorClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_FALSE(cls->HasMonitor());
  Integer id = 0;
  // With neither a monitor nor a debug routine, these four hooks must return quietly, even for an
  // exception and a null parameter list.
  cls->DBConnect(connection_.get(), true, id);
  cls->DBError(Exception("boom"));
  cls->ObjectDestroyed(query_.get());
  cls->SQLExecute(query_.get(), "select 1", true, id, String(), nullptr);
  EXPECT_TRUE(DialogCalls().empty());

  // Six hook calls follow but four reach the routine: the second SQLPrepare passes false, the
  // closing half of the operation, and TRStart carries no SQL to show. An empty label on
  // SQLExecute becomes "Execute", while a given one such as "Refresh" is kept.
  SetDebugDialogProc(&RecordDialog);
  cls->SQLPrepare(query_.get(), "select 1", true, id, nullptr);
  cls->SQLPrepare(query_.get(), "select 1", false, id, nullptr);
  cls->SQLUnprepare(query_.get(), "select 2", true, id, nullptr);
  cls->SQLExecute(query_.get(), "select 3", true, id, String(), nullptr);
  cls->SQLExecute(query_.get(), "select 4", true, id, "Refresh", nullptr);
  cls->TRStart(connection_.get(), true, id);
  ASSERT_EQ(DialogCalls().size(), 4u);
  EXPECT_EQ(DialogCalls()[0].label, "Prepare");
  EXPECT_EQ(DialogCalls()[1].label, "Unprepare");
  EXPECT_EQ(DialogCalls()[2].label, "Execute");
  EXPECT_EQ(DialogCalls()[3].label, "Refresh");
  EXPECT_EQ(DialogCalls()[3].sql, "select 4");
  // Event ids are handed out by a monitor, so without one the caller's variable keeps its 0.
  EXPECT_EQ(id, 0);
}

TEST_F(SQLMonitor, TheFirstMonitorStaysActiveAndItsEndLeavesNone) {
  auto first = MakeMonitor();
  auto second = MakeMonitor();
  EXPECT_EQ(TOmniSQLMonitor::GetMonitor(), first.get());
  EXPECT_TRUE(first->Active());
  // Active says that a monitor is switched on, not that it is the one the hooks use: both answer
  // true here, yet GetMonitor returns the first.
  EXPECT_TRUE(second->Active());
  first.reset();
  // The second monitor is still alive and active but is not promoted, so the class has no monitor
  // until a new one is made.
  EXPECT_EQ(TOmniSQLMonitor::GetMonitor(), nullptr);
  EXPECT_FALSE(OmniMonitorClass()->HasMonitor());
  second.reset();
  auto third = MakeMonitor();
  EXPECT_EQ(TOmniSQLMonitor::GetMonitor(), third.get());
  // The base class never has a monitor.
  EXPECT_FALSE(SQLMonitorClassOf(TCustomDASQLMonitor::StaticClass())->HasMonitor());
  EXPECT_EQ(SQLMonitorClassOf(TCustomDASQLMonitor::StaticClass())->GetMonitorName(), "DataAccess");
}

TEST_F(SQLMonitor, ObjectInfoNamesTheObjectAndItsConnectionWhenHandled) {
  auto monitor = MakeMonitor(0);
  // Without moHandled the info is empty, which is why tests that pass 0 can compare whole texts
  // with no ids in them.
  EXPECT_EQ(monitor->GetObjectInfo(query_.get()), "");
  monitor->SetOptions(MonitorOptionBit(moHandled));
  const String info = monitor->GetObjectInfo(query_.get());
  EXPECT_TRUE(MatchesHex(info, " [Q1$########; C1$########] ")) << info;
  // " [Q1$" is five characters, so the eight hex digits of the query's id start at offset 5. The
  // cast to Cardinal makes a negative id print as its unsigned 32-bit pattern.
  EXPECT_EQ(info.substr(5, 8), IntToHex(static_cast<Cardinal>(monitor->GetObjectID(query_.get())), 8));
  // The id of a named component depends on its name; an unnamed object is named by class and id.
  auto other = MakeOwned<TTracedQuery>(nullptr);
  EXPECT_NE(monitor->GetObjectID(other.get()), monitor->GetObjectID(query_.get()));
  EXPECT_TRUE(MatchesHex(monitor->GetObjectName(other.get()), "TTracedQuery ($########)"));
  // A connection has no parent to show, so its info holds one name where the query's holds two.
  EXPECT_TRUE(MatchesHex(monitor->GetObjectInfo(connection_.get()), " [C1$########] "));
}

TEST_F(SQLMonitor, ParameterTextShowsTypeDirectionAndValue) {
  auto monitor = MakeMonitor();
  TOwned<TDAParams> params = MakeOwned<TDAParams>();
  // The bracketed length comes from the current value: "abc" gives String[3], and the empty string
  // in P6 gives WideString[0].
  params->CreateParam(ftString, "P1", ptInput)->SetAsString("abc");
  params->CreateParam(ftInteger, "P2", ptOutput);
  params->CreateParam(ftInteger, "P3", ptInputOutput)->SetAsInteger(42);
  params->CreateParam(ftBlob, "P4", ptUnknown)->SetAsBlob("12345");
  params->CreateParam(ftVarBytes, "P5", ptResult)->SetAsBytes(TBytes{1, 2, 3});
  params->CreateParam(ftWideString, "P6", ptInput)->SetAsString("");
  // P2 was never given a value and shows <NULL>, while the empty P6 shows a quoted empty string.
  // ptUnknown leaves the direction out. Blob and byte values are replaced by their size, 5 and 3.
  // The separator is a space and a line break, with none after the last parameter.
  EXPECT_EQ(monitor->GetParamsText(params.get()),
            ":P1(String[3],IN)='abc' \r\n"
            ":P2(Integer,OUT)=<NULL> \r\n"
            ":P3(Integer,IN/OUT)=42 \r\n"
            ":P4(Blob)=<BLOB:5> \r\n"
            ":P5(VarBytes,RESULT)=<BLOB:3> \r\n"
            ":P6(WideString[0],IN)=''");
  EXPECT_EQ(monitor->GetParamsText(nullptr), "");
}

TEST_F(SQLMonitor, OnSQLHearsEachOperationOnceWithItsFlag) {
  auto monitor = MakeMonitor(0);
  const TSQLMonitorClass cls = OmniMonitorClass();
  TOwned<TDAParams> params = MakeOwned<TDAParams>();
  params->CreateParam(ftString, "P1", ptInput)->SetAsString("abc");
  Integer id = 0;
  connection_->Connect();
  // The Boolean tells the half of an operation: true before it runs, false after. A prepare, an
  // execute or a start is logged once for its pair, but a savepoint is logged at both halves,
  // hence its two equal entries below.
  cls->SQLPrepare(query_.get(), "select :P1", true, id, params.get());
  cls->SQLPrepare(query_.get(), "select :P1", false, id, params.get());
  cls->SQLExecute(query_.get(), "select :P1", true, id, String(), params.get());
  cls->SQLExecute(query_.get(), "select :P1", false, id, String(), params.get());
  cls->SQLUnprepare(query_.get(), "select :P1", true, id, nullptr);
  cls->TRStart(connection_.get(), true, id);
  cls->TRStart(connection_.get(), false, id);
  cls->TRSavepoint(connection_.get(), "S1", true, id);
  cls->TRSavepoint(connection_.get(), "S1", false, id);
  cls->TRCommitRetaining(connection_.get(), true, id);
  cls->DBError(Exception("deadlock detected"));
  // The count of 2 is appended to the message as "Pool has 2 connection(s)".
  cls->PoolMessage(query_.get(), "Connection pool created", 2, String());
  connection_->Disconnect();
  // Freed before the connection it points to. TTracedQuery does not report its own end, so the log
  // gains just the connection's "Object destroyed: C1" from these two resets.
  query_.reset();
  connection_.reset();
  const std::vector<std::pair<String, TDATraceFlag>> expected{
      {"Connect: doctor@clinic", tfConnect},
      {"Prepare: select :P1\r\n:P1(String[3],IN)='abc'", tfQPrepare},
      {"select :P1\r\n:P1(String[3],IN)='abc'", tfQExecute},
      {"Unprepare: select :P1", tfQPrepare},
      {"Start: doctor@clinic", tfTransact},
      {"Savepoint S1 ", tfTransact},
      {"Savepoint S1 ", tfTransact},
      {"CommitRetaining: doctor@clinic", tfTransact},
      {"Error: deadlock detected", tfError},
      {"Connection pool created. Pool has 2 connection(s)", tfPool},
      {"Disconnect: doctor@clinic", tfConnect},
      {"Object destroyed: C1", tfObjDestroy},
  };
  // Compares the whole list, so an extra, missing or reordered entry fails as surely as a wrong
  // text or flag.
  EXPECT_EQ(log_.entries, expected);
}

// A pooled connect hands the component's monitor class to the pool manager, whose pools trace there.
TEST_F(SQLMonitor, PoolsTraceTheirConnectionsThroughTheComponentsMonitorClass) {
  auto monitor = MakeMonitor(0);
  {
    // Frees the pool manager when the block ends, before the log is read, so that the last two
    // entries, the idle connection and then the pool going away, are already in it. The monitor is
    // declared outside the block and is still there to hear them.
    struct TFakePoolScope {
      ~TFakePoolScope() {
        if (TDalConnectionPoolManager* manager =
                TDalConnectionPoolManager::FindManager(test::TFakePoolManager::Class()))
          manager->Free();
      }
    } scope;
    connection_->PoolManager = test::TFakePoolManager::Class();
    connection_->SetPooling(true);
    // The first connect yields three entries: pool created, connection created, connection taken.
    // Later ones find the idle connection and add just "taken", and the count stays 1 because a
    // connection in use still belongs to the pool.
    connection_->Connect();
    connection_->Disconnect();
    connection_->Connect();
    connection_->Disconnect();
    // Left open for now, because the pool is reached through the live server connection. After
    // Invalidate, the Disconnect destroys that connection, dropping the count from 1 to 0.
    connection_->Connect();
    // A connection the pool no longer wants is destroyed on its return.
    connection_->ServerConnection()->Pool()->Invalidate();
    connection_->Disconnect();
    // Nothing idle is left, so a connection is created again, but in the same pool: no second
    // "Connection pool created" is expected.
    connection_->Connect();
    connection_->Disconnect();
  }
  std::vector<String> pool;
  // Connecting can also log entries under other flags, so the comparison keeps the tfPool ones
  // alone.
  for (const auto& [text, flag] : log_.entries)
    if (flag == tfPool) pool.push_back(text);
  // The idle connection goes before its pool.
  const std::vector<String> expected{
      "Connection pool created",
      "Connection created in pool. Pool has 1 connection(s)",
      "Connection taken from pool. Pool has 1 connection(s)",
      "Connection returned to pool. Pool has 1 connection(s)",
      "Connection taken from pool. Pool has 1 connection(s)",
      "Connection returned to pool. Pool has 1 connection(s)",
      "Connection taken from pool. Pool has 1 connection(s)",
      "Connection destroyed in pool. Pool has 0 connection(s)",
      "Connection created in pool. Pool has 1 connection(s)",
      "Connection taken from pool. Pool has 1 connection(s)",
      "Connection returned to pool. Pool has 1 connection(s)",
      "Connection destroyed in pool. Pool has 0 connection(s)",
      "Connection pool destroyed",
  };
  EXPECT_EQ(pool, expected);
}

TEST_F(SQLMonitor, TransactionsTraceTheirStepsThroughTheirConnection) {
  auto monitor = MakeMonitor(MonitorOptionBit(moHandled));
  connection_->Connect();
  auto transaction = MakeOwned<test::TFakeDATransaction>(nullptr);
  transaction->SetName("T1");
  transaction->SetDefaultConnection(connection_.get());
  transaction->StartTransaction();
  transaction->Savepoint("S1");
  // Retaining keeps the transaction open after the commit, which leaves something for Rollback to
  // end.
  transaction->CommitRetaining();
  transaction->Rollback();
  transaction.reset();
  // Connect, start, two for the savepoint, commit, rollback and destroy make seven. It is an
  // ASSERT because the lines below index the list.
  ASSERT_EQ(log_.entries.size(), 7u);
  // "Connect: " is 9 characters and "doctor@c" is 8, which gives the 17 compared. The rest is left
  // out.
  EXPECT_EQ(log_.entries[0].first.substr(0, 17), "Connect: doctor@c");
  EXPECT_TRUE(log_.entries[1].first.starts_with("Start:  [T1$")) << log_.entries[1].first;
  EXPECT_TRUE(log_.entries[2].first.starts_with("Savepoint S1  [T1$"));
  EXPECT_EQ(log_.entries[3].first, log_.entries[2].first);
  EXPECT_TRUE(log_.entries[4].first.starts_with("CommitRetaining:  [T1$"));
  EXPECT_TRUE(log_.entries[5].first.starts_with("Rollback:  [T1$"));
  EXPECT_TRUE(log_.entries[6].first.starts_with("Object destroyed: T1"));
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(log_.entries[i].second, tfTransact);

  // One that shares its server transaction goes without a word.
  auto sharing = MakeOwned<test::TFakeDATransaction>(nullptr);
  sharing->SetName("T2");
  sharing->SetDefaultConnection(connection_.get());
  sharing->SetSharesServerTransaction(true);
  sharing.reset();
  // The count is still seven, so the sharing transaction logged no "Object destroyed" entry,
  // unlike T1.
  EXPECT_EQ(log_.entries.size(), 7u);
}

TEST_F(SQLMonitor, TraceFlagsAndActivationGateEveryHandler) {
  auto monitor = MakeMonitor(0);
  monitor->SetTraceFlags(kDefaultTraceFlags);
  const TSQLMonitorClass cls = OmniMonitorClass();
  Integer id = 0;
  cls->ObjectDestroyed(query_.get());  // tfObjDestroy is not a default flag
  cls->PoolMessage(query_.get(), "pool", -1, String());
  monitor->SetActive(false);
  cls->SQLExecute(query_.get(), "select 1", true, id, String(), nullptr);
  // One check covers three silent calls: the destroy and pool messages are stopped by their flags,
  // the execute by the inactive monitor.
  EXPECT_TRUE(log_.entries.empty());
  monitor->SetActive(true);
  // The same call as before now logs, which shows that its flag is in the default set and that
  // SetActive alone had silenced it.
  cls->SQLExecute(query_.get(), "select 1", true, id, String(), nullptr);
  EXPECT_EQ(log_.entries.size(), 1u);
}

TEST_F(SQLMonitor, DebugRoutineWithCustomOptionHearsOnlyComponentsInDebug) {
  SetDebugDialogProc(&RecordDialog);
  auto monitor = MakeMonitor(MonitorOptionBit(moDialog) | MonitorOptionBit(moCustom));
  const TSQLMonitorClass cls = OmniMonitorClass();
  Integer id = 0;
  // With moCustom the routine also asks the component's MonitorDebug, still false here, so "select
  // 1" is not shown. "select 3" is not shown either, as it is the closing half.
  cls->SQLExecute(query_.get(), "select 1", true, id, String(), nullptr);
  query_->Debug = true;
  cls->SQLExecute(query_.get(), "select 2", true, id, String(), nullptr);
  cls->SQLExecute(query_.get(), "select 3", false, id, String(), nullptr);
  // Without moCustom the Debug setting no longer counts, so "select 4" is shown although it is now
  // false.
  monitor->SetOptions(MonitorOptionBit(moDialog));
  query_->Debug = false;
  cls->SQLExecute(query_.get(), "select 4", true, id, "Refresh", nullptr);
  ASSERT_EQ(DialogCalls().size(), 2u);
  EXPECT_EQ(DialogCalls()[0].sql, "select 2");
  EXPECT_EQ(DialogCalls()[1].sql, "select 4");
  EXPECT_EQ(DialogCalls()[1].label, "Refresh");
}

TEST_F(SQLMonitor, TraceMonitorSinkSendsStartAndEndEventsToTheMonitorProgram) {
  // Declared before the monitor so that it is still listening when the monitor is freed and sends
  // its finish message.
  TMonitorListener listener;
  auto monitor = MakeOwned<TOmniSQLMonitor>(nullptr);
  // A new monitor starts active, so it is switched off while the endpoint is set and switched on
  // again to connect with the new one.
  monitor->SetActive(false);
  monitor->SetOptions(MonitorOptionBit(moTraceMonitor));
  monitor->TraceMonitorOptions()->Host = "127.0.0.1";
  monitor->TraceMonitorOptions()->Port = listener.Port();
  // Made active with the default endpoint, the client failed once already; no wait for the retry.
  monitor->TraceMonitorOptions()->ReconnectTimeout = 0;
  monitor->SetActive(true);
  const TSQLMonitorClass cls = OmniMonitorClass();
  TOwned<TDAParams> params = MakeOwned<TDAParams>();
  params->CreateParam(ftString, "P1", ptInput)->SetAsString("abc");
  query_->RowsAffected = 7;
  Integer id = 0;
  cls->SQLExecute(query_.get(), "update t set a = :P1", true, id, String(), params.get());
  EXPECT_NE(id, 0);
  // Uses the same id variable that the opening call filled, because the end event carries it and
  // is matched to its start by it.
  cls->SQLExecute(query_.get(), "update t set a = :P1", false, id, String(), params.get());
  monitor.reset();  // the finish message closes the connection
  // The first activation's startup and finish may have gone out on a connection of their own.
  ASSERT_TRUE(listener.WaitFor([](const auto& m) { return !m.empty() && m.back().size() == 4; }));
  // The outer list has one item per connection and the inner one that connection's messages in
  // order: startup, start, end, finish. messages refers into all, so all has to stay in scope.
  auto all = listener.Messages();
  auto& messages = all.back();
  auto* startup = dynamic_cast<TStartupMessage*>(messages[0].get());
  ASSERT_NE(startup, nullptr);
  EXPECT_EQ(startup->Description, u"OmniDAC monitoring is started");
  auto* start = dynamic_cast<TEventStartMessage*>(messages[1].get());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->EventType, 10);
  EXPECT_EQ(start->EventID, id);
  EXPECT_EQ(start->ObjectName, u"Q1");
  EXPECT_EQ(start->ObjectType, 4);
  EXPECT_EQ(start->ObjectTypeName, u"TTracedQuery");
  EXPECT_EQ(start->ParentName, u"C1");
  EXPECT_EQ(start->ParentType, 1);
  EXPECT_EQ(start->SQL, u"update t set a = :P1");
  // The description adds a prefix and the parameter text, while the SQL field holds the bare
  // statement and Params the same values split into fields.
  EXPECT_EQ(start->Description, u"SQL Execute: update t set a = :P1\r\n:P1(String[3],IN)='abc'");
  ASSERT_EQ(start->Params.size(), 1u);
  EXPECT_EQ(start->Params[0], (TMsgSQLParam{u"P1", u"String[3]", u"IN", u"'abc'"}));
  auto* end = dynamic_cast<TEventEndMessage*>(messages[2].get());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->EventID, id);
  // Read from the query through MonitorRowsAffected, which was set to 7 before the calls.
  EXPECT_EQ(end->RowsAffected, 7);
  auto* finish = dynamic_cast<TEventMessage*>(messages[3].get());
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->EventType, kEventFinish);
}

}  // namespace
}  // namespace halvoy
