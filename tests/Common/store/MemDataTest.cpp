#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Common/store/LargeBlocks.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::OpenStore;
using test::RaisedMessage;

class MemDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = OpenStore({{"ID", dtInt32}, {"NAME", dtAnsiTextRef, 20}});
    rec_ = data_->AllocRecBuf();
  }
  void TearDown() override { TData::FreeRecBuf(rec_); }

  void Append(Integer id) {
    data_->InitRecord(rec_);
    data_->CreateComplexFields(rec_, true);
    String name = "row" + std::to_string(id);
    data_->PutField(data_->Fields()[0], rec_, &id, 0, false);
    data_->PutField(data_->Fields()[1], rec_, name.data(), static_cast<Word>(name.size()), false);
    data_->AppendRecord(rec_);  // the store owns the record's values now
  }

  Integer CurrentId() {
    Integer id = 0;
    Word len = 0;
    bool blank = true;
    data_->GetRecord(rec_);
    data_->GetField(data_->Fields()[0], rec_, &id, len, false, blank);
    return id;
  }

  // Walks from the beginning: the ids and record numbers in order.
  void Walk(std::vector<Integer>& ids, std::vector<Integer>& numbers) {
    data_->SetToBegin();
    for (data_->GetNextRecord(nullptr); !data_->Eof(); data_->GetNextRecord(nullptr)) {
      ids.push_back(CurrentId());
      numbers.push_back(data_->GetRecordNo());
    }
  }

  void MoveTo(Integer recNo) {
    data_->SetToBegin();
    for (Integer i = 0; i < recNo; ++i) data_->GetNextRecord(nullptr);
  }

  TOwned<test::TTestRecordSet> data_;
  Byte* rec_ = nullptr;
};

