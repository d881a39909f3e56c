/*
 * Checks TIniFile against real files, comparing the values it reads and the exact bytes it leaves.
 * The tests on the fixture put raw content into a temporary folder, open a TIniFile on it, act
 * through that object and then look at the file itself by bytes, inode or mode. The path tests
 * work under a temporary drives root instead, where bare names and drive letters are resolved.
 * Together they pin down the rules for lookups, which ignore case and take the first match, and
 * for writes, which alter one entry and leave the other bytes alone.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::FileBytes;
using test::RaisedMessage;
using test::TempFolder;
using test::WriteFileBytes;

std::string Cp(const char* utf8) { return Utf8ToAnsi(utf8); }

// Section and key name the same entry, as the file's readers compare them.
bool NameKeyEquals(const std::pair<std::string, std::string>& a,
                   const std::pair<std::string, std::string>& b) {
  // The folding has to treat a double-byte character as a unit. Done byte by byte it would turn
  // \x81\x61 into \x81\x41 and make two different keys equal.
  return AnsiUpperCase(a.first) == AnsiUpperCase(b.first) &&
         AnsiUpperCase(a.second) == AnsiUpperCase(b.second);
}

// Copies the list into a vector, so one EXPECT_EQ compares content, order and length and prints
// both sides on failure.
std::vector<std::string> Lines(const TStrings& strings) {
  std::vector<std::string> lines;
  for (Integer i = 0; i < strings.Count(); ++i) lines.push_back(strings.Strings(i));
  return lines;
}

// A file as the suite's programs leave them: CR LF, blanks around names and values, quotes, a
// repeated key and a repeated section, Korean names, and a last section in LF without a last break.
std::string SampleFile() {
  // Order matters in this text: PGPort stands before pgport, and the second [connection config]
  // comes after the first, so the tests can tell that the first one wins. Adding, moving or
  // renaming an entry also changes the lists expected by ListsSectionsAndKeysOnceEach.
  return "; written by the chart program\r\n"
         "orphan=before any section\r\n"
         "[Connection Config]\r\n"
         "DBMSKind = PostgreSQL \r\n"
         "PGPort=5432\r\n"
         "Quoted=\"  spaced  \"\r\n"
         "Single='x'\r\n"
         "Lone=\"\r\n"
         "Mixed='x\"\r\n"
         "Empty=\r\n"
         "Hex=0x1F\r\n"
         "Dollar=$10\r\n"
         "Neg= -12 \r\n"
         "Junk=12abc\r\n"
         "Big=4294967296\r\n"
         "Zero=0\r\n"
         "Two=2\r\n"
         "Word=true\r\n"
         "pgport=9999\r\n"
         "Eq=a=b\r\n"
         ";Commented=1\r\n"
         "no equals sign\r\n"
         "\r\n"
         "  [ LOGIN ID ]  \r\n"
         "LOGIN=user01\r\n"
         "[" +
         Cp("환자") + "]\r\n" + Cp("이름") + "=" + Cp("홍길동") +
         "\r\n"
         "\x81\x41=upper trail\r\n"
         "\x81\x61=lower trail\r\n"
         "[connection config]\r\n"
         "Later=hidden\r\n"
         "[DISEASE]\n"
         "COUNT=2";
}

class IniFileTest : public testing::Test {
 protected:
  // Only builds a path and creates nothing, so a test can also name a file that must not exist.
  std::filesystem::path File(const char* name = "test.ini") const { return folder_.Path() / name; }
  TempFolder folder_;
};

TEST_F(IniFileTest, ReadsAsTheProfileFunctionsDo) {
  WriteFileBytes(File(), SampleFile());
  const TIniFile ini(File().string());
  const char* cc = "Connection Config";
  // A key that is present but empty gives "" and not the default, while a default that is used
  // loses its trailing blanks. One pair of like quotes is taken off and the blanks inside it stay;
  // a lone or mixed quote is part of the value.
  const struct {
    std::string section, key, defaultValue, expected;
  } cases[] = {
      {cc, "DBMSKind", "SYBASE", "PostgreSQL"},
      {"CONNECTION CONFIG", "dbmskind", "SYBASE", "PostgreSQL"},
      {" Connection Config ", " DBMSKind ", "", "PostgreSQL"},
      {cc, "PGPort", "", "5432"},  // the first of two keys
      {cc, "Quoted", "", "  spaced  "},
      {cc, "Single", "", "x"},
      {cc, "Lone", "", "\""},
      {cc, "Mixed", "", "'x\""},
      {cc, "Empty", "ERROR", ""},
      {cc, "Eq", "", "a=b"},
      {cc, "Missing", "ERROR", "ERROR"},
      {cc, "Missing", "kept  ", "kept"},
      {cc, ";Commented", "none", "none"},
      {cc, "no equals sign", "none", "none"},
      {cc, "Later", "none", "none"},  // in the second section of that name
      {"", "orphan", "none", "none"},
      {"No Such Section", "DBMSKind", "SYBASE", "SYBASE"},
      {"LOGIN ID", "LOGIN", "", "user01"},
      {"login id", "Login", "", "user01"},
      {Cp("환자"), Cp("이름"), "", Cp("홍길동")},
      {Cp("환자"), "\x81\x41", "", "upper trail"},
      {Cp("환자"), "\x81\x61", "", "lower trail"},  // a trail byte is no letter to fold
      {"DISEASE", "COUNT", "", "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.defaultValue), c.expected)
        << "[" << c.section << "] " << c.key;
  }

  // Hex is accepted as 0x1F (31) and as $10 (16). Text that is only partly a number gives the
  // default, so 12abc yields 7 and not 12. 4294967296 is 2 to the power 32: cut to 32 bits it
  // would read as 0, but the default is expected.
  const struct {
    const char* key;
    Integer defaultValue, expected;
  } numbers[] = {
      {"PGPort", 0, 5432}, {"Hex", 0, 31},  {"Dollar", 0, 16}, {"Neg", 0, -12},      {"Junk", 7, 7},
      {"Big", 7, 7},       {"Empty", 7, 7}, {"Missing", 7, 7}, {"DBMSKind", -1, -1},
  };
  for (const auto& c : numbers) EXPECT_EQ(ini.ReadInteger(cc, c.key, c.defaultValue), c.expected) << c.key;

  // Any number other than 0 counts as true, -12 included. The text "true" is no number, so it
  // gives the default, which is why Word is tried with both defaults.
  const struct {
    const char* key;
    bool defaultValue, expected;
  } flags[] = {
      {"Zero", true, false},  {"Two", false, true}, {"Neg", false, true},
      {"Word", false, false}, {"Word", true, true}, {"Missing", true, true},
  };
  for (const auto& c : flags) EXPECT_EQ(ini.ReadBool(cc, c.key, c.defaultValue), c.expected) << c.key;
}

TEST_F(IniFileTest, ListsSectionsAndKeysOnceEach) {
  WriteFileBytes(File(), SampleFile());
  const TIniFile ini(File().string());
  TOwned<TStringList> list(Create<TStringList>());
  // Sixteen names are expected. pgport repeats PGPort, the comment and the line without "=" are no
  // keys, and Later belongs to the second section of that name.
  ini.ReadSection("connection config", list.get());
  EXPECT_EQ(Lines(*list),
            (std::vector<std::string>{"DBMSKind", "PGPort", "Quoted", "Single", "Lone", "Mixed", "Empty",
                                      "Hex", "Dollar", "Neg", "Junk", "Big", "Zero", "Two", "Word", "Eq"}));
  // The same list object serves all these calls, so each one has to replace what the previous call
  // left. The sample has five headers but gives four names, since [connection config] repeats the
  // first.
  ini.ReadSections(list.get());
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"Connection Config", "LOGIN ID", Cp("환자"), "DISEASE"}));
  ini.ReadSectionValues("Login ID", list.get());
  EXPECT_EQ(Lines(*list), std::vector<std::string>{"LOGIN=user01"});
  ini.ReadSection("No Such Section", list.get());
  // The list still held LOGIN=user01 before this call, so a count of 0 shows that an unknown
  // section clears it.
  EXPECT_EQ(list->Count(), 0);

  EXPECT_TRUE(ini.SectionExists("disease"));
  EXPECT_FALSE(ini.SectionExists("No Such Section"));
  EXPECT_TRUE(ini.ValueExists("DISEASE", "count"));
  // Existence depends on the key alone; its value here is empty.
  EXPECT_TRUE(ini.ValueExists("Connection Config", "Empty"));
  EXPECT_FALSE(ini.ValueExists("DISEASE", "CODE0"));
}

TEST_F(IniFileTest, AMissingOrUnreadableFileReadsAsEmpty) {
  const TIniFile missing(File("missing.ini").string());
  EXPECT_EQ(missing.ReadString("A", "k", "ERROR"), "ERROR");
  EXPECT_EQ(missing.ReadInteger("A", "k", 3), 3);
  EXPECT_FALSE(missing.SectionExists("A"));
  // A folder exists under the name but has no text to read, and it has to behave like a missing
  // file.
  std::filesystem::create_directory(File("folder.ini"));
  EXPECT_EQ(TIniFile(File("folder.ini").string()).ReadString("A", "k", "ERROR"), "ERROR");
}

TEST_F(IniFileTest, WritesChangeOneLineAndKeepTheRest) {
  // An empty before text means that no file exists when the change runs.
  const struct {
    const char* name;
    std::string before;
    std::function<void(TIniFile&)> change;
    std::string after;
  } cases[] = {
      {"a new file is CR LF", "", [](TIniFile& ini) { ini.WriteString("LOGIN ID", "LOGIN", "user01"); },
       "[LOGIN ID]\r\nLOGIN=user01\r\n"},
      {"an existing key keeps its name", "[Sec]\r\n  Key = old  \r\n",
       [](TIniFile& ini) { ini.WriteString("SEC", "KEY", "new"); }, "[Sec]\r\nKey=new\r\n"},
      {"a new key follows the section's last line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n",
       [](TIniFile& ini) { ini.WriteString("a", "z", "3"); }, "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"a new section goes last", "[A]\r\nx=1\r\n", [](TIniFile& ini) { ini.WriteString("B", "k", "v"); },
       "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"an LF file stays LF", "[A]\nx=1\n", [](TIniFile& ini) { ini.WriteString("B", "k", "v"); },
       "[A]\nx=1\n[B]\nk=v\n"},
      {"a missing last break is added", "[A]\r\nx=1", [](TIniFile& ini) { ini.WriteString("A", "y", "2"); },
       "[A]\r\nx=1\r\ny=2\r\n"},
      {"other lines stay byte for byte", "; note\r\n[A]\r\n  x = 1  \r\njunk line\r\n",
       [](TIniFile& ini) { ini.WriteString("A", "y", "2"); },
       "; note\r\n[A]\r\n  x = 1  \r\njunk line\r\ny=2\r\n"},
      {"the first of two keys changes", "[A]\r\nk=1\r\nk=2\r\n",
       [](TIniFile& ini) { ini.WriteString("A", "K", "9"); }, "[A]\r\nk=9\r\nk=2\r\n"},
      {"the first of two sections gets the key", "[A]\r\nx=1\r\n[a]\r\ny=2\r\n",
       [](TIniFile& ini) { ini.WriteString("A", "y", "3"); }, "[A]\r\nx=1\r\ny=3\r\n[a]\r\ny=2\r\n"},
      {"numbers and flags", "",
       [](TIniFile& ini) {
         // Three separate writes to one new section; each new key has to land after the one
         // before, and the flags are stored as 1 and 0.
         ini.WriteInteger("N", "i", -5);
         ini.WriteBool("N", "t", true);
         ini.WriteBool("N", "f", false);
       },
       "[N]\r\ni=-5\r\nt=1\r\nf=0\r\n"},
      {"Korean text stays code page 949", "",
       [](TIniFile& ini) { ini.WriteString(Cp("환자"), Cp("이름"), Cp("홍길동")); },
       "[" + Cp("환자") + "]\r\n" + Cp("이름") + "=" + Cp("홍길동") + "\r\n"},
      {"a key is deleted", "[A]\r\nk=1\r\nj=2\r\n", [](TIniFile& ini) { ini.DeleteKey("a", "K"); },
       "[A]\r\nj=2\r\n"},
      {"every section of the name is erased", "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n[a]\r\nm=3\r\n",
       [](TIniFile& ini) { ini.EraseSection("a"); }, "[B]\r\nj=2\r\n"},
      {"deleting what is not there writes nothing", "[A]\nk=1",
       [](TIniFile& ini) {
         // The text has no last break, which a write that adds a key would supply, so unchanged
         // bytes show that none of the three calls rewrote the file.
         ini.DeleteKey("A", "x");
         ini.DeleteKey("B", "k");
         ini.EraseSection("B");
       },
       "[A]\nk=1"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = File();
    // All cases share one path. Without the removal, a case that expects no file would start from
    // the result of the case before it.
    std::filesystem::remove(file);
    if (!c.before.empty()) WriteFileBytes(file, c.before);
    TIniFile ini(file.string());
    c.change(ini);
    // Read while ini is still alive, so a change has to reach the file within the call and not
    // when the object is destroyed.
    EXPECT_EQ(FileBytes(file), c.after) << c.name;
  }
  // Deleting from a file that does not exist must not create it.
  TIniFile missing(File("never.ini").string());
  missing.DeleteKey("A", "k");
  missing.EraseSection("A");
  EXPECT_FALSE(std::filesystem::exists(File("never.ini")));
}

// A write whose file would come out byte for byte the same leaves the file as it is (the same
// file, not a copy put in its place); any other write replaces it.
TEST_F(IniFileTest, AWriteThatChangesNoByteLeavesTheFileAlone) {
  // A file put in place by a rename has another inode, whereas one written in place keeps its own.
  // The lambda uses EXPECT_EQ because the ASSERT macros return without a value and do not compile
  // in a function that returns one.
  const auto inode = [this] {
    struct stat info {};
    EXPECT_EQ(stat(File().c_str(), &info), 0);
    return info.st_ino;
  };
  // What counts is the resulting bytes and not the value: "k = 1" rewritten as "k=1" is a change,
  // though both read as 1. The second case also shows that a missing last break is not added when
  // nothing else changes.
  const struct {
    const char* name;
    std::string before;
    std::function<void(TIniFile&)> write;
    bool replaced;
  } cases[] = {
      {"the same login", "[LOGIN ID]\r\nLOGIN=user01\r\n",
       [](TIniFile& ini) { ini.WriteString("login id", "LOGIN", "user01"); }, false},
      {"the same value in an LF file without a last break", "[A]\nk=1",
       [](TIniFile& ini) { ini.WriteInteger("A", "k", 1); }, false},
      {"another login", "[LOGIN ID]\r\nLOGIN=user01\r\n",
       [](TIniFile& ini) { ini.WriteString("LOGIN ID", "LOGIN", "user02"); }, true},
      {"the same value written without its blanks", "[A]\r\nk = 1\r\n",
       [](TIniFile& ini) { ini.WriteString("A", "k", "1"); }, true},
  };
  for (const auto& c : cases) {
    WriteFileBytes(File(), c.before);
    // Taken after WriteFileBytes, so that only the write under test can account for a difference.
    const auto before = inode();
    TIniFile ini(File().string());
    c.write(ini);
    EXPECT_EQ(inode() != before, c.replaced) << c.name;
    // An equal inode does not rule out a write in place, so the bytes are compared as well.
    if (!c.replaced) EXPECT_EQ(FileBytes(File()), c.before) << c.name;
  }
}

TEST_F(IniFileTest, TextThatWouldNotReadBackIsRefusedAndTheFileKept) {
  const std::string before = "[A]\r\nk=1\r\n";
  WriteFileBytes(File(), before);
  TIniFile ini(File().string());
  // Written as it stands, the first value would become three lines and bring in a [LOGIN ID]
  // section of its own. The value with a zero byte needs its length of 3, since a plain literal
  // would end at the zero. The key of two blanks counts as empty once it is trimmed.
  const struct {
    const char* name;
    std::string section, key, value;
  } cases[] = {
      {"line break in the value", "A", "k", "x\r\n[LOGIN ID]\r\nLOGIN=admin"},
      {"line feed in the key", "A", "k\nj", "1"},
      {"line break in the section", "A]\r\n[B", "k", "1"},
      {"zero byte in the value", "A", "k", std::string("a\0b", 3)},
      {"\"=\" in the key", "A", "k=j", "1"},
      {"empty key", "A", "  ", "1"},
      {"key that reads as a section", "A", "[B]", "1"},
      {"key that reads as a comment", "A", ";k", "1"},
  };
  for (const auto& c : cases) {
    // Only the words "Cannot write" are looked for, so the rest of the message may differ from
    // case to case.
    EXPECT_NE(RaisedMessage<EIniFileException>([&] {
                ini.WriteString(c.section, c.key, c.value);
              }).find("Cannot write"),
              std::string::npos)
        << c.name;
  }
  // Checked once after all the cases: a single refused write that touched the file is enough to
  // fail here.
  EXPECT_EQ(FileBytes(File()), before);
}

TEST_F(IniFileTest, AWriteKeepsTheFilesRightsAndLinksAndFailsCleanlyWithoutAFolder) {
  WriteFileBytes(File(), "[A]\r\nk=1\r\n");
  // Narrower than the 0644 that a newly made file is expected to have further down, so a
  // replacement created with default rights would show.
  ASSERT_EQ(chmod(File().c_str(), 0600), 0);
  std::filesystem::create_symlink(File(), File("link.ini"));
  // The write has to follow the link. Renaming a new file over the link's own path would turn the
  // link into a plain file and leave test.ini with the old value.
  TIniFile(File("link.ini").string()).WriteString("A", "k", "2");
  EXPECT_TRUE(std::filesystem::is_symlink(File("link.ini")));
  EXPECT_EQ(FileBytes(File()), "[A]\r\nk=2\r\n");
  struct stat info {};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"test.ini", "link.ini", "test.ini.lock"}))
      << "no temporary file is left behind; writers through the link lock the file it names";

  // The folder is not made for the caller: the write raises and names the full path. Only the
  // Windows folder is expected to be created on demand, as the path test below shows.
  const std::string missing = (folder_.Path() / "no-such-folder" / "x.ini").string();
  TIniFile nowhere(missing);
  EXPECT_EQ(RaisedMessage<EIniFileException>([&] { nowhere.WriteString("A", "k", "v"); }),
            "Unable to write to " + missing);
}

// Each write reads the file and replaces it; writers at the same time must not lose each
// other's keys.
TEST_F(IniFileTest, WritersAtTheSameTimeKeepEachOthersKeys) {
  WriteFileBytes(File(), "[Shared]\r\nfirst=1\r\n");
  // Four writers with 25 keys each make 100 keys. The 13 even numbers of each writer go to Shared,
  // which ends up with 52 new keys, and the 12 odd ones go to that writer's own section.
  constexpr int kWriters = 4;
  constexpr int kKeys = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the threads run. Each thread has
    // its own TIniFile, so the writers have only the file in common, and a lock held inside one
    // object would not be enough.
    writers.emplace_back([this, w] {
      TIniFile ini(File().string());
      for (int k = 0; k < kKeys; ++k) {
        // Runs for k = 4, 9, 14, 19 and 24. The key is never written, so the delete has nothing to
        // remove, yet it must not put back an older state of the file over another writer's key.
        if (k % 5 == 4) ini.DeleteKey("Shared", "gone" + std::to_string(w));
        ini.WriteString(k % 2 == 0 ? "Shared" : "Writer" + std::to_string(w),
                        "key" + std::to_string(w) + "_" + std::to_string(k), std::to_string(k));
      }
    });
  }
  // The check below needs the final file, and destroying a thread that was not joined would end
  // the program.
  for (std::thread& writer : writers) writer.join();
  const TIniFile ini(File().string());
  // The entry from before the threads started has to survive all their rewrites too.
  EXPECT_EQ(ini.ReadString("Shared", "first", ""), "1");
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string section = k % 2 == 0 ? "Shared" : "Writer" + std::to_string(w);
      EXPECT_EQ(ini.ReadString(section, "key" + std::to_string(w) + "_" + std::to_string(k), "lost"),
                std::to_string(k))
          << w << " " << k;
    }
  }
}

// A write starts from the whole file: one that is there but cannot be read is refused rather
// than replaced by the new entry alone (a socket stands for it, since root reads any plain file).
TEST_F(IniFileTest, AWriteOverAFileThatCannotBeReadIsRefusedAndTheFileKept) {
  const std::string path = File("socket.ini").string();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The strict comparison leaves room for the ending zero, which
  // copy does not write and which comes from the zeroed address.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  // bind creates the socket's file at the path. No listen is needed, because opening such a file
  // in the ordinary way fails in any case.
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  TIniFile ini(path);
  EXPECT_EQ(RaisedMessage<EIniFileException>([&] { ini.WriteString("A", "k", "v"); }),
            "Unable to write to " + path);
  EXPECT_EQ(RaisedMessage<EIniFileException>([&] { ini.EraseSection("A"); }), "Unable to write to " + path);
  EXPECT_EQ(RaisedMessage<EIniFileException>([&] { ini.DeleteKey("A", "k"); }), "Unable to write to " + path);
  // The path still names a socket, so no plain file has taken its place.
  EXPECT_TRUE(std::filesystem::is_socket(path));
  // Reading is lenient where writing is not: the same file gives the default and raises nothing.
  EXPECT_EQ(ini.ReadString("A", "k", "default"), "default");
  close(fd);
}

TEST(IniFilePathTest, ANameWithoutDriveLiesInTheWindowsFolder) {
  test::DrivesRootScope drives;
  const std::string root = drives.Root().string();
  // A relative name goes below the Windows folder even when it has a subfolder, a drive letter
  // selects that drive's folder, and an absolute host path is left as it is.
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"HLV2000.ini", root + "/C/Windows/HLV2000.ini"},
      {"Doc.ini", root + "/C/Windows/Doc.ini"},
      {"Sub\\x.ini", root + "/C/Windows/Sub/x.ini"},
      {"C:\\HLV2000\\DBServer.ini", root + "/C/HLV2000/DBServer.ini"},
      {"d:\\HLV2000\\DBServer.ini", root + "/D/HLV2000/DBServer.ini"},
      {"/etc/halvoy/x.ini", "/etc/halvoy/x.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(IniFilePath(c.name), c.expected) << c.name;

  // The Windows folder is made on the first write, as the system's always exists.
  TIniFile ini("HLV2000.ini");
  ini.WriteString("ISINTERNET", "DO NOT CHECK INTERNET", "1");
  EXPECT_EQ(FileBytes(drives.Root() / "C/Windows/HLV2000.ini"),
            "[ISINTERNET]\r\nDO NOT CHECK INTERNET=1\r\n");
  // A second object reads the entry, so the value comes from the file and not from the writer's
  // memory; the names also differ in case from those written.
  EXPECT_TRUE(TIniFile("HLV2000.ini").ReadBool("isinternet", "do not check internet", false));
}

// The program's INI file holds the patient the chart program hands over: written, it is the user's
// alone, a file others could read tightened; other INI files keep their rights.
TEST(IniFilePathTest, TheProgramsIniFileIsItsUsersAlone) {
  test::DrivesRootScope drives;
  const auto rights = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  TIniFile program(IniFileName());
  // The file does not exist yet under the fresh root, so this covers the rights at creation; the
  // second half covers a file that is already there.
  program.WriteString("DOCUMENT", "DIAGTYPE", "1");
  EXPECT_EQ(rights(program.Path()), 0600u);

  WriteFileBytes(program.Path(), "[PATIENT]\r\nCNO=00012345\r\n");
  // Overwriting an existing file's bytes keeps its mode, so the wider rights are set explicitly
  // for the next write to narrow.
  ASSERT_EQ(chmod(program.Path().c_str(), 0644), 0);
  // The value has to differ from what is in the file. A write that changes no byte leaves the file
  // alone, so it would not show whether a replacement gets the narrow rights.
  program.WriteString("DOCUMENT", "DIAGTYPE", "0");
  EXPECT_EQ(rights(program.Path()), 0600u);
  EXPECT_EQ(program.ReadString("PATIENT", "CNO", ""), "00012345");

  TIniFile other("HLV2000.ini");
  other.WriteString("A", "k", "1");
  EXPECT_EQ(rights(other.Path()), 0644u);
}

// Damaged files: whatever the bytes, reads give a value or the default and writes keep what they
// do not touch.
TEST_F(IniFileTest, DamagedFilesNeverBreakReadsOrWrites) {
  // 256 << 10 is 262144 characters, and the junk line in front of it in the file has 1 << 20, or
  // 1048576. A reader with a smaller fixed line buffer would cut or split them.
  const std::string hugeValue(256 << 10, 'v');
  // The file starts with a UTF-8 byte order mark, which has to be skipped for [Head] to be seen as
  // a header. The binary line is given its length, 12, because it contains a zero byte: eight
  // bytes up to and including "=", then four of value.
  const std::string damaged = std::string("\xEF\xBB\xBF[Head]\r\nk=bom\r\n") +
                              "[Broken\r\n"         // no "]": not a section, no key
                              "b=after broken\r\n"  // so this key is still [Head]'s
                              "[\r\n]\r\n=\r\n \t \r\n" +
                              std::string("bin\0ary=\x01\xFF\xFE\x80", 12) + "\r\n" + "[Huge]\r\n" +
                              std::string(1 << 20, 'x') + "\r\n" + "big=" + hugeValue + "\r\n" +
                              "[Tail]\r\nlast=\x81";  // a lone lead byte at the end
  WriteFileBytes(File(), damaged);
  TIniFile ini(File().string());
  EXPECT_EQ(ini.ReadString("head", "k", ""), "bom");
  EXPECT_EQ(ini.ReadString("Head", "b", ""), "after broken");
  EXPECT_EQ(ini.ReadString("Broken", "b", "none"), "none");
  // The length 7 keeps the zero byte inside the key; without it the name would end at "bin".
  EXPECT_EQ(ini.ReadString("Head", std::string("bin\0ary", 7), ""), "\x01\xFF\xFE\x80");
  EXPECT_EQ(ini.ReadString("Huge", "big", ""), hugeValue);
  EXPECT_EQ(ini.ReadString("Tail", "last", ""), "\x81");
  // The last line ends in a lone lead byte without a break. The break has to be added first, and
  // its CR must not be taken for the trail byte of that character.
  ini.WriteString("Tail", "new", "1");
  ini.WriteString("Head", "k", "changed");
  // The expected file is made by editing the damaged text directly: one replacement of five
  // characters and one addition at the end. Any other difference is a byte the writes should have
  // kept.
  std::string expected = damaged;
  expected.replace(expected.find("k=bom"), 5, "k=changed");
  expected += "\r\nnew=1\r\n";
  // Compared as a bool, so that a failure does not print more than a megabyte of text.
  EXPECT_EQ(FileBytes(File()) == expected, true) << "the damaged bytes are kept";

  // Random files of INI-like pieces: a write changes only its own key, and reads back.
  std::mt19937 random(52);
  // The pieces are joined without separators, so "[" and "B]" can form a header, and the lone \xB0
  // can end up in front of any other piece or at the very end.
  const std::vector<std::string> pieces = {"[A]",
                                           "[a]",
                                           "[B",
                                           "B]",
                                           "[",
                                           "]",
                                           "=",
                                           "k=1",
                                           "K = 2",
                                           "j='q'",
                                           ";k=3",
                                           " ",
                                           "\t",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           "\xB0\xA1",
                                           "\xB0",
                                           "\x81\x61=x",
                                           std::string(1, '\0'),
                                           "[" + Cp("환자") + "]",
                                           "\xEF\xBB\xBF"};
  const std::vector<std::pair<std::string, std::string>> probes = {
      {"A", "k"}, {"A", "K"}, {"A", "j"}, {"B", "k"}, {"a", "\x81\x61"}, {Cp("환자"), "k"}, {"", "k"}};
  // ini stays the same object while the file is replaced beneath it each round, so its reads are
  // right only if they go back to the file and not to a copy kept from earlier.
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    for (int n = std::uniform_int_distribution<int>(0, 30)(random); n > 0; --n) {
      bytes += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    WriteFileBytes(File(), bytes);
    std::map<std::pair<std::string, std::string>, std::string> seen;
    for (const auto& probe : probes) seen[probe] = ini.ReadString(probe.first, probe.second, "<none>");
    // The range 0 to 3 picks a target among the first four probes; the others are only read, as
    // witnesses that must not change.
    const auto& target = probes[std::uniform_int_distribution<std::size_t>(0, 3)(random)];
    // No piece contains a "w" and the number differs in each round, so a value left from before
    // cannot pass for the new one.
    ini.WriteString(target.first, target.second, "w" + std::to_string(round));
    for (const auto& probe : probes) {
      // Two probes can name one entry: after a write to A/k, A/K has to give the new value too,
      // while the remaining probes must still give what was seen before the write.
      const bool same = NameKeyEquals(probe, target);
      EXPECT_EQ(ini.ReadString(probe.first, probe.second, "<none>"),
                same ? "w" + std::to_string(round) : seen[probe])
          << "round " << round << " [" << probe.first << "] " << probe.second << " in "
          << testing::PrintToString(bytes);
    }
  }
}

}  // namespace
}  // namespace halvoy
