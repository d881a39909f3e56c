// The record store's large blocks: a block that fills a large page of the system or more is a
// mapping of its own on large-page boundaries, apart from the allocator.
#pragma once

#include <cstddef>

namespace halvoy {

// A large page of the system (2 MB on x86-64).
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Bytes of the record stores' blocks held in mappings of their own, over all stores.
std::size_t MappedBlockBytes() noexcept;

}  // namespace halvoy
