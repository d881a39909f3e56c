// What the updater's statements take from the record and give back to it: a blob a statement
// returns becomes the record's own until the edit ends, and memos reach the server with the same
// line ends whatever their length.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParams.h"
#include "Common/components/DAUpdateSQL.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalParamDesc.h"
#include "Common/store/Blob.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::TFakeCommand;
using test::TFakeDAConnection;
using test::TFakeRecordSet;

// A query over EMP (key ID, NAME, a short memo MEMO, memos NOTE and WNOTE long enough to travel
// as strings) with one row; each statement touches one row.
class UpdaterReturns : public ::testing::Test {
 public:
  // The server gives back a blob of its own for MEMO, as an output value.
  void ServerReturnsMemo(TDataSet*, TStatementTypes, TDAParams* params) {
    OneRow();
    if (TDAParam* memo = params->FindParam("MEMO")) memo->SetObject(Returned);
  }
  // The server gives back values of its own for NAME (a value or null) and ID.
  void ServerReturnsScalars(TDataSet*, TStatementTypes, TDAParams* params) {
    OneRow();
    if (TDAParam* name = params->FindParam("NAME")) {
      if (ReturnNullName)
        name->Clear();
      else
        name->SetAsString("server");
    }
    if (TDAParam* id = params->FindParam("ID")) id->SetAsInteger(99);
  }
  // The command reports Total rows, told apart by statement as Counts says.
  void ServerCounts(TDataSet*, TStatementTypes, TDAParams*) {
    auto* command = static_cast<TFakeCommand*>(Updater()->CurrentQuery()->ServerCommand());
    command->RowsAffected = Total;
    command->StatementCounts = Counts;
  }
  void AfterRun(TDataSet*, TStatementTypes, TDAParams*) {
    SharedDuringEdit = Query->GetBlob("MEMO") == Returned && Returned->Cached();
    CaptureSent();
    if (FailAfterRun) throw Exception("after the run");
  }
  // What the server command was given, by description name.
  void CaptureSent() {
    TParamDescs* descs = Updater()->CurrentQuery()->ServerCommand()->Params();
    Sent.clear();
    for (Integer i = 0; i < descs->Count(); ++i) {
      TParamDesc* desc = descs->GetItem(i);
      auto* blob = dynamic_cast<TBlob*>(desc->GetObject());
      Sent[desc->GetName()] = blob != nullptr ? blob->GetAsString() : VarToStr(desc->GetValue());
      if (desc->GetDataType() == dtWideText || desc->GetDataType() == dtWideMemo)
        Sent[desc->GetName()] =
            blob != nullptr ? ToNarrow(blob->GetAsWideString()) : ToNarrow(VarToWideStr(desc->GetValue()));
    }
  }
  // A refresh reads the row as the server holds it now.
  void ServerRefreshes(TDataSet*, TStatementTypes types, TDAParams*) {
    OneRow();
    if (!types.Contains(stRefresh)) return;
    auto* served = static_cast<TFakeRecordSet*>(Updater()->CurrentQuery()->RecordSet());
    served->Columns = static_cast<TFakeRecordSet*>(Query->RecordSet())->Columns;
    if (RefreshAsText) served->Columns[2] = {"MEMO", dtAnsiText, 20};
    served->Rows = {{RefreshedId, "server", RefreshedMemo, "n", WideString(u"w")}};
  }
  // Fails after the refresh, once the record holds what it read.
  void AfterRefresh(TDataSet*, TStatementTypes types, TDAParams*) {
    if (!types.Contains(stRefresh)) {
      CaptureSent();
      return;
    }
    RefreshedBlob = Query->GetBlob("MEMO");
    SharedDuringEdit = RefreshedBlob != nullptr && RefreshedBlob->Cached();
    if (FailAfterRun) throw Exception("after the refresh");
  }
  void OneRow(TDataSet* = nullptr, TStatementTypes = {}, TDAParams* = nullptr) {
    static_cast<TFakeCommand*>(Updater()->CurrentQuery()->ServerCommand())->RowsAffected = 1;
  }
  // Wide text as ASCII, for comparing.
  static std::string ToNarrow(const WideString& text) { return std::string(text.begin(), text.end()); }

