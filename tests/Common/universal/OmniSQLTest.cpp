#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Common/CommonConsts.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/store/ObjectTypes.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniSQL.h"
#include "Common/universal/OmniSQLMonitor.h"
#include "Common/universal/OmniTransaction.h"
#include "Common/universal/OmniUpdateSQL.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/universal/TestProvider.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// A connection over the fake provider and a universal SQL component on it; the component goes
// first.
class OmniSQLTest : public ::testing::Test {
 protected:
  OmniSQLTest() {
    Conn->SetProviderName("Fake");
    Conn->SetLoginPrompt(false);
  }
  TFakeConnection& Server() const { return dynamic_cast<TFakeConnection&>(*Conn->ServerConnection()); }
  // The statements the server ran, in order.
  std::vector<std::string> Executed() const {
    std::vector<std::string> statements;
    for (const std::string& call : Server().Calls) {
      if (call.rfind("Execute ", 0) == 0) statements.push_back(call.substr(8));
    }
    return statements;
  }
  std::vector<String> ParamNames() const {
    std::vector<String> names;
    for (Integer i = 0; i < Sql->Params()->Count(); ++i) names.push_back(Sql->Params()->Items(i)->Name());
    return names;
  }

  TFakeProvidersScope providers_;
  TOwned<TOmniConnection> Conn = MakeOwned<TOmniConnection>(nullptr);
  TOwned<TOmniSQL> Sql = MakeOwned<TOmniSQL>(nullptr);
};

TEST_F(OmniSQLTest, TheUniversalScanMarksParametersOncePerName) {
  struct Case {
    const char* text;
    const char* parsed;
    std::vector<String> names;
  };
  const Case cases[] = {
      {"UPDATE t SET a = :a WHERE b = :a", "UPDATE t SET a = ? WHERE b = ?", {"a"}},
      // A cast, a colon in a literal or a comment, and a colon before no name stay as they are.
      {"SELECT x::int, ':a' FROM t -- :b\nWHERE c = : 1",
       "SELECT x::int, ':a' FROM t -- :b\nWHERE c = : 1",
       {}},
      {"SELECT :@p, :\"Quoted\", :select, :2", "SELECT ?, ?, ?, ?", {"@p", "Quoted", "SELECT", "2"}},
      {"SELECT 1", "SELECT 1", {}},
  };
  for (const Case& c : cases) {
    TOmniParams params;
    EXPECT_EQ(Sql->ParseSQL(c.text, &params), c.parsed) << c.text;
    std::vector<String> names;
    for (Integer i = 0; i < params.Count(); ++i) names.push_back(params.Items(i)->Name());
    EXPECT_EQ(names, c.names) << c.text;
    // Without a collection the markers stay.
    EXPECT_EQ(Sql->ParseSQL(c.text, nullptr), c.text);
  }
}

TEST_F(OmniSQLTest, BeforeConnectingTheTextGivesItsParameters) {
  Sql->SQL()->SetText("UPDATE t SET a = :a, b = :b WHERE c = :a");
  EXPECT_EQ(ParamNames(), (std::vector<String>{"a", "b"}));
  Sql->Params()->ParamByName("a")->SetAsInteger(7);
  Sql->SetConnection(Conn.get());
  Sql->SQL()->SetText("UPDATE t SET a = :a WHERE c = :a");
  EXPECT_EQ(ParamNames(), (std::vector<String>{"a"}));
  // Values of parameters that stay are kept.
  EXPECT_EQ(Sql->Params()->ParamByName("a")->AsInteger(), 7);
  EXPECT_TRUE(Is<TOmniParam>(Sql->Params()->Items(0)));
  // A text set with its parameters kept is not scanned, here as over a server connection.
  TDBAccessUtils::SetSQLText(Sql.get(), "UPDATE t SET d = :d", false, true);
  EXPECT_EQ(ParamNames(), (std::vector<String>{"a"}));
  Sql->SQL()->SetText("UPDATE t SET a = :a WHERE c = :a");
  EXPECT_EQ(ParamNames(), (std::vector<String>{"a"}));
  Conn->Connect();
  Sql->Execute();
  EXPECT_EQ(Executed(), (std::vector<std::string>{"UPDATE t SET a = ? WHERE c = ?"}));
}