TEST_F(MemDataTest, AppendedRecordsReadBackInOrderBothWays) {
  for (Integer i = 1; i <= 60; ++i) Append(i);
  EXPECT_EQ(data_->GetRecordCount(), 60);
  std::vector<Integer> ids, numbers;
  Walk(ids, numbers);
  ASSERT_EQ(ids.size(), 60u);
  for (Integer i = 0; i < 60; ++i) {
    EXPECT_EQ(ids[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);
  }
  EXPECT_TRUE(data_->Eof());
  Integer expected = 60;
  for (data_->GetPriorRecord(rec_); !data_->Bof(); data_->GetPriorRecord(rec_)) {
    EXPECT_EQ(CurrentId(), expected--);
    Word len = 0;
    bool blank = true;
    char name[32];
    data_->GetField(data_->Fields()[1], rec_, name, len, false, blank);
    EXPECT_EQ(String(name, len), "row" + std::to_string(expected + 1));
  }
  EXPECT_EQ(expected, 0);
  // 60 items in blocks of 25.
  EXPECT_EQ(data_->BlockMan().BlockCount(), 3);
}

struct InsertCase {
  Integer before;  // record number the new record is inserted before
  bool backward;   // the shorter side is the front
};

TEST_F(MemDataTest, InsertingRenumbersTheShorterSide) {
  const InsertCase cases[] = {{2, true}, {9, false}, {1, true}, {10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    data_->Close();
    data_->Open();
    for (Integer i = 1; i <= 10; ++i) Append(i);
    MoveTo(c.before);
    data_->InitRecord(rec_);
    data_->CreateComplexFields(rec_, true);
    Integer id = 100;
    data_->PutField(data_->Fields()[0], rec_, &id, 0, false);
    data_->InsertRecord(rec_);
    EXPECT_EQ(data_->GetRecordNo(), c.before);
    EXPECT_EQ(data_->GetRecordCount(), 11);
    // Record 1 keeps its number through the offset when the front was renumbered.
    EXPECT_EQ(data_->FirstItem()->Order, c.backward ? 0 : 1);
    std::vector<Integer> ids, numbers;
    Walk(ids, numbers);
    ASSERT_EQ(numbers.size(), 11u);
    for (Integer i = 0; i < 11; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(ids[static_cast<std::size_t>(c.before - 1)], 100);
  }
}

TEST_F(MemDataTest, DeletingTheOnlyRecordEmptiesTheList) {
  Append(1);
  MoveTo(1);
  data_->DeleteRecord();
  EXPECT_EQ(data_->GetRecordCount(), 0);
  EXPECT_TRUE(data_->Bof());
  EXPECT_TRUE(data_->Eof());
  EXPECT_EQ(data_->FirstItem(), nullptr);
  EXPECT_EQ(data_->BlockMan().BlockCount(), 0);  // its block went with it
}

TEST_F(MemDataTest, DeletingRenumbersAndKeepsTheCursorNearby) {
  for (Integer i = 1; i <= 10; ++i) Append(i);
  for (Integer target : {2, 8}) {
    MoveTo(target);
    Integer id = CurrentId();
    data_->DeleteRecord();
    EXPECT_NE(CurrentId(), id);
  }
  EXPECT_EQ(data_->GetRecordCount(), 8);
  std::vector<Integer> ids, numbers;
  Walk(ids, numbers);
  EXPECT_EQ(ids, (std::vector<Integer>{1, 3, 4, 5, 6, 7, 8, 10}));
  EXPECT_EQ(numbers, (std::vector<Integer>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(MemDataTest, HandlersRunBeforeTheListChanges) {
  struct TRecorder : TObject {
    int inserts = 0;
    bool fail = false;
    void Insert() {
      ++inserts;
      if (fail) throw Exception("server refused");
    }
  } recorder;
  data_->OnInsertRecord = MakeMethod<&TRecorder::Insert>(&recorder);
  Append(1);
  EXPECT_EQ(recorder.inserts, 1);
  recorder.fail = true;
  data_->InitRecord(rec_);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->AppendRecord(rec_); }), "server refused");
  EXPECT_EQ(data_->GetRecordCount(), 1);
  data_->OnInsertRecord = nullptr;
}

TEST_F(MemDataTest, ReopeningTakesANewGenerationAndEmptiesTheStore) {
  for (Integer i = 1; i <= 30; ++i) Append(i);
  TRecBookmark mark{};
  MoveTo(3);
  data_->GetBookmark(mark);
  EXPECT_EQ(mark.Order, 3);
  EXPECT_EQ(mark.Item, data_->CurrentItem());
  EXPECT_EQ(mark.RefreshIteration, data_->GetRefreshIteration());
  Integer generation = data_->GetRefreshIteration();
  data_->Close();
  EXPECT_FALSE(data_->Active());
  EXPECT_EQ(data_->Fields().Count(), 0);  // rebuilt on open
  data_->Open();
  EXPECT_NE(data_->GetRefreshIteration(), generation);
  EXPECT_EQ(data_->GetRecordCount(), 0);
  EXPECT_EQ(data_->BlockMan().BlockCount(), 0);
  EXPECT_TRUE(data_->StringHeap().Empty());
}

// Stores of several threads (a type lookup on a spare session opens one) take their generations
// at once: each is new, or a stale bookmark of one open would pass as current in another.
TEST(MemDataGenerations, StoresOpenedOnSeveralThreadsNeverShareAGeneration) {
  constexpr int kThreads = 4;
  constexpr int kOpens = 3000;
  std::vector<std::vector<Integer>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&generations = seen[static_cast<std::size_t>(t)]] {
      auto store = OpenStore({{"ID", dtInt32}});
      for (int i = 0; i < kOpens; ++i) {
        store->Close();
        store->Open();
        generations.push_back(store->GetRefreshIteration());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<Integer> all;
  for (const std::vector<Integer>& generations : seen)
    all.insert(all.end(), generations.begin(), generations.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(MemDataTest, UpdateAndPutRecordReplaceTheCurrentRecord) {
  for (Integer i = 1; i <= 3; ++i) Append(i);
  MoveTo(2);
  data_->GetRecord(rec_);
  Integer id = 20;
  data_->PutField(data_->Fields()[0], rec_, &id, 0, false);
  data_->UpdateRecord(rec_);
  EXPECT_EQ(CurrentId(), 20);
  EXPECT_EQ(data_->GetRecordCount(), 3);
  data_->SetToBegin();
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { data_->PutRecord(rec_); })),
            "Assertion failure");
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { data_->UpdateRecord(rec_); })),
            "Assertion failure");
}