 protected:
  void SetUp() override {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    auto* rs = static_cast<TFakeRecordSet*>(Query->RecordSet());
    rs->DescribeTables = true;
    rs->Columns = {{"ID", dtInt32},
                   {"NAME", dtAnsiText, 10},
                   {"MEMO", dtMemo},
                   {"NOTE", dtMemo, 300},
                   {"WNOTE", dtWideMemo, 300}};
    rs->Rows = {{1, "a", "m\n1", "x\ny", WideString(u"w\nz")}};
    Query->SQL()->SetText("SELECT * FROM EMP");
    Query->SetKeyFields("ID");
    Query->AfterUpdateExecute = MakeMethod<&UpdaterReturns::AfterRun>(this);
    Returned = Create<TBlob>(false);
    Returned->SetAsString("from server");
  }
  void TearDown() override {
    Query->Close();
    ReleaseShared(Returned);
  }
  // An edit of the first record, or a new record with ID 2.
  void BeginEdit(bool insert) {
    if (insert) {
      Query->Append();
      Query->FieldByName("ID")->SetAsInteger(2);
    } else {
      Query->Edit();
    }
  }
  // A master over GRP (GRP, NAME) holding group 7 "g", open.
  TOwned<TCustomDADataSet> OpenGroups() {
    TOwned<TCustomDADataSet> master = MakeOwned<TCustomDADataSet>(nullptr);
    master->SetConnection(Conn.get());
    master->CheckConnected();
    auto* rs = static_cast<TFakeRecordSet*>(master->RecordSet());
    rs->Columns = {{"GRP", dtInt32}, {"NAME", dtAnsiText, 10}};
    rs->Rows = {{7, "g"}};
    master->SQL()->SetText("SELECT * FROM GRP");
    master->Open();
    return master;
  }
  TDADataSetUpdater* Updater() const {
    return dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater();
  }

  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);
  TBlob* Returned = nullptr;
  bool SharedDuringEdit = false;
  bool FailAfterRun = false;
  bool ReturnNullName = false;
  Integer Total = 0;
  std::vector<std::pair<String, Integer>> Counts;
  std::map<std::string, std::string> Sent;
  Integer RefreshedId = 1;
  Variant RefreshedMemo;
  bool RefreshAsText = false;  // the refresh reads MEMO as a string
  TBlob* RefreshedBlob = nullptr;
};

TEST_F(UpdaterReturns, AReturnedBlobIsTheRecordsOwnAfterThePostAndTheUsersOnAfterAFailure) {
  Query->Options()->SetReturnParams(true);
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET MEMO = :MEMO WHERE ID = :OLD_ID");
  Query->StatementSQL(stInsert)->SetText("INSERT INTO EMP (ID, MEMO) VALUES (:ID, :MEMO)");
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::ServerReturnsMemo>(this);
  struct Case {
    const char* name;
    bool insert;
    bool fail;
  };
  for (const Case c : {Case{"edit", false, false}, Case{"insert", true, false},
                       Case{"failed edit", false, true}, Case{"failed insert", true, true}}) {
    SCOPED_TRACE(c.name);
    Query->Open();
    BeginEdit(c.insert);
    Query->FieldByName("MEMO")->SetAsString("typed");
    SharedDuringEdit = false;
    FailAfterRun = c.fail;
    if (c.fail) {
      EXPECT_THROW(Query->Post(), Exception);
      EXPECT_TRUE(SharedDuringEdit);
      // The edit stays with what the user typed, in the record's own blob.
      EXPECT_EQ(Query->State(), c.insert ? dsInsert : dsEdit);
      EXPECT_NE(Query->GetBlob("MEMO"), Returned);
      EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "typed");
      Query->Cancel();
      EXPECT_EQ(Query->RecordCount(), 1);
      EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "m\n1");
    } else {
      Query->Post();
      EXPECT_TRUE(SharedDuringEdit);
      // The record holds the very blob the statement returned, its changes committed.
      EXPECT_EQ(Query->GetBlob("MEMO"), Returned);
      EXPECT_FALSE(Returned->CanRollback());
      EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "from server");
    }
    // Closing lets go of the record's reference, if it holds one.
    const Integer held = Returned->RefCount();
    Query->Close();
    EXPECT_EQ(Returned->RefCount(), c.fail ? held : held - 1);
  }
}

