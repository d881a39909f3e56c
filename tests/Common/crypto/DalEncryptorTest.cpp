/*
 * Checks what TDalEncryptor stores and reads back, against OpenSSL-based helpers and against
 * values assembled here by hand. An encryptor is configured through its setters, EncryptBuffer or
 * EncryptValue produces the stored form, and DecryptValue turns it back in place. With a header,
 * the stored form is a 16-byte tag and an 8-byte vector, then the enciphered marker, length,
 * value, optional digest and filler; ehNone stores bare cipher text. DecryptValue overwrites its
 * buffer and its length argument, so a test that needs the stored bytes again hands it a copy. A
 * password must be set before encrypting.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "Common/crypto/DalEncryptor.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Variant.h"
#include "tests/Common/crypto/CipherOracle.h"
#include "tests/Common/crypto/EncryptorOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::BytesFromHex;
using test::HexOf;
using test::kAlgorithms;
using test::KeyOf;
using test::OpenSslCipher;
using test::OpenSslDigest;
using test::OracleCbcDecrypt;
using test::OracleDecrypt;
using test::RaisedMessage;
using test::RandomBytes;
using test::TAlgorithmInfo;

// The default password has to match the "secret" from which HandMadeValue and the ehNone test
// derive their keys; changing it here alone makes those comparisons fail.
TOwned<TDalEncryptor> MakeEncryptor(TDalEncryptionAlgorithm algorithm, TDalEncDataHeader header,
                                    TDalHashAlgorithm hash, const String& password = "secret") {
  TOwned<TDalEncryptor> e(Create<TDalEncryptor>(nullptr));
  e->SetEncryptionAlgorithm(algorithm);
  e->SetDataHeader(header);
  e->SetHashAlgorithm(hash);
  e->SetPassword(password);
  return e;
}

TEST(Encryptor, DefaultsAndTheWorkedSizes) {
  TOwned<TDalEncryptor> e(Create<TDalEncryptor>(nullptr));
  EXPECT_EQ(e->DataHeader(), ehTagAndHash);
  EXPECT_EQ(e->EncryptionAlgorithm(), eaBlowfish);
  EXPECT_EQ(e->HashAlgorithm(), haSHA1);
  EXPECT_EQ(e->InvalidHashAction(), ihFail);
  EXPECT_EQ(e->Password(), "");
  e->SetPassword("pw");
  const Byte ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Blowfish has 8-byte blocks: 8 bytes of marker and length, 10 of value and 20 of SHA-1 make 38,
  // which takes five blocks, so 24 + 40 = 64.
  EXPECT_EQ(e->EncryptBuffer(ten, 10).size(), 64u);
  Variant text;
  Integer length = 10;
  e->EncryptValue(ten, dtAnsiText, text, length);
  // Text is stored as hex, two characters for each of the 64 bytes, and length comes back as the
  // character count.
  EXPECT_EQ(length, 128);
  EXPECT_EQ(VarToStr(text).size(), 128u);
  e->SetDataHeader(ehTag);
  // Without the digest 18 bytes are enciphered in three blocks: 24 + 24 = 48.
  EXPECT_EQ(e->EncryptBuffer(ten, 10).size(), 48u);
  TOwned<TDalEncryptor> aes = MakeEncryptor(eaAES256, ehTagAndHash, haMD5);
  // An empty value still stores marker, length and the 16-byte MD5: 24 bytes take two AES blocks,
  // so 24 + 32 = 56. A null pointer is accepted with a count of 0.
  EXPECT_EQ(aes->EncryptBuffer(nullptr, 0).size(), 56u);
}

// Layout and size for every algorithm, header, digest and a range of lengths, read back by the
// independent reader and by the encryptor.
TEST(Encryptor, StoredLayoutMatchesAnIndependentReader) {
  std::mt19937 rng(21);
  for (const TAlgorithmInfo& a : kAlgorithms)
    for (TDalEncDataHeader header : {ehTagAndHash, ehTag})
      for (TDalHashAlgorithm hash : {haSHA1, haMD5}) {
        if (header == ehTag && hash == haMD5) continue;  // no digest either way
        // The non-ASCII password passes through the same conversion here and in the oracle call,
        // so both sides start from the same bytes.
        TOwned<TDalEncryptor> e = MakeEncryptor(a.algorithm, header, hash, WideToAnsi(u"비밀 key"));
        const char* digest = hash == haSHA1 ? "SHA1" : "MD5";
        const Integer h = header == ehTagAndHash ? (hash == haSHA1 ? 20 : 16) : 0;
        for (Integer n : {0, 1, 7, 10, 31, 32, 100}) {
          SCOPED_TRACE(std::to_string(a.algorithm) + "/" + std::to_string(header) + "/" + digest + "/" +
                       std::to_string(n));
          const TBytes value = RandomBytes(rng, static_cast<std::size_t>(n));
          const TBytes stored = e->EncryptBuffer(value.data(), n);
          const Integer b = static_cast<Integer>(a.block);
          // The + 1 applies even when the division leaves no remainder, so at least one filler
          // byte is added: with b = 8, no digest and n = 32, 40 / 8 + 1 gives six blocks, not
          // five.
          ASSERT_EQ(static_cast<Integer>(stored.size()), 24 + b * ((n + h + 8) / b + 1));
          TBytes plain;
          ASSERT_EQ(OracleDecrypt(a, WideToAnsi(u"비밀 key"), header, digest, stored, plain), "ok");
          ASSERT_EQ(plain, value);
          TBytes buffer = stored;
          Integer status = -1, length = static_cast<Integer>(buffer.size());
          // length goes in as the stored size and comes out as the size of the value, which now
          // sits at the start of the buffer.
          e->DecryptValue(buffer.data(), dtFixedBytes, status, length);
          ASSERT_EQ(status, kDecrypted);
          ASSERT_EQ(TBytes(buffer.begin(), buffer.begin() + length), value);
        }
      }
}

// ehNone stores no tag, vector, marker, length or digest, so the cipher text is exactly as long as
// the value, and no random vector makes two results differ.
TEST(Encryptor, NoHeaderIsPlainCbcFromAZeroVector) {
  std::mt19937 rng(22);
  for (const TAlgorithmInfo& a : kAlgorithms) {
    TOwned<TDalEncryptor> e = MakeEncryptor(a.algorithm, ehNone, haSHA1);
    // 45 is a multiple of neither 8 nor 16, so the block ciphers also have to handle a partial
    // block at the end without lengthening the output.
    const TBytes value = RandomBytes(rng, 45);
    const TBytes stored = e->EncryptBuffer(value.data(), 45);
    ASSERT_EQ(stored.size(), 45u);
    EXPECT_EQ(OracleCbcDecrypt(a, KeyOf("secret", a.keyBytes), {}, stored), value) << a.algorithm;
    EXPECT_EQ(e->EncryptBuffer(value.data(), 45), stored);  // deterministic
    EXPECT_TRUE(e->EncryptBuffer(nullptr, 0).empty());
  }
}

// A text buffer of the value's characters with a terminator, as a record holds it.
template <class C>
std::vector<C> TextBuffer(const Variant& v) {
  std::vector<C> out;
  // The character size picks the branch at compile time, so the variant is read as narrow or wide
  // text to match the buffer DecryptValue will get.
  if constexpr (sizeof(C) == 1) {
    const String s = VarToStr(v);
    out.assign(s.begin(), s.end());
  } else {
    const WideString s = VarToWideStr(v);
    out.assign(s.begin(), s.end());
  }
  // The terminator makes size() one more than the text, which is why callers compare length with
  // size() - 1.
  out.push_back(0);
  return out;
}

TBytes ArrayBytes(Variant& v) {
  // Both bounds are inclusive, hence the + 1.
  const Integer n = VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
  const Byte* p = static_cast<const Byte*>(VarArrayLock(v));
  // The bytes are copied while the array is locked, since the pointer must not be used after the
  // unlock.
  TBytes out(p, p + n);
  VarArrayUnlock(v);
  return out;
}

// Each step sets length back to the source byte count n: EncryptValue replaces it with the stored
// length, that feeds DecryptValue, and DecryptValue replaces it again with the count of recovered
// bytes.
TEST(Encryptor, EveryDataTypeRoundTrips) {
  const String value = "주민번호 800101-1234567";
  for (TDalEncDataHeader header : {ehTagAndHash, ehTag, ehNone}) {
    SCOPED_TRACE(header);
    TOwned<TDalEncryptor> e = MakeEncryptor(eaAES128, header, haSHA1);
    const Integer n = static_cast<Integer>(value.size());
    Variant v;
    Integer length = n;
    Integer status = -1;

    e->EncryptValue(value.data(), dtAnsiText, v, length);
    auto ansi = TextBuffer<char>(v);
    EXPECT_EQ(length, static_cast<Integer>(ansi.size() - 1));
    e->DecryptValue(ansi.data(), dtAnsiText, status, length);
    EXPECT_EQ(status, kDecrypted);
    EXPECT_EQ(String(ansi.data(), static_cast<std::size_t>(length)), value);

    length = n;
    e->EncryptValue(value.data(), dtWideText, v, length);
    auto wide = TextBuffer<WideChar>(v);
    EXPECT_EQ(length, static_cast<Integer>(wide.size() - 1));
    e->DecryptValue(wide.data(), dtWideText, status, length);
    // The recovered bytes lie at the start of the wide buffer as they were before encryption, and
    // length now counts bytes, not wide characters.
    EXPECT_EQ(String(reinterpret_cast<const char*>(wide.data()), static_cast<std::size_t>(length)), value);

    length = n;
    e->EncryptValue(value.data(), dtMemo, v, length);
    TBytes memo = ArrayBytes(v);
    EXPECT_EQ(length, static_cast<Integer>(memo.size()));
    e->DecryptValue(memo.data(), dtMemo, status, length);
    EXPECT_EQ(String(memo.begin(), memo.begin() + length), value);

    length = n;
    e->EncryptValue(value.data(), dtWideMemo, v, length);
    TBytes wideMemo = ArrayBytes(v);
    EXPECT_EQ(length, static_cast<Integer>(wideMemo.size()));
    // EncryptValue reports a wide memo in bytes, but DecryptValue takes its length in two-byte
    // characters. Without the halving the call would claim twice the buffer that exists.
    length /= 2;  // characters
    e->DecryptValue(wideMemo.data(), dtWideMemo, status, length);
    EXPECT_EQ(String(wideMemo.begin(), wideMemo.begin() + length), value);

    length = n;
    e->EncryptValue(value.data(), dtFixedBytes, v, length);
    TBytes fixed = ArrayBytes(v);
    EXPECT_EQ(length, static_cast<Integer>(fixed.size()));
    // A fixed-length column the server padded with zero bytes.
    if (header != ehNone) fixed.resize(fixed.size() + 13, 0);
    // Padding is added only where a header stores the true length of the value. Under ehNone
    // nothing marks the end, so the extra zeros would be decrypted as if they were cipher text.
    length = static_cast<Integer>(fixed.size());
    e->DecryptValue(fixed.data(), dtFixedBytes, status, length);
    EXPECT_EQ(String(fixed.begin(), fixed.begin() + length), value);
  }
}

// Holds one reference to a blob and releases it when the scope ends, also when a failed ASSERT
// returns early. Do not copy it: each copy would release the same blob.
struct TBlobRef {
  TBlob* blob = Create<TBlob>(false);
  ~TBlobRef() { ReleaseShared(blob); }
};

// Lays bytes into a blob as pieces of the given sizes (the last takes the rest).
void FillPieces(TBlob* blob, const TBytes& bytes, std::initializer_list<Integer> sizes) {
  // Counts the bytes already placed; each piece starts where the previous one ended.
  std::size_t at = 0;
  auto add = [&](std::size_t n) {
    // Five spare bytes make the allocation larger than Used, so a reader that went by the
    // allocated size would pick up bytes that are not data.
    PPieceHeader p = TBlob::AllocPiece(static_cast<Integer>(n) + 5);
    std::memcpy(TDalBlobData::PieceData(p), bytes.data() + at, n);
    p->Used = static_cast<Integer>(n);
    blob->AppendPiece(p);
    at += n;
  };
  // A size past the end is cut to what is left, down to empty pieces: 48 bytes with sizes 3, 10,
  // 5, 7, 1, 30, 4096 become 3, 10, 5, 7, 1, 22 and 0.
  for (Integer s : sizes) add(std::min(static_cast<std::size_t>(s), bytes.size() - at));
  // With an empty size list this puts the whole value into a single piece.
  if (at < bytes.size()) add(bytes.size() - at);
}

TEST(Encryptor, BlobAcrossPiecesEqualsTheFlatValue) {
  std::mt19937 rng(23);
  for (TDalEncryptionAlgorithm algorithm : {eaBlowfish, eaAES256, eaRC4})
    for (TDalEncDataHeader header : {ehTagAndHash, ehTag, ehNone})
      for (std::size_t n : {0u, 5u, 300u, 9000u}) {
        SCOPED_TRACE(std::to_string(algorithm) + "/" + std::to_string(header) + "/" + std::to_string(n));
        TOwned<TDalEncryptor> e = MakeEncryptor(algorithm, header, haMD5);
        const TBytes value = RandomBytes(rng, n);
        const TBytes stored = e->EncryptBuffer(value.data(), static_cast<Integer>(n));
        // An empty value under ehNone stores nothing, so there are no pieces to build.
        if (stored.empty()) continue;
        // Pieces that split the tag, the vector, the first block and later blocks.
        for (auto sizes : {std::initializer_list<Integer>{1000000},
                           {3, 10, 5, 7, 1, 30, 4096},
                           std::initializer_list<Integer>{17, 9, 33}}) {
          // The second list ends pieces at bytes 3 and 13 inside the tag, at 18 inside the vector
          // (bytes 16 to 23), and at 25 and 26 inside the first cipher block.
          TBlobRef ref;
          FillPieces(ref.blob, stored, sizes);
          // length is 0 on entry, so the decryptor has to take the stored size from the blob
          // itself.
          Integer status = -1, length = 0;
          e->DecryptValue(ref.blob, dtBlob, status, length);
          ASSERT_EQ(status, kDecrypted);
          ASSERT_EQ(length, static_cast<Integer>(n));
          ASSERT_EQ(ref.blob->GetSize(), static_cast<Integer>(n));
          ASSERT_EQ(ref.blob->GetAsBytes(), value);
        }
      }
}

TEST(Encryptor, ValuesWithoutTheTagAreLeftAlone) {
  TOwned<TDalEncryptor> e = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1);
  // In text form the 16-byte tag takes 32 characters, and one differing byte is enough for the
  // value to count as not encrypted.
  std::string text = "C544E5292C9C42A5B94FE27912702900 and more";  // last tag byte differs
  Integer status = -1, length = static_cast<Integer>(text.size());
  e->DecryptValue(text.data(), dtAnsiText, status, length);
  EXPECT_EQ(status, kNotEncrypted);
  EXPECT_EQ(text, "C544E5292C9C42A5B94FE27912702900 and more");
  // Five characters are fewer than the tag has, so the given length must be checked before the tag
  // is compared.
  std::string shortText = "plain";
  length = 5;
  e->DecryptValue(shortText.data(), dtAnsiText, status, length);
  EXPECT_EQ(status, kNotEncrypted);
  TBytes bytes(40, 7);
  length = 40;
  e->DecryptValue(bytes.data(), dtFixedBytes, status, length);
  EXPECT_EQ(status, kNotEncrypted);
  EXPECT_EQ(bytes, TBytes(40, 7));
  // Two encryptions of one value differ and both decrypt to it.
  const Byte value[3] = {'a', 'b', 'c'};
  // Each call uses a new vector, so the cipher texts differ although key and value are equal.
  const TBytes a = e->EncryptBuffer(value, 3), b = e->EncryptBuffer(value, 3);
  EXPECT_NE(a, b);
  for (TBytes stored : {a, b}) {
    length = static_cast<Integer>(stored.size());
    e->DecryptValue(stored.data(), dtFixedBytes, status, length);
    EXPECT_EQ(TBytes(stored.begin(), stored.begin() + length), TBytes(value, value + 3));
  }
}

TEST(Encryptor, WrongPasswordAndTheHashActions) {
  TOwned<TDalEncryptor> writer = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "right");
  const std::string value = "a value long enough to span several blocks of the cipher";
  const TBytes stored =
      writer->EncryptBuffer(reinterpret_cast<const Byte*>(value.data()), static_cast<Integer>(value.size()));
  // Under a wrong key the stored length comes out garbled (far past the value) or, rarely,
  // small enough to pass; then the digest decides.
  int corrupt = 0, hashes = 0;
  // Each round tries another wrong password on its own copy of the stored value.
  for (int k = 0; k < 40; ++k) {
    TOwned<TDalEncryptor> reader =
        MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "wrong" + std::to_string(k));
    TBytes buffer = stored;
    Integer status = -1, length = static_cast<Integer>(buffer.size());
    const std::string raised =
        RaisedMessage<Exception>([&] { reader->DecryptValue(buffer.data(), dtFixedBytes, status, length); });
    if (raised == "Encrypted data is corrupt") ++corrupt;
    if (raised == "Encrypted data is corrupt - Invalid hash") ++hashes;
  }
  // The two messages have to account for all 40 rounds; a wrong key that returned data without an
  // error would leave the sum short.
  EXPECT_EQ(corrupt + hashes, 40);
  EXPECT_GT(corrupt, 30);

  // A value whose stored length passes: the reader's digest fails, and the action decides.
  TOwned<TDalEncryptor> reader = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "right");
  TBytes damaged = stored;
  // Marker and length (8), value (56) and digest (20) make 84 bytes, filled to 88. In CBC a change
  // to the last cipher block garbles only that block's clear bytes, here 80 to 87: the end of the
  // digest and filler. The value stays intact, which the ihIgnoreError case below relies on.
  damaged[stored.size() - 1] ^= 1;  // the digest itself
  TBytes buffer = damaged;
  Integer status = -1, length = static_cast<Integer>(buffer.size());
  // Catching EInvalidHash checks the exception's type as well, where the loop above compared only
  // messages.
  try {
    reader->DecryptValue(buffer.data(), dtFixedBytes, status, length);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidHash& e) {
    EXPECT_EQ(e.Message(), "Encrypted data is corrupt - Invalid hash");
  }
  reader->SetInvalidHashAction(ihSkipData);
  // buffer and length are set again before each attempt because DecryptValue changes both.
  buffer = damaged;
  length = static_cast<Integer>(buffer.size());
  reader->DecryptValue(buffer.data(), dtFixedBytes, status, length);
  // ihSkipData raises nothing when the digest fails, so the caller learns of it only through the
  // status and the length of 0.
  EXPECT_EQ(status, kDataSkipped);
  EXPECT_EQ(length, 0);
  reader->SetInvalidHashAction(ihIgnoreError);
  buffer = damaged;
  length = static_cast<Integer>(buffer.size());
  reader->DecryptValue(buffer.data(), dtFixedBytes, status, length);
  EXPECT_EQ(status, kDecrypted);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), value);
  // The same across blob pieces.
  reader->SetInvalidHashAction(ihSkipData);
  TBlobRef ref;
  // Of the 112 stored bytes, the first piece ends inside the tag, the second one byte before the
  // end of the first cipher block, and the remaining 81 form the third.
  FillPieces(ref.blob, damaged, {11, 20});
  reader->DecryptValue(ref.blob, dtBlob, status, length);
  EXPECT_EQ(status, kDataSkipped);
  EXPECT_EQ(ref.blob->GetSize(), 0);
}

// A stored value built by hand with OpenSSL: the header, then marker, length and value
// enciphered with Blowfish-CBC under the password's key.
TBytes HandMadeValue(Cardinal storedLength, const TBytes& body) {
  // storedLength is written as given instead of being taken from body, so a test can store a
  // length that does not fit.
  TBytes clear(8);
  std::memcpy(clear.data(), &kEncDataMarker, 4);
  std::memcpy(clear.data() + 4, &storedLength, 4);
  clear.insert(clear.end(), body.begin(), body.end());
  // Rounds up to whole 8-byte blocks. With a 40-byte body the 48 bytes are already whole and get
  // no filler, giving 16 + 8 + 48 = 72 stored bytes.
  clear.resize((clear.size() + 7) / 8 * 8, 0x33);
  const TBytes iv = BytesFromHex("0102030405060708");
  const TBytes cipher = OpenSslCipher("BF-CBC", true, KeyOf("secret", 32), iv, clear);
  TBytes stored(kEncDataTag, kEncDataTag + 16);
  stored.insert(stored.end(), iv.begin(), iv.end());
  stored.insert(stored.end(), cipher.begin(), cipher.end());
  return stored;
}

TEST(Encryptor, GarbledLengthsAndShortValuesAreRefusedInsideTheValue) {
  TOwned<TDalEncryptor> e = MakeEncryptor(eaBlowfish, ehTag, haSHA1);
  const TBytes body(40, 'x');
  {
    // The matching length is tried first, to show that the hand-built layout is accepted and that
    // the refusals below come from the length alone.
    TBytes ok = HandMadeValue(40, body);
    Integer status = -1, length = static_cast<Integer>(ok.size());
    e->DecryptValue(ok.data(), dtFixedBytes, status, length);
    EXPECT_EQ(TBytes(ok.begin(), ok.begin() + length), body);
  }
  struct TCase {
    Cardinal storedLength;
    const char* message;
  };
  // The enciphered part holds 48 bytes, 8 of them marker and length, so 40 is the largest length
  // that fits. 0xFFFFFFF0 wraps to 0 in 32 bits once 16 is added, so a bounds check that adds to
  // the length first could let it through.
  const TCase cases[] = {
      {41, "Encrypted data is corrupt"},           // one byte past the enciphered part
      {0x7FFFFFFFu, "Encrypted data is corrupt"},  // the largest signed value
      {0x80000000u, "Encrypted data is corrupt"},  // negative if read as signed
      {0xFFFFFFF0u, "Encrypted data is corrupt"},
  };
  for (const TCase& c : cases)
    for (Word type : {dtFixedBytes, dtBlob}) {
      TBytes stored = HandMadeValue(c.storedLength, body);
      Integer status = -1, length = static_cast<Integer>(stored.size());
      TBlobRef ref;
      FillPieces(ref.blob, stored, {20, 13});
      try {
        e->DecryptValue(type == dtBlob ? static_cast<void*>(ref.blob) : stored.data(), type, status, length);
        ADD_FAILURE() << c.storedLength << " accepted as " << type;
      } catch (const EInvalidEncData& error) {
        EXPECT_EQ(error.Message(), c.message);
      }
    }
  // Cut short: too short for a header, not whole blocks, or (fixed bytes) rounded up past the
  // end of what is there. None reads or writes outside the value.
  const TBytes full = HandMadeValue(40, body);
  // Of 72 bytes the cuts keep 31, 69 and 63, leaving 7, 45 and 39 cipher bytes, none a multiple of
  // 8. Rounding the last two up to 48 and 40 would need bytes that are not there.
  for (std::size_t keep : {std::size_t{31}, full.size() - 3, full.size() - 9}) {
    TBytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(keep));
    for (Word type : {dtFixedBytes, dtBlob}) {
      Integer status = -1, length = static_cast<Integer>(cut.size());
      TBlobRef ref;
      FillPieces(ref.blob, cut, {});
      TBytes buffer = cut;
      EXPECT_EQ(RaisedMessage<Exception>([&] {
                  e->DecryptValue(type == dtBlob ? static_cast<void*>(ref.blob) : buffer.data(), type, status,
                                  length);
                }),
                "Invalid encrypted data size")
          << keep << " " << type;
    }
  }
}

TEST(Encryptor, PasswordsTypesAndAlgorithmChanges) {
  TOwned<TDalEncryptor> e(Create<TDalEncryptor>(nullptr));
  const Byte one = 1;
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->EncryptBuffer(&one, 1); }),
            "Key is invalid. Set Key or Password first");
  e->SetPassword("first");
  // An empty password raises, yet it still clears the previous one: the next encryption fails as
  // if "first" had never been set.
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->SetPassword(""); }),
            "Key is invalid. Set Key or Password first");
  EXPECT_EQ(e->Password(), "");
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->EncryptBuffer(&one, 1); }),
            "Key is invalid. Set Key or Password first");
  e->SetPassword("second");
  Variant v;
  Integer length = 1;
  // The number in the message is the numeric value of the refused type.
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->EncryptValue(&one, dtInt32, v, length); }),
            "Data type can't be encrypted: 9");
  Integer status = 0;
  Integer value = 5;
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->DecryptValue(&value, dtInt32, status, length); }),
            "Data type can't be encrypted: 9");
  // An algorithm change takes effect at the next value: the block and so the size change.
  EXPECT_EQ(e->EncryptBuffer(&one, 1).size(), 24u + 32u);
  e->SetEncryptionAlgorithm(eaAES128);
  EXPECT_EQ(e->EncryptBuffer(&one, 1).size(), 24u + 32u);
  e->SetEncryptionAlgorithm(eaRC4);
  const TBytes stored = e->EncryptBuffer(&one, 1);
  EXPECT_EQ(stored.size(), 24u + 32u);
  TBytes plain;
  // Index 6 has to be the RC4 row of the shared table; reordering the table would make the oracle
  // read with another cipher.
  EXPECT_EQ(OracleDecrypt(kAlgorithms[6], "second", ehTagAndHash, "SHA1", stored, plain), "ok");
  // The method references the record set binds.
  const TDecryptProc decrypt = TDalEncryptorUtils::GetDecryptProc(e.get());
  EXPECT_TRUE(decrypt == TDalEncryptorUtils::GetDecryptProc(e.get()));
  TBytes buffer = stored;
  length = static_cast<Integer>(buffer.size());
  decrypt(buffer.data(), dtFixedBytes, status, length);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(buffer[0], 1);
  length = 1;
  TDalEncryptorUtils::GetEncryptProc(e.get())(&one, dtFixedBytes, v, length);
  // 24 + 32 raw bytes: dtFixedBytes is not turned into hex.
  EXPECT_EQ(length, 56);
  // An algorithm value outside the list has no cipher to run.
  e->SetEncryptionAlgorithm(static_cast<TDalEncryptionAlgorithm>(7));
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->EncryptBuffer(&one, 1); }), "Invalid property value");
  buffer = stored;
  length = static_cast<Integer>(buffer.size());
  EXPECT_EQ(RaisedMessage<Exception>([&] { e->DecryptValue(buffer.data(), dtFixedBytes, status, length); }),
            "Invalid property value");
}

TEST(Encryptor, StoredPasswordIsHexOfTheInvertedUtf16Bytes) {
  TOwned<TDalEncryptor> e(Create<TDalEncryptor>(nullptr));
  EXPECT_EQ(e->EncryptedPassword(), "");
  e->SetPassword("ab");
  // 'a' is 61 00 in little-endian UTF-16 and inverts to 9E FF; 'b' is 62 00 and inverts to 9D FF.
  EXPECT_EQ(e->EncryptedPassword(), "9EFF9DFF");
  const String korean = WideToAnsi(u"비밀");
  e->SetPassword(korean);
  // U+BE44 U+BC00 little-endian, inverted.
  EXPECT_EQ(e->EncryptedPassword(), "BB41FF43");
  TOwned<TDalEncryptor> back(Create<TDalEncryptor>(nullptr));
  // Reading the stored form undoes the hex and the inversion and sets the password, while
  // ReadPlainPassword takes its text as it is.
  back->ReadEncryptedPassword(e->EncryptedPassword());
  EXPECT_EQ(back->Password(), korean);
  back->ReadPlainPassword("older form");
  EXPECT_EQ(back->Password(), "older form");
}

}  // namespace
}  // namespace halvoy
