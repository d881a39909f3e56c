// The SQL command component over the fake provider: text and parameter scanning, binding of
// types, sizes and values, single and batch execution, output values, failover re-execution,
// procedure calls and the monitor's calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DATransaction.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeCommand;
using test::TFakeConnection;
using test::TFakeDAConnection;

// Writes down what runs and what the parameters carried; outputs get "out:<name>", the statement
// may fail over once.
class TRecordingCommand : public TFakeCommand {
  HALVOY_CLASS(TRecordingCommand, TFakeCommand)
 public:
  // The log is static because the component creates its command from a class and the test never
  // holds the instance beforehand. It outlives a test, so the fixture empties it.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  // Counts the runs that are still to fail; each failure takes one off, so the value 1 fails the
  // first run and lets the repeated one through.
  static Integer& FailOvers() {
    static Integer count = 0;
    return count;
  }

  void Execute() override {
    if (FailOvers() > 0) {
      --FailOvers();
      Log().push_back("failover");
      // The failed run is reported through AfterExecute before the exception leaves, so the
      // component hears of the end of the run as well as of the lost session.
      if (AfterExecute()) AfterExecute()(false);
      throw EFailOver(clExecute);
    }
    std::string line = "Execute";
    for (Integer i = 0; i < Params()->Count(); ++i) {
      TParamDesc* desc = Params()->GetItem(i);
      line += " " + desc->GetName() + "=" + (desc->GetNull() ? "null" : VarToStr(desc->GetValue()));
      // The output is filled in after the parameter was added to the line, so the log shows what
      // was sent and not what came back.
      if (desc->GetParamType() == ptOutput || desc->GetParamType() == ptResult)
        desc->SetValue(String("out:" + desc->GetName()));
    }
    Log().push_back(line);
    TFakeCommand::Execute();
  }
  // The line gives the iterations, the offset and then the whole array of each parameter, whatever
  // part of it the iterations cover. The base class is not called, so success has to be reported
  // here.
  void ExecuteBatch(Integer iters, Integer offset) override {
    std::string line = "Batch " + std::to_string(iters) + " " + std::to_string(offset);
    for (Integer i = 0; i < Params()->Count(); ++i) {
      TParamDesc* desc = Params()->GetItem(i);
      line += " " + desc->GetName() + "=[";
      for (Integer r = 0; r < desc->GetArraySize(); ++r)
        line += (r ? "," : "") + VarToStr(desc->GetItemValue(r));
      line += "]";
    }
    Log().push_back(line);
    if (AfterExecute()) AfterExecute()(true);
  }
  bool SetProp(Integer prop, const Variant& value) override {
    // Just the two batch properties are logged, to keep the expected logs short; all properties
    // still go on to the base class.
    if (prop == prBatchIters || prop == prBatchOffset)
      Log().push_back("prop " + std::to_string(prop) + "=" + VarToStr(value));
    return TFakeCommand::SetProp(prop, value);
  }
};
HALVOY_CLASS_IMPL(TRecordingCommand, TFakeCommand)

// Answers a last inserted id and a default parameter size.
class TIdConnection : public TFakeConnection {
  HALVOY_CLASS(TIdConnection, TFakeConnection)
 public:
  bool GetProp(Integer prop, Variant& value) override {
    if (prop == prReserved35) {
      // The id is larger than a signed 32-bit integer can hold (2147483647), so a narrowing on its
      // way to the component would show.
      value = Int64{4200000000};
      return true;
    }
    if (prop == prDefaultParamSize) {
      value = 4000;
      return true;
    }
    return TFakeConnection::GetProp(prop, value);
  }
};
HALVOY_CLASS_IMPL(TIdConnection, TFakeConnection)

class TRecordingDAConnection : public TFakeDAConnection {
  HALVOY_CLASS(TRecordingDAConnection, TFakeDAConnection)
 public:
  using TFakeDAConnection::TFakeDAConnection;

 protected:
  // This is how the recording command gets under the component: the connection names the class and
  // the component's command is made from it.
  TClass GetServerCommandClass() const override { return TRecordingCommand::StaticClass(); }
};
HALVOY_CLASS_IMPL(TRecordingDAConnection, TFakeDAConnection)

