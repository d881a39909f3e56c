// Files other programs leave behind reach these readers: INI files and the version records of
// modules. Whatever their bytes, no reader may crash, and a write must read back and leave the
// other entries as they were.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/os/IniFile.h"
#include "platform/os/VersionInfo.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/support/LibraryScope.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Os> libraries;
  char folder[] = "/tmp/halvoy-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  g_file = std::string(folder) + "/fuzz.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  std::ofstream(g_file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  GetVersionInfoValue(g_file, 1);

  TIniFile ini(g_file);
  TOwned<TStringList> sections(Create<TStringList>());
  TOwned<TStringList> keys(Create<TStringList>());
  ini.ReadSections(sections.get());
  // Every value as it reads before the write.
  TOwned<TStringList> before(Create<TStringList>());
  for (Integer i = 0; i < sections->Count(); ++i) {
    ini.ReadSectionValues(sections->Strings(i), keys.get());
    for (Integer k = 0; k < keys->Count(); ++k) before->Add(sections->Strings(i) + "\n" + keys->Strings(k));
  }
  const String section = sections->Count() > 0 ? sections->Strings(0) : String("New");
  // A section name with a carriage return or a zero byte inside is read, but refused for writing.
  if (section.find_first_of(std::string("\r\0", 2)) != String::npos) return 0;
  ini.WriteString(section, "FuzzKey", "value");
  if (ini.ReadString(section, "FuzzKey", "") != "value") abort();
  for (Integer i = 0; i < before->Count(); ++i) {
    const String& entry = before->Strings(i);
    const std::size_t split = entry.find('\n');
    const String name = entry.substr(split + 1, entry.find('=', split) - split - 1);
    const String value = entry.substr(entry.find('=', split) + 1);
    if (SameText(name, "FuzzKey")) continue;
    if (ini.ReadString(entry.substr(0, split), name, "\x01") != value) abort();
  }
  return 0;
}
