// AES's key expansion and its block functions without the processor's AES instructions, which
// the cipher uses where they are missing.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The schedule holds the encryption round keys, then (from this offset) the decryption ones of
// the equivalent inverse cipher, each as 16-byte blocks in byte order, so both paths read the same
// keys.
inline constexpr Integer kAesDecryptOffset = 240;
inline constexpr Integer kAesScheduleBytes = 2 * kAesDecryptOffset;

// Fills schedule (kAesScheduleBytes) from a 16-, 24- or 32-byte key; returns the rounds.
Integer AesExpandKey(const Byte* key, Integer count, Byte* schedule) noexcept;
// One block in place, with the lookup tables.
void AesEncryptBlockPortable(const Byte* schedule, Integer rounds, Byte* block) noexcept;
void AesDecryptBlockPortable(const Byte* schedule, Integer rounds, Byte* block) noexcept;
// Whether the AES instructions are used on this processor.
bool AesInstructionsAvailable() noexcept;

}  // namespace halvoy