class SQLComponent : public ::testing::Test {
 protected:
  // The statics are reset for each test, since a failover left over from one would break the next.
  // The server class is chosen before the component is attached and anything connects.
  SQLComponent() {
    Log().clear();
    TRecordingCommand::FailOvers() = 0;
    Conn->ServerClass = TIdConnection::StaticClass();
    SQL->SetConnection(Conn.get());
  }
  static std::vector<std::string>& Log() { return TRecordingCommand::Log(); }
  TDAParam* P(const char* name) const { return SQL->ParamByName(name); }
  // Gives the parameter as the server command sees it, after binding, whereas P gives the
  // component's own.
  TParamDesc* Desc(Integer index) const { return SQL->ServerCommand()->Params()->GetItem(index); }

  // Members are destroyed in reverse order, so the component goes before the connection it points
  // to.
  TOwned<TRecordingDAConnection> Conn = MakeOwned<TRecordingDAConnection>(nullptr);
  TOwned<TCustomDASQL> SQL = MakeOwned<TCustomDASQL>(nullptr);
};

std::vector<std::string> Names(const TDAParams* params) {
  std::vector<std::string> names;
  for (Integer i = 0; i < params->Count(); ++i) names.push_back(params->Items(i)->Name());
  return names;
}

// ---- Text and parameters ------------------------------------------------------------------------

