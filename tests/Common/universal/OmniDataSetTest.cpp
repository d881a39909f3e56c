#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/components/DACursorField.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/MemData.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniTransaction.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/universal/TestProvider.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// A server cursor that can always fetch, for the universal cursor's hand-over.
class TStubCursor : public TDalCursor {
  HALVOY_CLASS(TStubCursor, TDalCursor)
 public:
  bool CanFetch() override { return true; }
};
HALVOY_CLASS_IMPL(TStubCursor, TDalCursor)

// A universal connection of the program's own class, and one that only inherits the class reference.
class TDeclaredOmniConnection : public TOmniConnection {
  HALVOY_CLASS(TDeclaredOmniConnection, TOmniConnection)
 public:
  using TOmniConnection::TOmniConnection;
};
HALVOY_CLASS_IMPL(TDeclaredOmniConnection, TOmniConnection)
class TUndeclaredOmniConnection : public TOmniConnection {
 public:
  using TOmniConnection::TOmniConnection;
};
// A data-access connection that is not a universal one.
class TPlainDAConnection : public TCustomDAConnection {
 public:
  using TCustomDAConnection::TCustomDAConnection;
};

// A connection over the fake provider and a universal query on it; the query goes first.
class OmniQueryTest : public ::testing::Test {
 protected:
  OmniQueryTest() {
    Conn->SetProviderName("Fake");
    Conn->SetLoginPrompt(false);
  }

  // Connected and bound, with the IDs 1..count scripted as the result of sql.
  TFakeRecordSet* Script(Integer count, const char* sql = "SELECT * FROM t") {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    RecordSet()->Columns = {{"ID", dtInt32}};
    for (Integer id = 1; id <= count; ++id) RecordSet()->Rows.push_back({id});
    Query->SQL()->SetText(sql);
    return RecordSet();
  }
  TFakeRecordSet* RecordSet() const { return static_cast<TFakeRecordSet*>(Query->RecordSet()); }
  TFakeConnection& Server() const { return dynamic_cast<TFakeConnection&>(*Conn->ServerConnection()); }
  Integer SettingsOf(const char* className, const char* option, const char* value) const {
    const auto& settings = providers_.Fake().Settings;
    return static_cast<Integer>(std::count_if(settings.begin(), settings.end(), [&](const auto& s) {
      return s.ClassName == className && s.Option == option && s.Value == value;
    }));
  }

  TFakeProvidersScope providers_;
  TOwned<TOmniConnection> Conn = MakeOwned<TOmniConnection>(nullptr);
  TOwned<TOmniQuery> Query = MakeOwned<TOmniQuery>(nullptr);
};

TEST_F(OmniQueryTest, NewQueryHasTheUniversalParts) {
  EXPECT_TRUE(Is<TOmniDataSetOptions>(Query->Options()));
  EXPECT_TRUE(Query->Options()->SetFieldsReadOnly());
  EXPECT_TRUE(Is<TOmniEncryption>(Query->Encryption()));
  EXPECT_EQ(Query->SpecificOptions().Count(), 0);
  EXPECT_EQ(Query->FetchRows(), 25);
  // Without a connection there is no provider: the plain lexer, and no record set to ask.
  EXPECT_EQ(Query->GetParserClass(), ParserClassOf<TSQLParser>());
  EXPECT_FALSE(Query->GetFetchAll());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->GetProvider(); }), SConnectionNotDefined);
}

// A universal connection's subclass with a class of its own.
class TDerivedOmniConnection : public TOmniConnection {
  HALVOY_CLASS(TDerivedOmniConnection, TOmniConnection)
 public:
  using TOmniConnection::TOmniConnection;
};
HALVOY_CLASS_IMPL(TDerivedOmniConnection, TOmniConnection)