// A refresh after the post shares the blob it read into the record (in rollback mode until the
// post ends; a value read as text goes into a new blob); a post that fails after it gives the
// record the user's blob and values back.
TEST_F(UpdaterReturns, ARefreshedBlobIsTheRecordsOwnAfterThePostAndTheUsersOnAfterAFailure) {
  Query->SetRefreshOptions(TRefreshOptions{roAfterInsert, roAfterUpdate});
  Query->StatementSQL(stRefresh)->SetText("SELECT * FROM EMP WHERE ID = :ID");
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::ServerRefreshes>(this);
  Query->AfterUpdateExecute = MakeMethod<&UpdaterReturns::AfterRefresh>(this);
  struct Case {
    const char* name;
    bool insert;
    bool fail;
    bool nullMemo;  // the server's row holds no memo
    bool asText = false;
  };
  for (const Case c :
       {Case{"edit", false, false, false}, Case{"insert", true, false, false},
        Case{"failed edit", false, true, false}, Case{"failed insert", true, true, false},
        Case{"edit, null memo", false, false, true}, Case{"failed edit, null memo", false, true, true},
        Case{"edit, memo read as text", false, false, false, true},
        Case{"failed edit, memo read as text", false, true, false, true},
        Case{"failed insert, memo read as text", true, true, false, true}}) {
    SCOPED_TRACE(c.name);
    RefreshAsText = c.asText;
    RefreshedId = c.insert ? 2 : 1;
    RefreshedMemo = c.nullMemo ? Variant(Null()) : Variant("refreshed");
    RefreshedBlob = nullptr;
    SharedDuringEdit = false;
    FailAfterRun = c.fail;
    Query->Open();
    TBlob* own = Query->GetBlob("MEMO");
    BeginEdit(c.insert);
    Query->FieldByName("NAME")->SetAsString("typed");
    Query->FieldByName("MEMO")->SetAsString("typed memo");
    if (c.fail) {
      EXPECT_THROW(Query->Post(), Exception);
      EXPECT_TRUE(SharedDuringEdit);
      EXPECT_EQ(Query->State(), c.insert ? dsInsert : dsEdit);
      EXPECT_NE(Query->GetBlob("MEMO"), RefreshedBlob);
      EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "typed memo");
      EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "typed");
      // The next post sends the user's memo.
      FailAfterRun = false;
      Query->Post();
      EXPECT_EQ(Sent["MEMO"], "typed memo");
    } else {
      Query->Post();
      EXPECT_TRUE(SharedDuringEdit);
      // The very blob the refresh read, not the record's former one written over.
      EXPECT_EQ(Query->GetBlob("MEMO"), RefreshedBlob);
      if (!c.insert) {
        EXPECT_NE(RefreshedBlob, own);
      }
      EXPECT_FALSE(RefreshedBlob->CanRollback());
    }
    EXPECT_EQ(Query->State(), dsBrowse);
    EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), c.nullMemo ? "" : "refreshed");
    EXPECT_EQ(Query->FieldByName("MEMO")->IsNull(), c.nullMemo);
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "server");
    // The stored records around it are untouched.
    if (c.insert) {
      Query->First();
      EXPECT_EQ(Query->GetBlob("MEMO"), own);
      EXPECT_EQ(Query->FieldByName("MEMO")->AsString(), "m\n1");
    }
    Query->Close();
  }
}

