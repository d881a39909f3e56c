/*
 * Checks how one transaction entry point is bound at run time from a module looked for in the
 * current folder: missing, compiled on the spot, present without the entry, and freed again.
 * Loading and calling fail separately, each with its own message, and the tests compare those
 * messages. The loading tests first switch into a temporary folder, so the module they put there
 * decides the outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/base/MTSCall.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/SharedObjects.h"

namespace halvoy {
namespace {

using test::BuildSharedObject;
using test::CurrentFolderScope;
using test::TempFolder;

// Reports the interface it was asked for through the out parameter and answers 0x1234.
constexpr const char* kCoordinatorSource = R"(
int DtcGetTransactionManagerEx(char* host, char* tm, const void* riid, unsigned options, void* config, void** out) {
  *out = (void*)riid;
  return host == 0 && tm == 0 && options == 0 && config == 0 ? 0x1234 : -1;
}
)";

std::string CallMessage() {
  return test::RaisedMessage<Exception>([] {
    void* out = nullptr;
    DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &out);
  });
}

std::string LoadMessage() {
  return test::RaisedMessage<Exception>([] { LoadDtcLibrary(); });
}

class DtcTest : public ::testing::Test {
 protected:
  // The binding outlives a test: left in place, it would let the next test's load succeed without
  // a module.
  void TearDown() override { FreeDtcLibrary(); }
  TempFolder folder_;
};

TEST_F(DtcTest, WithoutCoordinatorLoadingFailsAndTheEntryIsNotLinked) {
  CurrentFolderScope here(folder_.Path());
  EXPECT_EQ(LoadMessage(), "Can not find xolehlp.dll");
  EXPECT_EQ(CallMessage(), "Function is not linked");
  // A failed load leaves nothing behind, so the second attempt fails in the same way.
  EXPECT_EQ(LoadMessage(), "Can not find xolehlp.dll");
}

TEST_F(DtcTest, LaterCallTriesAgainAndBindsOnce) {
  CurrentFolderScope here(folder_.Path());
  EXPECT_EQ(LoadMessage(), "Can not find xolehlp.dll");

  const std::filesystem::path module = folder_.Path() / "xolehlp.so";
  ASSERT_TRUE(BuildSharedObject(module, kCoordinatorSource));
  EXPECT_EQ(LoadMessage(), "<none>");
  void* out = nullptr;
  EXPECT_EQ(DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &out),
            0x1234);
  // The stub returns the address it got as riid, so equal addresses show that the arguments arrive
  // unchanged.
  EXPECT_EQ(out, &IID_ITransactionDispenser);

  // Bound already: the module is not looked for again.
  std::filesystem::remove(module);
  EXPECT_EQ(LoadMessage(), "<none>");
  EXPECT_EQ(DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &out),
            0x1234);

  // The file is already gone, so once the binding is dropped the next load has to fail.
  FreeDtcLibrary();
  EXPECT_EQ(CallMessage(), "Function is not linked");
  EXPECT_EQ(LoadMessage(), "Can not find xolehlp.dll");
}

TEST_F(DtcTest, ModuleWithoutTheEntryKeepsTheDefault) {
  CurrentFolderScope here(folder_.Path());
  ASSERT_TRUE(BuildSharedObject(folder_.Path() / "xolehlp.so", "int SomethingElse(void) { return 1; }\n"));
  // A missing entry is no loading error; only the call raises.
  EXPECT_EQ(LoadMessage(), "<none>");
  EXPECT_EQ(CallMessage(), "Function is not linked");
}

TEST(DtcInterface, DispenserIdentifier) {
  EXPECT_EQ(GUIDToString(IID_ITransactionDispenser), "{3A6AD9E1-23B9-11CF-AD60-00AA00A74CCD}");
  EXPECT_EQ(GUIDToString(IID_ITransaction), "{0FB15084-AF41-11CE-BD2B-204C4F4F5020}");
}

}  // namespace
}  // namespace halvoy
