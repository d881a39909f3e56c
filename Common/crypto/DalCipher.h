// Symmetric ciphers: the block-cipher object that owns the key schedule, the vector and the
// chaining state and runs the modes, and the six ciphers that supply only their transforms.
#pragma once

#include <memory>

#include "platform/rtl/Object.h"

namespace halvoy {

// Chaining modes; CBC is the default.
enum CipherMode : Byte { cmECB = 0, cmCBC = 1, cmCTR = 2, cmGCM = 3 };

// The legal key lengths of a cipher in bits: smallest, smallest + step, ... up to the largest (a
// step of 0 allows the smallest only).
class TKeySizes : public TObject {
  HALVOY_CLASS(TKeySizes, TObject)
 public:
  TKeySizes() = default;
  TKeySizes(Integer minSize, Integer maxSize, Integer skipSize) noexcept
      : min_size_(minSize), max_size_(maxSize), skip_size_(skipSize) {}
  Integer MinSize() const noexcept { return min_size_; }
  Integer MaxSize() const noexcept { return max_size_; }
  Integer SkipSize() const noexcept { return skip_size_; }
  // Whether a key of byteCount bytes is legal.
  bool IsLegal(Integer byteCount) const noexcept;

 private:
  Integer min_size_ = 0;
  Integer max_size_ = 0;
  Integer skip_size_ = 0;
};

// Build with Create<T>() (the sizes are asked of the cipher after construction); free with
// Free() or hold in TOwned. One thread at a time: the chaining state carries over between calls.
class TSymmetricAlgorithm : public TObject {
  HALVOY_CLASS(TSymmetricAlgorithm, TObject)
 public:
  static constexpr Integer kMaxBlockSize = 32;
  static constexpr Integer kGcmBlockSize = 16;

  TSymmetricAlgorithm() = default;
  ~TSymmetricAlgorithm() override;
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  // Asks GetContext for the sizes and allocates the areas.
  void AfterConstruction() override;

  // Starts the next message from the vector again.
  virtual void ResetChain();
  // Wipes the key schedule and every vector; the cipher is no longer initialised.
  virtual void Burn();
  // The block size as the cipher reports it (1 for the stream cipher).
  virtual Integer GetBlockSize() const { return block_size_; }

  // Sets the key (any legal length); the vector becomes the zero block.
  void SetKey(const Byte* key, Integer count);
  void SetKey(const TBytes& key) { SetKey(key.data(), static_cast<Integer>(key.size())); }
  // Burns the state and refuses a key length the cipher does not take.
  void CheckKeySize(Integer count);
  // Sets count bytes at the start of the vector (GCM derives its counter block from them).
  void SetIVRange(const Byte* buffer, Integer offset, Integer count);
  void SetIV(const TBytes& iv) { SetIVRange(iv.data(), 0, static_cast<Integer>(iv.size())); }
  void SetMode(CipherMode mode);
  CipherMode Mode() const noexcept { return mode_; }
  // Zeroes the vector, feedback, tag and accumulator; the key schedule stays.
  void ClearVectors() noexcept;

  void EncryptBuffer(const Byte* source, Byte* dest, Integer count);
  void EncryptBufferRange(const Byte* source, Integer sourceOffset, Byte* dest, Integer destOffset,
                          Integer count);
  void DecryptBuffer(const Byte* source, Byte* dest, Integer count);
  void DecryptBufferRange(const Byte* source, Integer sourceOffset, Byte* dest, Integer destOffset,
                          Integer count);
  // Encrypts in place, then starts the chain again from the vector.
  void EncryptAndReset(Byte* buffer, Integer count);

  // A random vector, and a random key of the current key size.
  void GenerateIV();
  void GenerateKey();

  bool Initialized() const noexcept { return initialized_; }
  // The block the modes work in (32 for the stream cipher, whose GetBlockSize is 1).
  Integer BufSize() const noexcept { return block_size_; }
  Integer KeySize() const noexcept { return key_size_; }
  const TKeySizes& LegalKeySizes() const noexcept { return key_sizes_; }
  TBytes Vector() const { return TBytes(iv_, iv_ + block_size_); }

  // GCM: the additional authenticated data, the tag of the last message, and the tag the next
  // decryption must match.
  void SetAAD(const TBytes& value) { aad_ = value; }
  TBytes Tag() const { return TBytes(tag_, tag_ + kGcmBlockSize); }
  void SetReceivedTag(const TBytes& value) { received_tag_ = value; }

 protected:
  // The cipher's constants; zero here.
  virtual void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const;
  // Transform one block in place at buffer + 4 * index; count matters to the stream cipher only.
  virtual void EncryptBlock(void* buffer, Integer index, Integer count);
  virtual void DecryptBlock(void* buffer, Integer index, Integer count);
  // Builds the key schedule: CheckKeySize first, InitIV last.
  virtual void InitKey(const Byte* key, Integer count, const Byte* iv);
  // Whole CBC blocks in place; ciphers with a faster path replace them.
  virtual void EncryptCbcBlocks(Byte* data, Integer blocks);
  virtual void DecryptCbcBlocks(Byte* data, Integer blocks);

