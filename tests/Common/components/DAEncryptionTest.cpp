// The dataset's whole-table encryption pass over the fake provider: every row written back inside
// one transaction, and all of it undone when a row fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParams.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeCommand;
using test::TFakeDAConnection;
using test::TFakeRecordSet;
using test::TFakeTransaction;

// A query over EMP (key ID, NAME encrypted) with three rows; each update statement's NAME value
// is recorded, and the statement numbered FailAt raises as the server would.
class EncryptData : public ::testing::Test {
 public:
  void BeforeUpdate(TDataSet*, TStatementTypes, TDAParams* params) {
    if (static_cast<Integer>(Sent.size()) + 1 == FailAt) throw Exception("row refused");
    Sent.push_back(VarToStr(params->ParamByName("NAME")->Value()));
    TCustomDADataSet* statement = dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater()->CurrentQuery();
    static_cast<TFakeCommand*>(statement->ServerCommand())->RowsAffected = 1;
  }

 protected:
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);
  TOwned<TDalEncryptor> Encryptor{Create<TDalEncryptor>(nullptr)};
  std::vector<std::string> Sent;
  Integer FailAt = 0;

  void SetUp() override {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    TFakeRecordSet* rs = static_cast<TFakeRecordSet*>(Query->RecordSet());
    rs->DescribeTables = true;
    rs->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 200}};
    rs->Rows = {{1, "a"}, {2, "b"}, {3, "c"}};
    Query->SQL()->SetText("SELECT * FROM EMP");
    Query->SetKeyFields("ID");
    Query->BeforeUpdateExecute = MakeMethod<&EncryptData::BeforeUpdate>(this);
    Encryptor->SetPassword("clinic key");
    Query->Encryption()->SetEncryptor(Encryptor.get());
    Query->Encryption()->SetFields("NAME");
    Query->Open();
    Query->Next();
  }
  void TearDown() override { Query->Encryption()->SetEncryptor(nullptr); }
  TFakeTransaction* Transaction() const {
    return static_cast<TFakeTransaction*>(Query->GetUsedUpdateTransaction()->ServerTransaction());
  }
  std::string Names() {
    std::string names;
    for (Query->First(); !Query->Eof(); Query->Next()) names += Query->FieldByName("NAME")->AsString();
    return names;
  }
};

TEST_F(EncryptData, WritesEveryRowBackAndCommitsOnce) {
  Query->Encryption()->EncryptData();
  // Every row is written back, each with its listed field.
  EXPECT_EQ(Sent.size(), 3u);
  EXPECT_EQ(Transaction()->Calls, (test::TFakeCalls{"Start", "Commit"}));
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 2);
  EXPECT_FALSE(Query->Options()->UpdateAllFields());
  EXPECT_EQ(Names(), "abc");
}

TEST_F(EncryptData, AFailedRowRollsBackThePassAndRestoresTheDataset) {
  FailAt = 2;
  EXPECT_EQ(RaisedMessage<Exception>([&] { Query->Encryption()->EncryptData(); }), "row refused");
  EXPECT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Transaction()->Calls, (test::TFakeCalls{"Start", "Rollback"}));
  EXPECT_FALSE(Transaction()->GetInTransaction());
  EXPECT_EQ(Query->State(), dsBrowse);
  EXPECT_EQ(Query->FieldByName("ID")->AsInteger(), 2);
  EXPECT_FALSE(Query->Options()->UpdateAllFields());
  EXPECT_EQ(Names(), "abc");

  // The next pass runs through.
  FailAt = 0;
  Sent.clear();
  Query->Encryption()->EncryptData();
  EXPECT_EQ(Sent.size(), 3u);
}

}  // namespace
}  // namespace halvoy
