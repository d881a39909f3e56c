// The record store's block memory outside the live blocks: a block that fills a large page of the
// system or more is a mapping of its own on large-page boundaries, apart from the allocator; an
// emptied store or heap may keep a block for its next open.
#pragma once

#include <cstddef>

namespace halvoy {

// A large page of the system (2 MB on x86-64).
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Bytes of the record stores' blocks held in mappings of their own, over all stores.
std::size_t MappedBlockBytes() noexcept;

// What emptied block managers and string heaps keep for their next open, over all of them: a
// program with many closed datasets would otherwise hold a block or two in each.
inline constexpr std::size_t kKeptBlocksMostBytes = std::size_t{2} << 20;
std::size_t KeptBlockBytes() noexcept;

// The one block an emptied store or heap keeps for its next open, counted in KeptBlockBytes while
// kept; freed with its owner.
class TKeptBlock {
 public:
  TKeptBlock() = default;
  TKeptBlock(const TKeptBlock&) = delete;
  TKeptBlock& operator=(const TKeptBlock&) = delete;
  ~TKeptBlock();

  bool Empty() const noexcept { return block_ == nullptr; }
  // Keeps block, of bytes from the allocator, when none is kept and the sum leaves it room; false:
  // the caller frees it.
  bool Keep(void* block, std::size_t bytes) noexcept;
  // The kept block when it has bytes (nullptr otherwise); a block of another size is freed.
  void* Take(std::size_t bytes) noexcept;

 private:
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace halvoy
