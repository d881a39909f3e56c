#include "platform/os/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/os/Drives.h"
#include "platform/os/FileBytes.h"
#include "platform/os/Program.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EIniFileException, Exception)
HALVOY_CLASS_IMPL(TIniFile, TObject)

namespace {

// The blanks the profile functions trim: space, tab, the control characters up to CR, and the
// old end-of-file mark.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1A'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Names compare folded to upper case, letter by letter, never inside a double-byte character.
String NameKey(std::string_view name) { return AnsiUpperCase(String(TrimBlanks(name))); }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class TLineKind { Other, Section, Key };

// One line of the file: its bytes, its line break ("\r\n", "\n" or none at the end), and what
// it is, with its name and value trimmed.
struct TLine {
  std::string text;
  std::string lineBreak;
  TLineKind kind = TLineKind::Other;
  String nameKey;
  String name;
  String value;
};

void Classify(TLine& line, bool first) {
  std::string_view rest = line.text;
  // A file saved with a UTF-8 mark still has its first section.
  if (first && rest.starts_with(kUtf8Mark)) rest.remove_prefix(kUtf8Mark.size());
  rest = TrimBlanks(rest);
  line.kind = TLineKind::Other;
  line.name.clear();
  line.value.clear();
  line.nameKey.clear();
  if (rest.empty() || rest.front() == ';') return;
  if (rest.front() == '[') {
    const std::size_t close = rest.rfind(']');
    // Without its "]" the line is no section header (and, having no "=", no key either).
    if (close != std::string_view::npos) {
      line.kind = TLineKind::Section;
      line.name = TrimBlanks(rest.substr(1, close - 1));
      line.nameKey = NameKey(line.name);
      return;
    }
  }
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(rest.substr(0, equals));
  if (name.empty()) return;
  line.kind = TLineKind::Key;
  line.name = name;
  line.nameKey = NameKey(name);
  line.value = TrimBlanks(rest.substr(equals + 1));
}

// The lines of one file. Sections run from their header to the next header; lines before the
// first header belong to none.
class TIniText {
 public:
  explicit TIniText(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      TLine line;
      const std::size_t end = bytes.find('\n', at);
      if (end == std::string::npos) {
        line.text = bytes.substr(at);
        at = bytes.size();
      } else {
        const bool crlf = end > at && bytes[end - 1] == '\r';
        line.text = bytes.substr(at, end - at - (crlf ? 1 : 0));
        line.lineBreak = crlf ? "\r\n" : "\n";
        at = end + 1;
      }
      lines_.push_back(std::move(line));
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) Classify(lines_[i], i == 0);
    new_line_ = lines_.empty() || lines_.front().lineBreak != "\n" ? "\r\n" : "\n";
  }

  std::string Bytes() const {
    std::string bytes;
    for (const TLine& line : lines_) bytes += line.text + line.lineBreak;
    return bytes;
  }

