/*
 * Hands out reference-counted buffers, each preceded by a 6-byte header with its size and
 * reference word. Sizes up to 2000 are rounded up to multiples of 8 and come from the free list of
 * their class or are carved off the current block; larger ones are separate malloc allocations. A
 * small buffer whose last reference goes returns to its free list, where its first bytes hold the
 * link to the next. Clear drops the blocks as a whole, which invalidates the small buffers still
 * in use. With thread safety on, allocation, release and clear take the same lock.
 */
#include "Common/store/StringHeap.h"

#include <cstdlib>
#include <cstring>

#include "Common/CommonConsts.h"
#include "Common/base/MemUtils.h"
#include "Common/store/LargeBlocks.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TStringHeap, TObject)

namespace {

Byte* Header(void* buf) noexcept { return static_cast<Byte*>(buf) - kHeapBufHeaderSize; }
const Byte* Header(const void* buf) noexcept { return static_cast<const Byte*>(buf) - kHeapBufHeaderSize; }

void SetHeader(Byte* header, Integer size, Word ref) noexcept {
  // Buffers lie 8k + 6 bytes apart, so header fields can fall on unaligned addresses; memcpy is
  // what makes the access valid.
  std::memcpy(header, &size, sizeof size);
  std::memcpy(header + sizeof size, &ref, sizeof ref);
}

void SetRefWord(void* buf, Word ref) noexcept {
  std::memcpy(Header(buf) + sizeof(Integer), &ref, sizeof ref);
}

Byte* LoadLink(const Byte* at) noexcept {
  Byte* link;
  std::memcpy(&link, at, sizeof link);
  return link;
}

void StoreLink(Byte* at, Byte* link) noexcept { std::memcpy(at, &link, sizeof link); }

// A block: the link to the previous one and the bytes carved into buffers.
constexpr std::size_t kHeapBlockBytes = kRefSize + static_cast<std::size_t>(kHeapCarveSize);

}  // namespace

TStringHeap::TStringHeap() = default;

TStringHeap::~TStringHeap() { Clear(); }

Integer TStringHeap::BufSize(const void* buf) noexcept {
  Integer size;
  std::memcpy(&size, Header(buf), sizeof size);
  return size;
}

Word TStringHeap::RefWord(const void* buf) noexcept {
  Word ref;
  std::memcpy(&ref, Header(buf) + sizeof(Integer), sizeof ref);
  return ref;
}

// The lock's existence is the setting itself, and the inline path of NewBuf tests it. Switch it
// while no other thread uses the heap, since the lock is created or destroyed here without being
// held.
void TStringHeap::SetThreadSafety(bool value) {
  if (value && lock_ == nullptr) {
    lock_ = std::make_unique<TCriticalSection>();
  } else if (!value) {
    lock_.reset();
  }
}

Integer TStringHeap::FreeListLength(Integer sizeClass) const {
  Assert(sizeClass >= 1 && sizeClass <= kHeapClassCount);
  Integer n = 0;
  for (Byte* p = free_[static_cast<std::size_t>(sizeClass)]; p != nullptr; p = LoadLink(p)) ++n;
  return n;
}

// Resets free_bytes_ to a full block, so whatever the old block had left must be used or listed
// before the call. The old block stays reachable through the link, which Clear follows.
void TStringHeap::NewBlock() {
  auto* block = static_cast<Byte*>(spare_.Take(kHeapBlockBytes));
  if (block == nullptr) block = static_cast<Byte*>(std::malloc(kHeapBlockBytes));
  if (block == nullptr) throw EOutOfMemory(SOutOfMemory);
  StoreLink(block, block_);
  block_ = block;
  free_bytes_ = kHeapCarveSize;
}

// Overwrites the start of the buffer with the link, so its content is gone. The list is last in,
// first out.
void TStringHeap::PushFree(Byte* buf, Integer sizeClass) {
  listed_ = true;
  StoreLink(buf, free_[static_cast<std::size_t>(sizeClass)]);
  free_[static_cast<std::size_t>(sizeClass)] = buf;
}

// Takes what the inline path of NewBuf leaves: sizes below 1, large sizes, a heap with a lock, and
// the start or end of a block.
void* TStringHeap::NewBufGuarded(Integer size) {
  if (size <= 0) return nullptr;
  TSectionGuard guard(lock_.get());
  return InternalNewBuf(size);
}

