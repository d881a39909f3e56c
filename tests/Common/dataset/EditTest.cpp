// Editing the dataset: posts and deletes routed to the updater, the apply decision for cached
// records, cancelling, default expressions, the service's number ranges and its field marks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/dataset/DataSetUpdater.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {

namespace {

// Logs every slot called; can refuse one slot with a database error and flip the dataset's
// modified flag on each call, as a real updater's statements may.
class TLogUpdater : public TDataSetUpdater {
  HALVOY_CLASS(TLogUpdater, TDataSetUpdater)
 public:
  using TDataSetUpdater::TDataSetUpdater;
  // Slots in the order they were called, refused ones included, since Log records the name before
  // it raises.
  std::vector<std::string> calls;
  std::string refuse;
  bool batch = false;
  bool full = false;
  bool flipModified = false;

  bool InsertRecord() override { return Log("insert"); }
  bool DeleteRecord() override { return Log("delete"); }
  bool UpdateRecord() override { return Log("update"); }
  bool AfterRevertRecord() override { return Log("revert"); }
  bool AfterApplyUpdates() override { return Log("applied"); }
  bool BeforeCancelUpdates() override { return Log("cancel"); }
  bool IsBatchActive() const override { return batch; }
  bool IsBatchFull() const override { return full; }
  // There is no result to give back here, so a refused flush can show itself only through the
  // exception that Log raises.
  void FlushBatch() override { Log("flush"); }

 private:
  // The order matters: the call is logged first, then the flag is flipped, and only then comes the
  // refusal. A refused slot therefore still appears in calls and has already disturbed the
  // modified flag by the time the dataset sees the exception.
  bool Log(const char* slot) {
    calls.emplace_back(slot);
    if (flipModified) DataSet()->SetModified(!DataSet()->Modified());
    if (refuse == slot) DatabaseError("refused by the server");
    return true;
  }
};

// Opens DoApplyRecord to the tests, so that one record can be applied without a whole apply run,
// and lets a test refuse changes through CanModifyData.
class TEditDataSet : public TTestDataSet {
  HALVOY_CLASS(TEditDataSet, TTestDataSet)
 public:
  using TMemDataSet::DoApplyRecord;
  using TTestDataSet::TTestDataSet;
  bool readOnly = false;
  bool CanModifyData() const override { return !readOnly; }
};

}  // namespace

HALVOY_CLASS_IMPL(TLogUpdater, TDataSetUpdater)
HALVOY_CLASS_IMPL(TEditDataSet, TTestDataSet)

namespace {

// Builds the same setup as MakeDataSet, which can only produce a TTestDataSet; the tests here need
// the members of TEditDataSet.
TOwned<TEditDataSet> EditDataSet(std::initializer_list<FieldSpec> fields, TRows rows) {
  auto ds = MakeOwned<TEditDataSet>(nullptr);
  auto* store = Create<TTestRecordSet>();
  store->specs.assign(fields);
  store->fill = FillRows(std::move(rows));
  ds->SetData(store);
  return ds;
}

// A count of 2 gives the rows (1, "n1") and (2, "n2"). The expected name lists in the tests rest
// on this numbering.
TOwned<TEditDataSet> NamesDataSet(Integer count) {
  TRows rows;
  for (Integer i = 1; i <= count; ++i) rows.push_back({Variant(i), Variant(String("n") + IntToStr(i))});
  return EditDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, rows);
}

// The service comes first because an updater created without one raises an assertion. In a test
// with cached updates, call this after SettleFilledRows, or the inserts of the filled rows would
// land in the log as well.
TLogUpdater* AttachUpdater(TMemDataSet* ds) {
  auto* service = Create<TDataSetService>(ds);
  ds->SetDataSetService(service);
  auto* updater = Create<TLogUpdater>(service);
  service->SetDataSetUpdater(updater);
  return updater;
}