// Scalar values the statement returned are the record's after a post; a post that fails after
// them leaves the record with what the user typed (or left), changed flags included.
TEST_F(UpdaterReturns, AFailedPostGivesReturnedScalarsTheirFormerValues) {
  struct Case {
    const char* name;
    bool insert;
    bool nullName;  // the server returns null for NAME
    bool typeName;  // the user changes NAME (else only MEMO)
  };
  for (const Case c : {Case{"edit", false, false, true}, Case{"edit, null returned", false, true, true},
                       Case{"edit of another field", false, false, false}, Case{"insert", true, false, true},
                       Case{"insert, name left null", true, false, false}}) {
    SCOPED_TRACE(c.name);
    Query->Options()->SetReturnParams(true);
    Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :ID");
    Query->StatementSQL(stInsert)->SetText("INSERT INTO EMP (ID, NAME) VALUES (:ID, :NAME)");
    Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::ServerReturnsScalars>(this);
    ReturnNullName = c.nullName;
    Query->Open();
    BeginEdit(c.insert);
    if (c.typeName) Query->FieldByName("NAME")->SetAsString("typed");
    Query->FieldByName("MEMO")->SetAsString("memo");
    const std::string name = c.typeName ? "typed" : (c.insert ? "" : "a");
    FailAfterRun = true;
    EXPECT_THROW(Query->Post(), Exception);
    EXPECT_EQ(Query->State(), c.insert ? dsInsert : dsEdit);
    EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), c.insert ? 2 : 1);
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), name);
    EXPECT_EQ(Query->FieldByName("NAME")->IsNull(), name.empty());
    // The next post sends what the user changed, and only that when the generator builds it.
    Query->StatementSQL(stUpdate)->Clear();
    Query->StatementSQL(stInsert)->Clear();
    Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::OneRow>(this);
    Query->Options()->SetReturnParams(false);
    FailAfterRun = false;
    Query->Post();
    EXPECT_EQ(Sent.count("NAME"), c.typeName ? 1u : 0u);
    if (c.typeName) {
      EXPECT_EQ(Sent["NAME"], "typed");
    }
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), name);
    Query->Close();
  }
}

// A statement run for the record during an edit (the update object's ExecSQL) returns a blob;
// closing the dataset without a post gives it back and leaves the stored record as it was.
TEST_F(UpdaterReturns, ClosingAnEditLetsABlobReturnedIntoItGo) {
  TOwned<TCustomDAUpdateSQL> update = MakeOwned<TCustomDAUpdateSQL>(nullptr);
  update->ModifySQL()->SetText("UPDATE EMP SET MEMO = :MEMO WHERE ID = :OLD_ID");
  Query->SetUpdateObject(update.get());
  Query->Options()->SetReturnParams(true);
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::ServerReturnsMemo>(this);
  Query->Open();
  Query->Edit();
  update->ExecSQL(ukModify);
  EXPECT_EQ(Query->GetBlob("MEMO"), Returned);
  const Integer held = Returned->RefCount();
  Query->Close();
  EXPECT_EQ(Returned->RefCount(), held - 1);
  Query->SetUpdateObject(nullptr);
}

