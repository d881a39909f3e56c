/*
 * Checks the PostgreSQL login's password hashing and SCRAM code against fixed expected values and,
 * for the crypt hash, against the C library's own crypt_r. Plain functions are called directly,
 * with raw digests compared as hex text. The SCRAM tests drive one TPgScram through its exchange
 * in order: the client's first text, ClientFinal on the server's first message, then
 * VerifyServerFinal on its last. Where a proof or a nonce matters, a callback supplies a fixed
 * nonce, since a random one would change the result on every run.
 */
#include <crypt.h>
#include <gtest/gtest.h>

#include "PostgreSql/protocol/PgAuth.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

std::string Hex(const TBytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The high nibble goes first, so 0x0b gives "0b"; the digits are lower case to match the
  // expected literals.
  for (const Byte b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

TEST(PgAuth, MD5PasswordIsDoubleHexDigest) {
  const Byte salt[4] = {1, 2, 3, 4};
  // md5(md5hex("pencil" + "user") + salt), computed independently.
  EXPECT_EQ(MakeMD5Password("user", "pencil", salt), "mdf30cb1cd0967c2e48b122f5a8974077c1");
}

TEST(PgAuth, UnixCryptAgreesWithTheCLibrary) {
  struct Case {
    const char* salt;
    const char* password;
  };
  // The passwords cover the empty string, exactly eight characters, more than eight, and bytes
  // above 0x7f, which a signed char would hold as negative numbers.
  const Case cases[] = {{"ab", "password"},
                        {"..", ""},
                        {"zz", "a"},
                        {"./", "12345678"},
                        {"Xy", "\x7f\x80\xff"},
                        {"9Z", "longer than eight"},
                        {"aA", "Korean\xb0\xa1"}};
  for (const Case& c : cases) {
    // crypt_r needs its work area zeroed before the first call, and its result may point into that
    // area, so data has to live until the comparison is done.
    crypt_data data{};
    const char* expected = crypt_r(c.password, c.salt, &data);
    // Stops the test here, because a null result could not be compared as text below.
    ASSERT_NE(expected, nullptr);
    // The salt comes first here, the reverse of crypt_r's order.
    EXPECT_EQ(TUnixCrypt::Crypt(c.salt, c.password), expected) << c.salt << " " << c.password;
  }
  EXPECT_EQ(TUnixCrypt::Crypt("ab", "password"), "abJnggxhB/yWI");
  // Only eight characters count; a short salt is filled with 'A'.
  EXPECT_EQ(TUnixCrypt::Crypt("./", "123456789"), TUnixCrypt::Crypt("./", "12345678"));
  EXPECT_EQ(TUnixCrypt::Crypt("A", "secret"), TUnixCrypt::Crypt("AA", "secret"));
  EXPECT_EQ(TUnixCrypt::Crypt("", "secret"), TUnixCrypt::Crypt("AA", "secret"));
}

TEST(PgAuth, HmacSha256Rfc4231) {
  struct Case {
    TBytes key;
    TBytes data;
    const char* mac;
  };
  TBytes key4;
  for (Byte b = 1; b <= 25; ++b) key4.push_back(b);
  // The 131-byte keys exceed SHA-256's 64-byte block, so HMAC must hash them first; the shorter
  // keys are padded with zeros instead.
  const Case cases[] = {
      {TBytes(20, 0x0b), Bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {TBytes(20, 0xaa), TBytes(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {key4, TBytes(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {TBytes(131, 0xaa), Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {TBytes(131, 0xaa),
       Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
             "needs "
             "to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(HmacSHA256(c.key, c.data)), c.mac);
}

TEST(PgAuth, Pbkdf2Rfc7914) {
  // The last two arguments are the output length and the iteration count. 64 bytes take two
  // 32-byte SHA-256 blocks, so the second half is right only if the block number advances.
  EXPECT_EQ(Hex(DeriveSaltedPassword(Bytes("passwd"), Bytes("salt"), 64, 1)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(Hex(DeriveSaltedPassword(Bytes("Password"), Bytes("NaCl"), 64, 80000)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
  // One iteration is U1 alone.
  TBytes first = Bytes("salt");
  // PBKDF2 appends the block number to the salt as four big-endian bytes; 32 bytes of output need
  // block 1 alone.
  first.insert(first.end(), {0, 0, 0, 1});
  EXPECT_EQ(DeriveSaltedPassword(Bytes("pw"), Bytes("salt"), 32, 1), HmacSHA256(Bytes("pw"), first));
}

constexpr const char* kRfcNonce = "rOprNGfwEbeRWgbNEkqO";
// The r= value must begin with kRfcNonce, with the server's part after it. Change one without the
// other and ClientFinal raises.
constexpr const char* kRfcServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";

TEST(PgAuth, ScramRfc7677Exchange) {
  TPgScram scram("user", "pencil", [] { return String(kRfcNonce); });
  EXPECT_EQ(scram.Gs2Header() + scram.ClientFirstBare(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  // "biws" is base64 for "n,,", the header checked just above, sent back to the server inside the
  // signed text.
  EXPECT_EQ(scram.ClientFinal(kRfcServerFirst),
            "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
            "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_NO_THROW(scram.VerifyServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  // Only the first character differs, 7 for 6, so the text is still valid base64 of the same
  // length and it is the comparison that must fail.
  EXPECT_EQ(test::RaisedMessage<Exception>(
                [&] { scram.VerifyServerFinal("v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="); }),
            "Authentication failed");
}

TEST(PgAuth, ScramRefusesBadServerFirst) {
  struct Case {
    const char* serverFirst;
    const char* message;
  };
  // In order: a nonce with a different start, one cut a character short of the client's, an empty
  // salt, a zero count, a count with a stray letter and no count. The last two entries do not open
  // with r= and give the other message.
  const Case cases[] = {
      {"r=XOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "Authentication failed"},
      {"r=rOprNGfwEbeRWgbNEkq,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "Authentication failed"},
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=,i=4096", "Authentication failed"},
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0", "Authentication failed"},
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=12x", "Authentication failed"},
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0SNY7soEsUEjb6gQ==", "Authentication failed"},
      {"m=ext,r=rOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "Unexpected server response"},
      {"garbage", "Unexpected server response"},
  };
  for (const Case& c : cases) {
    TPgScram scram("", "pencil", [] { return String(kRfcNonce); });
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { scram.ClientFinal(c.serverFirst); }), c.message)
        << c.serverFirst;
  }
  // Without a finished exchange there is nothing the server could prove.
  TPgScram fresh("", "pencil");
  // An empty signature must not pass as equal to one that was never computed.
  EXPECT_THROW(fresh.VerifyServerFinal("v="), Exception);
}

TEST(PgAuth, ChannelBindingCarriesTheWholeCertificateHash) {
  EXPECT_EQ(TPgScram("", "pw").ChannelBinding(), "biws");
  // Expected values computed independently; a 36-byte buffer would cut the SHA-384 and SHA-512 ones.
  struct Case {
    std::size_t size;
    const char* c;
  };
  // Each value is base64 of "p=tls-server-end-point,," followed by the raw hash. That header is 24
  // bytes, a multiple of three, so the hash starts on a fresh base64 group and the three strings
  // share their beginning.
  const Case cases[] = {
      {32, "cD10bHMtc2VydmVyLWVuZC1wb2ludCwsAQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM09o="},
      {48,
       "cD10bHMtc2VydmVyLWVuZC1wb2ludCwsAQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM09rh6O/2/QQLEhkgJy41PENK"},
      {64,
       "cD10bHMtc2VydmVyLWVuZC1wb2ludCwsAQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM09rh6O/2/"
       "QQLEhkgJy41PENKUVhfZm10e4KJ"
       "kJeepayzug=="},
  };
  for (const Case& c : cases) {
    TBytes hash(c.size);
    // Gives 1, 8, 15 and so on, wrapping after 253 to 4. No value repeats within 64 bytes, so a
    // lost or shifted byte changes the text.
    for (std::size_t i = 0; i < c.size; ++i) hash[i] = static_cast<Byte>(i * 7 + 1);
    TPgScram scram("", "pencil", hash, [] { return String(kRfcNonce); });
    EXPECT_EQ(scram.Mechanism(), "SCRAM-SHA-256-PLUS");
    const String final = scram.ClientFinal(kRfcServerFirst);
    // Cuts the reply before ",r=" to leave the c= field alone.
    EXPECT_EQ(final.substr(0, final.find(",r=")), std::string("c=") + c.c) << c.size;
  }
  // This binding type uses the digest of the certificate's signature, except that MD5 and SHA-1
  // give way to SHA-256.
  EXPECT_EQ(ChannelBindingDigestName("MD5"), "SHA256");
  EXPECT_EQ(ChannelBindingDigestName("SHA1"), "SHA256");
  EXPECT_EQ(ChannelBindingDigestName("SHA384"), "SHA384");
}

TEST(PgAuth, NonceIsTwentyFourUpperHexDigits) {
  const String a = TPgScram::NewNonce();
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), String::npos);
  // Relies on chance: two nonces of 24 random hex digits (96 bits) practically never match.
  EXPECT_NE(a, TPgScram::NewNonce());
}

}  // namespace
}  // namespace halvoy
