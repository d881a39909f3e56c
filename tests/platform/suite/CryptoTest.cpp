#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/suite/SuiteRecords.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/PythonOracle.h"

namespace halvoy {
namespace {

using test::TModule;
using test::TSuiteBed;

// The program's key and IV.
constexpr const char* kKey = "Qm7rTz2Lw9PcXv4HnB8dKs1GyF6jEa3U";
constexpr const char* kIv = "5820417396038251";

class CryptoTest : public ::testing::Test {
 protected:
  TSuiteBed bed_;
  TModule module_{"HLVCrypto.dll"};
  THLVAES256 encrypt_ = module_.Entry<THLVAES256>("HLVEncryptAES256");
  THLVAES256 decrypt_ = module_.Entry<THLVAES256>("HLVDecryptAES256");

  void SetUp() override {
    ASSERT_TRUE(module_.Loaded());
    ASSERT_NE(encrypt_, nullptr);
    ASSERT_NE(decrypt_, nullptr);
  }

  // The result and the output text; the output buffer is exactly as large as the program's, on the
  // heap, so a write past it is caught.
  std::pair<Byte, std::string> Call(THLVAES256 function, const std::string& input, const char* key = kKey,
                                    const char* iv = kIv) {
    std::vector<char> output(kCryptoOutputSize, 'x');
    const Byte result = function(key, iv, input.c_str(), output.data());
    const auto end = std::find(output.begin(), output.end(), '\0');
    EXPECT_NE(end, output.end()) << "output without its terminator";
    return {result, std::string(output.begin(), end)};
  }