TEST_F(MemDataTest, EditRecordGivesTheCurrentRecordItsOwnCopies) {
  Append(1);
  MoveTo(1);
  Byte* edit = data_->AllocRecBuf();
  data_->GetRecord(edit);
  data_->AddRefComplexFields(edit);
  const TFieldDesc* name = data_->Fields()[1];
  void* shared = TData::ReadHeapRef(edit + name->DataOffset());
  data_->EditRecord(edit);
  data_->GetRecord(rec_);
  EXPECT_NE(TData::ReadHeapRef(rec_ + name->DataOffset()), shared);
  EXPECT_EQ(VarToStr(data_->GetFieldAsVariant(name, rec_)), "row1");
  data_->CancelRecord(edit);
  TData::FreeRecBuf(edit);
}

TEST(MemDataBlocks, FreeingTheLastUsedItemFreesItsBlock) {
  TBlockManager man;
  man.SetRecordSize(100);
  man.SetDefaultItemCount(4);
  std::vector<TItemHeader*> items;
  for (int i = 0; i < 4; ++i) items.push_back(man.AllocItem());
  EXPECT_EQ(man.BlockCount(), 1);
  // The last item of a block is handed out first.
  EXPECT_EQ(items[0], BlockItem(man.FirstBlock(), 3, 100));
  EXPECT_EQ(man.FirstBlock()->UsedItems, 4);
  TItemHeader* fifth = man.AllocItem();
  EXPECT_EQ(man.BlockCount(), 2);
  for (int i = 0; i < 3; ++i) man.FreeItem(items[static_cast<std::size_t>(i)]);
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { man.FreeItem(items[0]); })),
            "Assertion failure");
  EXPECT_EQ(man.BlockCount(), 2);
  man.FreeItem(items[3]);
  EXPECT_EQ(man.BlockCount(), 1);
  // The free list holds only the second block's items now.
  TItemHeader* again = man.AllocItem();
  EXPECT_EQ(again->Block, fifth->Block);
  EXPECT_NE(again->Serial, fifth->Serial);
}

// Freeing a fetched block's items past its rows in one pass leaves the manager as FreeItem on
// each (the last first) does: the same free list in the same order, flags and counts, and the
// block freed where its last used item goes.
TEST(MemDataBlocks, FreeingItemsFromAPlaceIsFreeItemOnEach) {
  struct Case {
    Word items;
    Integer from;
    bool earlierFree;  // the free list holds an item of another block before
    bool firstFreed;   // the block's first item was freed before (fewer in use)
  };
  const std::vector<Case> cases = {
      {25, 1, false, false}, {25, 1, true, false}, {25, 24, true, false}, {25, 25, true, false},
      {4, 2, false, false},  {4, 0, true, false},  {1, 0, false, false},  {4, 1, true, true},
      {4, 2, true, true},    {4, 3, false, true},
  };
  // The free list as (block number, item number) pairs, blocks numbered from the newest.
  const auto state = [](TBlockManager& man) {
    std::vector<std::pair<int, int>> free;
    for (TItemHeader* item = man.FirstFree(); item != nullptr; item = item->Next) {
      int blockNo = 0;
      for (TBlockHeader* b = man.FirstBlock(); b != nullptr && b != item->Block; b = b->Next) ++blockNo;
      const auto at =
          (reinterpret_cast<Byte*>(item) - reinterpret_cast<Byte*>(BlockItem(item->Block, 0, 100))) /
          static_cast<std::ptrdiff_t>(ItemStride(100));
      EXPECT_EQ(item->Flag, kItemFree);
      EXPECT_TRUE(item->Next == nullptr || item->Next->Prev == item);
      free.emplace_back(blockNo, static_cast<int>(at));
    }
    std::vector<int> used;
    for (TBlockHeader* b = man.FirstBlock(); b != nullptr; b = b->Next) used.push_back(b->UsedItems);
    return std::make_pair(free, used);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " from " << c.from << (c.earlierFree ? " earlier" : "")
                                    << (c.firstFreed ? " first freed" : ""));
    const auto run = [&](bool inOnePass) {
      auto man = std::make_unique<TBlockManager>();
      man->SetRecordSize(100);
      man->SetDefaultItemCount(2);
      if (c.earlierFree) {
        TItemHeader* keep = man->AllocItem();
        man->FreeItem(man->AllocItem());
        EXPECT_EQ(keep->Flag, kItemUsed);
      }
      // A fetched block: every item in use until those past the rows go.
      TBlockHeader* block = man->AllocBlock(c.items);
      for (Integer i = 0; i < c.items; ++i) {
        TItemHeader* item = BlockItem(block, i, 100);
        item->Block = block;
        item->Flag = kItemUsed;
      }
      block->UsedItems = c.items;
      if (c.firstFreed) man->FreeItem(BlockItem(block, 0, 100));
      const Integer from = c.firstFreed ? std::max<Integer>(c.from, 1) : c.from;
      if (inOnePass) {
        man->FreeItemsFrom(block, from);
      } else {
        for (Integer i = c.items - 1; i >= from; --i) man->FreeItem(BlockItem(block, i, 100));
      }
      auto result = state(*man);
      result.second.push_back(man->BlockCount());
      return result;
    };
    EXPECT_EQ(run(true), run(false));
  }
}

