/*
 * Checks the symmetric ciphers against two outside references: OpenSSL, run over the same random
 * key, vector and data, and fixed vectors written out as hex. The parameterised tests take a
 * cipher from a table of makers and compare whole-block CBC, a CBC tail and ECB; the plain tests
 * after them cover key lengths, chaining, vectors, RC4, CTR, GCM, wiping and the portable AES
 * functions. Data goes through the Encrypt and Decrypt helpers, which leave the cipher's state as
 * the call left it, so a test must set the vector again or call ResetChain before it expects the
 * same output or the way back. The random generators have fixed seeds, so each run sees the same
 * bytes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

#include "Common/crypto/DalCipher.h"
#include "Common/crypto/DalCipherAes.h"
#include "tests/Common/crypto/CipherOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::BytesFromHex;
using test::HexOf;
using test::OpenSslCipher;
using test::RaisedMessage;
using test::RandomBytes;

using TMaker = std::function<TSymmetricAlgorithm*()>;

// Turns a cipher class into a callable, so that one table can list different classes and each test
// builds its own object. The pointer it returns is owned by the caller, which here puts it in a
// TOwned at once.
template <class T>
TMaker Maker() {
  return [] { return static_cast<TSymmetricAlgorithm*>(Create<T>()); };
}

// Runs one EncryptBuffer call into a new buffer of the same length; no padding or tag is added to
// the result. The cipher is not reset before or after, so a second call carries on from the chain,
// counter or key stream the first one left.
TBytes Encrypt(TSymmetricAlgorithm& c, const TBytes& data) {
  TBytes out(data.size());
  c.EncryptBuffer(data.data(), out.data(), static_cast<Integer>(data.size()));
  return out;
}

// The counterpart of Encrypt, with the same rule about state: the caller must bring the cipher
// back to its starting vector first, or the chain left by the encryption is used for the
// decryption.
TBytes Decrypt(TSymmetricAlgorithm& c, const TBytes& data) {
  TBytes out(data.size());
  c.DecryptBuffer(data.data(), out.data(), static_cast<Integer>(data.size()));
  return out;
}

// A cipher with one key length and OpenSSL's names for it in CBC and ECB.
struct TCipherCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  TMaker make;
  // Length of the random key. It has to agree with the OpenSSL names below: the AES names fix the
  // key size, while for Blowfish and CAST5 the oracle sets this length on its context.
  Integer keyBytes;
  const char* cbc;
  const char* ecb;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct as raw bytes, since a std::function has no printed form.
void PrintTo(const TCipherCase& c, std::ostream* os) { *os << c.name; }

class CipherVsOpenSsl : public ::testing::TestWithParam<TCipherCase> {};

TEST_P(CipherVsOpenSsl, WholeBlockCbcAndItsDecryptionMatch) {
  const TCipherCase& p = GetParam();
  // The seed depends on the key length, so cases of different lengths get different data: 4 bytes
  // give 4 * 31 + 7 = 131, 16 bytes give 503.
  std::mt19937 rng(static_cast<unsigned>(p.keyBytes * 31 + 7));
  TOwned<TSymmetricAlgorithm> c(p.make());
  const Integer b = c->BufSize();
  const TBytes key = RandomBytes(rng, static_cast<std::size_t>(p.keyBytes));
  const TBytes iv = RandomBytes(rng, static_cast<std::size_t>(b));
  // With an 8-byte block these are 8, 16, 56 and 512 bytes; with a 16-byte block, twice that. One
  // block tests the starting vector, the longer runs test the feedback between blocks.
  for (Integer blocks : {1, 2, 7, 64}) {
    const TBytes plain = RandomBytes(rng, static_cast<std::size_t>(blocks * b));
    const TBytes expected = OpenSslCipher(p.cbc, true, key, iv, plain);
    // The data is at least one block long, so an empty result means that OpenSSL could not do the
    // encryption, not that there was nothing to encrypt. The skip also leaves the test function.
    if (expected.empty()) GTEST_SKIP() << "OpenSSL lacks " << p.cbc;
    // Key and vector are set again on each pass, because the previous pass left the chain at its
    // last cipher block while OpenSSL starts from iv every time.
    c->SetKey(key);
    c->SetIV(iv);
    ASSERT_EQ(HexOf(Encrypt(*c, plain)), HexOf(expected)) << blocks << " blocks";
    // Goes back to the vector given to SetIV without passing it again. Without this the first
    // block would be XORed with the last cipher block and come out wrong.
    c->ResetChain();
    ASSERT_EQ(HexOf(Decrypt(*c, expected)), HexOf(plain)) << blocks << " blocks";
  }
}

// A tail of r bytes is XORed with the encrypted feedback, and the feedback with that block.
TEST_P(CipherVsOpenSsl, CbcTailUsesTheEncryptedFeedbackBothWays) {
  const TCipherCase& p = GetParam();
  std::mt19937 rng(99);
  TOwned<TSymmetricAlgorithm> c(p.make());
  const Integer b = c->BufSize();
  const TBytes key = RandomBytes(rng, static_cast<std::size_t>(p.keyBytes));
  const TBytes iv = RandomBytes(rng, static_cast<std::size_t>(b));
  // The shortest tail, one just over half a block and the longest: 1, 5 and 7 bytes for an 8-byte
  // block, 1, 9 and 15 for a 16-byte one.
  for (Integer tail : {Integer{1}, b / 2 + 1, b - 1}) {
    const TBytes plain = RandomBytes(rng, static_cast<std::size_t>(b + tail));
    // The oracle runs without padding and refuses a partial block in CBC, so OpenSSL gets the
    // whole first block and the expected tail is worked out by hand.
    const TBytes head(plain.begin(), plain.begin() + b);
    const TBytes headCipher = OpenSslCipher(p.cbc, true, key, iv, head);
    if (headCipher.empty()) GTEST_SKIP();
    // After one block the CBC feedback is that cipher block itself, so encrypting it in ECB gives
    // the bytes that mask the tail. With a tail of 5, the first 5 bytes of pad are used and the
    // rest are dropped.
    const TBytes pad = OpenSslCipher(p.ecb, true, key, {}, headCipher);
    TBytes expected = headCipher;
    for (Integer i = 0; i < tail; ++i)
      expected.push_back(plain[static_cast<std::size_t>(b + i)] ^ pad[static_cast<std::size_t>(i)]);
    c->SetKey(key);
    c->SetIV(iv);
    const TBytes cipher = Encrypt(*c, plain);
    ASSERT_EQ(HexOf(cipher), HexOf(expected)) << "tail " << tail;
    c->ResetChain();
    // Decryption has to encrypt the feedback too, not decrypt it, to get the same mask back. This
    // is what the round trip over the tail proves.
    ASSERT_EQ(HexOf(Decrypt(*c, cipher)), HexOf(plain)) << "tail " << tail;
  }
}

TEST_P(CipherVsOpenSsl, EcbMatches) {
  const TCipherCase& p = GetParam();
  std::mt19937 rng(5);
  TOwned<TSymmetricAlgorithm> c(p.make());
  const TBytes key = RandomBytes(rng, static_cast<std::size_t>(p.keyBytes));
  const TBytes plain = RandomBytes(rng, static_cast<std::size_t>(c->BufSize() * 5));
  const TBytes expected = OpenSslCipher(p.ecb, true, key, {}, plain);
  if (expected.empty()) GTEST_SKIP();
  c->SetKey(key);
  c->SetMode(cmECB);
  EXPECT_EQ(HexOf(Encrypt(*c, plain)), HexOf(expected));
  // No ResetChain is needed between the two calls: for these block ciphers ECB treats each block
  // alone and keeps no feedback.
  EXPECT_EQ(HexOf(Decrypt(*c, expected)), HexOf(plain));
}

// Blowfish is taken at both ends of its key range and twice between. Cast10 and Cast11 stand on
// either side of the 80-bit limit, up to which CAST-128 runs 12 rounds instead of 16. The last
// argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Ciphers, CipherVsOpenSsl,
    ::testing::Values(TCipherCase{"Blowfish4", Maker<TCipher_Blowfish>(), 4, "BF-CBC", "BF-ECB"},
                      TCipherCase{"Blowfish16", Maker<TCipher_Blowfish>(), 16, "BF-CBC", "BF-ECB"},
                      TCipherCase{"Blowfish32", Maker<TCipher_Blowfish>(), 32, "BF-CBC", "BF-ECB"},
                      TCipherCase{"Blowfish56", Maker<TCipher_Blowfish>(), 56, "BF-CBC", "BF-ECB"},
                      TCipherCase{"AES128", Maker<TCipher_Rijndael>(), 16, "AES-128-CBC", "AES-128-ECB"},
                      TCipherCase{"AES192", Maker<TCipher_Rijndael>(), 24, "AES-192-CBC", "AES-192-ECB"},
                      TCipherCase{"AES256", Maker<TCipher_Rijndael>(), 32, "AES-256-CBC", "AES-256-ECB"},
                      TCipherCase{"DES", Maker<TCipher_1DES>(), 8, "DES-CBC", "DES-ECB"},
                      TCipherCase{"TripleDES16", Maker<TCipher_3DES>(), 16, "DES-EDE-CBC", "DES-EDE-ECB"},
                      TCipherCase{"TripleDES24", Maker<TCipher_3DES>(), 24, "DES-EDE3-CBC", "DES-EDE3-ECB"},
                      TCipherCase{"Cast5", Maker<TCipher_Cast128>(), 5, "CAST5-CBC", "CAST5-ECB"},
                      TCipherCase{"Cast10", Maker<TCipher_Cast128>(), 10, "CAST5-CBC", "CAST5-ECB"},
                      TCipherCase{"Cast11", Maker<TCipher_Cast128>(), 11, "CAST5-CBC", "CAST5-ECB"},
                      TCipherCase{"Cast16", Maker<TCipher_Cast128>(), 16, "CAST5-CBC", "CAST5-ECB"}),
    [](const auto& info) { return std::string(info.param.name); });

// Published single-block vectors: FIPS 197 C.1-C.3, FIPS 81, the Blowfish reference set,
// RFC 2144 B.1.
TEST(CipherVectors, PublishedSingleBlocks) {
  // All values are hex. The digits must be lower case, because HexOf writes lower case and the
  // texts are compared as they stand, and even in number, because BytesFromHex drops an odd last
  // digit.
  struct TVector {
    TMaker make;
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const TVector vectors[] = {
      {Maker<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {Maker<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f1011121314151617",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {Maker<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {Maker<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {Maker<TCipher_Blowfish>(), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {Maker<TCipher_Blowfish>(), "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {Maker<TCipher_Cast128>(), "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
      {Maker<TCipher_Cast128>(), "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
      {Maker<TCipher_Cast128>(), "0123456712", "0123456789abcdef", "7ac816d16e9b302e"},
  };
  for (const TVector& v : vectors) {
    TOwned<TSymmetricAlgorithm> c(v.make());
    c->SetKey(BytesFromHex(v.key));
    // A published single block has no vector, so the default CBC mode must be replaced for the
    // output to be the bare block function.
    c->SetMode(cmECB);
    EXPECT_EQ(HexOf(Encrypt(*c, BytesFromHex(v.plain))), v.cipher) << v.key;
    EXPECT_EQ(HexOf(Decrypt(*c, BytesFromHex(v.cipher))), v.plain) << v.key;
  }
}

// Each case first sets a key that is accepted, then one that is refused on the same object, so
// that the loss of the earlier key can be seen.
TEST(CipherKeys, LegalLengthsAndTheRefusal) {
  struct TCase {
    TMaker make;
    Integer legal;
    // A length the cipher must reject. It may lie inside the range the message quotes: 20 bytes
    // for TCipher_Rijndael is between 16 and 32 but is not one of its key sizes.
    Integer refused;
    const char* message;
  };
  const TCase cases[] = {
      {Maker<TCipher_Blowfish>(), 4, 3, "Keysize for TCipher_Blowfish must be 4-56 bytes"},
      {Maker<TCipher_Blowfish>(), 56, 57, "Keysize for TCipher_Blowfish must be 4-56 bytes"},
      {Maker<TCipher_Rijndael>(), 24, 20, "Keysize for TCipher_Rijndael must be 16-32 bytes"},
      {Maker<TCipher_1DES>(), 8, 16, "Keysize for TCipher_1DES must be 8-8 bytes"},
      {Maker<TCipher_3DES>(), 24, 8, "Keysize for TCipher_3DES must be 16-24 bytes"},
      {Maker<TCipher_Cast128>(), 5, 4, "Keysize for TCipher_Cast128 must be 5-16 bytes"},
      {Maker<TCipher_RC4>(), 256, 257, "Keysize for TCipher_RC4 must be 5-256 bytes"},
  };
  for (const TCase& k : cases) {
    TOwned<TSymmetricAlgorithm> c(k.make());
    c->SetKey(TBytes(static_cast<std::size_t>(k.legal), 1));
    // Makes sure that the false found below comes from the refused key and not from a key that was
    // never taken.
    ASSERT_TRUE(c->Initialized());
    EXPECT_EQ(RaisedMessage<Exception>([&] { c->SetKey(TBytes(static_cast<std::size_t>(k.refused), 1)); }),
              std::string("Length from Encryption key is invalid.\r\n") + k.message);
    // Burnt and not initialised afterwards.
    EXPECT_FALSE(c->Initialized());
    // As large as the widest working block in the table, the 32 bytes of TCipher_RC4, though just
    // 8 bytes are passed.
    Byte block[32] = {};
    EXPECT_EQ(RaisedMessage<Exception>([&] { c->EncryptBuffer(block, block, 8); }),
              std::string(c->ClassName()) + " is not initialized. Set Key first");
  }
  TOwned<TSymmetricAlgorithm> aes(Create<TCipher_Rijndael>());
  EXPECT_EQ(aes->KeySize(), 32);  // the largest legal size until a key is set
  for (Integer n : {16, 24, 32}) EXPECT_NO_THROW(aes->SetKey(TBytes(static_cast<std::size_t>(n), 2)));
  EXPECT_EQ(aes->KeySize(), 32);
  TOwned<TSymmetricAlgorithm> bf(Create<TCipher_Blowfish>());
  // Every length from 4 to 56 is legal for Blowfish, 53 in all, unlike the stepped sizes of AES
  // just above.
  for (Integer n = 4; n <= 56; ++n) EXPECT_NO_THROW(bf->SetKey(TBytes(static_cast<std::size_t>(n), 3)));
}

// The 16-byte key is K1 K2; the longer one repeats K1 as its third part. Both ciphers start in CBC
// with no vector set, so equal output over 40 bytes, five blocks, means equal keys.
TEST(CipherKeys, TripleDesTwoKeyFormIsK1K2K1) {
  std::mt19937 rng(3);
  const TBytes key = RandomBytes(rng, 16);
  TBytes key3 = key;
  // The range comes from key and not from key3, since a vector must not be given its own elements
  // to insert.
  key3.insert(key3.end(), key.begin(), key.begin() + 8);
  const TBytes plain = RandomBytes(rng, 40);
  TOwned<TSymmetricAlgorithm> a(Create<TCipher_3DES>()), b(Create<TCipher_3DES>());
  a->SetKey(key);
  b->SetKey(key3);
  EXPECT_EQ(Encrypt(*a, plain), Encrypt(*b, plain));
}

TEST(CipherChain, CallsChainUntilResetChain) {
  std::mt19937 rng(4);
  TOwned<TSymmetricAlgorithm> c(Create<TCipher_Blowfish>());
  c->SetKey(RandomBytes(rng, 16));
  c->SetIV(RandomBytes(rng, 8));
  // One 8-byte block and a tail of 5, so the repeated call starts from a feedback that the tail
  // has changed as well.
  const TBytes plain = RandomBytes(rng, 13);
  const TBytes first = Encrypt(*c, plain);
  const TBytes chained = Encrypt(*c, plain);
  EXPECT_NE(first, chained);
  c->ResetChain();
  EXPECT_EQ(Encrypt(*c, plain), first);
  // Two calls in a row equal one call over both, for whole blocks.
  const TBytes sixteen = RandomBytes(rng, 16);
  c->ResetChain();
  TBytes whole = Encrypt(*c, sixteen);
  c->ResetChain();
  // The split falls on the block boundary at 8. A split inside a block would not equal the single
  // call, because the first part would then end in a tail, which is masked in another way.
  TBytes parts = Encrypt(*c, TBytes(sixteen.begin(), sixteen.begin() + 8));
  const TBytes second = Encrypt(*c, TBytes(sixteen.begin() + 8, sixteen.end()));
  parts.insert(parts.end(), second.begin(), second.end());
  EXPECT_EQ(parts, whole);
  // The separate-buffer form leaves the source alone.
  const TBytes source = plain;
  TBytes dest(13);
  // Needed for the comparison with first, which was made from the start of the chain.
  c->ResetChain();
  c->EncryptBufferRange(source.data(), 0, dest.data(), 0, 13);
  EXPECT_EQ(source, plain);
  EXPECT_EQ(dest, first);
}

// A vector shorter than the block is filled up with zeros at the end; an empty or an overlong one
// is refused for a block cipher.
TEST(CipherIV, RangesAndRefusals) {
  TOwned<TSymmetricAlgorithm> aes(Create<TCipher_Rijndael>());
  aes->SetKey(TBytes(16, 9));
  EXPECT_EQ(aes->Vector(), TBytes(16, 0));
  const TBytes eight = BytesFromHex("0102030405060708");
  // The ff at each end marks the bounds: offset 1 and count 8 must pick up just the bytes between
  // them, and a wrong offset or count would bring an ff into the vector.
  const TBytes buffer = BytesFromHex("ff0102030405060708ff");
  aes->SetIVRange(buffer.data(), 1, 8);
  TBytes expected = eight;
  expected.resize(16, 0);
  EXPECT_EQ(aes->Vector(), expected);
  const TBytes plain(32, 0x41);
  // Vector() shows what was stored; this shows that the cipher text really depends on the
  // zero-filled vector.
  EXPECT_EQ(HexOf(Encrypt(*aes, plain)),
            HexOf(OpenSslCipher("AES-128-CBC", true, TBytes(16, 9), expected, plain)));
  EXPECT_EQ(RaisedMessage<Exception>([&] { aes->SetIVRange(buffer.data(), 0, 0); }),
            "Invalid Initialization Vector");
  // One byte more than the 16-byte block.
  EXPECT_EQ(RaisedMessage<Exception>([&] { aes->SetIV(TBytes(17, 0)); }), "Invalid Initialization Vector");
  TOwned<TSymmetricAlgorithm> rc4(Create<TCipher_RC4>());
  rc4->SetKey(TBytes(32, 1));
  EXPECT_NO_THROW(rc4->SetIVRange(buffer.data(), 0, 0));  // a stream cipher needs no vector
  EXPECT_NO_THROW(rc4->SetIV(eight));                     // its working block is 32 bytes
  // The two sizes differ for a stream cipher: the nominal block is one byte, while the chaining
  // modes work on a buffer of 32.
  EXPECT_EQ(rc4->GetBlockSize(), 1);
  EXPECT_EQ(rc4->BufSize(), 32);
}

TEST(CipherRC4, KeyStreamMatchesAndRestartsWithTheChain) {
  // RFC 6229, key 0102030405: the first 16 bytes of the key stream.
  TOwned<TSymmetricAlgorithm> c(Create<TCipher_RC4>());
  c->SetKey(BytesFromHex("0102030405"));
  c->SetMode(cmECB);
  // Zeros XORed with the key stream give the key stream itself. 32 bytes are encrypted, and the
  // first 32 hex digits are the 16 bytes compared.
  EXPECT_EQ(HexOf(Encrypt(*c, TBytes(32, 0))).substr(0, 32), "b2396305f03dc027ccc3524a0a1118a8");
  std::mt19937 rng(8);
  const TBytes key = RandomBytes(rng, 32);
  const TBytes plain = RandomBytes(rng, 32 * 40);
  c->SetKey(key);
  const TBytes stream = Encrypt(*c, plain);
  EXPECT_EQ(HexOf(stream), HexOf(OpenSslCipher("RC4", true, key, {}, plain)));
  // Even in ECB the output changes from call to call, because the key stream runs on where the
  // last call stopped. ResetChain takes it back to the start without setting the key again.
  EXPECT_NE(Encrypt(*c, plain), stream);
  c->ResetChain();
  EXPECT_EQ(Encrypt(*c, plain), stream);
  // CBC over the stream blocks, with a partial tail, decrypts back.
  c->SetMode(cmCBC);
  c->SetIV(RandomBytes(rng, 8));
  c->ResetChain();  // a new vector does not restart the key stream; a new chain does
  // 77 bytes are two working blocks of 32 and a tail of 13.
  const TBytes odd(plain.begin(), plain.begin() + 77);
  const TBytes sealed = Encrypt(*c, odd);
  c->ResetChain();
  EXPECT_EQ(Decrypt(*c, sealed), odd);
}

TEST(CipherModes, CtrMatchesOpenSslAndIsItsOwnInverse) {
  std::mt19937 rng(10);
  const TBytes key = RandomBytes(rng, 32);
  const TBytes iv = RandomBytes(rng, 16);
  // 149 bytes: nine whole blocks and a tail of 5, which CTR handles without padding by using part
  // of a key stream block.
  const TBytes plain = RandomBytes(rng, 16 * 9 + 5);
  TOwned<TSymmetricAlgorithm> c(Create<TCipher_Rijndael>());
  c->SetKey(key);
  c->SetMode(cmCTR);
  c->SetIV(iv);
  const TBytes cipher = Encrypt(*c, plain);
  EXPECT_EQ(HexOf(cipher), HexOf(OpenSslCipher("AES-256-CTR", true, key, iv, plain)));
  // Setting the vector again is enough to restart the counter here. Encrypting the cipher text
  // then XORs the same key stream a second time and gives the plain text back.
  c->SetIV(iv);
  EXPECT_EQ(Encrypt(*c, cipher), plain);
}

// OpenSSL's GCM, returning the cipher text followed by the 16-byte tag.
TBytes OpenSslGcm(const TBytes& key, const TBytes& iv, const TBytes& aad, const TBytes& plain) {
  test::LoadOpenSslProviders();
  const char* name = key.size() == 16 ? "AES-128-GCM" : key.size() == 24 ? "AES-192-GCM" : "AES-256-GCM";
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr),
                                                                 &EVP_CIPHER_free);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  // The cipher is set first, without key or vector, because the vector's length has to be known to
  // the context before the vector itself is read two lines below.
  EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data());
  int n = 0;
  // A null output tells OpenSSL that the bytes are to be authenticated and not encrypted. This
  // must come before the plain text.
  if (!aad.empty()) EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  TBytes out(plain.size() + 16);
  EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  int tail = 0;
  EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail);
  // The tag can be read once the final call has closed the message. GCM adds no padding, so the
  // tag goes right after plain.size() bytes of cipher text.
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
  return out;
}

TEST(CipherGcm, NistVectors) {
  struct TVector {
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
    const char* tag;
  };
  const TVector vectors[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16ae"
       "df5aa0de657ba637b391aafd255",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30"
       "b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
  };
  for (const TVector& v : vectors) {
    TOwned<TSymmetricAlgorithm> c(Create<TCipher_Rijndael>());
    c->SetKey(BytesFromHex(v.key));
    c->SetMode(cmGCM);
    c->SetIV(BytesFromHex(v.iv));
    // The first vector has no plain text, yet the call with size 0 must still be made, as the tag
    // read next covers the empty message too.
    EXPECT_EQ(HexOf(Encrypt(*c, BytesFromHex(v.plain))), v.cipher);
    EXPECT_EQ(HexOf(c->Tag()), v.tag);
  }
}

TEST(CipherGcm, MatchesOpenSslWithAadAndAnyVectorLength) {
  std::mt19937 rng(12);
  for (std::size_t keyBytes : {16u, 24u, 32u})
    for (std::size_t ivBytes : {12u, 1u, 8u, 16u, 60u})
      for (std::size_t size : {0u, 1u, 16u, 33u, 200u}) {
        const TBytes key = RandomBytes(rng, keyBytes), iv = RandomBytes(rng, ivBytes);
        // The length of the additional data follows from the size: 0, 1, 16, 33 and 200 give 0, 1,
        // 16, 12 and 11 bytes, so empty, partial and full blocks all occur.
        const TBytes aad = RandomBytes(rng, size % 21), plain = RandomBytes(rng, size);
        if (ivBytes > 16) continue;  // a vector is at most one block here
        const TBytes expected = OpenSslGcm(key, iv, aad, plain);
        TOwned<TSymmetricAlgorithm> c(Create<TCipher_Rijndael>());
        c->SetKey(key);
        c->SetMode(cmGCM);
        c->SetIV(iv);
        c->SetAAD(aad);
        TBytes sealed = Encrypt(*c, plain);
        const TBytes tag = c->Tag();
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        ASSERT_EQ(HexOf(sealed), HexOf(expected)) << keyBytes << "/" << ivBytes << "/" << size;
        // Starts the message again for decryption. The additional data is not set a second time,
        // so SetIV must leave it in place or the tag would no longer match.
        c->SetIV(iv);
        // The tag has to be known before DecryptBuffer runs, since that call is the one that
        // checks it. The cipher text is passed below without its last 16 bytes for the same
        // reason.
        c->SetReceivedTag(tag);
        ASSERT_EQ(Decrypt(*c, TBytes(sealed.begin(), sealed.end() - 16)), plain);
      }
}

TEST(CipherGcm, RefusedTagLeavesTheBufferUntouched) {
  std::mt19937 rng(13);
  const TBytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 12), plain = RandomBytes(rng, 50);
  TOwned<TSymmetricAlgorithm> c(Create<TCipher_Rijndael>());
  c->SetKey(key);
  c->SetMode(cmGCM);
  c->SetIV(iv);
  const TBytes sealed = Encrypt(*c, plain);
  TBytes tag = c->Tag();
  // Returns a copy of the tag with the lowest bit of one byte changed; tag itself stays intact for
  // the tries that follow.
  auto flipped = [&](std::size_t at) {
    TBytes bad = tag;
    bad[at] ^= 1;
    return bad;
  };
  // Absent, one byte short, and wrong in the first, a middle or the last byte.
  for (const TBytes& received :
       {TBytes{}, TBytes(tag.begin(), tag.end() - 1), flipped(0), flipped(3), flipped(15)}) {
    c->SetIV(iv);
    c->SetReceivedTag(received);
    // A new copy for each try. Source and destination are the same memory in the call below, so an
    // unchanged buffer proves that nothing was written before the tag was refused.
    TBytes buffer = sealed;
    EXPECT_EQ(RaisedMessage<Exception>([&] { c->DecryptBuffer(buffer.data(), buffer.data(), 50); }),
              "Encrypted data is corrupt");
    EXPECT_EQ(buffer, sealed);
  }
  // A damaged cipher text is refused the same way.
  TBytes damaged = sealed;
  // The tag is the right one this time and a single bit of the cipher text is wrong, so the
  // refusal must come from the tag computed over the data.
  damaged[10] ^= 0x80;
  const TBytes before = damaged;
  c->SetIV(iv);
  c->SetReceivedTag(tag);
  EXPECT_EQ(RaisedMessage<Exception>([&] { c->DecryptBuffer(damaged.data(), damaged.data(), 50); }),
            "Encrypted data is corrupt");
  EXPECT_EQ(damaged, before);
}

TEST(CipherGcm, NeedsA128BitBlockAndAKey) {
  TOwned<TSymmetricAlgorithm> bf(Create<TCipher_Blowfish>());
  EXPECT_EQ(RaisedMessage<Exception>([&] { bf->SetMode(cmGCM); }),
            "GCM supports only symmetric block ciphers whose block size is 128 bits");
  // The refused SetMode must leave the old mode in force, here the default CBC.
  EXPECT_EQ(bf->Mode(), cmCBC);
  TOwned<TSymmetricAlgorithm> aes(Create<TCipher_Rijndael>());
  // Both calls are inside the lambda, so the test holds whichever of them raises the message.
  EXPECT_EQ(RaisedMessage<Exception>([&] {
              aes->SetMode(cmGCM);
              Byte b[16] = {};
              aes->EncryptBuffer(b, b, 16);
            }),
            "TCipher_Rijndael is not initialized. Set Key first");
}

TEST(CipherState, ClearVectorsKeepsTheKeyBurnWipesIt) {
  std::mt19937 rng(14);
  const TBytes key = RandomBytes(rng, 16), plain = RandomBytes(rng, 24);
  TOwned<TSymmetricAlgorithm> c(Create<TCipher_Cast128>());
  c->SetKey(key);
  // No vector has been set, so this is the output for the all-zero starting vector, the state
  // ClearVectors must bring back.
  const TBytes zeroIv = Encrypt(*c, plain);
  c->SetIV(RandomBytes(rng, 8));
  c->ClearVectors();
  EXPECT_EQ(Encrypt(*c, plain), zeroIv);
  c->Burn();
  EXPECT_FALSE(c->Initialized());
  // After Burn the cipher is usable again as soon as it has a new key. The generated key has the
  // largest legal size, 16 bytes for this cipher.
  c->GenerateKey();
  EXPECT_TRUE(c->Initialized());
  EXPECT_EQ(c->KeySize(), 16);
  c->GenerateIV();
  // Would fail by chance if the generator returned eight zero bytes.
  EXPECT_NE(c->Vector(), TBytes(8, 0));
}

// The lookup-table path, which machines without the AES instructions take.
TEST(CipherAes, PortablePathMatchesOpenSsl) {
  std::mt19937 rng(15);
  for (std::size_t keyBytes : {16u, 24u, 32u}) {
    const TBytes key = RandomBytes(rng, keyBytes);
    Byte schedule[kAesScheduleBytes];
    const Integer rounds = AesExpandKey(key.data(), static_cast<Integer>(keyBytes), schedule);
    // The AES round count is the key length in 32-bit words plus 6: 16, 24 and 32 bytes give 10,
    // 12 and 14 rounds. The block functions below need the same count as the schedule was made
    // for.
    EXPECT_EQ(rounds, static_cast<Integer>(keyBytes / 4 + 6));
    const char* name = keyBytes == 16 ? "AES-128-ECB" : keyBytes == 24 ? "AES-192-ECB" : "AES-256-ECB";
    for (int k = 0; k < 50; ++k) {
      const TBytes plain = RandomBytes(rng, 16);
      const TBytes expected = OpenSslCipher(name, true, key, {}, plain);
      TBytes block = plain;
      AesEncryptBlockPortable(schedule, rounds, block.data());
      ASSERT_EQ(HexOf(block), HexOf(expected));
      // Works in place on the block just encrypted and takes the same schedule as the encryption,
      // so callers need no second one for decryption.
      AesDecryptBlockPortable(schedule, rounds, block.data());
      ASSERT_EQ(block, plain);
    }
  }
}

}  // namespace
}  // namespace halvoy
