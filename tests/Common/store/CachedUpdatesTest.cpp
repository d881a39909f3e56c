// Cached updates against a reference model (random operations, the apply handler answering
// from the same random sequence on both sides), the behaviours worth pinning, and clones.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Common/store/Blob.h"
#include "Common/store/MemData.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::OpenStore;

// The store under test with an apply handler whose answers come from a script. The memo M
// holds V as text, written the way the dataset edits a blob, so that every change also goes
// through the blob's rollback.
class CachedStore : public TObject {
 public:
  // Sets up three buffers: rec for the cursor, and newBuf and oldBuf, which the store fills with
  // the new and old version of a record before it calls the apply handler. The handler is bound to
  // this object, so the object must stay where it is while the store lives.
  CachedStore() {
    data = OpenStore({{"ID", dtInt32}, {"V", dtInt32}, {"M", dtMemo}});
    rec = data->AllocRecBuf();
    newBuf = data->AllocRecBuf();
    oldBuf = data->AllocRecBuf();
    data->SetCachedUpdates(true);
    data->SetCacheRecBuf(newBuf, oldBuf);
    data->OnApplyRecord = MakeMethod<&CachedStore::Apply>(this);
  }
  // The store goes first, while the two cache buffers it was given still exist. FreeRecBuf is
  // static and needs no store.
  ~CachedStore() override {
    data.reset();
    TData::FreeRecBuf(rec);
    TData::FreeRecBuf(newBuf);
    TData::FreeRecBuf(oldBuf);
  }

  // Reads an integer field from any buffer with this record layout, so the clone tests use it on
  // buffers that a clone has filled.
  Integer Field(Byte* buf, int index) {
    Integer value = 0;
    Word len = 0;
    bool blank = true;
    data->GetField(data->Fields()[index], buf, &value, len, false, blank);
    return value;
  }
  // Sets ID and V; the memo is written apart through PutMemo, and Visible reports a memo that has
  // fallen behind V.
  void Put(Byte* buf, Integer id, Integer v) {
    data->PutField(data->Fields()[0], buf, &id, 0, false);
    data->PutField(data->Fields()[1], buf, &v, 0, false);
  }
  std::string Memo(Byte* buf) { return data->GetBlob(data->Fields()[2], buf)->GetAsString(); }
  // Truncates before writing, as a write alone leaves the tail of a longer old text: 9 written
  // over 10 would read 90.
  void PutMemo(Byte* buf, Integer v) {
    const std::string text = std::to_string(v);
    data->TruncateBlob(data->Fields()[2], buf, 0, false);
    data->WriteBlob(data->Fields()[2], buf, 0, static_cast<Integer>(text.size()), text.data(), false);
  }
  // The order matters: InitRecord resets the buffer, CreateComplexFields gives it a blob, and only
  // then is there something for PutMemo to write to.
  void Append(Integer id, Integer v) {
    data->InitRecord(rec);
    data->CreateComplexFields(rec, true);
    Put(rec, id, v);
    PutMemo(rec, v);
    data->AppendRecord(rec);
  }
  // Scans from the start and leaves the found record both current in the store and in rec, which
  // the update, delete and revert calls rely on. Records hidden by a filter or a cached delete are
  // not found.
  bool MoveTo(Integer id) {
    data->SetToBegin();
    for (data->GetNextRecord(rec); !data->Eof(); data->GetNextRecord(rec))
      if (Field(rec, 0) == id) return true;
    return false;
  }
  // Changes the fields and the memo in rec, then posts. A failed ASSERT leaves only this method,
  // so the calling test carries on.
  void Update(Integer id, Integer v) {
    ASSERT_TRUE(MoveTo(id));
    Put(rec, id, v);
    PutMemo(rec, v);
    data->PostRecord(rec);
  }
  void Delete(Integer id) {
    ASSERT_TRUE(MoveTo(id));
    data->DeleteRecord();
  }
  // (id, value, status, result, old value) of the visible records in order; a memo that does
  // not hold its value as text shows after it.
  std::vector<std::string> Visible() {
    std::vector<std::string> rows;
    data->SetToBegin();
    for (data->GetNextRecord(rec); !data->Eof(); data->GetNextRecord(rec)) {
      data->GetOldRecord(oldBuf);
      std::string row = std::to_string(Field(rec, 0)) + "=" + std::to_string(Field(rec, 1)) + " s" +
                        std::to_string(data->GetUpdateStatus()) + " r" +
                        std::to_string(data->GetUpdateResult()) + " old" + std::to_string(Field(oldBuf, 1));
      // The model's rows have no memo part, so a memo out of step with its value makes the
      // comparison with the model fail.
      if (Memo(rec) != std::to_string(Field(rec, 1))) row += " memo " + Memo(rec);
      if (Memo(oldBuf) != std::to_string(Field(oldBuf, 1))) row += " old memo " + Memo(oldBuf);
      rows.push_back(row);
    }
    return rows;
  }

  // Logs each call as kind:id, such as 1:3 for the insert of record 3, then answers with the next
  // action from the script, or with applied once that is used up. An onApply hook takes over
  // completely: the script is not touched and the action stays as the store passed it in.
  void Apply(TUpdateKind kind, TUpdateAction& action, bool) {
    calls.push_back(std::to_string(kind) + ":" + std::to_string(Field(newBuf, 0)));
    if (onApply) {
      onApply();
      return;
    }
    action = script.empty() ? uaApplied : script.front();
    if (!script.empty()) script.erase(script.begin());
  }

