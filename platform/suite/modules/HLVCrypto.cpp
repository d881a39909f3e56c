// The crypto module: AES-256-CBC with PKCS#7 padding over OpenSSL. The key is the 32 bytes of the
// key text, the IV the 16 bytes of the IV text; cipher text travels as base64 (standard alphabet,
// '=' padding, one line), so it survives as a database text. Every failure leaves an empty output
// and returns false; nothing is ever written past the 2049-byte buffer.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/ModuleExport.h"

namespace halvoy {
namespace {

constexpr std::string_view kModule = "HLVCrypto";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kMaxOutput = kCryptoOutputSize - 1;
// The longest base64 text that fits the output: whole groups of four.
constexpr std::size_t kMaxBase64 = kMaxOutput / 4 * 4;
// Cipher text whose base64 form fits, and the clear text whose padded cipher text does.
constexpr std::size_t kMaxCipher = kMaxBase64 / 4 * 3 / kBlockSize * kBlockSize;
constexpr std::size_t kMaxClear = kMaxCipher - 1;

struct TCipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

// A buffer of secret bytes, wiped before it is freed.
class TSecretBytes {
 public:
  explicit TSecretBytes(std::size_t size) : bytes_(size) {}
  TSecretBytes(const TSecretBytes&) = delete;
  TSecretBytes& operator=(const TSecretBytes&) = delete;
  ~TSecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  unsigned char* Data() { return bytes_.data(); }

 private:
  std::vector<unsigned char> bytes_;
};

bool ValidParameters(const char* key, const char* iv, const char* input, const char* output) {
  return key != nullptr && iv != nullptr && input != nullptr && output != nullptr &&
         std::strlen(key) == kKeySize && std::strlen(iv) == kIvSize;
}

// Runs the cipher over input into out (room for input plus one block); the bytes written, or -1.
int RunCipher(bool encrypt, const char* key, const char* iv, const unsigned char* input, std::size_t length,
              unsigned char* out) {
  TCipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return -1;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key);
  const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv);
  int written = 0;
  int last = 0;
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(context.get(), out, &written, input, static_cast<int>(length)) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + written, &last) != 1) {
    return -1;
  }
  return written + last;
}

bool IsBase64Letter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
         ch == '/';
}

// The number of '=' at the end of a well-formed base64 text, or -1 for any other text.
int Base64Padding(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return -1;
  int padding = 0;
  if (text.back() == '=') ++padding;
  if (padding == 1 && text[text.size() - 2] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - static_cast<std::size_t>(padding); ++i) {
    if (!IsBase64Letter(text[i])) return -1;
  }
  return padding;
}

// True when the code page reads the bytes back as they are: every double-byte character whole
// and defined, no byte the code page lacks.
bool IsCodePageText(std::string_view bytes) {
  String back;
  std::size_t unmapped = 0;
  const bool exact = WideToMultiByteExact(CP_ACP, AnsiToWide(bytes), back, unmapped) && back == bytes;
  OPENSSL_cleanse(back.data(), back.size());
  return exact;
}

bool Encrypt(const char* key, const char* iv, const char* input, char* output) {
  const std::size_t length = std::strlen(input);
  // Decryption takes back only CP949 text; cipher text of other bytes could never be read again.
  if (length > kMaxClear || !IsCodePageText(std::string_view(input, length))) return false;
  unsigned char cipher[kMaxCipher];
  const int cipherLength =
      RunCipher(true, key, iv, reinterpret_cast<const unsigned char*>(input), length, cipher);
  if (cipherLength <= 0) return false;
  // The encoder writes the text and its terminator; kMaxCipher keeps both inside the buffer.
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(output), cipher, cipherLength);
  return true;
}

bool Decrypt(const char* key, const char* iv, const char* input, char* output) {
  const std::string_view text(input, strnlen(input, kMaxBase64 + 1));
  if (text.size() > kMaxBase64) return false;
  const int padding = Base64Padding(text);
  if (padding < 0) return false;
  unsigned char cipher[kMaxBase64 / 4 * 3];
  const int decoded = EVP_DecodeBlock(cipher, reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0) return false;
  const std::size_t cipherLength = static_cast<std::size_t>(decoded - padding);
  if (cipherLength == 0 || cipherLength % kBlockSize != 0) return false;
  TSecretBytes clear(cipherLength + kBlockSize);
  const int clearLength = RunCipher(false, key, iv, cipher, cipherLength, clear.Data());
  // A wrong key mostly fails the padding check. About one in 256 passes it; its clear text is
  // then noise, which a zero byte or bytes that are no CP949 text give away in all but a few.
  if (clearLength < 0 || static_cast<std::size_t>(clearLength) > kMaxOutput ||
      std::memchr(clear.Data(), 0, static_cast<std::size_t>(clearLength)) != nullptr ||
      !IsCodePageText(std::string_view(reinterpret_cast<const char*>(clear.Data()),
                                       static_cast<std::size_t>(clearLength)))) {
    return false;
  }
  std::memcpy(output, clear.Data(), static_cast<std::size_t>(clearLength));
  output[clearLength] = '\0';
  return true;
}

Byte Run(bool encrypt, const char* key, const char* iv, const char* input, char* output) {
  if (output != nullptr) output[0] = '\0';
  if (!ValidParameters(key, iv, input, output)) return 0;
  const bool done = encrypt ? Encrypt(key, iv, input, output) : Decrypt(key, iv, input, output);
  if (!done) output[0] = '\0';
  return done ? 1 : 0;
}

}  // namespace
}  // namespace halvoy

HALVOY_MODULE_EXPORT halvoy::Byte HLVEncryptAES256(const char* key, const char* iv, const char* input,
                                                   char* output) {
  return halvoy::GuardedEntry(halvoy::kModule, [&] { return halvoy::Run(true, key, iv, input, output); });
}

HALVOY_MODULE_EXPORT halvoy::Byte HLVDecryptAES256(const char* key, const char* iv, const char* input,
                                                   char* output) {
  return halvoy::GuardedEntry(halvoy::kModule, [&] { return halvoy::Run(false, key, iv, input, output); });
}

static_assert(std::is_same_v<decltype(&HLVEncryptAES256), halvoy::THLVAES256>);
static_assert(std::is_same_v<decltype(&HLVDecryptAES256), halvoy::THLVAES256>);
