// Block functions of SHA-1 and SHA-256 over the state words, with the processor's SHA
// instructions where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvoy {

// Processes count 64-byte blocks into the five (SHA-1) or eight (SHA-256) state words.
void Sha1Blocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;
void Sha256Blocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;

// The same without the SHA instructions.
void Sha1BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;
void Sha256BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept;

// Whether the SHA instructions are used on this processor.
bool ShaInstructionsAvailable() noexcept;

}  // namespace halvoy