TEST_F(SQLComponent, TextChangeRescansParametersKeepingValuesByName) {
  SQL->SetSQLText("UPDATE t SET a = :A, b = :B");
  EXPECT_EQ(Names(SQL->Params()), (std::vector<std::string>{"A", "B"}));
  P("A")->SetAsInteger(1);
  P("B")->SetAsString("two");
  // B is in both texts and keeps "two" although it moves from second to first place. A disappears,
  // and C is new and therefore null.
  SQL->SetSQLText("UPDATE t SET b = :B, c = :C");
  EXPECT_EQ(Names(SQL->Params()), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(P("B")->AsString(), "two");
  EXPECT_TRUE(P("C")->IsNull());
  EXPECT_TRUE(SQL->SQLPending() == false);
  EXPECT_EQ(SQL->ServerCommand()->UserSQL(), "UPDATE t SET b = :B, c = :C");
}

TEST_F(SQLComponent, TextSetBeforeTheConnectionIsScannedOnceACommandExists) {
  TOwned<TCustomDASQL> early = MakeOwned<TCustomDASQL>(nullptr);
  early->SetSQLText("DELETE FROM t WHERE id = :ID");
  // Without a connection there is no command to scan the text, so no parameter exists yet. Setting
  // the connection catches up on the scan, and only then can ID be found by name.
  EXPECT_EQ(early->Params()->Count(), 0);
  early->SetConnection(Conn.get());
  early->ParamByName("ID")->SetAsInteger(7);
  early->Execute();
  EXPECT_EQ(Log().back(), "Execute ID=7");
}

TEST_F(SQLComponent, SameTextAgainChangesNothing) {
  SQL->SetSQLText("UPDATE t SET a = :A");
  P("A")->SetAsInteger(3);
  SQL->Prepare();
  ASSERT_TRUE(SQL->Prepared());
  TOwned<TStringList> same = MakeOwned<TStringList>();
  same->SetText(SQL->SQL()->Text());
  SQL->SetSQL(same.get());
  EXPECT_TRUE(SQL->Prepared());
  // One trailing blank makes it a different text. That unprepares the statement, and the use of
  // the connection that Prepare had taken is given back, hence the count of 0.
  same->SetText("UPDATE t SET a = :A ");
  SQL->SetSQL(same.get());
  EXPECT_FALSE(SQL->Prepared());
  EXPECT_EQ(Conn->UseCount(), 0);
}

TEST_F(SQLComponent, ParamCheckOffSendsTheTextButKeepsTheParameters) {
  SQL->SetSQLText("UPDATE t SET a = :A");
  // With the check off the new text reaches the command, but the parameter list is left alone and
  // still holds A, which the text no longer mentions.
  SQL->SetParamCheck(false);
  SQL->SetSQLText("UPDATE t SET x = 1");
  EXPECT_EQ(Names(SQL->Params()), (std::vector<std::string>{"A"}));
  EXPECT_EQ(SQL->ServerCommand()->UserSQL(), "UPDATE t SET x = 1");
}

TEST_F(SQLComponent, MacrosExpandIntoTheSentText) {
  // The blanks and the line break around the text are cut off in the final text, and the macro's
  // value takes the place of &tab.
  SQL->SetSQLText("  DELETE FROM &tab WHERE id = :ID \r\n");
  SQL->Macros()->MacroByName("tab")->SetValue("emp");
  EXPECT_EQ(SQL->FinalSQL(), "DELETE FROM emp WHERE id = :ID");
  EXPECT_EQ(SQL->ServerCommand()->UserSQL(), "DELETE FROM emp WHERE id = :ID");
  EXPECT_EQ(Names(SQL->Params()), (std::vector<std::string>{"ID"}));
}

// ---- Binding -------------------------------------------------------------------------------------

TEST_F(SQLComponent, StringSizesFollowTheValueUnlessGiven) {
  struct Case {
    const char* name;
    TParamType type;
    const char* value;
    Integer size;
    Integer descSize;
    Integer expected;
  };
  // An input without a size takes the length of its value, but at least 1, so empty text gives 1.
  // A given size of 10 wins over the three characters, and so does a larger size of 20 in the
  // description. A parameter that may bring a value back needs room for it and gets the
  // connection's default of 4000.
  const Case cases[] = {
      {"three characters", ptInput, "abc", 0, 0, 3},
      {"empty text", ptInput, "", 0, 0, 1},
      {"given size", ptInput, "abc", 10, 0, 10},
      {"description larger", ptInput, "abc", 0, 20, 20},
      {"output", ptOutput, "abc", 0, 0, 4000},
      {"unknown direction reads back", ptUnknown, "abc", 0, 0, 4000},
  };
  for (const Case& c : cases) {
    // Values survive a change of text by parameter name, and the same text again changes nothing.
    // The empty text in between removes S, so each case starts with a new one.
    SQL->SetSQLText(String());
    SQL->SetSQLText("UPDATE t SET s = :S");
    P("S")->SetAsString(c.value);
    P("S")->SetParamType(c.type);
    P("S")->SetSize(c.size);
    SQL->Prepare();
    // The description's size is set between Prepare and Execute, because the binding done by
    // Execute has to find it there.
    Desc(0)->SetSize(c.descSize);
    SQL->Execute();
    EXPECT_EQ(Desc(0)->GetSize(), c.expected) << c.name;
    SQL->UnPrepare();
  }
}

TEST_F(SQLComponent, DateParameterBindsTheDayOnly) {
  SQL->SetSQLText("UPDATE t SET d = :D");
  P("D")->SetDataType(ftDate);
  // The fraction .75 is 18:00 of day 45000; a date parameter must drop it and send 45000.0.
  P("D")->SetValue(VarFromDateTime(45000.75));
  SQL->Execute();
  EXPECT_DOUBLE_EQ(VarToDateTime(Desc(0)->GetValue()), 45000.0);
}

TEST_F(SQLComponent, OutputValuesComeBackAfterASuccessfulRun) {
  SQL->SetSQLText("UPDATE t SET a = :A RETURNING b INTO :B");
  P("A")->SetAsInteger(1);
  P("A")->SetParamType(ptInput);
  P("B")->SetDataType(ftString);
  P("B")->SetParamType(ptOutput);
  SQL->Execute();
  // B was still null when the statement ran, and its value arrived afterwards. A is an input and
  // keeps its 1.
  EXPECT_EQ(Log().back(), "Execute A=1 B=null");
  EXPECT_EQ(P("B")->AsString(), "out:B");
  EXPECT_EQ(P("A")->AsInteger(), 1);
  // An output parameter is not a result parameter, so the search finds none.
  EXPECT_EQ(SQL->FindResultParam(), nullptr);
}

// ---- Execution -----------------------------------------------------------------------------------

TEST_F(SQLComponent, SingleRowRunsOncePlainAndReleasesTheConnection) {
  SQL->SetSQLText("INSERT INTO t VALUES (:A)");
  P("A")->SetAsInteger(5);
  std::vector<std::string> events;
  struct Handler {
    std::vector<std::string>* events;
    void Before(TObject*) { events->push_back("before"); }
    void After(TObject*, bool result) { events->push_back(result ? "after ok" : "after failed"); }
  } handler{&events};
  SQL->BeforeExecute = MakeMethod<&Handler::Before>(&handler);
  SQL->AfterExecute = MakeMethod<&Handler::After>(&handler);
  SQL->Execute();
  // A single row sets the batch properties to 1 and 0 before it runs, so nothing from an earlier
  // batch can remain in force, and then takes the plain Execute.
  EXPECT_EQ(Log(), (std::vector<std::string>{"prop 93=1", "prop 94=0", "Execute A=5"}));
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after ok"}));
  EXPECT_EQ(Conn->UseCount(), 0);
  EXPECT_EQ(SQL->InsertedRowId(), Int64{4200000000});
  // The count is changed on the command after the run, which shows that the component asks the
  // command each time instead of keeping a copy.
  static_cast<TFakeCommand*>(SQL->ServerCommand())->RowsAffected = 1;
  EXPECT_EQ(SQL->RowsAffected(), 1);
}

TEST_F(SQLComponent, ArraysAndIterationsTakeTheBatchPath) {
  SQL->SetSQLText("INSERT INTO t VALUES (:A)");
  P("A")->SetValueCount(3);
  for (Integer i = 0; i < 3; ++i) P("A")->Values(i)->SetAsInteger(10 + i);
  // Two iterations from offset 1 cover the values 11 and 12; the log still lists all three. Plain
  // Execute on an array also takes the batch path, with one iteration from offset 0.
  SQL->ExecuteIterations(2, 1);
  EXPECT_EQ(Log().back(), "Batch 2 1 A=[10,11,12]");
  Log().clear();
  SQL->Execute();
  EXPECT_EQ(Log().back(), "Batch 1 0 A=[10,11,12]");
  EXPECT_EQ(Conn->UseCount(), 0);
}

TEST_F(SQLComponent, LostConnectionOnExecuteRunsTheStatementAgain) {
  SQL->SetSQLText("DELETE FROM t");
  TRecordingCommand::FailOvers() = 1;
  SQL->Execute();
  // The repeated run starts from the beginning and sets both batch properties again, because a new
  // session would know nothing of them. The use taken by the lost run must be returned too, or the
  // count would stay above 0.
  EXPECT_EQ(Log(), (std::vector<std::string>{"prop 93=1", "prop 94=0", "failover", "prop 93=1", "prop 94=0",
                                             "Execute"}));
  EXPECT_EQ(Conn->UseCount(), 0);
}

TEST_F(SQLComponent, FailedStatementRaisesAndReleases) {
  SQL->SetSQLText("DELETE FROM t");
  // The connection is opened first so that its fake server exists and can be told to fail. The
  // uses are counted after that, since only the failed run's own use is of interest.
  Conn->Connect();
  Conn->Fake()->FailExecute = true;
  // Starts as true, so finding false later proves that the handler was called and was told of the
  // failure.
  bool after = true;
  struct Handler {
    bool* after;
    void After(TObject*, bool result) { *after = result; }
  } handler{&after};
  SQL->AfterExecute = MakeMethod<&Handler::After>(&handler);
  const Integer uses = Conn->UseCount();
  EXPECT_EQ(RaisedMessage<Exception>([&] { SQL->Execute(); }), "Statement failed");
  EXPECT_FALSE(after);
  EXPECT_EQ(Conn->UseCount(), uses);
  EXPECT_FALSE(SQL->Executing());
}

TEST_F(SQLComponent, PreparedHoldsOneUseUntilUnprepared) {
  SQL->SetSQLText("DELETE FROM t WHERE id = :ID");
  SQL->Prepare();
  // The second Prepare finds the statement prepared and takes no further use; otherwise the single
  // SetPrepared(false) below would leave the count at 1.
  SQL->Prepare();
  EXPECT_EQ(Conn->UseCount(), 1);
  EXPECT_TRUE(SQL->BlocksReconnect());
  SQL->SetPrepared(false);
  EXPECT_EQ(Conn->UseCount(), 0);
}

// ---- Errors --------------------------------------------------------------------------------------

TEST_F(SQLComponent, ErrorsNameWhatIsMissing) {
  TOwned<TCustomDASQL> lone = MakeOwned<TCustomDASQL>(nullptr);
  lone->SetSQLText("DELETE FROM t");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { lone->Execute(); }), SConnectionNotDefined);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { lone->Prepare(); }), SConnectionNotDefined);
  // This component has a connection, so the missing procedure name is what gets reported.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { SQL->CreateProcCall(String(), false, false); }),
            SStoredProcNameNotDefined);
}

