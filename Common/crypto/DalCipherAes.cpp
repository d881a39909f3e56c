// AES: lookup tables built at compile time, and the processor's AES instructions where present.
#include "Common/crypto/DalCipherAes.h"

#include <array>
#include <cstring>

#include "Common/crypto/DalCipher.h"
#include "Common/crypto/DalCipherTables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Set for x86 builds only; without it the lookup tables do all the work and
// AesInstructionsAvailable returns false.
#define HALVOY_AES_NI 1
#endif

namespace halvoy {

// Encrypts and decrypts AES blocks, singly or as runs of CBC blocks. A key is expanded once into
// encryption round keys followed by decryption ones, and both the table code and the AES
// instructions read that same schedule. The transforms choose between the two paths by a processor
// check made once, so both must yield identical bytes. InitKey has to come first, since it fills
// the schedule and sets the round count handed to every transform. The tables are computed from
// field arithmetic during compilation, so no table is set up at run time.
HALVOY_CLASS_IMPL(TCipher_Rijndael, TSymmetricAlgorithm)

namespace {

using cipher_tables::LoadBE32;
using cipher_tables::StoreBE32;

// Doubles x in the AES field: a bit pushed out at the top is folded back in as 0x1B, so
// XTime(0x80) is 0x1B.
constexpr Byte XTime(Byte x) { return static_cast<Byte>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0)); }

// Shift-and-add multiplication, with XOR as the addition. GfMul(0x80, 3) adds 0x80 and its double
// 0x1B, giving 0x9B.
constexpr Byte GfMul(Byte a, Byte b) {
  Byte r = 0;
  for (; b != 0; b >>= 1, a = XTime(a))
    if ((b & 1) != 0) r ^= a;
  return r;
}

// Inverses through powers of the generator 3, so that building the box stays cheap for the
// compilers' constant evaluation.
constexpr std::array<Byte, 256> MakeSBox() {
  std::array<Byte, 256> power{}, log{};
  Byte p = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = static_cast<Byte>(i);
    // p ^ XTime(p) is 3p. The 255 steps visit each nonzero byte once, so log is filled for all of
    // them; log[0] means nothing.
    p = static_cast<Byte>(p ^ XTime(p));
  }
  std::array<Byte, 256> s{};
  for (int x = 0; x < 256; ++x) {
    // The inverse of 3^n is 3^(255 - n), and the modulo takes x = 1, whose log is 0, back to
    // power[0]. Zero has no inverse and is mapped to itself. For x = 2 the log is 25 and
    // power[230] is 0x8D, which the steps below turn into 0x77.
    const Byte inv = x == 0 ? 0 : power[(255 - log[x]) % 255];
    Byte r = inv;
    // XORs in the inverse rotated left by 1 to 4 bits; the cast drops what the shift pushed above
    // bit 7.
    for (int k = 1; k < 5; ++k) r ^= static_cast<Byte>((inv << k) | (inv >> (8 - k)));
    s[x] = static_cast<Byte>(r ^ 0x63);
  }
  return s;
}

constexpr std::array<Byte, 256> kSBox = MakeSBox();

constexpr std::array<Byte, 256> MakeInvSBox() {
  std::array<Byte, 256> inv{};
  for (int x = 0; x < 256; ++x) inv[kSBox[x]] = static_cast<Byte>(x);
  return inv;
}

constexpr std::array<Byte, 256> kInvSBox = MakeInvSBox();

// n must lie in 1..31, because shifting a 32-bit value by 32 is undefined. MakeTables therefore
// treats k = 0 separately.
constexpr Cardinal Ror8(Cardinal v, int n) { return (v >> n) | (v << (32 - n)); }

// Each entry combines the byte substitution with the column mixing for one input byte, so a round
// needs just four lookups and a key XOR per column. Table k serves row k, counted from the top
// byte of a word.
struct TAesTables {
  Cardinal Te[4][256];
  Cardinal Td[4][256];
};

constexpr TAesTables MakeTables() {
  TAesTables t{};
  for (int x = 0; x < 256; ++x) {
    const Byte s = kSBox[x];
    // The column multipliers 2, 1, 1, 3 from the top byte down. For x = 0, s is 0x63, so Te[0][0]
    // is 0xC66363A5 and Te[1][0], rotated by 8, is 0xA5C66363.
    const Cardinal e = Cardinal{GfMul(s, 2)} << 24 | Cardinal{s} << 16 | Cardinal{s} << 8 | GfMul(s, 3);
    const Byte v = kInvSBox[x];
    const Cardinal d = Cardinal{GfMul(v, 14)} << 24 | Cardinal{GfMul(v, 9)} << 16 |
                       Cardinal{GfMul(v, 13)} << 8 | GfMul(v, 11);
    for (int k = 0; k < 4; ++k) {
      t.Te[k][x] = k == 0 ? e : Ror8(e, 8 * k);
      t.Td[k][x] = k == 0 ? d : Ror8(d, 8 * k);
    }
  }
  return t;
}

