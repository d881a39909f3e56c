#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/Program.h"
#include "platform/os/VersionInfo.h"
#include "platform/rtl/CodePage.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

// The record tests/CMakeLists.txt gives this test program.
TEST(VersionInfoTest, TheProgramsOwnRecordAnswersThePartsSelectors) {
  const String exe = ExeFileName();
  // Selectors 1, 7 and -1 give the same version. The text of selector 0 is converted because the
  // literal is UTF-8 while the answer is in the ANSI code page.
  const struct {
    Integer selector;
    std::string expected;
  } cases[] = {
      {0, Utf8ToAnsi("증명서 발급 시험")},
      {1, "5.2.0.2"},  // the later of two entries, trimmed
      {2, "0.0.0.0"},  // not in the record
      {3, "0.0.0.0"},
      {4, "Halvoy"},
      {5, "0.0.0.0"},
      {6, "a \"quoted\" \\ value"},
      {7, "5.2.0.2"},
      {-1, "5.2.0.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetVersionInfoValue(exe, c.selector), c.expected) << c.selector;
  std::vector<std::pair<String, String>> entries;
  ASSERT_TRUE(ReadVersionRecord(exe, entries));
  // Asserted rather than expected, because entries[5] would read outside a shorter vector.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[5], (std::pair<String, String>{"InternalName", "test_os"}));
}

// A small ELF file: the null section, the section names and a record section; change lets a
// case damage any field before the bytes are laid out.
struct TElfFixture {
  Elf64_Ehdr header{};
  Elf64_Shdr sections[3]{};
  // The length is explicit because the text starts with a NUL: from the bare literal the string
  // would be empty. ".shstrtab" starts at offset 1 and "halvoy_version" at 11, the sh_name values
  // used below.
  std::string names = std::string("\0.shstrtab\0halvoy_version\0", 26);
  std::string record = std::string("FileVersion=1.0.0.7\0ProductName=Demo\0", 37);

  TElfFixture() {
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    // The names follow the 64-byte header and the record follows the 26 bytes of names, so the
    // record starts at 90 and the section table at 127. These offsets must match the order in
    // which Bytes() joins the parts.
    sections[1] = {1, SHT_STRTAB, 0, 0, sizeof(Elf64_Ehdr), names.size(), 0, 0, 1, 0};
    sections[2] = {11, SHT_PROGBITS, SHF_ALLOC, 0, sizeof(Elf64_Ehdr) + names.size(), record.size(), 0, 0, 1,
                   0};
    header.e_shoff = sizeof(Elf64_Ehdr) + names.size() + record.size();
  }

  std::string Bytes() const {
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += names + record;
    bytes.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return bytes;
  }
};

TEST(VersionInfoTest, DamagedOrForeignFilesHaveNoRecord) {
  test::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "Module.so";
  const auto version = [&](const std::string& bytes) {
    test::WriteFileBytes(file, bytes);
    return GetVersionInfoValue(file.string(), 1);
  };
  // The undamaged image must answer first; otherwise the damaged cases could pass simply because
  // the fixture is never readable.
  ASSERT_EQ(version(TElfFixture().Bytes()), "1.0.0.7");
  ASSERT_EQ(GetVersionInfoValue(file.string(), 4), "Demo");

  // The wrapping offset is 2^64 - 9: adding the table's 192 bytes gives 183 in 64 bits, which
  // looks as if it were inside the file.
  const struct {
    const char* name;
    std::function<void(TElfFixture&)> damage;
  } cases[] = {
      {"no ELF mark", [](TElfFixture& f) { f.header.e_ident[1] = 'X'; }},
      {"32-bit class", [](TElfFixture& f) { f.header.e_ident[EI_CLASS] = ELFCLASS32; }},
      {"big-endian", [](TElfFixture& f) { f.header.e_ident[EI_DATA] = ELFDATA2MSB; }},
      {"section table past the end", [](TElfFixture& f) { f.header.e_shoff = 1ull << 40; }},
      {"section table offset that wraps", [](TElfFixture& f) { f.header.e_shoff = ~0ull - 8; }},
      {"no section table", [](TElfFixture& f) { f.header.e_shoff = 0; }},
      {"odd section header size", [](TElfFixture& f) { f.header.e_shentsize = 40; }},
      {"more sections than the file holds", [](TElfFixture& f) { f.header.e_shnum = 60000; }},
      {"names section out of range", [](TElfFixture& f) { f.header.e_shstrndx = 7; }},
      {"huge count in section 0",
       [](TElfFixture& f) {
         // In ELF a zero e_shnum puts the real count in sh_size of section 0. Here 2^62 headers of
         // 64 bytes make 2^68, which is 0 in 64 bits.
         f.header.e_shnum = 0;
         f.sections[0].sh_size = 1ull << 62;
       }},
      {"name offset past the names", [](TElfFixture& f) { f.sections[2].sh_name = 1000; }},
      {"name that runs off the names", [](TElfFixture& f) { f.sections[2].sh_name = 20; }},
      {"names section past the end", [](TElfFixture& f) { f.sections[1].sh_offset = 1ull << 50; }},
      {"record past the end", [](TElfFixture& f) { f.sections[2].sh_offset = 1ull << 50; }},
      {"record longer than the file", [](TElfFixture& f) { f.sections[2].sh_size = 1ull << 20; }},
      {"record of another kind", [](TElfFixture& f) { f.sections[2].sh_type = SHT_NOBITS; }},
      {"record without a version",
       [](TElfFixture& f) { f.record = std::string("=x\0ProductName=Demo", 19); }},
  };
  for (const auto& c : cases) {
    TElfFixture fixture;
    c.damage(fixture);
    EXPECT_EQ(version(fixture.Bytes()), "0.0.0.0") << c.name;
  }

  // The image is 64 + 26 + 37 + 192 = 319 bytes and ends with the section table, so each cut, the
  // longest being 315 bytes, loses part of that table.
  const std::string whole = TElfFixture().Bytes();
  for (std::size_t length = 0; length < whole.size(); length += 7) {
    EXPECT_EQ(version(whole.substr(0, length)), "0.0.0.0") << "cut to " << length;
  }
  EXPECT_EQ(version("plain text"), "0.0.0.0");
  EXPECT_EQ(GetVersionInfoValue((folder.Path() / "missing.so").string(), 1), "0.0.0.0");
  EXPECT_EQ(GetVersionInfoValue(folder.Path().string(), 1), "0.0.0.0") << "a folder";
  std::vector<std::pair<String, String>> entries;
  EXPECT_FALSE(ReadVersionRecord("/usr/lib/x86_64-linux-gnu/libz.so.1", entries)) << "built without a record";
}

}  // namespace
}  // namespace halvoy
