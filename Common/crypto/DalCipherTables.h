// What the cipher units share: big-endian word access and the published constant tables
// (Blowfish's initial state, the CAST-128 substitution boxes).
#pragma once

#include <cstring>

#include "platform/rtl/RtlTypes.h"

namespace halvoy::cipher_tables {

inline Cardinal LoadBE32(const Byte* p) noexcept {
  Cardinal w;
  std::memcpy(&w, p, 4);
  return __builtin_bswap32(w);
}

inline void StoreBE32(Byte* p, Cardinal w) noexcept {
  w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}

extern const Cardinal kBlowfishP[18];
extern const Cardinal kBlowfishS[1024];
// S1..S8 in order, 256 words each.
extern const Cardinal kCastS[8][256];

}  // namespace halvoy::cipher_tables