  // Copies the vector (unless iv is the vector itself) into the feedback and marks the cipher
  // initialised.
  void InitIV(const Byte* iv);
  Byte* Schedule() noexcept { return schedule_.get(); }
  const Byte* Schedule() const noexcept { return schedule_.get(); }
  Integer ScheduleSize() const noexcept { return schedule_size_; }
  Byte* Feedback() noexcept { return feedback_; }

 private:
  void CheckInitialized() const;
  void Encrypt(Byte* data, Integer count);
  void Decrypt(Byte* data, Integer count);
  void CbcTail(Byte* data, Integer count);
  void Ctr(Byte* data, Integer count);
  void PrepareGhash();
  void GhashMultiply(Byte* x) const noexcept;
  void GhashFold(Byte* acc, const Byte* data, Integer count) const noexcept;
  void GcmCounterStep(Byte* data, Integer count);
  void GcmFinish(Integer dataBits);

  Integer block_size_ = 0;
  Integer schedule_size_ = 0;
  TKeySizes key_sizes_;
  Integer key_size_ = 0;
  std::unique_ptr<Byte[]> schedule_;
  Byte iv_[kMaxBlockSize] = {};
  Byte feedback_[kMaxBlockSize] = {};
  Byte buffer_[kMaxBlockSize] = {};
  Byte tag_[kMaxBlockSize] = {};
  Byte accumulator_[kMaxBlockSize] = {};
  CipherMode mode_ = cmCBC;
  bool initialized_ = false;
  // Multiples of the hash subkey for the 16 values of a nibble, high and low halves.
  UInt64 ghash_high_[16] = {};
  UInt64 ghash_low_[16] = {};
  TBytes aad_;
  TBytes received_tag_;
};

class TCipher_Blowfish : public TSymmetricAlgorithm {
  HALVOY_CLASS(TCipher_Blowfish, TSymmetricAlgorithm)
 protected:
  void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const override;
  void EncryptBlock(void* buffer, Integer index, Integer count) override;
  void DecryptBlock(void* buffer, Integer index, Integer count) override;
  void InitKey(const Byte* key, Integer count, const Byte* iv) override;
  void EncryptCbcBlocks(Byte* data, Integer blocks) override;
  void DecryptCbcBlocks(Byte* data, Integer blocks) override;
};

// AES; the processor's AES instructions run it where present.
class TCipher_Rijndael : public TSymmetricAlgorithm {
  HALVOY_CLASS(TCipher_Rijndael, TSymmetricAlgorithm)
 protected:
  void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const override;
  void EncryptBlock(void* buffer, Integer index, Integer count) override;
  void DecryptBlock(void* buffer, Integer index, Integer count) override;
  void InitKey(const Byte* key, Integer count, const Byte* iv) override;
  void EncryptCbcBlocks(Byte* data, Integer blocks) override;
  void DecryptCbcBlocks(Byte* data, Integer blocks) override;

 private:
  Integer rounds_ = 0;
};

class TCipher_1DES : public TSymmetricAlgorithm {
  HALVOY_CLASS(TCipher_1DES, TSymmetricAlgorithm)
 protected:
  void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const override;
  void EncryptBlock(void* buffer, Integer index, Integer count) override;
  void DecryptBlock(void* buffer, Integer index, Integer count) override;
  void InitKey(const Byte* key, Integer count, const Byte* iv) override;
};

// Encrypt-decrypt-encrypt with K1, K2, K3; a 16-byte key uses K1 as K3.
class TCipher_3DES : public TCipher_1DES {
  HALVOY_CLASS(TCipher_3DES, TCipher_1DES)
 protected:
  void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const override;
  void EncryptBlock(void* buffer, Integer index, Integer count) override;
  void DecryptBlock(void* buffer, Integer index, Integer count) override;
  void InitKey(const Byte* key, Integer count, const Byte* iv) override;
};

class TCipher_Cast128 : public TSymmetricAlgorithm {
  HALVOY_CLASS(TCipher_Cast128, TSymmetricAlgorithm)
 protected:
  void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const override;
  void EncryptBlock(void* buffer, Integer index, Integer count) override;
  void DecryptBlock(void* buffer, Integer index, Integer count) override;
  void InitKey(const Byte* key, Integer count, const Byte* iv) override;

 private:
  Integer rounds_ = 16;
};

// The stream cipher: its blocks XOR the next bytes of the key stream, and a new chain restarts
// the key stream.
class TCipher_RC4 : public TSymmetricAlgorithm {
  HALVOY_CLASS(TCipher_RC4, TSymmetricAlgorithm)
 public:
  void ResetChain() override;
  Integer GetBlockSize() const override { return 1; }

 protected:
  void GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const override;
  void EncryptBlock(void* buffer, Integer index, Integer count) override;
  void DecryptBlock(void* buffer, Integer index, Integer count) override;
  void InitKey(const Byte* key, Integer count, const Byte* iv) override;

 private:
  Byte i_ = 0;
  Byte j_ = 0;
};

}  // namespace halvoy