// Walking the rows moves the cursor and leaves it at the end, so a test that goes on to look at a
// certain row has to position the dataset again.
std::vector<std::string> Names(TDataSet* ds) {
  std::vector<std::string> names;
  for (ds->First(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("NAME")->AsString());
  return names;
}

// "" when the call returns; "abort" for the silent abort; else the exception's message.
template <class F>
std::string Outcome(F&& call) {
  // EAbort is itself an Exception, so its handler has to stand first; the other way round an abort
  // would come back as an ordinary message.
  try {
    call();
  } catch (const EAbort&) {
    return "abort";
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

using Calls = std::vector<std::string>;

// The fixture's rows reach a caching store as inserts: applied without an updater and
// committed, they are the store's own rows.
void SettleFilledRows(TMemDataSet* ds) {
  ds->ApplyUpdates();
  ds->CommitUpdates();
  // A failing ASSERT leaves only this helper, not the test that called it.
  ASSERT_FALSE(ds->UpdatesPending());
}

}  // namespace

// ---- the companions

TEST(MemDataSetEdit, TheServiceOwnsAnUpdaterAndKnowsNoProperties) {
  auto ds = NamesDataSet(1);
  auto* service = Create<TDataSetService>(ds.get());
  ds->SetDataSetService(service);
  ASSERT_NE(service->Updater(), nullptr);
  // Comparing the class itself, rather than casting, also rules out a derived updater: the service
  // must have made the plain base one.
  EXPECT_EQ(service->Updater()->ClassType(), TDataSetUpdater::StaticClass());
  EXPECT_EQ(service->Updater()->DataSet(), ds.get());
  EXPECT_EQ(service->Updater()->DataSetService(), service);
  Variant value;
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { service->SetProp(85, Variant(1)); })),
            "Assertion failure");
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { service->GetProp(85, value); })),
            "Assertion failure");
  // An updater reaches its dataset through its service, so creating one without a service is
  // refused at once.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([] { Create<TDataSetUpdater>(nullptr); })),
            "Assertion failure");
  // The base updater sends nothing and answers every change as done.
  TDataSetUpdater* updater = service->Updater();
  EXPECT_TRUE(updater->InsertRecord() && updater->DeleteRecord() && updater->UpdateRecord() &&
              updater->AfterRevertRecord() && updater->AfterApplyUpdates() && updater->BeforeCancelUpdates());
  EXPECT_FALSE(updater->IsBatchActive() || updater->IsBatchFull());
}

// Only ID gets a persistent field in the first half, so the open leaves NAME as a description
// without a field. The second half adds none, and the descriptions keep their mark.
TEST(MemDataSetEdit, PreparingFieldsMarksTheDescriptionsThatHaveAField) {
  auto ds = NamesDataSet(1);
  AddField<TIntegerField>(ds.get(), "ID");
  ds->SetDataSetService(Create<TDataSetService>(ds.get()));
  ds->Open();
  EXPECT_TRUE(ds->Data()->FieldByName("ID")->HasField());
  EXPECT_FALSE(ds->Data()->FieldByName("NAME")->HasField());
  ds->Close();
  // Default fields leave every description as it is.
  auto all = NamesDataSet(1);
  all->SetDataSetService(Create<TDataSetService>(all.get()));
  all->Open();
  EXPECT_TRUE(all->Data()->FieldByName("NAME")->HasField());
}

// ---- posting and deleting

