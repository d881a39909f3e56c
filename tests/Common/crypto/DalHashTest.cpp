// The low-level contexts let a message start past 4 GiB without hashing that much.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "Common/crypto/DalHash.h"
#include "Common/crypto/DalHashSha.h"
#include "tests/Common/crypto/CipherOracle.h"

namespace halvoy {
namespace {

// Writes the high half of each byte first and in lower case, the form the published vectors below
// use, so digests compare as readable text.
String Hex(const TBytes& b) {
  static const char* digits = "0123456789abcdef";
  String s;
  for (Byte x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

TBytes BytesOf(const String& s) { return TBytes(s.begin(), s.end()); }

// OpenSSL's digest of the bytes; MD4 comes from the legacy provider.
TBytes OpenSslDigest(const char* name, const TBytes& data) {
  // The providers have to be loaded before the fetch, or MD4 would not be found.
  test::LoadOpenSslProviders();
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), &EVP_MD_free);
  // An empty result means OpenSSL does not offer the digest; the parameterised tests skip on it
  // instead of failing.
  if (!md) return {};
  // The buffer has room for the largest digest OpenSSL makes and is cut to the real length
  // afterwards.
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr);
  out.resize(len);
  return out;
}

// One row of the parameterised tests. name becomes part of the test name, where GoogleTest allows
// no hyphen, so OpenSSL's "SHA2-256" needs a field of its own. make returns a new object that the
// calling test owns.
struct TAlgorithm {
  const char* name;
  const char* openssl;
  std::function<THashAlgorithm*()> make;
};

class Hash : public ::testing::TestWithParam<TAlgorithm> {};

TEST_P(Hash, MatchesOpenSslOverALengthSweepOneShotAndInOddPieces) {
  // One object serves the whole sweep, so state left over from one length would show up as a wrong
  // digest at the next.
  TOwned<THashAlgorithm> hash(GetParam().make());
  if (OpenSslDigest(GetParam().openssl, {}).empty()) GTEST_SKIP() << "OpenSSL lacks " << GetParam().openssl;
  std::mt19937 rng(1234);
  // These digests use 64-byte blocks and end the padding with an 8-byte length. From 56 leftover
  // bytes on, the padding needs a further block; 0 to 200 crosses that edge and the block edge
  // three times each.
  for (int n = 0; n <= 200; ++n) {
    TBytes data(static_cast<std::size_t>(n));
    for (Byte& b : data) b = static_cast<Byte>(rng());
    const TBytes expected = OpenSslDigest(GetParam().openssl, data);
    ASSERT_EQ(Hex(hash->ComputeHash(data)), Hex(expected)) << "length " << n;
    // Pieces of 1, 3, 5, 7, ... bytes.
    Integer offset = 0;
    // Odd sizes add up to squares, so pieces start at 0, 1, 4, 9, 16 and so on, mostly off the
    // block edges. The last piece is cut to what remains: 200 bytes end with a piece of 4 after
    // 196.
    for (Integer piece = 1; offset < n; piece += 2) {
      const Integer take = std::min(piece, n - offset);
      hash->TransformBlock(data.data(), offset, take, nullptr, 0);
      offset += take;
    }
    // The data has already been fed, so the final call passes a count of 0 and only adds the
    // padding.
    hash->TransformFinalBlock(data.data(), n, 0);
    ASSERT_EQ(Hex(hash->Hash()), Hex(expected)) << "pieces, length " << n;
    // TransformFinalBlock leaves the object in its finished state; without this call the next
    // length would continue the old message.
    hash->Initialize();
  }
}

TEST_P(Hash, LongMessageAcrossManyBlocks) {
  TOwned<THashAlgorithm> hash(GetParam().make());
  if (OpenSslDigest(GetParam().openssl, {}).empty()) GTEST_SKIP();
  // 1000000 bytes are exactly 15625 blocks of 64, so the padding gets a block to itself.
  TBytes data(1000000, 'a');
  EXPECT_EQ(Hex(hash->ComputeHash(data)), Hex(OpenSslDigest(GetParam().openssl, data)));
}

TEST_P(Hash, ComputeHashReinitialisesTransformFinalBlockDoesNot) {
  TOwned<THashAlgorithm> hash(GetParam().make());
  const TBytes abc = BytesOf("abc");
  const TBytes first = hash->ComputeHash(abc);
  // An equal second result shows that ComputeHash left nothing of the first message behind.
  EXPECT_EQ(hash->ComputeHash(abc), first);
  EXPECT_EQ(static_cast<Integer>(first.size()), hash->HashSize());
  EXPECT_EQ(hash->GetHashSize(), hash->HashSize());
  hash->TransformFinalBlock(abc.data(), 0, 3);
  EXPECT_EQ(hash->Hash(), first);
  EXPECT_EQ(hash->State(), 0);
  // More data without Initialize continues the finished message instead of starting anew.
  hash->TransformFinalBlock(abc.data(), 0, 3);
  EXPECT_NE(hash->Hash(), first);
}

TEST_P(Hash, AbsentDataAndZeroCountAreIgnored) {
  TOwned<THashAlgorithm> hash(GetParam().make());
  const TBytes empty = hash->ComputeHash({});
  // Covers null data with a positive count, then a valid pointer with a zero and a negative count.
  // If one of them took in a byte, the digest would no longer be that of the empty message.
  hash->HashCore(nullptr, 0, 10);
  Byte b = 1;
  hash->HashCore(&b, 0, 0);
  hash->HashCore(&b, 0, -1);
  EXPECT_EQ(hash->HashFinal(), empty);
}

TEST_P(Hash, TransformBlockCopiesToTheOutput) {
  TOwned<THashAlgorithm> hash(GetParam().make());
  const TBytes in = BytesOf("0123456789");
  TBytes out(12, 0);
  // Five bytes from input offset 2, "23456", go to output offset 1; the return value is the count,
  // and State stays 1 while the message is open.
  EXPECT_EQ(hash->TransformBlock(in.data(), 2, 5, out.data(), 1), 5);
  EXPECT_EQ(hash->State(), 1);
  EXPECT_EQ(String(out.begin() + 1, out.begin() + 6), "23456");
}

// A digest added to this list goes through each TEST_P above; the last argument turns its name
// into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Digests, Hash,
    ::testing::Values(
        TAlgorithm{"MD4", "MD4", [] { return static_cast<THashAlgorithm*>(Create<THash_MD4>()); }},
        TAlgorithm{"MD5", "MD5", [] { return static_cast<THashAlgorithm*>(Create<THash_MD5>()); }},
        TAlgorithm{"SHA1", "SHA1", [] { return static_cast<THashAlgorithm*>(Create<THash_SHA1>()); }},
        TAlgorithm{"SHA256", "SHA2-256",
                   [] { return static_cast<THashAlgorithm*>(Create<THash_SHA2_256>()); }}),
    [](const auto& info) { return String(info.param.name); });

