// Blowfish, DES and Triple DES, CAST-128 and RC4: key schedules and block transforms.
#include <array>
#include <cstring>

#include "Common/crypto/DalCipher.h"
#include "Common/crypto/DalCipherTables.h"

namespace halvoy {

// Supplies four block ciphers and one stream cipher to the shared base class, which owns the
// schedule memory and the chaining state. Each cipher reports its sizes, then lays its own
// structure over the schedule bytes: InitKey checks the key length, fills that structure and ends
// with InitIV, and the block transforms only work correctly after that. Blocks are changed in
// place and read as big-endian words. For the block ciphers the schedule stays constant between
// keys, while RC4 alters its state with every byte and keeps a second copy to restart from.
HALVOY_CLASS_IMPL(TCipher_Blowfish, TSymmetricAlgorithm)
HALVOY_CLASS_IMPL(TCipher_1DES, TSymmetricAlgorithm)
HALVOY_CLASS_IMPL(TCipher_3DES, TCipher_1DES)
HALVOY_CLASS_IMPL(TCipher_Cast128, TSymmetricAlgorithm)
HALVOY_CLASS_IMPL(TCipher_RC4, TSymmetricAlgorithm)

namespace {

using namespace cipher_tables;

// index counts 4-byte words, so consecutive 8-byte blocks are two apart.
inline Byte* BlockAt(void* buffer, Integer index) noexcept {
  return static_cast<Byte*>(buffer) + static_cast<std::ptrdiff_t>(index) * 4;
}

inline Cardinal Rol32(Cardinal v, unsigned n) noexcept {
  // Masking limits the count to 0..31, and zero is returned early because the right shift would
  // otherwise be by 32, which is undefined.
  n &= 31u;
  return n == 0 ? v : (v << n) | (v >> (32u - n));
}

// ---- Blowfish ---------------------------------------------------------------------------------

struct TBlowfishState {
  Cardinal P[18];
  Cardinal S[4][256];
};
// GetContext reports this size and InitKey casts the schedule bytes to the struct, so padding or a
// changed layout has to be noticed here: 18 + 1024 words of 4 bytes.
static_assert(sizeof(TBlowfishState) == 4168);

// The additions wrap modulo 2^32, and the order of add, XOR, add matters: regrouping them changes
// the cipher.
inline Cardinal BlowfishF(const TBlowfishState& st, Cardinal x) noexcept {
  return ((st.S[0][x >> 24] + st.S[1][(x >> 16) & 0xFF]) ^ st.S[2][(x >> 8) & 0xFF]) + st.S[3][x & 0xFF];
}

// Does two rounds per pass, letting the halves trade roles instead of swapping them. After the
// loop the halves are crossed over once, which is why left is taken from r with P[17] and right
// from l with P[16].
inline void BlowfishEncrypt(const TBlowfishState& st, Cardinal& left, Cardinal& right) noexcept {
  Cardinal l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= st.P[i];
    r ^= BlowfishF(st, l);
    r ^= st.P[i + 1];
    l ^= BlowfishF(st, r);
  }
  left = r ^ st.P[17];
  right = l ^ st.P[16];
}

// The same network with the P entries taken from 17 down to 2 in the loop and P[0] and P[1] at the
// end; the S-boxes are used unchanged.
inline void BlowfishDecrypt(const TBlowfishState& st, Cardinal& left, Cardinal& right) noexcept {
  Cardinal l = left, r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= st.P[i];
    r ^= BlowfishF(st, l);
    r ^= st.P[i - 1];
    l ^= BlowfishF(st, r);
  }
  left = r ^ st.P[0];
  right = l ^ st.P[1];
}

// ---- DES --------------------------------------------------------------------------------------

constexpr Byte kDesIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr Byte kDesP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr Byte kDesPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr Byte kDesPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// A 64-bit permutation (positions 1..64 from the most significant bit) as eight byte lookups.
using TPermTable = std::array<std::array<UInt64, 256>, 8>;

// For each output bit, marks every byte value that has the source bit set, so Permute can OR eight
// lookups together. The first entry of kDesIP is 58: bit 57 from zero is in byte 7 under mask
// 0x40, and those values get the top output bit.
constexpr TPermTable MakePermTable(const Byte (&from)[64]) {
  TPermTable t{};
  for (int out = 0; out < 64; ++out) {
    const int in = from[out] - 1;
    for (int v = 0; v < 256; ++v)
      if ((v >> (7 - in % 8)) & 1) t[in / 8][v] |= UInt64{1} << (63 - out);
  }
  return t;
}

