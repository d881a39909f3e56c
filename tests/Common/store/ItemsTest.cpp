// The record list: items and blocks, navigation by position and record number, bookmarks, and a
// randomised run against a plain reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

// A record set that fetches its rows block by block, as a server record set does: full blocks
// linked at the end, numbered by RenumberItems.
class TFetchingSet : public test::TTestRecordSet {
  HALVOY_CLASS(TFetchingSet, test::TTestRecordSet)
 public:
  Integer total = 0;    // rows the "server" has
  Word blockItems = 4;  // rows per fetch
  // Rows handed out so far and also the ID of the latest one, so the rows carry the IDs 1 to total
  // in list order.
  Integer fetched = 0;
  Integer fetchCalls = 0;

  // Forwards to RenumberItems so that a test body can renumber from an item it has picked.
  void Renumber(TItemHeader* item, bool countRecords, bool backward) {
    RenumberItems(item, countRecords, backward);
  }

  // Adds one block of rows to the end of the list and returns true, or returns false and leaves
  // the list alone when all rows have been handed out. With total 10 and blockItems 4, successive
  // calls add 4, 4 and 2 rows, and the fourth call returns false.
  bool Fetch(bool) override {
    ++fetchCalls;
    if (fetched >= total) return false;
    const Word n = static_cast<Word>(std::min<Integer>(blockItems, total - fetched));
    TBlockHeader* block = BlockMan().AllocBlock(n);
    TItemHeader* firstNew = nullptr;
    for (Word i = 0; i < n; ++i) {
      TItemHeader* item = BlockItem(block, i, RecordSize());
      item->Block = block;
      item->Flag = kItemUsed;
      item->Serial = BlockMan().NextSerial();
      InitItem(item);
      Byte* rec = ItemRecord(item);
      InitRecord(rec);
      Integer id = ++fetched;
      PutField(Fields()[0], rec, &id, 0, false);
      // The links run across block borders: the first item of a new block points back to the last
      // item of the block before it.
      item->Prev = last_item_;
      item->Next = nullptr;
      if (last_item_ != nullptr) {
        last_item_->Next = item;
      } else {
        first_item_ = item;
      }
      last_item_ = item;
      if (firstNew == nullptr) firstNew = item;
    }
    // Every slot of the block was filled, so the used count is n. Deleting rows has to bring this
    // count down to nothing before the block can go.
    block->UsedItems = n;
    // Numbering starts at the first new item, so rows fetched earlier keep their numbers. Counting
    // is switched on here, which is how the record count grows with each fetch.
    RenumberItems(firstNew, true, false);
    return true;
  }

 protected:
  // The base class opens first because Fetch needs the field list and the record size. Resetting
  // fetched makes a reopened set start again at ID 1.
  void InternalOpen(bool disableInitFields) override {
    test::TTestRecordSet::InternalOpen(disableInitFields);
    fetched = 0;
    Fetch(false);
  }
};

HALVOY_DATA_IMPL(TFetchingSet, test::TTestRecordSet)

TOwned<TFetchingSet> OpenFetching(Integer total) {
  auto data = MakeOwned<TFetchingSet>();
  data->specs = {{"ID", dtInt32}};
  // The total has to be set before Open, because opening already fetches the first block.
  data->total = total;
  data->Open();
  return data;
}

// Reads the first field of the current record through a temporary buffer. A blank field gives -1,
// which cannot be mistaken for a row, since the IDs used here start at 1.
Integer IdOf(TData& data) {
  test::TRecBuf rec(data);
  data.GetRecord(rec);
  Integer id = 0;
  Word len = 0;
  bool blank = true;
  data.GetField(data.Fields()[0], rec, &id, len, false, blank);
  return blank ? -1 : id;
}

// Appends one record for each ID, both bounds included; if to is below from, nothing is added.
void AppendIds(TData& data, Integer from, Integer to) {
  for (Integer id = from; id <= to; ++id) {
    Byte* rec = data.AllocRecBuf();
    data.InitRecord(rec);
    data.CreateComplexFields(rec, true);
    data.PutField(data.Fields()[0], rec, &id, 0, false);
    data.AppendRecord(rec);
    // Just the buffer is freed, not its complex fields. EditMemo further down differs: it takes
    // references of its own and has to give them back.
    TData::FreeRecBuf(rec);
  }
}

