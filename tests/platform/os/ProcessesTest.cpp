/*
 * Checks the process list, first against the real /proc, where the test must find itself, then
 * against a hand-made folder with the odd entries a real one can hold. The last test replaces the
 * shared lister and puts the default back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Processes.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

TEST(ProcessesTest, TheListOfProcHoldsThisTestWithItsNameAndArguments) {
  const std::vector<TProcessEntry> processes = TProcFsProcessLister().Processes();
  const TProcessEntry* self = nullptr;
  for (const TProcessEntry& entry : processes) {
    // The pointer refers into the vector, which stays alive and unchanged for the rest of the
    // test.
    if (entry.ProcessID == getpid()) self = &entry;
  }
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->ExeFile, "test_os");
  EXPECT_EQ(self->Arguments, testing::internal::GetArgvs());
  // Strictly rising numbers also prove that no process is listed twice.
  for (std::size_t i = 1; i < processes.size(); ++i)
    EXPECT_LT(processes[i - 1].ProcessID, processes[i].ProcessID);
}

// A folder laid out as /proc, with what a real one holds at its edges.
TEST(ProcessesTest, EntriesThatAreNoProcessOrHaveEndedAreLeftOut) {
  test::TempFolder proc;
  // A null text leaves that file out, while an empty one creates it with no content.
  const auto process = [&](const char* pid, const std::string* comm, const std::string* cmdline) {
    std::filesystem::create_directories(proc.Path() / pid);
    if (comm != nullptr) test::WriteFileBytes(proc.Path() / pid / "comm", *comm);
    if (cmdline != nullptr) test::WriteFileBytes(proc.Path() / pid / "cmdline", *cmdline);
  };
  // The lengths are given because a plain literal would stop at the first zero. 27 bytes end right
  // after "tcpip", with no closing zero, and the last argument must still be found.
  const std::string dbsrv = "dbsrv17\n", dbsrvLine("dbsrv17\0-n\0HLV2000\0-x\0tcpip\0", 27);
  const std::string kthread = "kworker/0:1\n", none, bash = "bash\n", bashLine("-bash", 5);
  process("4321", &dbsrv, &dbsrvLine);
  // A kernel thread has a name but an empty command line; it stays in the list, without arguments.
  process("12", &kthread, &none);
  process("99", &bash, &bashLine);
  process("777", nullptr, nullptr);  // ended between the listing and the read
  // "self" is no number, and 0 is no process number, so both are skipped despite their complete
  // files.
  process("self", &bash, &bashLine);
  process("0", &bash, &bashLine);
  test::WriteFileBytes(proc.Path() / "5", "a file, not a process");

  const std::vector<TProcessEntry> processes = TProcFsProcessLister(proc.Path().string()).Processes();
  ASSERT_EQ(processes.size(), 3u);
  // The order is by number, not by text, which would put 4321 before 99.
  EXPECT_EQ(processes[0].ProcessID, 12);
  EXPECT_EQ(processes[0].ExeFile, "kworker/0:1");
  EXPECT_TRUE(processes[0].Arguments.empty());
  EXPECT_EQ(processes[1].ProcessID, 99);
  EXPECT_EQ(processes[1].Arguments, std::vector<std::string>{"-bash"});
  EXPECT_EQ(processes[2].ProcessID, 4321);
  EXPECT_EQ(processes[2].ExeFile, "dbsrv17");
  EXPECT_EQ(processes[2].Arguments, (std::vector<std::string>{"dbsrv17", "-n", "HLV2000", "-x", "tcpip"}));
  // A folder that doesn't exist gives an empty list rather than an error.
  EXPECT_TRUE(TProcFsProcessLister((proc.Path() / "none").string()).Processes().empty());
}

class TFakeLister : public IProcessLister {
 public:
  std::vector<TProcessEntry> Processes() override { return {{7, "dbsrv12", {"dbsrv12", "-n", "CLINIC"}}}; }
};

TEST(ProcessesTest, ATestCanInstallItsOwnLister) {
  auto fake = std::make_shared<TFakeLister>();
  SetProcessLister(fake);
  EXPECT_EQ(ProcessLister(), fake);
  EXPECT_EQ(ProcessLister()->Processes().at(0).ExeFile, "dbsrv12");
  SetProcessLister(nullptr);
  EXPECT_NE(dynamic_cast<TProcFsProcessLister*>(ProcessLister().get()), nullptr);
}

}  // namespace
}  // namespace halvoy
