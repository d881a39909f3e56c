#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/os/Modules.h"
#include "platform/suite/SuiteRecords.h"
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

TEST(HintPainterTest, EntryOneTakesItsArgumentsAndPaintsNothing) {
  TSuiteBed bed;
  TModule module("HD432.dll");
  const auto paint = module.Entry<THD432Entry1>("HD432Entry1");
  ASSERT_NE(paint, nullptr);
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