// If output i takes input p[i], the inverse has output p[i] take input i; the -1 and +1 convert
// between positions counted from 1 and array indices.
constexpr std::array<Byte, 64> InversePerm(const Byte (&p)[64]) {
  std::array<Byte, 64> inv{};
  for (int i = 0; i < 64; ++i) inv[p[i] - 1] = static_cast<Byte>(i + 1);
  return inv;
}

constexpr TPermTable MakeFinalTable() {
  const auto inv = InversePerm(kDesIP);
  Byte from[64] = {};
  for (int i = 0; i < 64; ++i) from[i] = inv[i];
  return MakePermTable(from);
}

// S-box j's output for each 6-bit input, through the P permutation.
constexpr std::array<std::array<Cardinal, 64>, 8> MakeDesSP() {
  std::array<std::array<Cardinal, 64>, 8> sp{};
  for (int j = 0; j < 8; ++j)
    for (int c = 0; c < 64; ++c) {
      // The outer two bits of the input pick the row and the inner four the column: c = 27, binary
      // 011011, gives row 1 and column 13.
      const int row = ((c >> 4) & 2) | (c & 1);
      const int col = (c >> 1) & 15;
      // Each box is stored as four rows of 16 values.
      const int s = kDesS[j][row * 16 + col];
      Cardinal before = 0;  // the S output at bits 4j+1..4j+4, counted from the top
      for (int b = 0; b < 4; ++b)
        if ((s >> (3 - b)) & 1) before |= Cardinal{1} << (31 - (4 * j + b));
      Cardinal after = 0;
      // Output bit o, from the top, takes the bit that kDesP names, counted from 1. The eight
      // boxes fill separate bits, so DesF can merge their results with OR.
      for (int o = 0; o < 32; ++o)
        if ((before >> (32 - kDesP[o])) & 1) after |= Cardinal{1} << (31 - o);
      sp[j][c] = after;
    }
  return sp;
}

constexpr TPermTable kDesIPTable = MakePermTable(kDesIP);
constexpr TPermTable kDesFPTable = MakeFinalTable();
constexpr auto kDesSP = MakeDesSP();

// Byte 0 is the most significant one, matching the numbering used by MakePermTable. Each output
// bit has a single source, so the OR never merges two bits into one.
inline UInt64 Permute(const TPermTable& t, UInt64 v) noexcept {
  UInt64 r = 0;
  for (int i = 0; i < 8; ++i) r |= t[i][(v >> (56 - 8 * i)) & 0xFF];
  return r;
}

// One schedule is 16 rounds of eight 6-bit subkeys, one byte each.
constexpr Integer kDesScheduleBytes = 128;

// Writes both directions in one pass. Decryption uses the same subkeys in reverse round order, so
// the subkey of round 0 also goes to slot 15, at byte 120 of the decrypt schedule.
void DesKeySchedule(const Byte* key, Byte* encrypt, Byte* decrypt) {
  const UInt64 k = (UInt64{LoadBE32(key)} << 32) | LoadBE32(key + 4);
  Cardinal c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    // Picks 28 key bits for each half. The table leaves out positions 8, 16, ... 64, so the lowest
    // bit of each key byte has no effect.
    c |= static_cast<Cardinal>((k >> (64 - kDesPC1[i])) & 1) << (27 - i);
    d |= static_cast<Cardinal>((k >> (64 - kDesPC1[i + 28])) & 1) << (27 - i);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kDesShifts[round]; ++s) {
      // Rotates within 28 bits: the mask drops the bit pushed above bit 27, which c >> 27 has
      // already brought back at the bottom.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const UInt64 cd = (UInt64{c} << 28) | d;
    for (int j = 0; j < 8; ++j) {
      Byte chunk = 0;
      for (int b = 0; b < 6; ++b)
        chunk = static_cast<Byte>(chunk << 1 | ((cd >> (56 - kDesPC2[6 * j + b])) & 1));
      // Each 6-bit subkey has a byte of its own, so DesF can XOR it straight onto a chunk without
      // unpacking.
      encrypt[round * 8 + j] = chunk;
      decrypt[(15 - round) * 8 + j] = chunk;
    }
  }
}

