/*
 * Turns column text into the crypto module's cipher text and back, and lets data grids show the
 * clear text. Both directions go through Call, which fetches the named function from the module
 * and gives it a zeroed output buffer. ColumnPlainText decides from the database kind, the length
 * and the column name whether a value needs decrypting, and InstallGridDecryption hooks it into
 * the grids. The module handle and the said-once flag share one static record, which
 * FreeCryptoModule resets.
 */
#include "app/foundation/db/ColumnCrypto.h"

#include <array>
#include <vector>

#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/SuiteModule.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

namespace {

constexpr const char* kCryptoModule = "HLVCrypto.dll";
constexpr const char* SCryptoLoadFailed = "HLVCrypto DLL \xB7\xCE\xB5\xE5 \xBD\xC7\xC6\xD0";
constexpr const char* kKey = "Qm7rTz2Lw9PcXv4HnB8dKs1GyF6jEa3U";
constexpr const char* kIv = "5820417396038251";
// Cipher text is never this short: a value of an encrypted column up to this length is clear text.
constexpr std::size_t kLongestClearValue = 20;

// The size must match the list: with fewer names the rest would be null pointers, which
// IsEncryptedColumn would hand to SameText.
constexpr std::array<const char*, 13> kEncryptedColumnNames = {
    "ANEREGI",    "EREGI",   "FREGI",    "PATPREGI",           "PREGI",
    "PREGI1",     "RADREGI", "REGINUM",  "REGISTRATIONNUMBER", "SOCIALNUM",
    "REPORTJSON", "BPREGI",  "HLV_PREGI"};

struct TCryptoModule {
  HMODULE Handle = nullptr;
  // The missing module was reported; a grid asks for every cell, so it is said once.
  bool Reported = false;
};

TCryptoModule& Crypto() {
  static TCryptoModule module;
  return module;
}

// The module's function, loading the module on first use.
THLVAES256 CryptoFunction(const char* name) {
  TCryptoModule& crypto = Crypto();
  if (crypto.Handle == nullptr) crypto.Handle = LoadSuiteModule(kCryptoModule);
  if (crypto.Handle == nullptr) {
    if (!crypto.Reported) {
      crypto.Reported = true;
      ShowMessageBox(SCryptoLoadFailed, mtInformation, TMsgDlgButtons{mbOK});
    }
    return nullptr;
  }
  // A module without this function gives nullptr and no message; Call turns that into empty text.
  return reinterpret_cast<THLVAES256>(GetProcAddress(crypto.Handle, name));
}

String Call(const char* name, const String& text) {
  const THLVAES256 function = CryptoFunction(name);
  if (function == nullptr) return {};
  std::vector<char> output(kCryptoOutputSize, '\0');
  if (function(kKey, kIv, text.c_str(), output.data()) == 0) return {};
  // The last byte is forced to zero so that reading the buffer as a C string ends inside it.
  output.back() = '\0';
  return Trim(String(output.data()));
}

}  // namespace

String EncryptText(const String& text) { return Call("HLVEncryptAES256", text); }

String DecryptText(const String& text) { return Call("HLVDecryptAES256", text); }

bool IsEncryptedColumn(const String& fieldName) {
  for (const char* name : kEncryptedColumnNames)
    if (SameText(fieldName, name)) return true;
  return false;
}

String ColumnPlainText(const String& fieldName, const String& stored) {
  // A REGINUM value of 20 characters comes back as stored, one of 21 is decrypted; if that fails,
  // the reader sees empty text, not the cipher text.
  if (DbmsKind() != kPostgreSql || stored.size() <= kLongestClearValue || !IsEncryptedColumn(fieldName))
    return stored;
  return DecryptText(stored);
}

void InstallGridDecryption() {
  SetGridFieldText(
      [](const TField& field, const String& text) { return ColumnPlainText(field.FieldName(), text); });
}

void FreeCryptoModule() {
  TCryptoModule& crypto = Crypto();
  if (crypto.Handle != nullptr) FreeLibrary(crypto.Handle);
  crypto = {};
}

}  // namespace halvoy