// With the connection's ConvertEOL a memo goes to the server with LF line ends, also one long
// enough to travel as a plain string, its old value too; without it the text goes as it is.
TEST_F(UpdaterReturns, MemosReachTheServerWithTheSameLineEndsWhateverTheirLength) {
  Query->StatementSQL(stUpdate)->SetText(
      "UPDATE EMP SET MEMO = :MEMO, NOTE = :NOTE, WNOTE = :WNOTE WHERE ID = :OLD_ID AND NOTE = :OLD_NOTE");
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::OneRow>(this);
  for (const bool convert : {true, false}) {
    SCOPED_TRACE(convert ? "ConvertEOL" : "as written");
    Conn->SetConvertEOL(convert);
    Query->Open();
    // Reading converts the record's memo in place; its old value still goes as stored.
    EXPECT_EQ(Query->FieldByName("NOTE")->AsString(), convert ? "x\r\ny" : "x\ny");
    Query->Edit();
    Query->FieldByName("MEMO")->SetAsString("a\r\nb");
    Query->FieldByName("NOTE")->SetAsString("c\r\nd" + std::string(300, 'n'));
    Query->FieldByName("WNOTE")->SetAsWideString(u"e\r\nf");
    Query->Post();
    const std::string lf = convert ? "\n" : "\r\n";
    EXPECT_EQ(Sent["MEMO"], "a" + lf + "b");
    EXPECT_EQ(Sent["NOTE"], "c" + lf + "d" + std::string(300, 'n'));
    EXPECT_EQ(Sent["WNOTE"], "e" + lf + "f");
    EXPECT_EQ(Sent["OLD_NOTE"], "x\ny");
    Query->Close();
  }
}

// A MAS_ parameter takes the master dataset's field of the rest of its name, also where the
// dataset has a field of that name; nothing is copied back into the master.
TEST_F(UpdaterReturns, AMasterPrefixedParameterTakesTheMastersField) {
  TOwned<TCustomDADataSet> master = OpenGroups();
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  Query->SetMasterSource(source.get());
  Query->Options()->SetReturnParams(true);
  Query->StatementSQL(stUpdate)->SetText(
      "UPDATE EMP SET NAME = :MAS_NAME || :NAME WHERE ID = :OLD_ID AND :MAS_GRP > 0");
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::OneRow>(this);
  Query->Open();
  Query->Edit();
  Query->FieldByName("NAME")->SetAsString("b");
  Query->Post();
  EXPECT_EQ(Sent["MAS_NAME"], "g");
  EXPECT_EQ(Sent["NAME"], "b");
  EXPECT_EQ(Sent["MAS_GRP"], "7");
  EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "b");
  EXPECT_EQ(master->FieldByName("NAME")->AsString(), "g");
  Query->Close();
  Query->SetMasterSource(nullptr);
}

// A parameter of an update or refresh text named like a master parameter of the detail takes the
// master's value through the link, not the detail's field of that name (here the record was moved
// to another group), in a batch too; a name the detail's text does not hold takes the detail's field.
TEST_F(UpdaterReturns, AParameterNamedLikeAMasterParameterIsLeftToTheMasterLink) {
  TOwned<TCustomDADataSet> master = OpenGroups();
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  auto* rs = static_cast<TFakeRecordSet*>(Query->RecordSet());
  rs->Columns = {{"ID", dtInt32}, {"GRP", dtInt32}, {"NAME", dtAnsiText, 10}, {"MEMO", dtMemo}};
  rs->Rows = {{1, 7, "a", "m"}};
  Query->SQL()->SetText("SELECT * FROM EMP WHERE GRP = :GRP");
  Query->SetMasterSource(source.get());
  Query->Options()->SetStrictUpdate(false);
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID AND GRP = :GRP");
  Query->StatementSQL(stRefresh)->SetText("SELECT * FROM EMP WHERE ID = :ID AND GRP = :GRP");
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::OneRow>(this);
  Query->Open();
  ASSERT_EQ(Query->Params()->ParamByName("GRP")->AsInteger(), 7);
  Query->Edit();
  Query->FieldByName("GRP")->SetAsInteger(8);
  Query->FieldByName("NAME")->SetAsString("b");
  Query->Post();
  EXPECT_EQ(Sent["GRP"], "7");
  EXPECT_EQ(Sent["NAME"], "b");
  EXPECT_EQ(Query->FieldByName("GRP")->AsInteger(), 8);
  // A refresh before the next edit.
  Query->SetRefreshOptions(TRefreshOptions{roBeforeEdit});
  Sent.clear();
  Query->Edit();
  EXPECT_EQ(Sent["GRP"], "7");
  EXPECT_EQ(Sent["ID"], "1");
  Query->Cancel();
  // Cached updates applied in one batch: each statement's renamed parameter takes the master's
  // value and keeps its own name.
  Query->Close();
  Query->SetRefreshOptions({});
  rs->Rows = {{1, 7, "a", "m"}, {2, 7, "b", "m"}};
  Query->SetCachedUpdates(true);
  Query->Options()->SetUpdateBatchSize(2);
  Query->Open();
  for (const char* name : {"x", "y"}) {
    Query->Edit();
    Query->FieldByName("GRP")->SetAsInteger(8);
    Query->FieldByName("NAME")->SetAsString(name);
    Query->Post();
    Query->Next();
  }
  Sent.clear();
  Query->ApplyUpdates();
  EXPECT_EQ(Sent, (std::map<std::string, std::string>{{"P_0_GRP", "7"},
                                                      {"P_0_NAME", "x"},
                                                      {"P_0_OLD_ID", "1"},
                                                      {"P_1_GRP", "7"},
                                                      {"P_1_NAME", "y"},
                                                      {"P_1_OLD_ID", "2"}}));
  EXPECT_FALSE(Query->UpdatesPending());
  Query->Close();
  Query->SetMasterSource(nullptr);
}

