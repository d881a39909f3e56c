// The constants module: the database credentials of the two connection slots, read from
// "HLVSConst.cred" in the Windows folder and handed out scrambled, as the program's descrambler
// expects.
#include <cstdint>
#include <map>
#include <type_traits>

#include "platform/rtl/StrUtils.h"
#include "platform/suite/SuiteFiles.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/ModuleExport.h"

namespace halvoy {
namespace {

constexpr std::string_view kModule = "HLVSConst";
constexpr const char* kCredentialFile = "HLVSConst.cred";
// Three digits a byte in a 255-character short string.
constexpr std::size_t kMaxClearBytes = sizeof(TShortString255::Data) / 3;

// The inverse of the program's descrambler: each byte is XORed with the key's high byte, and the
// key then moves on with the scrambled byte.
String Scramble(const String& clear) {
  std::uint32_t key = kDescramblerKey & 0xFFFF;
  String text;
  for (const char ch : clear) {
    const Byte scrambled = static_cast<Byte>(static_cast<Byte>(ch) ^ (key >> 8));
    char group[4];
    group[0] = static_cast<char>('0' + scrambled / 100);
    group[1] = static_cast<char>('0' + scrambled / 10 % 10);
    group[2] = static_cast<char>('0' + scrambled % 10);
    group[3] = '\0';
    text += group;
    key = ((key + scrambled) * 5196 + 34257) & 0xFFFF;
  }
  return text;
}

bool IsCredentialKey(const String& key) {
  for (const char* known : {"SLOT0.USER", "SLOT0.PASSWORD", "SLOT1.USER", "SLOT1.PASSWORD"}) {
    if (key == known) return true;
  }
  return false;
}

// "SLOTn.USER=..." and "SLOTn.PASSWORD=..." lines by upper-case key; blank lines and lines that
// begin with '#' are skipped. False with the reason for a line of another shape or another key.
bool ParseCredentials(const std::vector<String>& lines, std::map<String, String>& values, String& error) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const String& line = lines[i];
    if (Trim(line).empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    const String key = equals == String::npos ? String() : UpperCase(Trim(line.substr(0, equals)));
    if (key.empty()) {
      error = "line " + std::to_string(i + 1) + " is not KEY=VALUE";
      return false;
    }
    // A misspelt key would leave its slot's text empty without a word.
    if (!IsCredentialKey(key)) {
      error = "line " + std::to_string(i + 1) + " names " + key + ", not SLOT0 or SLOT1 .USER or .PASSWORD";
      return false;
    }
    String value;
    if (!Utf8ToAnsiExact(line.substr(equals + 1), value)) {
      error = "line " + std::to_string(i + 1) + " holds text that is not UTF-8 or not Korean/ASCII";
      return false;
    }
    if (value.size() > kMaxClearBytes) {
      error = "the value of " + key + " is longer than " + std::to_string(kMaxClearBytes) + " bytes";
      return false;
    }
    values[key] = std::move(value);
  }
  return true;
}

}  // namespace
}  // namespace halvoy

// Fills slots 0 to highIndex; a slot the file does not name gets empty texts. A file that others may
// read, of another owner or damaged fills nothing.
HALVOY_MODULE_EXPORT void GetALLDBConstData(halvoy::TDbCredentialSlot* slots, std::int32_t highIndex) {
  using namespace halvoy;
  GuardedEntry(kModule, [&] {
    if (slots == nullptr || highIndex < 0) return;
    const String path = SuiteFilePath(kCredentialFile);
    std::vector<String> lines;
    std::map<String, String> values;
    String error;
    if (!ReadOwnerOnlyFile(path, lines, error) || !ParseCredentials(lines, values, error)) {
      if (error.find(path) == String::npos) error = path + ": " + error;
      SuiteLog(kModule, "credentials not handed out: " + error);
      return;
    }
    for (std::int32_t index = 0; index <= highIndex; ++index) {
      const String slot = "SLOT" + std::to_string(index);
      slots[index].User.Assign(Scramble(values[slot + ".USER"]));
      slots[index].Password.Assign(Scramble(values[slot + ".PASSWORD"]));
    }
  });
}

static_assert(std::is_same_v<decltype(&GetALLDBConstData), halvoy::TGetALLDBConstData>);