constexpr TAesTables kAes = MakeTables();

// Holds the state as four big-endian column words. The first round key is XORed in on loading, the
// loop runs rounds - 1 full rounds, and the last round is done apart because it has no column
// mixing.
void AesEncryptSoft(const Byte* rk, int rounds, Byte* block) noexcept {
  Cardinal s0 = LoadBE32(block) ^ LoadBE32(rk), s1 = LoadBE32(block + 4) ^ LoadBE32(rk + 4);
  Cardinal s2 = LoadBE32(block + 8) ^ LoadBE32(rk + 8), s3 = LoadBE32(block + 12) ^ LoadBE32(rk + 12);
  const auto& T = kAes.Te;
  for (int r = 1; r < rounds; ++r) {
    rk += 16;
    // ShiftRows is done by the choice of words: row k of a column comes from the column k places
    // further on. All four results need the old state, so s0 to s3 are replaced only once t3 is
    // known.
    const Cardinal t0 =
        T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^ LoadBE32(rk);
    const Cardinal t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^
                        LoadBE32(rk + 4);
    const Cardinal t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^
                        LoadBE32(rk + 8);
    const Cardinal t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^
                        LoadBE32(rk + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 16;
  auto last = [](Cardinal a, Cardinal b, Cardinal c, Cardinal d) {
    return Cardinal{kSBox[a >> 24]} << 24 | Cardinal{kSBox[(b >> 16) & 0xFF]} << 16 |
           Cardinal{kSBox[(c >> 8) & 0xFF]} << 8 | kSBox[d & 0xFF];
  };
  StoreBE32(block, last(s0, s1, s2, s3) ^ LoadBE32(rk));
  StoreBE32(block + 4, last(s1, s2, s3, s0) ^ LoadBE32(rk + 4));
  StoreBE32(block + 8, last(s2, s3, s0, s1) ^ LoadBE32(rk + 8));
  StoreBE32(block + 12, last(s3, s0, s1, s2) ^ LoadBE32(rk + 12));
}

// The same shape as AesEncryptSoft, but rows shift the other way, so column 0 reads s0, s3, s2,
// s1. It needs the separate decryption keys: their order is reversed and the inner ones are
// already mixed to suit the Td tables.
void AesDecryptSoft(const Byte* rk, int rounds, Byte* block) noexcept {
  Cardinal s0 = LoadBE32(block) ^ LoadBE32(rk), s1 = LoadBE32(block + 4) ^ LoadBE32(rk + 4);
  Cardinal s2 = LoadBE32(block + 8) ^ LoadBE32(rk + 8), s3 = LoadBE32(block + 12) ^ LoadBE32(rk + 12);
  const auto& T = kAes.Td;
  for (int r = 1; r < rounds; ++r) {
    rk += 16;
    const Cardinal t0 =
        T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^ LoadBE32(rk);
    const Cardinal t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^
                        LoadBE32(rk + 4);
    const Cardinal t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^
                        LoadBE32(rk + 8);
    const Cardinal t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^
                        LoadBE32(rk + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 16;
  auto last = [](Cardinal a, Cardinal b, Cardinal c, Cardinal d) {
    return Cardinal{kInvSBox[a >> 24]} << 24 | Cardinal{kInvSBox[(b >> 16) & 0xFF]} << 16 |
           Cardinal{kInvSBox[(c >> 8) & 0xFF]} << 8 | kInvSBox[d & 0xFF];
  };
  StoreBE32(block, last(s0, s3, s2, s1) ^ LoadBE32(rk));
  StoreBE32(block + 4, last(s1, s0, s3, s2) ^ LoadBE32(rk + 4));
  StoreBE32(block + 8, last(s2, s1, s0, s3) ^ LoadBE32(rk + 8));
  StoreBE32(block + 12, last(s3, s2, s1, s0) ^ LoadBE32(rk + 12));
}

// InvMixColumns of one word, for the decryption round keys.
Cardinal InvMixWord(Cardinal w) noexcept {
  // Td includes the inverse substitution, so kSBox is applied first to cancel it, leaving only the
  // column mixing.
  return kAes.Td[0][kSBox[w >> 24]] ^ kAes.Td[1][kSBox[(w >> 16) & 0xFF]] ^
         kAes.Td[2][kSBox[(w >> 8) & 0xFF]] ^ kAes.Td[3][kSBox[w & 0xFF]];
}

#ifdef HALVOY_AES_NI

bool DetectAesInstructions() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A zero return means the processor does not offer this CPUID leaf, which counts as having no
  // AES instructions.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // SSE4.1 is required too, because the functions below are compiled with it enabled and the
  // compiler may emit it.
  return (c & bit_AES) != 0 && (c & bit_SSE4_1) != 0;
}

bool AesInstructions() noexcept {
  // The static runs the detection on the first call only; later block calls just read the result.
  static const bool available = DetectAesInstructions();
  return available;
}

__attribute__((target("aes,sse4.1"))) void AesNiEncrypt(const Byte* rk, int rounds, Byte* block) noexcept {
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk)));
  for (int r = 1; r < rounds; ++r)
    s = _mm_aesenc_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r)));
  s = _mm_aesenclast_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * rounds)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), s);
}

