// The update SQL component: its texts and statement objects, the checks on those objects, copying,
// and running a statement through the dataset's updater.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/components/DASQL.h"
#include "Common/components/DAUpdateSQL.h"
#include "Common/dataset/DataSetService.h"
#include "Common/dataset/DataSetUpdater.h"
#include "platform/rtl/StringList.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Writes down the statements it is asked to run.
class TRecordingUpdater : public TDataSetUpdater, public IDAUpdateStatements {
  HALVOY_CLASS(TRecordingUpdater, TDataSetUpdater)
 public:
  using TDataSetUpdater::TDataSetUpdater;
  // One list serves every updater of the class. The updater is created inside the dataset's
  // service, so a test reads what was run from here without having to reach that object.
  static std::vector<std::string>& Performed() {
    static std::vector<std::string> performed;
    return performed;
  }
  // Only records the call and reports success, so the tests need no connection. A text "DELETE
  // FROM t\r\n" run with the set holding type 3 is stored as "DELETE FROM t\r\n [3]".
  bool PerformStatements(const String& sql, TStatementTypes types) override {
    std::string line = sql;
    // Types are written as their ordinals in ascending order, whatever order the set was built in.
    // Reordering TStatementType therefore changes the strings the tests expect.
    for (Integer type = stQuery; type <= stRecCount; ++type) {
      if (types.Contains(static_cast<TStatementType>(type))) line += " [" + std::to_string(type) + "]";
    }
    Performed().push_back(line);
    return true;
  }
};
HALVOY_CLASS_IMPL(TRecordingUpdater, TDataSetUpdater)

class TRecordingService : public TDataSetService {
  HALVOY_CLASS(TRecordingService, TDataSetService)
 public:
  using TDataSetService::TDataSetService;
  // Puts the recording updater in place of the one the base service would create. It is reached
  // through the dataset class below, which names this service as its own.
  void CreateDataSetUpdater() override { SetDataSetUpdater(Create<TRecordingUpdater>(this)); }
};
HALVOY_DATA_SET_SERVICE_IMPL(TRecordingService, TDataSetService)

class TUpdatingDataSet : public TCustomDADataSet {
  HALVOY_CLASS(TUpdatingDataSet, TCustomDADataSet)
 public:
  using TCustomDADataSet::TCustomDADataSet;
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return DataSetServiceClassOf<TRecordingService>();
  }
};
HALVOY_CLASS_IMPL(TUpdatingDataSet, TCustomDADataSet)

class UpdateSQL : public ::testing::Test {
 protected:
  // The list is static and outlives a test, while the fixture is built anew for each one. Without
  // the clearing, statements of an earlier test would show up in the next.
  UpdateSQL() { TRecordingUpdater::Performed().clear(); }
  TOwned<TUpdatingDataSet> Query = MakeOwned<TUpdatingDataSet>(nullptr);
  // Declared after Query and so destroyed before it: at the end of a test the component goes while
  // its dataset, unless the test has freed it, still exists.
  TOwned<TCustomDAUpdateSQL> Update = MakeOwned<TCustomDAUpdateSQL>(nullptr);
};

TEST_F(UpdateSQL, TextsByStatementTypeAndUpdateKind) {
  Update->ModifySQL()->SetText("UPDATE t SET a = :a");
  Update->InsertSQL()->SetText("INSERT INTO t VALUES (:a)");
  Update->DeleteSQL()->SetText("DELETE FROM t");
  // Pointers are compared, not texts: GetSQL must hand out the very list that the named accessor
  // returns, so an edit through either is seen by both.
  EXPECT_EQ(Update->GetSQL(ukModify), Update->ModifySQL());
  EXPECT_EQ(Update->GetSQL(ukInsert), Update->InsertSQL());
  EXPECT_EQ(Update->GetSQL(ukDelete), Update->DeleteSQL());
  EXPECT_NE(Update->LockSQL(), nullptr);
  EXPECT_NE(Update->RefreshSQL(), nullptr);
  // A type without a text of its own gives null, not an empty list, so callers have to check.
  EXPECT_EQ(Update->GetSQLText(stCustom), nullptr);
}

TEST_F(UpdateSQL, StatementObjectsMustBeQueriesOrSQLComponentsOtherThanTheDataSet) {
  Update->SetDataSet(Query.get());
  // The dataset has to be set first, since the object is refused for being the component's own
  // dataset. The check belongs to setting the object: the last test fills the slots before the
  // dataset and meets no error.
  EXPECT_EQ(RaisedMessage<Exception>([&] { Update->SetStatementObject(stUpdate, Query.get()); }),
            SUpdateObjectCircular);
  TComponent other(nullptr);
  EXPECT_EQ(RaisedMessage<Exception>([&] { Update->SetStatementObject(stInsert, &other); }),
            "Only TCustomDADataSet and TCustomDASQL objects are allowed in update properties");
  // A refused object must not stay behind in the slot.
  EXPECT_EQ(Update->InsertObject(), nullptr);
  {
    // Both objects live only in this inner block, so they are destroyed while Update still refers
    // to them.
    TOwned<TCustomDASQL> sql = MakeOwned<TCustomDASQL>(nullptr);
    TOwned<TCustomDADataSet> lock = MakeOwned<TCustomDADataSet>(nullptr);
    Update->SetStatementObject(stDelete, sql.get());
    Update->SetStatementObject(stLock, lock.get());
    EXPECT_EQ(Update->DeleteObject(), sql.get());
    EXPECT_EQ(Update->LockObject(), lock.get());
  }
  // Objects that go away leave their places empty.
  EXPECT_EQ(Update->DeleteObject(), nullptr);
  EXPECT_EQ(Update->LockObject(), nullptr);
  // Null is accepted even for a slot that is already empty; an exception here would fail the test.
  Update->SetStatementObject(stRefresh, nullptr);
}