  TOwned<test::TTestRecordSet> data;
  Byte* rec;
  Byte* newBuf;
  Byte* oldBuf;
  std::vector<TUpdateAction> script;
  std::vector<std::string> calls;
  std::function<void()> onApply;
};

// The reference model of the cache.
struct Model {
  struct Rec {
    Integer id;
    Integer value;
    // The value to go back to on cancel. After an apply it holds the applied value instead.
    std::optional<Integer> rollback;
    // The value from before the first apply, kept so that Restore can undo what the apply did to
    // rollback.
    std::optional<Integer> restore;
    TUpdateStatus status = usUnmodified;
    TUpdateAction result = uaNone;
  };
  std::vector<Rec> recs;
  std::vector<Integer> cache;  // ids in the order of their first change
  std::vector<std::string> calls;

  // The id must exist, since the search result is used unchecked. The reference points into recs
  // and dies with the next append or erase.
  Rec& Find(Integer id) {
    return *std::find_if(recs.begin(), recs.end(), [&](const Rec& r) { return r.id == id; });
  }
  void Uncache(Integer id) { cache.erase(std::find(cache.begin(), cache.end(), id)); }
  void Erase(Integer id) {
    recs.erase(std::find_if(recs.begin(), recs.end(), [&](const Rec& r) { return r.id == id; }));
  }

  void Append(Integer id, Integer v) {
    recs.push_back({id, v, std::nullopt, std::nullopt, usInserted, uaNone});
    cache.push_back(id);
  }
  // A record inserted and not yet applied stays an insert, just with new values. Any other becomes
  // modified and keeps its first old value: 10 changed to 11 and then 12 still rolls back to 10.
  // Clearing the result makes an applied record pending again.
  void Update(Integer id, Integer v) {
    Rec& r = Find(id);
    if (r.status == usUnmodified) cache.push_back(id);
    if (r.status != usInserted || r.result == uaApplied) {
      r.status = usModified;
      if (!r.rollback) r.rollback = r.value;
    }
    r.result = uaNone;
    r.value = v;
  }
  // A modified record first goes back to its old value, so that cancelling the delete shows that
  // value and not the edit. An insert that was never applied vanishes from both lists, as there is
  // nothing to delete elsewhere; one already applied becomes a delete to be applied.
  void Delete(Integer id) {
    Rec& r = Find(id);
    if (r.status == usUnmodified) cache.push_back(id);
    if (r.status == usModified) {
      r.value = *r.rollback;
      r.rollback.reset();
    }
    if (r.status == usInserted && r.result != uaApplied) {
      Uncache(id);
      Erase(id);
      return;
    }
    r.status = usDeleted;
    r.result = uaNone;
  }
  // Undoes one record's change for Cancel and RevertRecord, which look after the cache list
  // themselves. An insert is erased, applied or not, and r is dangling after that. A deleted
  // record needs its status reset only, since Delete has already put its value back.
  void Revert(Rec& r) {
    if (r.status == usInserted) {
      Erase(r.id);
      return;
    }
    if (r.status == usModified) {
      r.value = *r.rollback;
      r.rollback.reset();
    }
    r.status = usUnmodified;
    r.result = uaNone;
  }
  // Walks the cache by index, as a retry has to go back. The variable group is the index of the
  // first deferred entry still waiting for a result. Entries already applied, or of a kind outside
  // the mask, are passed over; bit 0 stands for modifications, bit 1 for inserts.
  void Apply(Byte mask, std::vector<TUpdateAction>& script) {
    std::size_t i = 0;
    std::optional<std::size_t> group;
    while (i < cache.size()) {
      Rec& r = Find(cache[i]);
      const TUpdateKind kind = r.status == usModified   ? ukModify
                               : r.status == usInserted ? ukInsert
                                                        : ukDelete;
      if (r.result == uaApplied || (mask & (1u << kind)) == 0) {
        ++i;
        continue;
      }
      calls.push_back(std::to_string(kind) + ":" + std::to_string(r.id));
      const TUpdateAction action = script.empty() ? uaApplied : script.front();
      if (!script.empty()) script.erase(script.begin());
      // Any answer but skip moves the rollback on to the current value, a failure included. With
      // 10 changed to 11, restore becomes 10 and rollback 11. A second attempt finds restore set
      // and leaves it, so the original 10 is not lost.
      if (kind == ukModify && action != uaSkip) {
        if (!r.restore) r.restore = r.rollback;
        r.rollback = r.value;
      }
      if (action == uaDeferred) {
        r.result = uaDeferred;
        if (!group) group = i;
        ++i;
        continue;
      }
      // The first answer that is not deferred decides for the whole waiting group. The check of
      // the result spares entries in between that the walk passed over.
      if (group)
        for (std::size_t k = *group; k < i; ++k)
          if (Find(cache[k]).result == uaDeferred) Find(cache[k]).result = action;
      r.result = action;
      // A retry goes back to the start of the group, or asks the same entry again when there is
      // none. Failing and aborting do not stop the walk: it moves on to the next entry.
      i = action == uaRetry ? group.value_or(i) : i + 1;
      group.reset();
    }
  }
  // Applies whatever is still pending, with all three kinds in the mask, and then settles the
  // applied entries. Those that failed or were skipped stay in the cache, in their order, with
  // their old values.
  void Commit(std::vector<TUpdateAction>& script) {
    bool pending = false;
    for (Integer id : cache) pending = pending || Find(id).result != uaApplied;
    if (pending) Apply(7, script);
    std::vector<Integer> kept;
    for (Integer id : cache) {
      Rec& r = Find(id);
      if (r.result != uaApplied) {
        kept.push_back(id);
        continue;
      }
      r.rollback.reset();
      r.restore.reset();
      // A delete has only hidden the record so far; here it really goes.
      if (r.status == usDeleted) {
        Erase(id);
      } else {
        r.status = usUnmodified;
        r.result = uaNone;
      }
    }
    cache = kept;
  }
  void Cancel() {
    for (Integer id : std::vector<Integer>(cache)) {
      Rec& r = Find(id);
      // Dropping restore first means that cancelling after an apply returns to the applied value,
      // not to the one before it.
      r.restore.reset();
      Revert(r);
    }
    cache.clear();
  }
  // A record without a cached change is left alone. The entry leaves the cache before Revert,
  // which may erase the record itself.
  void RevertRecord(Integer id) {
    if (std::find(cache.begin(), cache.end(), id) == cache.end()) return;
    Uncache(id);
    Rec& r = Find(id);
    r.restore.reset();
    Revert(r);
  }
  // Takes back the bookkeeping of an apply, not the edits: the original old value returns and
  // every cached entry is pending again. After 10 to 11 and an apply, the old value goes from 11
  // back to 10 while the record still shows 11.
  void Restore() {
    for (Integer id : cache) {
      Rec& r = Find(id);
      if (r.restore) {
        r.rollback = r.restore;
        r.restore.reset();
      }
      r.result = uaNone;
    }
  }
  // Writes rows in the format of CachedStore::Visible so that the two lists compare directly. A
  // record without a rollback shows its own value as the old one.
  std::vector<std::string> Visible() const {
    std::vector<std::string> rows;
    for (const Rec& r : recs) {
      if (r.status == usDeleted) continue;
      rows.push_back(std::to_string(r.id) + "=" + std::to_string(r.value) + " s" + std::to_string(r.status) +
                     " r" + std::to_string(r.result) + " old" + std::to_string(r.rollback.value_or(r.value)));
    }
    return rows;
  }
};

