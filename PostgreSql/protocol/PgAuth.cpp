/*
 * Computes the replies a client gives to PostgreSQL's password challenges: salted MD5, DES
 * crypt(3) and SCRAM-SHA-256, the last with optional channel binding. The MD5 and crypt functions
 * keep no state between calls, while a TPgScram object carries one exchange: its constructor fixes
 * the nonce and the first message, ClientFinal parses the server's challenge and builds the proof,
 * and VerifyServerFinal checks the server's answer. ClientFinal must run before VerifyServerFinal,
 * as it leaves behind the salted password and the signed text that the check needs.
 */
#include "PostgreSql/protocol/PgAuth.h"

#include <string.h>  // explicit_bzero
#include <sys/random.h>

#include <charconv>
#include <cstring>
#include <utility>

#include "Common/base/DalBase64.h"
#include "Common/crypto/DalCipherTables.h"
#include "Common/crypto/DalHash.h"
#include "Common/crypto/DalHashSha.h"
#include "PostgreSql/PgConsts.h"

namespace halvoy {

namespace {

// Lower case matters beyond looks: MakeMD5Password hashes this text again, so upper-case digits
// would give another result.
String LowerHex(const TBytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  String text;
  text.reserve(bytes.size() * 2);
  for (const Byte b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

TBytes BytesOf(const String& text) { return TBytes(text.begin(), text.end()); }
String TextOf(const TBytes& bytes) { return String(bytes.begin(), bytes.end()); }

// ---- DES of crypt(3), one bit per array element ----

constexpr Byte kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                          62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                          57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                          61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of kIP: kIP[0] is 58, so bit 58 of the block moves to place 1, and kFP[57] is 1,
// which brings it back. The DES tables here count bits from 1, hence the "- 1" wherever they are
// used as an index.
constexpr Byte kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                          38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                          36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                          34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Together kPC1C and kPC1D pick 56 of the 64 key bits; 8, 16 and so on up to 64 appear in neither,
// so every eighth key element has no effect.
constexpr Byte kPC1C[28] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                            10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36};
constexpr Byte kPC1D[28] = {63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                            14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr Byte kPC2C[24] = {14, 17, 11, 24, 1,  5, 3,  28, 15, 6,  21, 10,
                            23, 19, 12, 4,  26, 8, 16, 7,  27, 20, 13, 2};
constexpr Byte kPC2D[24] = {41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                            44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The standard expansion of 32 bits to 48. SetKey copies it into TDesState::e, since crypt's salt
// changes the copy and this table must stay as it is.
constexpr Byte kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                         12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                         22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr Byte kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                         2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// One key schedule with its own expansion table. Every array element holds a single bit, 0 or 1,
// and Encrypt relies on that when it packs six of them into a table index.
struct TDesState {
  Byte ks[16][48];
  Byte e[48];

  // Fills ks and resets e to the standard expansion, so a salt must be applied after this call, or
  // it is lost.
  void SetKey(const Byte key[64]) {
    Byte c[28];
    Byte d[28];
    for (int i = 0; i < 28; ++i) {
      c[i] = key[kPC1C[i] - 1];
      d[i] = key[kPC1D[i] - 1];
    }
    for (int i = 0; i < 16; ++i) {
      // The two 28-bit halves rotate left one place at a time, and the rotation carries over from
      // round to round.
      for (int k = 0; k < cipher_tables::kDesShifts[i]; ++k) {
        const Byte c0 = c[0];
        const Byte d0 = d[0];
        for (int j = 0; j < 27; ++j) {
          c[j] = c[j + 1];
          d[j] = d[j + 1];
        }
        c[27] = c0;
        d[27] = d0;
      }
      for (int j = 0; j < 24; ++j) {
        ks[i][j] = c[kPC2C[j] - 1];
        // kPC2D numbers its bits 29 to 56, counting on from the first half; taking off 28 turns
        // them into places within d.
        ks[i][j + 24] = d[kPC2D[j] - 28 - 1];
      }
    }
    for (int i = 0; i < 48; ++i) e[i] = kE[i];
  }

  // Encrypts in place through 16 rounds and leaves the state unchanged, so calls can be chained on
  // the same block.
  void Encrypt(Byte block[64]) const {
    Byte lr[64];
    for (int j = 0; j < 64; ++j) lr[j] = block[kIP[j] - 1];
    Byte* l = lr;
    Byte* r = lr + 32;
    for (int i = 0; i < 16; ++i) {
      Byte saved[32];
      for (int j = 0; j < 32; ++j) saved[j] = r[j];
      Byte pre[48];
      // Expansion goes through e, not kE: this is where the salt takes effect.
      for (int j = 0; j < 48; ++j) pre[j] = r[e[j] - 1] ^ ks[i][j];
      Byte f[32];
      for (int j = 0; j < 8; ++j) {
        const Byte* p = pre + 6 * j;
        // The outer two bits choose the row and the middle four the column. Bits 1 0 1 1 0 1 give
        // 32 + 16 for the row and 0 + 4 + 2 + 0 for the column: entry 54.
        const Byte k = cipher_tables::kDesS[j][(p[0] << 5) + (p[1] << 3) + (p[2] << 2) + (p[3] << 1) + p[4] +
                                               (p[5] << 4)];
        f[4 * j] = (k >> 3) & 1;
        f[4 * j + 1] = (k >> 2) & 1;
        f[4 * j + 2] = (k >> 1) & 1;
        f[4 * j + 3] = k & 1;
      }
      for (int j = 0; j < 32; ++j) r[j] = l[j] ^ f[kP[j] - 1];
      for (int j = 0; j < 32; ++j) l[j] = saved[j];
    }
    // The loop exchanged the halves after the last round too; DES wants them unexchanged there, so
    // this undoes it before the final permutation.
    for (int j = 0; j < 32; ++j) std::swap(l[j], r[j]);
    for (int j = 0; j < 64; ++j) block[j] = lr[kFP[j] - 1];
  }
};

// The crypt(3) alphabet: ".", "/", digits, upper-case, lower-case.
int SaltValue(Byte c) {
  // The steps close the gaps between the character ranges, letters first. 'a' is 97, becomes 91,
  // then 84, and less '.' (46) gives 38, the value right after 'Z' at 37.
  if (c > 'Z') c -= 6;
  if (c > '9') c -= 7;
  return static_cast<Byte>(c - '.');
}

// The reverse of SaltValue for 0 to 63, with the gaps reopened in the opposite order: 38 becomes
// 84, then 91, then 97, which is 'a'.
char AlphabetChar(int value) {
  int c = value + '.';
  if (c > '9') c += 7;
  if (c > 'Z') c += 6;
  return static_cast<char>(c);
}

}  // namespace

// The inner hash takes the password before the user name. The outer one takes the inner hash as 32
// hex characters, not 16 raw bytes, followed by the four salt bytes as they came. The result is 35
// characters long.
String MakeMD5Password(const String& user, const String& password, const Byte salt[4]) {
  THash_MD5 md5;
  const String inner = LowerHex(md5.ComputeHash(BytesOf(password + user)));
  TBytes outer = BytesOf(inner);
  outer.insert(outer.end(), salt, salt + 4);
  return "md5" + LowerHex(md5.ComputeHash(outer));
}

String TUnixCrypt::Crypt(const String& salt, const String& password) {
  // Only two characters count, so a whole crypt result can serve as the salt: its first two
  // characters are the salt it was made with.
  String fullSalt = salt.substr(0, 2);
  while (fullSalt.size() < 2) fullSalt.push_back('A');
  // DES uses 64 elements; the two extra stay zero and fill up the last six-bit group of the
  // output.
  Byte block[66] = {};
  // Each character puts its low seven bits, highest first, into elements 8i to 8i + 6; the extra
  // ++bit skips the eighth, which the key schedule ignores. Characters after the eighth have no
  // effect.
  for (std::size_t i = 0, bit = 0; i < password.size() && i < 8; ++i, ++bit) {
    const Byte c = static_cast<Byte>(password[i]);
    for (int j = 0; j < 7; ++j, ++bit) block[bit] = (c >> (6 - j)) & 1;
  }
  TDesState des;
  des.SetKey(block);
  for (Byte& b : block) b = 0;
  for (int i = 0; i < 2; ++i) {
    const int value = SaltValue(static_cast<Byte>(fullSalt[i]));
    for (int j = 0; j < 6; ++j) {
      // Each set bit of the 12-bit salt swaps one expansion entry between the two halves of e. Bit
      // 0 of the second character, for example, swaps entries 6 and 30.
      if ((value >> j) & 1) std::swap(des.e[6 * i + j], des.e[6 * i + j + 24]);
    }
  }
  // The block starts as zeros and each pass encrypts the result of the one before.
  for (int i = 0; i < 25; ++i) des.Encrypt(block);
  String result = fullSalt;
  for (int i = 0; i < 11; ++i) {
    int c = 0;
    for (int j = 0; j < 6; ++j) c = (c << 1) | block[6 * i + j];
    result.push_back(AlphabetChar(c));
  }
  return result;
}

TBytes HashSHA256(const TBytes& data) {
  THash_SHA2_256 sha;
  return sha.ComputeHash(data);
}

// The inner digest must be taken out before Initialize restarts the same hash object for the outer
// pass. Keys over 64 bytes are hashed first, shorter ones are filled with zeros.
TBytes HmacSHA256(const TBytes& key, const TBytes& message) {
  constexpr std::size_t kBlock = 64;
  TBytes k = key.size() > kBlock ? HashSHA256(key) : key;
  k.resize(kBlock, 0);
  THash_SHA2_256 sha;
  TBytes pad(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x36;
  sha.HashCore(pad.data(), 0, kBlock);
  sha.HashCore(message.data(), 0, static_cast<Integer>(message.size()));
  const TBytes inner = sha.HashFinal();
  sha.Initialize();
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x5c;
  sha.HashCore(pad.data(), 0, kBlock);
  sha.HashCore(inner.data(), 0, static_cast<Integer>(inner.size()));
  return sha.HashFinal();
}

namespace {

// The SHA-256 state after one 64-byte block of the HMAC key xor pad.
struct TPadState {
  std::uint32_t h[8];
};

// Reads at most 64 key bytes, so a longer key must already be hashed down by the caller.
TPadState PadState(const TBytes& key, Byte pad) {
  static constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  TPadState state;
  std::memcpy(state.h, kInitial, sizeof kInitial);
  Byte block[64];
  for (std::size_t i = 0; i < 64; ++i) block[i] = static_cast<Byte>((i < key.size() ? key[i] : 0) ^ pad);
  Sha256Blocks(state.h, block, 1);
  return state;
}

// SHA-256 of the pad block followed by a 32-byte message: one more block, its length fixed.
void HashAfterPad(const TPadState& pad, const Byte message[32], Byte digest[32]) {
  std::uint32_t h[8];
  std::memcpy(h, pad.h, sizeof h);
  Byte block[64] = {};
  std::memcpy(block, message, 32);
  block[32] = 0x80;
  // The length field is big-endian: 768 is 0x0300, so byte 62 holds 3 and byte 63 stays 0.
  block[62] = 0x03;  // 96 bytes = 768 bits
  Sha256Blocks(h, block, 1);
  for (int i = 0; i < 8; ++i) PutBigEndian32(h[i], digest, 4 * i);
}

}  // namespace

// PBKDF2 with HMAC-SHA-256. Output comes in 32-byte blocks numbered from 1 and is cut to n: n = 40
// computes two blocks and keeps 40 of the 64 bytes.
TBytes DeriveSaltedPassword(const TBytes& password, const TBytes& salt, Integer n, Integer iterations) {
  // Every iteration after the first is HMAC of a 32-byte value under the same key: the key's pad
  // blocks are hashed once, and each iteration costs two block compressions.
  const TBytes key = password.size() > 64 ? HashSHA256(password) : password;
  const TPadState inner = PadState(key, 0x36);
  const TPadState outer = PadState(key, 0x5c);
  TBytes result;
  for (Cardinal k = 1; static_cast<Integer>(result.size()) < n; ++k) {
    TBytes first = salt;
    const Byte index[4] = {static_cast<Byte>(k >> 24), static_cast<Byte>(k >> 16), static_cast<Byte>(k >> 8),
                           static_cast<Byte>(k)};
    first.insert(first.end(), index, index + 4);
    // The first round goes through the general HMAC because the salt may have any length;
    // HashAfterPad takes exactly 32 bytes.
    const TBytes u1 = HmacSHA256(password, first);
    Byte u[32];
    Byte block[32];
    Byte innerDigest[32];
    std::memcpy(u, u1.data(), 32);
    std::memcpy(block, u, 32);
    for (Integer j = 2; j <= iterations; ++j) {
      HashAfterPad(inner, u, innerDigest);
      HashAfterPad(outer, innerDigest, u);
      for (int i = 0; i < 32; ++i) block[i] ^= u[i];
    }
    result.insert(result.end(), block, block + 32);
  }
  result.resize(n);
  return result;
}

// ---- SCRAM ----

String TPgScram::NewNonce() {
  Byte random[12];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on until all 12 are there.
  // They become 24 hex digits, none of which can clash with the comma that separates SCRAM
  // attributes.
  while (got < sizeof random) {
    const ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  String text;
  for (const Byte b : random) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// The nonce source is called once; the stored nonce goes into the first message and is later
// compared with the server's.
TPgScram::TPgScram(String user, String password, const TNonceSource& nonce)
    : password_(std::move(password)), nonce_(nonce()) {
  client_first_bare_ = "n=" + user + ",r=" + nonce_;
}

TPgScram::TPgScram(String user, String password, TBytes certificateHash, const TNonceSource& nonce)
    : TPgScram(std::move(user), std::move(password), nonce) {
  binding_ = true;
  certificate_hash_ = std::move(certificateHash);
}

TPgScram::~TPgScram() {
  // explicit_bzero is used because a plain memset just before the memory is released may be
  // optimised away.
  explicit_bzero(password_.data(), password_.size());
  if (!salted_password_.empty()) explicit_bzero(salted_password_.data(), salted_password_.size());
}

String TPgScram::ChannelBinding() const {
  // The hash is appended whole: SHA-384 and SHA-512 certificates give 48 and 64 bytes.
  TBytes data = BytesOf(Gs2Header());
  data.insert(data.end(), certificate_hash_.begin(), certificate_hash_.end());
  return TextOf(TBase64::Encode(data));
}

// TLS channel binding replaces MD5 and SHA-1 by SHA-256 and keeps other digests, so "SHA384"
// stays. The match is exact, in upper case and without a hyphen.
String ChannelBindingDigestName(const String& signatureDigest) {
  return signatureDigest == "MD5" || signatureDigest == "SHA1" ? String("SHA256") : signatureDigest;
}

// Parses a challenge such as "r=abc,s=QSXC,i=4096" and returns the final client message. A
// malformed or unknown attribute is an unexpected response; a missing or unusable value is an
// authentication failure.
String TPgScram::ClientFinal(const String& serverFirst) {
  String combinedNonce;
  String salt;
  Int64 iterations = 0;
  std::size_t at = 0;
  while (at < serverFirst.size()) {
    if (at + 1 >= serverFirst.size() || serverFirst[at + 1] != '=')
      throw Exception(SPgUnexpectedServerResponse);
    const char name = serverFirst[at];
    const std::size_t valueAt = at + 2;
    if (name == 'i') {
      // The iteration count takes the rest of the message.
      const char* first = serverFirst.data() + valueAt;
      const char* last = serverFirst.data() + serverFirst.size();
      const auto [end, ec] = std::from_chars(first, last, iterations);
      // Text after the number, a negative count or one too large for Integer all become 0, which
      // the check after the loop refuses.
      if (ec != std::errc() || end != last || iterations < 0 || iterations > INT32_MAX) iterations = 0;
      break;
    }
    std::size_t comma = serverFirst.find(',', valueAt);
    if (comma == String::npos) comma = serverFirst.size();
    const String value = serverFirst.substr(valueAt, comma - valueAt);
    if (name == 'r') {
      combinedNonce = value;
    } else if (name == 's') {
      salt = value;
    } else {
      throw Exception(SPgUnexpectedServerResponse);
    }
    at = comma + 1;
  }
  // The server must extend the nonce this client sent; another beginning means the reply does not
  // belong to this exchange.
  if (combinedNonce.size() < nonce_.size() || combinedNonce.compare(0, nonce_.size(), nonce_) != 0 ||
      salt.empty() || iterations == 0) {
    throw Exception(SPgAuthenticationFailed);
  }
  const String channelBinding = ChannelBinding();
  salted_password_ = DeriveSaltedPassword(BytesOf(password_), TBase64::Decode(BytesOf(salt)), 32,
                                          static_cast<Integer>(iterations));
  const TBytes clientKey = HmacSHA256(salted_password_, BytesOf("Client Key"));
  const TBytes storedKey = HashSHA256(clientKey);
  const String withoutProof = "c=" + channelBinding + ",r=" + combinedNonce;
  // Both sides sign this text, so serverFirst goes in exactly as received and withoutProof exactly
  // as it is sent.
  auth_message_ = client_first_bare_ + "," + serverFirst + "," + withoutProof;
  TBytes proof = HmacSHA256(storedKey, BytesOf(auth_message_));
  // The XOR lets a server that stores only the hash of the client key recover the key from the
  // proof and check it against that hash.
  for (std::size_t i = 0; i < proof.size(); ++i) proof[i] ^= clientKey[i];
  return withoutProof + ",p=" + TextOf(TBase64::Encode(proof));
}

void TPgScram::VerifyServerFinal(const String& serverFinal) const {
  const TBytes serverKey = HmacSHA256(salted_password_, BytesOf("Server Key"));
  const String expected = "v=" + TextOf(TBase64::Encode(HmacSHA256(serverKey, BytesOf(auth_message_))));
  // An empty salted password means ClientFinal has not derived one, so no answer is accepted. The
  // whole message is compared, and a server error in place of "v=" fails as well.
  if (salted_password_.empty() || serverFinal != expected) throw Exception(SPgAuthenticationFailed);
}

}  // namespace halvoy
