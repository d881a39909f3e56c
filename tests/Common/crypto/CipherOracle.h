// OpenSSL as the outside oracle of the cipher and encryptor tests: any EVP cipher by name, the
// legacy provider loaded for the older ones.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <random>
#include <string>

#include "platform/rtl/Object.h"

namespace halvoy::test {

inline void LoadOpenSslProviders() {
  struct TProviders {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    ~TProviders() {
      if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
      if (base != nullptr) OSSL_PROVIDER_unload(base);
    }
  };
  static TProviders providers;
}

// The cipher's output over data without padding; empty when OpenSSL lacks the cipher. A key of
// another length than the cipher's default is set on the context (Blowfish, CAST5, RC4).
inline TBytes OpenSslCipher(const char* name, bool encrypt, const TBytes& key, const TBytes& iv,
                            const TBytes& data) {
  LoadOpenSslProviders();
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr),
                                                                 &EVP_CIPHER_free);
  if (!cipher) return {};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) return {};
  if (static_cast<int>(key.size()) != EVP_CIPHER_get_key_length(cipher.get()) &&
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1)
    return {};
  if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                        encrypt ? 1 : 0) != 1)
    return {};
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  TBytes out(data.size() + 64);
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1) return {};
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return {};
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

inline TBytes RandomBytes(std::mt19937& rng, std::size_t n) {
  TBytes b(n);
  for (Byte& x : b) x = static_cast<Byte>(rng());
  return b;
}

inline TBytes BytesFromHex(const std::string& hex) {
  TBytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<Byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

inline std::string HexOf(const TBytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (Byte x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

}  // namespace halvoy::test