// The names and values the server command's descriptions hold, in their order.
std::vector<std::string> Bound(const TOmniSQL& sql) {
  std::vector<std::string> bound;
  TParamDescs* descs = sql.ServerCommand()->Params();
  for (Integer i = 0; i < descs->Count(); ++i)
    bound.push_back(descs->GetItem(i)->GetName() + "=" + VarToStr(descs->GetItem(i)->GetValue()));
  return bound;
}

// The fake command describes every marker, also a name seen before: the map gives each
// description the parameter of its name.
TEST_F(OmniSQLTest, EveryDescriptionOfANameGetsItsOneParameter) {
  struct Case {
    const char* name;
    bool connectFirst;  // the server command scans the text, else the universal scan does
  };
  for (const Case c : {Case{"scanned by the server", true}, Case{"scanned before connecting", false}}) {
    SCOPED_TRACE(c.name);
    auto sql = MakeOwned<TOmniSQL>(nullptr);
    auto conn = MakeOwned<TOmniConnection>(nullptr);
    conn->SetProviderName("Fake");
    conn->SetLoginPrompt(false);
    if (c.connectFirst) conn->Connect();
    sql->SetConnection(conn.get());
    sql->SQL()->SetText("UPDATE t SET a = :a, b = :b WHERE c = :a");
    ASSERT_EQ(sql->Params()->Count(), 2);
    sql->Params()->ParamByName("a")->SetAsInteger(7);
    sql->Params()->ParamByName("b")->SetAsInteger(8);
    if (!c.connectFirst) conn->Connect();
    sql->Execute();
    EXPECT_EQ(Bound(*sql), (std::vector<std::string>{"a=7", "b=8", "a=7"}));
    EXPECT_EQ(sql->ParamMap().size(), 3U);
    // A change of Params drops the map; the next run finds the parameters by name again (names
    // ignore case), and the descriptions take their spelling.
    sql->Params()->ParamByName("b")->SetName("B");
    EXPECT_TRUE(sql->ParamMap().empty());
    sql->Params()->ParamByName("a")->SetAsInteger(9);
    sql->Execute();
    EXPECT_EQ(Bound(*sql), (std::vector<std::string>{"a=9", "B=8", "a=9"}));
    // A description without a parameter of its name gets a new one, filled from it.
    sql->Params()->Delete(sql->Params()->FindParam("B")->Index());
    sql->Execute();
    ASSERT_EQ(sql->Params()->Count(), 2);
    EXPECT_EQ(sql->Params()->Items(1)->Name(), "B");
    EXPECT_EQ(Bound(*sql), (std::vector<std::string>{"a=9", "B=", "a=9"}));
  }
}

// Opens the component's steps that run around a statement.
class TOpenOmniSQL : public TOmniSQL {
 public:
  using TOmniSQL::ReadParamValues;
  using TOmniSQL::TOmniSQL;
  using TOmniSQL::WriteParams;
};