  // What the openssl command makes of the bytes with the program's key and IV.
  std::string OpensslCipherText(const std::string& clear) {
    const std::filesystem::path file = bed_.Root() / "clear.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << clear;
    std::string text = test::RunCommand("openssl enc -aes-256-cbc -K " + test::ToHex(kKey) + " -iv " +
                                        test::ToHex(kIv) + " -base64 -A -in " + file.string());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
};

TEST_F(CryptoTest, AgreesWithTheOpensslCommandAndDecryptsBack) {
  const std::string korean = Utf8ToAnsi("주민등록번호 홍길동 850101-1234567");
  const std::string cases[] = {
      "850101-1234567",       "A", "0123456789abcde", "0123456789abcdef", korean, "", std::string(1000, 'k'),
      std::string(1535, 'z'),  // the longest text whose cipher text fills the buffer to the byte
  };
  for (const std::string& clear : cases) {
    SCOPED_TRACE("clear text of " + std::to_string(clear.size()) + " bytes");
    const auto [encrypted, cipher] = Call(encrypt_, clear);
    EXPECT_EQ(encrypted, 1);
    EXPECT_EQ(cipher, OpensslCipherText(clear));
    const auto [decrypted, back] = Call(decrypt_, cipher);
    EXPECT_EQ(decrypted, 1);
    EXPECT_EQ(back, clear);
  }
  EXPECT_EQ(Call(encrypt_, "850101-1234567").second, "lS6xJuKcGv6V4C+VHLGStw==");
  EXPECT_EQ(Call(encrypt_, std::string(1535, 'z')).second.size(), kCryptoOutputSize - 1);
}

TEST_F(CryptoTest, RefusesWhatDoesNotFitOrIsNoKey) {
  const std::string otherKey = "Qm7rTz2Lw9PcXv4HnB8dKs1GyF6jEa3V";
  struct Case {
    const char* what;
    std::string input;
    std::string key;
    std::string iv;
  } const cases[] = {
      {"clear text whose cipher text overflows the buffer", std::string(1536, 'z'), kKey, kIv},
      {"clear text far longer", std::string(5000, 'z'), kKey, kIv},
      {"clear text that is no CP949 text, which could not be decrypted back", "ab\x80", kKey, kIv},
      {"a double-byte character cut at the end", "850101-1234567\xb1", kKey, kIv},
      {"a key of 31 bytes", "850101-1234567", std::string(kKey).substr(1), kIv},
      {"a key of 33 bytes", "850101-1234567", std::string(kKey) + "X", kIv},
      {"an IV of 15 bytes", "850101-1234567", kKey, std::string(kIv).substr(1)},
      {"an empty key", "850101-1234567", "", kIv},
  };
  for (const Case& c : cases) {
    const auto [result, output] = Call(encrypt_, c.input, c.key.c_str(), c.iv.c_str());
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(output, "") << c.what;
  }
  std::vector<char> output(kCryptoOutputSize, 'x');
  EXPECT_EQ(encrypt_(nullptr, kIv, "a", output.data()), 0);
  EXPECT_EQ(output[0], '\0');
  EXPECT_EQ(encrypt_(kKey, kIv, nullptr, output.data()), 0);
  EXPECT_EQ(encrypt_(kKey, kIv, "a", nullptr), 0);
  EXPECT_EQ(decrypt_(kKey, nullptr, "lS6xJuKcGv6V4C+VHLGStw==", output.data()), 0);
}

TEST_F(CryptoTest, DamagedCipherTextOrWrongKeyFailsCleanly) {
  const std::string good = "lS6xJuKcGv6V4C+VHLGStw==";
  struct Case {
    const char* what;
    std::string input;
    const char* key;
  } const cases[] = {
      {"another key", good, "Qm7rTz2Lw9PcXv4HnB8dKs1GyF6jEa3V"},
      {"empty text", "", kKey},
      {"clear text, not cipher text", "850101-1234567", kKey},
      {"a length not a multiple of four", good.substr(0, 23), kKey},
      {"cut to 12 bytes", good.substr(0, 16), kKey},
      {"one block and a half", good + "AAAAAAAA", kKey},
      {"a letter outside the alphabet", "lS6xJuKcGv6V4C-VHLGStw==", kKey},
      {"padding inside", "lS6x=uKcGv6V4C+VHLGStw==", kKey},
      {"three padding letters", "lS6xJuKcGv6V4C+VHLGSt===", kKey},
      {"blanks around it", " " + good + " ", kKey},
      {"a line break in it", "lS6xJuKcGv6V\n4C+VHLGStw==", kKey},
      {"the last block changed", "lS6xJuKcGv6V4C+VHLGStA==", kKey},
      {"far too long", std::string(4000, 'A'), kKey},
  };
  for (const Case& c : cases) {
    const auto [result, output] = Call(decrypt_, c.input, c.key);
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(output, "") << c.what;
  }
}

// The padding is right in each, but the clear text is no text of the program's: a terminated
// output could not carry a zero byte whole, and a byte CP949 lacks or a double-byte character cut
// or undefined is what a wrong key's noise looks like.
TEST_F(CryptoTest, ClearTextThatIsNoCodePageTextIsRefused) {
  const struct {
    const char* what;
    std::string clear;
  } cases[] = {
      {"a zero byte", std::string("ab\0cd", 5)},
      {"the byte 0x80", "ab\x80"},
      {"the byte 0xFF", "\xff"},
      {"a lead byte at the end", "ab\xb1"},
      {"a lead byte before an ASCII byte that is no trail", "\xb1\x30"},
      {"a pair the code page leaves undefined", "\xa2\xf0"},
  };
  for (const auto& c : cases) {
    const auto [result, output] = Call(decrypt_, OpensslCipherText(c.clear));
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(output, "") << c.what;
  }
}

// Without a MAC a wrong key passes the padding check about once in 256 tries; its clear text is
// then noise, which must still not come out as a text.
TEST_F(CryptoTest, ManyWrongKeysNeverDecrypt) {
  const std::string cipher = Call(encrypt_, Utf8ToAnsi("850101-1234567 홍길동")).second;
  std::mt19937 random(52);
  std::uniform_int_distribution<int> letter(0x21, 0x7E);
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string key(32, ' ');
    for (char& c : key) c = static_cast<char>(letter(random));
    if (key == kKey) continue;
    std::vector<char> output(kCryptoOutputSize, 'x');
    accepted += decrypt_(key.c_str(), kIv, cipher.c_str(), output.data());
  }
  EXPECT_EQ(accepted, 0);
}

}  // namespace
}  // namespace halvoy
