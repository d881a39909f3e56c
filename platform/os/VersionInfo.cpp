#include "platform/os/VersionInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/Drives.h"
#include "platform/os/FileBytes.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

constexpr const char* kSectionName = "halvoy_version";
// A record is a few hundred bytes; anything near this is no record of ours.
constexpr UInt64 kMaxRecord = 64 * 1024;
constexpr UInt64 kMaxSections = 1 << 16;

// Reads of one open file that never go past its end.
class TFileReader {
 public:
  explicit TFileReader(const String& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
      size_ = static_cast<UInt64>(info.st_size);
  }
  ~TFileReader() {
    if (fd_ >= 0) close(fd_);
  }
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  bool Fits(UInt64 offset, UInt64 length) const { return offset <= size_ && length <= size_ - offset; }

  bool Read(UInt64 offset, UInt64 length, void* into) const {
    if (!Fits(offset, length)) return false;
    auto* at = static_cast<char*>(into);
    while (length > 0) {
      const ssize_t n = pread(fd_, at, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      offset += static_cast<UInt64>(n);
      length -= static_cast<UInt64>(n);
    }
    return true;
  }

 private:
  int fd_;
  UInt64 size_ = 0;
};

// The bytes of the record section of a 64-bit little-endian ELF file.
bool ReadRecordSection(const TFileReader& file, std::string& record) {
  Elf64_Ehdr header{};
  if (!file.Read(0, sizeof header, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0) {
    return false;
  }
  const auto section = [&](UInt64 index, Elf64_Shdr& into) {
    return file.Read(header.e_shoff + index * sizeof(Elf64_Shdr), sizeof into, &into);
  };
  // Counts too large for the header are kept in section 0.
  Elf64_Shdr first{};
  if (!section(0, first)) return false;
  const UInt64 count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  const UInt64 namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  Elf64_Shdr names{};
  // The whole table must lie in the file, or its count is damage.
  if (count > kMaxSections || !file.Fits(header.e_shoff, count * sizeof(Elf64_Shdr)) || namesIndex >= count ||
      !section(namesIndex, names)) {
    return false;
  }
  const std::size_t nameLength = std::strlen(kSectionName) + 1;
  char name[32] = {};
  for (UInt64 i = 1; i < count; ++i) {
    Elf64_Shdr candidate{};
    if (!section(i, candidate)) return false;
    if (candidate.sh_name >= names.sh_size || names.sh_size - candidate.sh_name < nameLength ||
        !file.Read(names.sh_offset + candidate.sh_name, nameLength, name) ||
        std::memcmp(name, kSectionName, nameLength) != 0) {
      continue;
    }
    if (candidate.sh_type != SHT_PROGBITS || candidate.sh_size > kMaxRecord) return false;
    record.resize(candidate.sh_size);
    return file.Read(candidate.sh_offset, candidate.sh_size, record.data());
  }
  return false;
}

}  // namespace

bool ReadVersionRecord(const String& fileName, std::vector<std::pair<String, String>>& entries) {
  entries.clear();
  std::string record;
  if (!ReadRecordSection(TFileReader(DrivePath(fileName)), record)) return false;
  for (const std::string& entry : SplitAtZeros(record)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;  // the closing empty text, or damage
    entries.emplace_back(entry.substr(0, equals), Utf8ToAnsi(entry.substr(equals + 1)));
  }
  return true;
}

String GetVersionInfoValue(const String& fileName, Integer selector) {
  static constexpr const char* kSelected[] = {"FileDescription",  "FileVersion", "LegalCopyright",
                                              "OriginalFileName", "ProductName", "ProductVersion",
                                              "Comments"};
  const char* selected = selector >= 0 && selector < 7 ? kSelected[selector] : "FileVersion";
  String result = "0.0.0.0";
  std::vector<std::pair<String, String>> entries;
  if (!ReadVersionRecord(fileName, entries)) return result;
  // A later entry of the name wins, as a later translation of a version resource does.
  for (const auto& [name, value] : entries) {
    if (SameText(name, selected)) result = Trim(value);
  }
  return result;
}

}  // namespace halvoy
