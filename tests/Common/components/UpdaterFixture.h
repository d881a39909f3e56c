// The updater tests' query over the fake provider: EMP (key ID, NAME) with two rows, every
// statement the updater runs recorded with its parameters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/FakeProvider.h"

namespace halvoy::test {

// A query over EMP (key ID, NAME) with two rows; every statement the updater runs is recorded
// with its parameters, and touches Rows rows.
class DataSetUpdater : public ::testing::Test {
 public:
  void NoEncryption(const void*, Word, Variant&, Integer&) {}
  void ServerChangesName(TDataSet* dataSet, TStatementTypes types, TDAParams* params) {
    BeforeUpdate(dataSet, types, params);
    params->ParamByName("NAME")->SetValue("Z!");
    params->ParamByName("OLD_ID")->SetValue(99);
  }
  static std::string ParamsText(TDAParams* params) {
    std::string text;
    for (Integer i = 0; i < params->Count(); ++i)
      text += " | " + params->Items(i)->Name() + "=" + VarToStr(params->Items(i)->Value());
    return text;
  }
  void LoseOnce(TDataSet* dataSet, TStatementTypes types, TDAParams* params) {
    BeforeUpdate(dataSet, types, params);
    if (Losses == 0) return;
    --Losses;
    throw EFailOver(LostCause);
  }
  void LoseOnSecond(TDataSet* dataSet, TStatementTypes types, TDAParams* params) {
    if (Statements.size() == 1) {
      LoseOnce(dataSet, types, params);
      return;
    }
    BeforeUpdate(dataSet, types, params);
  }
  Integer Losses = 0;
  TConnLostCause LostCause = clApply;
  void ApplyDelta(TDataSet* dataSet, TUpdateKind, TUpdateAction& action) {
    EXPECT_EQ(action, uaFail);
    Handled = dataSet;
    action = ApplyAction;
  }
  TDataSet* Handled = nullptr;
  // The parameters of the statement about to run, as the server will get them.
  void CaptureParams(TDataSet*, TStatementTypes, TDAParams* params) {
    Captured.clear();
    for (Integer i = 0; i < params->Count(); ++i) {
      TDAParam* param = params->Items(i);
      Captured.push_back({param->Name(), param->DataType(), param->GetSize(),
                          param->IsNull() ? std::string("<null>") : std::string(VarToStr(param->Value())),
                          param->IsObjectDataType() ? param->GetObject() : nullptr});
    }
    static_cast<TFakeCommand*>(Updater()->CurrentQuery()->ServerCommand())->RowsAffected = 1;
  }
  struct TCaptured {
    std::string name;
    TFieldType type;
    Integer size;
    std::string value;
    TSharedObject* object;
  };
  std::vector<TCaptured> Captured;
  TUpdateAction ApplyAction = uaApplied;
  void BeforeUpdate(TDataSet*, TStatementTypes, TDAParams* params) {
    TCustomDADataSet* query = Updater()->CurrentQuery();
    if (TCustomDASQL* sql = Updater()->CurrentSQL()) {
      Statements.push_back("SQL: " + Trim(sql->SQL()->Text()) + ParamsText(params));
      if (sql->ServerCommand() != nullptr)
        static_cast<TFakeCommand*>(sql->ServerCommand())->RowsAffected = Rows;
      return;
    }
    std::string text = Trim(query->SQL()->Text()) + ParamsText(params);
    Statements.push_back(text);
    UsesDuring.push_back(Conn->UseCount());
    static_cast<TFakeCommand*>(query->ServerCommand())->RowsAffected = Rows;
    // A statement that returns rows reads the server's rows as they are now.
    auto* served = static_cast<TFakeRecordSet*>(query->RecordSet());
    served->Columns = RecordSet()->Columns;
    served->Rows = ServerRows;
  }

 protected:
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);
  std::vector<std::string> Statements;
  Integer Rows = 1;
  // The connection's use count as each statement was about to run.
  std::vector<Integer> UsesDuring;
  std::vector<std::vector<Variant>> ServerRows;

  void SetUp() override {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    TFakeRecordSet* rs = RecordSet();
    rs->DescribeTables = true;
    rs->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
    rs->Rows = {{1, "a"}, {2, "b"}};
    Query->SQL()->SetText("SELECT * FROM EMP");
    Query->SetKeyFields("ID");
    Query->BeforeUpdateExecute = MakeMethod<&DataSetUpdater::BeforeUpdate>(this);
    Query->Open();
  }
  TFakeRecordSet* RecordSet() const { return static_cast<TFakeRecordSet*>(Query->RecordSet()); }
  TDADataSetUpdater* Updater() const {
    return dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater();
  }
  TFakeTransaction* Tr() const {
    return static_cast<TFakeTransaction*>(Query->GetUsedUpdateTransaction()->ServerTransaction());
  }
  void Rename(const char* name) {
    Query->Edit();
    Query->FieldByName("NAME")->SetAsString(name);
    Query->Post();
  }
  // Two renamed records wait in the cache of a connection with transactions of its own.
  void RenameTwoInTheCache() {
    Query->Close();
    Query->SetCachedUpdates(true);
    Query->Open();
    Rename("z");
    Query->Next();
    Rename("y");
    Conn->MultipleTransactions = true;
  }
};

}  // namespace halvoy::test
