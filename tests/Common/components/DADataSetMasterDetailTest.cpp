#include <gtest/gtest.h>

#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/store/Blob.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/components/QueryDataSetFixture.h"

namespace halvoy {
namespace {

using test::TFakeColumn;
using test::TFakeDAConnection;
using test::TFakeRecordSet;

// A master of departments 10, 10, 20 and a detail of employees linked by DEPTNO on the server.
struct TMasterDetail {
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Master = Conn->CreateDataSet();
  TOwned<TCustomDADataSet> Detail = Conn->CreateDataSet();
  TOwned<TDataSource> Source = MakeOwned<TDataSource>(nullptr);

  TMasterDetail() {
    Conn->Connect();
    Master->CheckConnected();
    auto* mrs = static_cast<TFakeRecordSet*>(Master->RecordSet());
    mrs->Columns = {{"DEPTNO", dtInt32}};
    mrs->Rows = {{10}, {10}, {20}};
    Master->SQL()->SetText("SELECT * FROM dept");
    Detail->CheckConnected();
    DetailRows()->Columns = {{"ID", dtInt32}, {"DEPTNO", dtInt32}};
    DetailRows()->Rows = {{1, 10}, {2, 10}};
    Detail->SQL()->SetText("SELECT * FROM emp");
    Detail->Params()->CreateParam(ftInteger, "DEPTNO", ptInput);
    Detail->SetMasterFields("DEPTNO");
    Detail->SetDetailFields("DEPTNO");
    Source->SetDataSet(Master.get());
    Detail->SetMasterSource(Source.get());
    Master->Open();
    Detail->Open();
  }
  ~TMasterDetail() {
    Detail->Close();
    Detail->SetMasterSource(nullptr);
  }
  TFakeRecordSet* DetailRows() const { return static_cast<TFakeRecordSet*>(Detail->RecordSet()); }
};

TEST(QueryDataSetMasterDetail, TheDetailRunsAgainOnlyWhenTheMasterValueChanges) {
  TMasterDetail md;
  EXPECT_EQ(md.DetailRows()->Statements.size(), 1u);
  EXPECT_EQ(md.Detail->GetFinalSQL(), "SELECT * FROM emp\r\nWHERE DEPTNO = :DEPTNO ");
  EXPECT_EQ(md.DetailRows()->Statements.back(), "SELECT * FROM emp\r\nWHERE DEPTNO = ? ");
  md.Master->Next();  // DEPTNO 10 again
  EXPECT_EQ(md.DetailRows()->Statements.size(), 1u);
  md.DetailRows()->Rows = {{3, 20}};
  md.Master->Next();  // DEPTNO 20
  EXPECT_EQ(md.DetailRows()->Statements.size(), 2u);
  EXPECT_EQ(VarToInteger(md.Detail->Params()->ParamByName("DEPTNO")->Value()), 20);
  EXPECT_EQ(md.Detail->RecordCount(), 1);
  EXPECT_EQ(md.Detail->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(md.Conn->UseCount(), 1);  // fetched whole: only the connect's own use
}

TEST(QueryDataSetMasterDetail, TheLinkIsTheParametersThatNameMasterFields) {
  TMasterDetail md;
  std::vector<TField*> masters;
  std::vector<TField*> details;
  md.Detail->GetDetailLinkFields(masters, details);
  EXPECT_EQ(masters, std::vector<TField*>{md.Master->FieldByName("DEPTNO")});
  EXPECT_EQ(details, std::vector<TField*>{md.Detail->FieldByName("DEPTNO")});
}

// A parameter finds the master's field also through the column the server names as the parameter
// does; it keeps its name, which the statement's marker uses.
TEST(QueryDataSetMasterDetail, AParameterTakesTheFieldOfTheMastersColumnOfItsName) {
  TMasterDetail md;
  md.Master->Close();
  TFakeColumn column{"DEPT_NO", dtInt32};
  column.ActualName = "DEPTNO";
  static_cast<TFakeRecordSet*>(md.Master->RecordSet())->Columns = {column};
  md.Master->Open();
  ASSERT_EQ(md.Master->FindField("DEPTNO"), nullptr);
  TDAParam* param = md.Detail->Params()->ParamByName("DEPTNO");
  param->Clear();
  EXPECT_TRUE(md.Detail->BindMasterParams(md.Detail->Params()));
  EXPECT_EQ(param->Name(), "DEPTNO");
  EXPECT_EQ(VarToInteger(param->Value()), 10);
}

// A blob of the master is bound as itself: the same record's blob is no change, another record's is.
TEST(QueryDataSetMasterDetail, AMasterBlobIsBoundAsItsObject) {
  TMasterDetail md;
  md.Master->Close();
  auto* rows = static_cast<TFakeRecordSet*>(md.Master->RecordSet());
  rows->Columns = {{"DEPTNO", dtInt32}, {"DOC", dtBlob}};
  rows->Rows = {{10, String("first")}, {20, String("second")}};
  md.Master->Open();
  TDAParam* doc = md.Detail->Params()->CreateParam(ftUnknown, "DOC", ptUnknown);
  md.Detail->BindMasterParams(md.Detail->Params());
  EXPECT_EQ(doc->DataType(), ftBlob);
  EXPECT_EQ(doc->ParamType(), ptInput);
  EXPECT_EQ(doc->GetObject(), md.Master->GetBlob(md.Master->FieldByName("DOC")));
  EXPECT_EQ(doc->AsString(), "first");
  EXPECT_FALSE(md.Detail->BindMasterParams(md.Detail->Params()));
  md.Master->Next();
  EXPECT_EQ(doc->GetObject(), md.Master->GetBlob(md.Master->FieldByName("DOC")));
  EXPECT_EQ(doc->AsString(), "second");

  // Without an object the parameter gets an empty one of its own.
  TSharedObject* shared = doc->GetObject();
  EXPECT_TRUE(md.Detail->SetParamObjectValue(doc, nullptr));
  EXPECT_NE(doc->GetObject(), shared);
  EXPECT_EQ(doc->AsString(), "");
}

// The link's condition is part of the statement: a change of the link builds it again, and an open
// detail runs it at once.
TEST(QueryDataSetMasterDetail, AChangedLinkBuildsTheStatementAgain) {
  TMasterDetail md;
  md.DetailRows()->Rows = {{1, 10}, {2, 10}, {3, 20}};
  struct Case {
    const char* masterFields;
    const char* detailFields;
    const char* statement;
  };
  const Case cases[] = {
      {"", "DEPTNO", "SELECT * FROM emp"},
      {"DEPTNO", "DEPTNO", "SELECT * FROM emp\r\nWHERE DEPTNO = ? "},
      {"DEPTNO", "ID", "SELECT * FROM emp\r\nWHERE ID = ? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::size_t runs = md.DetailRows()->Statements.size();
    md.Detail->SetMasterFields(c.masterFields);
    md.Detail->SetDetailFields(c.detailFields);
    EXPECT_TRUE(md.Detail->Active());
    EXPECT_GT(md.DetailRows()->Statements.size(), runs);
    EXPECT_EQ(md.DetailRows()->Statements.back(), c.statement);
    EXPECT_EQ(md.Detail->RecordCount(), 3);
  }

  // A prepared statement with the condition is let go when the link turns local, and the local
  // filter shows the master's rows.
  md.Detail->Close();
  md.Detail->SetDetailFields("DEPTNO");
  md.Detail->Prepare();
  md.Detail->Options()->SetLocalMasterDetail(true);
  EXPECT_FALSE(md.Detail->Prepared());
  md.Detail->Open();
  EXPECT_EQ(md.DetailRows()->Statements.back(), "SELECT * FROM emp");
  EXPECT_EQ(md.Detail->RecordCount(), 2);
}

TEST(QueryDataSetMasterDetail, ADetailRecordMovedToAnotherMasterLeavesTheRows) {
  TMasterDetail md;
  md.Detail->SetLocalUpdate(true);
  md.Detail->Edit();
  md.Detail->FieldByName("DEPTNO")->SetAsInteger(20);
  md.Detail->Post();
  EXPECT_EQ(md.Detail->RecordCount(), 1);
  EXPECT_EQ(md.Detail->FieldByName("ID")->AsInteger(), 2);
}

}  // namespace
}  // namespace halvoy