// aesdec expects the round keys of the equivalent inverse cipher, so rk must point at the
// decryption half of the schedule.
__attribute__((target("aes,sse4.1"))) void AesNiDecrypt(const Byte* rk, int rounds, Byte* block) noexcept {
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk)));
  for (int r = 1; r < rounds; ++r)
    s = _mm_aesdec_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r)));
  s = _mm_aesdeclast_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * rounds)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), s);
}

__attribute__((target("aes,sse4.1"))) void AesNiCbcEncrypt(const Byte* rk, int rounds, Byte* data,
                                                           Integer blocks, Byte* feedback) noexcept {
  // Fifteen entries fit the longest case, 14 rounds plus the initial key.
  __m128i keys[15];
  for (int r = 0; r <= rounds; ++r) keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
  for (Integer k = 0; k < blocks; ++k, data += 16) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), chain);
    s = _mm_xor_si128(s, keys[0]);
    for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, keys[r]);
    chain = _mm_aesenclast_si128(s, keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data), chain);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), chain);
}

// Four blocks at a time: decryption of CBC blocks does not depend on the previous result.
__attribute__((target("aes,sse4.1"))) void AesNiCbcDecrypt(const Byte* rk, int rounds, Byte* data,
                                                           Integer blocks, Byte* feedback) noexcept {
  __m128i keys[15];
  for (int r = 0; r <= rounds; ++r) keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
  auto* p = reinterpret_cast<__m128i*>(data);
  Integer k = 0;
  for (; k + 4 <= blocks; k += 4, p += 4) {
    // The ciphertext is kept in registers because the plaintext is written over it, while each
    // following block still needs it as its chain value.
    const __m128i c0 = _mm_loadu_si128(p), c1 = _mm_loadu_si128(p + 1);
    const __m128i c2 = _mm_loadu_si128(p + 2), c3 = _mm_loadu_si128(p + 3);
    __m128i s0 = _mm_xor_si128(c0, keys[0]), s1 = _mm_xor_si128(c1, keys[0]);
    __m128i s2 = _mm_xor_si128(c2, keys[0]), s3 = _mm_xor_si128(c3, keys[0]);
    for (int r = 1; r < rounds; ++r) {
      s0 = _mm_aesdec_si128(s0, keys[r]);
      s1 = _mm_aesdec_si128(s1, keys[r]);
      s2 = _mm_aesdec_si128(s2, keys[r]);
      s3 = _mm_aesdec_si128(s3, keys[r]);
    }
    s0 = _mm_aesdeclast_si128(s0, keys[rounds]);
    s1 = _mm_aesdeclast_si128(s1, keys[rounds]);
    s2 = _mm_aesdeclast_si128(s2, keys[rounds]);
    s3 = _mm_aesdeclast_si128(s3, keys[rounds]);
    _mm_storeu_si128(p, _mm_xor_si128(s0, chain));
    _mm_storeu_si128(p + 1, _mm_xor_si128(s1, c0));
    _mm_storeu_si128(p + 2, _mm_xor_si128(s2, c1));
    _mm_storeu_si128(p + 3, _mm_xor_si128(s3, c2));
    chain = c3;
  }
  // Handles the zero to three blocks left over: with six blocks, four go through the loop above
  // and two through here.
  for (; k < blocks; ++k, ++p) {
    const __m128i c = _mm_loadu_si128(p);
    __m128i s = _mm_xor_si128(c, keys[0]);
    for (int r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, keys[r]);
    s = _mm_aesdeclast_si128(s, keys[rounds]);
    _mm_storeu_si128(p, _mm_xor_si128(s, chain));
    chain = c;
  }
  // Saves the last ciphertext block so that the next call continues the chain; with no blocks the
  // feedback is written back unchanged.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), chain);
}

#endif  // HALVOY_AES_NI

}  // namespace

