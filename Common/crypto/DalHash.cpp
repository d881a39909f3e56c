/*
 * Computes MD4, MD5, SHA-1 and SHA-256 digests over data fed in pieces, next to small helpers that
 * swap, XOR, compare and fill byte buffers. HashCore gathers input into 64-byte blocks and hands
 * them to the virtual Transform, which updates the chaining words in digest_. HashFinal lets the
 * virtual FinishPadding add padding and bit length, then copies out as many bytes as HashSize
 * gives. Finishing uses up digest_, buffer_ and count_, so Initialize must run before the next
 * message: ComputeHashRange does that itself, TransformFinalBlock leaves it to the caller.
 */
#include "Common/crypto/DalHash.h"

#include <cstring>

#include "Common/crypto/DalHashSha.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(THashAlgorithm, TObject)
HALVOY_CLASS_IMPL(THash_MD4, THashAlgorithm)
HALVOY_CLASS_IMPL(THash_MD5, THash_MD4)
HALVOY_CLASS_IMPL(THash_SHA, THash_MD4)
HALVOY_CLASS_IMPL(THash_SHA1, THash_SHA)
HALVOY_CLASS_IMPL(THash_SHA2_256, THash_SHA)

// ---- Byte routines ----------------------------------------------------------------------------

void SwapIntegerBuffer(void* buffer, Integer count) noexcept {
  auto* p = static_cast<Byte*>(buffer);
  for (Integer i = 0; i < count; ++i, p += 4) {
    Cardinal w;
    // Going through memcpy lets the buffer have any alignment; count is in words, so count * 4
    // bytes are touched.
    std::memcpy(&w, p, 4);
    w = SwapInteger(w);
    std::memcpy(p, &w, 4);
  }
}

void XORBuffers(void* dest, Integer destWordIndex, const void* source, Integer count) noexcept {
  // The units differ: the index counts 4-byte words, count counts bytes. Index 2 with count 3
  // changes bytes 8 to 10 of dest.
  auto* d = static_cast<Byte*>(dest) + static_cast<std::ptrdiff_t>(destWordIndex) * 4;
  const auto* s = static_cast<const Byte*>(source);
  for (Integer i = 0; i < count; ++i) d[i] ^= s[i];
}

Integer CompareBuffers(const void* a, const void* b, Integer count) noexcept {
  // Must come before the cast below, which would turn a negative count into a huge size.
  if (count <= 0) return 0;
  // The sign of memcmp is dropped, so the result tells equal from different but gives no ordering.
  return std::memcmp(a, b, static_cast<std::size_t>(count)) == 0 ? 0 : 1;
}

void PutBigEndian32(Cardinal value, void* buffer, Integer offset) noexcept {
  auto* p = static_cast<Byte*>(buffer) + offset;
  p[0] = static_cast<Byte>(value >> 24);
  p[1] = static_cast<Byte>(value >> 16);
  p[2] = static_cast<Byte>(value >> 8);
  p[3] = static_cast<Byte>(value);
}

Cardinal LcgXorFill(Cardinal seed, void* buffer, Integer length) noexcept {
  if (buffer == nullptr) return seed;
  auto* p = static_cast<Byte*>(buffer);
  for (Integer i = 0; i < length; ++i) {
    // The old byte goes into the seed before it is overwritten, so the output depends on all
    // earlier input. Seed 0 over two zero bytes: the seed becomes 1 and the byte 0, then the seed
    // becomes 134775814 (0x08088406) and the byte 8.
    seed = (seed ^ p[i]) * 134775813u + 1u;
    p[i] = static_cast<Byte>(seed >> 24);
  }
  // Passing this value as the seed of a further call continues the same sequence over the next
  // buffer.
  return seed;
}

// ---- THashAlgorithm ---------------------------------------------------------------------------

Integer THashAlgorithm::TransformBlock(const Byte* input, Integer inputOffset, Integer count, Byte* output,
                                       Integer outputOffset) {
  state_ = 1;
  HashCore(input, inputOffset, count);
  // The copy is skipped when source and destination are the same place. One buffer with two
  // different offsets may overlap, hence memmove.
  if (output != nullptr && count > 0 && (output != input || outputOffset != inputOffset))
    std::memmove(output + outputOffset, input + inputOffset, static_cast<std::size_t>(count));
  return count;
}

void THashAlgorithm::TransformFinalBlock(const Byte* input, Integer offset, Integer count) {
  HashCore(input, offset, count);
  // The digest stays in hash_ only; digest_ and count_ still belong to the finished message, so
  // call Initialize before feeding more.
  hash_ = HashFinal();
  state_ = 0;
}

