/*
 * Produces random bytes from a register that moves on with every request and is whitened by a
 * Blowfish cipher made at construction. Seeding sets the register and encrypts it; drawing bytes
 * fills the caller's buffer from the register and encrypts that buffer. Both hold the same mutex,
 * in the base class and in the shift-register descendant. The process-wide instance must be
 * initialized before it is asked for.
 */
#include "Common/crypto/DalRandom.h"

#include <cstring>

#include "Common/crypto/DalCipher.h"
#include "Common/crypto/DalHash.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TScRandom, TObject)
HALVOY_CLASS_IMPL(TScRandomLFSR, TScRandom)

namespace {

TScRandom* gRandom = nullptr;

}  // namespace

TScRandom::TScRandom() = default;
TScRandom::~TScRandom() = default;

void TScRandom::AfterConstruction() {
  TObject::AfterConstruction();
  // The cipher comes first because SetRegisterSize may seed, and Seed encrypts through it. The
  // calls below are virtual, so TScRandomLFSR builds its table here before the clock is stirred
  // in.
  cipher_.reset(Create<TCipher_Blowfish>());
  cipher_->GenerateKey();  // 56 bytes from the system's random source
  cipher_->GenerateIV();
  SetRegisterSize();
  Seed(nullptr, 0, -1);
}

void TScRandom::BeforeDestruction() {
  Seed(nullptr, 0, 0);
  TObject::BeforeDestruction();
}

// Adding produced_ makes two seeds within one clock tick differ once bytes were drawn between
// them.
Cardinal TScRandom::ClockSeed() const noexcept { return GetTickCount() + produced_ + 1; }

void TScRandom::SetRegisterSize() { register_size_ = 32; }

void TScRandom::Seed(const Byte* data, Integer index, Integer length) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (length > 0 && data != nullptr) {
    register_ = 0;
    // Bytes fold into the four register bytes in turn: 1, 2, 3, 4, 5 give 0x04030204, as the fifth
    // lands on the first (1 xor 5 is 4).
    for (Integer i = 0; i < length; ++i) register_ ^= Cardinal{data[index + i]} << (8 * (i % 4));
  } else if (length < 0) {
    register_ = ClockSeed();
  } else {
    register_ = kBasicSeed;
  }
  Byte bytes[4];
  std::memcpy(bytes, &register_, 4);
  cipher_->EncryptAndReset(bytes, 4);
  std::memcpy(&register_, bytes, 4);
}

void TScRandom::GetBytes(Byte* buffer, Integer count) {
  if (count <= 0 || buffer == nullptr) return;
  const std::lock_guard<std::mutex> guard(lock_);
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  register_ = LcgXorFill(register_, buffer, count);
  cipher_->EncryptAndReset(buffer, count);
  produced_ += static_cast<Cardinal>(count);
}

void TScRandomLFSR::SetRegisterSize() {
  if (register_size_ == 128) return;
  register_size_ = 128;
  last_index_ = register_size_ / 8 - 1;
  // The polynomial's bits reversed, multiplied without carries by each byte value.
  Byte reversed = 0;
  for (int b = 0; b < 8; ++b)
    if ((kPolynomial >> b) & 1) reversed |= static_cast<Byte>(0x80 >> b);
  // kPolynomial 0xE1 reverses to 0x87, so entry 1 is 0x87, entry 2 is 0x10E and entry 3 is their
  // exclusive or, 0x189.
  for (int i = 0; i < 256; ++i) {
    Word entry = 0;
    for (int b = 7; b >= 0; --b) {
      entry = static_cast<Word>(entry << 1);
      if ((i >> b) & 1) entry ^= reversed;
    }
    table_[i] = entry;
  }
  // Seed takes lock_, which is not recursive, so this method must not run with the lock held.
  Seed(nullptr, 0, 0);
}

void TScRandomLFSR::Seed(const Byte* data, Integer index, Integer length) {
  const std::lock_guard<std::mutex> guard(lock_);
  position_ = 0;
  const Integer size = register_size_ / 8;
  if (length > 0 && data != nullptr) {
    std::memset(register_bytes_, 0, sizeof register_bytes_);
    for (Integer i = 0; i < length; ++i)
      register_bytes_[i % size] = static_cast<Byte>(register_bytes_[i % size] + data[index + i]);
  } else if (length < 0) {
    LcgXorFill(ClockSeed(), register_bytes_, kRegisterBytes);
  } else {
    std::memset(register_bytes_, 0, sizeof register_bytes_);
  }
  LcgXorFill(kBasicSeed, register_bytes_, kRegisterBytes);
  Cipher().EncryptAndReset(register_bytes_, kRegisterBytes);
}

void TScRandomLFSR::Generate(Byte* buffer, Integer count) noexcept {
  const Integer size = last_index_ + 1;
  for (Integer k = count - 1; k >= 0; --k) {
    const Byte b = register_bytes_[position_];
    buffer[k] = b;
    const Word t = table_[b];
    register_bytes_[position_] = static_cast<Byte>(t);
    // The high half of the feedback goes to the byte behind, around the ring; adding size keeps
    // the index from going negative at position 0.
    register_bytes_[(position_ + size - 1) % size] ^= static_cast<Byte>(t >> 8);
    position_ = (position_ + 1) % size;
  }
}

void TScRandomLFSR::GetBytes(Byte* buffer, Integer count) {
  if (count <= 0 || buffer == nullptr) return;
  const std::lock_guard<std::mutex> guard(lock_);
  Generate(buffer, count);
  Cipher().EncryptAndReset(buffer, count);
  produced_ += static_cast<Cardinal>(count);
}

TScRandom& ScRandom() {
  if (gRandom == nullptr) AssertFailed("Assertion failure");
  return *gRandom;
}

void InitializeDalRandom() {
  if (gRandom == nullptr) gRandom = Create<TScRandomLFSR>();
}

void FinalizeDalRandom() {
  if (gRandom != nullptr) gRandom->Free();
  gRandom = nullptr;
}

}  // namespace halvoy