// A block's items go out from its end, the last freed item before any not yet handed out; the
// newest block freed while some of its items were never handed out leaves nothing behind that a
// later item could come from.
TEST(MemDataBlocks, FreedItemsGoOutFirstAndAFreedNewestBlockIsForgotten) {
  TBlockManager man;
  man.SetRecordSize(100);
  man.SetDefaultItemCount(4);
  TItemHeader* a = man.AllocItem();
  TItemHeader* b = man.AllocItem();
  EXPECT_EQ(a, BlockItem(man.FirstBlock(), 3, 100));
  EXPECT_EQ(b, BlockItem(man.FirstBlock(), 2, 100));
  man.FreeItem(a);
  TItemHeader* again = man.AllocItem();
  EXPECT_EQ(again, a);
  TItemHeader* c = man.AllocItem();
  EXPECT_EQ(c, BlockItem(man.FirstBlock(), 1, 100));
  man.FreeItem(c);
  man.FreeItem(again);
  man.FreeItem(b);
  EXPECT_EQ(man.BlockCount(), 0);
  // Items come from a new block now, every one of them once.
  std::vector<TItemHeader*> items;
  for (int i = 0; i < 9; ++i) items.push_back(man.AllocItem());
  for (TItemHeader* item : items) {
    EXPECT_EQ(item->Flag, kItemUsed);
    EXPECT_TRUE(man.IsItemInUse(item, item->Serial));
  }
  std::sort(items.begin(), items.end());
  EXPECT_EQ(std::adjacent_find(items.begin(), items.end()), items.end());
  for (TItemHeader* item : items) man.FreeItem(item);
  EXPECT_EQ(man.BlockCount(), 0);
  // A default count of none still gives blocks of one item.
  man.SetDefaultItemCount(0);
  TItemHeader* only = man.AllocItem();
  EXPECT_EQ(only->Block->ItemCount, 1);
  man.FreeItem(only);
  EXPECT_EQ(man.BlockCount(), 0);
}