TEST(MemDataSetEdit, PostsAndDeletesReachTheUpdaterOnlyWithoutCacheOrLocalUpdate) {
  // Only the case with both flags off may log calls. With the cache alone the changes wait as
  // pending; a local update logs nothing and leaves nothing pending, even when the cache is on
  // too.
  struct Case {
    bool cached;
    bool local;
    Calls calls;
    bool pending;
  };
  const Case cases[] = {
      {false, false, {"insert", "update", "delete"}, false},
      {true, false, {}, true},
      {false, true, {}, false},
      {true, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cached " << c.cached << " local " << c.local);
    auto ds = NamesDataSet(3);
    ds->SetCachedUpdates(c.cached);
    ds->SetLocalUpdate(c.local);
    ds->Open();
    TLogUpdater* updater = AttachUpdater(ds.get());
    // The rows start as n1, n2, n3 with the cursor on n1, so the insert lands in front of it.
    // First then finds the new row, which becomes "edited", and Last finds n3, which is deleted.
    // That leaves edited, n1, n2.
    ds->Insert();
    ds->FieldByName("ID")->SetAsInteger(10);
    ds->FieldByName("NAME")->SetAsString("new");
    ds->Post();
    ds->First();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("edited");
    ds->Post();
    ds->Last();
    ds->Delete();
    EXPECT_EQ(updater->calls, c.calls);
    EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"edited", "n1", "n2"}));
    EXPECT_EQ(ds->UpdatesPending(), c.pending);
    // Names left the cursor at the end, so the status has to be asked for after moving back to the
    // new row.
    ds->First();
    // The row was inserted and then edited, yet in the cache it still counts as inserted: the
    // store has never had an earlier version of it.
    EXPECT_EQ(ds->UpdateStatus(), c.cached && !c.local ? usInserted : usUnmodified);
  }
}

// Append goes to the end whatever the current row is, while InsertRecord goes in front of the
// current row. With the cursor on n2, "middle" lands between n1 and n2.
TEST(MemDataSetEdit, AppendAndInsertRecordPlaceTheirRows) {
  auto ds = NamesDataSet(2);
  ds->Open();
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("last");
  ds->Post();
  ds->First();
  ds->Next();
  ds->InsertRecord({Variant(7), Variant(String("middle"))});
  EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"n1", "middle", "n2", "last"}));
  EXPECT_EQ(ds->RecordCount(), 4);
}

TEST(MemDataSetEdit, ARefusedUpdateLeavesTheStoreAndTheModifiedFlag) {
  struct Case {
    const char* slot;
    bool edit;
  };
  for (const Case& c : {Case{"update", true}, Case{"insert", false}}) {
    SCOPED_TRACE(c.slot);
    auto ds = NamesDataSet(2);
    ds->Open();
    TLogUpdater* updater = AttachUpdater(ds.get());
    updater->refuse = c.slot;
    // The flip makes the flag false in the middle of Post, so the checks below hold only if the
    // dataset puts back the value it had before calling the updater.
    updater->flipModified = true;
    if (c.edit)
      ds->Edit();
    else
      ds->Insert();
    ds->FieldByName("NAME")->SetAsString("refused");
    ASSERT_TRUE(ds->Modified());
    EXPECT_EQ(Outcome([&] { ds->Post(); }), "refused by the server");
    EXPECT_TRUE(ds->Modified());
    // The refusal must leave the record open in the state it was in, so that the user can correct
    // it or cancel.
    EXPECT_EQ(ds->State(), c.edit ? dsEdit : dsInsert);
    ds->Cancel();
    EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"n1", "n2"}));
    // A call that goes through does not leave the flag flipped either.
    updater->refuse.clear();
    // The second round edits the first row in both cases, also when the refused call was an
    // insert, and Names has moved the cursor away from it.
    ds->First();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("kept");
    ds->Post();
    EXPECT_FALSE(ds->Modified());
    EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"kept", "n2"}));
  }
}

// The check for a read-only dataset has to come before the updater is called; otherwise the server
// would lose a row that the dataset still shows.
TEST(MemDataSetEdit, DeletingFromAReadOnlyDataSetTouchesNothing) {
  auto ds = NamesDataSet(2);
  ds->readOnly = true;
  ds->Open();
  TLogUpdater* updater = AttachUpdater(ds.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Delete(); }), "Cannot modify a read-only dataset");
  EXPECT_TRUE(updater->calls.empty());
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"n1", "n2"}));
}

