/*
 * Runs a block cipher, whose single-block transform a derived class supplies, in ECB, CBC, CTR or
 * GCM mode, in place in the destination buffer. SetKey wipes the old state, checks the size and
 * ends in InitIV, which marks the object ready; the buffer calls raise until then. iv_ holds the
 * starting vector and feedback_ the running chain or GCM counter, except that CTR counts in iv_
 * itself. GCM also needs a multiplication table derived from the key, built as soon as both the
 * key and the mode are known. The key goes in before the vector, because setting a key wipes iv_.
 */
#include "Common/crypto/DalCipher.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Common/CommonConsts.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TKeySizes, TObject)
HALVOY_CLASS_IMPL(TSymmetricAlgorithm, TObject)

namespace {

// Reductions of the four bits shifted out of a GHASH multiplication, aligned to the top word.
constexpr UInt64 kGhashReduce[16] = {0x0000, 0x1C20, 0x3840, 0x2460, 0x7080, 0x6CA0, 0x48C0, 0x54E0,
                                     0xE100, 0xFD20, 0xD940, 0xC560, 0x9180, 0x8DA0, 0xA9C0, 0xB5E0};

// memcpy allows p to be unaligned, and the swap turns the big-endian bytes into a little-endian
// host's integer: seven zero bytes and then 01 load as 1.
UInt64 LoadBE64(const Byte* p) noexcept {
  UInt64 v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

void StoreBE64(Byte* p, UInt64 v) noexcept {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

void XorInto(Byte* dest, const Byte* source, Integer count) noexcept {
  for (Integer i = 0; i < count; ++i) dest[i] ^= source[i];
}

// The bit count in the last four bytes of a block, big-endian.
void PutBigEndian32Bits(Byte* block, Cardinal bits) noexcept {
  block[12] = static_cast<Byte>(bits >> 24);
  block[13] = static_cast<Byte>(bits >> 16);
  block[14] = static_cast<Byte>(bits >> 8);
  block[15] = static_cast<Byte>(bits);
}

// Interrupted calls are repeated; any other failure is raised rather than retried for ever.
void FillRandom(Byte* buffer, Integer count) {
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(count)) {
    const ssize_t got = getrandom(buffer + done, static_cast<std::size_t>(count) - done, 0);
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from where the last
    // call stopped.
    if (got > 0)
      done += static_cast<std::size_t>(got);
    else if (got < 0 && errno != EINTR)
      RaiseLastOSError();
  }
}

// Reads every byte whatever the first difference, so the time taken does not tell an attacker
// how much of a forged tag was right.
bool SameTag(const Byte* a, const Byte* b) noexcept {
  // The volatile reads must all be carried out, so the loop cannot be turned into a comparison
  // that stops early.
  const volatile Byte* va = a;
  const volatile Byte* vb = b;
  Byte diff = 0;
  for (Integer i = 0; i < TSymmetricAlgorithm::kGcmBlockSize; ++i)
    diff = static_cast<Byte>(diff | (va[i] ^ vb[i]));
  return diff == 0;
}

}  // namespace

// Sizes are kept in bits and asked for in bytes. With a minimum of 128, a maximum of 256 and a
// step of 64, 24 bytes give 192 and pass, while 20 bytes give 160, which is 32 past the minimum
// and off the step. A step of 0 allows the minimum alone.
bool TKeySizes::IsLegal(Integer byteCount) const noexcept {
  const Integer bits = byteCount * 8;
  if (byteCount <= 0 || bits < min_size_ || bits > max_size_) return false;
  if (skip_size_ == 0) return bits == min_size_;
  return (bits - min_size_) % skip_size_ == 0;
}

// Derived members are already gone when this runs, so a derived class that holds key material of
// its own has to wipe it in its own destructor.
TSymmetricAlgorithm::~TSymmetricAlgorithm() { TSymmetricAlgorithm::Burn(); }

void TSymmetricAlgorithm::AfterConstruction() {
  TObject::AfterConstruction();
  GetContext(block_size_, schedule_size_, key_sizes_);
  // At least one byte is allocated, so schedule_ is not null even for a cipher that reports no
  // schedule.
  schedule_ = std::make_unique<Byte[]>(static_cast<std::size_t>(schedule_size_ > 0 ? schedule_size_ : 1));
  // GenerateKey uses the largest legal size until SetKey records another: a maximum of 256 bits
  // gives 32 bytes.
  key_size_ = key_sizes_.MaxSize() / 8;
  mode_ = cmCBC;
}

void TSymmetricAlgorithm::GetContext(Integer& blockSize, Integer& keyScheduleSize,
                                     TKeySizes& keySizes) const {
  blockSize = 0;
  keyScheduleSize = 0;
  keySizes = TKeySizes();
}

// The base transforms leave the data as it is. The modes call them in place, with offset 0 and the
// block size as the count.
void TSymmetricAlgorithm::EncryptBlock(void*, Integer, Integer) {}
void TSymmetricAlgorithm::DecryptBlock(void*, Integer, Integer) {}

// A derived class has to expand its key between these two steps: CheckKeySize wipes the schedule,
// and in GCM mode InitIV already encrypts a block with it.
void TSymmetricAlgorithm::InitKey(const Byte*, Integer count, const Byte* iv) {
  CheckKeySize(count);
  InitIV(iv);
}

// Rewinds the chain to the starting vector, leaving the last feedback in buffer_. When nothing has
// moved, buffer_ is not touched.
void TSymmetricAlgorithm::ResetChain() {
  const auto n = static_cast<std::size_t>(block_size_);
  if (std::memcmp(iv_, feedback_, n) != 0) {
    std::memcpy(buffer_, feedback_, n);
    std::memcpy(feedback_, iv_, n);
  }
}

// Clears the vectors, the tag and the GHASH tables along with the schedule, since the tables are
// derived from the key. Afterwards the buffer calls raise until a key is set again.
void TSymmetricAlgorithm::Burn() {
  initialized_ = false;
  std::memset(iv_, 0, sizeof iv_);
  std::memset(feedback_, 0, sizeof feedback_);
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(tag_, 0, sizeof tag_);
  std::memset(accumulator_, 0, sizeof accumulator_);
  std::memset(ghash_high_, 0, sizeof ghash_high_);
  std::memset(ghash_low_, 0, sizeof ghash_low_);
  // Not a plain memset: the destructor frees the area next, and a store before a free may be dropped.
  if (schedule_) explicit_bzero(schedule_.get(), static_cast<std::size_t>(schedule_size_));
}

// The old key is wiped before the new size is judged, so a refused size leaves the object without
// any key.
void TSymmetricAlgorithm::CheckKeySize(Integer count) {
  initialized_ = false;
  Burn();
  if (!key_sizes_.IsLegal(count))
    throw Exception(SInvalidKeySize, {ClassName(), key_sizes_.MinSize() / 8, key_sizes_.MaxSize() / 8});
}

void TSymmetricAlgorithm::SetKey(const Byte* key, Integer count) {
  key_size_ = count;
  // iv_ is passed as its own source, but CheckKeySize clears it on the way, so the chain starts
  // from a zero vector until another is set.
  InitKey(key, count, iv_);
}

void TSymmetricAlgorithm::InitIV(const Byte* iv) {
  // SetKey passes iv_ itself, and memcpy must not be given overlapping areas.
  if (iv != iv_) std::memcpy(iv_, iv, static_cast<std::size_t>(block_size_));
  std::memcpy(feedback_, iv_, static_cast<std::size_t>(block_size_));
  // Has to be set before PrepareGhash, which raises on an object that is not initialized.
  initialized_ = true;
  if (mode_ == cmGCM) PrepareGhash();
}

void TSymmetricAlgorithm::CheckInitialized() const {
  if (!initialized_) throw Exception(SNotInitialized, {ClassName()});
}

void TSymmetricAlgorithm::SetIVRange(const Byte* buffer, Integer offset, Integer count) {
  if (GetBlockSize() == 1 && count == 0) return;
  // The stream cipher checks against its 32-byte working block: its reported block of 1 would
  // refuse every vector.
  if (count <= 0 || count > block_size_) throw Exception(SInvalidIV);
  const Byte* iv = buffer + offset;
  // Outside GCM a vector shorter than the block replaces only the leading bytes of iv_; the others
  // keep their values.
  if (mode_ != cmGCM) {
    std::memcpy(iv_, iv, static_cast<std::size_t>(count));
    std::memcpy(feedback_, iv_, static_cast<std::size_t>(block_size_));
    return;
  }
  // A 12-byte vector is used directly, followed by a 32-bit counter that starts at 1.
  if (count == 12) {
    std::memcpy(iv_, iv, 12);
    iv_[12] = iv_[13] = iv_[14] = 0;
    iv_[15] = 1;
  } else {
    // A vector of another length is hashed into the starting counter, zero-padded and followed by
    // its bit count: 8 bytes end the length block in 0x40. This reads the GHASH table, so the key
    // and the GCM mode must both be set before such a vector.
    std::memset(iv_, 0, kGcmBlockSize);
    GhashFold(iv_, iv, count);
    Byte lengths[kGcmBlockSize] = {};
    PutBigEndian32Bits(lengths, static_cast<Cardinal>(count) * 8);
    GhashFold(iv_, lengths, kGcmBlockSize);
  }
  std::memcpy(feedback_, iv_, kGcmBlockSize);
}

void TSymmetricAlgorithm::SetMode(CipherMode mode) {
  if (mode == mode_) return;
  if (mode == cmGCM && block_size_ != kGcmBlockSize) throw Exception(SGcmBlockSize);
  mode_ = mode;
  // With a key already in place the table is built now; otherwise InitIV builds it when the key
  // arrives.
  if (mode == cmGCM && initialized_) PrepareGhash();
}

// Keeps the key schedule, the GHASH table and the initialized state, so the same key goes on
// working once a new vector is set.
void TSymmetricAlgorithm::ClearVectors() noexcept {
  std::memset(iv_, 0, sizeof iv_);
  std::memset(feedback_, 0, sizeof feedback_);
  std::memset(tag_, 0, sizeof tag_);
  std::memset(accumulator_, 0, sizeof accumulator_);
}

void TSymmetricAlgorithm::EncryptBuffer(const Byte* source, Byte* dest, Integer count) {
  EncryptBufferRange(source, 0, dest, 0, count);
}

void TSymmetricAlgorithm::EncryptBufferRange(const Byte* source, Integer sourceOffset, Byte* dest,
                                             Integer destOffset, Integer count) {
  CheckInitialized();
  // A negative count becomes 0 and still reaches Encrypt, because GCM produces a tag over the
  // additional data even when there is no text.
  if (count <= 0) count = 0;
  // memmove lets the two ranges overlap. The cipher then works on the destination only.
  if (source + sourceOffset != dest + destOffset && count > 0)
    std::memmove(dest + destOffset, source + sourceOffset, static_cast<std::size_t>(count));
  Encrypt(dest + destOffset, count);
}

void TSymmetricAlgorithm::DecryptBuffer(const Byte* source, Byte* dest, Integer count) {
  DecryptBufferRange(source, 0, dest, 0, count);
}

void TSymmetricAlgorithm::DecryptBufferRange(const Byte* source, Integer sourceOffset, Byte* dest,
                                             Integer destOffset, Integer count) {
  CheckInitialized();
  if (count <= 0) count = 0;
  // The cipher text is copied first and decrypted in place, so after a refused GCM tag the
  // destination holds cipher text.
  if (source + sourceOffset != dest + destOffset && count > 0)
    std::memmove(dest + destOffset, source + sourceOffset, static_cast<std::size_t>(count));
  Decrypt(dest + destOffset, count);
}

void TSymmetricAlgorithm::EncryptAndReset(Byte* buffer, Integer count) {
  EncryptBuffer(buffer, buffer, count);
  ResetChain();
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes iv(static_cast<std::size_t>(block_size_));
  FillRandom(iv.data(), block_size_);
  SetIV(iv);
}

void TSymmetricAlgorithm::GenerateKey() {
  TBytes key(static_cast<std::size_t>(key_size_));
  FillRandom(key.data(), key_size_);
  SetKey(key);
}

// ---- Modes ------------------------------------------------------------------------------------

void TSymmetricAlgorithm::EncryptCbcBlocks(Byte* data, Integer blocks) {
  const Integer b = block_size_;
  for (Integer k = 0; k < blocks; ++k, data += b) {
    XorInto(data, feedback_, b);
    EncryptBlock(data, 0, b);
    std::memcpy(feedback_, data, static_cast<std::size_t>(b));
  }
}

void TSymmetricAlgorithm::DecryptCbcBlocks(Byte* data, Integer blocks) {
  const Integer b = block_size_;
  Byte saved[kMaxBlockSize];
  for (Integer k = 0; k < blocks; ++k, data += b) {
    // Decrypting in place overwrites the cipher text, which the next block needs as its feedback,
    // so it is saved first.
    std::memcpy(saved, data, static_cast<std::size_t>(b));
    DecryptBlock(data, 0, b);
    XorInto(data, feedback_, b);
    std::memcpy(feedback_, saved, static_cast<std::size_t>(b));
  }
}

// The tail shorter than a block: both directions XOR it with the encrypted feedback, so they agree.
void TSymmetricAlgorithm::CbcTail(Byte* data, Integer count) {
  std::memcpy(buffer_, feedback_, static_cast<std::size_t>(block_size_));
  EncryptBlock(buffer_, 0, block_size_);
  XorInto(data, buffer_, count);
  // The new feedback depends on the old one and not on the data, so it too comes out the same in
  // both directions.
  XorInto(feedback_, buffer_, block_size_);
}

// The counter is iv_ itself and stays advanced, so a later call continues the key stream. A
// partial block uses up a whole counter value: with 16-byte blocks, 20 bytes take two, and the 12
// unused key bytes are dropped. Splitting a message over calls therefore matches a single call
// only at block boundaries.
void TSymmetricAlgorithm::Ctr(Byte* data, Integer count) {
  const Integer b = block_size_;
  for (Integer done = 0; done < count; done += b) {
    std::memcpy(buffer_, iv_, static_cast<std::size_t>(b));
    EncryptBlock(buffer_, 0, b);
    XorInto(data + done, buffer_, std::min(b, count - done));
    // Counts over the bytes from the last down to the second; the first never changes.
    for (Integer i = b - 1; i >= 1; --i)
      if (++iv_[i] != 0) break;
  }
}

void TSymmetricAlgorithm::Encrypt(Byte* data, Integer count) {
  const Integer b = block_size_;
  switch (mode_) {
    case cmECB:
      // Only whole blocks are transformed, so callers must supply a multiple of the block size.
      for (Integer done = 0; done + b <= count; done += b) EncryptBlock(data + done, 0, b);
      break;
    case cmCBC: {
      const Integer blocks = count / b;
      EncryptCbcBlocks(data, blocks);
      // The text is not padded: 20 bytes with a 16-byte block are one chained block and a 4-byte
      // tail, and the length stays the same.
      if (count % b != 0) CbcTail(data + blocks * b, count % b);
      break;
    }
    case cmCTR: Ctr(data, count); break;
    case cmGCM: {
      // The starting counter, encrypted, becomes the mask of the tag. It must be taken before
      // GcmCounterStep advances feedback_, so one call handles one whole message.
      std::memcpy(tag_, feedback_, kGcmBlockSize);
      EncryptBlock(tag_, 0, kGcmBlockSize);
      std::memset(accumulator_, 0, kGcmBlockSize);
      GhashFold(accumulator_, aad_.data(), static_cast<Integer>(aad_.size()));
      GcmCounterStep(data, count);
      // The hash covers cipher text, so it follows the encryption here and precedes the decryption
      // in Decrypt.
      GhashFold(accumulator_, data, count);
      GcmFinish(count);
      break;
    }
  }
}

void TSymmetricAlgorithm::Decrypt(Byte* data, Integer count) {
  const Integer b = block_size_;
  switch (mode_) {
    case cmECB:
      for (Integer done = 0; done + b <= count; done += b) DecryptBlock(data + done, 0, b);
      break;
    case cmCBC: {
      const Integer blocks = count / b;
      DecryptCbcBlocks(data, blocks);
      if (count % b != 0) CbcTail(data + blocks * b, count % b);
      break;
    }
    case cmCTR: Ctr(data, count); break;
    case cmGCM: {
      // The tag is checked over the cipher text before anything is decrypted, so a refused
      // message leaves the caller's buffer as it was.
      Byte counter[kGcmBlockSize];
      std::memcpy(counter, feedback_, kGcmBlockSize);
      std::memcpy(tag_, counter, kGcmBlockSize);
      EncryptBlock(tag_, 0, kGcmBlockSize);
      std::memset(accumulator_, 0, kGcmBlockSize);
      GhashFold(accumulator_, aad_.data(), static_cast<Integer>(aad_.size()));
      GhashFold(accumulator_, data, count);
      GcmFinish(count);
      // The size is tested first, so a missing or shortened tag is refused without reading past
      // its end. feedback_ has not moved yet at this point.
      if (received_tag_.size() != kGcmBlockSize || !SameTag(received_tag_.data(), tag_))
        throw Exception(SEncryptedDataCorrupt);
      GcmCounterStep(data, count);
      break;
    }
  }
}

// ---- GCM --------------------------------------------------------------------------------------

void TSymmetricAlgorithm::PrepareGhash() {
  CheckInitialized();
  Byte h[kGcmBlockSize] = {};
  EncryptBlock(h, 0, kGcmBlockSize);
  UInt64 vh = LoadBE64(h);
  UInt64 vl = LoadBE64(h + 8);
  ghash_high_[0] = ghash_low_[0] = 0;
  // In the reflected order the top bit of an index stands for 1, so entry 8 is H itself; the loop
  // then fills 4, 2 and 1 with H times x, x squared and x cubed.
  ghash_high_[8] = vh;
  ghash_low_[8] = vl;
  // Halving multiplies by x in GHASH's reflected bit order; index bits are reversed.
  for (int i = 4; i > 0; i >>= 1) {
    const UInt64 carry = (vl & 1) != 0 ? 0xE100000000000000ull : 0;
    vl = (vh << 63) | (vl >> 1);
    vh = (vh >> 1) ^ carry;
    ghash_high_[i] = vh;
    ghash_low_[i] = vl;
  }
  // The other entries are sums, and addition here is XOR: entry 6 is entry 4 XOR entry 2.
  for (int i = 2; i <= 8; i *= 2)
    for (int j = 1; j < i; ++j) {
      ghash_high_[i + j] = ghash_high_[i] ^ ghash_high_[j];
      ghash_low_[i + j] = ghash_low_[i] ^ ghash_low_[j];
    }
}

// Multiplies x by H four bits at a time, from the low half of the last byte to the high half of
// the first. Before each lookup is added, the product moves four bits, and the bits that fall off
// are folded back through kGhashReduce.
void TSymmetricAlgorithm::GhashMultiply(Byte* x) const noexcept {
  Byte lo = x[15] & 0x0F;
  UInt64 zh = ghash_high_[lo];
  UInt64 zl = ghash_low_[lo];
  for (int i = 15; i >= 0; --i) {
    lo = x[i] & 0x0F;
    const Byte hi = x[i] >> 4;
    // The low half of byte 15 was loaded as the starting value, so it is not added again.
    if (i != 15) {
      const Byte rem = static_cast<Byte>(zl & 0x0F);
      zl = (zh << 60) | (zl >> 4);
      zh = (zh >> 4) ^ (kGhashReduce[rem] << 48);
      zh ^= ghash_high_[lo];
      zl ^= ghash_low_[lo];
    }
    const Byte rem = static_cast<Byte>(zl & 0x0F);
    zl = (zh << 60) | (zl >> 4);
    zh = (zh >> 4) ^ (kGhashReduce[rem] << 48);
    zh ^= ghash_high_[hi];
    zl ^= ghash_low_[hi];
  }
  StoreBE64(x, zh);
  StoreBE64(x + 8, zl);
}

// A short last block is XORed in as it is, which equals padding it with zeros. A count of 0 leaves
// acc unchanged.
void TSymmetricAlgorithm::GhashFold(Byte* acc, const Byte* data, Integer count) const noexcept {
  for (Integer done = 0; done < count; done += kGcmBlockSize) {
    XorInto(acc, data + done, std::min<Integer>(kGcmBlockSize, count - done));
    GhashMultiply(acc);
  }
}

void TSymmetricAlgorithm::GcmCounterStep(Byte* data, Integer count) {
  for (Integer done = 0; done < count; done += kGcmBlockSize) {
    // Counts before encrypting, in the last four bytes only and wrapping inside them. After a
    // 12-byte vector the tag mask uses counter 1 and the text starts at 2.
    for (int i = kGcmBlockSize - 1; i >= kGcmBlockSize - 4; --i)
      if (++feedback_[i] != 0) break;
    std::memcpy(buffer_, feedback_, kGcmBlockSize);
    EncryptBlock(buffer_, 0, kGcmBlockSize);
    XorInto(data + done, buffer_, std::min<Integer>(kGcmBlockSize, count - done));
  }
}

// Closes the hash with the bit lengths of the additional data and the text, 8 bytes each, then
// XORs it into tag_, which must already hold the encrypted starting counter. For 20 bytes of text
// the second length is 160.
void TSymmetricAlgorithm::GcmFinish(Integer dataBytes) {
  Byte lengths[kGcmBlockSize] = {};
  StoreBE64(lengths, static_cast<UInt64>(aad_.size()) * 8);
  StoreBE64(lengths + 8, static_cast<UInt64>(dataBytes) * 8);
  GhashFold(accumulator_, lengths, kGcmBlockSize);
  XorInto(tag_, accumulator_, kGcmBlockSize);
}

}  // namespace halvoy
