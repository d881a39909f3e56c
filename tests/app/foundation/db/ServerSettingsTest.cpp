/*
 * Checks how the program finds out which database server to use: the settings file, the scrambled
 * credentials, the running server's name, the installed versions, the internet check and the
 * helper tool. Each test gets a fresh TServerBed, changes files or installs a scripted source
 * there, and calls the reading function directly. Most tests are tables of cases run in one loop,
 * with SCOPED_TRACE naming the case that fails. Cases in a table share one bed, so a loop has to
 * set or remove whatever its next case depends on.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QThread>
#include <fstream>
#include <random>

#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/ServerSettings.h"
#include "platform/os/Drives.h"
#include "platform/os/Network.h"
#include "platform/os/Processes.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/ServerBed.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

namespace fs = std::filesystem;
using test::Cp949;
using test::FileBytes;
using test::TServerBed;

class ServerSettingsTest : public ::testing::Test {
 protected:
  // Declared before boxes_, so it is destroyed last and the globals are put back after the box
  // script has gone.
  TServerBed bed_;
  // Takes message boxes no inner script expects. Tests that must stay silent check at their end
  // that it has seen none.
  test::TModalScript boxes_;
};

// Letter case and outer blanks do not matter, but any other text, even an empty value, means
// PostgreSQL. Only a missing key, or a file that cannot be read as settings, falls back to SQL
// Anywhere.
TEST_F(ServerSettingsTest, DbmsKindIsSqlAnywhereOnlyForSybaseOrNothing) {
  EXPECT_EQ(ReadDbmsKind(), kSqlAnywhere) << "no settings file";
  const std::pair<const char*, Byte> cases[] = {{"SYBASE", kSqlAnywhere},     {"sybase", kSqlAnywhere},
                                                {"  SyBaSe  ", kSqlAnywhere}, {"PostgreSQL", kPostgreSql},
                                                {"PG", kPostgreSql},          {"", kPostgreSql},
                                                {"SYBASE 17", kPostgreSql},   {"사이베이스", kPostgreSql}};
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    bed_.WriteSettings({{"DBMSKind", text}});
    EXPECT_EQ(ReadDbmsKind(), kind);
  }
  bed_.WriteSettings({{"PGPort", "5432"}});
  EXPECT_EQ(ReadDbmsKind(), kSqlAnywhere) << "no key";
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // Counting 26 bytes also cuts the text after "DBMS", so the section lacks its closing bracket
  // and the key is not whole.
  bed_.WriteSettingsBytes(std::string("\x00\xFF[Connection Config\r\nDBMSKind\r\n\x1A", 26));
  EXPECT_EQ(ReadDbmsKind(), kSqlAnywhere) << "damaged file";
  // A folder where the file should be is no file.
  fs::remove(bed_.SettingsFile());
  // The settings path exists now but cannot be opened as a file, and both reads must give their
  // defaults as if it were missing.
  fs::create_directory(bed_.SettingsFile());
  EXPECT_EQ(ReadDbmsKind(), kSqlAnywhere);
  EXPECT_EQ(ReadServerSetting(TServerSetting::PGPort), "5432");
  fs::remove(bed_.SettingsFile());

  // The start-up reads it once for the run.
  bed_.WriteSettings({{"DBMSKind", "PostgreSQL"}});
  // ReadDbmsKind goes to the file at every call, while DbmsKind gives the value stored here.
  InitializeServerSettings();
  EXPECT_EQ(DbmsKind(), kPostgreSql);
}

// Takes every setting through four states: no file, a file without the key, a value, and an empty
// value. The default stands in only for the first two; a key that is present wins even when it is
// empty.
TEST_F(ServerSettingsTest, TextSettingsAndTheirDefaults) {
  struct TCase {
    TServerSetting setting;
    const char* key;
    String defaultValue;
    const char* value;
  };
  // The port "abc" is deliberate: settings are read as plain text, and nothing at this level
  // checks that a port is a number.
  const TCase cases[] = {
      {TServerSetting::EngineName, "EngineName", "HLV2000", "CLINIC"},
      {TServerSetting::CommLinks, "CommLinks", "tcpip", "tcpip(host=10.0.0.5)"},
      {TServerSetting::HostName, "HostName", DefaultSqlAnywhereHost(), "dbhost"},
      {TServerSetting::PGHostIpAddress, "PGHostIpAddress", "", "192.0.2.10"},
      {TServerSetting::PGHostName, "PGHostName", "", "진료실서버"},
      {TServerSetting::PGPort, "PGPort", "5432", "abc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    fs::remove(bed_.SettingsFile());
    EXPECT_EQ(ReadServerSetting(c.setting), c.defaultValue) << "no file";
    bed_.WriteSettings({{"DBMSKind", "PG"}});
    EXPECT_EQ(ReadServerSetting(c.setting), c.defaultValue) << "no key";
    bed_.WriteSettings({{c.key, c.value}});
    // The bed writes the file in code page 949 and the value comes back in those bytes, so the
    // expected text is converted too.
    EXPECT_EQ(ReadServerSetting(c.setting), Cp949(c.value));
    bed_.WriteSettings({{c.key, ""}});
    EXPECT_EQ(ReadServerSetting(c.setting), "") << "a key present with no value";
  }
  EXPECT_EQ(ServerSettingsFileName(), GetInstallBaseFolder() + "DBServer.ini");
}

// The kind is stored under DBMSConnPriorityLastConnectedIndex and the slot under
// DBMSLastConnectedLogInInfoIndex. Each is written only if it differs from the stored number, and
// a missing key counts as 0: kind 1 with slot 0 on a file without either key adds the first line
// only. A pair of -1 writes nothing.
TEST_F(ServerSettingsTest, WriteBackRecordsOnlyASqlAnywhereConnectThatDiffers) {
  // (kind, slot) of the last connect, the two keys before, and the file's lines after.
  struct TCase {
    Integer kind;
    Integer slot;
    std::vector<test::TSettingLine> before;
    std::string after;
  };
  const std::string header = "[Connection Config]\r\n";
  const TCase cases[] = {
      {-1, -1, {{"DBMSKind", "PG"}}, "DBMSKind=PG\r\n"},
      {1, 0, {{"DBMSKind", "SYBASE"}}, "DBMSKind=SYBASE\r\nDBMSConnPriorityLastConnectedIndex=1\r\n"},
      {0, 1, {{"DBMSKind", "SYBASE"}}, "DBMSKind=SYBASE\r\nDBMSLastConnectedLogInInfoIndex=1\r\n"},
      {1,
       1,
       {{"DBMSConnPriorityLastConnectedIndex", "0"}, {"DBMSLastConnectedLogInInfoIndex", "0"}},
       "DBMSConnPriorityLastConnectedIndex=1\r\nDBMSLastConnectedLogInInfoIndex=1\r\n"},
      {1,
       1,
       {{"DBMSConnPriorityLastConnectedIndex", "1"}, {"DBMSLastConnectedLogInInfoIndex", "1"}},
       "DBMSConnPriorityLastConnectedIndex=1\r\nDBMSLastConnectedLogInInfoIndex=1\r\n"},
      // A stored value that is no number reads as 0.
      {0, 0, {{"DBMSConnPriorityLastConnectedIndex", "x"}}, "DBMSConnPriorityLastConnectedIndex=x\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "," << c.slot << " " << c.after);
    bed_.WriteSettings(c.before);
    // The slot comes first here, the other way round from the order in TCase.
    SetLastConnected(c.slot, c.kind);
    WriteBackLastConnected();
    // Comparing whole files also proves that unrelated keys, line ends and the order of lines
    // survive the write.
    EXPECT_EQ(FileBytes(bed_.SettingsFile()), header + c.after);
  }
  // On PostgreSQL a missing file stays missing.
  fs::remove(bed_.SettingsFile());
  SetLastConnected(-1, -1);
  WriteBackLastConnected();
  EXPECT_FALSE(fs::exists(bed_.SettingsFile()));
  // With a real connect to record, the missing file is created and both numbers can be read back
  // from it.
  SetLastConnected(1, 1);
  WriteBackLastConnected();
  EXPECT_EQ(ReadLastConnectedKind(), 1);
  EXPECT_EQ(ReadLastConnectedSlot(), 1);
}

// Scrambled text is a row of three-digit decimal groups, one for each byte. A byte is decoded by
// XOR with bits 8 to 15 of the running key, and the key then changes, so each group affects the
// decoding of those after it.
TEST_F(ServerSettingsTest, DescrambleByTheGivenRule) {
  EXPECT_EQ(Descramble("", kDescramblerKey), "");
  // Key 0: the first byte comes out as it is, the key moves to (72 * 5196 + 34257) mod 65536 =
  // 15153, whose high byte 59 turns 101 into 94.
  EXPECT_EQ(Descramble("072101", 0), "H^");
  // Only the low 16 bits of the key count, and with bits 8 to 15 clear the first byte is kept.
  EXPECT_EQ(Descramble("072101", 0xABCD0000), "H^");
  // The key's high byte is 0 here, so 200 comes out unchanged. The value lies above 127, which
  // shows that bytes outside ASCII pass through.
  EXPECT_EQ(Descramble("200", 0x000000FF), String(1, static_cast<char>(200)));
  // 3n digits give n bytes; a group that is no number counts as 0; values wrap at 256.
  EXPECT_EQ(Descramble("072101072", 0).size(), 3u);
  // The bad group has to act as 0 on the key as well, or the byte after it would differ.
  EXPECT_EQ(Descramble("x7z101", 0), Descramble("000101", 0));
  // 328 - 256 = 72, the same byte as the group 072.
  EXPECT_EQ(Descramble("328", 0), Descramble("072", 0));
  // A last group of fewer digits is a group too.
  EXPECT_EQ(Descramble("07210", 0), Descramble("072010", 0));
}

// Round trip: the bed writes plain names and passwords, the module hands them out scrambled, and
// Descramble must give back the plain text in code page 949.
TEST_F(ServerSettingsTest, DescrambleUndoesTheConstantsModule) {
  // Every printable ASCII character and Korean text, through the module's own scrambler.
  std::string ascii;
  for (char c = ' '; c <= '~'; ++c) ascii += c;
  // A fixed seed gives the same password in every run, so a failure can be repeated.
  std::mt19937 random(54);
  std::string mixed;
  for (int i = 0; i < 40; ++i) mixed += static_cast<char>('!' + random() % 90);
  // The cut at 85 characters makes 255 scrambled digits, three for each character.
  const std::string users[] = {ascii.substr(0, 85), "김진료"};
  // The second password holds a blank, an equals sign, a semicolon and both quotes, characters
  // that a careless reader of the credentials file would split at or strip.
  const std::string passwords[] = {mixed, "비밀 번호=;\"'"};
  bed_.InstallConstantsModule();
  bed_.WriteCredentials(users[0], passwords[0], users[1], passwords[1]);
  std::array<TDbCredentialSlot, 2> records{};
  // The 1 is the last index and not a count: both records get filled.
  ASSERT_TRUE(LoadDbCredentials(records.data(), 1, true));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The loaded record must still be scrambled; descrambling is left to whoever uses it.
    EXPECT_NE(records[i].User.Str(), Cp949(users[i]));
    EXPECT_EQ(Descramble(records[i].User.Str(), kDescramblerKey), Cp949(users[i]));
    EXPECT_EQ(Descramble(records[i].Password.Str(), kDescramblerKey), Cp949(passwords[i]));
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

// A missing file and a file that cannot be loaded give the same message; a module that loads but
// lacks the entry gives the other one.
TEST_F(ServerSettingsTest, AMissingOrWrongConstantsModuleIsReportedWhenAsked) {
  // (what is in the Exe folder, the message).
  const fs::path notAModule = bed_.InstallFolder() / "notamodule.so";
  std::ofstream(notAModule) << "MZ not a shared object\n";
  struct TCase {
    const char* what;
    fs::path file;
    String message;
  };
  // The case without a module has to stay first, because its empty path leaves the Exe folder as
  // it is, and later cases put a file there that is not taken away.
  const TCase cases[] = {
      {"no module", fs::path(), test::ModuleNotFoundMessage()},
      {"a file that is no module", notAModule, test::ModuleNotFoundMessage()},
      {"a module without the entry", fs::path(HALVOY_SUITE_MODULE_DIR) / "HD432.so",
       test::ModuleDamagedMessage()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.file.empty()) bed_.InstallConstantsModuleAs(c.file);
    std::array<TDbCredentialSlot, 2> records{};
    {
      // This script lives only for the one load that should show a box. The silent load after it
      // runs under boxes_, so a stray message would be noticed at the end of the test.
      test::TModalScript script;
      script.OnBox(c.message, mrOk);
      EXPECT_FALSE(LoadDbCredentials(records.data(), 1, true));
    }
    // Not asked: no message.
    EXPECT_FALSE(LoadDbCredentials(records.data(), 1, false));
    // A failed load leaves the record empty, with no half-read user name in it.
    EXPECT_EQ(records[0].User.Length, 0);
  }
  // A module replaced on disk is read afresh at the next load.
  std::array<TDbCredentialSlot, 2> records{};
  bed_.InstallConstantsModule();
  EXPECT_TRUE(LoadDbCredentials(records.data(), 1, false));
  // The good module has just been loaded from this same path, so a handle or entry address kept
  // from that load would make the next call succeed wrongly.
  bed_.InstallConstantsModuleAs(fs::path(HALVOY_SUITE_MODULE_DIR) / "HD432.so");
  {
    test::TModalScript script;
    script.OnBox(test::ModuleDamagedMessage(), mrOk);
    EXPECT_FALSE(LoadDbCredentials(records.data(), 1, true));
  }
  // The two boxes as the user sees them.
  for (const auto& [message, suffix] : {std::pair{test::ModuleNotFoundMessage(), "not-found"},
                                        std::pair{test::ModuleDamagedMessage(), "damaged"}}) {
    // The box is built and shown directly, not run as a modal one, so the loop can take its
    // picture without anybody answering it.
    const std::unique_ptr<TMessageForm> box = CreateMessageBox(message, mtError, mbOKOnly);
    box->show();
    test::SaveScreenshot(*box, suffix);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
  fs::remove(notAModule);
}

// A server counts when its program is version 12 or 17, with or without .EXE and in any letter
// case, its process id is not 0 and a -n stands before the database file. The name passes through
// a window title of at most 254 bytes: 250 letters leave room for 4 more, " - S", and this stump
// is not recognised as the suffix, so it stays in the name.
TEST_F(ServerSettingsTest, ARunningServerIsFoundByItsProgramAndName) {
  struct TCase {
    const char* what;
    std::vector<TProcessEntry> processes;
    std::string name;
  };
  // Its arguments hold a database file but no -n, so the scan has to pass over it and try the next
  // process.
  const TProcessEntry unnamed{40, "dbsrv17", {"dbsrv17", "clinic.db"}};
  const TCase cases[] = {
      {"none", {{1, "systemd", {"/sbin/init"}}}, ""},
      {"version 17",
       {{1, "bash", {"bash"}}, {41, "dbsrv17", {"dbsrv17", "-n", "HLV2000", "c.db"}}},
       "HLV2000"},
      {"version 12, desktop name, any case",
       {{42, "DBSRV12.EXE", {"DBSRV12.EXE", "-n", "CLINIC"}}},
       "CLINIC"},
      {"another version", {{43, "dbsrv16", {"dbsrv16", "-n", "OLD"}}}, ""},
      {"another program of the family", {{44, "dbsrv17x", {"dbsrv17x", "-n", "X"}}}, ""},
      {"process 0 is skipped", {{0, "dbsrv17", {"dbsrv17", "-n", "ZERO"}}}, ""},
      {"a server without a name goes on to the next",
       {unnamed, {45, "dbsrv12", {"dbsrv12", "-n", "B"}}},
       "B"},
      {"the first named server stops the scan",
       {{46, "dbsrv12", {"dbsrv12", "-n", "FIRST"}}, {47, "dbsrv17", {"dbsrv17", "-n", "SECOND"}}},
       "FIRST"},
      {"a database's -n after the file is not the server's",
       {{48, "dbsrv17", {"dbsrv17", "-n", "SRV", "c.db", "-n", "DB"}}},
       "SRV"},
      {"-n as the last argument", {{49, "dbsrv17", {"dbsrv17", "-n"}}}, ""},
      // The title is read into 254 bytes, which the suffix does not fit after this name.
      {"a long name",
       {{50, "dbsrv17", {"dbsrv17", "-n", std::string(250, 'N')}}},
       std::string(250, 'N') + " - S"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The lister replaces the machine's real process list, so a database server running there
    // cannot change the outcome.
    SetProcessLister(std::make_shared<test::TFixedProcesses>(c.processes));
    EXPECT_EQ(FindSqlAnywhereServerName(), c.name);
  }
}

// The suffix is found in any letter case and in its Korean form too, and everything from its first
// appearance on is dropped. Outer blanks are trimmed, and a title without the suffix is taken
// whole as the name.
TEST_F(ServerSettingsTest, ServerNameFromAWindowTitle) {
  const std::pair<const char*, const char*> cases[] = {
      {"HLV2000 - SQL Anywhere Network Server", "HLV2000"},
      {"HLV2000 - sql anywhere network server", "HLV2000"},
      {"  CLINIC - SQL Anywhere 네트워크 서버 ", "CLINIC"},
      {"진료실 - SQL Anywhere Network Server", "진료실"},
      {"A - SQL Anywhere Network Server - SQL Anywhere Network Server", "A"},
      {"PLAIN", "PLAIN"},
      {" - SQL Anywhere Network Server", ""},
  };
  for (const auto& [title, name] : cases) {
    SCOPED_TRACE(title);
    EXPECT_EQ(ServerNameFromTitle(Cp949(title)), Cp949(name));
  }
  // The opposite direction: the title is put together from the process arguments, and
  // ServerNameFromTitle would turn it back into HLV2000.
  EXPECT_EQ(ServerWindowTitle({41, "dbsrv17", {"dbsrv17", "-n", "HLV2000"}}),
            "HLV2000 - SQL Anywhere Network Server");
}

// Gives fixed product names for the two passes of the detection, the second list standing for the
// 64-bit products.
class TFixedSoftware : public IInstalledSoftware {
 public:
  TFixedSoftware(std::vector<String> names, std::vector<String> names64)
      : names_(std::move(names)), names64_(std::move(names64)) {}
  std::vector<String> DisplayNames() override { return names_; }
  std::vector<String> DisplayNames64() override { return names64_; }

 private:
  std::vector<String> names_, names64_;
};

TEST_F(ServerSettingsTest, InstalledVersionsFromTheProductNames) {
  struct TCase {
    std::vector<String> names;
    std::vector<String> names64;
    bool v12, v17;
  };
  // Names must match as a whole apart from letter case and outer blanks. "SQL Anywhere 17
  // Deployment" counts, while "SQL Anywhere 17 Client" and version 16 do not.
  const TCase cases[] = {
      {{}, {}, false, false},
      {{"SQL Anywhere 17"}, {}, false, true},
      {{" sql anywhere 12 deployment "}, {}, true, false},
      {{"SQL Anywhere 12", "SQL Anywhere 17 Deployment"}, {}, true, true},
      {{"SQL Anywhere 16", "SQL Anywhere 17 Client", "PostgreSQL Unicode"}, {}, false, false},
      // The 64-bit form counts only in the second pass.
      {{"SQL Anywhere 17 Deployment_64bit"}, {}, false, false},
      {{}, {"SQL Anywhere 17 Deployment_64bit", "SQL Anywhere 12"}, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names) + testing::PrintToString(c.names64));
    // Both flags start as true, so a detection that only ever sets them, and never clears one,
    // fails the cases that expect false.
    SqlAnywhereInstalled() = {true, true};
    SetInstalledSoftware(std::make_shared<TFixedSoftware>(c.names, c.names64));
    DetectSqlAnywhereVersions();
    // Index 0 is version 12 and index 1 is version 17.
    EXPECT_EQ(SqlAnywhereInstalled()[0], c.v12);
    EXPECT_EQ(SqlAnywhereInstalled()[1], c.v17);
  }
}

TEST_F(ServerSettingsTest, TheDriverManagersDriversStandForTheInstalledProducts) {
  // The run's driver list names "SQL Anywhere 17" (and no version 12).
  SetInstalledSoftware(nullptr);
  const std::vector<String> names = InstalledSoftware()->DisplayNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "SQL Anywhere 17"), names.end())
      << testing::PrintToString(names);
  DetectSqlAnywhereVersions();
  EXPECT_FALSE(SqlAnywhereInstalled()[0]);
  EXPECT_TRUE(SqlAnywhereInstalled()[1]);
}

// Answers the connection check as told. Throws stands for a system on which the check itself
// fails.
class TScriptedInternet : public IInternetState {
 public:
  enum TAnswer { Yes, No, Throws };
  explicit TScriptedInternet(TAnswer answer) : answer_(answer) {}
  bool Connected() override {
    if (answer_ == Throws) throw std::runtime_error("no network layer");
    return answer_ == Yes;
  }

 private:
  TAnswer answer_;
};

// Only the value "1" overrides the check and reports a connection without one; "0", "2" and "yes"
// leave the decision to the state. A check that throws counts as connected, so a failing network
// layer does not make the program believe it is offline.
TEST_F(ServerSettingsTest, InternetCheckAndItsOverride) {
  const fs::path ini = fs::path(DrivePath(WindowsFolder())) / "HLV2000.ini";
  struct TCase {
    const char* overrideValue;  // nullptr: no file
    TScriptedInternet::TAnswer state;
    bool connected;
  };
  const TCase cases[] = {
      {nullptr, TScriptedInternet::Yes, true},    {nullptr, TScriptedInternet::No, false},
      {nullptr, TScriptedInternet::Throws, true}, {"1", TScriptedInternet::No, true},
      {"0", TScriptedInternet::No, false},        {"2", TScriptedInternet::No, false},
      {"yes", TScriptedInternet::No, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.overrideValue ? c.overrideValue : "no file") << " " << c.state);
    // The file of the case before must not carry over, above all into a case that expects none.
    fs::remove(ini);
    if (c.overrideValue != nullptr)
      test::WriteFileBytes(ini,
                           std::string("[ISINTERNET]\r\nDO NOT CHECK INTERNET=") + c.overrideValue + "\r\n");
    SetInternetState(std::make_shared<TScriptedInternet>(c.state));
    EXPECT_EQ(IsInternetConnected(), c.connected);
  }
}

// The tool writes its arguments to a file beside it; nothing waits for it, so the test does.
class ServerInfoToolTest : public ServerSettingsTest {
 protected:
  // The script prints its own path and then each argument, with a bar after every one, so a start
  // with a single argument leaves "path|argument|" in the .ran file.
  static void WriteTool(const fs::path& file) {
    // Renamed into place whole, so the test never reads half a record.
    test::WriteFileBytes(file,
                         "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.ran\"\n");
    // Without the execute bit the system would refuse to start the script.
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
  }
  // The tool's record, once it has run (at most ten seconds).
  static std::string WaitForRun(const fs::path& tool) {
    // The record's name derives from the tool's own path, so copies in two folders leave separate
    // records and a test can tell which one ran.
    const fs::path record = tool.string() + ".ran";
    for (int i = 0; i < 200 && !fs::exists(record); ++i) QThread::msleep(50);
    return FileBytes(record);
  }
};

// Covers no tool at all, a tool in the Tool folder only, and tools in both places, where the one
// in the current folder must win. The record also proves that the running module's name is passed
// as the only argument.
TEST_F(ServerInfoToolTest, StartsTheToolFromTheCurrentFolderElseTheToolFolder) {
  const fs::path toolFolderTool = bed_.InstallFolder() / "Tool" / "Ostrevin.exe";
  StartServerInfoTool();  // no tool anywhere: nothing happens
  WriteTool(toolFolderTool);
  StartServerInfoTool();
  EXPECT_EQ(WaitForRun(toolFolderTool), toolFolderTool.string() + "|" + RunningModuleName() + "|");

  // A folder the system names in UTF-8, as a Korean user's home is.
  const test::TempFolder temp;
  // The blank and the Korean letters show that the path reaches the tool whole, neither split nor
  // converted.
  const fs::path current = temp.Path() / "진료실 도구";
  fs::create_directory(current);
  const fs::path currentTool = current / "Ostrevin.exe";
  WriteTool(currentTool);
  // The current folder belongs to the whole process, so it is put back straight after the start,
  // before the wait and before temp is removed.
  const fs::path saved = fs::current_path();
  fs::current_path(current);
  // The first start left this record. Unless it is removed, the check below could not tell whether
  // the Tool folder's copy ran again.
  fs::remove(toolFolderTool.string() + ".ran");
  StartServerInfoTool();
  fs::current_path(saved);
  EXPECT_EQ(WaitForRun(currentTool), currentTool.string() + "|" + RunningModuleName() + "|");
  EXPECT_FALSE(fs::exists(toolFolderTool.string() + ".ran"));
  fs::remove(toolFolderTool);
  fs::remove(toolFolderTool.string() + ".ran");
}

}  // namespace
}  // namespace halvoy