// The blocks a growing store takes grow with it, up to about 64 KB, so that a large store spends
// little on block headers and their lookup entries; a small one keeps blocks of the default count.
// Once half of what it holds is a large page or more, each block is a large page of its own,
// mapped on a large-page boundary, and goes back to the system when freed.
TEST(MemDataBlocks, BlocksGrowWithTheStore) {
  const std::size_t mappedBefore = MappedBlockBytes();
  TBlockManager man;
  man.SetRecordSize(100);
  std::vector<TItemHeader*> items;
  for (int i = 0; i < 25; ++i) items.push_back(man.AllocItem());
  EXPECT_EQ(man.BlockCount(), 1);
  EXPECT_EQ(man.FirstBlock()->ItemCount, 25);
  const auto smallest = static_cast<Integer>(64 * 1024 / ItemStride(100));
  const auto largePage = static_cast<Integer>((kLargeBlockBytes - kBlockHeaderSize) / ItemStride(100));
  // Until the store holds two large pages, blocks of at most 64 KB; then large pages.
  const auto twoPages = static_cast<int>(2 * kLargeBlockBytes / ItemStride(100));
  for (int i = 25; i < twoPages + 5 * largePage; ++i) items.push_back(man.AllocItem());
  Integer held = 0;
  Integer small = 0;
  Integer large = 0;
  for (TBlockHeader* b = man.FirstBlock(); b != nullptr; b = b->Next) {
    held += b->ItemCount;
    if (b->ItemCount == largePage) {
      ++large;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % kLargeBlockBytes, 0u);
    } else {
      ++small;
      EXPECT_LE(b->ItemCount, smallest);
    }
  }
  EXPECT_GE(large, 5);
  EXPECT_LT(small, 100);  // rather than thousands of blocks of 25
  EXPECT_EQ(MappedBlockBytes() - mappedBefore, static_cast<std::size_t>(large) * kLargeBlockBytes);
  EXPECT_LE(held - static_cast<Integer>(items.size()), largePage);
  // Every item is handed out once, and each is known to be in use, a large block's too.
  for (TItemHeader* item : items) EXPECT_TRUE(man.IsItemInUse(item, item->Serial));
  std::sort(items.begin(), items.end());
  EXPECT_EQ(std::adjacent_find(items.begin(), items.end()), items.end());
  for (TItemHeader* item : items) man.FreeItem(item);
  EXPECT_EQ(man.BlockCount(), 0);
  EXPECT_EQ(MappedBlockBytes(), mappedBefore);
  // An emptied manager starts again from the default count.
  man.FreeAllBlocks();
  man.AllocItem();
  EXPECT_EQ(man.FirstBlock()->ItemCount, 25);
}

// A block asked for by its count is mapped when it fills a large page, and a bookmark into a
// freed large block is never read.
TEST(MemDataBlocks, ABlockFillingALargePageIsMappedApart) {
  const std::size_t mappedBefore = MappedBlockBytes();
  TBlockManager man;
  man.SetRecordSize(100);
  const auto fits = static_cast<Word>((kLargeBlockBytes - kBlockHeaderSize) / ItemStride(100));
  TBlockHeader* below = man.AllocBlock(static_cast<Word>(fits - 1));
  EXPECT_EQ(MappedBlockBytes(), mappedBefore);
  TBlockHeader* page = man.AllocBlock(fits);
  EXPECT_EQ(MappedBlockBytes() - mappedBefore, kLargeBlockBytes);
  TBlockHeader* twoPages = man.AllocBlock(static_cast<Word>(fits + 1), true);
  EXPECT_EQ(MappedBlockBytes() - mappedBefore, 3 * kLargeBlockBytes);
  for (TBlockHeader* block : {page, twoPages}) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockBytes, 0u);
    for (Integer i = 0; i < block->ItemCount; ++i) EXPECT_EQ(BlockItem(block, i, 100)->Flag, kItemFree);
  }
  TItemHeader* last = BlockItem(twoPages, twoPages->ItemCount - 1, 100);
  last->Flag = kItemUsed;
  EXPECT_TRUE(man.IsItemInUse(last));
  man.FreeBlock(twoPages, true);
  EXPECT_FALSE(man.IsItemInUse(last));
  man.ResizeBlock(below, fits);
  EXPECT_EQ(MappedBlockBytes() - mappedBefore, 2 * kLargeBlockBytes);
  man.FreeAllBlocks();
  EXPECT_EQ(MappedBlockBytes(), mappedBefore);
}

// A store grown past two large pages keeps its records in large blocks: they read back in order,
// a bookmark finds its record there, and closing gives the mappings back.
TEST(MemDataBlocks, ALargeStoreReadsBackFromLargeBlocks) {
  const std::size_t mappedBefore = MappedBlockBytes();
  auto data = OpenStore({{"ID", dtInt32}, {"NAME", dtAnsiText, 200}});
  Byte* rec = data->AllocRecBuf();
  constexpr Integer kCount = 30000;
  for (Integer i = 0; i < kCount; ++i) {
    data->InitRecord(rec);
    const String name = "name " + std::to_string(i);
    data->PutField(data->Fields()[0], rec, &i, 0, false);
    data->PutField(data->Fields()[1], rec, name.data(), static_cast<Word>(name.size()), false);
    data->AppendRecord(rec);
  }
  EXPECT_GT(MappedBlockBytes(), mappedBefore);
  TRecBookmark mark{};
  Integer expected = 0;
  char text[201];
  Word len = 0;
  bool blank = true;
  data->SetToBegin();
  for (data->GetNextRecord(rec); !data->Eof(); data->GetNextRecord(rec), ++expected) {
    Integer id = -1;
    data->GetField(data->Fields()[0], rec, &id, len, false, blank);
    data->GetField(data->Fields()[1], rec, text, len, false, blank);
    ASSERT_EQ(id, expected);
    ASSERT_EQ(String(text, len), "name " + std::to_string(expected));
    if (id == kCount - 10) data->GetBookmark(mark);
  }
  EXPECT_EQ(expected, kCount);
  data->SetToBookmark(mark);
  EXPECT_EQ(data->GetRecordNo(), kCount - 9);
  data->Close();
  EXPECT_EQ(MappedBlockBytes(), mappedBefore);
  TData::FreeRecBuf(rec);
}

