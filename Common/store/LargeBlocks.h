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
// Counts bytes more as kept when the sum stays within kKeptBlocksMostBytes; false: the block goes.
bool TakeKeptBytes(std::size_t bytes) noexcept;
// A kept block handed out or freed.
void GiveKeptBytes(std::size_t bytes) noexcept;
std::size_t KeptBlockBytes() noexcept;

}  // namespace halvoy