TEST(Items, FetchedBlocksAreNumberedAndCounted) {
  auto data = OpenFetching(10);
  EXPECT_EQ(data->GetRecordCount(), 4);
  EXPECT_EQ(data->LastItem()->Order, 4);
  // Moving to a record past the fetched rows asks for more, block by block.
  data->SetRecordNo(9);
  EXPECT_EQ(data->GetRecordNo(), 9);
  EXPECT_EQ(IdOf(*data), 9);
  EXPECT_EQ(data->GetRecordCount(), 10);
  // Ten rows at four to a block make blocks of 4, 4 and 2.
  EXPECT_EQ(data->BlockMan().BlockCount(), 3);
  // Beyond the last row, with nothing more to fetch: the cursor stays.
  data->SetRecordNo(11);
  EXPECT_EQ(data->GetRecordNo(), 9);
  // A block of fetched rows goes when its last item goes.
  data->SetRecordNo(9);
  // After the first deletion the cursor rests on the row that followed, ID 10, now record 9. The
  // second deletion takes that one, which empties the two-row block.
  data->DeleteRecord();
  data->DeleteRecord();
  EXPECT_EQ(data->BlockMan().BlockCount(), 2);
  EXPECT_EQ(data->GetRecordCount(), 8);
}

TEST(Items, RenumberingBackwardCountsDownFromTheItem) {
  auto data = OpenFetching(4);
  TItemHeader* last = data->LastItem();
  // The number is set by hand to a value the list would not have produced, so the result shows
  // that counting starts from the item's own Order.
  last->Order = 20;
  data->Renumber(last, false, true);
  std::vector<Integer> orders;
  for (TItemHeader* p = data->FirstItem(); p != nullptr; p = p->Next) orders.push_back(p->Order);
  EXPECT_EQ(orders, (std::vector<Integer>{17, 18, 19, 20}));
  // The pass ran with counting off, so the record count is still the 4 set by the fetch.
  EXPECT_EQ(data->GetRecordCount(), 4);
}

TEST(Items, ReplaceRecordKeepsTheItemUnchanged) {
  auto data = test::OpenStore({{"ID", dtInt32}});
  AppendIds(*data, 1, 3);
  data->SetRecordNo(2);
  test::TRecBuf rec(*data);
  data->GetRecord(rec);
  Integer id = 22;
  data->PutField(data->Fields()[0], rec, &id, 0, false);
  data->ReplaceRecord(rec);
  EXPECT_EQ(IdOf(*data), 22);
  // ReplaceRecord swaps the content without marking the record as edited: neither an update status
  // nor an update result is left behind.
  EXPECT_EQ(data->GetUpdateStatus(), usUnmodified);
  EXPECT_EQ(data->GetUpdateResult(), uaNone);
  // At the beginning no record is current, so ReplaceRecord has nothing to write to and raises the
  // assertion.
  data->SetToBegin();
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { data->ReplaceRecord(rec); })),
            "Assertion failure");
}

// One move of the cursor and where it should end, with and without the cache. The two differ for a
// target past the end: from record 3 to 11 of 10, the cursor stays on 3 without the cache, but
// with it no record is current and the number is 0. Targets below 1 are ignored either way.
struct RecordNoCase {
  Integer from;    // record the cursor is on first (0: none)
  Integer target;  // SetRecordNo
  Integer plain;   // the record number after it without the cache (0: none)
  Integer cached;  // with the cache built
};

TEST(Navigation, SetRecordNoWithAndWithoutTheCache) {
  const RecordNoCase cases[] = {
      {0, 1, 1, 1},  {0, 10, 10, 10}, {5, 6, 6, 6},  {5, 2, 2, 2},  {9, 3, 3, 3},
      {3, 11, 3, 0}, {3, 0, 3, 3},    {3, -4, 3, 3}, {10, 1, 1, 1},
  };
  for (bool cached : {false, true}) {
    for (const RecordNoCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.target) + (cached ? " cached" : ""));
      // Each case gets a store of its own, so neither the cursor nor the cache carries over. The
      // IDs 1 to 10 equal the record numbers, which lets IdOf confirm the position independently.
      auto data = test::OpenStore({{"ID", dtInt32}});
      AppendIds(*data, 1, 10);
      // Right after the appends every item is known visible.
      if (cached) {
        EXPECT_EQ(data->BuildRecordNoCache(), 10);
      }
      if (c.from == 0) {
        data->SetToBegin();
      } else {
        data->SetRecordNo(c.from);
      }
      data->SetRecordNo(c.target);
      const Integer expected = cached ? c.cached : c.plain;
      EXPECT_EQ(data->GetRecordNo(), expected);
      // With number 0 there is no current record whose ID could be read.
      if (expected != 0) {
        EXPECT_EQ(IdOf(*data), expected);
      }
    }
  }
  // Emptying the list empties the cache.
  auto data = test::OpenStore({{"ID", dtInt32}});
  EXPECT_EQ(data->BuildRecordNoCache(), 0);
  AppendIds(*data, 1, 3);
  EXPECT_EQ(data->BuildRecordNoCache(), 3);
  data->SetRecordNo(2);
  data->DeleteRecord();
  EXPECT_EQ(data->BuildRecordNoCache(), 2);
}

