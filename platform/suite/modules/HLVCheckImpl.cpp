// The check module: told of every successful login, it appends "date time<TAB>user<TAB>flag"
// (and the second text when there is one) to "HLVLogin.log" in the Windows folder.
#include <unistd.h>

#include <cstdint>
#include <type_traits>

#include "platform/os/FileBytes.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/suite/SuiteFiles.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/ModuleExport.h"

namespace halvoy {
namespace {

constexpr std::string_view kModule = "HLVCheckImpl";
constexpr const char* kLoginLog = "HLVLogin.log";

bool AppendLine(const String& path, const String& line) {
  const int fd = OpenPrivateAppend(path);
  if (fd < 0) return false;
  const bool written = WriteAllBytes(fd, line);
  return ::close(fd) == 0 && written;
}

// The log's fields are parted by TAB and its lines by LF: a control byte in a user's text would
// forge a field or a line, so it is written as '?'.
String LogField(const TShortString255& text) {
  String field = text.Str();
  for (char& c : field) {
    if (IsControlByte(c)) c = '?';
  }
  return field;
}

}  // namespace
}  // namespace halvoy

// True when the login was recorded; an empty user ID records nothing.
HALVOY_MODULE_EXPORT halvoy::Byte LOGINCheck(const halvoy::TShortString255* userID,
                                             const halvoy::TShortString255* text, std::int32_t flag) {
  using namespace halvoy;
  return GuardedEntry(kModule, [&]() -> Byte {
    if (userID == nullptr || userID->Length == 0) return 0;
    String line = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now(), LiteralFormatSettings()) + '\t' +
                  LogField(*userID) + '\t' + std::to_string(flag);
    if (text != nullptr && text->Length != 0) line += '\t' + LogField(*text);
    line += '\n';
    const String path = SuiteFilePath(kLoginLog);
    if (AppendLine(path, line)) return 1;
    SuiteLog(kModule, "login not recorded in " + path);
    return 0;
  });
}

static_assert(std::is_same_v<decltype(&LOGINCheck), halvoy::TLOGINCheck>);
