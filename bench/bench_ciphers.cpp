// The ciphers' throughput on 1 MiB buffers against OpenSSL's in the same run: CBC both ways for
// the block ciphers, the key stream for RC4.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "Common/crypto/DalCipher.h"
#include "bench/BenchCommon.h"
#include "tests/Common/crypto/CipherOracle.h"

namespace halvoy {
namespace {

// Runs a cipher and its OpenSSL counterpart over the same random buffer and compares the whole
// outputs as well as the times. The registrations at the end pick a row of the case table by index
// and a direction; the row supplies the OpenSSL name, key size, mode and a factory for the
// program's own cipher. Key, IV and input are made once per benchmark, and both timed sides start
// again from the same IV on each pass, which keeps their outputs comparable.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

struct TCase {
  const char* openssl;
  std::size_t keyBytes;
  CipherMode mode;
  // Returns a raw pointer that the caller must take ownership of; BM_Cipher puts it in a TOwned.
  std::function<TSymmetricAlgorithm*()> make;
};

template <class T>
std::function<TSymmetricAlgorithm*()> Maker() {
  return [] { return static_cast<TSymmetricAlgorithm*>(Create<T>()); };
}

// The registrations below refer to rows by position, so a new case belongs at the end. The index
// isn't checked.
const TCase& CaseAt(int index) {
  static const TCase cases[] = {
      {"AES-128-CBC", 16, cmCBC, Maker<TCipher_Rijndael>()},
      {"AES-256-CBC", 32, cmCBC, Maker<TCipher_Rijndael>()},
      {"BF-CBC", 32, cmCBC, Maker<TCipher_Blowfish>()},
      {"DES-CBC", 8, cmCBC, Maker<TCipher_1DES>()},
      {"DES-EDE3-CBC", 24, cmCBC, Maker<TCipher_3DES>()},
      {"CAST5-CBC", 16, cmCBC, Maker<TCipher_Cast128>()},
      {"RC4", 32, cmECB, Maker<TCipher_RC4>()},
  };
  return cases[index];
}

void BM_Cipher(benchmark::State& state, int index, bool encrypt) {
  // Has to come before the fetch: OpenSSL 3 keeps Blowfish, CAST5, RC4 and single DES in its
  // legacy provider, and a fetch without that provider returns null.
  test::LoadOpenSslProviders();
  const TCase& c = CaseAt(index);
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> evp(EVP_CIPHER_fetch(nullptr, c.openssl, nullptr),
                                                              &EVP_CIPHER_free);
  if (!evp) {
    state.SkipWithError("OpenSSL lacks the cipher");
    return;
  }
  // A fixed seed gives each run the same key, IV and data.
  std::mt19937 rng(1);
  // Rounded down to a multiple of 64 so that 8- and 16-byte blocks both fit evenly, as nothing is
  // padded: a divisor of 100 would give 10485, cut to 163 * 64 = 10432.
  const std::size_t bytes = kBufferBytes / bench::kSmokeDivisor / 64 * 64;
  TBytes key(c.keyBytes), iv(16), input(bytes);
  for (Byte& b : key) b = static_cast<Byte>(rng());
  for (Byte& b : iv) b = static_cast<Byte>(rng());
  // Decryption gets these random bytes too. Without padding, any run of whole blocks decrypts to
  // something, so no ciphertext has to be prepared.
  for (Byte& b : input) b = static_cast<Byte>(rng());
  TOwned<TSymmetricAlgorithm> cipher(c.make());
  cipher->SetMode(c.mode);
  cipher->SetKey(key);
  const Integer block = cipher->BufSize();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  TBytes anchorOut(bytes + 64), ownOut(bytes);
  bench::TimePair(
      state, "openssl_ms",
      [&] {
        // The cipher is set without a key first, because the key length must be known before the
        // key is loaded: Blowfish and RC4 default to 16 bytes in OpenSSL, but their cases use 32.
        EVP_CipherInit_ex(ctx.get(), evp.get(), nullptr, nullptr, nullptr, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size()));
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
        // With padding on, decryption would hold back the last block and n would fall short of the
        // buffer size.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        int n = 0;
        EVP_CipherUpdate(ctx.get(), anchorOut.data(), &n, input.data(), static_cast<int>(bytes));
        return n;
      },
      "own_ms",
      [&] {
        // Only the CBC cases have an IV; RC4 is listed as cmECB and skips this. The length is the
        // cipher's own block size, so an 8-byte block uses just the first half of iv.
        if (c.mode == cmCBC) cipher->SetIVRange(iv.data(), 0, block);
        cipher->ResetChain();
        if (encrypt) {
          cipher->EncryptBuffer(input.data(), ownOut.data(), static_cast<Integer>(bytes));
        } else {
          cipher->DecryptBuffer(input.data(), ownOut.data(), static_cast<Integer>(bytes));
        }
        // The own calls give no count, so the buffer size stands in and the check tests that
        // OpenSSL wrote all of it.
        return static_cast<int>(bytes);
      },
      [&](int a, int b) { return a == b && std::memcmp(anchorOut.data(), ownOut.data(), bytes) == 0; },
      "the outputs differ");
  // Throughput relative to OpenSSL's: at least 0.3 is the goal.
  const double own = state.counters["own_ms"];
  // Reads the counters TimePair has filled in, so it must follow that call. Times are inverted to
  // get speed: 2 ms for OpenSSL against 5 ms here gives 0.4.
  state.counters["throughput_ratio"] = own > 0 ? state.counters["openssl_ms"] / own : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK_CAPTURE(BM_Cipher, aes128_cbc_encrypt, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, aes128_cbc_decrypt, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, aes256_cbc_encrypt, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, aes256_cbc_decrypt, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, blowfish_cbc_encrypt, 2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, blowfish_cbc_decrypt, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, des_cbc_encrypt, 3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, des_cbc_decrypt, 3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, tripledes_cbc_encrypt, 4, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, tripledes_cbc_decrypt, 4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, cast128_cbc_encrypt, 5, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cipher, cast128_cbc_decrypt, 5, false)->Unit(benchmark::kMillisecond);
// Encryption only, since RC4 XORs the same key stream in both directions.
BENCHMARK_CAPTURE(BM_Cipher, rc4_stream, 6, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvoy

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
