/*
 * Runs the server record set over a fake provider that serves rows from memory in blocks, and
 * checks when blocks are read, how their items are linked, and what remains after a failed,
 * cancelled or lost read. A typical test builds a closed set with MakeRecordSet, adjusts the
 * fake's knobs, opens it, and then fetches or walks. ListedIds looks at the linked items as they
 * are, WalkedIds moves the cursor and so makes the set fetch, and the fake's Reads has one entry
 * for a block asked from the server. Settings such as unidirectional reading or fetch-all are made
 * before Open, since they decide how much the open reads. Later tests turn to field values:
 * converters, changed indicators and texts written in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/DalTypes.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/store/DalCompare.h"
#include "Common/types/DalDataTypeMap.h"
#include "Common/types/DataConverters.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/AssertionOf.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::AssertionOf;
using test::RaisedMessage;
using test::TFakeRecordSet;
using test::TRecBuf;

// A record set over rows 1..count (ID, and NAME "row <ID>"), fetchRows rows to a block.
template <class Set = TFakeRecordSet>
TOwned<Set> MakeRecordSet(Integer count, Integer fetchRows, bool fetchAll) {
  TOwned<Set> recordSet = MakeOwned<Set>();
  recordSet->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
  for (Integer i = 1; i <= count; ++i) recordSet->Rows.push_back({i, "row " + IntToStr(i)});
  // The set is returned closed, so a test can still change its settings or the fake's behaviour
  // before the first read.
  recordSet->SetProp(prFetchRows, fetchRows);
  recordSet->SetProp(prFetchAll, fetchAll);
  recordSet->SetSQL("select * from t");
  return recordSet;
}

// Reads from the item's own record, so the cursor does not move and no block is fetched.
Integer IdOf(TFakeRecordSet& recordSet, TItemHeader* item) {
  return VarToInteger(recordSet.GetFieldAsVariant(recordSet.Fields().GetItem(0), ItemRecord(item)));
}

// The IDs in list order; checks on the way that the list is consistently linked both ways and
// numbered 1, 2, ... in that order.
std::vector<Integer> ListedIds(TFakeRecordSet& recordSet) {
  // Follows the raw links and fetches nothing, so the answer covers only the rows held at this
  // moment.
  std::vector<Integer> ids;
  TItemHeader* prev = nullptr;
  for (TItemHeader* item = recordSet.FirstItem(); item != nullptr; item = item->Next) {
    EXPECT_EQ(item->Prev, prev);
    EXPECT_EQ(item->Flag, kItemUsed);
    // The ID has not been pushed yet, so the expected number is one more than the IDs so far: 1
    // for the first item.
    EXPECT_EQ(item->Order, static_cast<Integer>(ids.size()) + 1);
    ids.push_back(IdOf(recordSet, item));
    prev = item;
  }
  // For an empty list prev is still null, and the last item has to be null as well.
  EXPECT_EQ(recordSet.LastItem(), prev);
  return ids;
}

// Both ends are included; a range such as 1 to 0 is empty, which the cases without rows use.
std::vector<Integer> Range(Integer from, Integer to) {
  std::vector<Integer> ids;
  for (Integer i = from; i <= to; ++i) ids.push_back(i);
  return ids;
}

// The IDs met walking with the cursor from the start to the end.
std::vector<Integer> WalkedIds(TFakeRecordSet& recordSet) {
  std::vector<Integer> ids;
  TRecBuf buf(recordSet);
  recordSet.SetToBegin();
  // SetToBegin stands before the first row, so a row is asked for before the end is tested. The
  // walk fetches further blocks when it needs them and leaves the cursor at the end.
  for (recordSet.GetNextRecord(buf); !recordSet.GetEOF(); recordSet.GetNextRecord(buf)) {
    ids.push_back(VarToInteger(recordSet.GetFieldAsVariant(recordSet.Fields().GetItem(0), buf)));
  }
  return ids;
}

// ---- Properties ----------------------------------------------------------------------------------

TEST(DalRecordSet, FetchAllFollowsUniDirectionalAndTheLock) {
  // Fetch-all depends on two other settings. Unidirectional reading turns it off and keeps it off,
  // and leaving that mode does not bring it back by itself. The lock freezes the value it finds,
  // on or off, until it is lifted. The order of the steps in a case is therefore part of the case.
  struct Step {
    Integer prop;
    bool value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool fetchAll;
  };
  const Case cases[] = {
      {"set", {{prFetchAll, true}}, true},
      {"uni-directional turns it off", {{prFetchAll, true}, {prUniDirectional, true}}, false},
      {"and keeps it off", {{prUniDirectional, true}, {prFetchAll, true}}, false},
      {"back to scrollable", {{prUniDirectional, true}, {prUniDirectional, false}, {prFetchAll, true}}, true},
      {"locked on", {{prFetchAll, true}, {prLockFetchAll, true}, {prFetchAll, false}}, true},
      {"locked off", {{prLockFetchAll, true}, {prFetchAll, true}}, false},
      {"unlocked", {{prLockFetchAll, true}, {prLockFetchAll, false}, {prFetchAll, true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
    // SetProp answers true even when the new value has no effect, because the property is known;
    // only reading it back shows whether it took.
    for (const Step& step : c.steps) EXPECT_TRUE(recordSet->SetProp(step.prop, step.value));
    Variant value;
    EXPECT_TRUE(recordSet->GetProp(prFetchAll, value));
    EXPECT_EQ(VarToBoolean(value), c.fetchAll);
    EXPECT_EQ(recordSet->GetFetchAll(), c.fetchAll);
  }
}

TEST(DalRecordSet, PropertiesReadBackWhatWasSetAndRefuseUnknownIds) {
  struct Case {
    Integer prop;
    Variant value;
  };
  const Case readable[] = {
      {prFetchAll, true},          {prRecordSetReadOnly, true}, {prExtendedFieldsInfo, true},
      {prDefaultValues, true},     {prFieldOrigins, 2},         {prFullRefresh, true},
      {prSetFieldsReadOnly, true}, {prKeyFields, "ID;NAME"},    {prInsertAllSetFields, true},
  };
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  for (const Case& c : readable) {
    SCOPED_TRACE(c.prop);
    EXPECT_TRUE(recordSet->SetProp(c.prop, c.value));
    Variant value;
    EXPECT_TRUE(recordSet->GetProp(c.prop, value));
    EXPECT_EQ(VarToStr(value), VarToStr(c.value));
  }
  // Settings the record set takes but never answers.
  for (Integer prop :
       {prUniDirectional, prFetchRows, prLongStrings, prFlatBuffers, prLockFetchAll, prRefreshOption,
        prEncryptedFields, prUpdatingTable, prPrefetchedFields, prLiveBlock}) {
    SCOPED_TRACE(prop);
    // The same false goes to numbers, texts and flags alike, as only the acceptance of the
    // property counts here. GetProp then raises an assertion whose text is the property number.
    EXPECT_TRUE(recordSet->SetProp(prop, Variant(false)));
    Variant value;
    EXPECT_EQ(AssertionOf([&] { recordSet->GetProp(prop, value); }), IntToStr(prop));
  }
  // Numbers the record set does not know are refused on setting too, with the number as the text.
  EXPECT_EQ(AssertionOf([&] { recordSet->SetProp(1001, 1); }), "1001");
  EXPECT_EQ(AssertionOf([&] { recordSet->SetProp(13, 1); }), "13");

  // The dataset sets its options once, when it binds the record set: a close keeps them.
  TOwned<TFakeRecordSet> reopened = MakeRecordSet(3, 4, true);
  reopened->SetProp(prExtendedFieldsInfo, true);
  reopened->Open();
  reopened->Close();
  Variant extended;
  reopened->GetProp(prExtendedFieldsInfo, extended);
  EXPECT_TRUE(VarToBoolean(extended));

  // GetProp does not answer these three, so their values are checked through their own getters.
  recordSet->SetProp(prFetchRows, 7);
  recordSet->SetProp(prUpdatingTable, "t");
  recordSet->SetProp(prEncryptedFields, "NAME");
  EXPECT_EQ(recordSet->FetchRows(), 7);
  EXPECT_EQ(recordSet->UpdatingTable(), "t");
  EXPECT_EQ(recordSet->EncryptedFields(), "NAME");
}

// ---- Opening and block linking -------------------------------------------------------------------

TEST(DalRecordSet, BlocksLinkIntoOneListInFetchOrder) {
  // With 5 rows by 4 the reads bring 4 rows, 1 row and none: three reads, but only two blocks,
  // since the block of the empty read is not kept. Without fetch-all the open stops after one
  // read.
  struct Case {
    Integer rows;
    Integer fetchRows;
    bool fetchAll;
    std::vector<Integer> reads;  // block capacity of every read of the open
    Integer listed;
    Integer blocks;
  };
  // The fake server says the result is complete only when a read finds nothing more, as a
  // server that streams its rows does: a full last block needs one more, empty read.
  const Case cases[] = {
      {0, 4, true, {4}, 0, 0},          {3, 4, true, {4, 4}, 3, 1},       {4, 4, true, {4, 4}, 4, 1},
      {5, 4, true, {4, 4, 4}, 5, 2},    {9, 4, true, {4, 4, 4, 4}, 9, 3}, {1, 1, true, {1, 1}, 1, 1},
      {3, 1, true, {1, 1, 1, 1}, 3, 3}, {9, 4, false, {4}, 4, 1},         {0, 4, false, {4}, 0, 0},
      {2, 4, false, {4}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows by " << c.fetchRows << (c.fetchAll ? " all" : ""));
    TOwned<TFakeRecordSet> recordSet = MakeRecordSet(c.rows, c.fetchRows, c.fetchAll);
    recordSet->CompleteWithLastRow = false;
    recordSet->Open();
    EXPECT_EQ(recordSet->Reads, c.reads);
    EXPECT_EQ(ListedIds(*recordSet), Range(1, c.listed));
    EXPECT_EQ(recordSet->GetRecordCount(), c.listed);
    EXPECT_EQ(recordSet->RowsFetched(), c.listed);
    EXPECT_EQ(recordSet->BlockMan().BlockCount(), c.blocks);
    // Without fetch-all the cursor is done only when the very first read finds nothing. Two rows
    // in a block of four do not end the result, because the server has not said so.
    EXPECT_EQ(recordSet->IsCursorDone(), c.fetchAll || c.rows == 0);
  }
}

// A short block alone must not be taken for the end, as a server may send fewer rows than asked
// while more are to come. Of 10 rows served as 4, 2 and 1, the fourth read brings the other 3
// along with the end.
TEST(DalRecordSet, AShortBlockEndsTheCountOnlyWhenTheServerIsDone) {
  struct Case {
    const char* name;
    Integer rows;
    std::vector<Integer> served;
    bool completeWithLastRow;
    std::vector<Integer> reads;
    bool shortBlockSeen;
  };
  const Case cases[] = {
      {"the last block is short", 6, {}, true, {4, 4}, true},
      {"the server holds rows back", 10, {4, 2, 1}, true, {4, 4, 4, 4}, true},
      {"every block short", 5, {1, 1, 1, 1, 1}, true, {4, 4, 4, 4, 4}, true},
      {"done only on an empty read", 6, {}, false, {4, 4, 4}, false},
      {"held back, done on an empty read", 7, {3, 3}, false, {4, 4, 4, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TFakeRecordSet> recordSet = MakeRecordSet(c.rows, 4, true);
    recordSet->ServedPerRead = c.served;
    recordSet->CompleteWithLastRow = c.completeWithLastRow;
    recordSet->Open();
    EXPECT_EQ(recordSet->Reads, c.reads);
    EXPECT_EQ(ListedIds(*recordSet), Range(1, c.rows));
    EXPECT_EQ(recordSet->GetRecordCount(), c.rows);
    EXPECT_EQ(recordSet->RowsFetched(), c.rows);
    // Stays false where the result ends on an empty read, although 7 rows served as 3, 3 and 1
    // came in short blocks; it is true where the server reports the end with rows in a block that
    // is not full.
    EXPECT_EQ(recordSet->ShortBlockSeen(), c.shortBlockSeen);
    EXPECT_TRUE(recordSet->IsCursorDone());
    // The unused items of short blocks serve inserts later; none is left half linked.
    for (TItemHeader* item = recordSet->BlockMan().FirstFree(); item != nullptr; item = item->Next) {
      EXPECT_EQ(item->Flag, kItemFree);
    }
  }
}

// A short block's items past its rows go to the free list as they are: a row inserted later takes
// one and sets it up whole, whatever its header held.
TEST(DalRecordSet, ARowInsertedAfterAShortBlockTakesAnUnusedItemSetUp) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(3, 4, true);
  // Three rows in a block of four leave one item over, the one expected at the head of the free
  // list.
  recordSet->Open();
  TItemHeader* unused = recordSet->BlockMan().FirstFree();
  ASSERT_NE(unused, nullptr);
  EXPECT_EQ(unused->Block, recordSet->FirstItem()->Block);
  // The header is filled with values that would do harm if they stayed: a deleted status, a failed
  // update, a filter that hides the row and a wrong order number. Setting the item up has to
  // overwrite them.
  unused->Rollback = unused;
  unused->Status = usDeleted;
  unused->UpdateResult = uaFail;
  unused->FilterResult = fsOmitted;
  unused->Order = 77;
  // With cached updates the new row stays in the set with the status inserted, which can then be
  // read from its item.
  recordSet->SetCachedUpdates(true);
  TRecBuf newBuf(*recordSet);
  TRecBuf oldBuf(*recordSet);
  recordSet->SetCacheRecBuf(newBuf, oldBuf);
  TRecBuf buf(*recordSet);
  recordSet->InitRecord(buf);
  recordSet->SetFieldAsVariant(recordSet->Fields().GetItem(0), buf, 9);
  recordSet->AppendRecord(buf);
  TItemHeader* inserted = recordSet->LastItem();
  // The row takes the unused item itself, so no new block is needed.
  EXPECT_EQ(inserted, unused);
  EXPECT_EQ(inserted->Flag, kItemUsed);
  EXPECT_EQ(inserted->Rollback, nullptr);
  EXPECT_EQ(inserted->Status, usInserted);
  EXPECT_EQ(inserted->UpdateResult, uaNone);
  EXPECT_NE(inserted->FilterResult, fsOmitted);
  // The helper also checks the order numbers, so the 77 must have become 4. The walk after it
  // shows that the filter result no longer hides the row.
  EXPECT_EQ(ListedIds(*recordSet), (std::vector<Integer>{1, 2, 3, 9}));
  EXPECT_EQ(WalkedIds(*recordSet), (std::vector<Integer>{1, 2, 3, 9}));
  EXPECT_EQ(recordSet->GetRecordCount(), 4);
}

// Without fetch-all the open reads one block, and the cursor fetches the next one when it steps
// past the last row held. IDs run from 1 without gaps, so they double as the expected record
// numbers.
TEST(DalRecordSet, NavigationFetchesTheNextBlockOnDemand) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  recordSet->Open();
  ASSERT_EQ(recordSet->Reads.size(), 1u);
  TRecBuf buf(*recordSet);
  const TFieldDesc* id = recordSet->Fields().GetItem(0);
  std::vector<Integer> seen;
  std::vector<std::size_t> readsWhenSeen;
  recordSet->SetToBegin();
  for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
    seen.push_back(VarToInteger(recordSet->GetFieldAsVariant(id, buf)));
    readsWhenSeen.push_back(recordSet->Reads.size());
    EXPECT_EQ(recordSet->GetRecordNo(), seen.back());
  }
  EXPECT_EQ(seen, Range(1, 10));
  // Each block is read when the walk runs past the rows before it, not earlier.
  EXPECT_EQ(readsWhenSeen, (std::vector<std::size_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3}));
  EXPECT_EQ(recordSet->GetRecordCount(), 10);
  EXPECT_TRUE(recordSet->IsCursorDone());
  EXPECT_EQ(ListedIds(*recordSet), Range(1, 10));

  // A set that can fetch back holds one block at a time; walking on past a block must not go on
  // from the rows it has just let go.
  class TFetchBackRecordSet : public TFakeRecordSet {
   public:
    bool CanFetchBack() override { return true; }
  };
  TOwned<TFetchBackRecordSet> backward = MakeOwned<TFetchBackRecordSet>();
  backward->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
  for (Integer i = 1; i <= 10; ++i) backward->Rows.push_back({i, "row " + IntToStr(i)});
  backward->SetProp(prFetchRows, 4);
  backward->SetProp(prFetchAll, false);
  backward->SetSQL("select * from t");
  backward->Open();
  EXPECT_EQ(WalkedIds(*backward), Range(1, 10));

  // Moving to a record number not fetched yet reads up to it.
  TOwned<TFakeRecordSet> jumping = MakeRecordSet(10, 3, false);
  // Blocks of 3 give 3, 6 and 9 rows, so row 8 needs three reads. FetchAll then brings the tenth
  // row without moving the cursor.
  jumping->Open();
  jumping->SetRecordNo(8);
  EXPECT_EQ(jumping->GetRecordNo(), 8);
  EXPECT_EQ(jumping->Reads.size(), 3u);
  jumping->FetchAll();
  EXPECT_EQ(jumping->GetRecordCount(), 10);
  EXPECT_EQ(jumping->GetRecordNo(), 8);
}

TEST(DalRecordSet, AFilterSeesEachBlockAsItArrives) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  struct OddIds {
    TFakeRecordSet* recordSet;
    bool Accept(Byte* recBuf) {
      // Reads from the record handed in rather than from the cursor, which need not stand on the
      // row being judged.
      return VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), recBuf)) % 2 != 0;
    }
  } filter{recordSet.get()};
  // Set before Open, so the first block already goes through the filter: of the IDs 1 to 4 only 1
  // and 3 count.
  recordSet->FilterFunc = MakeMethod<&OddIds::Accept>(&filter);
  recordSet->Open();
  EXPECT_EQ(recordSet->Reads.size(), 1u);
  EXPECT_EQ(recordSet->GetRecordCount(), 2);
  TRecBuf buf(*recordSet);
  std::vector<Integer> seen;
  std::vector<Integer> numbers;
  recordSet->SetToBegin();
  for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
    seen.push_back(VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf)));
    numbers.push_back(recordSet->GetRecordNo());
  }
  EXPECT_EQ(seen, (std::vector<Integer>{1, 3, 5, 7, 9}));
  // Record numbers run over the accepted rows alone: ID 9 is number 5.
  EXPECT_EQ(numbers, Range(1, 5));
  EXPECT_EQ(recordSet->GetRecordCount(), 5);
}

// An order over part of the rows would be wrong as soon as the next block came, so setting the
// index fields on an open set reads the rest first: 4 rows are held before, 10 after.
TEST(DalRecordSet, SortingFetchesEveryRowFirst) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  recordSet->Open();
  EXPECT_FALSE(recordSet->IsCursorDone());
  recordSet->SetProp(prIndexFieldNames, "ID DESC");
  EXPECT_TRUE(recordSet->IsCursorDone());
  EXPECT_EQ(recordSet->GetRecordCount(), 10);
  std::vector<Integer> expected = Range(1, 10);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(WalkedIds(*recordSet), expected);
}

// A sort column that names no sort type takes the default of the connection. Without a connection
// it is case-sensitive.
TEST(DalRecordSet, SortColumnsTakeTheConnectionsSortType) {
  struct Case {
    bool connected;
    Integer defaultSortType;
    TSortType expected;
  };
  const Case cases[] = {
      {false, 0, stCaseSensitive},
      {true, stCaseSensitive, stCaseSensitive},
      {true, stCaseInsensitive, stCaseInsensitive},
      {true, stBinary, stBinary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultSortType);
    // Declared before the record set that points to it, so it is destroyed after it.
    TOwned<test::TFakeConnection> connection = MakeOwned<test::TFakeConnection>();
    TOwned<TFakeRecordSet> recordSet = MakeRecordSet(3, 4, true);
    if (c.connected) {
      connection->Connect("");
      connection->SetProp(prDefaultSortType, c.defaultSortType);
      recordSet->SetConnection(connection.get());
    }
    recordSet->Open();
    recordSet->SetProp(prIndexFieldNames, "NAME");
    ASSERT_EQ(recordSet->IndexFields().Count(), 1);
    EXPECT_EQ(static_cast<TSortColumn*>(recordSet->IndexFields().Items(0))->SortType, c.expected);
    recordSet->Close();
  }
}

// A clone shares the rows of its source and reads nothing from the server itself: its own Reads
// stays empty, while the source makes the three reads that the clone's walk needs. The new rows
// count for both sets, and closing the source closes the clone.
TEST(DalRecordSet, AClonePastTheEndFetchesThroughItsSource) {
  TOwned<TFakeRecordSet> source = MakeRecordSet(10, 4, false);
  source->Open();
  TOwned<TFakeRecordSet> clone = MakeOwned<TFakeRecordSet>();
  clone->AttachToSource(source.get());
  EXPECT_EQ(WalkedIds(*clone), Range(1, 10));
  EXPECT_TRUE(clone->Reads.empty());
  EXPECT_EQ(source->Reads.size(), 3u);
  EXPECT_EQ(source->GetRecordCount(), 10);
  EXPECT_EQ(clone->GetRecordCount(), 10);
  EXPECT_EQ(ListedIds(*source), Range(1, 10));
  source->Close();
  EXPECT_FALSE(clone->Active());
}

TEST(DalRecordSet, AFailedBlockLeavesTheEarlierRowsAsTheyWere) {
  // Running out of memory raises std::bad_alloc, which is not an Exception, so the cleanup has to
  // work for both kinds. The positions all fall in the second block, after the four rows already
  // held.
  for (const bool outOfMemory : {false, true})
    for (Integer failAt : {4, 5, 7}) {
      SCOPED_TRACE(failAt);
      SCOPED_TRACE(outOfMemory);
      TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
      recordSet->Open();
      TItemHeader* first = recordSet->FirstItem();
      TItemHeader* last = recordSet->LastItem();
      recordSet->FailAtRow = failAt;
      recordSet->FailOutOfMemory = outOfMemory;
      if (outOfMemory)
        EXPECT_THROW(recordSet->Fetch(), std::bad_alloc);
      else
        EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Fetch(); }), "Row read failed");
      // Compared by address: the earlier items must be the same objects, not rebuilt ones, because
      // a cursor or bookmark may point at them.
      EXPECT_EQ(recordSet->FirstItem(), first);
      EXPECT_EQ(recordSet->LastItem(), last);
      EXPECT_EQ(ListedIds(*recordSet), Range(1, 4));
      EXPECT_EQ(recordSet->GetRecordCount(), 4);
      EXPECT_EQ(recordSet->RowsFetched(), 4);
      // The block taken for the failed read is gone again.
      EXPECT_EQ(recordSet->BlockMan().BlockCount(), 1);
      // The record set goes on from where the server is.
      EXPECT_TRUE(recordSet->Fetch());
      // How many rows come now depends on where the server stopped, so the count is checked
      // against what the read itself reports and not against a fixed number.
      EXPECT_EQ(recordSet->GetRecordCount(), 4 + recordSet->LastRowsObtained());
      EXPECT_EQ(ListedIds(*recordSet).size(), static_cast<std::size_t>(recordSet->GetRecordCount()));
    }
}

// Follows one set through open, close, a second open and a reopen. The listener hears of each
// execution whether it succeeded: three times true, then false for the one that fails while
// reading rows.
TEST(DalRecordSet, OpenAndCloseRunTheCommandAndReportTheResult) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(6, 4, true);
  std::vector<bool> results;
  struct Listener {
    std::vector<bool>* results;
    void AfterExecute(bool result) { results->push_back(result); }
  } listener{&results};
  recordSet->OnAfterExecute = MakeMethod<&Listener::AfterExecute>(&listener);
  recordSet->Open();
  EXPECT_EQ(WalkedIds(*recordSet), Range(1, 6));
  recordSet->Close();
  EXPECT_FALSE(recordSet->Active());
  EXPECT_EQ(recordSet->FirstItem(), nullptr);

  // Reopening after a close reads the new result from its start.
  recordSet->Rows.resize(3);
  recordSet->Open();
  EXPECT_EQ(WalkedIds(*recordSet), Range(1, 3));
  EXPECT_EQ(recordSet->GetRecordCount(), 3);

  // Reopen runs the command again, keeping the fields.
  const TFieldDesc* field = recordSet->Fields().GetItem(0);
  recordSet->Rows.push_back({4, "row 4"});
  recordSet->Reopen();
  // Compared by address, since callers hold on to field descriptions across a reopen.
  EXPECT_EQ(recordSet->Fields().GetItem(0), field);
  EXPECT_EQ(WalkedIds(*recordSet), Range(1, 4));
  EXPECT_EQ(results, (std::vector<bool>{true, true, true}));

  recordSet->FailAtRow = 2;
  EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Reopen(); }), "Row read failed");
  EXPECT_EQ(results.back(), false);
}

// A prepared query has its fields before it opens, and opening and closing keep the same field
// objects. A failed open must put the cursor back to where it was before: prepared if the query
// was prepared, inactive if not.
TEST(DalRecordSet, APreparedQueryKeepsItsFieldsAndAFailedOpenRewindsTheCursor) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(5, 2, true);
  TDalCommand* command = recordSet->GetCommand();
  command->SetCommandType(ckResultSet);
  recordSet->Prepare();
  EXPECT_TRUE(recordSet->Prepared());
  EXPECT_EQ(command->GetCursorState(), csPrepared);
  ASSERT_EQ(recordSet->Fields().Count(), 2);
  const TFieldDesc* field = recordSet->Fields().GetItem(0);

  recordSet->Open();
  EXPECT_EQ(recordSet->Fields().GetItem(0), field);
  EXPECT_EQ(WalkedIds(*recordSet), Range(1, 5));
  recordSet->Close();
  EXPECT_TRUE(recordSet->Prepared());
  EXPECT_EQ(recordSet->Fields().GetItem(0), field);

  struct Case {
    bool prepared;
    TCommandCursorState after;
  };
  // The prepared case has to come first, because the second round unprepares the set and does not
  // prepare it again.
  for (const Case c : {Case{true, csPrepared}, Case{false, csInactive}}) {
    SCOPED_TRACE(c.prepared);
    if (!c.prepared) recordSet->UnPrepare();
    // Set anew in each round, just before the open that has to fail.
    recordSet->FailAtRow = 1;
    EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Open(); }), "Row read failed");
    EXPECT_FALSE(recordSet->Active());
    EXPECT_EQ(recordSet->Prepared(), c.prepared);
    EXPECT_EQ(command->GetCursorState(), c.after);
  }
}

// A break does not interrupt rows already held; it makes the next fetch raise instead of reading,
// and the count stays at 4.
TEST(DalRecordSet, ABreakStopsTheNextBlock) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  recordSet->Open();
  recordSet->BreakFetch();
  EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Fetch(); }), SFetchCanceled);
  EXPECT_EQ(recordSet->GetRecordCount(), 4);

  // A break asked for while everything is fetched on open cancels the open.
  TOwned<TFakeRecordSet> all = MakeRecordSet(10, 4, true);
  // The handler runs after a block has been read. Ten rows by 4 need more than one, so the break
  // asked for after the first stops the open before the second.
  struct Breaker {
    TFakeRecordSet* recordSet;
    void AfterFetch() { recordSet->BreakFetch(); }
  } breaker{all.get()};
  all->OnAfterFetch = MakeMethod<&Breaker::AfterFetch>(&breaker);
  EXPECT_EQ(RaisedMessage<Exception>([&] { all->Open(); }), SFetchCanceled);
  EXPECT_FALSE(all->Active());
  // The next execution starts without the break.
  all->OnAfterFetch = nullptr;
  all->Open();
  EXPECT_EQ(all->GetRecordCount(), 10);
}

// A set whose statement can run again; each block read after the first finds the session gone
// while losses are left.
class TLosingRecordSet : public TFakeRecordSet {
 public:
  // Set by the test once the set is open; each lost read takes one off until reads succeed again.
  Integer LossesLeft = 0;
  Integer Reruns = 0;
  bool CanReexecuteFetch() override { return true; }

 protected:
  void ReexecuteFetch() override {
    ++Reruns;
    TFakeRecordSet::ReexecuteFetch();
  }
  void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) override {
    // Served is 0 until rows have been read, so the first block gets through even with losses set.
    // The error is raised before the base call, so a lost read delivers no rows.
    if (Served() > 0 && LossesLeft > 0) {
      --LossesLeft;
      throw EFailOver(clRefresh);
    }
    TFakeRecordSet::FetchBlock(block, fetchBack, rowsObtained);
  }
};

// When a read loses its session the set asks OnFetchFailOver, runs the statement again and repeats
// the read, up to kMaxReconnectAttempts times for a fetch. As many losses as the limit are still
// made good; with 100 the error reaches the caller after that many reruns, and the four rows held
// stay.
TEST(DalRecordSet, ALostSessionMidFetchRunsTheStatementAgainAFewTimesAtMost) {
  struct Resume {
    Integer calls = 0;
    // The increment comes first, so the answer is true from the first call on: the handler agrees
    // and counts.
    bool Allow() { return ++calls > 0; }
  };
  struct Case {
    Integer losses;
    bool raises;
    Integer reruns;
  };
  for (const Case c : {Case{1, false, 1}, Case{kMaxReconnectAttempts, false, kMaxReconnectAttempts},
                       Case{100, true, kMaxReconnectAttempts}}) {
    SCOPED_TRACE(c.losses);
    TOwned<TLosingRecordSet> recordSet = MakeRecordSet<TLosingRecordSet>(10, 4, false);
    Resume resume;
    recordSet->OnFetchFailOver = MakeMethod<&Resume::Allow>(&resume);
    recordSet->Open();
    recordSet->LossesLeft = c.losses;
    if (c.raises) {
      EXPECT_THROW(recordSet->Fetch(), EFailOver);
      EXPECT_EQ(recordSet->GetRecordCount(), 4);
    } else {
      recordSet->FetchAll();
      // The rows already held are passed over: each row once, in order.
      EXPECT_EQ(ListedIds(*recordSet), Range(1, 10));
    }
    EXPECT_EQ(recordSet->Reruns, c.reruns);
    // Asked once for a rerun, and not again when the limit is reached.
    EXPECT_EQ(resume.calls, c.reruns);
  }
}

// Cancelling from the handler is quiet, unlike BreakFetch: Fetch returns false, the result counts
// as complete and the four rows held remain. From then on the handler is not asked either, which
// is why three fetches make only two calls.
TEST(DalRecordSet, ACancellingBeforeFetchHandlerEndsTheResult) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  struct Handler {
    bool cancel = false;
    Integer calls = 0;
    void BeforeFetch(bool& c) {
      ++calls;
      c = cancel;
    }
  } handler;
  recordSet->OnBeforeFetch = MakeMethod<&Handler::BeforeFetch>(&handler);
  recordSet->Open();
  EXPECT_EQ(handler.calls, 1);
  EXPECT_FALSE(recordSet->IsCursorDone());
  handler.cancel = true;
  EXPECT_FALSE(recordSet->Fetch());
  EXPECT_TRUE(recordSet->IsCursorDone());
  // Nothing more is asked once the result counts as complete.
  EXPECT_FALSE(recordSet->Fetch());
  EXPECT_EQ(handler.calls, 2);
  EXPECT_EQ(WalkedIds(*recordSet), Range(1, 4));
}

// The set is built with fetch-all, but the unidirectional setting turns that off, so the open
// reads a single block. That block is all the set holds at any time.
TEST(DalRecordSet, UniDirectionalKeepsOneBlockAndCannotGoBack) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, true);
  recordSet->SetProp(prUniDirectional, true);
  recordSet->Open();
  EXPECT_EQ(recordSet->Reads.size(), 1u);
  TRecBuf buf(*recordSet);
  const TFieldDesc* id = recordSet->Fields().GetItem(0);
  std::vector<Integer> seen;
  recordSet->SetToBegin();
  for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
    seen.push_back(VarToInteger(recordSet->GetFieldAsVariant(id, buf)));
    // Numbers go on across blocks: the first row of the second block is 5, although the four
    // before it are gone.
    EXPECT_EQ(recordSet->GetRecordNo(), seen.back());
    EXPECT_EQ(recordSet->BlockMan().BlockCount(), 1);
    // The first item must not link back to rows that have been let go.
    EXPECT_EQ(recordSet->FirstItem()->Prev, nullptr);
  }
  EXPECT_EQ(seen, Range(1, 10));
  recordSet->SetToEnd();
  recordSet->GetPriorRecord(buf);
  // The rows before the end are not there to return to, so stepping back lands at the beginning.
  EXPECT_TRUE(recordSet->GetBOF());
  // Sorting needs the rows all at once, which this mode cannot offer, so it is refused with a
  // message.
  EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->SetProp(prIndexFieldNames, "ID"); }),
            SIndexFieldNamesWithUniDirectional);
}

// After a delete the cursor normally settles on a neighbour; here it can only go forward. Deleting
// 2 makes 3 current within the block, and deleting 3, the last of the block, has to read the next
// one.
TEST(DalRecordSet, UniDirectionalDeleteMovesOnWithoutGoingBack) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(6, 3, false);
  recordSet->SetProp(prUniDirectional, true);
  Integer deletes = 0;
  struct Counter {
    Integer* deletes;
    void Deleted() { ++*deletes; }
  } counter{&deletes};
  recordSet->OnDeleteRecord = MakeMethod<&Counter::Deleted>(&counter);
  recordSet->Open();
  TRecBuf buf(*recordSet);
  const TFieldDesc* id = recordSet->Fields().GetItem(0);
  // Looks at the current item directly, as GetNextRecord would move the cursor.
  auto currentId = [&] { return IdOf(*recordSet, recordSet->CurrentItem()); };
  recordSet->SetToBegin();
  recordSet->GetNextRecord(buf);
  recordSet->GetNextRecord(buf);
  ASSERT_EQ(currentId(), 2);
  recordSet->DeleteRecord();
  EXPECT_EQ(currentId(), 3);
  EXPECT_EQ(recordSet->Reads.size(), 1u);
  // The last row of the block: the next block is read and its first row becomes current.
  recordSet->DeleteRecord();
  EXPECT_EQ(recordSet->Reads.size(), 2u);
  EXPECT_EQ(currentId(), 4);
  // Of the first block only row 1 still counts, so ID 4 is the second record.
  EXPECT_EQ(recordSet->GetRecordNo(), 2);
  EXPECT_EQ(recordSet->BlockMan().BlockCount(), 1);
  std::vector<Integer> rest;
  for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
    rest.push_back(VarToInteger(recordSet->GetFieldAsVariant(id, buf)));
  }
  EXPECT_EQ(rest, (std::vector<Integer>{5, 6}));
  EXPECT_EQ(deletes, 2);
}

// ---- Field values --------------------------------------------------------------------------------

TConvertStatus ReadAsDoubledText(TConvertInfo& info) {
  Integer value;
  std::memcpy(&value, static_cast<const Byte*>(info.Src) + info.SrcOffset, sizeof value);
  if (value < 0) return cvOutOfRange;
  const std::string text = std::to_string(value * 2);
  std::memcpy(static_cast<char*>(info.Dst) + info.DstOffset, text.c_str(), text.size() + 1);
  info.DstLength = static_cast<Integer>(text.size());
  return cvOk;
}

// The opposite way: "84" is stored as 42. The text is taken by its length, not up to a zero, and a
// negative number is refused before the record is touched.
TConvertStatus WriteHalfOfText(TConvertInfo& info) {
  const std::string text(static_cast<const char*>(info.Src) + info.SrcOffset,
                         static_cast<std::size_t>(info.SrcLength));
  const Integer value = std::stoi(text);
  if (value < 0) return cvOutOfRange;
  const Integer half = value / 2;
  std::memcpy(static_cast<Byte*>(info.Dst) + info.DstOffset, &half, sizeof half);
  return cvOk;
}

// Two integer columns over the rows given; the second shows as text through a converter that
// reads twice the stored value and writes half the text's.
struct MappedColumns {
  // The converter is given the addresses of the two routines, and the field the address of the
  // converter. The order of the members makes the record set go first on destruction and the
  // routines last.
  const TValueRoutine read{"Int32ToDoubledText", &ReadAsDoubledText};
  const TValueRoutine write{"TextToHalfInt32", &WriteHalfOfText};
  TOnDemandConverter converter{dtInt32, dtAnsiText, &read, &write, nullptr, nullptr};
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  TDalFieldDesc* plain = nullptr;
  TDalFieldDesc* mapped = nullptr;

  explicit MappedColumns(std::vector<std::vector<Variant>> rows) {
    recordSet->Columns = {{"PLAIN", dtInt32}, {"MAPPED", dtInt32}};
    recordSet->Rows = std::move(rows);
    recordSet->SetProp(prFetchRows, 10);
    // Opening creates the field descriptions, so the converter can be attached only afterwards.
    // Both columns have the same stored type; the converter alone makes them differ.
    recordSet->Open();
    plain = static_cast<TDalFieldDesc*>(recordSet->Fields().GetItem(0));
    mapped = static_cast<TDalFieldDesc*>(recordSet->Fields().GetItem(1));
    mapped->SetOnDemandConverter(&converter);
    mapped->SetMapLength(10);
    mapped->SetMapHasValueLen(true);
  }
};

TEST(DalRecordSet, OnlyAFieldWithAConverterTakesTheMappedPath) {
  // Both columns hold the same value in a row, so a difference in what comes back is due to the
  // converter alone.
  MappedColumns m({{21, 21}, {-1, -1}});
  TFakeRecordSet* recordSet = m.recordSet.get();
  const TDalFieldDesc* plain = m.plain;
  const TDalFieldDesc* mapped = m.mapped;

  Byte* first = ItemRecord(recordSet->FirstItem());
  Integer raw = 0;
  Word len = 0;
  bool blank = false;
  recordSet->GetField(plain, first, &raw, len, true, blank);
  EXPECT_EQ(raw, 21);
  char text[16] = {};
  recordSet->GetField(mapped, first, text, len, true, blank);
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(len, 2);
  // Without conversion asked the stored value comes back as it is.
  recordSet->GetField(mapped, first, &raw, len, false, blank);
  EXPECT_EQ(raw, 21);

  Byte* second = ItemRecord(recordSet->LastItem());
  // The message names the field and the stored value, which is the only hint a user gets about the
  // row that does not convert. The plain column reads the same -1 without complaint.
  EXPECT_EQ(
      RaisedMessage<EDataMappingError>([&] { recordSet->GetField(mapped, second, text, len, true, blank); }),
      "Field: MAPPED\r\nValue is out of range: -1");
  recordSet->GetField(plain, second, &raw, len, true, blank);
  EXPECT_EQ(raw, -1);
}

TEST(DalRecordSet, OnlyAFieldWithAConverterWritesThroughIt) {
  // No rows are needed: the values go into a separate record buffer and are read back from it.
  MappedColumns m({});
  TFakeRecordSet* recordSet = m.recordSet.get();
  const TDalFieldDesc* plain = m.plain;
  const TDalFieldDesc* mapped = m.mapped;

  TRecBuf buf(*recordSet);
  const Integer stored = 7;
  recordSet->PutField(plain, buf, &stored, 0, true);
  recordSet->PutField(mapped, buf, "84", 2, true);
  Integer raw = 0;
  Word len = 0;
  // Starts as true, so the check for false below shows that GetField really set it.
  bool blank = true;
  recordSet->GetField(plain, buf, &raw, len, true, blank);
  EXPECT_EQ(raw, 7);
  recordSet->GetField(mapped, buf, &raw, len, false, blank);
  EXPECT_FALSE(blank);
  // Reading without conversion shows what is stored: half of the 84 given.
  EXPECT_EQ(raw, 42);
  char text[16] = {};
  recordSet->GetField(mapped, buf, text, len, true, blank);
  EXPECT_STREQ(text, "84");

  EXPECT_EQ(RaisedMessage<EDataMappingError>([&] { recordSet->PutField(mapped, buf, "-4", 2, true); }),
            "Field: MAPPED\r\nValue is out of range: -4");
  // Without conversion asked the value is stored as given.
  recordSet->PutField(mapped, buf, &stored, 0, false);
  recordSet->GetField(mapped, buf, &raw, len, false, blank);
  EXPECT_EQ(raw, 7);
}

TEST(DalRecordSet, ChangedIndicatorsExistOnlyWithInsertAllSetFields) {
  for (bool insertAll : {false, true}) {
    SCOPED_TRACE(insertAll);
    TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
    // Nine columns, so that the indicators go past the eighth field, and one-byte values, which
    // leave the record size odd unless it is rounded up.
    recordSet->Columns = {{"A", dtInt8}, {"B", dtInt8}, {"C", dtInt8}, {"D", dtInt8}, {"E", dtInt8},
                          {"F", dtInt8}, {"G", dtInt8}, {"H", dtInt8}, {"I", dtInt8}};
    recordSet->SetProp(prInsertAllSetFields, insertAll);
    recordSet->Open();
    EXPECT_EQ(recordSet->RecordSize() % 2, 0);
    TRecBuf buf(*recordSet);
    const TFieldDescs& fields = recordSet->Fields();
    // With the setting off these calls must do nothing, for the record has no room for indicators
    // and writing them would hit other bytes. Field 7 is set and cleared right after its neighbour
    // 8 was set, and 8 has to stay set.
    recordSet->SetChanged(fields.GetItem(0), buf, true);
    recordSet->SetChanged(fields.GetItem(8), buf, true);
    recordSet->SetChanged(fields.GetItem(7), buf, true);
    recordSet->SetChanged(fields.GetItem(7), buf, false);
    for (Integer i = 0; i < fields.Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(recordSet->GetChanged(fields.GetItem(i), buf), insertAll && (i == 0 || i == 8));
      // Marking a field as changed must not touch its null flag.
      EXPECT_TRUE(recordSet->GetNull(fields.GetItem(i), buf));
    }
    // Starting the record afresh clears the indicators as well.
    recordSet->InitRecord(buf);
    EXPECT_FALSE(recordSet->GetChanged(fields.GetItem(0), buf));
  }
}

// A descendant of the fake record set: it may override a hook, so it keeps no plain forms and writes
// every value through the hooks.
class TThroughHooksFakeRecordSet : public TFakeRecordSet {};

// An inline text written in place (the server record sets' own class) leaves the record bytes,
// flags among them, that the hooks leave, and raises where they raise: with and without changed
// indicators or an encrypted text, with empty text as null or not, and for a nil value. A heap
// text and a number keep the hooks' road, whose bytes they match too.
TEST(DalRecordSet, InlineTextsWrittenInPlaceLeaveWhatTheHooksLeave) {
  // The lengths sit around the column's limit of 10: one text fits exactly and one is a character
  // too long. The second is made of bytes above 127, and the last has no text at all.
  const struct {
    const char* text;
    Word len;
  } values[] = {{"abc", 3},         {"\xB0\xA1\xB3\xAA", 4}, {"", 0},
                {"1234567890", 10}, {"12345678901", 11},     {nullptr, 0}};
  TOwned<TDalEncryptor> encryptor(Create<TDalEncryptor>(nullptr));
  encryptor->SetPassword("key");
  for (const int flags : {0, 1, 2})
    for (const bool emptyAsNull : {false, true}) {
      const bool insertAll = flags == 1;
      const bool encrypted = flags == 2;
      // Builds both sets the same way, so their classes are the only difference. The encryptor is
      // given before Open and the treatment of empty texts after it.
      const auto open = [&](auto recordSet) {
        recordSet->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtAnsiTextRef, 10}};
        recordSet->SetProp(prInsertAllSetFields, insertAll);
        if (encrypted) {
          recordSet->SetProp(prEncryptedFields, "NAME");
          recordSet->SetEncryptor(encryptor.get());
        }
        recordSet->Open();
        recordSet->SetEmptyStrToNull(emptyAsNull);
        return recordSet;
      };
      auto inPlace = open(MakeOwned<TFakeRecordSet>());
      auto hooked = open(MakeOwned<TThroughHooksFakeRecordSet>());
      const TFieldDesc* name = inPlace->Fields().GetItem(1);
      // Makes sure the two sets really take different roads; otherwise the comparison would set a
      // set against itself and prove nothing.
      ASSERT_EQ(name->PlainForm(), pfAnsiText);
      ASSERT_EQ(hooked->Fields().GetItem(1)->PlainForm(), pfNone);
      // Changed indicators and encryption both need work beyond copying the text, so either of
      // them sends the value through the hooks.
      EXPECT_EQ(inPlace->WritesInPlace(name), !insertAll && !encrypted);
      EXPECT_FALSE(inPlace->WritesInPlace(inPlace->Fields().GetItem(0)));
      EXPECT_FALSE(inPlace->WritesInPlace(inPlace->Fields().GetItem(2)));
      ASSERT_EQ(inPlace->RecordSize(), hooked->RecordSize());
      // A record's bytes, the heap text's reference (into each set's own heap) as the text it
      // points to.
      const auto Bytes = [](TData& data, const Byte* rec) {
        std::string bytes(reinterpret_cast<const char*>(rec), static_cast<std::size_t>(data.RecordSize()));
        const Integer at = data.Fields().GetItem(2)->DataOffset();
        const void* text = TData::ReadHeapRef(rec + at);
        // The two heaps give different addresses for equal texts, so the reference is cut out of
        // the bytes and the text, or "nil", put in its place.
        bytes.replace(static_cast<std::size_t>(at), sizeof(void*),
                      text != nullptr ? static_cast<const char*>(text) : "nil");
        return bytes;
      };
      // The same two records take the values one after another, so bytes left behind by a longer
      // text would show up as a difference after a shorter one.
      TRecBuf inPlaceRec(*inPlace);
      TRecBuf hookedRec(*hooked);
      for (const auto& value : values) {
        SCOPED_TRACE(testing::Message()
                     << "insert all " << insertAll << " encrypted " << encrypted << " empty as null "
                     << emptyAsNull << " value " << (value.text != nullptr ? value.text : "nil"));
        for (Integer i = 0; i < 3; ++i) {
          const auto put = [&](TData& data, Byte* rec) {
            const Integer number = 42;
            // Field 0 is the integer and gets a number instead of the text; with the nil value it
            // gets nil like the others.
            const void* given =
                i == 0 && value.text != nullptr ? static_cast<const void*>(&number) : value.text;
            return RaisedMessage<Exception>(
                [&] { data.PutField(data.Fields().GetItem(i), rec, given, value.len, false); });
          };
          // Both must raise the same message or both none; the record bytes are compared after
          // that, so a refused value may not leave different traces either.
          EXPECT_EQ(test::AssertionText(put(*inPlace, inPlaceRec)),
                    test::AssertionText(put(*hooked, hookedRec)))
              << i;
          EXPECT_EQ(Bytes(*inPlace, inPlaceRec), Bytes(*hooked, hookedRec)) << i;
        }
      }
    }
}

// The provider fills the tables of a prepared query; unpreparing empties them, so a new text never
// meets the tables of the one before.
TEST(DalRecordSet, UnpreparingClearsTheTablesOfTheQuery) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(3, 4, true);
  ASSERT_NE(recordSet->TablesInfo(), nullptr);
  // The items of the list are of the class that the provider's command names, so a provider can
  // keep more about a table than the base does.
  EXPECT_EQ(recordSet->TablesInfo()->ItemClass(),
            recordSet->GetCommand()->CommandClass()->GetTableInfoClass());
  recordSet->Prepare();
  recordSet->TablesInfo()->Add()->SetTableName("t");
  ASSERT_EQ(recordSet->TablesInfo()->GetCount(), 1);
  recordSet->UnPrepare();
  EXPECT_EQ(recordSet->TablesInfo()->GetCount(), 0);
}

// ---- One block at a time, scrolling back, bad positions and failed reads with objects -----------

TEST(DalRecordSet, OneBlockModesReadEveryBlockIntoTheSameBlock) {
  struct Case {
    const char* name;
    bool uniDirectional;
    std::vector<Integer> served;  // a server may send short blocks while more are to come
  };
  const Case cases[] = {
      {"uni-directional", true, {}},
      {"uni-directional, short blocks", true, {2, 3, 1}},
      {"scrolling back", false, {}},
      {"scrolling back, short blocks", false, {2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
    recordSet->SetProp(prUniDirectional, c.uniDirectional);
    // Uses the fake's own switch, so both modes run through the same class.
    recordSet->ScrollBack = !c.uniDirectional;
    recordSet->ServedPerRead = c.served;
    recordSet->Open();
    // Remembered by address: allocating a new block in place of the old one would fail the check
    // in the loop.
    const TBlockHeader* block = recordSet->BlockMan().FirstBlock();
    TRecBuf buf(*recordSet);
    std::vector<Integer> seen;
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
      seen.push_back(IdOf(*recordSet, recordSet->CurrentItem()));
      EXPECT_EQ(recordSet->BlockMan().FirstBlock(), block);
      EXPECT_EQ(recordSet->BlockMan().BlockCount(), 1);
      // The unused items of a short block are free, and only they.
      Integer free = 0;
      for (TItemHeader* item = recordSet->BlockMan().FirstFree(); item != nullptr;
           item = item->Next, ++free) {
        EXPECT_EQ(item->Flag, kItemFree);
      }
      Integer listed = 0;
      for (TItemHeader* item = recordSet->FirstItem(); item != nullptr; item = item->Next) ++listed;
      // The block has four items, and each is either listed or free. After a read of two rows that
      // is two and two; an item in both lists or in neither would break the sum.
      EXPECT_EQ(free + listed, 4);
    }
    // Served as 2, 3 and 1, the fourth read brings the other 4, and no row is lost or met twice.
    EXPECT_EQ(seen, Range(1, 10));
  }
}

// Going back past the first row of the block reads earlier rows again from the server, still with
// one block held. The walk starts on row 9 and has to meet 8 down to 1 before it reaches the
// beginning.
TEST(DalRecordSet, ASetThatScrollsBackReadsTheRowsBeforeItsBlock) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  recordSet->ScrollBack = true;
  recordSet->Open();
  TRecBuf buf(*recordSet);
  recordSet->SetToBegin();
  for (Integer i = 1; i <= 9; ++i) recordSet->GetNextRecord(buf);
  ASSERT_EQ(IdOf(*recordSet, recordSet->CurrentItem()), 9);
  std::vector<Integer> back;
  for (recordSet->GetPriorRecord(buf); !recordSet->GetBOF(); recordSet->GetPriorRecord(buf)) {
    back.push_back(VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf)));
    EXPECT_EQ(recordSet->BlockMan().BlockCount(), 1);
  }
  std::vector<Integer> expected = Range(1, 8);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(back, expected);
}

// Looking for row 11 of 10 reads everything before it can tell that there is none; the cursor then
// has to be back on row 3.
TEST(DalRecordSet, ARowPastTheEndLeavesTheCursorWhereItWas) {
  TOwned<TFakeRecordSet> recordSet = MakeRecordSet(10, 4, false);
  recordSet->Open();
  recordSet->SetRecordNo(3);
  recordSet->SetRecordNo(11);
  EXPECT_TRUE(recordSet->IsCursorDone());
  EXPECT_EQ(recordSet->GetRecordCount(), 10);
  EXPECT_EQ(recordSet->GetRecordNo(), 3);
  // At the end the set stays there and reads nothing more.
  TRecBuf buf(*recordSet);
  recordSet->SetToEnd();
  // Taken at the end, where the result is already complete: further steps must not ask the server
  // again.
  const std::size_t reads = recordSet->Reads.size();
  recordSet->GetNextRecord(buf);
  recordSet->GetNextRecord(buf);
  EXPECT_TRUE(recordSet->GetEOF());
  EXPECT_EQ(recordSet->Reads.size(), reads);
  EXPECT_EQ(recordSet->GetRecordCount(), 10);
}

// The objects of the rows read before the failure go with the block (the sanitizer reports any
// that stays).
TEST(DalRecordSet, AReadFailingHalfWayFreesTheObjectsOfItsRows) {
  for (const bool uniDirectional : {false, true})
    for (Integer failAt : {4, 6}) {
      SCOPED_TRACE(failAt);
      SCOPED_TRACE(uniDirectional);
      TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
      // A memo is an object the record only refers to, so dropping the block's memory alone would
      // leave the memos of the rows already read behind.
      recordSet->Columns = {{"ID", dtInt32}, {"NOTE", dtMemo}};
      for (Integer i = 1; i <= 10; ++i) recordSet->Rows.push_back({i, "note " + IntToStr(i)});
      recordSet->SetProp(prFetchRows, 4);
      recordSet->SetProp(prUniDirectional, uniDirectional);
      recordSet->Open();
      recordSet->FailAtRow = failAt;
      EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Fetch(); }), "Row read failed");
      // The unidirectional set reads into its only block, so the earlier rows are gone before the
      // failure and nothing is left to list; the other set used a new block and keeps its four
      // rows.
      EXPECT_EQ(ListedIds(*recordSet), uniDirectional ? std::vector<Integer>{} : Range(1, 4));
      EXPECT_TRUE(recordSet->Fetch());
      const TFieldDesc* note = recordSet->Fields().GetItem(1);
      // The note carries the number of its row, so this also shows that the read after the failure
      // gives each row checked its own memo.
      EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(note, ItemRecord(recordSet->LastItem()))),
                "note " + IntToStr(IdOf(*recordSet, recordSet->LastItem())));
    }
}

}  // namespace
}  // namespace halvoy