// Published vectors: RFC 1320, RFC 1321, FIPS 180-2.
struct TVector {
  // The message ends at its first zero byte when it is converted to String, so a vector cannot
  // contain one.
  const char* message;
  const char* digest;
};

// One object computes the whole list, so this also depends on ComputeHash starting afresh after
// each message.
template <class T>
void CheckVectors(std::initializer_list<TVector> vectors) {
  TOwned<T> hash(Create<T>());
  for (const TVector& v : vectors)
    EXPECT_EQ(Hex(hash->ComputeHash(BytesOf(v.message))), v.digest) << v.message;
}

// The 62-character message leaves no room for padding in its block, and the 80 digits fill one
// block and part of a second.
TEST(Md4, Rfc1320Vectors) {
  CheckVectors<THash_MD4>({
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  });
}

TEST(Md5, Rfc1321Vectors) {
  CheckVectors<THash_MD5>({
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  });
}

// The last message has 56 bytes: with the 0x80 byte and the 8-byte length it comes to 65, one more
// than a block, so the padding runs into a second one.
TEST(Sha1, Fips180Vectors) {
  CheckVectors<THash_SHA1>({
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  });
}

TEST(Sha256, Fips180Vectors) {
  CheckVectors<THash_SHA2_256>({
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  });
}

