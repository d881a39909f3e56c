// Message digests (MD4, MD5, SHA-1, SHA-256) and the byte routines the ciphers share.
#pragma once

#include <vector>

#include "platform/rtl/Object.h"

namespace halvoy {

// ---- Byte routines ----------------------------------------------------------------------------

constexpr Cardinal ROL(Cardinal value, Integer shift) noexcept {
  const unsigned n = static_cast<unsigned>(shift) & 31u;
  return n == 0 ? value : (value << n) | (value >> (32u - n));
}
// The four bits of a 4-bit value in reverse order.
constexpr Byte ReverseNibble(Byte value) noexcept {
  return static_cast<Byte>(((value & 1) << 3) | ((value & 2) << 1) | ((value & 4) >> 1) | ((value & 8) >> 3));
}
constexpr Cardinal SwapInteger(Cardinal value) noexcept { return __builtin_bswap32(value); }
// Swaps the byte order of each of count 32-bit words in place.
void SwapIntegerBuffer(void* buffer, Integer count) noexcept;
// XORs count bytes of source into dest, dest addressed from word index destWordIndex.
void XORBuffers(void* dest, Integer destWordIndex, const void* source, Integer count) noexcept;
// 0 when the two ranges are equal, non-zero otherwise.
Integer CompareBuffers(const void* a, const void* b, Integer count) noexcept;
// Stores value big-endian at buffer + offset.
void PutBigEndian32(Cardinal value, void* buffer, Integer offset) noexcept;
// For each byte: seed = ((seed xor byte) * 134775813 + 1) mod 2^32, the byte becomes the seed's
// top 8 bits. Returns the final seed; an absent buffer leaves the seed as it is.
Cardinal LcgXorFill(Cardinal seed, void* buffer, Integer length) noexcept;

// ---- Digests ----------------------------------------------------------------------------------

class THashAlgorithm : public TObject {
  HALVOY_CLASS(THashAlgorithm, TObject)
 public:
  // Feeds bytes; nothing for absent data or a count of 0 or less.
  virtual void HashCore(const Byte* data, Integer offset, Integer count) = 0;
  // Finishes the message and returns the digest.
  virtual TBytes HashFinal() = 0;
  virtual Integer GetHashSize() const { return HashSize(); }
  // Starts a new message.
  virtual void Initialize() = 0;
  // Digest size in bytes.
  virtual Integer HashSize() const { return 0; }

  // Feeds the input and copies it to the output when they differ; returns count.
  Integer TransformBlock(const Byte* input, Integer inputOffset, Integer count, Byte* output,
                         Integer outputOffset);
  // Feeds the last piece and finishes; the digest is kept in Hash(). Does not start a new message.
  void TransformFinalBlock(const Byte* input, Integer offset, Integer count);
  // Digest of the whole range; the object is ready for the next message afterwards.
  TBytes ComputeHash(const TBytes& data);
  TBytes ComputeHashRange(const Byte* data, Integer offset, Integer count);
  TBytes ComputeHashRange(const TBytes& data, Integer offset, Integer count);

  // The last digest.
  const TBytes& Hash() const noexcept { return hash_; }
  // 1 while a message is being fed through TransformBlock.
  Integer State() const noexcept { return state_; }

 private:
  Integer state_ = 0;
  TBytes hash_;
};

// MD4 (RFC 1320) and the block machinery the family shares. The message length is counted in
// 64 bits.
class THash_MD4 : public THashAlgorithm {
  HALVOY_CLASS(THash_MD4, THashAlgorithm)
 public:
  static constexpr Integer kBlockSize = 64;

  THash_MD4() { Reset(); }
  void HashCore(const Byte* data, Integer offset, Integer count) override;
  TBytes HashFinal() override;
  void Initialize() override { Reset(); }
  Integer HashSize() const override { return 16; }

 protected:
  // Processes count whole blocks.
  virtual void Transform(const Byte* blocks, std::size_t count);
  // Pads the buffered tail, appends the bit length and transforms the last block(s).
  virtual void FinishPadding();
  void Reset() noexcept;
  // Pads with the bit length stored little- or big-endian.
  void PadWithLength(bool bigEndian);

  Cardinal digest_[8] = {};
  Byte buffer_[kBlockSize] = {};
  UInt64 count_ = 0;  // bytes fed
};

class THash_MD5 : public THash_MD4 {
  HALVOY_CLASS(THash_MD5, THash_MD4)
 protected:
  void Transform(const Byte* blocks, std::size_t count) override;
};

// Common base of the SHA family: big-endian length and state.
class THash_SHA : public THash_MD4 {
  HALVOY_CLASS(THash_SHA, THash_MD4)
 protected:
  void FinishPadding() override;
};

class THash_SHA1 : public THash_SHA {
  HALVOY_CLASS(THash_SHA1, THash_SHA)
 public:
  THash_SHA1() { THash_SHA1::Initialize(); }
  void Initialize() override;
  Integer HashSize() const override { return 20; }

 protected:
  void Transform(const Byte* blocks, std::size_t count) override;
};

class THash_SHA2_256 : public THash_SHA {
  HALVOY_CLASS(THash_SHA2_256, THash_SHA)
 public:
  THash_SHA2_256() { THash_SHA2_256::Initialize(); }
  void Initialize() override;
  Integer HashSize() const override { return 32; }

 protected:
  void Transform(const Byte* blocks, std::size_t count) override;
};

}  // namespace halvoy