TEST_F(UpdateSQL, CopyingLeavesTheLockStatementAlone) {
  TOwned<TCustomDASQL> sql = MakeOwned<TCustomDASQL>(nullptr);
  Update->SetDataSet(Query.get());
  Update->ModifySQL()->SetText("UPDATE t");
  Update->RefreshSQL()->SetText("SELECT 1");
  Update->LockSQL()->SetText("SELECT FOR UPDATE");
  Update->SetStatementObject(stDelete, sql.get());
  TOwned<TCustomDAUpdateSQL> copy = MakeOwned<TCustomDAUpdateSQL>(nullptr);
  // The copy gets a lock text of its own, so that both overwriting it and clearing it would be
  // noticed.
  copy->LockSQL()->SetText("LOCK mine");
  copy->Assign(Update.get());
  EXPECT_EQ(copy->ModifySQL()->Text(), Update->ModifySQL()->Text());
  EXPECT_EQ(copy->RefreshSQL()->Text(), Update->RefreshSQL()->Text());
  // Text() ends every line with CR LF, including the last, hence the line end that was not in the
  // text set above.
  EXPECT_EQ(copy->LockSQL()->Text(), "LOCK mine\r\n");
  EXPECT_EQ(copy->DataSet(), Query.get());
  // The copy refers to the same dataset and statement object as the source; neither is duplicated.
  EXPECT_EQ(copy->DeleteObject(), sql.get());
}

TEST_F(UpdateSQL, ExecSQLRunsTheKindsTextThroughTheUpdater) {
  EXPECT_EQ(RaisedMessage<Exception>([&] { Update->ExecSQL(ukModify); }), SDataSetNotDefined);
  Update->SetDataSet(Query.get());
  Update->ModifySQL()->SetText("UPDATE t SET a = :a");
  Update->DeleteSQL()->SetText("DELETE FROM t");
  Update->ExecSQL(ukModify);
  Update->Apply(ukDelete);
  // ExecSQL and Apply both arrive at the updater, in call order, with the parameter names still in
  // the text. ukModify comes as statement type 2 and ukDelete as type 3.
  EXPECT_EQ(TRecordingUpdater::Performed(),
            (std::vector<std::string>{"UPDATE t SET a = :a\r\n [2]", "DELETE FROM t\r\n [3]"}));
  Query.reset();
  EXPECT_EQ(Update->DataSet(), nullptr);
}

// A component that is also the dataset, or stands in another slot, keeps telling the component of
// its end until its last reference is dropped.
TEST_F(UpdateSQL, AComponentHeldTwiceIsForgottenWhenItGoes) {
  struct Case {
    const char* name;
    void (*drop)(TCustomDAUpdateSQL* update, TCustomDADataSet* other);
    // Tells whether the reference left after drop still points at the freed dataset. The pointer
    // serves only as an address to compare and must not be dereferenced.
    bool (*stillHeld)(const TCustomDAUpdateSQL* update, TCustomDADataSet* freed);
  };
  const Case cases[] = {
      {"another dataset set, the object stays",
       [](TCustomDAUpdateSQL* update, TCustomDADataSet* other) { update->SetDataSet(other); },
       [](const TCustomDAUpdateSQL* update, TCustomDADataSet* freed) {
         return update->InsertObject() == freed;
       }},
      {"the object slot emptied, the dataset stays",
       [](TCustomDAUpdateSQL* update, TCustomDADataSet*) { update->SetStatementObject(stInsert, nullptr); },
       [](const TCustomDAUpdateSQL* update, TCustomDADataSet* freed) { return update->DataSet() == freed; }},
      {"one of two slots emptied",
       [](TCustomDAUpdateSQL* update, TCustomDADataSet*) {
         // Of the three references two go, the dataset and the refresh slot, which leaves the
         // insert slot alone to keep the notification alive.
         update->SetDataSet(nullptr);
         update->SetStatementObject(stRefresh, nullptr);
       },
       [](const TCustomDAUpdateSQL* update, TCustomDADataSet* freed) {
         return update->InsertObject() == freed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TCustomDAUpdateSQL> update = MakeOwned<TCustomDAUpdateSQL>(nullptr);
    TOwned<TUpdatingDataSet> held = MakeOwned<TUpdatingDataSet>(nullptr);
    // Set before the dataset, as a stream may read them.
    update->SetStatementObject(stInsert, held.get());
    update->SetStatementObject(stRefresh, held.get());
    update->SetDataSet(held.get());
    c.drop(update.get(), Query.get());
    // The address is taken before the reset, as the owner no longer has it afterwards.
    TCustomDADataSet* freed = held.get();
    held.reset();
    EXPECT_FALSE(c.stillHeld(update.get(), freed));
  }
}

}  // namespace
}  // namespace halvoy