TEST_F(OmniSQLTest, OutputValuesReachTheParameterOfEachDescription) {
  auto sql = Create<TOpenOmniSQL>(nullptr);
  const TOwned<TOmniSQL> owner(sql);
  Conn->Connect();
  sql->SetConnection(Conn.get());
  sql->SQL()->SetText("SELECT :a, :b, :a, :c");
  sql->Params()->ParamByName("a")->SetParamType(ptInputOutput);
  sql->Params()->ParamByName("b")->SetParamType(ptInput);
  sql->Params()->ParamByName("b")->SetAsInteger(2);
  sql->Prepare();
  TParamDescs* descs = sql->ServerCommand()->Params();
  ASSERT_EQ(descs->Count(), 4);
  for (Integer i = 0; i < descs->Count(); ++i) descs->GetItem(i)->SetValue(10 + i);
  sql->ReadParamValues();
  // The last description of a name has the last word; an input keeps its value; a parameter of
  // unset direction is read, as the provider reads those.
  EXPECT_EQ(sql->Params()->ParamByName("a")->AsInteger(), 12);
  EXPECT_EQ(sql->Params()->ParamByName("b")->AsInteger(), 2);
  EXPECT_EQ(sql->Params()->ParamByName("c")->AsInteger(), 13);
  // Bound by name, as the updater binds: a description whose name no parameter has stays as it
  // is, and no parameter is added for it.
  sql->Params()->Delete(sql->Params()->ParamByName("c")->Index());
  sql->Params()->SetParamsChangeType(ctChanged);
  sql->WriteParams(true);
  EXPECT_EQ(sql->Params()->Count(), 2);
  EXPECT_EQ(Bound(*sql), (std::vector<std::string>{"a=12", "b=2", "a=12", "c=13"}));
}

// A command that also sends arrays of cursors, as the command of a server that takes them does.
class TCursorArrayCommand : public TFakeCommand {
  HALVOY_CLASS(TCursorArrayCommand, TFakeCommand)
 public:
  static bool IsAllowedArrayType(Word dataType) {
    return dataType == dtCursor || TFakeCommand::IsAllowedArrayType(dataType);
  }
};
HALVOY_CLASS_IMPL_META(TCursorArrayCommand, TFakeCommand, TDalCommandMetaOf<TCursorArrayCommand>)

// A structured value of the server.
class TRowObject : public TDBObject {
  HALVOY_CLASS(TRowObject, TDBObject)
 public:
  bool GetIsNull() override { return false; }
};
HALVOY_CLASS_IMPL(TRowObject, TDBObject)

// A server connection whose commands take arrays of cursors and which makes structured values.
class TObjectServerConnection : public TFakeConnection {
  HALVOY_CLASS(TObjectServerConnection, TFakeConnection)
 public:
  TClass GetCommandClass() override { return TCursorArrayCommand::StaticClass(); }
  TDBObject* CreateObject(Word, TDalTransaction*) override { return Create<TRowObject>(); }
};
HALVOY_CLASS_IMPL(TObjectServerConnection, TFakeConnection)

// The second fake kind, whose parameter objects are its own blob and cursor classes, over a
// server connection of objects.
class OmniSQLObjectsTest : public OmniSQLTest {
 protected:
  OmniSQLObjectsTest() {
    providers_.Fake2().ConnectionClass = TObjectServerConnection::StaticClass();
    Conn->SetProviderName("Fake2");
    Conn->Connect();
  }
};