  // Index of the first header of the section, if any.
  std::optional<std::size_t> FindSection(const String& key) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == TLineKind::Section && lines_[i].nameKey == key) return i;
    }
    return std::nullopt;
  }

  // One past the last line of the section whose header is at header.
  std::size_t SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != TLineKind::Section) ++i;
    return i;
  }

  const TLine* Key(const String& section, const String& ident) const {
    const auto at = FindKey(section, ident);
    return at ? &lines_[*at] : nullptr;
  }

  std::optional<std::size_t> FindKey(const String& section, const String& ident) const {
    const auto header = FindSection(section);
    if (!header) return std::nullopt;
    for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
      if (lines_[i].kind == TLineKind::Key && lines_[i].nameKey == ident) return i;
    }
    return std::nullopt;
  }

  // The keys of the first section of that name, each once.
  std::vector<const TLine*> Keys(const String& section) const {
    std::vector<const TLine*> keys;
    const auto header = FindSection(section);
    if (!header) return keys;
    for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
      const TLine& line = lines_[i];
      if (line.kind != TLineKind::Key) continue;
      bool seen = false;
      for (const TLine* key : keys) seen = seen || key->nameKey == line.nameKey;
      if (!seen) keys.push_back(&line);
    }
    return keys;
  }

  std::vector<const TLine*> Sections() const {
    std::vector<const TLine*> sections;
    for (const TLine& line : lines_) {
      if (line.kind != TLineKind::Section) continue;
      bool seen = false;
      for (const TLine* section : sections) seen = seen || section->nameKey == line.nameKey;
      if (!seen) sections.push_back(&line);
    }
    return sections;
  }

  void Set(const String& section, const String& ident, const String& value) {
    if (const auto at = FindKey(NameKey(section), NameKey(ident))) {
      Replace(*at, lines_[*at].name + "=" + value);
      return;
    }
    const String entry = String(TrimBlanks(ident)) + "=" + value;
    if (const auto header = FindSection(NameKey(section))) {
      // After the section's last line that is not blank, so blank lines keep parting sections.
      std::size_t after = *header;
      for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
        if (!TrimBlanks(lines_[i].text).empty()) after = i;
      }
      Insert(after + 1, entry);
      return;
    }
    Insert(lines_.size(), "[" + String(TrimBlanks(section)) + "]");
    Insert(lines_.size(), entry);
  }

  bool Delete(const String& section, const String& ident) {
    const auto at = FindKey(NameKey(section), NameKey(ident));
    if (!at) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
  }

  bool Erase(const String& section) {
    const String key = NameKey(section);
    bool erased = false;
    while (const auto header = FindSection(key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                   lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*header)));
      erased = true;
    }
    return erased;
  }

 private:
  void Replace(std::size_t index, std::string text) {
    lines_[index].text = std::move(text);
    Classify(lines_[index], index == 0);
  }

  void Insert(std::size_t index, std::string text) {
    // The line before gets a break when the file ended without one.
    if (index > 0 && lines_[index - 1].lineBreak.empty()) lines_[index - 1].lineBreak = new_line_;
    TLine line;
    line.lineBreak = new_line_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
    Replace(index, std::move(text));
  }

  std::vector<TLine> lines_;
  std::string new_line_;
};

// The file's bytes; empty when it is missing, is no plain file or cannot be read.
std::string ReadBytes(const String& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

// The file a write replaces: the file a link names, so the link keeps pointing at it.
std::filesystem::path WriteTarget(const String& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target(path);
  if (fs::is_symlink(target, error)) {
    const fs::path resolved = fs::canonical(target, error);
    if (!error) target = resolved;
  }
  return target;
}

// "<file>.lock" beside the file; the Windows folder is made when missing, as for the file.
int OpenLockFile(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (target.parent_path() == fs::path(WindowsFolder())) fs::create_directories(target.parent_path(), error);
  const std::string lockPath = target.string() + ".lock";
  // Read-only is enough for flock, so writers of other users share the file.
  return ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
}

// Holds "<file>.lock" locked from the read a write starts from to the rename that ends it, so two
// writers (the program and a suite tool, two windows) never lose each other's keys.
class TWriteLock {
 public:
  TWriteLock(const String& path, const std::filesystem::path& target) : file_(OpenLockFile(target)) {
    int locked = -1;
    while (file_.Get() >= 0 && (locked = ::flock(file_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) throw EIniFileException(SIniFileWriteError, {path});
  }

 private:
  TFileDescriptor file_;
};

// The bytes a write starts from. A file that is there but cannot be read is refused: writing
// the new entry alone over it would lose every other line.
std::string BytesToChange(const String& path) {
  std::string bytes;
  struct stat info {};
  if (!ReadFileBytes(path, bytes) && lstat(path.c_str(), &info) == 0) {
    throw EIniFileException(SIniFileWriteError, {path});
  }
  return bytes;
}

// The program's INI file is where the chart program hands a patient over (the chart number, the
// diagnoses): it is written for the user alone, as every file holding patient data.
bool HoldsPatientData(const String& path) { return path == IniFilePath(IniFileName()); }

// Written through a new file beside the target that replaces it, so a failed write leaves the
// old file whole; the file keeps its rights (a private file at most 0600) and, where this user
// may give them, its owner and group.
void Save(const String& path, const std::filesystem::path& target, const std::string& bytes) {
  mode_t mode = 0644;
  struct stat info {};
  const bool existed = stat(target.c_str(), &info) == 0;
  if (existed) mode = info.st_mode & 07777;
  if (HoldsPatientData(path)) mode = existed ? mode & PrivateFileMode : PrivateFileMode;
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw EIniFileException(SIniFileWriteError, {path});
  if (existed) (void)!fchown(fd, info.st_uid, info.st_gid);
  bool written = fchmod(fd, mode) == 0 && WriteAllBytes(fd, bytes);
  written = fsync(fd) == 0 && written;
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    throw EIniFileException(SIniFileWriteError, {path});
  }
}

// One change of the file under its write lock: change edits the text and says whether it changed.
// A change that leaves the file's bytes as they are writes nothing (a start writes its last login
// again, and each write waits for the disk).
template <typename Change>
void ChangeFile(const String& path, Change change) {
  const std::filesystem::path target = WriteTarget(path);
  const TWriteLock lock(path, target);
  const std::string bytes = BytesToChange(path);
  TIniText text(bytes);
  if (!change(text)) return;
  std::string changed = text.Bytes();
  if (changed != bytes) Save(path, target, changed);
}

String Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return String(value);
}

bool HasLineBreakOrZero(const String& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != String::npos;
}

}  // namespace