TBytes THashAlgorithm::ComputeHashRange(const Byte* data, Integer offset, Integer count) {
  // There is no reset first: bytes already fed since the last Initialize count as the start of
  // this message.
  HashCore(data, offset, count);
  hash_ = HashFinal();
  // Resets only the working state; hash_ keeps the digest that is returned and that Hash()
  // reports.
  Initialize();
  return hash_;
}

TBytes THashAlgorithm::ComputeHashRange(const TBytes& data, Integer offset, Integer count) {
  // Both values are widened before the addition, so the sum cannot wrap in Integer. A count of 0
  // or less passes because HashCore ignores it.
  Assert(offset >= 0 &&
         (count <= 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) <= data.size()));
  return ComputeHashRange(data.data(), offset, count);
}

TBytes THashAlgorithm::ComputeHash(const TBytes& data) {
  return ComputeHashRange(data.data(), 0, static_cast<Integer>(data.size()));
}

// ---- THash_MD4: block machinery ---------------------------------------------------------------

void THash_MD4::Reset() noexcept {
  // Clears all eight words, including those the four-word digests leave unused; the SHA classes
  // set their own words after this.
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(digest_, 0, sizeof digest_);
  count_ = 0;
  digest_[0] = 0x67452301u;
  digest_[1] = 0xEFCDAB89u;
  digest_[2] = 0x98BADCFEu;
  digest_[3] = 0x10325476u;
}

// Tops up a partly filled buffer_, transforms whole blocks straight from the caller's memory, then
// keeps the tail. With 60 bytes buffered and 70 fed, 4 complete the buffer, 64 are transformed
// directly and 2 are kept; count_ is then 130, and 130 % 64 is again 2.
void THash_MD4::HashCore(const Byte* data, Integer offset, Integer count) {
  if (data == nullptr || count <= 0) return;
  data += offset;
  std::size_t left = static_cast<std::size_t>(count);
  // The fill level of buffer_ is derived from count_, not stored, so it has to be read before
  // count_ grows.
  std::size_t used = static_cast<std::size_t>(count_ % kBlockSize);
  count_ += left;
  if (used != 0) {
    const std::size_t take = std::min(left, kBlockSize - used);
    std::memcpy(buffer_ + used, data, take);
    data += take;
    left -= take;
    // The block is still incomplete; transforming it now would mix stale bytes into the digest.
    if (used + take < kBlockSize) return;
    Transform(buffer_, 1);
  }
  const std::size_t blocks = left / kBlockSize;
  if (blocks > 0) Transform(data, blocks);
  data += blocks * kBlockSize;
  left -= blocks * kBlockSize;
  // buffer_ is empty at this point, so the tail goes to its start. Fewer than 64 bytes remain,
  // which keeps the rule that buffer_ never holds a full block between calls.
  if (left > 0) std::memcpy(buffer_, data, left);
}

void THash_MD4::PadWithLength(bool bigEndian) {
  std::size_t used = static_cast<std::size_t>(count_ % kBlockSize);
  // At most 63 bytes are buffered here, so the marker byte always fits.
  buffer_[used++] = 0x80;
  std::memset(buffer_ + used, 0, kBlockSize - used);
  // The last 8 bytes are reserved for the length. A 55-byte tail gives used = 56 and fits in one
  // block; a 56-byte tail gives 57 and needs a second, otherwise zero block.
  if (used > kBlockSize - 8) {
    Transform(buffer_, 1);
    std::memset(buffer_, 0, kBlockSize);
  }
  // Padding goes to Transform directly and not through HashCore, so count_ still holds the message
  // length alone.
  const UInt64 bits = count_ << 3;
  for (int i = 0; i < 8; ++i) {
    const int shift = bigEndian ? 8 * (7 - i) : 8 * i;
    // For a 3-byte message the length is 24 bits: little-endian puts 24 in byte 56, big-endian
    // puts it in byte 63.
    buffer_[kBlockSize - 8 + i] = static_cast<Byte>(bits >> shift);
  }
  Transform(buffer_, 1);
}

void THash_MD4::FinishPadding() { PadWithLength(false); }

void THash_SHA::FinishPadding() {
  PadWithLength(true);
  // HashFinal copies digest_ as raw memory, so the words are turned big-endian here. SHA-1 uses
  // five of the eight; the others are swapped too but never copied out. Afterwards digest_ is no
  // longer a chaining value.
  SwapIntegerBuffer(digest_, 8);
}