// The query's universal connection is told by the class of the connection it uses, whichever
// class was asked before on the thread: a plain connection is none, a subclass is one.
TEST_F(OmniQueryTest, UniversalConnectionFollowsTheClassOfEachConnectionInTurn) {
  const auto plain = MakeOwned<TCustomDAConnection>(nullptr);
  const auto derived = MakeOwned<TDerivedOmniConnection>(nullptr);
  TCustomDADataSet& base = *Query;
  const std::vector<TCustomDAConnection*> turns = {Conn.get(),    plain.get(), derived.get(), derived.get(),
                                                   plain.get(),   plain.get(), Conn.get(),    nullptr,
                                                   derived.get(), nullptr,     plain.get()};
  for (TCustomDAConnection* connection : turns) {
    base.SetConnection(connection);
    SCOPED_TRACE(connection != nullptr ? connection->ClassName() : String("none"));
    EXPECT_EQ(Query->Connection(), connection == plain.get() ? nullptr : connection);
  }
  base.SetConnection(nullptr);
}

// A blob value is held by a wrapper until the provider's own blob is asked for.
TEST_F(OmniQueryTest, ParametersAreUniversal) {
  Query->SetConnection(Conn.get());
  Query->SQL()->SetText("UPDATE t SET b = :b");
  ASSERT_EQ(Query->Params()->Count(), 1);
  TOmniParam* blob = Query->Params()->Items(0);
  blob->SetDataType(ftBlob);
  EXPECT_TRUE(Is<TOmniBlob>(blob->GetObject()));
  blob->SetAsBlob("data");
  EXPECT_EQ(blob->GetBlob()->ClassName(), "TCompressedBlob");
  Conn->SetProviderName("Fake2");
  EXPECT_EQ(blob->GetBlob()->ClassName(), "TFake2Blob");
}

TEST_F(OmniQueryTest, OpensAndFetchesThroughTheProvidersRecordSet) {
  TFakeRecordSet* rs = Script(60);
  Query->SpecificOptions().Add("FetchAll=False");
  Query->Open();
  ASSERT_TRUE(Query->Active());
  EXPECT_EQ(Query->GetProvider(), &providers_.Fake());
  EXPECT_TRUE(Is<TFakeRecordSet>(Query->RecordSet()));
  EXPECT_EQ(rs->Reads, (std::vector<Integer>{25}));
  Query->Last();
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 60);
  EXPECT_EQ(rs->Statements, (std::vector<String>{"SELECT * FROM t"}));
}

// The fake dialect spells UPPER as UCASE and knows the connection's macros.
TEST_F(OmniQueryTest, SendsTheProvidersFormOfUniversalSQL) {
  Conn->Macros()->Add("tbl", "patients");
  TFakeRecordSet* rs = Script(1, "SELECT {fn UPPER(ID)} FROM {tbl}");
  Query->Open();
  Query->Close();
  // A changed macro is taken at the next statement, also by a prepared query.
  Conn->Macros()->Items(0)->SetValue("visits");
  Query->Open();
  Query->Close();
  Query->Prepare();
  Conn->Macros()->Items(0)->SetValue("doctors");
  Query->Open();
  EXPECT_EQ(rs->Statements,
            (std::vector<String>{"SELECT UCASE(ID) FROM patients", "SELECT UCASE(ID) FROM visits",
                                 "SELECT UCASE(ID) FROM doctors"}));
}