inline Cardinal DesF(Cardinal r, const Byte* k) noexcept {
  // Chunk j of the expansion is bits 4j..4j+5 of r (1-based from the top, bit 0 being bit 32).
  Cardinal f = 0;
  // Rotating by 31 puts bit 32 on top followed by bits 1 to 5, and the shift leaves those six.
  // Each later line rotates four bits further, so neighbouring chunks share two bits.
  f |= kDesSP[0][((Rol32(r, 31) >> 26) ^ k[0]) & 63];
  f |= kDesSP[1][((Rol32(r, 3) >> 26) ^ k[1]) & 63];
  f |= kDesSP[2][((Rol32(r, 7) >> 26) ^ k[2]) & 63];
  f |= kDesSP[3][((Rol32(r, 11) >> 26) ^ k[3]) & 63];
  f |= kDesSP[4][((Rol32(r, 15) >> 26) ^ k[4]) & 63];
  f |= kDesSP[5][((Rol32(r, 19) >> 26) ^ k[5]) & 63];
  f |= kDesSP[6][((Rol32(r, 23) >> 26) ^ k[6]) & 63];
  f |= kDesSP[7][((Rol32(r, 27) >> 26) ^ k[7]) & 63];
  return f;
}

// Encrypts or decrypts depending only on the order of the subkeys in the schedule passed in.
void DesTransform(Byte* block, const Byte* schedule) noexcept {
  const UInt64 v = Permute(kDesIPTable, (UInt64{LoadBE32(block)} << 32) | LoadBE32(block + 4));
  Cardinal l = static_cast<Cardinal>(v >> 32), r = static_cast<Cardinal>(v);
  // Two rounds per pass, with l and r alternating as the target, so no swap is needed inside the
  // loop.
  for (int round = 0; round < 16; round += 2) {
    l ^= DesF(r, schedule + round * 8);
    r ^= DesF(l, schedule + round * 8 + 8);
  }
  // The halves go out as r, then l; this final exchange is what lets the same function undo itself
  // with reversed subkeys.
  const UInt64 out = Permute(kDesFPTable, (UInt64{r} << 32) | l);
  StoreBE32(block, static_cast<Cardinal>(out >> 32));
  StoreBE32(block + 4, static_cast<Cardinal>(out));
}

// ---- CAST-128 ---------------------------------------------------------------------------------

inline Byte KeyByte(const Cardinal* w, int i) noexcept {
  return static_cast<Byte>(w[i / 4] >> (24 - 8 * (i % 4)));
}

// Km holds the masking words that enter the round function, Kr the rotation counts.
struct TCastSchedule {
  Cardinal Km[16];
  Cardinal Kr[16];
};
static_assert(sizeof(TCastSchedule) == 128);

