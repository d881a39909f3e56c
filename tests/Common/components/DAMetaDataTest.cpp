// The metadata dataset over the fake provider and a server metadata object that answers every kind
// with its columns and no rows: opening through the connection bracket, and what closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/components/DAMetaData.h"
#include "Common/components/DAOptions.h"
#include "Common/server/DalMetaData.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeDAConnection;
using test::TFakeRecordSet;

// Answers each kind with its columns and remembers what it was asked.
class TAnsweringMetaData : public TDalMetaData {
  HALVOY_CLASS(TAnsweringMetaData, TDalMetaData)
 public:
  // The dataset has its metadata object made inside the connection, so a test never holds that
  // object. A function-local static list lets the test read the requests anyway.
  static std::vector<std::string>& Asked() {
    static std::vector<std::string> asked;
    return asked;
  }

 protected:
  // The result lives in a fake record set, so no provider is involved.
  TDalRecordSet* CreateRecordSet() override { return Create<TFakeRecordSet>(); }
  // Logs first, then builds the columns through the member pointer passed in. Kind "tables" with
  // one restriction gives the entry "tables TABLE_NAME=emp".
  TData* Answer(const char* kind, TStrings* restrictions, void (TAnsweringMetaData::*createFields)()) {
    Asked().push_back(std::string(kind) + " " + restrictions->CommaText());
    (this->*createFields)();
    // No row was added before this, so the opened result is at its end straight away.
    Result()->Open();
    return Result();
  }
  TData* GetTables(TStrings* r) override {
    return Answer("tables", r, &TAnsweringMetaData::CreateTablesFields);
  }
  TData* GetColumns(TStrings* r) override {
    return Answer("columns", r, &TAnsweringMetaData::CreateColumnsFields);
  }
  TData* GetProcedures(TStrings* r) override {
    return Answer("procedures", r, &TAnsweringMetaData::CreateProceduresFields);
  }
  TData* GetProcedureParameters(TStrings* r) override {
    return Answer("procedureparameters", r, &TAnsweringMetaData::CreateProcedureParametersFields);
  }
  TData* GetIndexes(TStrings* r) override {
    return Answer("indexes", r, &TAnsweringMetaData::CreateIndexesFields);
  }
  TData* GetIndexColumns(TStrings* r) override {
    return Answer("indexcolumns", r, &TAnsweringMetaData::CreateIndexColumnsFields);
  }
  TData* GetConstraints(TStrings* r) override {
    return Answer("constraints", r, &TAnsweringMetaData::CreateConstraintsFields);
  }
};
HALVOY_CLASS_IMPL(TAnsweringMetaData, TDalMetaData)

class TMetaConnection : public TFakeDAConnection {
  HALVOY_CLASS(TMetaConnection, TFakeDAConnection)
 public:
  using TFakeDAConnection::CreateMetaData;
  using TFakeDAConnection::TFakeDAConnection;

 protected:
  // This override puts the answering object behind the connection; the rest of the fake stays as
  // it is.
  TClass GetServerMetaDataClass() const override { return TAnsweringMetaData::StaticClass(); }
};
HALVOY_CLASS_IMPL(TMetaConnection, TFakeDAConnection)

class MetaDataSet : public ::testing::Test {
 protected:
  // The log is static and outlives a test, so it is emptied before each one.
  MetaDataSet() { TAnsweringMetaData::Asked().clear(); }
  // Declared before the dataset, so at teardown the dataset is destroyed first, while its
  // connection still exists.
  TOwned<TMetaConnection> Conn = MakeOwned<TMetaConnection>(nullptr);
  TOwned<TDataSet> Made = Conn->CreateMetaData();
  // A typed view of the object that Made owns; it must not be freed separately.
  TDAMetaData* Meta = static_cast<TDAMetaData*>(Made.get());
};

TEST_F(MetaDataSet, OpensTheServersAnswerForKindAndRestrictions) {
  Meta->SetMetaDataKind("tables");
  Meta->Restrictions()->Add("TABLE_NAME=emp");
  Meta->Open();
  // Comparing the whole list also proves that a single open asks the server once.
  EXPECT_EQ(TAnsweringMetaData::Asked(), (std::vector<std::string>{"tables TABLE_NAME=emp"}));
  EXPECT_NE(Meta->FindField("TABLE_NAME"), nullptr);
  EXPECT_TRUE(Meta->Eof());
  EXPECT_FALSE(Meta->CanModify());
  // The use taken for opening has already been given back, although the dataset is still open.
  EXPECT_EQ(Conn->UseCount(), 0);
  Meta->Close();
  Meta->SetMetaDataKind("columns");
  // The restriction added earlier is still in the list; only the kind has changed since the first
  // open.
  Meta->Open();
  EXPECT_NE(Meta->FindField("COLUMN_NAME"), nullptr);
}

TEST_F(MetaDataSet, ChangingKindOrRestrictionsCloses) {
  Meta->SetMetaDataKind("tables");
  Meta->Open();
  // Setting the value it already has is no change, so the dataset stays open.
  Meta->SetMetaDataKind("tables");
  EXPECT_TRUE(Meta->Active());
  Meta->SetMetaDataKind("columns");
  EXPECT_FALSE(Meta->Active());
  Meta->Open();
  // The edit goes to the list itself, not through a setter, and still has to close the dataset.
  Meta->Restrictions()->Add("TABLE_NAME=emp");
  EXPECT_FALSE(Meta->Active());
  Meta->Open();
  Conn->Disconnect();
  EXPECT_FALSE(Meta->Active());
}

TEST_F(MetaDataSet, DisconnectedModeKeepsTheRows) {
  Conn->Options()->SetDisconnectedMode(true);
  Meta->SetMetaDataKind("tables");
  Meta->Open();
  // The connection closes once the answer is fetched, yet this must not close the dataset as an
  // explicit disconnect does.
  EXPECT_FALSE(Conn->Connected());
  EXPECT_TRUE(Meta->Active());
}

TEST_F(MetaDataSet, ErrorsLeaveItClosedAndTheConnectionUnused) {
  // No owner and no connection, so opening fails before a server could be asked.
  TDAMetaData lone(nullptr);
  lone.SetMetaDataKind("tables");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { lone.Open(); }), SConnectionNotDefined);
  Meta->SetMetaDataKind("no such kind");
  EXPECT_NE(RaisedMessage<Exception>([&] { Meta->Open(); }), "<none>");
  EXPECT_FALSE(Meta->Active());
  // A failed open must give back its use too, or the connection would count as busy from then on.
  EXPECT_EQ(Conn->UseCount(), 0);
  // The failure leaves nothing behind: the same dataset opens once the kind is valid.
  Meta->SetMetaDataKind("tables");
  Meta->Open();
  EXPECT_TRUE(Meta->Active());
}

TEST_F(MetaDataSet, TheConnectionsEndLeavesItWithoutOne) {
  Meta->SetMetaDataKind("tables");
  Meta->Open();
  // Reverses the usual teardown order: the dataset outlives its connection and must drop the
  // pointer, not keep a dangling one.
  Conn.reset();
  EXPECT_FALSE(Meta->Active());
  EXPECT_EQ(Meta->Connection(), nullptr);
}

}  // namespace
}  // namespace halvoy