TBytes THash_MD4::HashFinal() {
  FinishPadding();
  // The virtual HashSize sets the length: 16, 20 or 32 bytes. digest_ holds 32 bytes, the upper
  // limit for a derived class.
  TBytes result(static_cast<std::size_t>(HashSize()));
  std::memcpy(result.data(), digest_, result.size());
  return result;
}

// ---- MD4 and MD5 ------------------------------------------------------------------------------

static inline Cardinal LoadLE32(const Byte* p) noexcept {
  Cardinal w;
  // The blocks may be unaligned caller memory. No swap is done, so the little-endian reading
  // relies on a little-endian host.
  std::memcpy(&w, p, 4);
  return w;
}

void THash_MD4::Transform(const Byte* blocks, std::size_t count) {
  Cardinal x[16];
  for (; count > 0; --count, blocks += kBlockSize) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    Cardinal a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
#define HALVOY_MD4_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define HALVOY_MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define HALVOY_MD4_H(x, y, z) ((x) ^ (y) ^ (z))
// Only the first argument is changed. The calls rotate the order of a, b, c, d instead of moving
// values between variables; x is the local word array.
#define HALVOY_MD4_STEP(f, a, b, c, d, k, s, t) a = ROL(a + f(b, c, d) + x[k] + (t), s)
    for (int i = 0; i < 16; i += 4) {
      HALVOY_MD4_STEP(HALVOY_MD4_F, a, b, c, d, i + 0, 3, 0);
      HALVOY_MD4_STEP(HALVOY_MD4_F, d, a, b, c, i + 1, 7, 0);
      HALVOY_MD4_STEP(HALVOY_MD4_F, c, d, a, b, i + 2, 11, 0);
      HALVOY_MD4_STEP(HALVOY_MD4_F, b, c, d, a, i + 3, 19, 0);
    }
    // The second round walks the words in columns: 0, 4, 8, 12, then 1, 5, 9, 13, and so on.
    for (int i = 0; i < 4; ++i) {
      HALVOY_MD4_STEP(HALVOY_MD4_G, a, b, c, d, i + 0, 3, 0x5A827999u);
      HALVOY_MD4_STEP(HALVOY_MD4_G, d, a, b, c, i + 4, 5, 0x5A827999u);
      HALVOY_MD4_STEP(HALVOY_MD4_G, c, d, a, b, i + 8, 9, 0x5A827999u);
      HALVOY_MD4_STEP(HALVOY_MD4_G, b, c, d, a, i + 12, 13, 0x5A827999u);
    }
    // Gives the third round its word order: 0, 8, 4, 12, then 2, 10, 6, 14, then 1, 9, 5, 13, then
    // 3, 11, 7, 15.
    static constexpr int kOrder[4] = {0, 2, 1, 3};
    for (int k : kOrder) {
      HALVOY_MD4_STEP(HALVOY_MD4_H, a, b, c, d, k + 0, 3, 0x6ED9EBA1u);
      HALVOY_MD4_STEP(HALVOY_MD4_H, d, a, b, c, k + 8, 9, 0x6ED9EBA1u);
      HALVOY_MD4_STEP(HALVOY_MD4_H, c, d, a, b, k + 4, 11, 0x6ED9EBA1u);
      HALVOY_MD4_STEP(HALVOY_MD4_H, b, c, d, a, k + 12, 15, 0x6ED9EBA1u);
    }
#undef HALVOY_MD4_STEP
#undef HALVOY_MD4_H
#undef HALVOY_MD4_G
#undef HALVOY_MD4_F
    digest_[0] += a;
    digest_[1] += b;
    digest_[2] += c;
    digest_[3] += d;
  }
}