TEST(Navigation, SetToItemTakesOnlyItemsInUse) {
  auto data = test::OpenStore({{"ID", dtInt32}});
  AppendIds(*data, 1, 30);
  TItemHeader* second = data->FirstItem()->Next;
  // Moves the cursor off the second record first, so that a SetToItem that did nothing would be
  // noticed.
  data->SetToEnd();
  EXPECT_TRUE(data->SetToItem(second));
  EXPECT_EQ(data->GetRecordNo(), 2);
  EXPECT_FALSE(data->SetToItem(nullptr));
  // An address inside an item, and one that is no item at all.
  EXPECT_FALSE(data->SetToItem(reinterpret_cast<TItemHeader*>(reinterpret_cast<Byte*>(second) + 8)));
  Integer local = 0;
  EXPECT_FALSE(data->SetToItem(reinterpret_cast<TItemHeader*>(&local)));
  // The refused calls left the cursor where the last accepted one had put it.
  EXPECT_EQ(data->GetRecordNo(), 2);
}

// Bookmarks: positioning, validity and order, and the mended fault: a bookmark whose item was
// freed (with its block) or reused never reads freed memory nor lands on the reusing record.
class BookmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test::OpenStore({{"ID", dtInt32}});
    AppendIds(*data_, 1, 60);  // three blocks of 25
  }
  // Returns a bookmark for the given record and leaves the cursor on that record; some tests
  // delete it straight afterwards and depend on this.
  TRecBookmark MarkAt(Integer recNo) {
    data_->SetRecordNo(recNo);
    TRecBookmark mark{};
    data_->GetBookmark(mark);
    return mark;
  }
  TOwned<test::TTestRecordSet> data_;
};

TEST_F(BookmarkTest, PositionsOnTheMarkedRecord) {
  TRecBookmark mark = MarkAt(37);
  EXPECT_EQ(mark.Order, 37);
  data_->SetToBegin();
  data_->SetToBookmark(mark);
  EXPECT_EQ(IdOf(*data_), 37);
  // An insert before it changes its record number but not the record it names.
  data_->SetRecordNo(3);
  AppendIds(*data_, 100, 100);
  data_->SetRecordNo(3);
  data_->SetToBookmark(mark);
  EXPECT_EQ(IdOf(*data_), 37);
  TRecBookmark none{};
  data_->SetToBegin();
  // With no current record GetBookmark still writes the mark: the zeroed Order becomes -1 and the
  // item stays null.
  data_->GetBookmark(none);
  EXPECT_EQ(none.Order, -1);
  EXPECT_EQ(none.Item, nullptr);
}

TEST_F(BookmarkTest, ComparesByPositionAndNilIsGreatest) {
  TRecBookmark a = MarkAt(5);
  TRecBookmark b = MarkAt(40);
  TRecBookmark a2 = MarkAt(5);
  EXPECT_EQ(data_->CompareBookmarks(&a, &b), -1);
  EXPECT_EQ(data_->CompareBookmarks(&b, &a), 1);
  EXPECT_EQ(data_->CompareBookmarks(&a, &a2), 0);
  // A null pointer sorts after a real bookmark, and two null pointers are equal.
  EXPECT_EQ(data_->CompareBookmarks(nullptr, &a), 1);
  EXPECT_EQ(data_->CompareBookmarks(&a, nullptr), -1);
  EXPECT_EQ(data_->CompareBookmarks(nullptr, nullptr), 0);
  // b's record goes; its bookmark now compares by the record number it held.
  data_->SetToBookmark(b);
  data_->DeleteRecord();
  TRecBookmark c = MarkAt(45);
  // Record 40 is gone, so its stored number is used: 40 is less than 45.
  EXPECT_EQ(data_->CompareBookmarks(&b, &c), -1);
  EXPECT_TRUE(data_->BookmarkValid(&a));
  EXPECT_FALSE(data_->BookmarkValid(nullptr));
  // The same Order and Item that GetBookmark gives when no record is current.
  TRecBookmark none{0, -1, nullptr, 0};
  EXPECT_FALSE(data_->BookmarkValid(&none));
}