TEST_F(SQLComponent, ProcedureCallBecomesTheText) {
  SQL->CreateProcCall("do_it", false, true);
  EXPECT_EQ(SQL->FinalSQL(), "CALL do_it");
  EXPECT_EQ(SQL->StoredProcName(), "do_it");
  EXPECT_TRUE(SQL->StoredProcIsQuery());
  // Building the call may need the connection for a moment, but it must not keep a use of it.
  EXPECT_EQ(Conn->UseCount(), 0);
  SQL->Execute();
  EXPECT_EQ(Log().back(), "Execute");
  // A text from outside is no call any more.
  SQL->SetSQLText("DELETE FROM t");
  EXPECT_EQ(SQL->StoredProcName(), "");
}

// ---- Connection and copying ----------------------------------------------------------------------

TEST_F(SQLComponent, DisconnectUnpreparesAndTheConnectionsEndDetaches) {
  SQL->SetSQLText("DELETE FROM t");
  SQL->Prepare();
  Conn->Disconnect();
  EXPECT_FALSE(SQL->Prepared());
  EXPECT_EQ(Conn->UseCount(), 0);
  // The component outlives its connection here, so its pointer has to be cleared when the
  // connection ends, or the fixture would later destroy it with a dangling one.
  Conn.reset();
  EXPECT_EQ(SQL->Connection(), nullptr);
}