TEST(CachedUpdates, RandomOperationsFollowTheModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. The standard does not fix how the distribution maps the generator's
    // output, so one seed may lead to other operations with another standard library.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    CachedStore store;
    Model model;
    Integer nextId = 1;
    // Ids are drawn from the model, so a record picked for an update, delete or revert must be
    // visible in the store as well.
    auto visibleIds = [&] {
      std::vector<Integer> ids;
      for (const auto& r : model.recs)
        if (r.status != usDeleted) ids.push_back(r.id);
      return ids;
    };
    // Some committed rows to start from.
    for (int i = 0; i < 5; ++i) {
      store.Append(nextId, nextId * 10);
      model.Append(nextId, nextId * 10);
      ++nextId;
    }
    store.data->CommitUpdates();
    model.Commit(store.script);
    for (int step = 0; step < 150; ++step) {
      const std::vector<Integer> ids = visibleIds();
      // Out of ten draws two append, two update, one deletes, two apply, one commits, one cancels
      // or restores and one reverts. With no visible record the step becomes an append.
      const int op = pick(10);
      std::string what;
      if (op <= 1 || ids.empty()) {
        what = "append";
        const Integer v = pick(1000);
        store.Append(nextId, v);
        model.Append(nextId, v);
        ++nextId;
      } else if (op <= 3) {
        const Integer id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
        const Integer v = pick(1000);
        what = "update " + std::to_string(id);
        store.Update(id, v);
        model.Update(id, v);
      } else if (op == 4) {
        const Integer id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
        what = "delete " + std::to_string(id);
        store.Delete(id);
        model.Delete(id);
      } else if (op <= 6) {
        // From 1 to 7, so at least one kind is asked for.
        const Byte mask = static_cast<Byte>(1 + pick(7));
        std::vector<TUpdateAction> script;
        const TUpdateAction answers[] = {uaApplied, uaApplied, uaFail, uaSkip, uaDeferred, uaAbort};
        // Forty answers for each apply; should the walk need more, both sides fall back to
        // applied.
        for (int k = 0; k < 40; ++k) script.push_back(answers[pick(6)]);
        // A retry now and then, answered with applied afterwards.
        if (pick(3) == 0) script.insert(script.begin() + pick(5), uaRetry);
        what = "apply " + std::to_string(mask);
        // The store gets a copy, as both sides use up their script from the front and must start
        // from the same answers.
        store.script = script;
        model.calls.clear();
        store.calls.clear();
        store.data->ApplyUpdates(mask);
        model.Apply(mask, script);
        EXPECT_EQ(store.calls, model.calls) << "seed " << seed << " step " << step;
      } else if (op == 7) {
        what = "commit";
        // Answers left over from an earlier apply would otherwise be used by this commit, while
        // the model answers applied throughout.
        store.script.clear();
        std::vector<TUpdateAction> none;
        store.data->CommitUpdates();
        model.Commit(none);
      } else if (op == 8) {
        if (pick(3) == 0) {
          what = "cancel";
          store.data->CancelUpdates();
          model.Cancel();
        } else {
          what = "restore";
          store.data->RestoreUpdates();
          model.Restore();
        }
      } else {
        const Integer id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
        what = "revert " + std::to_string(id);
        // RevertRecord works on the current record, so the store has to stand on the right one
        // first.
        ASSERT_TRUE(store.MoveTo(id));
        store.data->RevertRecord();
        model.RevertRecord(id);
      }
      // Stops at the first difference, since every later step would only repeat it.
      ASSERT_EQ(store.Visible(), model.Visible()) << "seed " << seed << " step " << step << " after " << what;
      EXPECT_EQ(store.data->GetRecordCount(), static_cast<Integer>(model.Visible().size()));
      // Updates are pending while any cached entry is not applied. HasPendingChanges is narrower:
      // inserts do not count, so a lone new record gives true for the first and false for the
      // second.
      bool pending = false, changes = false;
      for (Integer id : model.cache) {
        const auto& r = model.Find(id);
        pending = pending || r.result != uaApplied;
        changes = changes || ((r.status == usModified || r.status == usDeleted) && r.result != uaApplied);
      }
      EXPECT_EQ(store.data->GetUpdatesPending(), pending) << "seed " << seed << " step " << step;
      EXPECT_EQ(store.data->HasPendingChanges(), changes) << "seed " << seed << " step " << step;
    }
  }
}