TEST(MemDataBlocks, BlocksAreAHeaderAndTheirItems) {
  TBlockManager man;
  man.SetRecordSize(100);
  TBlockHeader* block = man.AllocBlock(25);
  EXPECT_EQ(block->ItemCount, 25);
  EXPECT_EQ(block->UsedItems, 0);
  // Records of 100 bytes are padded to 104 so that every item header stays aligned.
  EXPECT_EQ(
      reinterpret_cast<Byte*>(BlockItem(block, 1, 100)) - reinterpret_cast<Byte*>(BlockItem(block, 0, 100)),
      kItemHeaderSize + 104);
  EXPECT_EQ(BlockBytes(25, 100), static_cast<std::size_t>(kBlockHeaderSize + 25 * (kItemHeaderSize + 104)));
  EXPECT_EQ(BlockBytes(25, 128), static_cast<std::size_t>(kBlockHeaderSize + 25 * (kItemHeaderSize + 128)));
  man.ResizeBlock(block, 3);
  EXPECT_EQ(man.FirstBlock(), block);
  EXPECT_EQ(block->ItemCount, 3);
  TBlockHeader* alone = man.AllocBlock(2, true);
  EXPECT_EQ(man.BlockCount(), 1);
  man.FreeBlock(alone, true);
  man.FreeAllBlocks();
  EXPECT_EQ(man.BlockCount(), 0);
}

// A new block often lands where a freed one lay, its in-use marks still there: every way of taking
// a block hands out free items only.
TEST(MemDataBlocks, ANewBlockHasNoItemInUse) {
  TBlockManager man;
  man.SetRecordSize(100);
  const auto markAllUsed = [](TBlockHeader* block) {
    for (Integer i = 0; i < block->ItemCount; ++i) BlockItem(block, i, 100)->Flag = kItemUsed;
  };
  const auto noneInUse = [&](TBlockHeader* block) {
    for (Integer i = 0; i < block->ItemCount; ++i) {
      if (man.IsItemInUse(BlockItem(block, i, 100))) return false;
    }
    return true;
  };
  TBlockHeader* standalone = man.AllocBlock(4, true);
  markAllUsed(standalone);
  man.FreeBlock(standalone, true);
  standalone = man.AllocBlock(4, true);
  EXPECT_TRUE(noneInUse(standalone));

  markAllUsed(standalone);
  man.FreeBlock(standalone, true);
  TBlockHeader* chained = man.AllocBlock(4);
  EXPECT_TRUE(noneInUse(chained));

  TBlockHeader* grown = man.AllocBlock(2, true);
  markAllUsed(chained);
  man.FreeBlock(chained);
  man.ResizeBlock(grown, 4);
  EXPECT_TRUE(noneInUse(grown));
  man.FreeBlock(grown, true);
}