// The state of the record picks the slot: an edited one goes out as an update, an inserted one as
// an insert. The record stays open after the call, so each Cancel still drops it and the store
// keeps n1.
TEST(MemDataSetEdit, PostThroughUpdaterSendsTheOpenRecordWithoutPostingIt) {
  auto ds = NamesDataSet(1);
  ds->Open();
  TLogUpdater* updater = AttachUpdater(ds.get());
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("sent");
  ds->PostThroughUpdater();
  ds->Cancel();
  ds->Insert();
  ds->PostThroughUpdater();
  ds->Cancel();
  EXPECT_EQ(updater->calls, (Calls{"update", "insert"}));
  EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"n1"}));
}

// ---- cancelling

TEST(MemDataSetEdit, CancelAndPostCarryTheBlobsOfTheRecord) {
  // The edits below touch only ID, so the memo has to travel with the record buffer by itself.
  // Dropping or posting that buffer must not take the memo away from the stored row.
  auto ds = EditDataSet({{"ID", dtInt32}, {"M", dtMemo}}, {{Variant(1), Variant(String("memo one"))}});
  ds->Open();
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(2);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_FALSE(ds->FieldByName("M")->IsNull());
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Cancel();
  EXPECT_EQ(ds->RecordCount(), 1);
  // The cancelled insert gives the cursor back to the only row, so this edit changes the original
  // record and not a new one.
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(5);
  ds->Post();
  ds->First();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_FALSE(ds->FieldByName("M")->IsNull());
  ds->Next();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
  // The appended row was never given a memo and must not pick up the one of the row before it.
  EXPECT_TRUE(ds->FieldByName("M")->IsNull());
}

// ---- new records