// Assumes a count of 16, 24 or 32, giving 44, 52 or 60 words; it does no checking itself.
Integer AesExpandKey(const Byte* key, Integer count, Byte* schedule) noexcept {
  const int rounds = count <= 16 ? 10 : count <= 24 ? 12 : 14;
  const int nk = count / 4;
  const int words = 4 * (rounds + 1);
  Cardinal w[60];
  for (int i = 0; i < nk; ++i) w[i] = LoadBE32(key + 4 * i);
  Byte rcon = 1;
  for (int i = nk; i < words; ++i) {
    Cardinal t = w[i - 1];
    if (i % nk == 0) {
      // The first word of each key-length group is rotated by a byte, substituted and XORed with
      // the round constant, which doubles each time.
      t = (t << 8) | (t >> 24);
      t = Cardinal{kSBox[t >> 24]} << 24 | Cardinal{kSBox[(t >> 16) & 0xFF]} << 16 |
          Cardinal{kSBox[(t >> 8) & 0xFF]} << 8 | kSBox[t & 0xFF];
      t ^= Cardinal{rcon} << 24;
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 32-byte keys get here: halfway through each group of eight words there is an extra
      // substitution, with no rotation or constant.
      t = Cardinal{kSBox[t >> 24]} << 24 | Cardinal{kSBox[(t >> 16) & 0xFF]} << 16 |
          Cardinal{kSBox[(t >> 8) & 0xFF]} << 8 | kSBox[t & 0xFF];
    }
    w[i] = w[i - nk] ^ t;
  }
  Byte* enc = schedule;
  Byte* dec = schedule + kAesDecryptOffset;
  for (int i = 0; i < words; ++i) StoreBE32(enc + 4 * i, w[i]);
  // The decryption keys run backwards, the inner ones through InvMixColumns.
  for (int r = 0; r <= rounds; ++r)
    for (int c = 0; c < 4; ++c) {
      // With 10 rounds, decryption key 0 is words 40..43 as they stand, while key 1 is words
      // 36..39 passed through InvMixWord.
      const Cardinal k = w[4 * (rounds - r) + c];
      StoreBE32(dec + 16 * r + 4 * c, r == 0 || r == rounds ? k : InvMixWord(k));
    }
  explicit_bzero(w, sizeof w);
  return rounds;
}

void AesEncryptBlockPortable(const Byte* schedule, Integer rounds, Byte* block) noexcept {
  AesEncryptSoft(schedule, rounds, block);
}

void AesDecryptBlockPortable(const Byte* schedule, Integer rounds, Byte* block) noexcept {
  AesDecryptSoft(schedule + kAesDecryptOffset, rounds, block);
}

bool AesInstructionsAvailable() noexcept {
#ifdef HALVOY_AES_NI
  return AesInstructions();
#else
  return false;
#endif
}

void TCipher_Rijndael::GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const {
  blockSize = 16;
  keyScheduleSize = kAesScheduleBytes;
  keySizes = TKeySizes(128, 256, 64);
}

void TCipher_Rijndael::InitKey(const Byte* key, Integer count, const Byte* iv) {
  // Must precede the expansion, whose word array is sized for legal key lengths only.
  CheckKeySize(count);
  rounds_ = AesExpandKey(key, count, Schedule());
  InitIV(iv);
}

void TCipher_Rijndael::EncryptBlock(void* buffer, Integer index, Integer) {
  // index counts 4-byte words, not blocks, so the second block of a buffer has index 4.
  Byte* p = static_cast<Byte*>(buffer) + static_cast<std::ptrdiff_t>(index) * 4;
#ifdef HALVOY_AES_NI
  if (AesInstructions()) return AesNiEncrypt(Schedule(), rounds_, p);
#endif
  AesEncryptSoft(Schedule(), rounds_, p);
}

void TCipher_Rijndael::DecryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = static_cast<Byte*>(buffer) + static_cast<std::ptrdiff_t>(index) * 4;
#ifdef HALVOY_AES_NI
  if (AesInstructions()) return AesNiDecrypt(Schedule() + kAesDecryptOffset, rounds_, p);
#endif
  AesDecryptSoft(Schedule() + kAesDecryptOffset, rounds_, p);
}

void TCipher_Rijndael::EncryptCbcBlocks(Byte* data, Integer blocks) {
#ifdef HALVOY_AES_NI
  // The fast path updates the feedback itself, as the next call relies on it.
  if (AesInstructions()) return AesNiCbcEncrypt(Schedule(), rounds_, data, blocks, Feedback());
#endif
  TSymmetricAlgorithm::EncryptCbcBlocks(data, blocks);
}

void TCipher_Rijndael::DecryptCbcBlocks(Byte* data, Integer blocks) {
#ifdef HALVOY_AES_NI
  if (AesInstructions())
    return AesNiCbcDecrypt(Schedule() + kAesDecryptOffset, rounds_, data, blocks, Feedback());
#endif
  TSymmetricAlgorithm::DecryptCbcBlocks(data, blocks);
}

}  // namespace halvoy
