/*
 * Runs the SHA-1 and SHA-256 compression functions over whole 64-byte blocks, updating the
 * caller's state words in place; padding and the final byte order are left to the caller. Each
 * algorithm has a portable version and, on x86, one built on the SHA instructions. Sha1Blocks and
 * Sha256Blocks choose between them through a processor check that runs once, and both versions
 * take and leave the state in the same plain word order, so they are interchangeable between
 * calls.
 */
#include "Common/crypto/DalHashSha.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define HALVOY_SHA_NI 1
#endif

namespace halvoy {

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The callers pass fixed amounts within that range.
inline std::uint32_t Rol(std::uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t Ror(std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  // SHA reads message words big-endian; the unconditional swap relies on a little-endian host.
  return __builtin_bswap32(w);
}

// One constant per round. The portable code reads them singly, Sha256Ni four at a time, so the
// order matters to both.
constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

void Sha1Portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
  std::uint32_t w[80];
  for (; count > 0; --count, blocks += 64) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(blocks + 4 * i);
    // Expands 16 message words to 80. For example w[16] is w[13] ^ w[8] ^ w[2] ^ w[0], rotated
    // left by 1.
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // One round on the captured a to e. The argument f is computed from b, c and d before the
    // call, so it sees the values from before this round shifts them.
    auto step = [&](std::uint32_t f, std::uint32_t k, int i) {
      const std::uint32_t t = Rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    };
    // The first 20 rounds pick c or d by the bits of b; rounds 40 to 59 take the bitwise majority
    // of b, c and d; the other two groups use plain XOR.
    for (int i = 0; i < 20; ++i) step(d ^ (b & (c ^ d)), 0x5A827999u, i);
    for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1u, i);
    for (int i = 40; i < 60; ++i) step((b & c) | (d & (b | c)), 0x8F1BBCDCu, i);
    for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6u, i);
    // Adding the block's starting state makes each block depend on those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

void Sha256Portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
  std::uint32_t w[64];
  for (; count > 0; --count, blocks += 64) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(blocks + 4 * i);
    // Expands 16 words to 64. For example w[16] is built from w[0], w[1], w[9] and w[14], with
    // wrapping 32-bit addition.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + (g ^ (e & (f ^ g))) + kSha256K[i] + w[i];
      const std::uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) | (c & (a | b)));
      // The shift runs from h down to a so that each value is read before it is overwritten; e
      // needs the old d, so it is set before d.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef HALVOY_SHA_NI

// Requires every instruction set the accelerated functions are built for: SSSE3 for byte shuffles
// and alignment, SSE4.1 for blend and extract, and SHA itself.
bool DetectShaInstructions() noexcept {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // The flags of leaf 1 are saved now because the next query reuses the same four variables.
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  // Fails when the processor does not offer leaf 7, which then counts as having no SHA
  // instructions.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = (b & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// One group of four SHA-1 rounds; g is a literal 0..19.
#define HALVOY_SHA1_GROUP(g)                                                                          \
  do {                                                                                                \
    if ((g) == 0) {                                                                                   \
      e0 = _mm_add_epi32(e0, m[0]);                                                                   \
      e1 = abcd;                                                                                      \
      abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);                                                        \
    } else if ((g) % 2 == 1) {                                                                        \
      e1 = _mm_sha1nexte_epu32(e1, m[(g) % 4]);                                                       \
      e0 = abcd;                                                                                      \
      if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
      abcd = _mm_sha1rnds4_epu32(abcd, e1, (g) / 5);                                                  \
    } else {                                                                                          \
      e0 = _mm_sha1nexte_epu32(e0, m[(g) % 4]);                                                       \
      e1 = abcd;                                                                                      \
      if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
      abcd = _mm_sha1rnds4_epu32(abcd, e0, (g) / 5);                                                  \
    }                                                                                                 \
    if ((g) >= 1 && (g) <= 16) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);   \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]);        \
  } while (0)

// The target attribute enables these instructions for this function alone, so the rest of the file
// still runs on processors without them. Call it only after ShaInstructionsAvailable has returned
// true.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha1Ni(std::uint32_t* state, const std::uint8_t* blocks,
                                                        std::size_t count) noexcept {
  // Reverses all 16 bytes: each word becomes big-endian and the first word of the four lands in
  // the top lane, where the SHA-1 instructions expect it.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1B reverses the four lanes, putting a in the top one.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // e sits in the top lane with zeros below, so adding the first four message words in group 0
  // changes only the word that belongs to e.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  __m128i e1;
  __m128i m[4];
  for (; count > 0; --count, blocks += 64) {
    // Both are taken before the rounds, since they are added back at the end of the block.
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), mask);
    // Twenty groups of four rounds. e0 and e1 take turns keeping the abcd from before a group,
    // from which sha1nexte derives the next e. m is a ring of four vectors: while group g runs,
    // later schedule words are prepared in the slots already used. The group number divided by 5
    // selects the round function and constant, so groups 0 to 4 use 0 and groups 15 to 19 use 3.
    HALVOY_SHA1_GROUP(0);
    HALVOY_SHA1_GROUP(1);
    HALVOY_SHA1_GROUP(2);
    HALVOY_SHA1_GROUP(3);
    HALVOY_SHA1_GROUP(4);
    HALVOY_SHA1_GROUP(5);
    HALVOY_SHA1_GROUP(6);
    HALVOY_SHA1_GROUP(7);
    HALVOY_SHA1_GROUP(8);
    HALVOY_SHA1_GROUP(9);
    HALVOY_SHA1_GROUP(10);
    HALVOY_SHA1_GROUP(11);
    HALVOY_SHA1_GROUP(12);
    HALVOY_SHA1_GROUP(13);
    HALVOY_SHA1_GROUP(14);
    HALVOY_SHA1_GROUP(15);
    HALVOY_SHA1_GROUP(16);
    HALVOY_SHA1_GROUP(17);
    HALVOY_SHA1_GROUP(18);
    HALVOY_SHA1_GROUP(19);
    // e0 holds abcd from before the last group; sha1nexte rotates its a by 30 to get the final e
    // and adds the saved one, leaving zeros in the lower lanes for the next block.
    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  // The same lane reversal as on loading restores the order a, b, c, d in memory.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef HALVOY_SHA1_GROUP