// The schedule's sixteen words from the key words x, as the published method runs it: x and z
// take turns, each half giving four subkeys.
void CastSubkeys(Cardinal* x, Cardinal* out) {
  const auto& S5 = kCastS[4];
  const auto& S6 = kCastS[5];
  const auto& S7 = kCastS[6];
  const auto& S8 = kCastS[7];
  Cardinal z[4];
  auto X = [&](int i) { return KeyByte(x, i); };
  auto Z = [&](int i) { return KeyByte(z, i); };
  for (int half = 0; half < 2; ++half) {
    // The statements must stay in this order: z[1] already reads bytes of the new z[0], z[2] those
    // of z[1], and so on. The same holds for x further down, where each new word feeds the next.
    z[0] = x[0] ^ S5[X(0xD)] ^ S6[X(0xF)] ^ S7[X(0xC)] ^ S8[X(0xE)] ^ S7[X(0x8)];
    z[1] = x[2] ^ S5[Z(0x0)] ^ S6[Z(0x2)] ^ S7[Z(0x1)] ^ S8[Z(0x3)] ^ S8[X(0xA)];
    z[2] = x[3] ^ S5[Z(0x7)] ^ S6[Z(0x6)] ^ S7[Z(0x5)] ^ S8[Z(0x4)] ^ S5[X(0x9)];
    z[3] = x[1] ^ S5[Z(0xA)] ^ S6[Z(0x9)] ^ S7[Z(0xB)] ^ S8[Z(0x8)] ^ S6[X(0xB)];
    // Each half writes eight words: four from z here, then four from the updated x below. The two
    // halves use different byte selections.
    Cardinal* k = out + half * 8;
    if (half == 0) {
      k[0] = S5[Z(0x8)] ^ S6[Z(0x9)] ^ S7[Z(0x7)] ^ S8[Z(0x6)] ^ S5[Z(0x2)];
      k[1] = S5[Z(0xA)] ^ S6[Z(0xB)] ^ S7[Z(0x5)] ^ S8[Z(0x4)] ^ S6[Z(0x6)];
      k[2] = S5[Z(0xC)] ^ S6[Z(0xD)] ^ S7[Z(0x3)] ^ S8[Z(0x2)] ^ S7[Z(0x9)];
      k[3] = S5[Z(0xE)] ^ S6[Z(0xF)] ^ S7[Z(0x1)] ^ S8[Z(0x0)] ^ S8[Z(0xC)];
    } else {
      k[0] = S5[Z(0x3)] ^ S6[Z(0x2)] ^ S7[Z(0xC)] ^ S8[Z(0xD)] ^ S5[Z(0x9)];
      k[1] = S5[Z(0x1)] ^ S6[Z(0x0)] ^ S7[Z(0xE)] ^ S8[Z(0xF)] ^ S6[Z(0xC)];
      k[2] = S5[Z(0x7)] ^ S6[Z(0x6)] ^ S7[Z(0x8)] ^ S8[Z(0x9)] ^ S7[Z(0x2)];
      k[3] = S5[Z(0x5)] ^ S6[Z(0x4)] ^ S7[Z(0xA)] ^ S8[Z(0xB)] ^ S8[Z(0x6)];
    }
    // Overwrites the caller's x, which is how the state passes into the second half and into the
    // next call.
    x[0] = z[2] ^ S5[Z(0x5)] ^ S6[Z(0x7)] ^ S7[Z(0x4)] ^ S8[Z(0x6)] ^ S7[Z(0x0)];
    x[1] = z[0] ^ S5[X(0x0)] ^ S6[X(0x2)] ^ S7[X(0x1)] ^ S8[X(0x3)] ^ S8[Z(0x2)];
    x[2] = z[1] ^ S5[X(0x7)] ^ S6[X(0x6)] ^ S7[X(0x5)] ^ S8[X(0x4)] ^ S5[Z(0x1)];
    x[3] = z[3] ^ S5[X(0xA)] ^ S6[X(0x9)] ^ S7[X(0xB)] ^ S8[X(0x8)] ^ S6[Z(0x3)];
    if (half == 0) {
      k[4] = S5[X(0x3)] ^ S6[X(0x2)] ^ S7[X(0xC)] ^ S8[X(0xD)] ^ S5[X(0x8)];
      k[5] = S5[X(0x1)] ^ S6[X(0x0)] ^ S7[X(0xE)] ^ S8[X(0xF)] ^ S6[X(0xD)];
      k[6] = S5[X(0x7)] ^ S6[X(0x6)] ^ S7[X(0x8)] ^ S8[X(0x9)] ^ S7[X(0x3)];
      k[7] = S5[X(0x5)] ^ S6[X(0x4)] ^ S7[X(0xA)] ^ S8[X(0xB)] ^ S8[X(0x7)];
    } else {
      k[4] = S5[X(0x8)] ^ S6[X(0x9)] ^ S7[X(0x7)] ^ S8[X(0x6)] ^ S5[X(0x3)];
      k[5] = S5[X(0xA)] ^ S6[X(0xB)] ^ S7[X(0x5)] ^ S8[X(0x4)] ^ S6[X(0x7)];
      k[6] = S5[X(0xC)] ^ S6[X(0xD)] ^ S7[X(0x3)] ^ S8[X(0x2)] ^ S7[X(0x8)];
      k[7] = S5[X(0xE)] ^ S6[X(0xF)] ^ S7[X(0x1)] ^ S8[X(0x0)] ^ S8[X(0xD)];
    }
  }
}