TEST(MemDataSetEdit, NewRecordsTakeTheirFieldsDefaultExpressions) {
  struct Case {
    const char* expression;
    const char* value;
  };
  // Outer quotes are taken off and each doubled quote inside becomes a single one: 'a''''b' holds
  // two pairs and gives a''b. An expression without quotes, such as 7, is taken as it stands.
  const Case cases[] = {
      {"'plain'", "plain"}, {"'it''s'", "it's"}, {"7", "7"}, {"''", ""}, {"'a''''b'", "a''b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    auto ds = NamesDataSet(1);
    AddField<TIntegerField>(ds.get(), "ID");
    auto* name = AddField<TStringField>(ds.get(), "NAME", fkData, 10);
    name->SetDefaultExpression(c.expression);
    ds->Open();
    ds->Insert();
    EXPECT_EQ(name->AsString(), c.value);
    // The flag for setting defaults may be up only while Insert fills the record; left up, it
    // would mark the user's own changes as defaults.
    EXPECT_FALSE(ds->SettingDefaultValues());
    ds->Cancel();
  }
}

// ---- applying cached records

namespace {

struct ApplyHandlers {
  Integer recordAction = -1;  // -1: no OnUpdateRecord
  Integer errorAction = -1;   // -1: no OnUpdateError
  // Starts as true, so finding it false later proves both that the error handler ran and that the
  // flag was down at that moment.
  bool cacheFlagInHandler = true;
  TMemDataSet* ds = nullptr;
  void UpdateRecord(TDataSet*, TUpdateKind, TUpdateAction& action) {
    // The action comes from a plain integer in the table, which lets a case hand back a value
    // outside the named actions, such as 10.
    action = static_cast<TUpdateAction>(recordAction);
  }
  void UpdateError(TDataSet*, EDatabaseError&, TUpdateKind, TUpdateAction& action) {
    cacheFlagInHandler = ds->Data()->InCacheProcessing();
    action = static_cast<TUpdateAction>(errorAction);
  }
};

}  // namespace

TEST(MemDataSetEdit, ApplyingACachedRecordDecidesByHandlersAndBatch) {
  // One row describes a single call of DoApplyRecord: what the handlers answer, what the updater
  // refuses, how the batch stands, and then the calls and the outcome expected.
  struct Case {
    const char* name;
    TUpdateKind kind;
    Integer recordAction;
    bool ignoreFailure;
    std::string refuse;
    Integer errorAction;
    bool batch, full, last;
    Calls calls;
    Integer result;  // -1: raised
    std::string raised;
  };
  // The record handler is asked first and can settle the matter without the updater. A failure,
  // whether the handler's own or a refusal by a slot or the flush, goes to the error handler if
  // there is one, which may turn it into a retry or a skip. In a batch the record is only
  // deferred, until the batch is full or the record is the last one; then the flush follows and
  // the result is applied.
  const Case cases[] = {
      {"modify", ukModify, -1, false, "", -1, false, false, true, {"update"}, uaApplied, ""},
      {"insert", ukInsert, -1, false, "", -1, false, false, true, {"insert"}, uaApplied, ""},
      {"delete", ukDelete, -1, false, "", -1, false, false, true, {"delete"}, uaApplied, ""},
      {"handler skips", ukModify, uaSkip, false, "", -1, false, false, true, {}, uaSkip, ""},
      {"handler applied", ukModify, uaApplied, false, "", -1, false, false, true, {}, uaApplied, ""},
      {"handler lets the updater",
       ukModify,
       10,
       false,
       "",
       -1,
       false,
       false,
       true,
       {"update"},
       uaApplied,
       ""},
      {"handler fails", ukModify, uaFail, false, "", -1, false, false, true, {}, -1, "Update failed"},
      {"failure ignored", ukModify, uaFail, true, "", -1, false, false, true, {}, uaFail, ""},
      {"handler aborts", ukModify, uaAbort, false, "", -1, false, false, true, {}, -1, "abort"},
      {"failure then retry", ukModify, uaFail, false, "", uaRetry, false, false, true, {}, uaRetry, ""},
      {"batch waits", ukModify, -1, false, "", -1, true, false, false, {"update"}, uaDeferred, ""},
      {"batch full", ukInsert, -1, false, "", -1, true, true, false, {"insert", "flush"}, uaApplied, ""},
      {"batch last", ukDelete, -1, false, "", -1, true, false, true, {"delete", "flush"}, uaApplied, ""},
      {"refused",
       ukModify,
       -1,
       false,
       "update",
       -1,
       false,
       false,
       true,
       {"update"},
       -1,
       "refused by the server"},
      {"refused, retry", ukModify, -1, false, "update", uaRetry, false, false, true, {"update"}, uaRetry, ""},
      {"refused, skip", ukInsert, -1, false, "insert", uaSkip, false, false, true, {"insert"}, uaSkip, ""},
      {"refused, fail",
       ukModify,
       -1,
       false,
       "update",
       uaFail,
       false,
       false,
       true,
       {"update"},
       -1,
       "refused by the server"},
      {"refused, abort", ukDelete, -1, false, "delete", uaAbort, false, false, true, {"delete"}, -1, "abort"},
      {"flush refused",
       ukModify,
       -1,
       false,
       "flush",
       uaRetry,
       true,
       true,
       false,
       {"update", "flush"},
       uaRetry,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = NamesDataSet(1);
    ds->Open();
    TLogUpdater* updater = AttachUpdater(ds.get());
    updater->refuse = c.refuse;
    updater->batch = c.batch;
    updater->full = c.full;
    ApplyHandlers handlers{c.recordAction, c.errorAction, true, ds.get()};
    if (c.recordAction >= 0) ds->OnUpdateRecord = MakeMethod<&ApplyHandlers::UpdateRecord>(&handlers);
    if (c.errorAction >= 0) ds->OnUpdateError = MakeMethod<&ApplyHandlers::UpdateError>(&handlers);
    // This switch is shared beyond the test, so it is put back right after the call. Outcome
    // catches the exceptions expected here, so the reset is reached for raising cases too.
    IgnoreUpdateFailure = c.ignoreFailure;
    // DoApplyRecord is called directly here, so the test itself has to raise the flag beforehand
    // and lower it at the end.
    ds->Data()->SetInCacheProcessing(true);
    TUpdateAction action = uaNone;
    const std::string raised = Outcome([&] { ds->DoApplyRecord(c.kind, action, c.last); });
    IgnoreUpdateFailure = false;
    EXPECT_EQ(raised, c.raised);
    // When the call raises there is no action to compare, and only the message counts.
    if (c.result >= 0) {
      EXPECT_EQ(static_cast<Integer>(action), c.result);
    }
    EXPECT_EQ(updater->calls, c.calls);
    // The error handler works with the store as outside an apply; the flag comes back after.
    if (c.errorAction >= 0 && !c.refuse.empty()) {
      EXPECT_FALSE(handlers.cacheFlagInHandler);
    }
    EXPECT_TRUE(ds->Data()->InCacheProcessing());
    ds->Data()->SetInCacheProcessing(false);
  }
}

TEST(MemDataSetEdit, CachedUpdatesApplyThroughTheUpdaterAndCommit) {
  auto ds = NamesDataSet(3);
  ds->SetCachedUpdates(true);
  ds->Open();
  // Settling comes before the updater is attached, so the log below holds nothing but the test's
  // own edit and delete.
  SettleFilledRows(ds.get());
  TLogUpdater* updater = AttachUpdater(ds.get());
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("edited");
  ds->Post();
  ds->Last();
  ds->Delete();
  EXPECT_TRUE(updater->calls.empty());
  EXPECT_TRUE(ds->UpdatesPending());
  ds->ApplyRecordUpdates(1);  // modified records only
  EXPECT_EQ(updater->calls, (Calls{"update", "applied"}));
  // The edit has already been applied and is not sent again: this run adds only the deletion of
  // n3. Each of the two runs closes with its own "applied".
  ds->ApplyUpdates();
  EXPECT_EQ(updater->calls, (Calls{"update", "applied", "delete", "applied"}));
  ds->First();
  // An applied record keeps its result until CommitUpdates, so it has to be read before that call.
  EXPECT_EQ(ds->UpdateResult(), uaApplied);
  ds->CommitUpdates();
  EXPECT_FALSE(ds->UpdatesPending());
  EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"edited", "n2"}));
  // Switching the cache needs a closed dataset.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->SetCachedUpdates(false); }),
            "Cannot perform this operation on an open dataset");
}

