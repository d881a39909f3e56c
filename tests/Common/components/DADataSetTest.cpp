/*
 * Drives TCustomDADataSet, the SQL-carrying dataset, against fake connections and record sets held
 * in memory. A typical test scripts columns and rows into a TFakeRecordSet, calls the dataset,
 * then checks two sides: what the dataset shows and what reached the server, read from the record
 * set's Reads and Statements and from the connection's use count. The record set appears only once
 * the dataset has a connection and is checked or opened, so tests that script rows by hand call
 * CheckConnected first. Small subclasses of the connection, record set, command, blob and service
 * replace single steps where the plain fakes are not enough. Tests that attach a local
 * transaction, encryptor or data source to the fixture's longer-lived dataset mostly detach it
 * again before the local is freed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/Blob.h"
#include "Common/store/MemData.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/components/QueryDataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::QueryDataSet;
using test::RaisedMessage;
using test::TFakeDAConnection;
using test::TFakeDATransaction;
using test::TFakeRecordSet;

// ---- Construction, settings and binding ----------------------------------------------------------

TEST_F(QueryDataSet, NewDataSetHasTheDefaults) {
  EXPECT_EQ(Query->FetchRows(), 25);
  EXPECT_TRUE(Query->AutoCommit());
  // -1 stands for "no count reported", which keeps it apart from a statement that ran and changed
  // 0 rows.
  EXPECT_EQ(Query->AffectedRowCount(), -1);
  EXPECT_EQ(Query->ProcessedParamRows(), 0);
  EXPECT_TRUE(Query->RefreshOptions().Empty());
  EXPECT_EQ(Query->CheckMode(), cmException);
  EXPECT_EQ(Query->RecordSet(), nullptr);
  // StatementSQL returns a text list for six statement types and null for the others, so a caller
  // has to check the result before using it. The loop treats the types from stQuery to stRecCount
  // as consecutive integers.
  for (Integer type = stQuery; type <= stRecCount; ++type) {
    const bool expected = type == stInsert || type == stUpdate || type == stDelete || type == stLock ||
                          type == stRefresh || type == stRecCount;
    EXPECT_EQ(Query->StatementSQL(static_cast<TStatementType>(type)) != nullptr, expected) << type;
  }
  const TDADataSetOptions& o = *Query->Options();
  EXPECT_TRUE(o.SetFieldsReadOnly() && o.RequiredFields() && o.StrictUpdate() && o.TrimFixedChar() &&
              o.LongStrings() && o.RemoveOnRefresh());
  EXPECT_FALSE(o.NumberRange() || o.QueryRecCount() || o.AutoPrepare() || o.ReturnParams() ||
               o.TrimVarChar() || o.SetEmptyStrToNull() || o.FlatBuffers() || o.QuoteNames() ||
               o.FullRefresh() || o.LocalMasterDetail() || o.DefaultValues() || o.ExtendedFieldsInfo() ||
               o.UpdateAllFields() || o.PrepareUpdateSQL() || o.EnableBCD() || o.EnableFMTBCD() ||
               o.MasterFieldsNullable() || o.InsertAllSetFields());
  EXPECT_EQ(o.CompressBlobMode(), cbNone);
  EXPECT_EQ(o.FieldOrigins(), foNone);
  EXPECT_EQ(o.UpdateBatchSize(), 1);
  EXPECT_FALSE(Query->SmartFetch()->Enabled());
  EXPECT_TRUE(Query->SmartFetch()->LiveBlock());
}

TEST_F(QueryDataSet, FetchRowsIsCheckedAndAChangeNeedsAClosedDataSet) {
  // 0 and 65536 sit just outside the range on either side. A refused value must not be stored,
  // hence the default of 25 after each attempt.
  for (Integer bad : {0, -1, 65536}) {
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->SetFetchRows(bad); }), "FetchRows must be 1..65535")
        << bad;
    EXPECT_EQ(Query->FetchRows(), 25);
  }
  Query->SetFetchRows(65535);
  EXPECT_EQ(Query->FetchRows(), 65535);
  Query->SetFetchRows(10);
  Script(30);
  Query->Open();
  Query->SetFetchRows(10);  // unchanged: no closed check
  // 11 differs from the current 10, so the closed check runs and refuses it. Only the fact that
  // something is raised is tested here, not its text.
  EXPECT_NE(RaisedMessage<EDatabaseError>([&] { Query->SetFetchRows(11); }), "<none>");
  EXPECT_EQ(Query->FetchRows(), 10);
}

TEST_F(QueryDataSet, SettingsMadeBeforeTheRecordSetReachItWhenItIsBound) {
  // There is no record set yet, so each setter can only store its value in the dataset. The values
  // differ from the defaults, so one that is not carried over at binding shows up below.
  Query->SetFetchRows(7);
  Query->SetUniDirectional(true);
  Query->SetReadOnly(true);
  Query->SetKeyFields("ID");
  Query->Options()->SetLongStrings(false);
  Query->Options()->SetFlatBuffers(true);
  Query->Options()->SetFieldOrigins(foTableAndField);
  Query->Options()->SetDefaultValues(true);
  Query->Options()->SetQuoteNames(true);
  Query->Options()->SetTrimFixedChar(false);
  Query->Encryption()->SetFields("NAME");
  Query->SmartFetch()->SetPrefetchedFields("NAME");
  Query->SetAutoCommit(false);
  Script(0);
  TDalRecordSet* rs = Query->RecordSet();
  ASSERT_NE(rs, nullptr);
  // One variant serves each GetProp call, and the calls are asserted first: after a failed one,
  // the comparison could pass on the value left by the property before it.
  Variant value;
  EXPECT_EQ(rs->FetchRows(), 7);
  EXPECT_TRUE(rs->UniDirectional());
  ASSERT_TRUE(rs->GetProp(prRecordSetReadOnly, value));
  EXPECT_TRUE(VarToBoolean(value));
  EXPECT_EQ(rs->KeyFields(), "ID");
  EXPECT_FALSE(rs->LongStrings());
  EXPECT_TRUE(rs->FlatBuffers());
  ASSERT_TRUE(rs->GetProp(prFieldOrigins, value));
  EXPECT_EQ(VarToInteger(value), foTableAndField);
  ASSERT_TRUE(rs->GetProp(prDefaultValues, value));
  EXPECT_TRUE(VarToBoolean(value));
  EXPECT_EQ(rs->EncryptedFields(), "NAME");
  EXPECT_EQ(rs->PrefetchedFields(), "NAME");
  // Name quoting and auto-commit belong to the command, not to the record set, so they are read
  // from there.
  ASSERT_TRUE(Query->ServerCommand()->GetProp(prQuoteNames, value));
  EXPECT_TRUE(VarToBoolean(value));
  EXPECT_FALSE(Query->ServerCommand()->AutoCommit());
  // The command points back to the dataset that owns the statement.
  EXPECT_EQ(Query->ServerCommand()->Component(), Query.get());

  // Later changes go through at once.
  Query->SetFetchRows(9);
  // With the record set in place, a setter has to update both the dataset's own value and the
  // bound object; storing alone would leave the server side on the old setting.
  Query->Options()->SetFullRefresh(true);
  EXPECT_EQ(rs->FetchRows(), 9);
  ASSERT_TRUE(rs->GetProp(prFullRefresh, value));
  EXPECT_TRUE(VarToBoolean(value));
}

TEST_F(QueryDataSet, OptionsThatNeedAClosedDataSet) {
  Script(3);
  Query->Open();
  // Pairs two setter calls for one option: one that repeats the current value and one that changes
  // it. An option may skip the closed check when nothing changes, and the table records which ones
  // do not skip it.
  struct Case {
    const char* name;
    std::function<void()> same;  // sets the current value: never raises
    std::function<void()> change;
    bool alwaysChecks = false;  // the check runs even for the current value
  };
  TDADataSetOptions& o = *Query->Options();
  const Case cases[] = {
      {"FieldOrigins", [&] { o.SetFieldOrigins(foNone); }, [&] { o.SetFieldOrigins(foField); }},
      {"CompressBlobMode", [&] { o.SetCompressBlobMode(cbNone); }, [&] { o.SetCompressBlobMode(cbClient); }},
      {"DefaultValues", [&] { o.SetDefaultValues(false); }, [&] { o.SetDefaultValues(true); }},
      {"EnableBCD", [&] { o.SetEnableBCD(false); }, [&] { o.SetEnableBCD(true); }},
      {"InsertAllSetFields", [&] { o.SetInsertAllSetFields(false); }, [&] { o.SetInsertAllSetFields(true); }},
      {"LongStrings", [&] { o.SetLongStrings(true); }, [&] { o.SetLongStrings(false); }, true},
      {"FlatBuffers", [&] { o.SetFlatBuffers(false); }, [&] { o.SetFlatBuffers(true); }, true},
      {"Encryption.Fields", [&] { Query->Encryption()->SetFields(""); },
       [&] { Query->Encryption()->SetFields("NAME"); }},
      {"SmartFetch.Enabled", [&] { Query->SmartFetch()->SetEnabled(false); },
       [&] { Query->SmartFetch()->SetEnabled(true); }},
  };
  const std::string closedError = "Cannot perform this operation on an open dataset";
  // For example, EnableBCD set to false while it is false passes, but LongStrings set to true
  // while it is true still raises, because its setter checks before it compares.
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedMessage<EDatabaseError>(c.same), c.alwaysChecks ? closedError : "<none>") << c.name;
    EXPECT_EQ(RaisedMessage<EDatabaseError>(c.change), closedError) << c.name;
  }
  // The checks left every option as it was.
  EXPECT_EQ(o.FieldOrigins(), foNone);
  EXPECT_TRUE(o.LongStrings());
  EXPECT_FALSE(o.FlatBuffers());
  // A refused change must not close the dataset as a side effect.
  EXPECT_TRUE(Query->Active());
}

TEST_F(QueryDataSet, SmartFetchNeedsNoIndexFieldNamesWhileLiveBlockIsOn) {
  // LiveBlock is on by default, so the index field names alone are enough to make enabling fail.
  Query->SetIndexFieldNames("NAME");
  const std::string error = "IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->SmartFetch()->SetEnabled(true); }), error);
  EXPECT_FALSE(Query->SmartFetch()->Enabled());
  // The order matters: with index fields set, LiveBlock has to go off before Enabled goes on. Once
  // enabled, turning LiveBlock back on breaks the same rule from the other side and raises the
  // same error.
  Query->SmartFetch()->SetLiveBlock(false);
  Query->SmartFetch()->SetEnabled(true);
  EXPECT_TRUE(Query->SmartFetch()->Enabled());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->SmartFetch()->SetLiveBlock(true); }), error);
  // Settings copied whole are judged whole: smart fetch without a live block is allowed.
  auto copy = MakeOwned<TCustomDADataSet>(nullptr);
  copy->SetIndexFieldNames("NAME");
  // The copy still has its default LiveBlock of true. Applying Enabled first and checking at once
  // would raise, although the final combination is allowed.
  copy->SmartFetch()->Assign(Query->SmartFetch());
  EXPECT_TRUE(copy->SmartFetch()->Enabled());
  EXPECT_FALSE(copy->SmartFetch()->LiveBlock());
  // The names are cleared first, since turning LiveBlock on in smart fetch mode is refused while
  // they are set. The copy keeps its own "NAME", so the next Assign brings it the forbidden
  // combination.
  Query->SetIndexFieldNames("");
  Query->SmartFetch()->SetLiveBlock(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { copy->SmartFetch()->Assign(Query->SmartFetch()); }), error);
  // Neither executing nor preparing works in smart fetch mode.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Execute(); }),
            "Execute can't be called in the SmartFetch mode");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Prepare(); }),
            "Prepare can't be called in the SmartFetch mode");
}

TEST_F(QueryDataSet, LegacyFieldsOriginAndOptionsAssignment) {
  // Maps a boolean onto the newer enumerated option: true becomes foTableAndField rather than
  // foField, false becomes foNone.
  Query->Options()->ReadFieldsOrigin(true);
  EXPECT_EQ(Query->Options()->FieldOrigins(), foTableAndField);
  Query->Options()->ReadFieldsOrigin(false);
  EXPECT_EQ(Query->Options()->FieldOrigins(), foNone);

  TOwned<TCustomDADataSet> other = MakeOwned<TCustomDADataSet>(nullptr);
  // All three values differ from the defaults (false, 1 and cbNone), so a setting that Assign
  // skips cannot pass unnoticed.
  Query->Options()->SetQueryRecCount(true);
  Query->Options()->SetUpdateBatchSize(5);
  Query->Options()->SetCompressBlobMode(cbClientServer);
  other->Options()->Assign(Query->Options());
  EXPECT_TRUE(other->Options()->QueryRecCount());
  EXPECT_EQ(other->Options()->UpdateBatchSize(), 5);
  EXPECT_EQ(other->Options()->CompressBlobMode(), cbClientServer);
}

// ---- Encryptor ------------------------------------------------------------------------------------

// NAME holds "secret" as an encrypting client stored it; the column is wide enough for the sealed form.
String ScriptSealedName(TFakeRecordSet& rs, TDalEncryptor* encryptor) {
  const std::string plain = "secret";
  Variant stored;
  Integer length = static_cast<Integer>(plain.size());
  // Uses the encryptor's own routine to make the stored value, so the test depends on no fixed
  // sealed bytes and follows the encryptor's settings.
  TDalEncryptorUtils::GetEncryptProc(encryptor)(plain.data(), dtAnsiText, stored, length);
  rs.Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 200}};
  rs.Rows = {{1, stored}};
  // The sealed text is handed back so that a test can recognise a value that was read without
  // decryption.
  return VarToStr(stored);
}

TEST_F(QueryDataSet, TheEncryptorReachesTheRecordSetWhetherSetBeforeOrAfterOpening) {
  for (const bool beforeOpen : {true, false}) {
    SCOPED_TRACE(beforeOpen ? "set before the record set is made" : "set on an open dataset");
    // Each pass needs a new dataset. Otherwise the second would start with the record set of the
    // first and could not show what happens when the encryptor arrives late.
    Query = MakeOwned<TCustomDADataSet>(nullptr);
    TOwned<TDalEncryptor> encryptor = MakeOwned<TDalEncryptor>(nullptr);
    encryptor->SetPassword("key");
    Query->Encryption()->SetFields("NAME");
    if (beforeOpen) Query->Encryption()->SetEncryptor(encryptor.get());
    // Script makes the record set, so an encryptor set earlier has to be handed over at this
    // point. The rows are filled in afterwards because sealing them needs the record set's columns
    // replaced as well.
    TFakeRecordSet* rs = Script(0);
    const String sealed = ScriptSealedName(*rs, encryptor.get());
    if (!beforeOpen) {
      Query->Open();
      // NAME is listed for encryption but no encryptor is set, so the value comes through as
      // stored instead of failing.
      EXPECT_EQ(Query->FieldByName("NAME")->AsString(), sealed);
      Query->Encryption()->SetEncryptor(encryptor.get());  // closes the dataset
      EXPECT_FALSE(Query->Active());
    }
    // Both orders must end in the same state: the record set holds this very encryptor, and the
    // next open decrypts with it.
    EXPECT_EQ(rs->Encryptor(), encryptor.get());
    Query->Open();
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "secret");
    EXPECT_EQ(CurrentId(), 1);
    // The encryptor is a local of the loop body and is freed at the end of the pass, so the
    // dataset is closed before that.
    Query->Close();
  }
}

TEST_F(QueryDataSet, AnEncryptorFreedWhileTheDataSetLivesIsLetGoByTheRecordSet) {
  TOwned<TDalEncryptor> encryptor = MakeOwned<TDalEncryptor>(nullptr);
  encryptor->SetPassword("key");
  Query->Encryption()->SetFields("NAME");
  Query->Encryption()->SetEncryptor(encryptor.get());
  TFakeRecordSet* rs = Script(0);
  const String sealed = ScriptSealedName(*rs, encryptor.get());
  Query->Open();
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "secret");
  Query->Close();

  // The dataset does not own the encryptor. It has to notice the free and clear its own reference
  // and the record set's; a pointer left in either would dangle at the next open.
  encryptor.reset();
  EXPECT_EQ(Query->Encryption()->Encryptor(), nullptr);
  EXPECT_EQ(rs->Encryptor(), nullptr);
  // Nothing reaches the freed encryptor: the stored form comes back as it is.
  Query->Open();
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), sealed);
}

// ---- Connection ----------------------------------------------------------------------------------

TEST_F(QueryDataSet, ConnectionErrorsLeaveTheDataSetClosedAndUsable) {
  // The dataset has a statement but no connection yet, so Open must stop at the first
  // precondition.
  Query->SQL()->SetText("SELECT * FROM t");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Open(); }), "Connection is not defined");
  EXPECT_FALSE(Query->Active());

  Query->SetConnection(Conn.get());
  // With implicit connecting off, Open may not connect by itself and has to report the closed
  // connection.
  Conn->Options()->SetAllowImplicitConnect(false);
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->Open(); }), "Connection is not connected");
  Conn->Options()->SetAllowImplicitConnect(true);

  Conn->MultipleTransactions = true;
  TOwned<TFakeDATransaction> tr = MakeOwned<TFakeDATransaction>(nullptr);
  // The transaction needs to know its connection, since the dataset will start it on open.
  tr->SetDefaultConnection(Conn.get());
  Query->SetTransaction(tr.get());
  // Makes the record set, so that columns and rows can be scripted before the open that reads
  // them.
  Query->CheckConnected();
  RecordSet()->Columns = {{"ID", dtInt32}};
  RecordSet()->Rows = {{1}};
  Query->Open();
  // Nobody started the transaction explicitly: opening the dataset did.
  EXPECT_TRUE(tr->Active());
  Query->Close();
  // The transaction is a local and goes away before the fixture's dataset, so it is detached
  // first.
  Query->SetTransaction(nullptr);
}

// A connection that offers no transaction of its own.
class TNoTransactionConnection : public TFakeDAConnection {
 public:
  using TFakeDAConnection::TFakeDAConnection;
  // With null here and none set on the dataset, Open finds no transaction to run in, which is the
  // case under test.
  TDATransaction* UsedTransaction() const override { return nullptr; }
};

TEST(QueryDataSetTransactions, AConnectionWithSeveralTransactionsNeedsOneForTheDataSet) {
  TOwned<TNoTransactionConnection> conn = MakeOwned<TNoTransactionConnection>(nullptr);
  conn->MultipleTransactions = true;
  conn->Connect();
  TOwned<TCustomDADataSet> query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(conn.get());
  query->SQL()->SetText("SELECT 1");
  // Connect already holds a use of its own, so the test compares with this starting count rather
  // than with zero. A failed open must give back whatever use it took.
  const Integer base = conn->UseCount();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { query->Open(); }), "Transaction not assigned");
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(conn->UseCount(), base);
  EXPECT_TRUE(conn->Fake()->Calls.size() == 1);  // only the connect: nothing was sent
}

TEST_F(QueryDataSet, ADisconnectClosesTheDataSetUnlessTheConnectionKeepsRows) {
  Script(3);
  Query->Open();
  Conn->Disconnect();
  EXPECT_FALSE(Query->Active());
  // The preparation lives on the server, so a disconnect ends it along with the open cursor.
  EXPECT_FALSE(Query->Prepared());

  // Set while disconnected, before the dataset is opened again, so that the new open runs under
  // the mode from its start.
  Conn->Options()->SetDisconnectedMode(true);
  Conn->Connect();
  Query->Open();
  // Makes sure the rows are in memory before the server goes away, since only fetched rows can
  // outlive the connection.
  Query->Last();
  Conn->Disconnect();
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 3);
}

// Counts Disconnect calls. The override does not pass the call on to TBlob, so the count is its
// only effect.
class TDisconnectCountingBlob : public TBlob {
  HALVOY_CLASS(TDisconnectCountingBlob, TBlob)
 public:
  Integer disconnects = 0;
  void Disconnect() override { ++disconnects; }
};
HALVOY_CLASS_IMPL(TDisconnectCountingBlob, TBlob)

TEST_F(QueryDataSet, ParameterArraysKnowTheConnectionAndADisconnectReachesTheirBlobs) {
  Script(0, "INSERT INTO t VALUES (:single, :array)");
  // The dataset's parameters know its connection, so arrays are checked against it.
  EXPECT_EQ(Query->Params()->GetConnection(), Conn.get());
  // The test keeps its own reference to each blob, which lets it read the counters whatever the
  // parameters do. The references are released at the end, after the parameters have been cleared.
  auto* single = Create<TDisconnectCountingBlob>();
  auto* first = Create<TDisconnectCountingBlob>();
  auto* second = Create<TDisconnectCountingBlob>();
  Query->Params()->CreateParam(ftBlob, "single", ptInput)->SetAsBlobRef(single);
  TDAParam* array = Query->Params()->CreateParam(ftBlob, "array", ptInput);
  // Giving the parameter two values turns it into an array, so its blobs sit one level deeper than
  // the blob of the single parameter.
  array->SetValueCount(2);
  array->Values(0)->SetAsBlobRef(first);
  array->Values(1)->SetAsBlobRef(second);
  // Each count must be exactly 1: 0 would mean that array elements are passed over, 2 that a blob
  // is reached by two routes.
  Query->Disconnect(true);
  EXPECT_EQ(single->disconnects, 1);
  EXPECT_EQ(first->disconnects, 1);
  EXPECT_EQ(second->disconnects, 1);
  Query->Params()->Clear();
  for (TDisconnectCountingBlob* blob : {single, first, second}) blob->Release();
}

// A record set of another provider, and a connection whose provider can change.
class TOtherRecordSet : public TFakeRecordSet {
  HALVOY_CLASS(TOtherRecordSet, TFakeRecordSet)
};
HALVOY_CLASS_IMPL(TOtherRecordSet, TFakeRecordSet)

class TSwitchingConnection : public TFakeDAConnection {
 public:
  using TFakeDAConnection::TFakeDAConnection;
  // Public so that a test can change the provider in the middle, without a second connection.
  TClass RecordSetClassInUse = TFakeRecordSet::StaticClass();

 protected:
  // Reads the field on each call, so a change is seen the next time the dataset asks which record
  // set class to use.
  TClass GetServerRecordSetClass() const override { return RecordSetClassInUse; }
};

TEST(QueryDataSetProvider, ANewProviderReplacesTheRecordSetAtTheNextOpen) {
  TOwned<TSwitchingConnection> conn = MakeOwned<TSwitchingConnection>(nullptr);
  TOwned<TCustomDADataSet> query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(conn.get());
  query->SQL()->SetText("SELECT 1");
  query->CheckConnected();
  ASSERT_NE(query->RecordSet(), nullptr);
  // Compared by Serial and not by address, because a new record set could be allocated where a
  // freed one was.
  const Integer first = static_cast<TFakeRecordSet*>(query->RecordSet())->Serial();
  query->CheckConnected();  // the same provider keeps its record set
  EXPECT_EQ(static_cast<TFakeRecordSet*>(query->RecordSet())->Serial(), first);

  conn->RecordSetClassInUse = TOtherRecordSet::StaticClass();
  // No CheckConnected comes between the switch and this call: Open itself has to notice that the
  // class no longer fits and replace the record set.
  query->Open();
  EXPECT_TRUE(query->RecordSet()->InheritsFrom(TOtherRecordSet::StaticClass()));
  // The dataset reaches the command directly as well. That shortcut has to move with the record
  // set, or it would point into the replaced one.
  EXPECT_EQ(query->ServerCommand(), query->RecordSet()->GetCommand());
  query->Close();
}

// A command that answers each output description with "out<n>", n counting its runs, and a
// record set made with it.
class TOutputCommand : public TFakeCommand {
  HALVOY_CLASS(TOutputCommand, TFakeCommand)
 public:
  void Execute() override {
    // Counts runs without parameters too, so the number in an output value tells exactly which run
    // produced it.
    ++runs_;
    for (Integer i = 0; i < Params()->Count(); ++i) {
      TParamDesc* desc = Params()->GetItem(i);
      // Only output descriptions are written; input values stay as the dataset sent them. The
      // values are in place before the inherited Execute completes the run.
      if (desc->GetParamType() == ptOutput) desc->SetValue(String("out" + std::to_string(runs_)));
    }
    TFakeCommand::Execute();
  }

 private:
  Integer runs_ = 0;
};
HALVOY_CLASS_IMPL(TOutputCommand, TFakeCommand)

class TOutputRecordSet : public TFakeRecordSet {
  HALVOY_CLASS(TOutputRecordSet, TFakeRecordSet)
 protected:
  // Record sets create their own command, so this override is the place where the answering
  // command comes in.
  void CreateCommand() override { SetCommand(Create<TOutputCommand>()); }
};
HALVOY_CLASS_IMPL(TOutputRecordSet, TFakeRecordSet)

// Outputs are read back after each run of a statement with parameters, also after runs of
// statements without any in between (where there is nothing to read).
TEST(QueryDataSetOutputs, AreReadBackAroundRunsWithoutParameters) {
  TOwned<TSwitchingConnection> conn = MakeOwned<TSwitchingConnection>(nullptr);
  conn->RecordSetClassInUse = TOutputRecordSet::StaticClass();
  TOwned<TCustomDADataSet> query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(conn.get());
  // Setting the text rebuilds the parameters from its names, which is why "b" has to be marked as
  // an output again before each run.
  const auto runWithOutput = [&] {
    query->SQL()->SetText("UPDATE t SET a = 1 WHERE b = :b");
    query->Params()->ParamByName("b")->SetParamType(ptOutput);
    query->Execute();
    return query->Params()->ParamByName("b")->AsString();
  };
  EXPECT_EQ(runWithOutput(), "out1");
  // These two runs are numbers 2 and 3. Their text names no parameters, so the collection must be
  // empty and the read-back has nothing to touch.
  for (const char* sql : {"UPDATE t SET a = 2", "DELETE FROM t"}) {
    query->SQL()->SetText(sql);
    query->Execute();
    EXPECT_EQ(query->Params()->Count(), 0);
  }
  // Run 1 gave "out1" and the two plain statements were 2 and 3, so this is run 4. Still seeing
  // "out1" would mean that the read-back stopped after a run without parameters.
  EXPECT_EQ(runWithOutput(), "out4");
  EXPECT_EQ(runWithOutput(), "out5");
}

// ---- Opening, fetching, closing ------------------------------------------------------------------

TEST_F(QueryDataSet, OpenFetchesBlocksOfFetchRowsAndHoldsAUseUntilFetched) {
  TFakeRecordSet* rs = Script(60);
  Query->SetFetchRows(25);
  const Integer base = Conn->UseCount();
  Query->Open();
  EXPECT_EQ(rs->Reads, (std::vector<Integer>{25}));
  // While rows are left on the server, the dataset counts as a user of the connection, which keeps
  // the connection from being released under an open cursor.
  EXPECT_EQ(Conn->UseCount(), base + 1);
  EXPECT_FALSE(Query->IsFetchComplete());
  EXPECT_TRUE(Query->HasRowsToFetch());
  EXPECT_EQ(Query->AffectedRowCount(), -1);  // the server reports no count on open
  Query->Last();
  EXPECT_EQ(CurrentId(), 60);
  // 60 rows in blocks of 25 are reads of 25, 25 and 10, with no further read just to find the end.
  EXPECT_EQ(rs->Reads.size(), 3u);
  EXPECT_TRUE(Query->IsFetchComplete());
  // The use goes back as soon as the last row is in, before the close; the close after it must not
  // give it back a second time.
  EXPECT_EQ(Conn->UseCount(), base);
  Query->Close();
  EXPECT_EQ(Conn->UseCount(), base);

  // Closed while rows are still on the server: the close gives the use back.
  Query->Open();
  EXPECT_EQ(Conn->UseCount(), base + 1);
  Query->Close();
  EXPECT_EQ(Conn->UseCount(), base);
}

TEST_F(QueryDataSet, FetchAllOnAnOpenDataSetFetchesTheRest) {
  TFakeRecordSet* rs = Script(60);
  Query->SetFetchRows(10);
  Query->Open();
  EXPECT_EQ(rs->Served(), 10);
  // Takes effect at once on an open dataset: the 50 rows still on the server are fetched inside
  // the setter.
  Query->SetFetchAll(true);
  EXPECT_EQ(rs->Served(), 60);
  EXPECT_EQ(Query->RecordCount(), 60);
  EXPECT_FALSE(Query->UniDirectional());
}

TEST_F(QueryDataSet, RecordCountWithoutAServerCountIsWhatIsFetched) {
  Script(100);
  Query->Options()->SetQueryRecCount(true);
  Query->Open();
  // No record-count statement is generated yet, so the count is what the store holds.
  EXPECT_EQ(Query->RecordCount(), 25);
}

// A service whose server counts every row of the statement's result, as a provider's count
// statement does.
class TCountingService : public TDADataSetService {
  HALVOY_CLASS(TCountingService, TDADataSetService)
 public:
  using TDADataSetService::TDADataSetService;
  // Counts the scripted rows, which local filters and local deletes in the dataset leave
  // untouched, so it stays at the server's figure.
  Integer GetRecCount() override { return static_cast<Integer>(RowsOf(DataSet())->Rows.size()); }
  // Both casts are unchecked. They hold only because this service is used with TCountedQuery on a
  // connection that makes fake record sets.
  static TFakeRecordSet* RowsOf(TMemDataSet* dataSet) {
    return static_cast<TFakeRecordSet*>(static_cast<TCustomDADataSet*>(dataSet)->RecordSet());
  }
};
HALVOY_DATA_SET_SERVICE_IMPL(TCountingService, TDADataSetService)

class TCountedQuery : public TCustomDADataSet {
  HALVOY_CLASS(TCountedQuery, TCustomDADataSet)
 public:
  using TCustomDADataSet::TCustomDADataSet;
  // The dataset takes its service class from this virtual method, so overriding it is enough to
  // bring in the counting service.
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return DataSetServiceClassOf<TCountingService>();
  }
};
HALVOY_CLASS_IMPL(TCountedQuery, TCustomDADataSet)

// While rows are left on the server, the count is the rows shown of those fetched and the rows not
// fetched yet: the local filter and local deletes count, the rows the server holds beyond them too.
TEST(QueryDataSetRecordCount, TheServersCountAddsTheRowsNotFetchedToThoseShown) {
  TOwned<TFakeDAConnection> conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCountedQuery> query = MakeOwned<TCountedQuery>(nullptr);
  TFakeRecordSet* rs = test::ScriptRows(conn.get(), query.get(), 100);
  query->Options()->SetQueryRecCount(true);
  // Keeps the delete below in memory. Sent to the server, it would blur the difference between the
  // server's count and the local one.
  query->SetLocalUpdate(true);
  query->Open();
  ASSERT_EQ(rs->Served(), 25);
  EXPECT_EQ(query->RecordCountOnServer(), 100);
  EXPECT_EQ(query->RecordCount(), 100);

  query->SetFilter("ID <= 10");
  query->SetFiltered(true);
  // The filter shows 10 of the 25 fetched rows. The 100 - 25 = 75 rows still on the server are
  // added unfiltered, because their values are not known yet.
  EXPECT_EQ(query->RecordCount(), 10 + 75);
  query->SetFiltered(false);
  query->Delete();
  // 24 of the fetched rows remain, plus 75 not fetched. Taking the server's 100 as it stands would
  // miss the local delete.
  EXPECT_EQ(query->RecordCount(), 99);
  // Fetched whole, the count is what the dataset holds.
  query->Last();
  // Nothing is left to add now: 100 rows held, less the one deleted locally. The server's count,
  // still 100, no longer plays a part.
  EXPECT_EQ(query->RecordCount(), 99);
  query->Close();
}

TEST_F(QueryDataSet, FetchEventsAndCancel) {
  Script(60);
  Query->SetFetchRows(25);
  Integer before = 0;
  Integer after = 0;
  bool cancel = false;
  // Gives the events an object to bind to. It holds pointers to the test's variables, so it must
  // live as long as the dataset can fetch.
  struct TSink {
    Integer* before;
    Integer* after;
    bool* cancel;
    // The second argument is a reference: what the handler leaves in it decides whether the block
    // is fetched.
    void Before(TCustomDADataSet*, bool& c) {
      ++*before;
      c = *cancel;
    }
    void After(TCustomDADataSet*) { ++*after; }
  } sink{&before, &after, &cancel};
  Query->BeforeFetch = MakeMethod<&TSink::Before>(&sink);
  Query->AfterFetch = MakeMethod<&TSink::After>(&sink);
  Query->Open();
  // The events fire once for a block, not once for a row.
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // A canceled fetch stops there; the scroll that follows resynchronises and clears the flag.
  cancel = true;
  // Last asks for the second block and the handler cancels it. The cursor then ends on row 25, the
  // last of the first block, and the single extra Before call shows that the fetch is not tried
  // again.
  Query->Last();
  EXPECT_EQ(before, 2);
  EXPECT_FALSE(Query->FetchCanceled());
  EXPECT_EQ(Query->RecordCount(), 25);
  EXPECT_EQ(CurrentId(), 25);
}

TEST_F(QueryDataSet, OpeningWithoutSQLOrWithAFailingStatementLeavesItClosedAndReusable) {
  Script(3, "");
  const Integer base = Conn->UseCount();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Open(); }), "No SQL statement provided");
  EXPECT_FALSE(Query->Active());
  // The failure comes before anything is sent, and the use count must be back where it was. The
  // failing execution below has to meet the same rule from a later point in the open.
  EXPECT_EQ(Conn->UseCount(), base);

  Query->SQL()->SetText("SELECT * FROM t");
  Conn->Fake()->FailExecute = true;
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->Open(); }), "<none>");
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Conn->UseCount(), base);

  // Only the server's behaviour changes here; the dataset needs no reset to open after two
  // failures.
  Conn->Fake()->FailExecute = false;
  Query->Open();
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 3);
}

TEST_F(QueryDataSet, PreparingTakesTheParametersTheServerDescribes) {
  Script(0, "SELECT * FROM t WHERE ID = :id");
  EXPECT_EQ(Query->Params()->ParamByName("id")->DataType(), ftUnknown);
  // Sets what the fake server will say about the parameter. Prepare then replaces the unknown type
  // with the matching field type, here dtInt32 with ftInteger.
  Command()->DescribedParamType = dtInt32;
  Query->Prepare();
  EXPECT_EQ(Query->Params()->ParamByName("id")->DataType(), ftInteger);
  Query->UnPrepare();
}

TEST_F(QueryDataSet, PreparingHoldsOneUseUntilUnprepared) {
  Script(3);
  const Integer base = Conn->UseCount();
  Query->Prepare();
  // Preparing again while prepared must not count a second use, since a single UnPrepare would
  // then leave one behind.
  Query->Prepare();
  EXPECT_TRUE(Query->Prepared());
  EXPECT_EQ(Conn->UseCount(), base + 1);
  Query->UnPrepare();
  EXPECT_EQ(Conn->UseCount(), base);
  // Unpreparing when nothing is prepared must not lower the count, or it would take away a use
  // that belongs to somebody else.
  Query->UnPrepare();
  EXPECT_EQ(Conn->UseCount(), base);

  Query->Options()->SetAutoPrepare(true);
  Query->Open();
  EXPECT_TRUE(Query->Prepared());
  Query->Close();
  // The rows are fetched and the dataset is closed, so the one use left is that of the
  // preparation. AutoPrepare prepares on open but does not unprepare on close; that takes the
  // explicit call.
  EXPECT_EQ(Conn->UseCount(), base + 1);
  Query->UnPrepare();
  EXPECT_EQ(Conn->UseCount(), base);
}

TEST_F(QueryDataSet, ClosingAfterTheConnectionBrokeDoesNotRaise) {
  // 60 rows at 25 a block leave the cursor unfinished, so the close still has something to end on
  // a server that no longer answers.
  Script(60);
  Query->Open();
  Conn->Fake()->LoseConnection();
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->Close(); }), "<none>");
  EXPECT_FALSE(Query->Active());
}

// Also with a grid's window of buffers: filling the window around the found row must not leave the
// refresh on the window's last row.
TEST_F(QueryDataSet, RefreshComesBackToTheCurrentKey) {
  TFakeRecordSet* rs = Script(20);
  Query->SetKeyFields("ID");
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(Query.get());
  // A bare data link plays the grid: its buffer count is the number of rows the dataset keeps
  // around the current one.
  TOwned<TDataLink> grid = MakeOwned<TDataLink>();
  grid->SetDataSource(source.get());
  for (Integer window : {1, 8}) {
    SCOPED_TRACE(window);
    grid->SetBufferCount(window);
    // The rows are built anew because each pass erases two of them.
    rs->Rows.clear();
    for (Integer i = 1; i <= 20; ++i) rs->Rows.push_back({i, "row " + IntToStr(Int64{i})});
    Query->Open();
    Query->Locate("ID", 10, {});
    rs->Rows.erase(rs->Rows.begin());  // another session deleted the first row
    Query->Refresh();
    EXPECT_EQ(CurrentId(), 10);
    // IDs 2 to 20 remain, so ID 10 has moved from position 10 to 9. Restoring by position instead
    // of by key would land on ID 11.
    EXPECT_EQ(Query->RecNo(), 9);
    EXPECT_EQ(Query->RecordCount(), 19);
    // Shows that the buffers agree with the restored position, and not only the current row's
    // values.
    Query->Next();
    EXPECT_EQ(CurrentId(), 11);

    rs->Rows.erase(rs->Rows.begin() + 1);  // the second row is gone too: back to the first row
    // The rows start at ID 2 after the first deletion, so the second erase removed ID 3. Locate
    // still finds it in the rows held in memory; the refresh does not, and falls back to the first
    // row, ID 2.
    Query->Locate("ID", 3, {});
    Query->Refresh();
    EXPECT_EQ(CurrentId(), 2);
    EXPECT_EQ(Query->AffectedRowCount(), -1);
    Query->Close();
  }
}

TEST_F(QueryDataSet, RefreshWithoutKeyFieldsComesBackByTheRowsValues) {
  TFakeRecordSet* rs = Script(5);
  Query->Open();
  Query->Locate("ID", 3, {});
  rs->Rows.erase(rs->Rows.begin());
  Query->Refresh();
  EXPECT_EQ(CurrentId(), 3);

  // After the erase the rows are 2, 3, 4 and 5, so index 1 is ID 3, the current row. Without key
  // fields its changed name is enough to make it unrecognisable.
  rs->Rows[1][1] = Variant("renamed");  // the row's values changed: back to the first row
  Query->Refresh();
  EXPECT_EQ(CurrentId(), 2);
}

TEST_F(QueryDataSet, InfoOpenReadsOneRowAndPutsTheStateBack) {
  TFakeRecordSet* rs = Script(60);
  TCustomDADataSet::TInfoOpenState state;
  // Lowers the block size to one row for this open and keeps the former settings in state, which
  // EndInfoOpen puts back.
  Query->BeginInfoOpen(state, false);
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(rs->Reads, (std::vector<Integer>{1}));
  Query->EndInfoOpen(state, true);
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Query->FetchRows(), 25);

  // A failing execution is not reported; the state is back.
  Conn->Fake()->FailExecute = true;
  // No EndInfoOpen follows, yet FetchRows is 25 again: when its open fails, BeginInfoOpen undoes
  // its own changes.
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->BeginInfoOpen(state, false); }), "<none>");
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Query->FetchRows(), 25);
}

TEST_F(QueryDataSet, AssignCopiesSettingsTextParametersAndMacros) {
  Script(0, "SELECT * FROM &tab");
  Query->Macros()->Items(0)->SetValue("emp");
  // "P" does not occur in the text, so it can reach the copy only if the collection itself is
  // copied; parsing the SQL again would not make it.
  Query->Params()->CreateParam(ftInteger, "P", ptInput);
  Query->StatementSQL(stUpdate)->SetText("UPDATE t SET a = 1");
  Query->SetFetchRows(40);
  Query->SetFilterSQL("a > 1");
  Query->SetKeyFields("ID");
  Query->Options()->SetQueryRecCount(true);
  Query->SmartFetch()->SetLiveBlock(false);
  TOwned<TCustomDADataSet> copy = MakeOwned<TCustomDADataSet>(nullptr);
  copy->Assign(Query.get());
  EXPECT_EQ(copy->Connection(), Conn.get());
  EXPECT_EQ(copy->SQL()->Text(), Query->SQL()->Text());
  // Text ends each line with a line break, the last one included, hence the \r\n that the source
  // text did not have.
  EXPECT_EQ(copy->StatementSQL(stUpdate)->Text(), "UPDATE t SET a = 1\r\n");
  EXPECT_EQ(copy->Macros()->MacroByName("tab")->Value(), "emp");
  EXPECT_NE(copy->Params()->FindParam("P"), nullptr);
  EXPECT_EQ(copy->FetchRows(), 40);
  EXPECT_EQ(copy->FilterSQL(), "a > 1");
  EXPECT_EQ(copy->KeyFields(), "ID");
  EXPECT_TRUE(copy->Options()->QueryRecCount());
  EXPECT_FALSE(copy->SmartFetch()->LiveBlock());
  // Brings the copied pieces together: the text, the macro's value and the added filter must join
  // to the same statement.
  EXPECT_EQ(copy->GetFinalSQL(), Query->GetFinalSQL());
}

TEST_F(QueryDataSet, KeyFieldsDetectedFromTheRecordSetMarkTheFields) {
  Script(3);
  Query->SetKeyFields("ID");
  Query->Open();
  Query->DetectKeyFields(Query.get());
  EXPECT_EQ(Query->PriorKeyFields(), "ID");
  EXPECT_EQ(Query->PSGetKeyFields(), "ID");
  // The flag has to be set on the key field only, because the provider flags mark the fields that
  // identify a row.
  EXPECT_TRUE(Query->FieldByName("ID")->ProviderFlags().Contains(pfInKey));
  EXPECT_FALSE(Query->FieldByName("NAME")->ProviderFlags().Contains(pfInKey));
  // Without the provider's table information the open dataset names the updating table only;
  // closed, the table of the text.
  EXPECT_EQ(Query->PSGetTableName(), "");
  Query->Close();
  EXPECT_EQ(Query->PSGetTableName(), "t");
  Query->SetUpdatingTable("emp");
  EXPECT_EQ(Query->PSGetTableName(), "emp");
}

TEST_F(QueryDataSet, AnActiveReadFromAFormOpensOnlyWhenTheConnectionKeepsItsDesignConnection) {
  Script(3);
  for (bool keep : {false, true}) {
    Conn->Options()->SetKeepDesignConnected(keep);
    // Puts the dataset into the states it has while a form is being read. SetActive then only
    // notes the wish, and Loaded decides whether to act on it.
    Query->IncludeState(csReading);
    Query->IncludeState(csLoading);
    Query->SetActive(true);
    Query->ExcludeState(csReading);
    Query->Loaded();
    EXPECT_EQ(Query->Active(), keep);
    // Closes the dataset opened in the second pass; after the first it is closed already.
    Query->Close();
  }
}

TEST_F(QueryDataSet, DefaultOrderComesFromTheOrderByClause) {
  // The first entry is a name with a direction, the second a column position. A descending field
  // is listed twice: in the full order and in the descending list.
  Script(2, "SELECT * FROM T ORDER BY NAME DESC, 1");
  Query->Open();
  String fields, descFields;
  ASSERT_TRUE(Query->PSGetDefaultOrder(fields, descFields));
  EXPECT_EQ(fields, "NAME;ID");  // 1: the first field definition
  EXPECT_EQ(descFields, "NAME");
  // Changing the text closes the dataset, so it is opened again to have field definitions for the
  // positions. There are two columns, so 9 matches none of them.
  Query->SQL()->SetText("SELECT * FROM T ORDER BY 1, 9, NAME");
  Query->Open();
  ASSERT_TRUE(Query->PSGetDefaultOrder(fields, descFields));
  EXPECT_EQ(fields, "ID;NAME");  // an invalid number is skipped
  EXPECT_EQ(descFields, "");
  Query->SQL()->SetText("SELECT * FROM T");
  // Without an ORDER BY the result is false, and the two strings are not to be used.
  EXPECT_FALSE(Query->PSGetDefaultOrder(fields, descFields));
}

TEST_F(QueryDataSet, EncryptDataRefusesWithoutItsPreconditions) {
  Script(3);
  TDAEncryption* encryption = Query->Encryption();
  // Each check is met in turn, and the steps below remove one obstacle at a time. The expected
  // messages therefore also fix the order: state, pending updates, encryptor, fields.
  auto refusal = [&] { return RaisedMessage<EDatabaseError>([&] { encryption->EncryptData(); }); };
  EXPECT_EQ(refusal(), "DataSet must be in the dsBrowse state");
  // Cached updates keep the posted edit pending, which the second check needs; otherwise Post
  // would send it straight away.
  Query->SetCachedUpdates(true);
  Query->Open();
  Query->Edit();
  EXPECT_EQ(refusal(), "DataSet must be in the dsBrowse state");
  Query->FieldByName("ID")->SetAsInteger(7);
  Query->Post();
  EXPECT_EQ(refusal(), "DataSet must not have pending updates");
  Query->CancelUpdates();
  EXPECT_EQ(refusal(), "Encryptor is not defined");
  TOwned<TDalEncryptor> encryptor(Create<TDalEncryptor>(nullptr));
  encryption->SetEncryptor(encryptor.get());
  // Setting the encryptor closed the dataset. Without this open, the state check would answer
  // first again.
  Query->Open();
  EXPECT_EQ(refusal(), "Fields for encryption are not defined");
  // A refused call must leave the update options as they were.
  EXPECT_FALSE(Query->Options()->UpdateAllFields());
  Query->Close();
  encryption->SetEncryptor(nullptr);
}

// ---- Final SQL, FilterSQL, master/detail, macros -------------------------------------------------

TEST_F(QueryDataSet, FinalSQLAddsFilterAndMasterConditions) {
  // The master stays closed: building the text uses only the names in MasterFields, not any
  // values.
  TOwned<TCustomDADataSet> master = MakeOwned<TCustomDADataSet>(nullptr);
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  struct Case {
    const char* sql;
    const char* filter;
    const char* masterFields;
    const char* detailFields;
    bool nullable;
    const char* expected;
  };
  // Trailing blanks and line breaks are cut, and a filter of blanks counts as none. Fields are
  // paired by position, so the surplus C in "A;B;C" is dropped. With nullable master fields, a
  // null master value matches null detail values, which a plain "=" would not do in SQL.
  const Case cases[] = {
      {"SELECT * FROM t  \r\n", "", "", "", false, "SELECT * FROM t"},
      {"SELECT * FROM t", "a = 1", "", "", false, "SELECT * FROM t\r\nWHERE a = 1 "},
      {"SELECT * FROM t", "   ", "", "", false, "SELECT * FROM t"},
      {"SELECT * FROM t", "", "A;B", "X;Y", false, "SELECT * FROM t\r\nWHERE X = :A AND Y = :B "},
      {"SELECT * FROM t", "", "A;B;C", "X;Y", false, "SELECT * FROM t\r\nWHERE X = :A AND Y = :B "},
      {"SELECT * FROM t", "", "DEPTNO", "DEPT_ID", true,
       "SELECT * FROM t\r\nWHERE  ( ( DEPT_ID = :DEPTNO ) OR ( ( DEPT_ID IS NULL ) AND ( :DEPTNO IS NULL ) ) "
       ") "},
  };
  Query->SetMasterSource(source.get());
  // Each case sets all five inputs, since the dataset is shared and would otherwise keep the
  // filter or links of the case before.
  for (const Case& c : cases) {
    Query->SQL()->SetText(c.sql);
    Query->SetFilterSQL(c.filter);
    Query->SetMasterFields(c.masterFields);
    Query->SetDetailFields(c.detailFields);
    Query->Options()->SetMasterFieldsNullable(c.nullable);
    EXPECT_EQ(Query->GetFinalSQL(), c.expected) << c.sql << " / " << c.filter << " / " << c.masterFields;
  }
  // A local link leaves the text alone.
  Query->Options()->SetLocalMasterDetail(true);
  EXPECT_EQ(Query->GetFinalSQL(), "SELECT * FROM t");
  Query->SetMasterSource(nullptr);
}

// The joined text is kept between changes: each kind of edit, also one inside an update that has
// not told the dataset yet, is seen by the next final SQL and the next open.
TEST_F(QueryDataSet, FinalSQLFollowsEveryEditOfTheText) {
  TFakeRecordSet* rs = Script(3, "SELECT * FROM a");
  TStringList* sql = Query->SQL();
  // Each step starts from the text the one before left, so their order matters. Exchange swaps the
  // two lines and Move then brings them back in order.
  const std::vector<std::pair<std::function<void()>, const char*>> steps = {
      {[&] { sql->SetStrings(0, "SELECT * FROM b"); }, "SELECT * FROM b"},
      {[&] { sql->Add("WHERE ID > 0"); }, "SELECT * FROM b\r\nWHERE ID > 0"},
      {[&] { sql->Insert(1, "-- all"); }, "SELECT * FROM b\r\n-- all\r\nWHERE ID > 0"},
      {[&] { sql->Delete(1); }, "SELECT * FROM b\r\nWHERE ID > 0"},
      {[&] { sql->Exchange(0, 1); }, "WHERE ID > 0\r\nSELECT * FROM b"},
      {[&] { sql->Move(1, 0); }, "SELECT * FROM b\r\nWHERE ID > 0"},
      {[&] {
         // This list dies when the lambda returns, so SetSQL has to copy the lines rather than
         // keep the list.
         TStringList other;
         other.SetText("SELECT * FROM d");
         Query->SetSQL(&other);
       },
       "SELECT * FROM d"},
      {[&] { sql->AddStrings(*Query->SQL()); }, "SELECT * FROM d\r\nSELECT * FROM d"},
      {[&] { sql->SetText("SELECT * FROM c"); }, "SELECT * FROM c"},
      {[&] { sql->Clear(); }, ""},
      {[&] { sql->SetText("SELECT * FROM t"); }, "SELECT * FROM t"},
  };
  for (const auto& [edit, expected] : steps) {
    SCOPED_TRACE(expected);
    edit();
    // SQLText gives the joined text that is kept between changes; the list joins its lines afresh,
    // so a stale kept text shows as a difference.
    EXPECT_EQ(Query->SQLText(), sql->Text());
    EXPECT_EQ(Query->GetFinalSQL(), expected);
    // Between BeginUpdate and EndUpdate the list holds back its change notice, so a kept text
    // dropped only on notice would be out of date here. The added empty line is removed again to
    // leave the step's result unchanged.
    sql->BeginUpdate();
    sql->Add("");
    EXPECT_EQ(Query->SQLText(), sql->Text());
    sql->Delete(sql->Count() - 1);
    sql->EndUpdate();
    EXPECT_EQ(Query->GetFinalSQL(), expected);
  }
  Query->Open();
  // Statements logs what was executed, which proves that the open uses the current text as well.
  EXPECT_EQ(rs->Statements.back(), "SELECT * FROM t");
  Query->Close();
  sql->BeginUpdate();
  sql->SetStrings(0, "SELECT ID FROM t");
  sql->EndUpdate();
  Query->Open();
  EXPECT_EQ(rs->Statements.back(), "SELECT ID FROM t");
}

TEST_F(QueryDataSet, FilterSQLOnAnOpenDataSetReopensWithTheCondition) {
  TFakeRecordSet* rs = Script(3);
  Query->Open();
  Query->SetFilterSQL("ID > 1");
  EXPECT_TRUE(Query->Active());
  // The condition goes on a line of its own, and the blank after it is part of the generated text.
  EXPECT_EQ(rs->Statements.back(), "SELECT * FROM t\r\nWHERE ID > 1 ");
  Query->SetFilterSQL("ID > 2");
  EXPECT_EQ(rs->Statements.back(), "SELECT * FROM t\r\nWHERE ID > 2 ");

  // The local filter holds over the rows of the new condition.
  Query->SetFilter("ID <> 3");
  Query->SetFiltered(true);
  Query->SetFilterSQL("ID > 0");
  // Of the IDs 1 to 3, the local filter hides 3, which leaves two. The reopen must put the filter
  // back to work instead of showing the new rows unfiltered.
  EXPECT_EQ(Query->RecordCount(), 2);
  EXPECT_EQ(CurrentId(), 1);
  Query->SetFiltered(false);

  // A reopen that fails puts the previous condition back.
  Conn->Fake()->FailExecute = true;
  EXPECT_NE(RaisedMessage<Exception>([&] { Query->SetFilterSQL("bad"); }), "<none>");
  EXPECT_EQ(Query->FilterSQL(), "ID > 0");
}

TEST_F(QueryDataSet, MacrosExpandInTheFinalSQLAndChangesReachTheDataSet) {
  TFakeRecordSet* rs = Script(3, "SELECT * FROM &tab WHERE &cond");
  // Setting the text scans it for names marked with & and makes one macro for each.
  ASSERT_EQ(Query->Macros()->Count(), 2);
  Query->Macros()->MacroByName("tab")->SetValue("t");
  Query->Macros()->MacroByName("cond")->SetValue("ID > 0");
  EXPECT_EQ(Query->GetFinalSQL(), "SELECT * FROM t WHERE ID > 0");
  Query->Open();
  EXPECT_EQ(rs->Statements.back(), "SELECT * FROM t WHERE ID > 0");

  // A rescan that changes the collection closes the dataset; then a macro the SQL text does not
  // name leaves the open dataset alone, and one it names closes it.
  Query->StatementSQL(stInsert)->SetText("INSERT INTO &other VALUES (1)");
  ASSERT_EQ(Query->Macros()->Count(), 3);
  EXPECT_FALSE(Query->Active());
  Query->Open();
  // "other" occurs only in the insert statement, so the text behind the open rows is unchanged and
  // there is no reason to close.
  Query->Macros()->MacroByName("other")->SetValue("x");
  EXPECT_TRUE(Query->Active());
  Query->Macros()->MacroByName("cond")->SetValue("ID > 1");
  EXPECT_FALSE(Query->Active());
  Query->Open();
  EXPECT_EQ(rs->Statements.back(), "SELECT * FROM t WHERE ID > 1");
  EXPECT_EQ(Query->Macros()->MacroByName("tab")->Value(), "t");  // values survive rescans
}

TEST_F(QueryDataSet, ConditionsCombineAndApplyToTheSQL) {
  Script(3);
  TDAConditions* conditions = Query->NamedConditions();
  auto* a = static_cast<TDACondition*>(conditions->Add());
  a->SetValue("a=1");
  auto* b = static_cast<TDACondition*>(conditions->Add());
  b->SetValue("b=2");
  auto* off = static_cast<TDACondition*>(conditions->Add());
  off->SetValue("c=3");
  off->SetEnabled(false);
  // A condition without a value and a disabled one are both left out, together with the AND that
  // would join them.
  conditions->Add();  // no value
  EXPECT_EQ(conditions->Text(), "(a=1)\rAND\r(b=2)");

  conditions->Enable();
  // The pieces separated by \r in the conditions' text become lines of the SQL list, so they read
  // back with \r\n.
  EXPECT_EQ(Query->SQL()->Text(), "SELECT * FROM t\r\nWHERE (a=1)\r\nAND\r\n(b=2) \r\n");
  // While the conditions are applied, a change to one of them rewrites the SQL at once. It starts
  // from the text without conditions, so no second WHERE appears.
  b->SetEnabled(false);
  EXPECT_EQ(Query->SQL()->Text(), "SELECT * FROM t\r\nWHERE (a=1) \r\n");
  conditions->Disable();
  EXPECT_EQ(Query->SQL()->Text(), "SELECT * FROM t\r\n");
}

TEST_F(QueryDataSet, MasterParamsTakeTheMasterValuesAndCountOnlyChanges) {
  TOwned<TCustomDADataSet> master = MakeOwned<TCustomDADataSet>(nullptr);
  master->SetConnection(Conn.get());
  Script(0);
  // The master needs a record set before its single column and two rows can be scripted into it.
  master->CheckConnected();
  auto* mrs = static_cast<TFakeRecordSet*>(master->RecordSet());
  mrs->Columns = {{"DEPTNO", dtInt32}};
  mrs->Rows = {{10}, {20}};
  master->SQL()->SetText("SELECT * FROM dept");
  master->Open();
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  Query->SetMasterSource(source.get());
  // The name matches the master's field, which is how the value finds its way here. The unknown
  // parameter type is turned into an input by the binding.
  Query->Params()->CreateParam(ftInteger, "DEPTNO", ptUnknown);
  // The result tells whether a value changed, which is what calls for a detail refresh: the
  // parameter goes from no value to 10.
  EXPECT_TRUE(Query->BindMasterParams(Query->Params()));
  EXPECT_EQ(VarToInteger(Query->Params()->ParamByName("DEPTNO")->Value()), 10);
  EXPECT_EQ(Query->Params()->Items(0)->ParamType(), ptInput);
  Query->Open();
  EXPECT_FALSE(Query->BindMasterParams(Query->Params()));  // the same value: no refresh
  master->Next();                                          // the link binds the new value at once
  EXPECT_EQ(VarToInteger(Query->Params()->ParamByName("DEPTNO")->Value()), 20);
  Query->Close();
  // The master and the data source are locals, so the link is cut before they are freed.
  Query->SetMasterSource(nullptr);
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeConnection;
using test::TFakeDAConnection;

// ---- What the connection reaches through its datasets --------------------------------------------

TEST(QueryDataSetClients, TheConnectionMakesRebindsAndDetachesRealDataSets) {
  TOwned<TFakeDAConnection> conn = MakeOwned<TFakeDAConnection>(nullptr);
  conn->Connect();
  TOwned<TCustomDADataSet> query = conn->CreateDataSet();
  EXPECT_EQ(query->Connection(), conn.get());
  EXPECT_EQ(conn->DataSetCount(), 1);
  query->CheckConnected();
  ASSERT_NE(query->RecordSet(), nullptr);
  // The record set talks to the server connection directly, so a replacement has to be passed on
  // to each dataset's record set.
  EXPECT_EQ(query->RecordSet()->GetConnection(), conn->ServerConnection());

  // A new server connection reaches the record set.
  TFakeConnection* replacement = Create<TFakeConnection>();
  // Kept because SetServerConnection does not free the connection it replaces.
  TDalConnection* old = conn->ServerConnection();
  conn->SetServerConnection(replacement);
  EXPECT_EQ(query->RecordSet()->GetConnection(), replacement);

  // The connection goes first: the dataset is left without one, and can still be freed.
  conn.reset();
  EXPECT_EQ(query->Connection(), nullptr);
  query.reset();
  old->Free();  // the replaced one is its replacer's to free
}

TEST(QueryDataSetClients, AccessUtilsReachTheDataSetsParts) {
  TOwned<TFakeDAConnection> conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> query = conn->CreateDataSet();
  query->SQL()->SetText("SELECT * FROM &t");
  query->Macros()->Items(0)->SetValue("emp");
  query->SetLockMode(lmOptimistic);
  // Before connecting, the helper answers null and does not make a record set as a side effect.
  EXPECT_EQ(TDBAccessUtils::GetRecordSet(query.get()), nullptr);
  EXPECT_EQ(TDBAccessUtils::GetTablesInfo(query.get()), nullptr);
  TDBAccessUtils::CheckConnected(query.get());
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(conn->UseCount(), 1);  // the connect's own use: the check counts none
  EXPECT_EQ(TDBAccessUtils::GetRecordSet(query.get()), query->RecordSet());
  EXPECT_EQ(TDBAccessUtils::GetServerCommand(query.get()), query->ServerCommand());
  EXPECT_EQ(TDBAccessUtils::GetSQL(query.get()), query->SQL());
  EXPECT_EQ(TDBAccessUtils::GetParams(query.get()), query->Params());
  // Compared with the expanded macro, so it is the text to be executed that comes back, not the
  // list's contents.
  EXPECT_EQ(TDBAccessUtils::GetFinalSQL(query.get()), "SELECT * FROM emp");
  EXPECT_EQ(TDBAccessUtils::GetLockMode(query.get()), lmOptimistic);
  EXPECT_EQ(TDBAccessUtils::GetRowsAffected(query.get()), -1);
  EXPECT_EQ(TDBAccessUtils::UsedTransaction(query.get()), conn->UsedTransaction());
  TDBAccessUtils::SetAutoCommit(query.get(), false);
  EXPECT_FALSE(query->AutoCommit());
  // The call does not take a connection, so it asserts and names the class of the object it was
  // given.
  EXPECT_EQ(test::AssertionText(RaisedMessage<EAssertionFailed>(
                [&] { TDBAccessUtils::SetTraceSuppressed(conn.get(), true); })),
            "Obj is TFakeDAConnection");
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

using test::RaisedMessage;

TEST(QueryDataSetFieldTypes, AMappingRuleWithoutAConverterNamesBothTypes) {
  constexpr Word kNumeric = 9701;
  // Registers a name for this type number, so the messages can be checked exactly. 9702 in the
  // last case is left unregistered and appears as a number.
  DBTypeInfos().Add(kNumeric, "QDSNUMERIC", true, true);
  TOwned<TCustomDADataSet> query = MakeOwned<TCustomDADataSet>(nullptr);
  TOwned<TDalMapRules> rules = MakeOwned<TDalMapRules>();
  // The rule maps the type to dtInt32. The -1 values leave its limits open, and an unset field
  // length is left out of the message.
  TDalMapRule* rule = rules->AddRule("", kNumeric, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  ASSERT_NE(rule, nullptr);
  TOwned<TDalFieldDesc> desc = MakeOwned<TDalFieldDesc>(AsDataClass(TDalRecordSet::StaticClass()));
  desc->SetDataType(dtDouble);
  desc->SetDBType(kNumeric);
  desc->SetMapRule(rule);
  struct Case {
    Integer dbLength, dbScale, ruleLength, ruleScale;
    Word dbType;
    const char* message;
  };
  // Brackets appear only when there is something to put in them: 10 and 2 give "(10,2)", a scale
  // of 0 shortens that to "(10)", and a length of 0 drops them. The same holds for the rule's
  // side, where 5 and 0 give "(5)".
  const Case cases[] = {
      {10, 2, -1, -1, kNumeric, "Unsupported data type mapping: \"QDSNUMERIC(10,2)\" to \"Integer\""},
      {10, 0, 5, 0, kNumeric, "Unsupported data type mapping: \"QDSNUMERIC(10)\" to \"Integer(5)\""},
      {0, 0, -1, -1, kNumeric, "Unsupported data type mapping: \"QDSNUMERIC\" to \"Integer\""},
      {0, 0, -1, -1, 9702, "Unsupported data type mapping: \"Unknown(9702)\" to \"Integer\""},
  };
  // The description and the rule are shared and changed in place, so each case sets all five
  // values.
  for (const Case& c : cases) {
    desc->SetDBLength(c.dbLength);
    desc->SetDBScale(c.dbScale);
    desc->SetDBType(c.dbType);
    rule->SetFieldLength(c.ruleLength);
    rule->SetFieldScale(c.ruleScale);
    TFieldType type = ftUnknown;
    Integer size = 0, scale = 0, length = 0;
    EXPECT_EQ(RaisedMessage<EUnsupportedDataTypeMapping>(
                  [&] { query->GetFieldDefParams(desc.get(), type, size, scale, length); }),
              c.message);
  }
  // Ignored invalid rules: the description's own type.
  query->DataTypeMap()->SetIgnoreInvalidRules(true);
  TFieldType type = ftUnknown;
  Integer size = 0, scale = 0, length = 0;
  // The description still carries the last case, which raised a moment ago. Now the rule is passed
  // over and the type follows from the description's own dtDouble, which gives ftFloat.
  query->GetFieldDefParams(desc.get(), type, size, scale, length);
  EXPECT_EQ(type, ftFloat);
}

}  // namespace
}  // namespace halvoy
