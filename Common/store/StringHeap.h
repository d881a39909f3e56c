// The record store's heap of short, reference-counted string and byte buffers.
#pragma once

#include <array>
#include <cstring>
#include <memory>

#include "Common/store/LargeBlocks.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TCriticalSection;

// Size of a heap block and the part of it carved into buffers (after the link to the
// previous block).
inline constexpr Integer kHeapBlockSize = 16384;
inline constexpr Integer kHeapCarveSize = 16380;
// Buffers up to this size are pooled in classes of 8 bytes.
inline constexpr Integer kHeapSmallLimit = 2000;
inline constexpr Integer kHeapAlign = 8;
inline constexpr Integer kHeapClassCount = kHeapSmallLimit / kHeapAlign;  // 250
// Size field and reference word in front of every buffer.
inline constexpr Integer kHeapBufHeaderSize = 6;
// Fewer free bytes than this at a block's end cannot hold the smallest buffer with its header.
inline constexpr Integer kHeapMinRest = kHeapBufHeaderSize + kHeapAlign;
// The reference word of a buffer on a free list; one owner makes it 101.
inline constexpr Word kHeapRefBase = 100;

class TStringHeap : public TObject {
  HALVOY_CLASS(TStringHeap, TObject)
 public:
  TStringHeap();
  ~TStringHeap() override;
  TStringHeap(const TStringHeap&) = delete;
  TStringHeap& operator=(const TStringHeap&) = delete;

  // A buffer of at least size bytes with one reference; nil for a size below 1. The common case, a
  // small buffer off its free list or carved from the block of a heap without a lock, is taken in
  // line: a fetched row asks for one per text value.
  void* NewBuf(Integer size) {
    if (lock_ == nullptr && size > 0 && size <= kHeapSmallLimit) {
      const Integer k = SizeClass(size);
      Byte*& head = free_[static_cast<std::size_t>(k)];
      if (Byte* buf = head; buf != nullptr) {
        std::memcpy(&head, buf, sizeof head);
        SetOwned(buf);
        return buf;
      }
      // Carved only where a buffer's worth stays after it; the block's last bytes go the long way.
      const Integer need = k * kHeapAlign + kHeapBufHeaderSize;
      if (block_ != nullptr && free_bytes_ - need >= kHeapMinRest) {
        Byte* header = block_ + kRefSize + (kHeapCarveSize - free_bytes_);
        free_bytes_ -= need;
        const Integer bufSize = k * kHeapAlign;
        std::memcpy(header, &bufSize, sizeof bufSize);
        SetOwned(header + kHeapBufHeaderSize);
        return header + kHeapBufHeaderSize;
      }
    }
    return NewBufGuarded(size);
  }
  // Drops one reference; the last one gives the buffer back. Nil is ignored.
  void DisposeBuf(void* buf);
  void AddRefStr(void* buf);

  // Text and a NUL; a negative length measures the text. Nil text gives nil.
  char* AllocStr(const char* text, Integer length = -1);
  // The same without trailing blanks and NULs; length becomes the kept length.
  char* AllocTrimmedStr(const char* text, Integer& length);
  WideChar* AllocWideStr(const WideChar* text, Integer length = -1);
  WideChar* AllocTrimmedWideStr(const WideChar* text, Integer& length);

  // Frees every block at once; large buffers must have been released before. One block is kept
  // for the next allocation: a store closed and opened again would free and take one each time.
  void Clear();

  static bool IsSmall(Integer sizeClass) noexcept { return sizeClass <= kHeapClassCount; }
  static Integer SizeClass(Integer size) noexcept { return (size + kHeapAlign - 1) / kHeapAlign; }
  // The header fields of a buffer handed out by a heap.
  static Integer BufSize(const void* buf) noexcept;
  static Word RefWord(const void* buf) noexcept;

  bool Empty() const noexcept { return empty_; }
  bool HasLargeBuffers() const noexcept { return has_large_; }
  Integer FreeBytes() const noexcept { return free_bytes_; }
  // Buffers on the free list of a size class (1 .. 250).
  Integer FreeListLength(Integer sizeClass) const;

  // Every allocation, release and clear is then serialised.
  void SetThreadSafety(bool value);
  bool ThreadSafety() const noexcept { return lock_ != nullptr; }

 private:
  // A buffer just handed out gets one reference. The heap is not empty already: a free buffer or
  // a block is there only after an allocation, and Clear takes both.
  static void SetOwned(Byte* buf) noexcept {
    constexpr Word kOwned = kHeapRefBase + 1;
    std::memcpy(buf - sizeof kOwned, &kOwned, sizeof kOwned);
  }
  void* NewBufGuarded(Integer size);
  void* InternalNewBuf(Integer size);
  void InternalDisposeBuf(void* buf);
  void NewBlock();
  void PushFree(Byte* buf, Integer sizeClass);

  std::array<Byte*, kHeapClassCount + 1> free_{};  // index 0 unused
  Integer free_bytes_ = 0;
  Byte* block_ = nullptr;  // current block; its first kRefSize bytes link to the previous one
  // A block Clear kept, for NewBlock; never carved while here, so Empty keeps its meaning.
  TKeptBlock spare_;
  bool empty_ = true;
  // Whether a free list took a buffer since the last clear: only then has Clear lists to empty.
  bool listed_ = false;
  bool has_large_ = false;
  std::unique_ptr<TCriticalSection> lock_;
};

}  // namespace halvoy