TEST_F(SQLComponent, AssignCopiesTextParametersAndSettings) {
  SQL->SetSQLText("UPDATE t SET a = :A");
  P("A")->SetAsInteger(9);
  SQL->SetDebug(true);
  SQL->SetAutoCommit(false);
  // The copy starts without a connection and receives it from the source. Debug and AutoCommit are
  // set differently from each other, so that mixing them up would show.
  TOwned<TCustomDASQL> copy = MakeOwned<TCustomDASQL>(nullptr);
  copy->Assign(SQL.get());
  EXPECT_EQ(copy->Connection(), Conn.get());
  EXPECT_EQ(copy->SQL()->Text(), SQL->SQL()->Text());
  EXPECT_EQ(copy->ParamByName("A")->AsInteger(), 9);
  EXPECT_TRUE(copy->Debug());
  EXPECT_FALSE(copy->AutoCommit());
}

// ---- The monitor ---------------------------------------------------------------------------------

std::vector<std::string>& DebugLabels() {
  // The labels are static because the hook is a plain function and has no object to keep them in.
  static std::vector<std::string> labels;
  return labels;
}

void RecordDebug(TObject*, const String& sql, TDAParams*, const String& label) {
  DebugLabels().push_back(label + ": " + sql);
}

TEST_F(SQLComponent, DebugShowsPrepareAndExecuteUnlessSuppressed) {
  DebugLabels().clear();
  // The hook is global to the process and is taken out again before the comparison, so later tests
  // do not write to these labels.
  SetDebugDialogProc(&RecordDebug);
  SQL->SetSQLText("DELETE FROM t");
  SQL->Prepare();
  SQL->Execute();
  SQL->SetDebug(true);
  // The statement is unprepared so that the next Prepare has work to do and is shown. Of the three
  // rounds only this one adds labels: the first runs with Debug off, the last with tracing
  // suppressed.
  SQL->UnPrepare();
  SQL->Prepare();
  SQL->Execute();
  SQL->SetTraceSuppressed(true);
  SQL->Execute();
  SetDebugDialogProc(nullptr);
  EXPECT_EQ(DebugLabels(), (std::vector<std::string>{"Prepare: DELETE FROM t", "Execute: DELETE FROM t"}));
}

}  // namespace
}  // namespace halvoy