void THash_MD5::Transform(const Byte* blocks, std::size_t count) {
  // The chaining value lives in locals across all blocks and is written back once after the loop;
  // a count of 0 writes back the same values.
  Cardinal a0 = digest_[0], b0 = digest_[1], c0 = digest_[2], d0 = digest_[3];
  for (; count > 0; --count, blocks += kBlockSize) {
    Cardinal x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    Cardinal a = a0, b = b0, c = c0, d = d0;
#define HALVOY_MD5_STEP(f, a, b, c, d, k, t, s) a = b + ROL(a + f + x[k] + (t), s)
// Picks bits of c where b is 1 and of d where b is 0, the same as (b & c) | (~b & d) with one
// operation less. G does this with d choosing between b and c.
#define F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define H(b, c, d) ((b) ^ (c) ^ (d))
#define I(b, c, d) ((c) ^ ((b) | ~(d)))
    HALVOY_MD5_STEP(F(b, c, d), a, b, c, d, 0, 0xd76aa478u, 7);
    HALVOY_MD5_STEP(F(a, b, c), d, a, b, c, 1, 0xe8c7b756u, 12);
    HALVOY_MD5_STEP(F(d, a, b), c, d, a, b, 2, 0x242070dbu, 17);
    HALVOY_MD5_STEP(F(c, d, a), b, c, d, a, 3, 0xc1bdceeeu, 22);
    HALVOY_MD5_STEP(F(b, c, d), a, b, c, d, 4, 0xf57c0fafu, 7);
    HALVOY_MD5_STEP(F(a, b, c), d, a, b, c, 5, 0x4787c62au, 12);
    HALVOY_MD5_STEP(F(d, a, b), c, d, a, b, 6, 0xa8304613u, 17);
    HALVOY_MD5_STEP(F(c, d, a), b, c, d, a, 7, 0xfd469501u, 22);
    HALVOY_MD5_STEP(F(b, c, d), a, b, c, d, 8, 0x698098d8u, 7);
    HALVOY_MD5_STEP(F(a, b, c), d, a, b, c, 9, 0x8b44f7afu, 12);
    HALVOY_MD5_STEP(F(d, a, b), c, d, a, b, 10, 0xffff5bb1u, 17);
    HALVOY_MD5_STEP(F(c, d, a), b, c, d, a, 11, 0x895cd7beu, 22);
    HALVOY_MD5_STEP(F(b, c, d), a, b, c, d, 12, 0x6b901122u, 7);
    HALVOY_MD5_STEP(F(a, b, c), d, a, b, c, 13, 0xfd987193u, 12);
    HALVOY_MD5_STEP(F(d, a, b), c, d, a, b, 14, 0xa679438eu, 17);
    HALVOY_MD5_STEP(F(c, d, a), b, c, d, a, 15, 0x49b40821u, 22);

    // Each round reads the 16 words in its own order. Here the index grows by 5 modulo 16: 1, 6,
    // 11, 0. The third round starts at 5 and steps by 3, the fourth starts at 0 and steps by 7.
    HALVOY_MD5_STEP(G(b, c, d), a, b, c, d, 1, 0xf61e2562u, 5);
    HALVOY_MD5_STEP(G(a, b, c), d, a, b, c, 6, 0xc040b340u, 9);
    HALVOY_MD5_STEP(G(d, a, b), c, d, a, b, 11, 0x265e5a51u, 14);
    HALVOY_MD5_STEP(G(c, d, a), b, c, d, a, 0, 0xe9b6c7aau, 20);
    HALVOY_MD5_STEP(G(b, c, d), a, b, c, d, 5, 0xd62f105du, 5);
    HALVOY_MD5_STEP(G(a, b, c), d, a, b, c, 10, 0x02441453u, 9);
    HALVOY_MD5_STEP(G(d, a, b), c, d, a, b, 15, 0xd8a1e681u, 14);
    HALVOY_MD5_STEP(G(c, d, a), b, c, d, a, 4, 0xe7d3fbc8u, 20);
    HALVOY_MD5_STEP(G(b, c, d), a, b, c, d, 9, 0x21e1cde6u, 5);
    HALVOY_MD5_STEP(G(a, b, c), d, a, b, c, 14, 0xc33707d6u, 9);
    HALVOY_MD5_STEP(G(d, a, b), c, d, a, b, 3, 0xf4d50d87u, 14);
    HALVOY_MD5_STEP(G(c, d, a), b, c, d, a, 8, 0x455a14edu, 20);
    HALVOY_MD5_STEP(G(b, c, d), a, b, c, d, 13, 0xa9e3e905u, 5);
    HALVOY_MD5_STEP(G(a, b, c), d, a, b, c, 2, 0xfcefa3f8u, 9);
    HALVOY_MD5_STEP(G(d, a, b), c, d, a, b, 7, 0x676f02d9u, 14);
    HALVOY_MD5_STEP(G(c, d, a), b, c, d, a, 12, 0x8d2a4c8au, 20);

    HALVOY_MD5_STEP(H(b, c, d), a, b, c, d, 5, 0xfffa3942u, 4);
    HALVOY_MD5_STEP(H(a, b, c), d, a, b, c, 8, 0x8771f681u, 11);
    HALVOY_MD5_STEP(H(d, a, b), c, d, a, b, 11, 0x6d9d6122u, 16);
    HALVOY_MD5_STEP(H(c, d, a), b, c, d, a, 14, 0xfde5380cu, 23);
    HALVOY_MD5_STEP(H(b, c, d), a, b, c, d, 1, 0xa4beea44u, 4);
    HALVOY_MD5_STEP(H(a, b, c), d, a, b, c, 4, 0x4bdecfa9u, 11);
    HALVOY_MD5_STEP(H(d, a, b), c, d, a, b, 7, 0xf6bb4b60u, 16);
    HALVOY_MD5_STEP(H(c, d, a), b, c, d, a, 10, 0xbebfbc70u, 23);
    HALVOY_MD5_STEP(H(b, c, d), a, b, c, d, 13, 0x289b7ec6u, 4);
    HALVOY_MD5_STEP(H(a, b, c), d, a, b, c, 0, 0xeaa127fau, 11);
    HALVOY_MD5_STEP(H(d, a, b), c, d, a, b, 3, 0xd4ef3085u, 16);
    HALVOY_MD5_STEP(H(c, d, a), b, c, d, a, 6, 0x04881d05u, 23);
    HALVOY_MD5_STEP(H(b, c, d), a, b, c, d, 9, 0xd9d4d039u, 4);
    HALVOY_MD5_STEP(H(a, b, c), d, a, b, c, 12, 0xe6db99e5u, 11);
    HALVOY_MD5_STEP(H(d, a, b), c, d, a, b, 15, 0x1fa27cf8u, 16);
    HALVOY_MD5_STEP(H(c, d, a), b, c, d, a, 2, 0xc4ac5665u, 23);

    HALVOY_MD5_STEP(I(b, c, d), a, b, c, d, 0, 0xf4292244u, 6);
    HALVOY_MD5_STEP(I(a, b, c), d, a, b, c, 7, 0x432aff97u, 10);
    HALVOY_MD5_STEP(I(d, a, b), c, d, a, b, 14, 0xab9423a7u, 15);
    HALVOY_MD5_STEP(I(c, d, a), b, c, d, a, 5, 0xfc93a039u, 21);
    HALVOY_MD5_STEP(I(b, c, d), a, b, c, d, 12, 0x655b59c3u, 6);
    HALVOY_MD5_STEP(I(a, b, c), d, a, b, c, 3, 0x8f0ccc92u, 10);
    HALVOY_MD5_STEP(I(d, a, b), c, d, a, b, 10, 0xffeff47du, 15);
    HALVOY_MD5_STEP(I(c, d, a), b, c, d, a, 1, 0x85845dd1u, 21);
    HALVOY_MD5_STEP(I(b, c, d), a, b, c, d, 8, 0x6fa87e4fu, 6);
    HALVOY_MD5_STEP(I(a, b, c), d, a, b, c, 15, 0xfe2ce6e0u, 10);
    HALVOY_MD5_STEP(I(d, a, b), c, d, a, b, 6, 0xa3014314u, 15);
    HALVOY_MD5_STEP(I(c, d, a), b, c, d, a, 13, 0x4e0811a1u, 21);
    HALVOY_MD5_STEP(I(b, c, d), a, b, c, d, 4, 0xf7537e82u, 6);
    HALVOY_MD5_STEP(I(a, b, c), d, a, b, c, 11, 0xbd3af235u, 10);
    HALVOY_MD5_STEP(I(d, a, b), c, d, a, b, 2, 0x2ad7d2bbu, 15);
    HALVOY_MD5_STEP(I(c, d, a), b, c, d, a, 9, 0xeb86d391u, 21);
#undef I
#undef H
#undef G
#undef F
#undef HALVOY_MD5_STEP
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  digest_[0] = a0;
  digest_[1] = b0;
  digest_[2] = c0;
  digest_[3] = d0;
}

// ---- SHA-1 and SHA-256 ------------------------------------------------------------------------

void THash_SHA1::Initialize() {
  // Reset comes first because it clears digest_; it also supplies the first four words, which
  // SHA-1 shares with MD4.
  Reset();
  digest_[4] = 0xC3D2E1F0u;
}

void THash_SHA1::Transform(const Byte* blocks, std::size_t count) { Sha1Blocks(digest_, blocks, count); }

void THash_SHA2_256::Initialize() {
  // Needed for buffer_ and count_; the four words it puts in digest_ are all replaced below.
  Reset();
  static constexpr Cardinal kInit[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                        0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  std::memcpy(digest_, kInit, sizeof kInit);
}

void THash_SHA2_256::Transform(const Byte* blocks, std::size_t count) {
  Sha256Blocks(digest_, blocks, count);
}

}  // namespace halvoy