void* TStringHeap::InternalNewBuf(Integer size) {
  empty_ = false;
  Integer k = SizeClass(size);
  if (!IsSmall(k)) {
    auto* header = static_cast<Byte*>(std::malloc(static_cast<std::size_t>(size) + kHeapBufHeaderSize));
    if (header == nullptr) throw EOutOfMemory(SOutOfMemory);
    // Large buffers carry the same header, so releasing and adding references work on them without
    // a separate case.
    SetHeader(header, size, kHeapRefBase + 1);
    has_large_ = true;
    return header + kHeapBufHeaderSize;
  }
  if (Byte* buf = free_[static_cast<std::size_t>(k)]; buf != nullptr) {
    free_[static_cast<std::size_t>(k)] = LoadLink(buf);
    // The size field is still right from the first carving, as a buffer is listed under the class
    // of its header size.
    SetRefWord(buf, kHeapRefBase + 1);
    return buf;
  }
  // A request for 20 bytes is class 3 and needs 24 + 6 = 30 bytes.
  Integer need = k * kHeapAlign + kHeapBufHeaderSize;
  if (block_ == nullptr) {
    NewBlock();
  } else if (free_bytes_ < need) {
    // The rest of the block becomes a free buffer of a smaller class.
    Byte* header = block_ + kRefSize + (kHeapCarveSize - free_bytes_);
    // With 40 bytes left and more needed, the rest becomes a 32-byte buffer of class 4. A current
    // block keeps at least 14 free bytes between calls, so restSize is at least 8 and the class is
    // never 0.
    Integer restSize = (free_bytes_ - kHeapBufHeaderSize) / kHeapAlign * kHeapAlign;
    SetHeader(header, restSize, kHeapRefBase);
    PushFree(header + kHeapBufHeaderSize, restSize / kHeapAlign);
    NewBlock();
  }
  Byte* header = block_ + kRefSize + (kHeapCarveSize - free_bytes_);
  Integer bufSize = k * kHeapAlign;
  free_bytes_ -= need;
  if (free_bytes_ < kHeapMinRest) {
    Integer rest = free_bytes_ / kHeapAlign * kHeapAlign;
    // A tail too short for another buffer is added to this one: 40 free bytes less 30 leave 10, so
    // a 24-byte buffer grows to 32. The limit matters, because a size above 2000 would later be
    // taken for a malloc allocation and passed to free.
    if (bufSize + rest <= kHeapSmallLimit) bufSize += rest;
    SetHeader(header, bufSize, kHeapRefBase + 1);
    // Replacing the block at once keeps the 14-byte minimum; header still points into the old
    // block, which stays linked.
    NewBlock();
  } else {
    SetHeader(header, bufSize, kHeapRefBase + 1);
  }
  return header + kHeapBufHeaderSize;
}

void TStringHeap::DisposeBuf(void* buf) {
  if (buf == nullptr) return;
  TSectionGuard guard(lock_.get());
  InternalDisposeBuf(buf);
}

void TStringHeap::InternalDisposeBuf(void* buf) {
  Word ref = RefWord(buf);
  // A word of 100 or less means the buffer has no owner, which catches a second release of a
  // listed buffer.
  if (ref <= kHeapRefBase) AssertFailed("DisposeBuf failed");
  if (ref > kHeapRefBase + 1) {
    SetRefWord(buf, static_cast<Word>(ref - 1));
    return;
  }
  // Uses the size in the header, not the one once requested, since a buffer at a block's end may
  // have been widened.
  Integer k = SizeClass(BufSize(buf));
  if (k == 0) AssertFailed("SmallTab in DisposeBuf failed");
  SetRefWord(buf, kHeapRefBase);
  if (IsSmall(k)) {
    PushFree(static_cast<Byte*>(buf), k);
  } else {
    std::free(Header(buf));
  }
}

void TStringHeap::AddRefStr(void* buf) {
  if (buf == nullptr) return;
  TSectionGuard guard(lock_.get());
  Word ref = RefWord(buf);
  if (ref <= kHeapRefBase) AssertFailed("AddRefStr failed");
  SetRefWord(buf, static_cast<Word>(ref + 1));
}

// The extra byte for the NUL means that even empty text asks for one byte and gets a real buffer,
// so nil stands for nil text alone.
char* TStringHeap::AllocStr(const char* text, Integer length) {
  if (text == nullptr) return nullptr;
  if (length < 0) length = static_cast<Integer>(std::strlen(text));
  auto* buf = static_cast<char*>(NewBuf(length + 1));
  std::memcpy(buf, text, static_cast<std::size_t>(length));
  buf[length] = 0;
  return buf;
}

char* TStringHeap::AllocTrimmedStr(const char* text, Integer& length) {
  if (text == nullptr) return nullptr;
  String trimmed = RightTrimToString(text, length);
  length = static_cast<Integer>(trimmed.size());
  return AllocStr(trimmed.data(), length);
}

WideChar* TStringHeap::AllocWideStr(const WideChar* text, Integer length) {
  if (text == nullptr) return nullptr;
  if (length < 0) length = WideStrLength(text);
  // Counts bytes, whereas length counts characters: 3 characters take 2 * 3 + 2 = 8 bytes.
  auto* buf = static_cast<WideChar*>(NewBuf(2 * length + 2));
  std::memcpy(buf, text, static_cast<std::size_t>(length) * sizeof(WideChar));
  const WideChar nul = 0;
  std::memcpy(buf + length, &nul, sizeof nul);
  return buf;
}

WideChar* TStringHeap::AllocTrimmedWideStr(const WideChar* text, Integer& length) {
  if (text == nullptr) return nullptr;
  WideString trimmed = RightTrimToWideString(text, length);
  length = static_cast<Integer>(trimmed.size());
  return AllocWideStr(trimmed.data(), length);
}

void TStringHeap::Clear() {
  TSectionGuard guard(lock_.get());
  if (!empty_) {
    while (block_ != nullptr) {
      // The link lies inside the block, so it is read before the block is freed or handed over.
      Byte* prev = LoadLink(block_);
      // The oldest block is kept while the kept blocks of all stores leave it room: the newer
      // ones, likely nearer the heap's top, go back first.
      if (prev != nullptr || !spare_.Keep(block_, kHeapBlockBytes)) std::free(block_);
      block_ = prev;
    }
    // The lists point into the blocks just given up, so they must be emptied before the next
    // allocation.
    if (listed_) free_.fill(nullptr);
    listed_ = false;
    free_bytes_ = 0;
    empty_ = true;
  }
  // Large buffers are not linked anywhere, so Clear can merely forget that there were some; their
  // owners release them.
  has_large_ = false;
}

}  // namespace halvoy