// The three round functions differ in how the key meets the data (add, XOR, subtract) and in the
// order of the operations joining the four boxes. Only the first four boxes are used here; the
// other four serve the key schedule.
inline Cardinal CastF1(Cardinal d, Cardinal km, Cardinal kr) noexcept {
  const Cardinal i = Rol32(km + d, kr);
  return ((kCastS[0][i >> 24] ^ kCastS[1][(i >> 16) & 0xFF]) - kCastS[2][(i >> 8) & 0xFF]) +
         kCastS[3][i & 0xFF];
}
inline Cardinal CastF2(Cardinal d, Cardinal km, Cardinal kr) noexcept {
  const Cardinal i = Rol32(km ^ d, kr);
  return ((kCastS[0][i >> 24] - kCastS[1][(i >> 16) & 0xFF]) + kCastS[2][(i >> 8) & 0xFF]) ^
         kCastS[3][i & 0xFF];
}
inline Cardinal CastF3(Cardinal d, Cardinal km, Cardinal kr) noexcept {
  const Cardinal i = Rol32(km - d, kr);
  return ((kCastS[0][i >> 24] + kCastS[1][(i >> 16) & 0xFF]) ^ kCastS[2][(i >> 8) & 0xFF]) -
         kCastS[3][i & 0xFF];
}

// The functions rotate with the round number, so rounds 0, 3, 6 use CastF1. Decryption passes the
// same numbers in descending order and so meets the same function and subkeys again.
inline Cardinal CastRound(int round, Cardinal d, const TCastSchedule& k) noexcept {
  switch (round % 3) {
    case 0: return CastF1(d, k.Km[round], k.Kr[round]);
    case 1: return CastF2(d, k.Km[round], k.Kr[round]);
    default: return CastF3(d, k.Km[round], k.Kr[round]);
  }
}

}  // namespace

// ---- TCipher_Blowfish -------------------------------------------------------------------------

void TCipher_Blowfish::GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const {
  blockSize = 8;
  keyScheduleSize = sizeof(TBlowfishState);
  // Sizes are in bits: keys of 4 to 56 bytes in whole bytes.
  keySizes = TKeySizes(32, 448, 8);
}

void TCipher_Blowfish::InitKey(const Byte* key, Integer count, const Byte* iv) {
  // Comes first because a count of zero would make the modulo below divide by zero.
  CheckKeySize(count);
  auto& st = *reinterpret_cast<TBlowfishState*>(Schedule());
  std::memcpy(st.P, kBlowfishP, sizeof st.P);
  std::memcpy(st.S, kBlowfishS, sizeof st.S);
  Integer at = 0;
  for (Cardinal& p : st.P) {
    Cardinal word = 0;
    // The key repeats until all 18 words are covered. A 5-byte key gives bytes 0, 1, 2, 3 for the
    // first word and 4, 0, 1, 2 for the second.
    for (int b = 0; b < 4; ++b, at = (at + 1) % count) word = word << 8 | key[at];
    p ^= word;
  }
  // Starting from a zero block, each encryption takes the previous result as input and replaces
  // two table words, so it already runs with the words changed before it. That makes 9 passes for
  // P and 512 for the S-boxes, and their order fixes the schedule.
  Cardinal l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    BlowfishEncrypt(st, l, r);
    st.P[i] = l;
    st.P[i + 1] = r;
  }
  for (auto& box : st.S)
    for (int i = 0; i < 256; i += 2) {
      BlowfishEncrypt(st, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  InitIV(iv);
}

void TCipher_Blowfish::EncryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = BlockAt(buffer, index);
  Cardinal l = LoadBE32(p), r = LoadBE32(p + 4);
  BlowfishEncrypt(*reinterpret_cast<const TBlowfishState*>(Schedule()), l, r);
  StoreBE32(p, l);
  StoreBE32(p + 4, r);
}

void TCipher_Blowfish::DecryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = BlockAt(buffer, index);
  Cardinal l = LoadBE32(p), r = LoadBE32(p + 4);
  BlowfishDecrypt(*reinterpret_cast<const TBlowfishState*>(Schedule()), l, r);
  StoreBE32(p, l);
  StoreBE32(p + 4, r);
}

// The chain kept in registers rather than through the feedback bytes.
void TCipher_Blowfish::EncryptCbcBlocks(Byte* data, Integer blocks) {
  const auto& st = *reinterpret_cast<const TBlowfishState*>(Schedule());
  Cardinal fl = LoadBE32(Feedback()), fr = LoadBE32(Feedback() + 4);
  for (Integer k = 0; k < blocks; ++k, data += 8) {
    // fl and fr carry the chain: after the XOR and the encryption they hold the ciphertext that
    // the next block is mixed with.
    fl ^= LoadBE32(data);
    fr ^= LoadBE32(data + 4);
    BlowfishEncrypt(st, fl, fr);
    StoreBE32(data, fl);
    StoreBE32(data + 4, fr);
  }
  // Stores the chain for the next call, which may continue the same message.
  StoreBE32(Feedback(), fl);
  StoreBE32(Feedback() + 4, fr);
}