// Under StrictUpdate a text of several statements is judged by the first statement of the
// operation's kind (else the first), when the command tells the statements apart; the dataset's
// rows affected stay those of all of them.
TEST_F(UpdaterReturns, StrictUpdateJudgesTheRecordsOwnStatementOfSeveral) {
  Query->Options()->SetStrictUpdate(true);
  Query->StatementSQL(stUpdate)->SetText("UPDATE EMP SET NAME = :NAME WHERE ID = :OLD_ID; INSERT INTO LOG");
  Query->StatementSQL(stInsert)->SetText("UPDATE GRP SET N = N + 1; INSERT INTO EMP (ID) VALUES (:ID)");
  Query->StatementSQL(stDelete)->SetText("DELETE FROM EMP WHERE ID = :OLD_ID; DELETE FROM LOG");
  Query->BeforeUpdateExecute = MakeMethod<&UpdaterReturns::ServerCounts>(this);
  using Counted = std::vector<std::pair<String, Integer>>;
  struct Case {
    const char* name;
    TStatementType type;
    Counted counts;
    Integer total;
    const char* message;
  };
  const Case cases[] = {
      {"update and a log row", stUpdate, {{"UPDATE", 1}, {"INSERT", 1}}, 2, "<none>"},
      {"a log row and an update of none",
       stUpdate,
       {{"INSERT", 1}, {"update", 0}},
       1,
       "Update failed. Found 0 records"},
      {"an update of two and a log row",
       stUpdate,
       {{"UPDATE", 2}, {"INSERT", 1}},
       3,
       "Update failed. Found 2 records"},
      {"insert after an update of two", stInsert, {{"UPDATE", 2}, {"INSERT", 1}}, 3, "<none>"},
      {"delete and three log rows", stDelete, {{"DELETE", 1}, {"DELETE", 3}}, 4, "<none>"},
      {"no statement of the kind: the first", stUpdate, {{"DELETE", 1}, {"INSERT", 1}}, 2, "<none>"},
      {"no statement of the kind, first of none",
       stUpdate,
       {{"DELETE", 0}, {"INSERT", 1}},
       1,
       "Update failed. Found 0 records"},
      {"a command that cannot tell them apart", stUpdate, {}, 2, "Update failed. Found 2 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counts = c.counts;
    Total = c.total;
    Query->Open();
    const std::string message = test::RaisedMessage<EDatabaseError>([&] {
      if (c.type == stDelete) {
        Query->Delete();
        return;
      }
      BeginEdit(c.type == stInsert);
      Query->FieldByName("NAME")->SetAsString("n");
      Query->Post();
    });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Query->AffectedRowCount(), c.total);
    if (Query->State() != dsBrowse) Query->Cancel();
    Query->Close();
  }
}

}  // namespace
}  // namespace halvoy
