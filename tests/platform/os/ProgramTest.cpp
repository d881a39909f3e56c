/*
 * Checks what the program knows about itself: its file, its arguments, its ini file name and its
 * install folders. Argument splitting and ini naming are tested as plain functions of their input.
 * The install folder tests create Windows drives as folders under a temporary root, and each call
 * looks at the disk anew.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

using test::DrivesRootScope;

TEST(ProgramTest, CommandLineArgumentsAreSplitAtZerosAndBecomeCodePage949) {
  const std::string korean = Utf8ToAnsi("홍길동");
  // Texts with inner zeros carry an explicit length. The invalid case is written as two literals
  // because "\xFFb" would be read as one longer hexadecimal escape.
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> expected;
  } cases[] = {
      {"none", "", {}},
      {"two", std::string("ZepraNew\0user01\0", 16), {"ZepraNew", "user01"}},
      {"an empty argument", std::string("a\0\0b\0", 5), {"a", "", "b"}},
      {"no last zero", "x", {"x"}},
      {"UTF-8 Korean", "user\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99", {"user" + korean}},
      {"already code page 949", korean, {korean}},
      {"invalid UTF-8 is kept",
       "a\xFF"
       "b",
       {"a\xFF"
        "b"}},
  };
  // Each argument that is valid UTF-8 is converted, and other bytes pass through unchanged, so
  // Korean already in code page 949 isn't converted twice.
  for (const auto& c : cases) EXPECT_EQ(CommandLineArguments(c.line), c.expected) << c.name;
}

TEST(ProgramTest, TheRunningProgramsFileAndArguments) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(ExeFileName(), exe);
  EXPECT_EQ(ParamStr(0), exe);
  EXPECT_EQ(ExeBaseName(), "test_os");
  EXPECT_EQ(IniFileName(), "test_os.ini");
  const std::vector<std::string> argv = testing::internal::GetArgvs();
  // The count leaves out the program itself, so the valid indexes run from 0, the executable, to
  // ParamCount(); outside them the answer is empty.
  ASSERT_EQ(ParamCount(), static_cast<Integer>(argv.size()) - 1);
  for (Integer i = 1; i <= ParamCount(); ++i) EXPECT_EQ(ParamStr(i), argv[static_cast<std::size_t>(i)]);
  EXPECT_EQ(ParamStr(ParamCount() + 1), "");
  EXPECT_EQ(ParamStr(-1), "");

  // A command line a test gives stands for the process's until it is taken back.
  SetProgramArguments({"user01", "\xBA\xF1\xB9\xD0"});
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), exe);
  EXPECT_EQ(ParamStr(1), "user01");
  EXPECT_EQ(ParamStr(2), "\xBA\xF1\xB9\xD0");
  EXPECT_EQ(ParamStr(3), "");
  SetProgramArguments({});
  // An empty list still replaces the real command line; only the reset brings that back.
  EXPECT_EQ(ParamCount(), 0);
  ResetProgramArguments();
  EXPECT_EQ(ParamCount(), static_cast<Integer>(argv.size()) - 1);

  EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(&ExeFileName)), exe)
      << "code linked into the program";
  void* zlib = dlopen("libz.so.1", RTLD_NOW);
  ASSERT_NE(zlib, nullptr);
  // The address must be looked up while zlib is loaded, so dlclose comes last.
  const String module = ModuleFileNameOf(dlsym(zlib, "zlibVersion"));
  EXPECT_TRUE(module.starts_with('/') && module.find("libz.so") != String::npos) << module;
  dlclose(zlib);
}

TEST(ProgramTest, TheIniFileIsNamedAfterTheExecutable) {
  const struct {
    const char* exe;
    const char* ini;
  } cases[] = {
      {"ZepraNew", "Doc.ini"},    {"Zepra", "Doc.ini"},     {"ZEPRANEW", "Doc.ini"},
      {"zepra", "Doc.ini"},       {"Zepra2", "Zepra2.ini"}, {"ZepraNew2", "ZepraNew2.ini"},
      {"test_os", "test_os.ini"},
  };
  // The whole name is compared without regard to case, so "zepra" gets Doc.ini but "Zepra2" gets a
  // file of its own.
  for (const auto& c : cases) EXPECT_EQ(IniFileNameFor(c.exe), c.ini) << c.exe;
}

// The candidates rank D, C, E, F. The folders are made from the lowest rank up, so each new one
// must take over from the one before, and D is also the answer when none exists.
TEST(ProgramTest, TheInstallFolderIsTheFirstCandidateThatExists) {
  DrivesRootScope drives;
  const auto make = [&](const char* folder) { std::filesystem::create_directories(drives.Root() / folder); };
  EXPECT_EQ(GetInstallBaseFolder(), "D:\\HLV2000\\") << "none exists";
  EXPECT_EQ(GetExeFolder(), "D:\\HLV2000\\Exe\\");
  make("F/HLV2000");
  EXPECT_EQ(GetInstallBaseFolder(), "F:\\HLV2000\\");
  make("E/HLV2000");
  EXPECT_EQ(GetInstallBaseFolder(), "E:\\HLV2000\\");
  make("C/HLV2000");
  EXPECT_EQ(GetInstallBaseFolder(), "C:\\HLV2000\\");
  EXPECT_EQ(GetExeFolder(), "C:\\HLV2000\\Exe\\");
  EXPECT_EQ(GetToolFolder(), "C:\\HLV2000\\Tool\\");
  // Asking for the other folders must not have created anything; only GetLogFolder makes its
  // folder.
  EXPECT_FALSE(std::filesystem::exists(drives.Root() / "C/HLV2000/Log"));
  EXPECT_EQ(GetLogFolder(), "C:\\HLV2000\\Log\\");
  EXPECT_TRUE(std::filesystem::is_directory(drives.Root() / "C/HLV2000/Log")) << "made when missing";

  // A file where the install folder should be: it counts as there, but no log folder fits in it.
  make("D");
  std::ofstream(drives.Root() / "D/HLV2000") << "not a folder";
  EXPECT_EQ(GetInstallBaseFolder(), "D:\\HLV2000\\");
  // The fallback is the root of C, not the log folder that already exists there from the steps
  // above.
  EXPECT_EQ(GetLogFolder(), "C:\\");
}

}  // namespace
}  // namespace halvoy