// The block functions with and without the processor's SHA instructions agree.
TEST(Sha256, PortableAndInstructionPathsAgree) {
  std::mt19937 rng(99);
  // The block functions take a count of whole 64-byte blocks and do no padding, so the data is
  // sized as an exact multiple.
  TBytes data(64 * 37);
  for (Byte& b : data) b = static_cast<Byte>(rng());
  // The state words differ from one another, so a path that mixed up their order would not go
  // unnoticed.
  std::uint32_t a1[5] = {1, 2, 3, 4, 5}, b1[5] = {1, 2, 3, 4, 5};
  Sha1Blocks(a1, data.data(), 37);
  Sha1BlocksPortable(b1, data.data(), 37);
  EXPECT_EQ(std::memcmp(a1, b1, sizeof a1), 0);
  std::uint32_t a2[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Sha256Blocks(a2, data.data(), 37);
  Sha256BlocksPortable(b2, data.data(), 37);
  EXPECT_EQ(std::memcmp(a2, b2, sizeof a2), 0);
  // The skip comes after the comparisons, so they run on each machine; it only reports that the
  // instruction path was not exercised.
  if (!ShaInstructionsAvailable()) GTEST_SKIP() << "no SHA instructions here: both ran the portable code";
}

// Starts its message as if `bytes` (a multiple of the block size) had been fed already.
template <class T>
class TSkippingHash : public T {
 public:
  // Changes the byte counter and leaves the chaining state at its start value. this-> is needed
  // because count_ belongs to a base class that depends on the template argument.
  void Skip(UInt64 bytes) { this->count_ = bytes; }
};

// Our digest of the tail after `skipped` bytes against OpenSSL's context with the same count.
template <class Ours, class Ctx>
void CheckAfterSkipping(UInt64 skipped, const String& tail, int (*init)(Ctx*),
                        int (*update)(Ctx*, const void*, std::size_t), int (*finish)(unsigned char*, Ctx*)) {
  TSkippingHash<Ours> ours;
  ours.Skip(skipped);
  Ctx ctx;
  init(&ctx);
  // OpenSSL keeps the length in bits as two 32-bit halves. For 4 GiB + 192 bytes that is 2^35 +
  // 1536 bits: Nl becomes 1536 and Nh becomes 8.
  ctx.Nl = static_cast<decltype(ctx.Nl)>(skipped << 3);
  ctx.Nh = static_cast<decltype(ctx.Nh)>(skipped >> 29);
  update(&ctx, tail.data(), tail.size());
  TBytes expected(static_cast<std::size_t>(ours.HashSize()));
  finish(expected.data(), &ctx);
  // Works only because ComputeHash continues from the current counter and resets afterwards; a
  // reset at its start would discard the skipped count.
  EXPECT_EQ(Hex(ours.ComputeHash(BytesOf(tail))), Hex(expected)) << ours.ClassName();
}

// The length field counts in 64 bits: a message past 4 GiB gets the length OpenSSL gives it.
TEST(Hash, MessageLengthBeyondFourGiB) {
  // The extra 192 bytes keep the count a multiple of 64 and make its low half nonzero, so both
  // halves of the length matter.
  const UInt64 skipped = (UInt64{1} << 32) + 64 * 3;
  const String tail = "a tail of the message that spans into a second padding block......";
  CheckAfterSkipping<THash_MD5>(skipped, tail, &MD5_Init, &MD5_Update, &MD5_Final);
  CheckAfterSkipping<THash_SHA1>(skipped, tail, &SHA1_Init, &SHA1_Update, &SHA1_Final);
  CheckAfterSkipping<THash_SHA2_256>(skipped, tail, &SHA256_Init, &SHA256_Update, &SHA256_Final);
}

TEST(Hash, ByteRoutines) {
  EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
  // A count of 32 has to leave the value alone and 36 has to act as 4: counts are taken modulo 32,
  // whereas a plain C++ shift by 32 is undefined.
  EXPECT_EQ(ROL(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(ROL(0x12345678u, 36), ROL(0x12345678u, 4));
  // Reverses the order of four bits: 0001 becomes 1000, 0110 reads the same both ways, and 1110
  // becomes 0111.
  EXPECT_EQ(ReverseNibble(0x1), 0x8);
  EXPECT_EQ(ReverseNibble(0x6), 0x6);
  EXPECT_EQ(ReverseNibble(0xE), 0x7);
  EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
  Byte words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The count is in 4-byte words, so 2 covers all eight bytes.
  SwapIntegerBuffer(words, 2);
  EXPECT_EQ(std::vector<Byte>(words, words + 8), (std::vector<Byte>{4, 3, 2, 1, 8, 7, 6, 5}));
  Byte dest[12] = {};
  const Byte src[5] = {1, 2, 3, 4, 5};
  // The start is counted in 4-byte words: 1 puts the first byte at dest[4]. As dest is zero, the
  // XOR leaves a plain copy of src.
  XORBuffers(dest, 1, src, 5);
  EXPECT_EQ(std::vector<Byte>(dest, dest + 12), (std::vector<Byte>{0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(CompareBuffers(src, src, 5), 0);
  EXPECT_NE(CompareBuffers(src, dest, 5), 0);
  Byte be[6] = {};
  // Here the offset is in bytes, unlike in XORBuffers, so the four bytes begin at be[1].
  PutBigEndian32(0xA1B2C3D4u, be, 1);
  EXPECT_EQ(std::vector<Byte>(be, be + 6), (std::vector<Byte>{0, 0xA1, 0xB2, 0xC3, 0xD4, 0}));
}

TEST(Hash, LcgXorFill) {
  Byte zero = 0;
  // (0 ^ 0) * 134775813 + 1 is 1, whose top byte is 0, so the data byte stays 0 while the returned
  // seed moves on.
  EXPECT_EQ(LcgXorFill(0, &zero, 1), 1u);
  EXPECT_EQ(zero, 0);
  // Null data is not touched, and the seed comes back unchanged even with a count of 10.
  EXPECT_EQ(LcgXorFill(77, nullptr, 10), 77u);
  // The recurrence written out for three bytes.
  Byte data[3] = {0x10, 0x20, 0x30};
  Cardinal seed = 5;
  Byte expected[3];
  for (int i = 0; i < 3; ++i) {
    // Each input byte is mixed into the seed before the top byte of the new seed replaces it, so
    // later bytes depend on earlier ones. With seed 5 and 0x10, 21 * 134775813 + 1 = 2830292074,
    // whose top byte is 0xA8. Products wrap at 32 bits.
    seed = (seed ^ data[i]) * 134775813u + 1u;
    expected[i] = static_cast<Byte>(seed >> 24);
  }
  // This call overwrites data, so the expected bytes had to be worked out before it.
  EXPECT_EQ(LcgXorFill(5, data, 3), seed);
  EXPECT_EQ(std::memcmp(data, expected, 3), 0);
}

}  // namespace
}  // namespace halvoy