// The SQL component and the query bind such arrays alike.
template <class Component>
void BindsTheProvidersObjectOfEachRow(TOmniConnection* conn) {
  const struct {
    TFieldType type;
    const char* nativeClass;
  } cases[] = {{ftBlob, "TFake2Blob"},
               {ftMemo, "TFake2Blob"},
               {ftWideMemo, "TFake2Blob"},
               {ftOraClob, "TFake2Blob"},
               {ftCursor, "TFake2Cursor"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const bool isBlob = c.type != ftCursor;
    auto sql = MakeOwned<Component>(nullptr);
    sql->SetConnection(conn);
    sql->SQL()->SetText("INSERT INTO t VALUES (:p)");
    TDAParam* param = sql->Params()->Items(0);
    param->SetDataType(c.type);
    param->SetValueCount(3);
    // Row 0 already holds a wrapper whose provider's object is of the wanted class: it is bound as
    // it is. Row 1 holds nothing: it gets a new object.
    TSharedObject* given = nullptr;
    if (isBlob) {
      param->Values(0)->SetAsString("first");
      param->Values(2)->SetAsString("third");
      given = dynamic_cast<TOmniParam*>(param)->GetParamObject(param->Values(0)->GetAsObject());
    } else {
      auto* wrapper = Create<TOmniCursor>();
      given = Create<TFake2Cursor>();
      wrapper->SetNativeCursor(static_cast<TDalCursor*>(given));
      param->Values(0)->SetAsObject(wrapper);
      ReleaseShared(wrapper);
    }
    sql->ExecuteIterations(3, 0);

    TParamDesc* desc = sql->ServerCommand()->Params()->GetItem(0);
    ASSERT_EQ(desc->GetArraySize(), 3);
    EXPECT_EQ(desc->GetItemObject(0), given);
    std::set<TSharedObject*> distinct;
    for (Integer row = 0; row < 3; ++row) {
      TSharedObject* item = desc->GetItemObject(row);
      ASSERT_NE(item, nullptr) << row;
      EXPECT_EQ(item->ClassName(), c.nativeClass) << row;
      // The row's wrapper holds the object, and so does the array the description was given.
      TSharedObject* wrapper = param->Values(row)->GetAsObject();
      if (isBlob) {
        EXPECT_EQ(dynamic_cast<TOmniBlob*>(wrapper)->NativeBlob(), item) << row;
      } else {
        EXPECT_EQ(dynamic_cast<TOmniCursor*>(wrapper)->NativeCursor(), item) << row;
      }
      EXPECT_EQ(item->RefCount(), 2) << row;
      distinct.insert(item);
    }
    EXPECT_EQ(distinct.size(), 3U);
    if (isBlob) {
      EXPECT_EQ(static_cast<TBlob*>(desc->GetItemObject(0))->GetAsAnsiString(), "first");
      EXPECT_TRUE(static_cast<TBlob*>(desc->GetItemObject(1))->IsEmpty());
      EXPECT_EQ(static_cast<TBlob*>(desc->GetItemObject(2))->GetAsAnsiString(), "third");
    }
    // Rows dropped after the run: the description's objects stay until the next binding.
    TSharedObject* last = desc->GetItemObject(2);
    param->SetValueCount(1);
    EXPECT_EQ(last->RefCount(), 1);
    EXPECT_EQ(last->ClassName(), c.nativeClass);
    // The next run binds one value again and lets the arrays go.
    sql->Execute();
    EXPECT_EQ(desc->GetArraySize(), 1);
  }
}

TEST_F(OmniSQLObjectsTest, ArraysOfBlobsAndCursorsBindTheProvidersObjectOfEachRow) {
  {
    SCOPED_TRACE("SQL component");
    BindsTheProvidersObjectOfEachRow<TOmniSQL>(Conn.get());
  }
  {
    // The query's binding once gave the description each blob's text, which a provider reading
    // the rows' objects refused.
    SCOPED_TRACE("query");
    BindsTheProvidersObjectOfEachRow<TOmniQuery>(Conn.get());
  }
}

TEST_F(OmniSQLObjectsTest, ArraysOfOtherTypesBindTheirValues) {
  auto sql = MakeOwned<TOmniSQL>(nullptr);
  sql->SetConnection(Conn.get());
  sql->SQL()->SetText("INSERT INTO t VALUES (:p)");
  TDAParam* param = sql->Params()->Items(0);
  param->SetDataType(ftString);
  param->SetValueCount(2);
  param->Values(0)->SetAsString("a");
  param->Values(1)->SetAsString("b");
  sql->ExecuteIterations(2, 0);
  TParamDesc* desc = sql->ServerCommand()->Params()->GetItem(0);
  ASSERT_EQ(desc->GetArraySize(), 2);
  EXPECT_EQ(VarToStr(desc->GetItemValue(0)), "a");
  EXPECT_EQ(VarToStr(desc->GetItemValue(1)), "b");
}

// A server returned an object for a description that no parameter held (the description made it
// and holds it itself, as a provider's command does for a cursor a function opened). The
// parameter added for the description takes it over, and is then its one holder.
TEST_F(OmniSQLObjectsTest, ANewParameterTakesOverTheObjectTheServerReturned) {
  const struct {
    Word dataType;
    TFieldType fieldType;
  } cases[] = {{dtObject, ftADT}, {dtCursor, ftCursor}, {dtBlob, ftBlob}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fieldType);
    auto* sql = Create<TOpenOmniSQL>(nullptr);
    const TOwned<TOmniSQL> owner(sql);
    sql->SetConnection(Conn.get());
    sql->SQL()->SetText("SELECT :p");
    sql->Prepare();
    TParamDesc* desc = sql->ServerCommand()->Params()->GetItem(0);
    TSharedObject* returned = nullptr;
    if (c.fieldType == ftADT) {
      returned = Create<TRowObject>();
    } else if (c.fieldType == ftCursor) {
      returned = Create<TFake2Cursor>();
    } else {
      auto* blob = Create<TFake2Blob>();
      blob->SetAsAnsiString("returned");
      returned = blob;
    }
    sql->Params()->Clear();
    desc->SetDataType(c.dataType);
    desc->SetParamObject(returned);
    desc->SetObject(returned);
    // The test keeps its own reference to watch the holders; the description's value holds one too.
    ASSERT_EQ(returned->RefCount(), 3);

    sql->WriteParams(true);
    ASSERT_EQ(sql->Params()->Count(), 1);
    auto* param = static_cast<TOmniParam*>(sql->Params()->Items(0));
    EXPECT_EQ(param->Name(), "p");
    EXPECT_EQ(param->DataType(), c.fieldType);
    EXPECT_EQ(desc->GetParamObject(), nullptr);
    // The test, the parameter, and the description's value bound to it again.
    EXPECT_EQ(returned->RefCount(), 3);
    if (c.fieldType == ftADT) {
      EXPECT_EQ(param->GetObject(), returned);
    } else if (c.fieldType == ftCursor) {
      EXPECT_EQ(dynamic_cast<TOmniCursor*>(param->GetObject())->NativeCursor(), returned);
    } else {
      EXPECT_EQ(dynamic_cast<TOmniBlob*>(param->GetObject())->NativeBlob(), returned);
      EXPECT_EQ(param->AsString(), "returned");
    }
    // Bound with values, the description refers to the parameter's object again.
    EXPECT_EQ(desc->GetObject(), returned);

    // Once the parameter goes, the description bound to it still holds the object, not a dangling
    // pointer, until its value changes.
    sql->Params()->Clear();
    EXPECT_EQ(returned->RefCount(), 2);
    desc->SetValue(Null());
    EXPECT_EQ(returned->RefCount(), 1);
    ReleaseShared(returned);
    // The object is gone and the description holds nothing of its own now: the parameter added
    // next makes a fresh object, which an object-typed description then refers to.
    sql->WriteParams(true);
    ASSERT_EQ(sql->Params()->Count(), 1);
    TSharedObject* fresh = sql->Params()->Items(0)->GetObject();
    ASSERT_NE(fresh, nullptr);
    if (c.fieldType == ftADT) {
      EXPECT_EQ(desc->GetObject(), fresh);
    }
  }
}

