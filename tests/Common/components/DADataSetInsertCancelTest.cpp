// Inserting into a query dataset and thinking better of it: whatever way the rows are fetched, a
// cancelled insert leaves the cursor on the row it stood on and the count as it was, and a posted
// row deleted again leaves the rows as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQLGenerator.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/EditWalk.h"

namespace halvoy {
namespace {

using test::fmFetchAll;
using test::fmLiveBlock;
using test::fmSmartFetch;
using test::TFakeCommand;
using test::TFakeDAConnection;
using test::TFakeRecordSet;
using test::TFetchMode;

// The dataset's generator with the smart-fetch statements the fake record set serves.
class TServedGenerator : public TDASQLGenerator {
  HALVOY_CLASS(TServedGenerator, TDASQLGenerator)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  String GenerateSmartFetchMetaInfoSQL() override { return Served()->GenerateSmartFetchMetaInfoSQL(); }
  String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) override {
    return Served()->GenerateSmartFetchKeyOnlySQL(prefetchedFields);
  }
  String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* info, TDAParamsInfo* paramsInfo, Integer count,
                                        TItemHeader* firstItem) override {
    return Served()->GenerateSmartFetchDataByKeySQL(info, paramsInfo, count, firstItem);
  }
  void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* info) override {
    Served()->PrepareSmartFetchDataByKeySQL(sql, info);
  }

 private:
  test::TFakeSQLGenerator* Served() {
    if (served_ == nullptr || served_for_ != RecordSet()) {
      served_ = MakeOwned<test::TFakeSQLGenerator>(RecordSet());
      served_for_ = RecordSet();
    }
    return served_.get();
  }
  TOwned<test::TFakeSQLGenerator> served_;
  TDalRecordSet* served_for_ = nullptr;
};

HALVOY_DA_SQL_GENERATOR_IMPL(TServedGenerator, TDASQLGenerator)

// A query over EMP (key ID, NAME) with rows 1..60 on the fake server, in blocks of 25; the updater's
// inserts, updates and deletes reach the rows that later statements read, as on a server.
class InsertCancel : public ::testing::Test {
 public:
  void Execute(TDataSet*, TStatementTypes types, TDAParams* params) {
    TCustomDADataSet* query = Updater()->CurrentQuery();
    static_cast<TFakeCommand*>(query->ServerCommand())->RowsAffected = 1;
    // Only statements run from now on see the change: an open cursor reads on as it began, and
    // the fake serves its rows live, so only smart fetch's reads by key (new statements) see it.
    if (!Query->SmartFetch()->Enabled()) return;
    std::vector<std::vector<Variant>>& rows = Server()->Rows;
    auto value = [params](const char* name) {
      TDAParam* param = params->FindParam(name);
      return param != nullptr ? param->Value() : Null();
    };
    if (types.Contains(stInsert)) {
      rows.push_back({value("ID"), value("NAME")});
    } else if (types.Contains(stUpdate)) {
      for (std::vector<Variant>& row : rows) {
        if (VarToInteger(row[0]) == VarToInteger(value("OLD_ID"))) row[1] = value("NAME");
      }
    } else if (types.Contains(stDelete)) {
      const Integer id = VarToInteger(value("OLD_ID"));
      for (auto row = rows.begin(); row != rows.end(); ++row) {
        if (VarToInteger((*row)[0]) == id) {
          rows.erase(row);
          break;
        }
      }
    }
  }

 protected:
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query;
  test::TWalkGrid Grid;
  // The record set the query was opened on: it holds the rows the server has.
  TFakeRecordSet* server_ = nullptr;

  void SetUp() override { Conn->Connect(); }
  void TearDown() override {
    Grid.Clear();
    Query.reset();
  }

  // A new query over the rows, fetched as the mode says, shown in a window of window buffers.
  void Open(TFetchMode mode, Integer window) {
    Grid.Clear();
    Query = MakeOwned<TCustomDADataSet>(nullptr);
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    auto* service = dynamic_cast<TDADataSetService*>(Query->DataSetService());
    service->SetSQLGenerator(Create<TServedGenerator>(SQLGeneratorServiceClassOf<TDASQLGeneratorService>()));
    server_ = static_cast<TFakeRecordSet*>(Query->RecordSet());
    server_->DescribeTables = true;
    server_->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
    for (Integer i = 1; i <= test::kWalkRows; ++i) server_->Rows.push_back({i, "row " + IntToStr(Int64{i})});
    Query->SQL()->SetText("SELECT * FROM EMP");
    Query->SetKeyFields("ID");
    Query->SetFetchRows(25);
    Query->SetFetchAll(mode == fmFetchAll);
    Query->SmartFetch()->SetLiveBlock(mode == fmLiveBlock);
    Query->SmartFetch()->SetEnabled(mode == fmSmartFetch || mode == fmLiveBlock);
    Query->BeforeUpdateExecute = MakeMethod<&InsertCancel::Execute>(this);
    Grid.Show(Query.get(), window);
    Query->Open();
  }
  TFakeRecordSet* Server() const { return server_; }
  TDADataSetUpdater* Updater() const {
    return dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater();
  }
};

TEST_F(InsertCancel, InsertsCancelledOrDeletedAgainLeaveTheCursorTheCountAndTheRows) {
  test::CheckInsertsEverywhere(
      [&](TFetchMode mode, Integer window) {
        Open(mode, window);
        return Query.get();
      },
      [&] { Grid.Paint(Query.get()); });
}

// Random walks with edits, checked against a list of the rows: the row under the cursor, the count
// and the rows' order stay what the list says in every mode.
TEST_F(InsertCancel, RandomWalksWithEditsMatchAListOfTheRows) {
  test::CheckEditWalksEverywhere(20, [&](TFetchMode mode, Integer window) {
    Open(mode, window);
    return Query.get();
  });
}

// Rows deleted on the server while a grid paints its window, as the server test does it.
TEST_F(InsertCancel, RowsGoneOnTheServerWhileAGridPaintsLeaveTheCursorAndTheBuffersWhole) {
  test::CheckRowsGoneWhileAGridPaints(
      [&](TFetchMode mode, Integer window) {
        Open(mode, window);
        return Query.get();
      },
      [&](const std::vector<Integer>& gone) {
        std::vector<std::vector<Variant>>& rows = Server()->Rows;
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const std::vector<Variant>& row) {
                                    return std::find(gone.begin(), gone.end(), VarToInteger(row[0])) !=
                                           gone.end();
                                  }),
                   rows.end());
      },
      [&] { Grid.Paint(Query.get()); });
}

}  // namespace
}  // namespace halvoy
