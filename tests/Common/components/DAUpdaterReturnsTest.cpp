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
  void AfterRun(TDataSet*, TStatementTypes, TDAParams*) {
    SharedDuringEdit = Query->GetBlob("MEMO") == Returned && Returned->Cached();
    // What the server command was given, by description name.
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
    if (FailAfterRun) throw Exception("after the run");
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
  TDADataSetUpdater* Updater() const {
    return dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater();
  }

  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);
  TBlob* Returned = nullptr;
  bool SharedDuringEdit = false;
  bool FailAfterRun = false;
  std::map<std::string, std::string> Sent;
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
    if (c.insert) {
      Query->Append();
      Query->FieldByName("ID")->SetAsInteger(2);
    } else {
      Query->Edit();
    }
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
  TOwned<TCustomDADataSet> master = MakeOwned<TCustomDADataSet>(nullptr);
  master->SetConnection(Conn.get());
  master->CheckConnected();
  auto* rs = static_cast<TFakeRecordSet*>(master->RecordSet());
  rs->Columns = {{"GRP", dtInt32}, {"NAME", dtAnsiText, 10}};
  rs->Rows = {{7, "g"}};
  master->SQL()->SetText("SELECT * FROM GRP");
  master->Open();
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

}  // namespace
}  // namespace halvoy