TEST_F(OmniSQLTest, RunsTheProvidersFormAndTakesTheTextAgainAfterAMacroChanged) {
  Conn->Macros()->Add("tbl", "patients");
  Conn->Connect();
  Sql->SetConnection(Conn.get());
  Sql->SQL()->SetText("DELETE FROM {tbl} WHERE {fn UPPER(NAME)} = 'X'");
  Sql->Execute();
  Conn->Macros()->Items(0)->SetValue("visits");
  Sql->Execute();
  Sql->Prepare();
  Conn->Macros()->Items(0)->SetValue("doctors");
  Sql->Execute();
  EXPECT_EQ(Executed(), (std::vector<std::string>{"DELETE FROM patients WHERE UCASE(NAME) = 'X'",
                                                  "DELETE FROM visits WHERE UCASE(NAME) = 'X'",
                                                  "DELETE FROM doctors WHERE UCASE(NAME) = 'X'"}));
}

TEST_F(OmniSQLTest, AProcedureCallRunsAsBuilt) {
  Conn->Connect();
  Sql->SetConnection(Conn.get());
  EXPECT_TRUE(Sql->UniversalSQL());
  Sql->CreateProcCall("{fn UPPER(x)}", false, false);
  EXPECT_FALSE(Sql->UniversalSQL());
  Sql->Execute();
  // A statement set afterwards is universal again: the connection's own calls and statements
  // share one component.
  Sql->SQL()->SetText("UPDATE t SET a = {fn UPPER('x')}");
  EXPECT_TRUE(Sql->UniversalSQL());
  Sql->Execute();
  Conn->ExecProc("{fn UPPER(y)}", {});
  Conn->ExecSQL("UPDATE t SET a = {fn UPPER('z')}", {});
  EXPECT_EQ(Executed(), (std::vector<std::string>{"CALL {fn UPPER(x)}", "UPDATE t SET a = UCASE('x')",
                                                  "CALL {fn UPPER(y)}", "UPDATE t SET a = UCASE('z')"}));
}