TEST(MemDataSetEdit, CancelAndRevertGiveBackTheCachedChanges) {
  auto ds = NamesDataSet(2);
  ds->SetCachedUpdates(true);
  ds->Open();
  SettleFilledRows(ds.get());
  TLogUpdater* updater = AttachUpdater(ds.get());
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("e1");
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  // Reverting gives the row its old values and its unmodified status at once, and logs the first
  // "revert".
  ds->RevertRecord();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "n1");
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->Last();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("e2");
  ds->Post();
  // The updater hears "cancel" before any record is touched and then "revert" for e2, the one
  // change still pending.
  ds->CancelUpdates();
  EXPECT_FALSE(ds->UpdatesPending());
  EXPECT_EQ(Names(ds.get()), (std::vector<std::string>{"n1", "n2"}));
  // The store reverts each record it cancels.
  EXPECT_EQ(updater->calls, (Calls{"revert", "cancel", "revert"}));
}

TEST(MemDataSetEdit, CachedUpdateOperationsNeedTheCache) {
  auto ds = NamesDataSet(1);
  ds->Open();
  for (const auto& op :
       std::vector<std::function<void()>>{[&] { ds->ApplyUpdates(); }, [&] { ds->CommitUpdates(); },
                                          [&] { ds->CancelUpdates(); }, [&] { ds->RevertRecord(); }})
    EXPECT_EQ(RaisedMessage<EDatabaseError>(op), "Not in cached update mode");
  // Asking for the state is allowed without the cache; only the operations that would change
  // something raise.
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  EXPECT_FALSE(ds->UpdatesPending());
}

// ---- number ranges