TEST_F(BookmarkTest, AFreedBlockIsNeverRead) {
  // Record 60 is alone in the third block after 51..59 go, then it goes too.
  TRecBookmark mark = MarkAt(55);
  // Kept to compare addresses later; the block is gone by then, so this pointer must not be
  // followed.
  TBlockHeader* block = mark.Item->Block;
  EXPECT_EQ(data_->BlockMan().BlockCount(), 3);
  for (Integer i = 0; i < 10; ++i) {
    // The rows behind a deleted one move up, so number 51 names the next victim each time: IDs 51,
    // 52 and so on up to 60. The last deletion leaves the cursor on record 50.
    data_->SetRecordNo(51);
    data_->DeleteRecord();
  }
  EXPECT_EQ(data_->BlockMan().BlockCount(), 2);
  for (TBlockHeader* b = data_->BlockMan().FirstBlock(); b != nullptr; b = b->Next) EXPECT_NE(b, block);
  // Under AddressSanitizer a read of the freed item would stop the test here.
  data_->SetToBookmark(mark);
  EXPECT_EQ(data_->GetRecordNo(), 50);  // mark.Order 55 is beyond the 50 records: the cursor stays
  EXPECT_EQ(data_->BookmarkValid(&mark), false);
  TRecBookmark other = MarkAt(10);
  // The marked item is gone, so the stored numbers decide: 55 is greater than 10.
  EXPECT_EQ(data_->CompareBookmarks(&mark, &other), 1);
}

TEST_F(BookmarkTest, AReusedItemIsNotTheMarkedRecord) {
  TRecBookmark mark = MarkAt(30);
  data_->DeleteRecord();  // item of record 30 goes to the head of the free list
  data_->SetRecordNo(5);
  AppendIds(*data_, 500, 500);  // and is handed out again, for record 500 at the end
  // The rest of the test means nothing unless the item really was handed out again, so a failure
  // here ends it.
  ASSERT_EQ(data_->LastItem(), mark.Item);
  EXPECT_EQ(data_->LastItem()->Flag, kItemUsed);
  data_->SetToBookmark(mark);
  // One deletion and one append leave 60 records, so number 30 exists, and it now belongs to ID
  // 31.
  EXPECT_EQ(data_->GetRecordNo(), 30);  // by the record number, not onto record 500
  EXPECT_EQ(IdOf(*data_), 31);
  // Another store's generation is never trusted.
  data_->Close();
  data_->Open();
  // Forty rows are enough for record number 30 to exist, which is where the old mark falls back
  // to; in the refilled store that row has ID 30.
  AppendIds(*data_, 1, 40);
  data_->SetToBookmark(mark);
  EXPECT_EQ(IdOf(*data_), 30);
}

// ---- the randomised model run

struct ModelRow {
  Integer id;
  std::string memo;
};

// A bookmark of the store together with what the model knew when it was taken: the record's ID,
// which survives moves, and its number at that time.
struct ModelMark {
  TRecBookmark mark;
  Integer id;  // -1: none
  Integer recNo;
};

// Drives a store and a plain vector through the same random operations and compares them after
// each one. The methods named like store calls (Next, Prior, SetRecordNo) just move the model's
// cursor, so Step has to make the matching store call beside them. Add, Delete and the mark and
// edit methods do both sides themselves.
class MemDataModelRun {
 public:
  explicit MemDataModelRun(unsigned seed) : random_(seed) {
    data_ = test::OpenStore({{"ID", dtInt32}, {"MEMO", dtMemo}});
    id_ = data_->Fields()[0];
    memo_ = data_->Fields()[1];
  }