TEST_F(OmniSQLTest, SpecificOptionsReachTheCommand) {
  Sql->SetConnection(Conn.get());
  Sql->SpecificOptions().Add("CommandTimeout=30");
  EXPECT_EQ(Sql->SpecificOptions().Strings(0), "Fake.CommandTimeout=30");
  EXPECT_EQ(RaisedMessage<Exception>([&] { Sql->SpecificOptions().Add("FetchAll=True"); }),
            "\"FetchAll\" is not a valid option name for Fake OmniProvider");
  Conn->Connect();
  Sql->SQL()->SetText("UPDATE t SET a = 1");
  Sql->Execute();
  auto& settings = providers_.Fake().Settings;
  auto has = [&](const char* value) {
    return std::any_of(settings.begin(), settings.end(), [&](const auto& s) {
      return s.ClassName == "TFakeCommand" && s.Option == "CommandTimeout" && s.Value == value;
    });
  };
  EXPECT_TRUE(has("30"));
  // A change reaches the command at its next run.
  Sql->SpecificOptions().SetValue("CommandTimeout", "45");
  EXPECT_FALSE(has("45"));
  Sql->Execute();
  EXPECT_TRUE(has("45"));
}

TEST_F(OmniSQLTest, ErrorsAndTheConnectionNeed) {
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Sql->GetProvider(); }), SConnectionNotDefined);
  Conn->Connect();
  Sql->SetConnection(Conn.get());
  Sql->SQL()->SetText("UPDATE t SET a = 1");
  Server().ServerErrorCode = 23505;
  Server().FailExecute = true;
  try {
    Sql->Execute();
    FAIL() << "no error";
  } catch (const EOmniError& error) {
    EXPECT_EQ(error.Message(), "Statement failed");
    EXPECT_EQ(error.ErrorCode(), 23505);
  }
  Server().FailExecute = false;
  Sql->Execute();
  EXPECT_EQ(Executed().size(), 2U);
}

TEST_F(OmniSQLTest, AResultParameterWithoutTypeBecomesInteger) {
  Sql->SQL()->SetText("SELECT :Result");
  TDAParam* result = Sql->FindResultParam();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Name(), "Result");
  EXPECT_EQ(result->DataType(), ftInteger);
  Sql->SQL()->SetText("SELECT :other");
  EXPECT_EQ(Sql->FindResultParam(), nullptr);
}

TEST_F(OmniSQLTest, StaysWithItsTransactionWhilePrepared) {
  providers_.Fake().MultipleTransactions = true;
  auto first = MakeOwned<TOmniTransaction>(nullptr);
  first->SetDefaultConnection(Conn.get());
  Conn->SetDefaultTransaction(first.get());
  Conn->Connect();
  Sql->SetConnection(Conn.get());
  Sql->SQL()->SetText("UPDATE t SET a = 1");
  EXPECT_EQ(Sql->Transaction(), first.get());
  Sql->Prepare();
  EXPECT_EQ(Sql->FixedTransaction(), first.get());
  Sql->UnPrepare();
  EXPECT_EQ(Sql->FixedTransaction(), nullptr);
  // A fixed transaction that is freed is forgotten.
  Sql->Prepare();
  ASSERT_EQ(Sql->FixedTransaction(), first.get());
  first.reset();
  EXPECT_EQ(Sql->FixedTransaction(), nullptr);
}

