/*
 * Checks module loading by Windows names on top of the system's shared objects. Most tests compile
 * a tiny C module into a temporary folder, load it through LoadLibrary and call its entry, whose
 * return value tells which file was really loaded. Lookup depends on the process's current folder
 * and on the drives root, so scope objects set these around the loads. Each successful load is
 * paired with FreeLibrary.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/os/Modules.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/SharedObjects.h"

namespace halvoy {
namespace {

using test::BuildSharedObject;
using test::CurrentFolderScope;
using test::TempFolder;

using TAnswer = int (*)();

// A module whose entry "Answer" returns value.
std::string AnswerSource(int value) { return "int Answer(void) { return " + std::to_string(value) + "; }\n"; }

// A missing entry gives -1, and so does a null module, because GetProcAddress answers null for it.
// A failed load thus shows up as a wrong number instead of a crash.
int CallAnswer(HMODULE module) {
  auto answer = reinterpret_cast<TAnswer>(GetProcAddress(module, "Answer"));
  return answer != nullptr ? answer() : -1;
}

// Only a final ".dll", in any letter case, turns into ".so"; the rest keeps its spelling, so
// "ODBC32.DLL" gives "ODBC32.so". A bare ".dll" has no name before the extension and stays as it
// is.
TEST(ModulesTest, MapsDllNamesToSharedObjects) {
  struct Case {
    const char* name;
    const char* file;
  } const cases[] = {
      {"xolehlp.dll", "xolehlp.so"},
      {"ODBC32.DLL", "ODBC32.so"},
      {"a.Dll", "a.so"},
      {"libz.so.1", "libz.so.1"},
      {".dll", ".dll"},
      {"dir/x.dll", "dir/x.so"},
      {"x.dll.bak", "x.dll.bak"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModuleFileName(c.name), c.file) << c.name;
}

TEST(ModulesTest, LoadsASystemLibraryByItsOwnName) {
  HMODULE zlib = LoadLibrary("libz.so.1");
  ASSERT_NE(zlib, nullptr);
  using TVersion = const char* (*)();
  auto version = reinterpret_cast<TVersion>(GetProcAddress(zlib, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  // Only the major version is compared, so the test holds with whichever 1.x zlib is installed.
  EXPECT_EQ(std::strncmp(version(), "1.", 2), 0) << version();
  EXPECT_EQ(GetProcAddress(zlib, "NoSuchEntryPoint"), nullptr);
  EXPECT_TRUE(FreeLibrary(zlib));
}

// Each failure keeps the loader's reason for the caller's message; a load that succeeds clears it.
TEST(ModulesTest, MissingOrBrokenModulesFailCleanlyAndTellWhy) {
  TempFolder folder;
  std::ofstream(folder.Path() / "Broken.so") << "not a shared object";
  // A shared object may be linked with a symbol left undefined. The load must still fail, which
  // needs symbols resolved at load time rather than at the first call.
  ASSERT_TRUE(BuildSharedObject(folder.Path() / "Needy.so",
                                "int HalvoyMissingElsewhere(void);\n"
                                "int Answer(void) { return HalvoyMissingElsewhere(); }\n"));
  CurrentFolderScope here(folder.Path());
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"halvoy-no-such-module.dll", "halvoy-no-such-module.so"},
      {"/nonexistent/folder/libz.so.1", "/nonexistent/folder/libz.so.1"},
      {"", "no module named"},
      {"Broken.dll", "Broken.so"},
      {"Needy.dll", "HalvoyMissingElsewhere"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLibrary(c.name), nullptr) << c.name;
    // The reason is read right after its own load, before the next case replaces it. It must name
    // the file tried, the missing symbol, or the lack of a name.
    EXPECT_NE(ModuleLoadError().find(c.reason), std::string::npos) << c.name << ": " << ModuleLoadError();
  }
  // The loop ended with a failed load, so there is a reason left over for this success to clear.
  HMODULE zlib = LoadLibrary("libz.so.1");
  ASSERT_NE(zlib, nullptr);
  EXPECT_EQ(ModuleLoadError(), "");
  EXPECT_TRUE(FreeLibrary(zlib));
  EXPECT_EQ(GetProcAddress(nullptr, "Answer"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

// A Windows caller asks for entry 1 as the pointer value 1; it must be looked up by number, never
// read as a name.
TEST(ModulesTest, AnEntryNumberFindsTheModulesNumberedEntry) {
  TempFolder folder;
  ASSERT_TRUE(BuildSharedObject(folder.Path() / "HalvoyHint.so",
                                "int HalvoyHintEntry1(void) { return 11; }\n"
                                "int HalvoyHintEntry300(void) { return 12; }\n"));
  HMODULE module = LoadLibrary((folder.Path() / "HalvoyHint.so").string());
  ASSERT_NE(module, nullptr);
  const struct {
    std::uintptr_t number;
    // Entry 300 leads to HalvoyHintEntry300 and answers 12. -1 stands for a number without a
    // function: 2 lies between existing entries, and 0xFFFF is the largest value that fits in 16
    // bits.
    int answer;
  } cases[] = {{1, 11}, {300, 12}, {2, -1}, {0xFFFF, -1}};
  for (const auto& c : cases) {
    auto entry = reinterpret_cast<TAnswer>(GetProcAddress(module, reinterpret_cast<const char*>(c.number)));
    EXPECT_EQ(entry != nullptr ? entry() : -1, c.answer) << c.number;
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModulesTest, DllNameFindsTheSharedObjectInTheCurrentFolder) {
  TempFolder folder;
  ASSERT_TRUE(BuildSharedObject(folder.Path() / "HalvoyAnswer.so", AnswerSource(42)));
  // This must fail before the folder changes; otherwise the later success would not show that the
  // current folder was searched.
  EXPECT_EQ(LoadLibrary("HalvoyAnswer.dll"), nullptr) << "found outside the current folder";
  CurrentFolderScope here(folder.Path());
  HMODULE module = LoadLibrary("HalvoyAnswer.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(CallAnswer(module), 42);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModulesTest, CurrentFolderComesBeforeTheExecutablesFolder) {
  // The link gives the real path of the running test program, wherever it was started from.
  const std::filesystem::path exeFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::filesystem::path inExeFolder = exeFolder / "HalvoyOrder.so";
  ASSERT_TRUE(BuildSharedObject(inExeFolder, AnswerSource(2)));
  TempFolder folder;
  {
    // The current folder is still empty here, so the search has to go on to the executable's
    // folder and find the module that answers 2.
    CurrentFolderScope here(folder.Path());
    HMODULE fromExe = LoadLibrary("HalvoyOrder.dll");
    EXPECT_EQ(CallAnswer(fromExe), 2);
    EXPECT_TRUE(FreeLibrary(fromExe));
  }
  // A different file name keeps the loader from handing back the module loaded above.
  ASSERT_TRUE(BuildSharedObject(folder.Path() / "HalvoyOrder.so", AnswerSource(1)));
  {
    // Both folders now hold a HalvoyOrder.so, so the answer 1 can only come from the current
    // folder.
    CurrentFolderScope here(folder.Path());
    HMODULE fromCurrent = LoadLibrary("HalvoyOrder.dll");
    EXPECT_EQ(CallAnswer(fromCurrent), 1);
    EXPECT_TRUE(FreeLibrary(fromCurrent));
  }
  // The executable's folder outlives the test, unlike the temporary one, so the module is removed
  // by hand.
  std::filesystem::remove(inExeFolder);
}

// The program's second try: the module in the suite's Exe folder, named by its Windows path.
TEST(ModulesTest, AWindowsPathFindsTheModuleInTheDrivesRoot) {
  test::DrivesRootScope drives;
  std::filesystem::create_directories(drives.Root() / "C/HLV2000/Exe");
  ASSERT_TRUE(BuildSharedObject(drives.Root() / "C/HLV2000/Exe/HalvoySuite.so", AnswerSource(7)));
  // The drive letter becomes a folder of the root, so both spellings lead to
  // C/HLV2000/Exe/HalvoySuite.so. Lower-case "c:" and upper-case ".DLL" must make no difference.
  for (const char* name : {"C:\\HLV2000\\Exe\\HalvoySuite.dll", "c:\\HLV2000\\Exe\\HalvoySuite.DLL"}) {
    HMODULE module = LoadLibrary(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(CallAnswer(module), 7);
    EXPECT_TRUE(FreeLibrary(module));
  }
  // The drive letter counts: the same path on D finds nothing, although C has the module.
  EXPECT_EQ(LoadLibrary("D:\\HLV2000\\Exe\\HalvoySuite.dll"), nullptr);
}

}  // namespace
}  // namespace halvoy
