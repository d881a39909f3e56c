// An independent reader of the field-value encryptor's stored form, written over OpenSSL: the
// oracle of the encryptor's tests and of the record set's encrypted fields.
#pragma once

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "Common/crypto/DalEncryptor.h"
#include "platform/rtl/CodePage.h"
#include "tests/Common/crypto/CipherOracle.h"

namespace halvoy::test {

// OpenSSL's name for each algorithm's CBC and ECB, its key length and block.
struct TAlgorithmInfo {
  TDalEncryptionAlgorithm algorithm;
  const char* cbc;
  const char* ecb;
  std::size_t keyBytes;
  std::size_t block;
};

inline constexpr TAlgorithmInfo kAlgorithms[] = {
    {eaTripleDES, "DES-EDE3-CBC", "DES-EDE3-ECB", 24, 8},
    {eaBlowfish, "BF-CBC", "BF-ECB", 32, 8},
    {eaAES128, "AES-128-CBC", "AES-128-ECB", 16, 16},
    {eaAES192, "AES-192-CBC", "AES-192-ECB", 24, 16},
    {eaAES256, "AES-256-CBC", "AES-256-ECB", 32, 16},
    {eaCast128, "CAST5-CBC", "CAST5-ECB", 16, 8},
    {eaRC4, "RC4", "RC4", 32, 32},
};

inline TBytes OpenSslDigest(const char* name, const Byte* data, std::size_t count) {
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(data, count, out.data(), &len, EVP_get_digestbyname(name), nullptr);
  out.resize(len);
  return out;
}

inline TBytes Utf16(const String& text) {
  const WideString wide = AnsiToWide(text);
  TBytes b;
  for (WideChar c : wide) {
    b.push_back(static_cast<Byte>(c));
    b.push_back(static_cast<Byte>(c >> 8));
  }
  return b;
}

// The key as the stored form defines it: SHA-1 then MD5 of the password's UTF-16 bytes.
inline TBytes KeyOf(const String& password, std::size_t size) {
  const TBytes pw = Utf16(password);
  TBytes key = OpenSslDigest("SHA1", pw.data(), pw.size());
  const TBytes md5 = OpenSslDigest("MD5", pw.data(), pw.size());
  key.insert(key.end(), md5.begin(), md5.end());
  key.resize(size);
  return key;
}

// CBC decryption of n bytes (whole blocks and a tail XORed with the encrypted feedback) with
// OpenSSL; the stream cipher's blocks XOR its key stream.
inline TBytes OracleCbcDecrypt(const TAlgorithmInfo& a, const TBytes& key, TBytes iv, const TBytes& data) {
  const std::size_t b = a.block;
  iv.resize(b, 0);
  const std::size_t whole = data.size() / b * b;
  TBytes plain;
  TBytes feedback = iv;
  if (a.algorithm == eaRC4) {
    const TBytes stream = OpenSslCipher("RC4", true, key, {}, TBytes(whole + b, 0));
    for (std::size_t k = 0; k < whole; k += b) {
      for (std::size_t i = 0; i < b; ++i) plain.push_back(data[k + i] ^ stream[k + i] ^ feedback[i]);
      feedback.assign(data.begin() + static_cast<std::ptrdiff_t>(k),
                      data.begin() + static_cast<std::ptrdiff_t>(k + b));
    }
    for (std::size_t i = whole; i < data.size(); ++i)
      plain.push_back(data[i] ^ feedback[i - whole] ^ stream[whole + i - whole]);
    return plain;
  }
  if (whole > 0) {
    const TBytes head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole));
    plain = OpenSslCipher(a.cbc, false, key, iv, head);
    feedback.assign(head.end() - static_cast<std::ptrdiff_t>(b), head.end());
  }
  if (whole < data.size()) {
    const TBytes pad = OpenSslCipher(a.ecb, true, key, {}, feedback);
    for (std::size_t i = whole; i < data.size(); ++i) plain.push_back(data[i] ^ pad[i - whole]);
  }
  return plain;
}

// An independent reader of the stored form: the value, or a failure text.
inline std::string OracleDecrypt(const TAlgorithmInfo& a, const String& password, TDalEncDataHeader header,
                                 const char* digest, const TBytes& stored, TBytes& plain) {
  const std::size_t h = header == ehTagAndHash ? (std::strcmp(digest, "SHA1") == 0 ? 20u : 16u) : 0u;
  if (stored.size() < 32 + h || std::memcmp(stored.data(), kEncDataTag, 16) != 0) return "no tag";
  const TBytes iv(stored.begin() + 16, stored.begin() + 24);
  const TBytes enciphered(stored.begin() + 24, stored.end() - static_cast<std::ptrdiff_t>(h));
  const TBytes clear = OracleCbcDecrypt(a, KeyOf(password, a.keyBytes), iv, enciphered);
  if (clear.size() != enciphered.size()) return "openssl failed";
  Cardinal marker, n;
  std::memcpy(&marker, clear.data(), 4);
  std::memcpy(&n, clear.data() + 4, 4);
  if (marker != kEncDataMarker) return "marker";
  if (n + 8 > clear.size()) return "length";
  plain.assign(clear.begin() + 8, clear.begin() + 8 + n);
  if (h > 0 && OpenSslDigest(digest, plain.data(), plain.size()) !=
                   TBytes(stored.end() - static_cast<std::ptrdiff_t>(h), stored.end()))
    return "digest";
  return "ok";
}

}  // namespace halvoy::test
