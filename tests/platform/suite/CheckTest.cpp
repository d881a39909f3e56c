#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "platform/os/Modules.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/ModuleExport.h"
#include "tests/platform/suite/SuiteBed.h"

namespace halvoy {
namespace {

using test::TModule;
using test::TSuiteBed;

TEST(CheckTest, EveryLoginIsRecordedAndAnEmptyUserIsNot) {
  TSuiteBed bed;
  TModule module("HLVCheckImpl.dll");
  const auto check = module.Entry<TLOGINCheck>("LOGINCheck");
  ASSERT_NE(check, nullptr);
  TShortString255 user;
  TShortString255 empty;
  user.Assign("user01");
  empty.Assign("");
  EXPECT_EQ(check(&user, &empty, 1), 1);
  EXPECT_EQ(check(&empty, &empty, 1), 0);
  EXPECT_EQ(check(nullptr, &empty, 1), 0);
  std::ifstream log(bed.WindowsFile("HLVLogin.log"));
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(line.size(), 19u + std::string("\tuser01\t1").size()) << line;
  EXPECT_EQ(line.substr(19), "\tuser01\t1");
  EXPECT_FALSE(std::getline(log, line)) << "one line only";
}

// A login writes the date through code of the module; nothing it leaves for the thread's end may
// hold the module in the process once freed, or a module replaced on disk would not be read again.
TEST(CheckTest, ALoggedInModuleLeavesTheProcessWhenFreed) {
  TSuiteBed bed;
  {
    TModule module("HLVCheckImpl.dll");
    const auto check = module.Entry<TLOGINCheck>("LOGINCheck");
    ASSERT_NE(check, nullptr);
    TShortString255 user;
    user.Assign("user01");
    ASSERT_EQ(check(&user, nullptr, 1), 1);
  }
  const std::filesystem::path file =
      bed.Root() / "C" / "HLV2000" / "Exe" / ModuleFileName("HLVCheckImpl.dll");
  void* const loaded = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(loaded, nullptr);
  if (loaded != nullptr) dlclose(loaded);
}

// The log's fields are parted by TAB and its lines by LF; a user's text must not add either.
TEST(CheckTest, ControlBytesInTheTextsCannotForgeFieldsOrLines) {
  TSuiteBed bed;
  TModule module("HLVCheckImpl.dll");
  const auto check = module.Entry<TLOGINCheck>("LOGINCheck");
  ASSERT_NE(check, nullptr);
  const struct {
    std::string user;
    std::string text;
    std::string logged;
  } cases[] = {
      {"user01\tadmin", "", "\tuser01?admin\t0"},
      {"user01\n2024-01-01 00:00:00\tadmin", "", "\tuser01?2024-01-01 00:00:00?admin\t0"},
      {"user01", "ok\r\n\x01\x1f\x7f", "\tuser01\t0\tok?????"},
      {"\xb1\xe8\t", "\xc1\xf8\xb7\xe1", "\t\xb1\xe8?\t0\t\xc1\xf8\xb7\xe1"},
  };
  for (const auto& c : cases) {
    TShortString255 user;
    TShortString255 text;
    user.Assign(c.user);
    text.Assign(c.text);
    EXPECT_EQ(check(&user, &text, 0), 1) << c.logged;
  }
  std::ifstream log(bed.WindowsFile("HLVLogin.log"), std::ios::binary);
  std::string line;
  for (const auto& c : cases) {
    ASSERT_TRUE(std::getline(log, line)) << c.logged;
    EXPECT_EQ(line.substr(19), c.logged);
  }
  EXPECT_FALSE(std::getline(log, line)) << "one line a login";
}

TEST(HintPainterTest, EntryOneTakesItsArgumentsAndPaintsNothing) {
  TSuiteBed bed;
  TModule module("HD432.dll");
  const auto paint = module.Entry<THD432Entry1>("HD432Entry1");
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(module.Entry<THD432Entry1>(reinterpret_cast<const char*>(1)), paint) << "entry 1 by number";
  const TFontData font{0, 10, 0, "Arial"};
  paint(nullptr, &font, 10, 20, 120, 40, 20, 0xFFFFFF, "hint", 0, 2, 1, 15, 1, 1, 4, 70, nullptr, 1, 0);
}

TEST(SuiteModulesTest, LoadByNameFromTheCurrentFolderAsTheProgramFirstTries) {
  test::CurrentFolderScope here(HALVOY_SUITE_MODULE_DIR);
  for (const char* name :
       {"HLVSConst.dll", "HLVResource.dll", "HLVCheckImpl.dll", "HLVCrypto.dll", "HD432.dll"}) {
    HMODULE module = LoadLibrary(name);
    EXPECT_NE(module, nullptr) << name;
    EXPECT_TRUE(FreeLibrary(module)) << name;
  }
}

// A freed module leaves the process, as the desktop's modules do: one replaced on disk while the
// program runs is read afresh at its next load. The login module, whose dialog Qt knows, stays.
TEST(SuiteModulesTest, AFreedModuleLeavesTheProcess) {
  TSuiteBed bed;
  const std::filesystem::path exe = bed.Root() / "C" / "HLV2000" / "Exe";
  const std::pair<const char*, bool> modules[] = {{"HLVSConst.dll", false},
                                                  {"HLVCheckImpl.dll", false},
                                                  {"HLVCrypto.dll", false},
                                                  {"HD432.dll", false},
                                                  {"HLVResource.dll", true}};
  for (const auto& [name, stays] : modules) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(TModule(name).Loaded());
    void* const loaded = dlopen((exe / ModuleFileName(name)).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded != nullptr, stays);
    if (loaded != nullptr) dlclose(loaded);
  }
  ASSERT_NE(TModule("HLVSConst.dll").Entry<void*>("GetALLDBConstData"), nullptr);
  std::filesystem::remove(exe / "HLVSConst.so");
  std::filesystem::create_symlink(std::filesystem::path(HALVOY_SUITE_MODULE_DIR) / "HD432.so",
                                  exe / "HLVSConst.so");
  EXPECT_EQ(TModule("HLVSConst.dll").Entry<void*>("GetALLDBConstData"), nullptr);
}

// Whatever an entry point's work throws stays inside the module: logged, and answered as a refusal.
TEST(SuiteModulesTest, AnEntryPointTurnsAnythingThrownIntoARefusal) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(GuardedEntry("HLVTest", []() -> Byte { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(GuardedEntry("HLVTest", []() -> Byte { throw 42; }), 0);
  bool ran = false;
  GuardedEntry("HLVTest", [&] {
    ran = true;
    throw std::runtime_error("no conversion");
  });
  EXPECT_EQ(GuardedEntry("HLVTest", []() -> Byte { return 1; }), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_EQ(log,
            "HLVTest: refused after an error: std::bad_alloc\n"
            "HLVTest: refused after an unknown error\n"
            "HLVTest: refused after an error: no conversion\n");
}

TEST(SuiteModulesTest, AMissingModuleOrEntryGivesNothing) {
  TSuiteBed bed;
  std::filesystem::remove(bed.Root() / "C" / "HLV2000" / "Exe" / "HLVCrypto.so");
  EXPECT_FALSE(TModule("HLVCrypto.dll").Loaded());
  TModule constants("HLVSConst.dll");
  ASSERT_TRUE(constants.Loaded());
  EXPECT_EQ(constants.Entry<void*>("GetALLDBConstDat"), nullptr);
  EXPECT_EQ(constants.Entry<void*>("getalldbconstdata"), nullptr);
  // Only the entry points are seen from outside, not what the module carries inside.
  EXPECT_EQ(constants.Entry<void*>("_ZN6halvoy10DrivesRootB5cxx11Ev"), nullptr);
  EXPECT_EQ(constants.Entry<void*>("_ZN6halvoy13WindowsFolderB5cxx11Ev"), nullptr);
}

}  // namespace
}  // namespace halvoy
