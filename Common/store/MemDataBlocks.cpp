// The record store's block manager: items allocated in blocks, a free list, live-item checks.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/store/LargeBlocks.h"
#include "Common/store/MemData.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TBlockManager, TObject)

// ---- TBlockManager

// A block and the bytes it was given; a block of a mapping of its own: the mapping's bytes (0 for a
// block from the allocator).
struct TLiveBlock {
  TBlockHeader* block;
  std::size_t mappedBytes;
  std::size_t bytes;
};

// The blocks a manager has handed out, by address: a bookmark's item is looked up here before
// anything of it is read.
class TLiveBlocks {
 public:
  std::map<std::uintptr_t, TLiveBlock> blocks;
};

namespace {

std::atomic<std::size_t> g_mapped_block_bytes{0};
std::atomic<std::size_t> g_kept_block_bytes{0};

// A mapping of bytes (a multiple of kLargeBlockBytes) starting on a large-page boundary, so that
// every large page of it may be one page of the system; nullptr when none is to be had.
void* MapLargeBlock(std::size_t bytes) noexcept {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  void* memory = mmap(nullptr, bytes, kProtection, kFlags, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(memory) % kLargeBlockBytes != 0) {
    // Map a page more and cut the ends off to the boundary.
    munmap(memory, bytes);
    memory = mmap(nullptr, bytes + kLargeBlockBytes, kProtection, kFlags, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
    if (aligned > start) munmap(memory, aligned - start);
    const std::size_t tail = kLargeBlockBytes - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    memory = reinterpret_cast<void*>(aligned);
  }
  // Only advice: without large pages the block works as well, in small ones.
  madvise(memory, bytes, MADV_HUGEPAGE);
  g_mapped_block_bytes += bytes;
  return memory;
}

// Gives a block's memory back the way it was taken: mapped bytes unmapped, anything else freed.
void ReleaseBlockMemory(void* memory, std::size_t mappedBytes) noexcept {
  if (mappedBytes == 0) {
    std::free(memory);
    return;
  }
  munmap(memory, mappedBytes);
  g_mapped_block_bytes -= mappedBytes;
}

}  // namespace

std::size_t MappedBlockBytes() noexcept { return g_mapped_block_bytes; }

std::size_t KeptBlockBytes() noexcept { return g_kept_block_bytes.load(std::memory_order_relaxed); }

// ---- TKeptBlock

TKeptBlock::~TKeptBlock() {
  if (block_ == nullptr) return;
  std::free(block_);
  g_kept_block_bytes.fetch_sub(bytes_, std::memory_order_relaxed);
}

bool TKeptBlock::Keep(void* block, std::size_t bytes) noexcept {
  if (block_ != nullptr) return false;
  std::size_t kept = g_kept_block_bytes.load(std::memory_order_relaxed);
  do {
    if (bytes > kKeptBlocksMostBytes - kept) return false;
  } while (!g_kept_block_bytes.compare_exchange_weak(kept, kept + bytes, std::memory_order_relaxed));
  block_ = block;
  bytes_ = bytes;
  return true;
}

void* TKeptBlock::Take(std::size_t bytes) noexcept {
  if (block_ == nullptr) return nullptr;
  void* block = std::exchange(block_, nullptr);
  g_kept_block_bytes.fetch_sub(bytes_, std::memory_order_relaxed);
  if (bytes_ == bytes) return block;
  std::free(block);
  return nullptr;
}

// ---- TBlockManager

TBlockManager::TBlockManager() : live_blocks_(std::make_unique<TLiveBlocks>()) {}

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

TBlockHeader* TBlockManager::NewBlock(Word itemCount) {
  const std::size_t bytes = BlockBytes(itemCount, record_size_);
  // A block that fills a large page (no further item would fit) or more is a mapping of its own
  // on large-page boundaries: filling a large store then takes one page fault a large page
  // instead of one per small page (most of an append's time), where the system grants them.
  const bool large = bytes + ItemStride(record_size_) > kLargeBlockBytes;
  const std::size_t mapped = large ? (bytes + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes : 0;
  // The kept block serves a block of its own size from the allocator only (a mapping asks for no
  // bytes); any other lets it go.
  auto* block = static_cast<TBlockHeader*>(spare_.Take(mapped == 0 ? bytes : 0));
  if (block == nullptr)
    block = static_cast<TBlockHeader*>(mapped > 0 ? MapLargeBlock(mapped) : std::malloc(bytes));
  if (block == nullptr) throw EOutOfMemory(SOutOfMemory);
  try {
    // Fresh blocks mostly come at rising addresses: the end is the likely place.
    live_blocks_->blocks.emplace_hint(live_blocks_->blocks.end(), reinterpret_cast<std::uintptr_t>(block),
                                      TLiveBlock{block, mapped, bytes});
  } catch (...) {
    ReleaseBlockMemory(block, mapped);
    throw;
  }
  block->ItemCount = itemCount;
  block->UsedItems = 0;
  block->Prev = nullptr;
  block->Next = nullptr;
  // Fresh memory may hold an old block's in-use marks: a block read by key that got no rows, and
  // the live-item check, look at the flags before anything is linked.
  for (Integer i = 0; i < itemCount; ++i) BlockItem(block, i, record_size_)->Flag = kItemFree;
  return block;
}

TLiveBlock TBlockManager::ForgetBlock(TBlockHeader* block) noexcept {
  if (block == fresh_block_) {
    fresh_block_ = nullptr;
    fresh_left_ = 0;
  }
  const auto it = live_blocks_->blocks.find(reinterpret_cast<std::uintptr_t>(block));
  if (it == live_blocks_->blocks.end()) return TLiveBlock{block, 0, 0};
  const TLiveBlock live = it->second;
  live_blocks_->blocks.erase(it);
  return live;
}

void TBlockManager::DisposeBlock(TBlockHeader* block) noexcept {
  ReleaseBlockMemory(block, ForgetBlock(block).mappedBytes);
}

TBlockHeader* TBlockManager::AllocBlock(Word itemCount, bool standalone) {
  TBlockHeader* block = NewBlock(itemCount);
  if (!standalone) {
    block->Next = first_block_;
    if (first_block_ != nullptr) first_block_->Prev = block;
    first_block_ = block;
  }
  return block;
}

void TBlockManager::ResizeBlock(TBlockHeader*& block, Word itemCount) {
  TBlockHeader* fresh = NewBlock(itemCount);
  fresh->Prev = block->Prev;
  fresh->Next = block->Next;
  if (fresh->Prev != nullptr) fresh->Prev->Next = fresh;
  if (fresh->Next != nullptr) fresh->Next->Prev = fresh;
  if (first_block_ == block) first_block_ = fresh;
  DisposeBlock(block);
  block = fresh;
}

void TBlockManager::FreeBlock(TBlockHeader* block, bool standalone) {
  if (!standalone) {
    if (block->Prev != nullptr) block->Prev->Next = block->Next;
    if (block->Next != nullptr) block->Next->Prev = block->Prev;
    if (first_block_ == block) first_block_ = block->Next;
  }
  DisposeBlock(block);
}

void TBlockManager::FreeAllBlocks() {
  // Oldest first: the allocator then gives memory back to the system once, at the end, rather
  // than after every block taken off the top of the heap.
  TBlockHeader* block = first_block_;
  while (block != nullptr && block->Next != nullptr) block = block->Next;
  // The oldest block is kept when it is a small one of the allocator's and the kept blocks of all
  // stores leave it room.
  if (block != nullptr && spare_.Empty()) {
    constexpr std::size_t kSpareMostBytes = 64 * 1024;
    TBlockHeader* prev = block->Prev;
    const TLiveBlock live = ForgetBlock(block);
    if (live.mappedBytes != 0 || live.bytes == 0 || live.bytes > kSpareMostBytes ||
        !spare_.Keep(block, live.bytes))
      ReleaseBlockMemory(block, live.mappedBytes);
    block = prev;
  }
  while (block != nullptr) {
    TBlockHeader* prev = block->Prev;
    DisposeBlock(block);
    block = prev;
  }
  first_block_ = nullptr;
  ForgetFreeItems();
  item_capacity_ = 0;
}

bool TBlockManager::IsItemInUse(const TItemHeader* item) const noexcept {
  if (item == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(item);
  const auto& blocks = live_blocks_->blocks;
  auto it = blocks.upper_bound(address);
  if (it == blocks.begin()) return false;
  --it;
  const TBlockHeader* block = it->second.block;
  const std::uintptr_t first = it->first + kBlockHeaderSize;
  if (address < first) return false;
  const std::uintptr_t offset = address - first;
  const std::size_t stride = ItemStride(record_size_);
  if (offset % stride != 0 || offset / stride >= block->ItemCount) return false;
  return item->Flag == kItemUsed;
}

bool TBlockManager::IsItemInUse(const TItemHeader* item, Cardinal serial) const noexcept {
  return IsItemInUse(item) && item->Serial == serial;
}

Integer TBlockManager::BlockCount() const noexcept {
  Integer n = 0;
  for (TBlockHeader* b = first_block_; b != nullptr; b = b->Next) ++n;
  return n;
}

// Past 64 KB blocks: once half of what the blocks hold is a large page or more, a large page's
// worth of items a block.
Word TBlockManager::NextItemCount() const noexcept {
  constexpr std::size_t kBlockBytesGoal = 64 * 1024;
  const std::size_t stride = ItemStride(record_size_);
  const auto half = static_cast<std::size_t>(item_capacity_ / 2);
  if (half * stride >= kLargeBlockBytes) {
    return static_cast<Word>(std::min<std::size_t>((kLargeBlockBytes - kBlockHeaderSize) / stride, 65535));
  }
  const std::size_t most = std::min<std::size_t>(kBlockBytesGoal / stride, 65535);
  const std::size_t grown = std::min(half, most);
  return static_cast<Word>(std::max<std::size_t>(grown, default_item_count_));
}

TItemHeader* TBlockManager::AllocItemSlow() {
  if (first_free_ == nullptr) {
    if (fresh_left_ == 0) {
      // Its items are handed out as they are: linking them all into the free list first would
      // walk the whole block once more.
      // At least one item, whatever the default count was set to.
      fresh_block_ = AllocBlock(std::max<Word>(NextItemCount(), 1));
      fresh_left_ = fresh_block_->ItemCount;
      item_capacity_ += fresh_left_;
    }
    return AllocItem();
  }
  TItemHeader* item = first_free_;
  if (item->Flag != kItemFree) AssertFailed("Assertion failure");
  first_free_ = item->Next;
  if (first_free_ != nullptr) first_free_->Prev = nullptr;
  item->Flag = kItemUsed;
  item->Serial = NextSerial();
  ++item->Block->UsedItems;
  return item;
}

void TBlockManager::FreeItemsFrom(TBlockHeader* block, Integer from) {
  // The block going when its last item does is FreeItem's to handle.
  if (from < 1 || block->UsedItems <= block->ItemCount - from) {
    for (Integer i = block->ItemCount - 1; i >= from && i >= 0; --i)
      FreeItem(BlockItem(block, i, record_size_));
    return;
  }
  if (from >= block->ItemCount) return;
  // Freed last first, each at the list's head: the list then runs from item from on.
  TItemHeader* next = first_free_;
  for (Integer i = block->ItemCount - 1; i >= from; --i) {
    TItemHeader* item = BlockItem(block, i, record_size_);
    if (item->Flag != kItemUsed) AssertFailed("Assertion failure");
    item->Flag = kItemFree;
    item->Prev = nullptr;
    item->Next = next;
    if (next != nullptr) next->Prev = item;
    next = item;
  }
  first_free_ = next;
  block->UsedItems = static_cast<Word>(block->UsedItems - (block->ItemCount - from));
}

void TBlockManager::FreeItem(TItemHeader* item) {
  if (item->Flag != kItemUsed) AssertFailed("Assertion failure");
  item->Flag = kItemFree;
  TBlockHeader* block = item->Block;
  if (block->UsedItems > 1) {
    item->Prev = nullptr;
    item->Next = first_free_;
    if (first_free_ != nullptr) first_free_->Prev = item;
    first_free_ = item;
    --block->UsedItems;
    return;
  }
  // The newest block's items never handed out are in no list.
  const Integer first = block == fresh_block_ ? fresh_left_ : 0;
  for (Integer i = first; i < block->ItemCount; ++i) {
    TItemHeader* other = BlockItem(block, i, record_size_);
    if (other == item) continue;
    if (other->Flag != kItemFree) AssertFailed("Assertion failure");
    if (other->Prev != nullptr) other->Prev->Next = other->Next;
    if (other->Next != nullptr) other->Next->Prev = other->Prev;
    if (first_free_ == other) first_free_ = other->Next;
  }
  FreeBlock(block);
}

}  // namespace halvoy