String IniFilePath(const String& fileName) {
  if (fileName.starts_with('/')) return fileName;
  const String mapped = DrivePath(fileName);
  if (mapped.starts_with('/')) return mapped;
  return WindowsFolder() + "/" + mapped;
}

TIniFile::TIniFile(String fileName) : file_name_(std::move(fileName)), path_(IniFilePath(file_name_)) {}

String TIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
  const TIniText text(ReadBytes(path_));
  const TLine* key = text.Key(NameKey(section), NameKey(ident));
  return key != nullptr ? Unquoted(key->value) : TrimRight(defaultValue);
}

Integer TIniFile::ReadInteger(const String& section, const String& ident, Integer defaultValue) const {
  return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

bool TIniFile::ReadBool(const String& section, const String& ident, bool defaultValue) const {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
  const std::string_view key = TrimBlanks(ident);
  if (HasLineBreakOrZero(section) || HasLineBreakOrZero(ident) || HasLineBreakOrZero(value) || key.empty() ||
      key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') {
    throw EIniFileException(SIniFileBadEntry, {section, ident, path_});
  }
  ChangeFile(path_, [&](TIniText& text) {
    text.Set(section, ident, value);
    return true;
  });
}

void TIniFile::WriteInteger(const String& section, const String& ident, Integer value) {
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::ReadSection(const String& section, TStrings* strings) const {
  const TIniText text(ReadBytes(path_));
  TUpdateScope update(*strings);
  strings->Clear();
  for (const TLine* key : text.Keys(NameKey(section))) strings->Add(key->name);
}

void TIniFile::ReadSections(TStrings* strings) const {
  const TIniText text(ReadBytes(path_));
  TUpdateScope update(*strings);
  strings->Clear();
  for (const TLine* section : text.Sections()) strings->Add(section->name);
}

void TIniFile::ReadSectionValues(const String& section, TStrings* strings) const {
  const TIniText text(ReadBytes(path_));
  TUpdateScope update(*strings);
  strings->Clear();
  for (const TLine* key : text.Keys(NameKey(section))) strings->Add(key->name + "=" + Unquoted(key->value));
}

bool TIniFile::SectionExists(const String& section) const {
  return !TIniText(ReadBytes(path_)).Keys(NameKey(section)).empty();
}

bool TIniFile::ValueExists(const String& section, const String& ident) const {
  return TIniText(ReadBytes(path_)).FindKey(NameKey(section), NameKey(ident)).has_value();
}

void TIniFile::EraseSection(const String& section) {
  ChangeFile(path_, [&](TIniText& text) { return text.Erase(section); });
}

void TIniFile::DeleteKey(const String& section, const String& ident) {
  ChangeFile(path_, [&](TIniText& text) { return text.Delete(section, ident); });
}

}  // namespace halvoy