// An emptied manager keeps its oldest small block, out of the live blocks (a bookmark into it finds
// nothing), and hands it out again only for a block of its own bytes, every item free; a block of
// any other size (other items or records) is a block of its own.
TEST(MemDataBlocks, AnEmptiedManagerKeepsABlockForOneOfItsSize) {
  struct Case {
    Word items;
    Integer recordSize;
    bool kept;  // the kept block comes back
  };
  // The kept block holds 9 items of 100 bytes (padded to 104).
  const Case cases[] = {{9, 100, true},  {9, 104, true},  {10, 100, false},
                        {8, 100, false}, {9, 200, false}, {9, 96, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items of " << c.recordSize);
    TBlockManager man;
    man.SetRecordSize(100);
    TBlockHeader* oldest = man.AllocBlock(9);
    TBlockHeader* newer = man.AllocBlock(4);
    TItemHeader* item = BlockItem(oldest, 2, 100);
    for (TBlockHeader* block : {newer, oldest})
      for (Integer i = 0; i < block->ItemCount; ++i) BlockItem(block, i, 100)->Flag = kItemUsed;
    EXPECT_TRUE(man.IsItemInUse(item));
    man.FreeAllBlocks();
    EXPECT_EQ(man.BlockCount(), 0);
    EXPECT_FALSE(man.IsItemInUse(item));
    man.SetRecordSize(c.recordSize);
    TBlockHeader* block = man.AllocBlock(c.items);
    if (c.kept) EXPECT_EQ(block, oldest);
    ASSERT_EQ(block->ItemCount, c.items);
    for (Integer i = 0; i < block->ItemCount; ++i) {
      TItemHeader* at = BlockItem(block, i, c.recordSize);
      EXPECT_EQ(at->Flag, kItemFree);
      EXPECT_FALSE(man.IsItemInUse(at));
      std::memset(ItemRecord(at), 0xAB, static_cast<std::size_t>(c.recordSize));  // all of it writable
    }
    EXPECT_EQ(man.BlockCount(), 1);
  }
}

// What emptied managers and heaps keep stays within one sum over all of them (many closed
// datasets must not hold a block each); a kept block handed out again, or its owner gone, makes
// room for another.
TEST(MemDataBlocks, EmptiedManagersAndHeapsKeepBlocksWithinOneSum) {
  const std::size_t before = KeptBlockBytes();
  std::vector<std::unique_ptr<TStringHeap>> heaps;
  const auto clearedHeap = [&heaps] {
    heaps.push_back(std::make_unique<TStringHeap>());
    heaps.back()->NewBuf(8);
    heaps.back()->Clear();
  };
  clearedHeap();
  const std::size_t perHeap = KeptBlockBytes() - before;
  ASSERT_GT(perHeap, static_cast<std::size_t>(kHeapCarveSize));
  while (heaps.size() < kKeptBlocksMostBytes / perHeap + 2) clearedHeap();
  EXPECT_LE(KeptBlockBytes(), kKeptBlocksMostBytes);
  EXPECT_GT(KeptBlockBytes() + perHeap, kKeptBlocksMostBytes);

  // Full: an emptied manager frees its block (larger than a heap's, so the rest cannot hold it).
  TBlockManager man;
  man.SetRecordSize(1000);
  const auto emptied = [&man] {
    man.AllocBlock(20);
    man.FreeAllBlocks();
  };
  const std::size_t full = KeptBlockBytes();
  emptied();
  EXPECT_EQ(KeptBlockBytes(), full);
  // A heap gone, or one that takes its block back, leaves room.
  heaps.erase(heaps.begin());
  heaps.front()->NewBuf(8);
  EXPECT_EQ(KeptBlockBytes(), full - 2 * perHeap);
  emptied();
  const std::size_t perBlock = KeptBlockBytes() - (full - 2 * perHeap);
  EXPECT_GT(perBlock, std::size_t{20 * 1000});
  man.AllocBlock(20);
  EXPECT_EQ(KeptBlockBytes(), full - 2 * perHeap);
  man.FreeAllBlocks();
  heaps.clear();
  EXPECT_EQ(KeptBlockBytes(), before + perBlock);
}

TEST(MemDataHooks, HostNameAndWaitHooksAreNilUntilInstalled) {
  EXPECT_EQ(GetHostAppName(), "");
  CallBeginWaitHook();
  CallEndWaitHook();
  // A hook is a plain function, so its count lives on between runs of the test.
  static int calls = 0;
  calls = 0;
  SetWaitHooks([] { ++calls; }, [] { calls += 10; });
  SetHostAppNameHook([] { return String("cert"); });
  CallBeginWaitHook();
  CallEndWaitHook();
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(GetHostAppName(), "cert");
  SetWaitHooks(nullptr, nullptr);
  SetHostAppNameHook(nullptr);
}

}  // namespace
}  // namespace halvoy
