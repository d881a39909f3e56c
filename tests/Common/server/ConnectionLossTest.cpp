/*
 * Tests how a connection reacts when its link to the server is lost, using a fake connection that
 * records its calls. A handler object is hooked to the connection, ProcessConnectionLoss asks it
 * what to do, and the outcome is read from the recorded calls, the fail flag and the EFailOver
 * that asks for a re-run. A table covers scripted decisions, and separate tests cover a handler
 * that re-enters the path and one that raises. The last test enters through ExecuteSQL, so the
 * same decisions show as what the caller of a statement catches.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/server/DalAccess.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeCalls;
using test::TFakeCommand;
using test::TFakeConnection;

// What the error handler answers on one call.
struct Answer {
  // Asks for a disconnect and a new connect. It does not suppress the error by itself: the row
  // answering {true, false, true} reconnects and still ends with fail set.
  bool reconnect;
  // Takes effect once a reconnect has worked: the outcome is then an EFailOver that carries cause.
  bool reexecute;
  bool fail;
  TConnLostCause cause = clUnknown;
};

// An error handler that answers from a script (the last answer repeats) and notes what it saw.
class TScriptedHandler : public TObject {
 public:
  TScriptedHandler(TFakeConnection* connection, std::vector<Answer> script)
      : connection_(connection), script_(std::move(script)) {}

  void Error(Exception*, bool& fail, bool& reconnect, bool& reexecute, Integer attempt,
             TConnLostCause& cause) {
    // The preset of reconnect is noted before the script overwrites it, because the table expects
    // false on the first call and true after a failed connect.
    seen.emplace_back(attempt, reconnect);
    // seen already holds this call, so its size is the call's number counted from 1. With one
    // answer and a third call the index is min(3, 1) - 1 = 0, the last answer again. An empty
    // script would wrap the index around, so such a handler must not be hooked to the error event.
    const Answer& answer = script_[std::min<std::size_t>(seen.size(), script_.size()) - 1];
    reconnect = answer.reconnect;
    reexecute = answer.reexecute;
    fail = answer.fail;
    cause = answer.cause;
  }
  void ReconnectError() {
    connectedDuringNotice.push_back(connection_->GetConnected());
    // The table catches EFailOver alone, so this exception would end the test if the connection
    // let it out of the notice.
    throw Exception("swallowed");
  }
  void Reconnected() { ++reconnected; }

  // (attempt, reconnect as preset) per call.
  std::vector<std::pair<Integer, bool>> seen;
  std::vector<bool> connectedDuringNotice;
  int reconnected = 0;

 private:
  TFakeConnection* connection_;
  std::vector<Answer> script_;
};

struct LossCase {
  const char* name;
  std::vector<Answer> script;  // empty: no handler
  // How many connects fail before one succeeds. With 1 the second connect works; with -1 the row
  // expects all three to fail.
  Integer unreachableConnects;
  bool failDisconnect;
  TFakeCalls calls;
  std::vector<std::pair<Integer, bool>> seen;
  bool fail;
  // Empty when no EFailOver may be raised, otherwise the cause it must carry.
  std::optional<TConnLostCause> failOver;
  std::vector<bool> connectedDuringNotice;
  int reconnected;
};

// One reconnect round as the fake records it. A Connect that fails is recorded too, so the row
// where the handler gives up after one failed attempt expects the same two calls.
const TFakeCalls kReconnect = {"Disconnect (timeout 1)", "Connect"};

TEST(ConnectionLoss, Table) {
  const std::vector<LossCase> cases = {
      {"no handler: the error rises, nothing reconnects", {}, 0, false, {}, {}, true, std::nullopt, {}, 0},
      {"the handler raises the error",
       {{false, false, true}},
       0,
       false,
       {},
       {{0, false}},
       true,
       std::nullopt,
       {},
       0},
      {"reconnect and run again",
       {{true, true, false, clExecute}},
       0,
       false,
       kReconnect,
       {{0, false}},
       false,
       clExecute,
       {},
       1},
      {"reconnect without running again",
       {{true, false, true}},
       0,
       false,
       kReconnect,
       {{0, false}},
       true,
       std::nullopt,
       {},
       1},
      {"a failing disconnect is swallowed",
       {{true, true, false, clOpen}},
       0,
       true,
       kReconnect,
       {{0, false}},
       false,
       clOpen,
       {},
       1},
      {"the reconnect fails and the handler gives up",
       {{true, true, false, clOpen}, {false, false, true}},
       1,
       false,
       kReconnect,
       {{0, false}, {1, true}},
       true,
       std::nullopt,
       {true},
       0},
      {"the second reconnect succeeds without a second disconnect",
       {{true, true, false, clRefresh}},
       1,
       false,
       {"Disconnect (timeout 1)", "Connect", "Connect"},
       {{0, false}, {1, true}},
       false,
       clRefresh,
       {},
       1},
      {"a server that stays away ends in the error",
       {{true, true, false, clExecute}},
       -1,
       false,
       {"Disconnect (timeout 1)", "Connect", "Connect", "Connect"},
       {{0, false}, {1, true}, {2, true}, {3, true}},
       true,
       std::nullopt,
       {true},
       0},
  };
  // The limit also shapes that row's seen list: after the third failed connect the handler is
  // asked once more, with attempt 3, and its wish to reconnect no longer leads to a connect.
  static_assert(kMaxReconnectAttempts == 3, "the last row counts three connects");

  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
    connection->Connect("");
    // Drops the opening connect, so that Calls holds only what the loss itself causes.
    connection->Calls.clear();
    connection->UnreachableConnects = c.unreachableConnects;
    connection->FailDisconnect = c.failDisconnect;
    TScriptedHandler handler(connection.get(), c.script);
    if (!c.script.empty()) connection->SetOnError(MakeMethod<&TScriptedHandler::Error>(&handler));
    connection->SetOnReconnectError(MakeMethod<&TScriptedHandler::ReconnectError>(&handler));
    connection->SetOnReconnected(MakeMethod<&TScriptedHandler::Reconnected>(&handler));

    Exception error("Connection lost");
    // Starts as true, so a row that expects false proves that the handler's answer was written
    // back.
    bool fail = true;
    std::optional<TConnLostCause> failOver;
    try {
      connection->ProcessConnectionLoss(&error, fail);
    } catch (const EFailOver& e) {
      failOver = e.ConnLostCause();
      EXPECT_EQ(e.Message(), "");
    }
    EXPECT_EQ(connection->Calls, c.calls);
    EXPECT_EQ(handler.seen, c.seen);
    EXPECT_EQ(fail, c.fail);
    EXPECT_EQ(failOver, c.failOver);
    EXPECT_EQ(handler.connectedDuringNotice, c.connectedDuringNotice);
    EXPECT_EQ(handler.reconnected, c.reconnected);
    EXPECT_EQ(connection->Reconnected(), c.reconnected > 0);
    // The time-out in force before the loss is back.
    Variant timeout;
    connection->GetProp(prConnectionTimeout, timeout);
    EXPECT_EQ(VarToInteger(timeout), 15);
    // Connected means either a reconnect worked or the handler never asked for one, in which case
    // the link was not touched.
    EXPECT_EQ(connection->GetConnected(), c.reconnected > 0 || c.calls.empty());
    connection->FailDisconnect = false;
  }
}

// A handler that meets a new server error while it decides starts no second loop.
class TReentrantHandler : public TObject {
 public:
  explicit TReentrantHandler(TFakeConnection* connection) : connection_(connection) {}
  void Error(Exception* error, bool& fail, bool& reconnect, bool&, Integer, TConnLostCause&) {
    ++calls;
    // Both presets are tried, because a nested call that wrote a fixed value to the flag would
    // pass with one of them by chance.
    for (bool preset : {true, false}) {
      bool innerFail = preset;
      // Without a guard against re-entry this call would ask Error again from inside Error and
      // recurse without end.
      connection_->ProcessConnectionLoss(error, innerFail);
      innerFails.push_back(innerFail);
    }
    reconnect = false;
    fail = true;
  }
  int calls = 0;
  std::vector<bool> innerFails;

 private:
  TFakeConnection* connection_;
};

TEST(ConnectionLoss, ReentryReturnsAtOnceLeavingTheFlag) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  TReentrantHandler handler(connection.get());
  connection->SetOnError(MakeMethod<&TReentrantHandler::Error>(&handler));
  Exception error("Connection lost");
  bool fail = true;
  connection->ProcessConnectionLoss(&error, fail);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(handler.innerFails, (std::vector<bool>{true, false}));
  EXPECT_TRUE(connection->Calls.empty());
}

class TRaisingHandler : public TObject {
 public:
  void Error(Exception*, bool&, bool&, bool&, Integer, TConnLostCause&) {
    ++calls;
    throw Exception("handler failed");
  }
  int calls = 0;
};

TEST(ConnectionLoss, AHandlerThatRaisesLeavesThePathUsable) {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  TRaisingHandler handler;
  connection->SetOnError(MakeMethod<&TRaisingHandler::Error>(&handler));
  Exception error("Connection lost");
  // The second round shows that the guard is released when the handler's exception leaves. If it
  // stayed set, the second call would return at once, nothing would be raised and calls would stay
  // at 1.
  for (int round = 0; round < 2; ++round) {
    bool fail = true;
    EXPECT_EQ(RaisedMessage<Exception>([&] { connection->ProcessConnectionLoss(&error, fail); }),
              "handler failed");
  }
  EXPECT_EQ(handler.calls, 2);
}

// The provider's side: a statement on a lost link goes through the path and the decision shows
// as the error, a silent abort or a re-run request.
TEST(ConnectionLoss, StatementOnALostLink) {
  struct Row {
    const char* name;
    std::vector<Answer> script;
    std::string raised;  // "failover", "abort" or the error's text
  };
  const std::vector<Row> rows = {
      {"no handler", {}, "Connection lost"},
      {"raise", {{false, false, true}}, "Connection lost"},
      {"swallow", {{false, false, false}}, "abort"},
      {"reconnect and run again", {{true, true, false, clExecute}}, "failover"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
    connection->Connect("");
    TScriptedHandler handler(connection.get(), row.script);
    if (!row.script.empty()) connection->SetOnError(MakeMethod<&TScriptedHandler::Error>(&handler));
    connection->LoseConnection();
    const Integer alive = TFakeCommand::Alive();
    std::string raised = "<none>";
    // Catch clauses are tried in order, so the general Exception has to come last or it would hide
    // the two specific outcomes.
    try {
      connection->ExecuteSQL("select 1");
    } catch (const EFailOver&) {
      raised = "failover";
    } catch (const EAbort&) {
      raised = "abort";
    } catch (const Exception& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, row.raised);
    // The command went back to the cache on every path.
    EXPECT_LE(TFakeCommand::Alive(), alive + 1);
    TDalCommand* command = connection->GetInternalCommand();
    // Taking the internal command here must give exactly one more than before the statement. If
    // the failed statement had kept its command, a further one would be created and the count
    // would be alive + 2.
    EXPECT_EQ(TFakeCommand::Alive(), alive + 1);
    connection->ReleaseInternalCommand(command);
    if (row.raised == "failover") {
      // Run again, as the operation would.
      connection->ExecuteSQL("select 1");
      EXPECT_EQ(connection->Calls.back(), "Execute select 1");
    }
  }
}

}  // namespace
}  // namespace halvoy
