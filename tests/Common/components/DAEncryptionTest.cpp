// The dataset's whole-table encryption pass over the fake provider: every row written back with
// its listed fields encrypted inside one transaction, and all of it undone when a row fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// The query the dataset's updater runs its current statement on.
TCustomDADataSet* StatementOf(TDataSet* dataSet) {
  return dynamic_cast<TDADataSetService*>(static_cast<TCustomDADataSet*>(dataSet)->DataSetService())
      ->Updater()
      ->CurrentQuery();
}

// A query over EMP (key ID, NAME encrypted) with three rows; the NAME value each update statement
// hands its server command is recorded, and the statement numbered FailAt raises as the server
// would.
class EncryptData : public ::testing::Test {
 public:
  void BeforeUpdate(TDataSet*, TStatementTypes, TDAParams*) {
    if (static_cast<Integer>(Sent.size()) + 1 == FailAt) throw Exception("row refused");
    static_cast<TFakeCommand*>(Statement()->ServerCommand())->RowsAffected = 1;
    if (!Serve.first.empty()) {
      auto* served = static_cast<TFakeRecordSet*>(Statement()->RecordSet());
      served->Columns = Serve.first;
      served->Rows = Serve.second;
    }
  }
  // The columns and rows a statement that reads rows back gets from the server.
  std::pair<std::vector<test::TFakeColumn>, std::vector<std::vector<Variant>>> Serve;
  // What the server command was given for NAME.
  void AfterUpdate(TDataSet*, TStatementTypes, TDAParams*) {
    Sent.push_back(VarToStr(Statement()->ServerCommand()->Params()->FindParam("NAME")->GetValue()));
  }
  TCustomDADataSet* Statement() const { return StatementOf(Query.get()); }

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
    Query->AfterUpdateExecute = MakeMethod<&EncryptData::AfterUpdate>(this);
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

// The hexadecimal text of the stored form's tag, which every encrypted value begins with.
constexpr const char* kTagHex = "C544E5292C9C42A5B94FE27912702901";

TEST_F(EncryptData, WritesEveryRowEncryptedAndCommitsOnce) {
  Query->Encryption()->EncryptData();
  // Every row is written back with its listed field encrypted (the stored form's tag in
  // hexadecimal text, then a fresh vector each time).
  ASSERT_EQ(Sent.size(), 3u);
  for (const std::string& value : Sent) EXPECT_EQ(value.rfind(kTagHex, 0), 0u) << value;
  EXPECT_NE(Sent[0], Sent[1]);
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

// A row read back for the record (a refresh, or a full refresh over the dataset's statement) is
// decrypted as the dataset's own rows are; a statement that reads nothing back decrypts nothing.
TEST_F(EncryptData, ARowReadBackForTheRecordIsDecrypted) {
  Query->Encryption()->EncryptData();
  ASSERT_EQ(Sent.size(), 3u);
  Query->AfterUpdateExecute = nullptr;
  TDADataSetUpdater* updater = dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater();
  struct Case {
    bool fullRefresh;
    const char* key;
    const char* name;
  };
  for (const Case& c : {Case{false, "_0", "_1"}, Case{true, "ID", "NAME"}}) {
    SCOPED_TRACE(c.fullRefresh);
    Query->Options()->SetFullRefresh(c.fullRefresh);
    // The server holds row 2 with the stored form of "c".
    Serve = {{{c.key, dtInt32}, {c.name, dtAnsiText, 200}}, {{2, Sent[2]}}};
    updater->PerformRefreshRecord();
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "c");
    Serve = {{{c.key, dtInt32}, {c.name, dtAnsiText, 200}}, {{2, "b"}}};
    updater->PerformRefreshRecord();
    EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "b");
  }
  Query->Options()->SetFullRefresh(false);
  EXPECT_EQ(updater->UpdateQuery(stRefresh)->Encryption()->Encryptor(), Encryptor.get());
  EXPECT_EQ(updater->UpdateQuery(stRefresh)->Encryption()->Fields(), "NAME");
  Serve = {};
  Query->Edit();
  Query->FieldByName("ID")->SetAsInteger(7);
  Query->Post();
  EXPECT_EQ(updater->UpdateQuery(stUpdate)->Encryption()->Fields(), "");
}

// ---- The connection's table pass ------------------------------------------------------------------

// A connection whose datasets read EMP from the fake server and record the NAME value and the
// statement of each update.
class TEmpConnection : public TFakeDAConnection {
  HALVOY_CLASS(TEmpConnection, TFakeDAConnection)
 public:
  using TFakeDAConnection::TFakeDAConnection;
  std::vector<std::string> Sent;
  std::vector<std::string> Opened;

  TOwned<TCustomDADataSet> CreateDataSet() override {
    TOwned<TCustomDADataSet> dataSet = TFakeDAConnection::CreateDataSet();
    dataSet->CheckConnected();
    auto* rs = static_cast<TFakeRecordSet*>(dataSet->RecordSet());
    rs->DescribeTables = true;
    rs->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 200}};
    rs->Rows = {{1, "a"}, {2, "b"}};
    dataSet->SetKeyFields("ID");
    dataSet->AfterOpen = MakeMethod<&TEmpConnection::Open>(this);
    dataSet->BeforeUpdateExecute = MakeMethod<&TEmpConnection::Updating>(this);
    dataSet->AfterUpdateExecute = MakeMethod<&TEmpConnection::Updated>(this);
    return dataSet;
  }
  void Updating(TDataSet* dataSet, TStatementTypes, TDAParams*) {
    static_cast<TFakeCommand*>(StatementOf(dataSet)->ServerCommand())->RowsAffected = 1;
  }
  void Open(TDataSet* dataSet) { Opened.push_back(static_cast<TCustomDADataSet*>(dataSet)->SQL()->Text()); }
  void Updated(TDataSet* dataSet, TStatementTypes, TDAParams*) {
    TCustomDADataSet* statement = StatementOf(dataSet);
    Sent.push_back(VarToStr(statement->ServerCommand()->Params()->FindParam("NAME")->GetValue()));
  }
};

HALVOY_CLASS_IMPL(TEmpConnection, TFakeDAConnection)

TEST(EncryptTable, RewritesEveryRowOfTheTableEncrypted) {
  auto conn = MakeOwned<TEmpConnection>(nullptr);
  conn->Connect();
  TOwned<TDalEncryptor> encryptor(Create<TDalEncryptor>(nullptr));
  encryptor->SetPassword("clinic key");
  conn->EncryptTable("EMP", encryptor.get(), "NAME");
  EXPECT_EQ(conn->Opened, std::vector<std::string>{"SELECT * FROM EMP\r\n"});
  ASSERT_EQ(conn->Sent.size(), 2u);
  for (const std::string& value : conn->Sent) EXPECT_EQ(value.rfind(kTagHex, 0), 0u) << value;
  // Without fields nothing is written.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { conn->EncryptTable("EMP", encryptor.get(), ""); }),
            "Fields for encryption are not defined");
  EXPECT_EQ(conn->Sent.size(), 2u);
}

}  // namespace
}  // namespace halvoy
