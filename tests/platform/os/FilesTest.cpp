/*
 * Checks pattern matching, folder listing and file dates, first on plain strings and then on a
 * small tree built under a temporary drives root. The tree mixes files, a folder and links, and
 * its dates are set through SetLocalDate so that the listed ones can be compared exactly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/os/Files.h"
#include "platform/rtl/DateTime.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

TEST(FilesTest, PatternsMatchAsTheFileSearchDoes) {
  // "*.*" also matches names without a dot, even the empty one, and "HLV2000.*" matches plain
  // "HLV2000". A trailing dot alone has no such rule, so "HLV2000." does not match it.
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"HLVCrypto.so", "*.so", true},
      {"HD432.SO", "*.so", true},
      {"a.so.1", "*.so", false},
      {"x.so", "*", true},
      {"", "*", true},
      {"", "?", false},
      {"abc", "a?c", true},
      {"abc", "a?", false},
      {"abcabd", "*ab?", true},
      {"aXbXc", "a*b*c", true},
      {"aXbX", "a*b*c", false},
      {"readme.txt", "*.so", false},
      {"so", "*.so", false},
      {".so", "*.so", true},
      {"Ostrevin.exe", "OSTREVIN.EXE", true},
      {"README", "*.*", true},
      {"", "*.*", true},
      {"x.so", "*.*", true},
      {"HLV2000", "HLV2000.*", true},
      {"HLV2000.ini", "HLV2000.*", true},
      {"HLV2000ini", "HLV2000.*", false},
      {"HLV2000", "HLV2000.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesFilePattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

// Sets the file's date to a local date and time.
void SetLocalDate(const std::filesystem::path& file, int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime find out whether summer time applies; 0 would shift summer dates
  // by an hour in zones that have it.
  tm.tm_isdst = -1;
  // utimensat takes the access time first and the modification time second.
  const timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(FilesTest, ListsMatchingFilesByNameWithTheirLocalDates) {
  test::DrivesRootScope drives;
  const std::filesystem::path exe = drives.Root() / "C/HLV2000/Exe";
  std::filesystem::create_directories(exe / "Folder.so");
  for (const char* name : {"HLVCrypto.so", "HD432.SO", "readme.txt", "HLVSConst.so"})
    std::ofstream(exe / name) << name;
  // Only the link with a target is listed. Folder.so and Dangling.so match the pattern too but are
  // left out, which makes four entries.
  std::filesystem::create_symlink(exe / "HLVCrypto.so", exe / "Linked.so");
  std::filesystem::create_symlink(exe / "missing.so", exe / "Dangling.so");
  SetLocalDate(exe / "HLVCrypto.so", 2024, 3, 5, 14, 30, 15);
  SetLocalDate(exe / "HD432.SO", 2023, 12, 31, 23, 59, 59);

  const std::vector<TFileEntry> files = ListFiles("C:\\HLV2000\\Exe", "*.so");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Name, "HD432.SO");
  EXPECT_EQ(files[1].Name, "HLVCrypto.so");
  EXPECT_EQ(files[2].Name, "HLVSConst.so");
  EXPECT_EQ(files[3].Name, "Linked.so");
  // Both dates have odd seconds, 59 and 15, so rounding to two seconds would fail here.
  EXPECT_EQ(files[0].Modified, EncodeDateTime(2023, 12, 31, 23, 59, 59, 0));
  EXPECT_EQ(files[1].Modified, EncodeDateTime(2024, 3, 5, 14, 30, 15, 0));
  EXPECT_EQ(files[3].Modified, files[1].Modified) << "a link has its file's date";

  TDateTime date = 0;
  ASSERT_TRUE(GetFileDate("C:\\HLV2000\\Exe\\HLVCrypto.so", date));
  EXPECT_EQ(date, files[1].Modified);
  EXPECT_FALSE(GetFileDate("C:\\HLV2000\\Exe\\missing.so", date));
  std::vector<std::string> modules;
  for (const TFileEntry& file : ListFiles("C:\\HLV2000\\Exe", "*.DLL")) modules.push_back(file.Name);
  EXPECT_EQ(modules, (std::vector<std::string>{"HD432.SO", "HLVCrypto.so", "HLVSConst.so", "Linked.so"}))
      << "modules listed by their Windows names";
  // The four modules and readme.txt; the folder and the dangling link stay out here as well.
  EXPECT_EQ(ListFiles("C:\\HLV2000\\Exe", "*.*").size(), 5u) << "every file";
  EXPECT_TRUE(ListFiles("C:\\HLV2000\\Tool", "*.so").empty()) << "a missing folder lists nothing";
  EXPECT_TRUE(ListFiles((exe / "Folder.so").string(), "*.so").empty()) << "a folder without modules";
}

}  // namespace
}  // namespace halvoy