// The final SQL the scan made at the text's change is sent only while nothing was added to the text
// since: each open sends what GetFinalSQL makes at the open, whatever changed in between.
TEST_F(OmniQueryTest, AnOpenSendsTheFinalSQLOfWhatHoldsAtTheOpen) {
  TDataSource master(nullptr);
  struct TCase {
    const char* name;
    const char* sql;
    std::function<void(TOmniQuery&)> before;  // before the text is set
    std::function<void(TOmniQuery&)> after;   // between the text and the open
  };
  const auto none = [](TOmniQuery&) {};
  const TCase cases[] = {
      {"nothing changed", "SELECT * FROM t", none, none},
      {"blanks around the text", "  SELECT * FROM t\r\n", none, none},
      {"FilterSQL set", "SELECT * FROM t", none, [](TOmniQuery& q) { q.SetFilterSQL("ID > 1"); }},
      {"FilterSQL cleared", "SELECT * FROM t", [](TOmniQuery& q) { q.SetFilterSQL("ID > 1"); },
       [](TOmniQuery& q) { q.SetFilterSQL(""); }},
      {"master set", "SELECT * FROM t", none,
       [&](TOmniQuery& q) {
         q.SetMasterFields("ID");
         q.SetDetailFields("ID");
         q.SetMasterSource(&master);
       }},
      {"master made local", "SELECT * FROM t",
       [&](TOmniQuery& q) {
         q.SetMasterFields("ID");
         q.SetDetailFields("ID");
         q.SetMasterSource(&master);
       },
       [](TOmniQuery& q) { q.Options()->SetLocalMasterDetail(true); }},
      {"a macro of the text set", "SELECT * FROM &m", none,
       [](TOmniQuery& q) { q.Macros()->MacroByName("m")->SetValue("u"); }},
      {"a connection macro the text names changed", "SELECT * FROM {tbl}",
       [&](TOmniQuery&) { Conn->Macros()->Add("tbl", "patients"); },
       [&](TOmniQuery&) { Conn->Macros()->Items(0)->SetValue("visits"); }},
      {"a connection macro the text does not name added", "SELECT * FROM t", none,
       [&](TOmniQuery&) { Conn->Macros()->Add("tbl", "patients"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Conn->Macros()->Clear();
    Query = MakeOwned<TOmniQuery>(nullptr);
    TFakeRecordSet* rs = Script(1, "SELECT 1");
    c.before(*Query);
    Query->SQL()->SetText(c.sql);
    c.after(*Query);
    const String expected = Query->GetFinalSQL();
    const std::size_t sent = rs->Statements.size();
    Query->Open();
    ASSERT_EQ(rs->Statements.size(), sent + 1);
    EXPECT_EQ(Query->ServerCommand()->UserSQL(), expected);
    Query->Close();
    Query->SetMasterSource(nullptr);
  }
}

// The scan at the text's change finds the markers of the final SQL, whether the text is its own
// final SQL or the universal pass changes it; one query takes the texts in turn, so each scan also
// drops the parameters of the text before.
TEST_F(OmniQueryTest, TheScanAtTheTextsChangeFindsTheMarkersOfTheFinalSQL) {
  Script(1);
  const struct {
    const char* sql;
    std::vector<std::string> params;
  } cases[] = {
      {"SELECT * FROM t WHERE a = :a", {"a"}},
      {"  SELECT * FROM t WHERE a = :a AND b = :b\r\n", {"a", "b"}},
      {"SELECT * FROM t", {}},
      {"SELECT ':x' FROM t WHERE b = :b", {"b"}},
      {"SELECT a::text FROM t", {}},
      {"SELECT * FROM t -- :c\nWHERE d = :d", {"d"}},
      {"SELECT \"x:y\" FROM t WHERE e = :e", {"e"}},
      {"SELECT '\xED\x95\x9C:\xEA\xB8\x80' FROM t WHERE f = :f", {"f"}},
      {"SELECT * FROM &m WHERE g = :g", {"g"}},
      {"SELECT {fn UPPER(ID)} FROM t WHERE h = :h", {"h"}},
      {"SELECT * FROM t WHERE i = :i /* :j */", {"i"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Query->SQL()->SetText(c.sql);
    std::vector<std::string> names;
    for (Integer i = 0; i < Query->Params()->Count(); ++i) names.push_back(Query->Params()->Items(i)->Name());
    EXPECT_EQ(names, c.params);
  }
}

// A connection macro list that cannot be built raises at the text's change as GetFinalSQL does,
// for a text that is its own final SQL as for one the universal pass changes.
TEST_F(OmniQueryTest, AMacroListThatCannotBeBuiltRaisesAtTheTextsChange) {
  Script(1);
  Conn->Macros()->Add("S", "x", "S");
  for (const char* sql : {"SELECT * FROM t WHERE a = :a", "SELECT {fn UPPER(ID)} FROM t"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(RaisedMessage<Exception>([&] { Query->SQL()->SetText(sql); }), "Cyclic macros conditions");
    EXPECT_EQ(RaisedMessage<Exception>([&] { Query->GetFinalSQL(); }), "Cyclic macros conditions");
  }
}

// The universal pass changes a text with its marks, with whatever provider the connection has at the
// open: the scan, made while the connection had none, does not decide what is sent.
TEST_F(OmniQueryTest, ATextWithUniversalMarksScannedWithoutAProviderIsMadeAtTheOpen) {
  const struct {
    const char* sql;
    const char* sent;
  } cases[] = {
      {"SELECT * FROM t -- every row", "SELECT * FROM t /* every row */"},
      {"SELECT {fn UPPER(ID)} FROM t", "SELECT UCASE(ID) FROM t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Conn->Disconnect();
    Conn->SetProviderName("");
    Query = MakeOwned<TOmniQuery>(nullptr);
    Query->SetConnection(Conn.get());
    Query->SQL()->SetText(c.sql);
    Conn->SetProviderName("Fake");
    Conn->Connect();
    Query->CheckConnected();
    RecordSet()->Columns = {{"ID", dtInt32}};
    Query->Open();
    EXPECT_EQ(Query->ServerCommand()->UserSQL(), c.sent);
    Query->Close();
  }
}

// A connection macro list that cannot be built raises at the open as GetFinalSQL does, also after a
// text whose final SQL the scan kept.
TEST_F(OmniQueryTest, AMacroListThatCannotBeBuiltRaisesAtTheOpen) {
  Script(1, "SELECT * FROM t");
  Conn->Macros()->Add("S", "x", "S");
  const std::string expected = RaisedMessage<Exception>([&] { Query->GetFinalSQL(); });
  EXPECT_EQ(expected, "Cyclic macros conditions");
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->Open(); }), expected);
  EXPECT_FALSE(Query->Active());
  Conn->Macros()->Clear();
  Query->Open();
  EXPECT_TRUE(Query->Active());
}

TEST_F(OmniQueryTest, WhereAndOrderByEditsExpandOnlyWithAProvider) {
  const String sql = "SELECT * FROM t";
  EXPECT_EQ(Query->AddWhereCondition(sql, "{fn UPPER(a)} = 'X'"),
            "SELECT * FROM t\r\nWHERE {fn UPPER(a)} = 'X' ");
  EXPECT_EQ(Query->SetOrderByClause(sql, "{fn UPPER(a)}"), "SELECT * FROM t ORDER BY {fn UPPER(a)}");
  Query->SetConnection(Conn.get());
  EXPECT_EQ(Query->AddWhereCondition(sql, "{fn UPPER(a)} = 'X'"), "SELECT * FROM t\r\nWHERE UCASE(a) = 'X' ");
  EXPECT_EQ(Query->SetOrderByClause(sql, "{fn UPPER(a)}"), "SELECT * FROM t ORDER BY UCASE(a)");
}

TEST_F(OmniQueryTest, SpecificOptionsReachTheRecordSetAndItsCommand) {
  Script(3);
  // The provider's default (True) flows while the query sets nothing.
  Query->Open();
  EXPECT_TRUE(Query->GetFetchAll());
  EXPECT_GE(SettingsOf("TFakeRecordSet", "FetchAll", "True"), 1);
  EXPECT_GE(SettingsOf("TFakeCommand", "FetchAll", "True"), 1);
  // An open dataset refuses a change and keeps its options.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->SpecificOptions().SetValue("FetchAll", "False"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(Query->SpecificOptions().Count(), 0);
  Query->Close();
  Query->SpecificOptions().SetValue("FetchAll", "False");
  EXPECT_EQ(Query->SpecificOptions().Strings(0), "Fake.FetchAll=False");
  providers_.Fake().Settings.clear();
  Query->Open();
  EXPECT_GE(SettingsOf("TFakeRecordSet", "FetchAll", "False"), 1);
  EXPECT_FALSE(Query->GetFetchAll());
}

TEST_F(OmniQueryTest, SetFetchAllWinsOverTheLock) {
  Script(3);
  Query->SpecificOptions().Add("FetchAll=False");
  Query->Open();
  Query->SetLockFetchAll(true);
  // The locked record set ignores a FetchAll set on it directly, and an option applied later.
  RecordSet()->SetProp(prFetchAll, true);
  EXPECT_FALSE(Query->GetFetchAll());
  Query->Close();
  Query->SpecificOptions().SetValue("FetchAll", "True");
  Query->Open();
  EXPECT_FALSE(Query->GetFetchAll());
  Query->SetFetchAll(true);
  EXPECT_TRUE(Query->GetFetchAll());
  EXPECT_TRUE(Query->LockFetchAll());
  RecordSet()->SetProp(prFetchAll, false);
  EXPECT_TRUE(Query->GetFetchAll());
}

// The record set's value may come from a provider option: a setting equal to the one the dataset
// last held still reaches it.
TEST_F(OmniQueryTest, SetFetchAllReachesARecordSetThatAnOptionSet) {
  Script(60);
  Query->Open();
  ASSERT_TRUE(Query->GetFetchAll());
  Query->SetFetchAll(false);
  EXPECT_FALSE(Query->GetFetchAll());
  Query->Close();
  Query->SetFetchAll(true);
  Query->SpecificOptions().Add("FetchAll=False");
  Query->Open();
  ASSERT_FALSE(Query->GetFetchAll());
  Query->SetFetchAll(true);
  EXPECT_TRUE(Query->GetFetchAll());
  EXPECT_EQ(Query->RecordCount(), 60);
}

TEST_F(OmniQueryTest, DataAccessErrorsRiseAsOmniErrors) {
  Script(1);
  Server().ServerErrorCode = 42601;
  Server().FailExecute = true;
  try {
    Query->Open();
    FAIL() << "no error";
  } catch (const EOmniError& error) {
    EXPECT_EQ(error.Message(), "Statement failed");
    EXPECT_EQ(error.ErrorCode(), 42601);
    ASSERT_NE(error.InnerError(), nullptr);
  }
  EXPECT_FALSE(Query->Active());
  Query->SQL()->SetText("UPDATE t SET a = 1");
  EXPECT_THROW(Query->Execute(), EOmniError);
  Server().FailExecute = false;
  Query->Execute();
}

TEST_F(OmniQueryTest, StaysWithItsTransactionWhileOpen) {
  providers_.Fake().MultipleTransactions = true;
  auto first = MakeOwned<TOmniTransaction>(nullptr);
  auto second = MakeOwned<TOmniTransaction>(nullptr);
  first->SetDefaultConnection(Conn.get());
  second->SetDefaultConnection(Conn.get());
  Query->SetTransaction(first.get());
  Script(60);
  Query->SpecificOptions().Add("FetchAll=False");
  Query->Open();
  EXPECT_EQ(Query->FixedTransaction(), first.get());
  EXPECT_EQ(Query->GetUsedTransaction(), first.get());
  EXPECT_TRUE(first->Active());
  // Another transaction on a connection with several closes the query and drops the fixed one.
  Query->SetTransaction(second.get());
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Query->FixedTransaction(), nullptr);
  EXPECT_EQ(Query->Transaction(), second.get());
  Query->Open();
  EXPECT_EQ(Query->FixedTransaction(), second.get());
  Query->Close();
  EXPECT_EQ(Query->FixedTransaction(), nullptr);
  // A prepared query keeps it until it is unprepared.
  Query->Prepare();
  EXPECT_EQ(Query->FixedTransaction(), second.get());
  Query->UnPrepare();
  EXPECT_EQ(Query->FixedTransaction(), nullptr);
}

TEST_F(OmniQueryTest, InTransactionAsksTheDefaultTransactionForTheInternalOne) {
  Script(1);
  EXPECT_FALSE(Query->PSInTransaction());
  auto chosen = MakeOwned<TOmniTransaction>(nullptr);
  chosen->SetDefaultConnection(Conn.get());
  Conn->SetDefaultTransaction(chosen.get());
  EXPECT_EQ(Query->Transaction(), chosen.get());
  Query->PSStartTransaction();
  EXPECT_TRUE(chosen->Active());
  EXPECT_TRUE(Query->PSInTransaction());
  chosen->Rollback();
  EXPECT_FALSE(Query->PSInTransaction());
}

TEST_F(OmniQueryTest, HoldsAUniversalCursorAndHandsOnItsNativeOne) {
  Script(1);
  static_cast<TFakeCommand*>(Query->ServerCommand())->HoldsCursors = true;
  auto* native = Create<TStubCursor>();
  auto* cursor = Create<TOmniCursor>();
  cursor->SetNativeCursor(native);
  EXPECT_TRUE(cursor->CanFetch());
  Query->SetCursor(cursor);
  // The query's reference keeps the cursor after ours goes.
  ReleaseShared(cursor);
  EXPECT_EQ(Query->GetCursor(), cursor);
  EXPECT_EQ(Query->ServerCommand()->GetCursor(), native);
  // The same cursor again changes nothing; another plain cursor replaces it.
  Query->SetCursor(cursor);
  auto* plain = Create<TStubCursor>();
  Query->SetCursor(plain);
  EXPECT_EQ(Query->GetCursor(), plain);
  ReleaseShared(plain);
}

// What the long-operation hooks heard.
Integer g_beginWaits = 0;
Integer g_endWaits = 0;
Integer g_backgroundCursors = 0;
void BeginWait() { ++g_beginWaits; }
void EndWait() { ++g_endWaits; }
Integer CursorHeard(Integer code) {
  if (code == kBackgroundFetchCursor) ++g_backgroundCursors;
  return code;
}

// BackgroundFetch is a wish: the query runs without blocking only when its command does.
TEST_F(OmniQueryTest, RunsWithoutBlockingOnlyWhenTheCommandDoes) {
  Script(3);
  SetWaitHooks(&BeginWait, &EndWait);
  SetCursorHook(&CursorHeard);
  struct Case {
    bool backgroundFetch;
    bool commandNonBlocking;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << c.backgroundFetch << c.commandNonBlocking);
    g_beginWaits = g_endWaits = g_backgroundCursors = 0;
    Query->Close();
    Query->SetBackgroundFetch(c.backgroundFetch);
    static_cast<TFakeCommand*>(Query->ServerCommand())->NonBlocking = c.commandNonBlocking;
    EXPECT_EQ(Query->GetNonBlocking(), c.commandNonBlocking);
    Query->Open();
    EXPECT_EQ(g_backgroundCursors > 0, c.commandNonBlocking);
    if (!c.commandNonBlocking) {
      // A blocking open waits once and leaves the controls as they were.
      EXPECT_EQ(g_beginWaits, g_endWaits);
      EXPECT_GT(g_beginWaits, 0);
      EXPECT_FALSE(Query->ControlsDisabled());
    }
    EXPECT_EQ(Query->RecordCount(), 3);
  }
  Query->Close();
  SetWaitHooks(nullptr, nullptr);
  SetCursorHook(nullptr);
  EXPECT_FALSE(MakeOwned<TOmniQuery>(nullptr)->GetNonBlocking());
}

TEST_F(OmniQueryTest, ACursorColumnGetsACursorField) {
  Script(0);
  RecordSet()->Columns = {{"ID", dtInt32}, {"C", dtCursor}};
  RecordSet()->Rows = {{1, Null()}};
  Query->Open();
  auto* field = dynamic_cast<TDACursorField*>(Query->FieldByName("C"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->DataType(), ftCursor);
  EXPECT_TRUE(field->IsNull());
  EXPECT_EQ(field->AsCursor(), nullptr);
  EXPECT_EQ(Query->GetFieldClass(ftInteger), FieldClass<TIntegerField>());
}

TEST_F(OmniQueryTest, TheEncryptorReachesTheRecordSetAndIsDroppedWhenFreed) {
  Script(1);
  auto encryptor = MakeOwned<TOmniEncryptor>(nullptr);
  Query->Encryption()->SetEncryptor(encryptor.get());
  EXPECT_EQ(Query->Encryption()->Encryptor(), encryptor.get());
  EXPECT_EQ(RecordSet()->Encryptor(), encryptor.get());
  encryptor.reset();
  EXPECT_EQ(Query->Encryption()->Encryptor(), nullptr);
  EXPECT_EQ(RecordSet()->Encryptor(), nullptr);
}

TEST_F(OmniQueryTest, AssignCopiesTheSpecificOptions) {
  Query->SetConnection(Conn.get());
  Query->SpecificOptions().Add("FetchAll=False");
  auto copy = MakeOwned<TOmniQuery>(nullptr);
  copy->Assign(Query.get());
  EXPECT_EQ(copy->Connection(), Conn.get());
  EXPECT_EQ(copy->SpecificOptions().Text(), Query->SpecificOptions().Text());
}

// The fake command describes every marker, also a name seen before: each description of a name
// gets the value of its one parameter.
TEST_F(OmniQueryTest, EveryMarkerOfANameGetsItsParameter) {
  for (const bool connectFirst : {true, false}) {
    SCOPED_TRACE(connectFirst ? "scanned by the server" : "scanned before connecting");
    Conn->Disconnect();
    Query = MakeOwned<TOmniQuery>(nullptr);
    if (connectFirst) Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->SQL()->SetText("UPDATE t SET a = :a, b = :b WHERE c = :a");
    ASSERT_EQ(Query->Params()->Count(), 2);
    Query->Params()->ParamByName("a")->SetAsInteger(7);
    Query->Params()->ParamByName("b")->SetAsInteger(8);
    Query->Execute();
    std::vector<std::string> bound;
    TParamDescs* descs = Query->ServerCommand()->Params();
    for (Integer i = 0; i < descs->Count(); ++i)
      bound.push_back(descs->GetItem(i)->GetName() + "=" + VarToStr(descs->GetItem(i)->GetValue()));
    EXPECT_EQ(bound, (std::vector<std::string>{"a=7", "b=8", "a=7"}));
    EXPECT_EQ(Query->Params()->Count(), 2);
  }
}

// The query's universal connection is told by the class chain: its subclasses are one, another
// data-access connection (or none) is not, and must not be used as one.
TEST_F(OmniQueryTest, TheUniversalConnectionIsOneOfItsClassOrNone) {
  auto declared = MakeOwned<TDeclaredOmniConnection>(nullptr);
  auto undeclared = MakeOwned<TUndeclaredOmniConnection>(nullptr);
  auto other = MakeOwned<TPlainDAConnection>(nullptr);
  struct TCase {
    const char* name;
    TCustomDAConnection* used;
    TOmniConnection* universal;
  };
  const TCase cases[] = {
      {"none", nullptr, nullptr},
      {"universal", Conn.get(), Conn.get()},
      {"declared subclass", declared.get(), declared.get()},
      {"undeclared subclass", undeclared.get(), undeclared.get()},
      {"another data-access connection", other.get(), nullptr},
  };
  for (const TCase& c : cases) {
    static_cast<TCustomDADataSet*>(Query.get())->SetConnection(c.used);
    EXPECT_EQ(Query->Connection(), c.universal) << c.name;
  }
  Query->SetConnection(nullptr);
}

}  // namespace
}  // namespace halvoy::test