  void Step() {
    const int op = Pick(0, 15);
    SCOPED_TRACE("step " + std::to_string(++step_) + " op " + std::to_string(op));
    const Integer n = static_cast<Integer>(rows_.size());
    switch (op) {
      case 0:
      case 1: Add(op == 0); break;
      case 2:
        if (cur_ >= 0) Delete();
        break;
      case 3:
        data_->GetNextRecord(nullptr);
        Next();
        break;
      case 4:
        data_->GetPriorRecord(nullptr);
        Prior();
        break;
      case 5:
        data_->SetToBegin();
        cur_ = -1;
        bof_ = true;
        // On an empty list both ends hold at once, so eof_ is cleared only if there are rows.
        if (n > 0) eof_ = false;
        break;
      case 6:
        data_->SetToEnd();
        cur_ = -1;
        eof_ = true;
        if (n > 0) bof_ = false;
        break;
      case 7: {
        // The range reaches below 1 and past the last record, so refused targets are tried too.
        const Integer k = Pick(-1, n + 2);
        data_->SetRecordNo(k);
        SetRecordNo(k);
        break;
      }
      case 8: TakeMark(); break;
      case 9: GoToMark(); break;
      case 10: CompareMarks(); break;
      case 11:
      case 12:
        if (cur_ >= 0) EditMemo(op == 11);
        break;
      case 13:
        // On an empty list the build returns 0 and the model counts the cache as not built.
        cache_ = data_->BuildRecordNoCache() > 0;
        EXPECT_EQ(cache_, n > 0);
        break;
      case 14:
        // Reopening throws away all rows, so it happens on one in ten of these draws, giving the
        // list time to grow.
        if (Pick(0, 9) == 0) Reopen();
        break;
      default: WalkBothWays(); break;
    }
    Check();
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  std::string RandomText() {
    std::string s(static_cast<std::size_t>(Pick(0, 12)), ' ');
    for (char& c : s) c = static_cast<char>('a' + Pick(0, 25));
    // One text in six gets bytes outside ASCII. Sizes and offsets here count bytes, so later edits
    // may cut through a character.
    if (Pick(0, 5) == 0) s += "\xC7\xD1\xB1\xDB";  // 한글
    return s;
  }

  void Add(bool append) {
    const Integer id = ++next_id_;
    const std::string memo = RandomText();
    Byte* rec = data_->AllocRecBuf();
    data_->InitRecord(rec);
    data_->CreateComplexFields(rec, true);
    data_->PutField(id_, rec, &id, 0, false);
    data_->WriteBlob(memo_, rec, 0, static_cast<Integer>(memo.size()), memo.data(), false);
    const Integer n = static_cast<Integer>(rows_.size());
    Integer at;
    if (append) {
      data_->AppendRecord(rec);
      at = n;
    } else {
      data_->InsertRecord(rec);
      // Before the current record; at the beginning before the first; otherwise at the end.
      at = cur_ >= 0 ? cur_ : (!eof_ && bof_ ? 0 : n);
    }
    TData::FreeRecBuf(rec);
    rows_.insert(rows_.begin() + at, ModelRow{id, memo});
    // The new record becomes the current one in both cases.
    cur_ = at;
    bof_ = eof_ = false;
    // A change to the list drops the store's cache, so later moves follow the rules without it
    // until op 13 builds it again.
    cache_ = false;
  }

  // Needs a current record. The cursor keeps its index and so lands on the following row; after
  // deleting the last one it steps back. With three rows and cur_ 2, two rows remain and cur_
  // becomes 1.
  void Delete() {
    data_->DeleteRecord();
    rows_.erase(rows_.begin() + cur_);
    const Integer n = static_cast<Integer>(rows_.size());
    if (n == 0) {
      cur_ = -1;
      bof_ = eof_ = true;
    } else if (cur_ >= n) {
      cur_ = n - 1;
    }
    cache_ = false;
  }

  void Next() {
    const Integer n = static_cast<Integer>(rows_.size());
    // Already at the end: the cursor does not move and the flag stays.
    if (cur_ < 0 && eof_) return;
    Integer i;
    if (cur_ < 0 && bof_) {
      bof_ = false;
      i = 0;
    } else {
      // Without a current record and at neither end, moving forward starts at the first row. Prior
      // mirrors this and starts at the last.
      i = cur_ >= 0 ? cur_ + 1 : 0;
    }
    if (i >= n) {
      cur_ = -1;
      eof_ = true;
    } else {
      cur_ = i;
    }
  }

  void Prior() {
    const Integer n = static_cast<Integer>(rows_.size());
    if (cur_ < 0 && bof_) return;
    Integer i;
    if (cur_ < 0 && eof_) {
      eof_ = false;
      i = n - 1;
    } else {
      i = cur_ >= 0 ? cur_ - 1 : n - 1;
    }
    if (i < 0) {
      cur_ = -1;
      bof_ = true;
    } else {
      cur_ = i;
    }
  }

  void SetRecordNo(Integer k) {
    const Integer n = static_cast<Integer>(rows_.size());
    if (n == 0 || k < 1) return;
    if (k <= n) {
      cur_ = k - 1;
      bof_ = eof_ = false;
    } else if (cache_) {
      // The end flags are left as they were. Coming from a record both are false, so the cursor is
      // then on no record and at neither end.
      cur_ = -1;
    }
  }

  // Returns -1 once the row was deleted or the store reopened, which tells the callers that a
  // mark's record is gone.
  Integer IndexOf(Integer id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) return static_cast<Integer>(i);
    }
    return -1;
  }

  void TakeMark() {
    ModelMark m{};
    data_->GetBookmark(m.mark);
    m.id = cur_ >= 0 ? rows_[static_cast<std::size_t>(cur_)].id : -1;
    m.recNo = cur_ >= 0 ? cur_ + 1 : -1;
    EXPECT_EQ(m.mark.Order, m.recNo);
    // Keeps the eight latest marks. They outlive deletions and reopening, so marks of vanished
    // records get used as well.
    if (marks_.size() >= 8) marks_.erase(marks_.begin());
    marks_.push_back(m);
  }

  void GoToMark() {
    if (marks_.empty()) return;
    const ModelMark& m = marks_[static_cast<std::size_t>(Pick(0, static_cast<int>(marks_.size()) - 1))];
    data_->SetToBookmark(m.mark);
    const Integer at = m.id >= 0 ? IndexOf(m.id) : -1;
    if (at >= 0) {
      cur_ = at;
      // A mark taken without a current record leaves the cursor alone. Otherwise a vanished record
      // is looked for by its old number, under the same cache rules as any SetRecordNo.
      bof_ = eof_ = false;
    } else if (m.recNo != -1) {
      SetRecordNo(m.recNo);
    }
  }

  // Works out the expected order from the model. Both picks may hit the same mark, which must
  // compare as equal.
  void CompareMarks() {
    if (marks_.size() < 2) return;
    const ModelMark& a = marks_[static_cast<std::size_t>(Pick(0, static_cast<int>(marks_.size()) - 1))];
    const ModelMark& b = marks_[static_cast<std::size_t>(Pick(0, static_cast<int>(marks_.size()) - 1))];
    const Integer ia = a.id >= 0 ? IndexOf(a.id) : -1;
    const Integer ib = b.id >= 0 ? IndexOf(b.id) : -1;
    Integer expected;
    if (a.id >= 0 && a.id == b.id) {
      // Two marks of one record are equal even if it had different numbers when they were taken,
      // and also after it is gone.
      expected = 0;
    } else if (ia >= 0 && ib >= 0) {
      expected = ia < ib ? -1 : ia > ib ? 1 : 0;
    } else {
      // If either record is gone, the numbers from the time of marking decide for both, even if
      // the surviving record has moved since. A mark without a record has -1 and so comes first,
      // unlike a null pointer, which comes last.
      expected = a.recNo < b.recNo ? -1 : a.recNo > b.recNo ? 1 : 0;
    }
    EXPECT_EQ(data_->CompareBookmarks(&a.mark, &b.mark), expected);
  }

  // An edit as the dataset makes it: the edit buffer shares the record's blob, whose first
  // change keeps the old content; posting commits it, cancelling goes back.
  void EditMemo(bool post) {
    std::string& memo = rows_[static_cast<std::size_t>(cur_)].memo;
    Byte* edit = data_->AllocRecBuf();
    data_->GetRecord(edit);
    // GetRecord copies the blob reference without counting it. This makes the edit buffer a holder
    // in its own right, which FreeComplexFields below undoes.
    data_->AddRefComplexFields(edit);
    std::string changed = memo;
    for (int k = Pick(1, 3); k > 0; --k) {
      if (Pick(0, 3) == 0) {
        // The size may exceed the memo's length by up to 2; such a truncation changes nothing.
        const Integer size = Pick(0, static_cast<int>(changed.size()) + 2);
        data_->TruncateBlob(memo_, edit, size, false);
        if (size < static_cast<Integer>(changed.size()))
          changed.resize(static_cast<std::size_t>(std::max(size, 0)));
      } else {
        const std::string text = RandomText();
        Integer at = Pick(0, static_cast<int>(changed.size()) + 3);
        data_->WriteBlob(memo_, edit, at, static_cast<Integer>(text.size()), text.data(), false);
        // A write past the end starts at the end and leaves no gap: with 5 bytes, two bytes
        // written at 8 land at 5 and give a length of 7.
        at = std::min<Integer>(at, static_cast<Integer>(changed.size()));
        if (changed.size() < at + text.size()) changed.resize(at + text.size());
        changed.replace(static_cast<std::size_t>(at), text.size(), text);
      }
    }
    if (post) {
      data_->PostRecord(edit);
      memo = changed;
      // Posting drops the cache, whereas cancelling leaves it as it was.
      cache_ = false;
    } else {
      data_->CancelRecord(edit);
    }
    data_->FreeComplexFields(edit, true);
    TData::FreeRecBuf(edit);
  }

  void Reopen() {
    data_->Close();
    data_->Open();
    id_ = data_->Fields()[0];  // the field list is built anew
    memo_ = data_->Fields()[1];
    // The store is empty after reopening, so the model's rows go too, but marks_ stays to try old
    // bookmarks on the new contents.
    rows_.clear();
    cur_ = -1;
    bof_ = eof_ = true;
    cache_ = false;
    // Ids are never reused: the marks' records are gone, but two marks of one record still
    // name the same item.
  }

  void ReadCurrent(Integer& id, std::string& memo) {
    test::TRecBuf rec(*data_);
    data_->GetRecord(rec);
    Word len = 0;
    bool blank = true;
    data_->GetField(id_, rec, &id, len, false, blank);
    const Integer size = data_->GetBlobSize(memo_, rec, false);
    memo.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
      EXPECT_EQ(data_->ReadBlob(memo_, rec, 0, size, memo.data(), false), size);
    }
    // GetRecord copied the record's references without adding any.
    std::memset(rec.get(), 0, static_cast<std::size_t>(data_->RecordSize()));
  }

  // Walks from the beginning to the end and back, and expects the model's IDs both ways. The
  // backward walk begins where the forward one stopped, past the last row, so its first step lands
  // on that row.
  void WalkBothWays() {
    data_->SetToBegin();
    std::vector<Integer> ids;
    for (data_->GetNextRecord(nullptr); !data_->Eof(); data_->GetNextRecord(nullptr)) {
      EXPECT_EQ(data_->GetRecordNo(), static_cast<Integer>(ids.size()) + 1);
      Integer id = 0;
      std::string memo;
      ReadCurrent(id, memo);
      ids.push_back(id);
    }
    std::vector<Integer> back;
    for (data_->GetPriorRecord(nullptr); !data_->Bof(); data_->GetPriorRecord(nullptr)) {
      Integer id = 0;
      std::string memo;
      ReadCurrent(id, memo);
      back.push_back(id);
    }
    std::reverse(back.begin(), back.end());
    std::vector<Integer> expected;
    for (const ModelRow& row : rows_) expected.push_back(row.id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(back, expected);
    // The walk moved the store's cursor, so the model follows to where it ended, at the beginning.
    cur_ = -1;
    bof_ = true;
    eof_ = rows_.empty();
  }

  void Check() {
    // A wrong count is fatal and ends the seed's run, because the row lookups below would no
    // longer match.
    ASSERT_EQ(data_->GetRecordCount(), static_cast<Integer>(rows_.size()));
    EXPECT_EQ(data_->Bof(), cur_ < 0 && bof_);
    EXPECT_EQ(data_->Eof(), cur_ < 0 && eof_);
    // Covers the case without a current record too: cur_ is -1 and the store reports 0.
    EXPECT_EQ(data_->GetRecordNo(), cur_ + 1);
    if (cur_ >= 0) {
      Integer id = 0;
      std::string memo;
      ReadCurrent(id, memo);
      EXPECT_EQ(id, rows_[static_cast<std::size_t>(cur_)].id);
      EXPECT_EQ(memo, rows_[static_cast<std::size_t>(cur_)].memo);
    }
  }

  std::mt19937 random_;
  TOwned<test::TTestRecordSet> data_;
  const TFieldDesc* id_;
  const TFieldDesc* memo_;
  std::vector<ModelRow> rows_;
  std::vector<ModelMark> marks_;
  // Index into rows_, counted from 0, or -1 when no record is current. The end flags have a
  // meaning only in that second case.
  Integer cur_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  // Whether the store is expected to have its record number cache; it decides what a target past
  // the end does.
  bool cache_ = false;
  Integer next_id_ = 0;
  int step_ = 0;
};

