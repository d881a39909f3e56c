// The check module: told of every successful login, it appends "date time<TAB>user<TAB>flag"
// (and the second text when there is one) to "HLVLogin.log" in the Windows folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include "platform/suite/SuiteFiles.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/ModuleExport.h"

namespace halvoy {
namespace {

constexpr std::string_view kModule = "HLVCheckImpl";
constexpr const char* kLoginLog = "HLVLogin.log";

String Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool AppendLine(const String& path, const String& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  return ::close(fd) == 0 && done == line.size();
}

}  // namespace
}  // namespace halvoy

// True when the login was recorded; an empty user ID records nothing.
HALVOY_MODULE_EXPORT halvoy::Byte LOGINCheck(const halvoy::TShortString255* userID,
                                             const halvoy::TShortString255* text, std::int32_t flag) {
  using namespace halvoy;
  if (userID == nullptr || userID->Length == 0) return 0;
  String line = Now() + '\t' + userID->Str() + '\t' + std::to_string(flag);
  if (text != nullptr && text->Length != 0) line += '\t' + text->Str();
  line += '\n';
  const String path = SuiteFilePath(kLoginLog);
  if (AppendLine(path, line)) return 1;
  SuiteLog(kModule, "login not recorded in " + path);
  return 0;
}

static_assert(std::is_same_v<decltype(&LOGINCheck), halvoy::TLOGINCheck>);