// One group of four SHA-256 rounds; g is a literal 0..15.
#define HALVOY_SHA256_GROUP(g)                                                                            \
  do {                                                                                                    \
    __m128i msg =                                                                                         \
        _mm_add_epi32(m[(g) % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * (g)))); \
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);                                                  \
    if ((g) >= 3 && (g) <= 14) {                                                                          \
      const __m128i tmp = _mm_alignr_epi8(m[(g) % 4], m[((g) + 3) % 4], 4);                               \
      m[((g) + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[((g) + 1) % 4], tmp), m[(g) % 4]);          \
    }                                                                                                     \
    msg = _mm_shuffle_epi32(msg, 0x0E);                                                                   \
    state0 = _mm_sha256rnds2_epu32(state0, state1, msg);                                                  \
    if ((g) >= 1 && (g) <= 12) m[((g) + 3) % 4] = _mm_sha256msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);     \
  } while (0)

// Has the same precondition as Sha1Ni: the processor check must have succeeded.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256Ni(std::uint32_t* state, const std::uint8_t* blocks,
                                                          std::size_t count) noexcept {
  // Swaps bytes within each 32-bit word but keeps the word order, unlike the SHA-1 mask.
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The SHA-256 instructions want the state split as ABEF and CDGH, not as two runs of four words,
  // so the next steps regroup it. Lane names run from the highest lane to the lowest.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // CDAB
  __m128i state1 =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                                           // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                                // CDGH
  __m128i m[4];
  for (; count > 0; --count, blocks += 64) {
    const __m128i abefSave = state0;
    const __m128i cdghSave = state1;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), mask);
    // Sixteen groups of four rounds, two per sha256rnds2; the two state vectors swap roles between
    // the halves. In groups 3 to 14 the next four schedule words are finished from the current and
    // previous vectors. That has to happen before sha256msg1 overwrites the previous vector for
    // use three groups later.
    HALVOY_SHA256_GROUP(0);
    HALVOY_SHA256_GROUP(1);
    HALVOY_SHA256_GROUP(2);
    HALVOY_SHA256_GROUP(3);
    HALVOY_SHA256_GROUP(4);
    HALVOY_SHA256_GROUP(5);
    HALVOY_SHA256_GROUP(6);
    HALVOY_SHA256_GROUP(7);
    HALVOY_SHA256_GROUP(8);
    HALVOY_SHA256_GROUP(9);
    HALVOY_SHA256_GROUP(10);
    HALVOY_SHA256_GROUP(11);
    HALVOY_SHA256_GROUP(12);
    HALVOY_SHA256_GROUP(13);
    HALVOY_SHA256_GROUP(14);
    HALVOY_SHA256_GROUP(15);
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }
  // Undoes the regrouping, so state again holds a to h in order.
  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#undef HALVOY_SHA256_GROUP

#endif  // HALVOY_SHA_NI

}  // namespace

// Bypasses the processor check, so the portable path can be run even where the SHA instructions
// exist.
void Sha1BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
  Sha1Portable(state, blocks, count);
}

void Sha256BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
  Sha256Portable(state, blocks, count);
}

bool ShaInstructionsAvailable() noexcept {
#ifdef HALVOY_SHA_NI
  // A local static is initialised once, on first use and safely across threads; later calls only
  // read the result.
  static const bool available = DetectShaInstructions();
  return available;
#else
  return false;
#endif
}

void Sha1Blocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
#ifdef HALVOY_SHA_NI
  // Sha1Ni exists only when HALVOY_SHA_NI is defined, so this call must stay inside the
  // conditional. Otherwise, or when the check fails, the portable version does the work.
  if (ShaInstructionsAvailable()) return Sha1Ni(state, blocks, count);
#endif
  Sha1Portable(state, blocks, count);
}

void Sha256Blocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) noexcept {
#ifdef HALVOY_SHA_NI
  if (ShaInstructionsAvailable()) return Sha256Ni(state, blocks, count);
#endif
  Sha256Portable(state, blocks, count);
}

}  // namespace halvoy