TEST(CachedUpdates, ModifyTwiceThenCancelRestoresTheRecord) {
  CachedStore store;
  // With cached updates off the append takes effect at once, so the record starts out unmodified.
  store.data->SetCachedUpdates(false);
  store.Append(1, 10);
  store.data->SetCachedUpdates(true);
  store.Update(1, 11);
  store.Update(1, 12);
  EXPECT_EQ(store.Visible(), std::vector<std::string>{"1=12 s1 r5 old10"});
  store.data->CancelUpdates();
  EXPECT_EQ(store.Visible(), std::vector<std::string>{"1=10 s0 r5 old10"});
  EXPECT_FALSE(store.data->GetUpdatesPending());
  // Switching cached updates off reverts what is pending.
  store.Update(1, 13);
  store.data->SetCachedUpdates(false);
  EXPECT_EQ(store.Visible(), std::vector<std::string>{"1=10 s0 r5 old10"});
}

TEST(CachedUpdates, InsertThenDeleteLeavesNothingToApply) {
  CachedStore store;
  store.Append(1, 10);
  store.Delete(1);
  // The insert was never applied, so the delete removes both the record and its cache entry, and
  // the apply below has nothing to call the handler for.
  EXPECT_TRUE(store.Visible().empty());
  EXPECT_FALSE(store.data->GetUpdatesPending());
  store.data->ApplyUpdates(7);
  EXPECT_TRUE(store.calls.empty());
}