struct TMonitorLog {
  std::vector<std::pair<String, TDATraceFlag>> Entries;
  void OnSQL(TObject*, const String& text, TDATraceFlag flag) { Entries.emplace_back(text, flag); }
  bool Heard(TDATraceFlag flag, const String& part) const {
    return std::any_of(Entries.begin(), Entries.end(),
                       [&](const auto& e) { return e.second == flag && e.first.find(part) != String::npos; });
  }
};

// The universal layer's monitor hears the universal connection, its statements and its
// transactions, also a transaction without a connection.
TEST_F(OmniSQLTest, TheUniversalMonitorHearsTheUniversalComponents) {
  TMonitorLog log;
  auto monitor = MakeOwned<TOmniSQLMonitor>(nullptr);
  monitor->SetOptions(MonitorOptionBit(moHandled));
  monitor->SetTraceFlags(static_cast<TDATraceFlags>(0x1FFF));
  monitor->OnSQL = MakeMethod<&TMonitorLog::OnSQL>(&log);
  Conn->Connect();
  Sql->SetConnection(Conn.get());
  Sql->SQL()->SetText("UPDATE t SET a = 1");
  Sql->Execute();
  auto transaction = MakeOwned<TOmniTransaction>(nullptr);
  transaction->SetDefaultConnection(Conn.get());
  transaction->StartTransaction();
  transaction->Commit();
  EXPECT_TRUE(log.Heard(tfConnect, "Connect")) << log.Entries.size();
  EXPECT_TRUE(log.Heard(tfQExecute, "UPDATE t SET a = 1"));
  EXPECT_TRUE(log.Heard(tfTransact, "Commit"));
  const auto alone = MakeOwned<TOmniTransaction>(nullptr);
  EXPECT_EQ(alone->GetSQLMonitorClass()->GetMonitor(), monitor.get());
}

TEST_F(OmniSQLTest, TheConnectionsOwnStatementsAreUniversal) {
  Conn->Connect();
  Conn->ExecSQL("UPDATE t SET a = {fn UPPER('x')}", {});
  EXPECT_EQ(Executed(), (std::vector<std::string>{"UPDATE t SET a = UCASE('x')"}));
}

TEST_F(OmniSQLTest, UpdateStatementObjectsAreUniversal) {
  auto update = MakeOwned<TOmniUpdateSQL>(nullptr);
  auto query = MakeOwned<TOmniQuery>(nullptr);
  auto plain = MakeOwned<TCustomDASQL>(nullptr);
  update->SetStatementObject(stUpdate, Sql.get());
  update->SetStatementObject(stInsert, query.get());
  EXPECT_EQ(update->ModifyObject(), Sql.get());
  EXPECT_EQ(update->InsertObject(), query.get());
  EXPECT_EQ(RaisedMessage<Exception>([&] { update->SetStatementObject(stDelete, plain.get()); }),
            "Only TCustomOmniDataSet and TOmniSQL objects are allowed in update properties");
  EXPECT_EQ(update->DeleteObject(), nullptr);
  auto other = MakeOwned<TOmniQuery>(nullptr);
  other->SetUpdateObject(update.get());
  EXPECT_EQ(other->UpdateObject(), update.get());
}

TEST_F(OmniSQLTest, AssignCopiesTheSpecificOptions) {
  Sql->SetConnection(Conn.get());
  Sql->SpecificOptions().Add("CommandTimeout=30");
  auto copy = MakeOwned<TOmniSQL>(nullptr);
  copy->Assign(Sql.get());
  EXPECT_EQ(copy->Connection(), Conn.get());
  EXPECT_EQ(copy->SpecificOptions().Text(), Sql->SpecificOptions().Text());
}

}  // namespace
}  // namespace halvoy::test