void TCipher_Blowfish::DecryptCbcBlocks(Byte* data, Integer blocks) {
  const auto& st = *reinterpret_cast<const TBlowfishState*>(Schedule());
  Cardinal fl = LoadBE32(Feedback()), fr = LoadBE32(Feedback() + 4);
  for (Integer k = 0; k < blocks; ++k, data += 8) {
    // The ciphertext has to be saved before the plaintext overwrites it, because it becomes the
    // chain value for the next block.
    const Cardinal cl = LoadBE32(data), cr = LoadBE32(data + 4);
    Cardinal l = cl, r = cr;
    BlowfishDecrypt(st, l, r);
    StoreBE32(data, l ^ fl);
    StoreBE32(data + 4, r ^ fr);
    fl = cl;
    fr = cr;
  }
  StoreBE32(Feedback(), fl);
  StoreBE32(Feedback() + 4, fr);
}

// ---- TCipher_1DES and TCipher_3DES ------------------------------------------------------------

void TCipher_1DES::GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const {
  blockSize = 8;
  keyScheduleSize = 2 * kDesScheduleBytes;
  keySizes = TKeySizes(64, 64, 0);
}

void TCipher_1DES::InitKey(const Byte* key, Integer count, const Byte* iv) {
  CheckKeySize(count);
  // The encryption subkeys fill the first 128 bytes and the decryption subkeys the second.
  DesKeySchedule(key, Schedule(), Schedule() + kDesScheduleBytes);
  InitIV(iv);
}

void TCipher_1DES::EncryptBlock(void* buffer, Integer index, Integer) {
  DesTransform(BlockAt(buffer, index), Schedule());
}

void TCipher_1DES::DecryptBlock(void* buffer, Integer index, Integer) {
  DesTransform(BlockAt(buffer, index), Schedule() + kDesScheduleBytes);
}

void TCipher_3DES::GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const {
  blockSize = 8;
  // Three keys with an encryption and a decryption schedule each: key k has them at slots 2k and
  // 2k + 1.
  keyScheduleSize = 6 * kDesScheduleBytes;
  keySizes = TKeySizes(128, 192, 64);
}

void TCipher_3DES::InitKey(const Byte* key, Integer count, const Byte* iv) {
  CheckKeySize(count);
  Byte* s = Schedule();
  for (int k = 0; k < 3; ++k) {
    // With 16 bytes there is no third part, so the third key reads from offset 0 again; with 24
    // bytes it reads from offset 16.
    const Byte* part = key + (k == 2 && count == 16 ? 0 : 8 * k);
    DesKeySchedule(part, s + 2 * k * kDesScheduleBytes, s + (2 * k + 1) * kDesScheduleBytes);
  }
  InitIV(iv);
}

void TCipher_3DES::EncryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = BlockAt(buffer, index);
  const Byte* s = Schedule();
  // Encrypts with the first key, decrypts with the second (slot 3) and encrypts with the third
  // (slot 4).
  DesTransform(p, s);
  DesTransform(p, s + 3 * kDesScheduleBytes);
  DesTransform(p, s + 4 * kDesScheduleBytes);
}

void TCipher_3DES::DecryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = BlockAt(buffer, index);
  const Byte* s = Schedule();
  // Undoes the encryption from the last step back: third key decrypting, second encrypting, first
  // decrypting.
  DesTransform(p, s + 5 * kDesScheduleBytes);
  DesTransform(p, s + 2 * kDesScheduleBytes);
  DesTransform(p, s + 1 * kDesScheduleBytes);
}

// ---- TCipher_Cast128 --------------------------------------------------------------------------

void TCipher_Cast128::GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const {
  blockSize = 8;
  keyScheduleSize = sizeof(TCastSchedule);
  keySizes = TKeySizes(40, 128, 8);
}