TEST(MemDataSetEdit, NumberRangesFollowThePrecision) {
  struct Case {
    FieldSpec spec;
    double min, max;    // both 0: left open
    Integer precision;  // float fields
  };
  // The limit is as many nines as the precision has digits, with the scale moving the point:
  // precision 5 and scale 2 give 999.99. A range is set only if the type can hold all those nines.
  // Nine digits fit a 32-bit integer, whose maximum is 2147483647, but ten do not; for 64 bits the
  // widest is eighteen. Float fields with precision 0 or 16 stay open and report 15.
  const Case cases[] = {
      {{"I3", dtInt32, 3}, -999, 999, 0},
      {{"I9", dtInt32, 9}, -999999999, 999999999, 0},
      {{"I0", dtInt32, 0}, 0, 0, 0},    // unknown precision
      {{"I10", dtInt32, 10}, 0, 0, 0},  // wider than the type
      {{"S4", dtInt16, 4}, -9999, 9999, 0},
      {{"L18", dtInt64, 18}, -999999999999999999.0, 999999999999999999.0, 0},
      {{"L0", dtInt64, 0}, 0, 0, 0},
      {{"L19", dtInt64, 19}, 0, 0, 0},
      {{"F52", dtDouble, 5, 2}, -999.99, 999.99, 5},
      {{"F0", dtDouble, 0}, 0, 0, 15},
      {{"F16", dtDouble, 16}, 0, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.name);
    // No rows are needed, because the limits come from the field descriptions and can be read as
    // soon as the dataset is open.
    auto ds = EditDataSet({c.spec}, {});
    ds->SetDataSetService(Create<TDataSetService>(ds.get()));
    ds->SetNumberRange(true);
    ds->Open();
    TField* field = ds->Fields()->Fields(0);
    double min = 0, max = 0;
    if (auto* i = dynamic_cast<TIntegerField*>(field)) {
      min = i->MinValue();
      max = i->MaxValue();
    } else if (auto* l = dynamic_cast<TLargeintField*>(field)) {
      // A double cannot hold eighteen nines exactly: both the limit and the expected value round
      // to 1e18, and so they compare equal.
      min = static_cast<double>(l->MinValue());
      max = static_cast<double>(l->MaxValue());
    } else if (auto* f = dynamic_cast<TFloatField*>(field)) {
      min = f->MinValue();
      max = f->MaxValue();
      EXPECT_EQ(f->Precision(), c.precision);
    } else {
      FAIL() << "unexpected field class";
    }
    EXPECT_DOUBLE_EQ(min, c.min);
    EXPECT_DOUBLE_EQ(max, c.max);
  }
}

TEST(MemDataSetEdit, AnOutOfRangeValueIsRefusedAndNothingIsWritten) {
  auto ds = EditDataSet({{"I3", dtInt32, 3}, {"I0", dtInt32, 0}}, {{Variant(5), Variant(6)}});
  ds->SetDataSetService(Create<TDataSetService>(ds.get()));
  ds->SetNumberRange(true);
  ds->Open();
  // A refused value raises on assignment and leaves the edit open with the old value. The Post
  // further down therefore succeeds, writing 5 for I3 together with the new I0.
  ds->Edit();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("I3")->SetAsInteger(1000); }),
            "1000 is not a valid value for field 'I3'. The allowed range is -999 to 999");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("I3")->SetAsInteger(-1000); }),
            "-1000 is not a valid value for field 'I3'. The allowed range is -999 to 999");
  // A precision nobody knows refuses nothing.
  ds->FieldByName("I0")->SetAsInteger(123456789);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("I3")->AsInteger(), 5);
  EXPECT_EQ(ds->FieldByName("I0")->AsInteger(), 123456789);
  ds->Edit();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("I3")->SetAsInteger(999999); }),
            "999999 is not a valid value for field 'I3'. The allowed range is -999 to 999");
  // This time nothing but a refused assignment came before the Post, and the row must come out
  // unchanged.
  ds->Post();
  EXPECT_EQ(ds->FieldByName("I3")->AsInteger(), 5);
}

}  // namespace halvoy::test
