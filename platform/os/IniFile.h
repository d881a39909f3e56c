// INI files read and written as the desktop system's profile functions do, so files that the
// suite's other programs write read the same here: sections and keys match without regard to
// ASCII case (a double-byte character's trail byte is never folded), names and values are
// trimmed of blanks, a value in matching quotes loses them, text stays code page 949 bytes, and
// the first of two sections or keys of one name is the one read and written. Nothing is cached:
// every call reads the file again, and every change is written back at once, keeping every other
// line byte for byte and the file's own line breaks (CR LF for a new file).
#pragma once

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStrings;

// "Unable to write to <file>": the file or its folder cannot be written.
inline constexpr const char* SIniFileWriteError = "Unable to write to %s";
// A name or value that would not read back as written: a line break or zero byte anywhere, a key
// that is empty, holds "=" or begins with "[" or ";".
inline constexpr const char* SIniFileBadEntry =
    "Cannot write [%s] %s to %s: a line break, a zero byte or a key "
    "that is empty, holds \"=\" or begins with \"[\" or \";\"";

HALVOY_EXCEPTION(EIniFileException, Exception)

// The Linux file an INI file name stands for. A name without a folder, or with a relative one,
// lies in the Windows folder (Drives.h), where the system keeps such files; a Windows path with
// a drive letter maps into the drives root; a Linux path starting with "/" stays as it is.
String IniFilePath(const String& fileName);

class TIniFile : public TObject {
  HALVOY_CLASS(TIniFile, TObject)
 public:
  explicit TIniFile(String fileName);

  // The name as given, and the file it stands for.
  const String& FileName() const noexcept { return file_name_; }
  const String& Path() const noexcept { return path_; }

  // The default, less its trailing blanks, when the file, the section or the key is missing or
  // the file cannot be read.
  String ReadString(const String& section, const String& ident, const String& defaultValue) const;
  // A decimal or hexadecimal ("$1F", "0x1F") 32-bit number; anything else gives the default.
  Integer ReadInteger(const String& section, const String& ident, Integer defaultValue) const;
  // The number read as by ReadInteger is true when not 0; text that is no number gives the default.
  bool ReadBool(const String& section, const String& ident, bool defaultValue) const;

  // Creates the file (and the Windows folder) when missing. EIniFileException when the text
  // cannot be written or would not read back (SIniFileBadEntry).
  void WriteString(const String& section, const String& ident, const String& value);
  void WriteInteger(const String& section, const String& ident, Integer value);
  // "1" or "0".
  void WriteBool(const String& section, const String& ident, bool value);

  // strings is cleared and gets the keys of the section, in file order, each once.
  void ReadSection(const String& section, TStrings* strings) const;
  // The section names, in file order, each once.
  void ReadSections(TStrings* strings) const;
  // "key=value" lines with the values ReadString gives.
  void ReadSectionValues(const String& section, TStrings* strings) const;
  // A section exists when it holds at least one key.
  bool SectionExists(const String& section) const;
  bool ValueExists(const String& section, const String& ident) const;

  // Removes every section of that name with all its lines.
  void EraseSection(const String& section);
  // Removes the key's line (the first of its name in the section).
  void DeleteKey(const String& section, const String& ident);
  // Every change is already in the file.
  void UpdateFile() {}

 private:
  String file_name_;
  String path_;
};

}  // namespace halvoy
