// The library's random generator: a 128-bit feedback shift register whose output is whitened by
// Blowfish under a key from the system's random source. It supplies the encryptor's vectors and
// padding; it is not meant for secrets.
#pragma once

#include <mutex>

#include "platform/rtl/Object.h"

namespace halvoy {

class TCipher_Blowfish;

// Build with Create<T>(); Seed and GetBytes are safe across threads.
class TScRandom : public TObject {
  HALVOY_CLASS(TScRandom, TObject)
 public:
  TScRandom();
  ~TScRandom() override;
  TScRandom(const TScRandom&) = delete;
  TScRandom& operator=(const TScRandom&) = delete;

  // Keys the protection cipher, chooses the register and seeds from the clock.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  virtual void SetRegisterSize();
  // Length above 0 with data: the register takes the bytes; below 0: it is stirred with the
  // clock; 0: it is cleared. Then it is mixed with the basic seed and whitened.
  virtual void Seed(const Byte* data, Integer index, Integer length);
  // count bytes into buffer; nothing for a count of 0 or less.
  virtual void GetBytes(Byte* buffer, Integer count);
  void GetBytesRange(Byte* buffer, Integer offset, Integer count) { GetBytes(buffer + offset, count); }

  Integer RegisterSize() const noexcept { return register_size_; }

 protected:
  static constexpr Cardinal kBasicSeed = 0x5A17C3E9u;

  TCipher_Blowfish& Cipher() noexcept { return *cipher_; }
  // Milliseconds since start plus the bytes produced plus 1: the clock seed.
  Cardinal ClockSeed() const noexcept;

  Cardinal produced_ = 0;
  Integer register_size_ = 0;
  Cardinal register_ = 0;
  std::mutex lock_;

 private:
  TOwned<TCipher_Blowfish> cipher_;
};

class TScRandomLFSR : public TScRandom {
  HALVOY_CLASS(TScRandomLFSR, TScRandom)
 public:
  static constexpr Integer kRegisterBytes = 256;
  static constexpr Byte kPolynomial = 0xE1;

  void SetRegisterSize() override;
  void Seed(const Byte* data, Integer index, Integer length) override;
  void GetBytes(Byte* buffer, Integer count) override;

  // The feedback value of a register byte.
  Word FeedbackEntry(Byte index) const noexcept { return table_[index]; }

 protected:
  // The shift register's next count bytes, written from the end of buffer towards its start,
  // not whitened and not locked.
  void Generate(Byte* buffer, Integer count) noexcept;

 private:
  Byte register_bytes_[kRegisterBytes] = {};
  Integer position_ = 0;
  Integer last_index_ = 0;
  Word table_[256] = {};
};

// The process-wide generator, made by InitializeDalRandom and freed by FinalizeDalRandom.
TScRandom& ScRandom();
void InitializeDalRandom();
void FinalizeDalRandom();

}  // namespace halvoy