TEST(CachedUpdates, DeferredAnswersJoinTheNextResult) {
  CachedStore store;
  for (Integer id = 1; id <= 4; ++id) store.Append(id, id);
  // Three entries wait, and the answer for the fourth settles all of them: every row shows result
  // 4.
  store.script = {uaDeferred, uaDeferred, uaDeferred, uaApplied};
  store.data->ApplyUpdates(7);
  EXPECT_EQ(store.Visible(), (std::vector<std::string>{"1=1 s2 r4 old1", "2=2 s2 r4 old2", "3=3 s2 r4 old3",
                                                       "4=4 s2 r4 old4"}));
  // A retry starts the group again at its first entry.
  CachedStore retry;
  for (Integer id = 1; id <= 4; ++id) retry.Append(id, id);
  retry.script = {uaDeferred, uaDeferred, uaDeferred, uaRetry};
  retry.data->ApplyUpdates(7);
  // The script ends with the retry, so the second round is answered with applied and the walk
  // comes to an end.
  EXPECT_EQ(retry.calls, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4", "1:1", "1:2", "1:3", "1:4"}));
}

TEST(CachedUpdates, ApplyThenRestoreAndCommit) {
  CachedStore store;
  store.data->SetCachedUpdates(false);
  store.Append(1, 10);
  store.Append(2, 20);
  store.data->SetCachedUpdates(true);
  store.Update(1, 11);
  store.Append(3, 30);
  // The mask is 1 shifted by the kind, so 2 picks the inserts. The update of record 1 comes first
  // in the cache but is passed over.
  store.data->ApplyUpdates(2);  // inserts only
  EXPECT_EQ(store.calls, std::vector<std::string>{"1:3"});
  store.data->ApplyUpdates(1);
  EXPECT_EQ(store.Visible()[0], "1=11 s1 r4 old11");  // the rollback holds the applied values
  store.data->RestoreUpdates();
  // The old value is 10 again and the result is cleared, while the record keeps its 11.
  EXPECT_EQ(store.Visible()[0], "1=11 s1 r5 old10");
  // After the restore nothing counts as applied, so the commit runs the handler again for records
  // 1 and 3 before it settles them.
  store.data->CommitUpdates();
  EXPECT_EQ(store.Visible(),
            (std::vector<std::string>{"1=11 s0 r5 old11", "2=20 s0 r5 old20", "3=30 s0 r5 old30"}));
  EXPECT_FALSE(store.data->GetUpdatesPending());
}

// A handler that empties the cache or closes the store: the walk stops without touching the
// freed entries (AddressSanitizer watches).
TEST(CachedUpdates, HandlerThatFreesTheCacheStopsTheWalk) {
  CachedStore store;
  for (Integer id = 1; id <= 3; ++id) store.Append(id, id);
  // Cancelling from inside the handler frees the list that ApplyUpdates is walking at that moment.
  // One call and no rows show that it noticed: the three inserts are gone.
  store.onApply = [&] { store.data->CancelUpdates(); };
  store.data->ApplyUpdates(7);
  EXPECT_EQ(store.calls.size(), 1u);
  EXPECT_TRUE(store.Visible().empty());

  CachedStore closing;
  for (Integer id = 1; id <= 3; ++id) closing.Append(id, id);
  closing.onApply = [&] { closing.data->Close(); };
  closing.data->ApplyUpdates(7);
  EXPECT_EQ(closing.calls.size(), 1u);
  EXPECT_FALSE(closing.data->Active());

  // Dropping the entry being applied moves the walk to the next one.
  CachedStore dropping;
  for (Integer id = 1; id <= 3; ++id) dropping.Append(id, id);
  dropping.onApply = [&] {
    // Reverts during the first call only, when the current record is the insert being applied. The
    // other two entries must still be visited, neither skipped nor called twice.
    if (dropping.calls.size() == 1) dropping.data->RevertRecord();
  };
  dropping.data->ApplyUpdates(7);
  EXPECT_EQ(dropping.calls, (std::vector<std::string>{"1:1", "1:2", "1:3"}));
  EXPECT_EQ(dropping.Visible().size(), 2u);
}

TEST(CachedUpdates, FailingHandlerLeavesItsRecordCurrent) {
  CachedStore store;
  for (Integer id = 1; id <= 3; ++id) store.Append(id, id);
  store.onApply = [&] {
    // The second call throws, and the exception has to come through ApplyUpdates to its caller.
    if (store.calls.size() == 2) throw Exception("server said no");
  };
  EXPECT_THROW(store.data->ApplyUpdates(7), Exception);
  // The buffer and the current record both still belong to record 2, so a caller that catches the
  // exception can tell which one failed.
  EXPECT_EQ(store.Field(store.newBuf, 0), 2);
  EXPECT_EQ(store.data->GetUpdateResult(), uaFail);
}

// A memo edited in cached mode, the way the dataset edits: a buffer holding references to the
// record's values, the blob written in it, then posted or cancelled.
struct BlobEdits {
  // The two records are appended with cached updates off, so they start unmodified, with memos 10
  // and 20 and nothing to roll back.
  BlobEdits() {
    store.data->SetCachedUpdates(false);
    store.Append(1, 10);
    store.Append(2, 20);
    store.data->SetCachedUpdates(true);
  }

  const TFieldDesc* Memo() { return store.data->Fields()[2]; }
  // Moves to the record and returns the blob that it holds itself. No reference is added, so the
  // caller must not release it.
  TBlob* Stored(Integer id) {
    EXPECT_TRUE(store.MoveTo(id));
    return store.data->GetBlob(Memo(), store.rec);
  }
  void Edit(Integer id, const std::string& text, bool post = true) {
    ASSERT_TRUE(store.MoveTo(id));
    Byte* edit = store.data->AllocRecBuf();
    store.data->GetRecord(edit);
    // The copied record refers to the same blobs as the stored one. The edit buffer takes
    // references of its own, which FreeComplexFields gives up at the end; without them that call
    // would release the record's.
    store.data->AddRefComplexFields(edit);
    store.data->TruncateBlob(Memo(), edit, 0, false);
    store.data->WriteBlob(Memo(), edit, 0, static_cast<Integer>(text.size()), text.data(), false);
    if (post)
      store.data->PostRecord(edit);
    else
      store.data->CancelRecord(edit);
    // The blob references live inside the buffer, so they are released before its memory goes,
    // whether the edit was posted or cancelled.
    store.data->FreeComplexFields(edit, true);
    TData::FreeRecBuf(edit);
  }
  // The memo of the record and of its old version.
  std::pair<std::string, std::string> Contents(Integer id) {
    EXPECT_TRUE(store.MoveTo(id));
    store.data->GetOldRecord(store.oldBuf);
    return {store.Memo(store.rec), store.Memo(store.oldBuf)};
  }

  CachedStore store;
};

using Memos = std::pair<std::string, std::string>;

TEST(CachedUpdates, BlobEditKeepsTheOldContentUntilTheCacheIsSettled) {
  struct Case {
    const char* name;
    std::function<void(TMemData&)> settle;
    Memos after;
    TUpdateStatus status;
  };
  const Case cases[] = {
      {"cancel", [](TMemData& d) { d.CancelUpdates(); }, {"10", "10"}, usUnmodified},
      {"revert", [](TMemData& d) { d.RevertRecord(); }, {"10", "10"}, usUnmodified},
      {"switch off", [](TMemData& d) { d.SetCachedUpdates(false); }, {"10", "10"}, usUnmodified},
      {"commit", [](TMemData& d) { d.CommitUpdates(); }, {"new", "new"}, usUnmodified},
      {"apply, commit, cancel",
       [](TMemData& d) {
         d.ApplyUpdates(7);
         // The commit settles the edit, so the cancel after it finds nothing to undo.
         d.CommitUpdates();
         d.CancelUpdates();
       },
       {"new", "new"},
       usUnmodified},
      // The rollback holds the applied values: cancelling goes back to them.
      {"apply, cancel",
       [](TMemData& d) {
         d.ApplyUpdates(7);
         d.CancelUpdates();
       },
       {"new", "new"},
       usUnmodified},
      {"apply, restore",
       [](TMemData& d) {
         d.ApplyUpdates(7);
         // The edit stays in the record, but its old content is 10 again and the record counts as
         // modified once more.
         d.RestoreUpdates();
       },
       {"new", "10"},
       usModified},
      {"apply, restore, cancel",
       [](TMemData& d) {
         d.ApplyUpdates(7);
         d.RestoreUpdates();
         // With the restore in between, the cancel reaches the content from before the edit, not
         // the applied one as in the case without it.
         d.CancelUpdates();
       },
       {"10", "10"},
       usUnmodified},
      {"delete, cancel",
       [](TMemData& d) {
         // The delete drops the edit and the cancel brings the record back, so the memo is 10 and
         // not the edited text.
         d.DeleteRecord();
         d.CancelUpdates();
       },
       {"10", "10"},
       usUnmodified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobEdits t;
    // Taken before the edit, to check afterwards that the record still holds this very object and
    // not a replacement.
    TBlob* blob = t.Stored(1);
    t.Edit(1, "new");
    EXPECT_EQ(t.Contents(1), (Memos{"new", "10"}));
    c.settle(*t.store.data);  // on record 1, current since Contents
    EXPECT_EQ(t.Contents(1), c.after);
    EXPECT_EQ(t.store.data->GetUpdateStatus(), c.status);
    // The record keeps its blob object, held once: the rollback, when there is one, has its own
    // or none.
    EXPECT_EQ(t.Stored(1), blob);
    // A reference left behind by the edit buffer or by the rollback would show here as a count
    // above one.
    EXPECT_EQ(blob->RefCount(), 1);
    EXPECT_FALSE(blob->CanRollback());
    EXPECT_EQ(t.Contents(2), (Memos{"20", "20"}));
  }
}

TEST(CachedUpdates, BlobLaterAndCancelledEditsKeepTheFirstOldContent) {
  BlobEdits t;
  // Another field changed first: the rollback shares the memo until the memo is edited.
  ASSERT_TRUE(t.store.MoveTo(1));
  // Only V changes; the ID is written with the value it already has and the memo is left alone.
  t.store.Put(t.store.rec, 1, 11);
  t.store.data->UpdateRecord(t.store.rec);
  t.Edit(1, "first");
  t.Edit(1, "second");
  // Written into the shared blob and then cancelled: the content must go back to the last posted
  // text, not to the first old one.
  t.Edit(1, "dropped", false);
  EXPECT_EQ(t.Contents(1), (Memos{"second", "10"}));
  // The apply handler sees the new and the old content in distinct blobs.
  Memos seen;
  // Read inside the handler, while the two buffers hold this record's versions.
  t.store.onApply = [&] { seen = {t.store.Memo(t.store.newBuf), t.store.Memo(t.store.oldBuf)}; };
  t.store.data->ApplyUpdates(1);
  EXPECT_EQ(seen, (Memos{"second", "10"}));
  t.store.onApply = nullptr;
  t.store.data->RestoreUpdates();
  // Edited after apply and restore: the old content has to remain 10, not become the applied text.
  t.Edit(1, "third");
  EXPECT_EQ(t.Contents(1), (Memos{"third", "10"}));
  t.store.data->CancelUpdates();
  EXPECT_EQ(t.Contents(1), (Memos{"10", "10"}));
  EXPECT_EQ(t.Stored(1)->RefCount(), 1);
}

TEST(Clone, SharesTheRecordsWithItsOwnCursor) {
  CachedStore source;
  source.data->SetCachedUpdates(false);
  for (Integer id = 1; id <= 5; ++id) source.Append(id, id * 10);
  auto clone = MakeOwned<test::TTestRecordSet>();
  // Attaching is enough: the clone is active and sees the records without being opened itself.
  clone->AttachToSource(source.data.get());
  EXPECT_TRUE(clone->Active());
  EXPECT_TRUE(clone->HasSourceData());
  EXPECT_EQ(clone->GetRecordCount(), 5);
  Byte* rec = source.data->AllocRecBuf();
  clone->SetToBegin();
  clone->GetNextRecord(rec);
  clone->GetNextRecord(rec);
  EXPECT_EQ(source.Field(rec, 0), 2);
  // Moving the source to record 4 must leave the clone on its second record.
  ASSERT_TRUE(source.MoveTo(4));
  EXPECT_EQ(clone->GetRecordNo(), 2);
  source.Append(6, 60);
  EXPECT_EQ(clone->GetRecordCount(), 6);
  TData::FreeRecBuf(rec);
  // Closing the source closes its clones.
  source.data->Close();
  EXPECT_FALSE(clone->Active());
  EXPECT_FALSE(clone->HasSourceData());
}

// A clone's close handler that leaves it open, as a dataset busy elsewhere may.
struct TKeepOpen : TObject {
  int calls = 0;
  // Counts the calls and does nothing else, so whatever happens to the clone afterwards is the
  // work of the stores.
  void Closed() { ++calls; }
};

// Whichever of a source and its clone goes first, what is left stays whole: the clone frees
// nothing of the source's, the record-number cache it builds included, and a source that goes
// first lets go of every clone still attached, open or not (AddressSanitizer watches).
TEST(Clone, EitherSideMayGoFirst) {
  enum class Source { kOpen, kNeverOpened, kClosed, kCloneKeptOpen, kClosedUnderKeptOpenClone };
  struct Case {
    const char* name;
    bool cloneFirst;
    Source source;
  };
  const Case cases[] = {
      {"clone first", true, Source::kOpen},
      {"source first", false, Source::kOpen},
      {"source never opened goes first", false, Source::kNeverOpened},
      {"source closed before the clone came goes first", false, Source::kClosed},
      {"source first, the clone's close handler keeps it open", false, Source::kCloneKeptOpen},
      {"source closed, then first; the clone's close handler keeps it open", false,
       Source::kClosedUnderKeptOpenClone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedStore source;
    source.data->SetCachedUpdates(false);
    for (Integer id = 1; id <= 3; ++id) source.Append(id, id * 10);
    // Replaces the filled store with a new one that has no fields or records yet.
    if (c.source == Source::kNeverOpened) source.data = MakeOwned<test::TTestRecordSet>();
    if (c.source == Source::kClosed) source.data->Close();
    // Declared before the clone so that it outlives it, as the clone's close handler points here.
    TKeepOpen keepOpen;
    auto clone = MakeOwned<test::TTestRecordSet>();
    const bool keptOpen = c.source == Source::kCloneKeptOpen || c.source == Source::kClosedUnderKeptOpenClone;
    if (keptOpen) clone->OnClose = MakeMethod<&TKeepOpen::Closed>(&keepOpen);
    clone->AttachToSource(source.data.get());
    if (c.source == Source::kOpen || keptOpen) {
      // Makes the clone build its record numbers over the source's records, so there is something
      // that could be freed twice or left dangling.
      EXPECT_EQ(clone->BuildRecordNoCache(), 3);
      clone->SetRecordNo(2);
      EXPECT_EQ(clone->GetRecordNo(), 2);
    }
    if (c.cloneFirst) {
      clone.reset();
      // Numbers, an append and a memo are tried on the source after the clone is gone, to show
      // that it took none of these with it.
      source.data->SetRecordNo(3);
      EXPECT_EQ(source.data->GetRecordNo(), 3);
      source.Append(4, 40);
      EXPECT_EQ(source.data->BuildRecordNoCache(), 4);
      EXPECT_TRUE(source.MoveTo(2));
      EXPECT_EQ(source.Memo(source.rec), "20");
    } else {
      if (c.source == Source::kClosedUnderKeptOpenClone) {
        // Closing frees the records: the clone cannot stay on them, whatever its handler did.
        source.data->Close();
        EXPECT_FALSE(clone->Active());
        EXPECT_FALSE(clone->HasSourceData());
      }
      source.data.reset();
      // One call even where the source was closed before it was destroyed: the clone had let go by
      // then and is not closed again.
      EXPECT_EQ(keepOpen.calls, keptOpen ? 1 : 0);
      EXPECT_FALSE(clone->Active());
      EXPECT_FALSE(clone->HasSourceData());
      // The fields came from the source, so none may be left once it is gone.
      EXPECT_EQ(clone->Fields().Count(), 0);
      // What is left is a closed store of its own.
      clone->Close();
      EXPECT_EQ(clone->GetRecordCount(), 0);
    }
  }
}

// Every path by which the source frees items leaves its clones on live items only: their ends,
// and a record of their own that went, are synchronised (AddressSanitizer watches).
TEST(Clone, FollowsEveryChangeOfTheSourcesList) {
  struct Case {
    const char* name;
    std::vector<Integer> fetched;  // before cached updates are switched on
    std::function<void(CachedStore&)> change;
    std::vector<Integer> ids;
  };
  const Case cases[] = {
      {"the only record deleted",
       {1},
       [](CachedStore& s) {
         // With cached updates off the delete frees the item at once. In the next case it only
         // hides the record, and the commit is what frees it.
         s.data->SetCachedUpdates(false);
         s.Delete(1);
       },
       {}},
      {"a deleted first record committed",
       {1, 2},
       [](CachedStore& s) {
         s.Delete(1);
         s.data->CommitUpdates();
       },
       {2}},
      {"an inserted first record reverted",
       {},
       [](CachedStore& s) {
         s.Append(1, 10);
         s.Append(2, 20);
         ASSERT_TRUE(s.MoveTo(1));
         // Reverting an insert that was never applied frees its item, here the first of the list.
         s.data->RevertRecord();
       },
       {2}},
      {"every insert cancelled",
       {},
       [](CachedStore& s) {
         s.Append(1, 10);
         s.data->CancelUpdates();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedStore source;
    source.data->SetCachedUpdates(false);
    for (Integer id : c.fetched) source.Append(id, id * 10);
    source.data->SetCachedUpdates(true);
    auto clone = MakeOwned<test::TTestRecordSet>();
    clone->AttachToSource(source.data.get());
    Byte* rec = source.data->AllocRecBuf();
    auto cloneIds = [&] {
      std::vector<Integer> ids;
      clone->SetToBegin();
      for (clone->GetNextRecord(rec); !clone->Eof(); clone->GetNextRecord(rec))
        ids.push_back(source.Field(rec, 0));
      return ids;
    };
    // The clone stands on the source's first record, and then on its first item again.
    clone->SetToBegin();
    clone->GetNextRecord(rec);
    c.change(source);
    // Never on an item the source freed: freed slots stay in their block, unseen by the sanitizer.
    const TItemHeader* current = clone->CurrentItem();
    bool live = current == nullptr;
    for (const TItemHeader* p = source.data->FirstItem(); p != nullptr && !live; p = p->Next)
      live = p == current;
    EXPECT_TRUE(live);
    // Moving on from wherever the change left the clone must work before cloneIds starts again
    // from the beginning.
    clone->GetNextRecord(rec);
    EXPECT_EQ(cloneIds(), c.ids);
    EXPECT_EQ(clone->GetRecordCount(), static_cast<Integer>(c.ids.size()));
    TData::FreeRecBuf(rec);
  }
}

// A clone numbers the shared records as its source does after every way the list grows or
// shrinks at its end: appends after records a filter or a cached delete hides, deleted items
// taken again by later appends, records inserted before the first (numbers shifted by an offset).
TEST(Clone, NumbersTheRecordsAsTheSourceChangesThem) {
  struct Case {
    const char* name;
    bool cached;
    const char* filter;
    std::function<void(CachedStore&)> change;
    std::vector<Integer> ids;
  };
  // Makes the first record current and then reuses the buffer for the new one, which InsertRecord
  // puts before it. Inserting 100 and then 101 in front of 1 gives 101, 100, 1.
  const auto insertFirst = [](CachedStore& s, Integer id) {
    s.data->SetToBegin();
    s.data->GetNextRecord(s.rec);
    s.data->InitRecord(s.rec);
    s.data->CreateComplexFields(s.rec, true);
    s.Put(s.rec, id, id * 10);
    s.PutMemo(s.rec, id * 10);
    s.data->InsertRecord(s.rec);
  };
  const Case cases[] = {
      {"appends after records the filter hides",
       false,
       "ID > 0",
       [](CachedStore& s) {
         for (Integer id : {1, -1, 2, -2, -3, 3}) s.Append(id, id * 10);
       },
       {1, 2, 3}},
      {"appends after a delete the cache hides",
       true,
       "",
       [](CachedStore& s) {
         s.Append(1, 10);
         s.Append(2, 20);
         s.Delete(2);
         s.Append(3, 30);
         s.Delete(3);
         s.Append(4, 40);
       },
       {1, 4}},
      {"deleted items taken again by appends",
       false,
       "",
       [](CachedStore& s) {
         // Deleting 2 and 5 leaves 1, 3, 4; with 6 added and 1 deleted it is 3, 4, 6, and 7 and 8
         // follow. New records must come last in the order even where they take the place of freed
         // ones.
         for (Integer id = 1; id <= 5; ++id) s.Append(id, id * 10);
         s.Delete(2);
         s.Delete(5);
         s.Append(6, 60);
         s.Delete(1);
         s.Append(7, 70);
         s.Append(8, 80);
       },
       {3, 4, 6, 7, 8}},
      {"inserts before the first, then appends after hidden records",
       false,
       "ID > 0",
       [&](CachedStore& s) {
         s.Append(1, 10);
         s.Append(-1, -10);
         insertFirst(s, 100);
         insertFirst(s, 101);
         s.Append(-2, -20);
         s.Append(2, 20);
       },
       {101, 100, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedStore source;
    source.data->SetCachedUpdates(c.cached);
    if (*c.filter != 0) {
      // The filter is set on the source alone, yet the same ids are expected from both sides.
      source.data->SetFilterText(c.filter);
      source.data->FilterUpdated();
    }
    auto clone = MakeOwned<test::TTestRecordSet>();
    clone->AttachToSource(source.data.get());
    // Runs after the clone is attached, so the clone has to follow the changes instead of finding
    // them done.
    c.change(source);
    const auto size = static_cast<Integer>(c.ids.size());
    // The same checks run through the common base for both, the source first. Either can fill
    // source.rec, as they share one record layout.
    for (TData* side : {static_cast<TData*>(source.data.get()), static_cast<TData*>(clone.get())}) {
      SCOPED_TRACE(side == clone.get() ? "clone" : "source");
      EXPECT_EQ(side->GetRecordCount(), size);
      std::vector<Integer> walked;
      side->SetToBegin();
      for (side->GetNextRecord(source.rec); !side->Eof(); side->GetNextRecord(source.rec)) {
        walked.push_back(source.Field(source.rec, 0));
        // Numbers start at 1 and count visible records only, so they match the position in the
        // walk.
        EXPECT_EQ(side->GetRecordNo(), static_cast<Integer>(walked.size()));
      }
      EXPECT_EQ(walked, c.ids);
      // Goes from the last number to the first, so each record is reached by its number and not by
      // stepping forward.
      for (Integer no = size; no >= 1; --no) {
        side->SetRecordNo(no);
        side->GetRecord(source.rec);
        EXPECT_EQ(source.Field(source.rec, 0), c.ids[static_cast<std::size_t>(no - 1)]);
      }
    }
  }
}

}  // namespace
}  // namespace halvoy