TEST(MemDataModel, RandomOperationsAgreeWithAReferenceModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    MemDataModelRun run(seed);
    // Stops a seed at its first fatal failure, since store and model have drifted apart and later
    // steps would only add noise.
    for (int step = 0; step < 1500 && !::testing::Test::HasFatalFailure(); ++step) run.Step();
  }
}

// A blob alone against a string with rollback: writes anywhere, truncation, commit, cancel,
// compression switched on and off.
TEST(MemDataModel, BlobWritesAndRollbackAgreeWithAReferenceModel) {
  std::mt19937 random(7);
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 6; ++round) {
    TBlob* blob = Create<TCompressedBlob>(false);
    // Switched on before the first write, so that this write can already be undone.
    blob->EnableRollback();
    std::string value, saved;
    bool editing = false;
    for (int step = 0; step < 400; ++step) {
      const int op = pick(0, 9);
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
      if (op <= 4) {
        // Most writes are short, but op 4 goes up to 3000 bytes. Each text repeats a single
        // letter, so it compresses well.
        std::string text(static_cast<std::size_t>(pick(0, op == 4 ? 3000 : 40)),
                         static_cast<char>('a' + pick(0, 3)));
        Integer at = pick(0, static_cast<int>(value.size()) + 5);
        // The old content is saved at the first change after a commit or cancel. Later changes
        // keep that copy, so a cancel undoes them all together. A write of no bytes also counts as
        // a change.
        if (!editing) saved = value;
        editing = true;
        blob->Write(at, static_cast<Integer>(text.size()), text.data());
        at = std::min<Integer>(at, static_cast<Integer>(value.size()));
        if (value.size() < at + text.size()) value.resize(at + text.size());
        value.replace(static_cast<std::size_t>(at), text.size(), text);
      } else if (op == 5) {
        const Integer size = pick(0, static_cast<int>(value.size()));
        if (!editing) saved = value;
        editing = true;
        blob->Truncate(size);
        value.resize(static_cast<std::size_t>(size));
      } else if (op == 6) {
        blob->Commit();
        editing = false;
      } else if (op == 7) {
        blob->Cancel();
        // Cancelling with nothing pending leaves the content as it is.
        if (editing) value = saved;
        editing = false;
      } else if (op == 8) {
        // Switching may happen in the middle of an edit; the checks after each step demand that
        // size and rollback state stay the same.
        static_cast<TCompressedBlob*>(blob)->SetCompressed(pick(0, 1) == 1);
      } else {
        const Integer at = pick(0, static_cast<int>(value.size()) + 2);
        const Integer count = pick(0, 50);
        // A count of 0 asks for everything from the offset on, so the buffer must hold the whole
        // value; the extra byte keeps it from being empty.
        std::string out(static_cast<std::size_t>(count == 0 ? value.size() + 1 : count), '\0');
        // Read returns the bytes actually there: from a value of 10 bytes, 50 bytes at offset 8
        // give 2, and an offset at or past the end gives none.
        const Integer n = blob->Read(at, count, out.data());
        const std::string expected =
            at < static_cast<Integer>(value.size())
                ? value.substr(static_cast<std::size_t>(at),
                               count == 0 ? std::string::npos : static_cast<std::size_t>(count))
                : std::string();
        EXPECT_EQ(out.substr(0, static_cast<std::size_t>(n)), expected);
      }
      ASSERT_EQ(blob->GetSize(), static_cast<Integer>(value.size()));
      ASSERT_EQ(blob->CanRollback(), editing);
    }
    // Compares the whole content once more at the end of the round, whatever compression and
    // rollback state the last step left.
    const TBytes all = blob->GetAsBytes();
    EXPECT_TRUE(std::string(all.begin(), all.end()) == value);
    ReleaseShared(blob);
  }
}

}  // namespace
}  // namespace halvoy