void TCipher_Cast128::InitKey(const Byte* key, Integer count, const Byte* iv) {
  CheckKeySize(count);
  // Short keys are filled up with zero bytes at the end, as the schedule always works on 16 bytes.
  Byte padded[16] = {};
  std::memcpy(padded, key, static_cast<std::size_t>(count));
  Cardinal x[4];
  for (int i = 0; i < 4; ++i) x[i] = LoadBE32(padded + 4 * i);
  Cardinal first[16], second[16];
  CastSubkeys(x, first);
  // The second call goes on from the x left by the first, so the two calls cannot be exchanged or
  // given fresh copies of the key.
  CastSubkeys(x, second);
  auto& k = *reinterpret_cast<TCastSchedule*>(Schedule());
  for (int i = 0; i < 16; ++i) {
    k.Km[i] = first[i];
    // Only the low five bits count as a rotation.
    k.Kr[i] = second[i] & 31;
  }
  // Keys of up to 80 bits run 12 rounds, longer ones 16. The schedule is filled with all 16
  // subkeys either way.
  rounds_ = count <= 10 ? 12 : 16;
  explicit_bzero(padded, sizeof padded);
  InitIV(iv);
}

void TCipher_Cast128::EncryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = BlockAt(buffer, index);
  const auto& k = *reinterpret_cast<const TCastSchedule*>(Schedule());
  Cardinal l = LoadBE32(p), r = LoadBE32(p + 4);
  for (int round = 0; round < rounds_; ++round) {
    const Cardinal t = l ^ CastRound(round, r, k);
    l = r;
    r = t;
  }
  // Writes the halves crossed over, so DecryptBlock can run the identical loop with the rounds
  // counting down.
  StoreBE32(p, r);
  StoreBE32(p + 4, l);
}

void TCipher_Cast128::DecryptBlock(void* buffer, Integer index, Integer) {
  Byte* p = BlockAt(buffer, index);
  const auto& k = *reinterpret_cast<const TCastSchedule*>(Schedule());
  Cardinal l = LoadBE32(p), r = LoadBE32(p + 4);
  for (int round = rounds_ - 1; round >= 0; --round) {
    const Cardinal t = l ^ CastRound(round, r, k);
    l = r;
    r = t;
  }
  StoreBE32(p, r);
  StoreBE32(p + 4, l);
}

// ---- TCipher_RC4 ------------------------------------------------------------------------------

void TCipher_RC4::GetContext(Integer& blockSize, Integer& keyScheduleSize, TKeySizes& keySizes) const {
  // The modes work in pieces of 32 bytes, although GetBlockSize reports 1.
  blockSize = 32;
  keyScheduleSize = 512;  // the running state, then the state after key setup
  keySizes = TKeySizes(40, 2048, 8);
}

void TCipher_RC4::InitKey(const Byte* key, Integer count, const Byte* iv) {
  CheckKeySize(count);
  Byte* state = Schedule();
  for (int i = 0; i < 256; ++i) state[i] = static_cast<Byte>(i);
  Byte j = 0;
  for (int i = 0; i < 256; ++i) {
    // The key repeats over the 256 steps, and j wraps modulo 256 through the cast.
    j = static_cast<Byte>(j + state[i] + key[i % count]);
    std::swap(state[i], state[j]);
  }
  // The copy must be taken before any key stream is drawn, since EncryptBlock shuffles the first
  // half and ResetChain restores it from here.
  std::memcpy(state + 256, state, 256);
  i_ = j_ = 0;
  InitIV(iv);
}

void TCipher_RC4::EncryptBlock(void* buffer, Integer index, Integer count) {
  Byte* p = BlockAt(buffer, index);
  Byte* state = Schedule();
  Byte i = i_, j = j_;
  // A count of zero stands for a full 32-byte block, not for nothing to do.
  if (count == 0) count = 32;
  for (Integer n = 0; n < count; ++n) {
    i = static_cast<Byte>(i + 1);
    // Both values are read before the exchange, so their sum can index the state afterwards. The
    // cast keeps that index within 0..255.
    const Byte si = state[i];
    j = static_cast<Byte>(j + si);
    const Byte sj = state[j];
    state[i] = sj;
    state[j] = si;
    p[n] ^= state[static_cast<Byte>(si + sj)];
  }
  // Saving the positions lets the next call carry on with the following key stream byte.
  i_ = i;
  j_ = j;
}

void TCipher_RC4::DecryptBlock(void* buffer, Integer index, Integer count) {
  // XOR with the same key stream undoes itself, provided the state is at the same position as when
  // the data was encrypted.
  EncryptBlock(buffer, index, count);
}

void TCipher_RC4::ResetChain() {
  TSymmetricAlgorithm::ResetChain();
  // State and positions must go back together; restoring one without the other would give a
  // different key stream from the one that followed InitKey.
  std::memcpy(Schedule(), Schedule() + 256, 256);
  i_ = j_ = 0;
}

}  // namespace halvoy
