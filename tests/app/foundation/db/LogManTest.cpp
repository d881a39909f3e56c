#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/foundation/db/LogMan.h"
#include "platform/os/Drives.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

using test::Cp949;
using test::DrivesRootScope;
using test::FileBytes;
using test::PinnedClock;

class LogManTest : public ::testing::Test {
 protected:
  LogManTest() { std::filesystem::create_directories(drives_.Root() / "C" / "Logs"); }
  std::filesystem::path File(const char* name) const { return drives_.Root() / "C" / "Logs" / name; }

  DrivesRootScope drives_;
};

TEST_F(LogManTest, FirstLineCreatesTheDaysFileAndLaterLinesAppend) {
  PinnedClock clock(2024, 3, 15, 14, 2, 31);
  TLogMan log("QueryError", true, "C:\\Logs\\");
  EXPECT_EQ(log.FileName(), "C:\\Logs\\QueryErrorErrLog240315.log");
  EXPECT_FALSE(std::filesystem::exists(File("QueryErrorErrLog240315.log")));

  log.WriteLine("[Open] relation \"x\" does not exist", "select *\r\nfrom x");
  clock.Pin(EncodeDateTime(2024, 3, 15, 9, 5, 0, 0));
  log.WriteLine("", "");
  log.WriteLine(Cp949("[ExecSQL] 연결 끊김"), "");
  log.WriteLine("", "detail only");
  const std::string arrow = Cp949(" → ");
  EXPECT_EQ(FileBytes(File("QueryErrorErrLog240315.log")),
            "14:02:31" + arrow + "[Open] relation \"x\" does not exist: select *\r\nfrom x\r\n" +
                "09:05:00 \r\n" + "09:05:00" + arrow + Cp949("[ExecSQL] 연결 끊김") + "\r\n" +
                "09:05:00 : detail only\r\n");
}

TEST_F(LogManTest, PlainLogsAndAFolderWithoutItsBackslash) {
  const PinnedClock clock(2009, 1, 2, 3, 4, 5);
  TLogMan log("Export", false, "C:\\Logs");
  log.WriteLine("done", "3 rows");
  EXPECT_EQ(FileBytes(File("ExportLog090102.log")), "03:04:05" + Cp949(" → ") + "done: 3 rows\r\n");
}

TEST_F(LogManTest, AnExistingFileIsAppendedTo) {
  const PinnedClock clock(2024, 3, 15, 8, 0, 0);
  test::WriteFileBytes(File("QueryErrorErrLog240315.log"), "earlier\r\n");
  TLogMan log("QueryError", true, "C:\\Logs\\");
  log.WriteLine("t", "");
  EXPECT_EQ(FileBytes(File("QueryErrorErrLog240315.log")), "earlier\r\n08:00:00" + Cp949(" → ") + "t\r\n");
}

TEST_F(LogManTest, AFileOnceSeenKeepsItsLinesPastMidnight) {
  PinnedClock clock(2024, 3, 15, 23, 59, 0);
  TLogMan log("Q", true, "C:\\Logs\\");
  log.WriteLine("a", "");
  log.WriteLine("b", "");  // now the file is known to exist
  clock.Pin(EncodeDateTime(2024, 3, 16, 0, 1, 0, 0));
  log.WriteLine("c", "");
  EXPECT_EQ(log.FileName(), "C:\\Logs\\QErrLog240315.log");
  EXPECT_FALSE(std::filesystem::exists(File("QErrLog240316.log")));

  // Without a file seen, the name follows the date.
  TLogMan fresh("R", true, "C:\\Logs\\");
  clock.Pin(EncodeDateTime(2024, 3, 17, 0, 0, 1, 0));
  fresh.WriteLine("d", "");
  EXPECT_EQ(fresh.FileName(), "C:\\Logs\\RErrLog240317.log");
  EXPECT_TRUE(std::filesystem::exists(File("RErrLog240317.log")));
}

TEST_F(LogManTest, LinesThatCannotBeWrittenAreLostSilently) {
  const PinnedClock clock(2024, 3, 15, 8, 0, 0);
  TLogMan missing("Q", true, "Q:\\No\\Such\\Folder\\");
  EXPECT_NO_THROW(missing.WriteLine("t", "d"));
  EXPECT_FALSE(std::filesystem::exists(drives_.Root() / "Q"));

  // A folder where the file should be.
  std::filesystem::create_directories(File("QErrLog240315.log"));
  TLogMan blocked("Q", true, "C:\\Logs\\");
  EXPECT_NO_THROW(blocked.WriteLine("t", "d"));
  EXPECT_TRUE(std::filesystem::is_directory(File("QErrLog240315.log")));
}

mode_t RightsOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The lines hold whole statements with names and registration numbers: the file is its user's
// alone when made, and one made readable by others is tightened when a line is added.
TEST_F(LogManTest, TheFileIsItsUsersAlone) {
  const PinnedClock clock(2024, 3, 15, 8, 0, 0);
  TLogMan log("QueryError", true, "C:\\Logs\\");
  log.WriteLine("t", "INSERT ...");
  EXPECT_EQ(RightsOf(File("QueryErrorErrLog240315.log")), 0600u);

  test::WriteFileBytes(File("QErrLog240315.log"), "earlier\r\n");
  ASSERT_EQ(chmod(File("QErrLog240315.log").c_str(), 0644), 0);
  TLogMan older("Q", true, "C:\\Logs\\");
  older.WriteLine("t", "");
  EXPECT_EQ(RightsOf(File("QErrLog240315.log")), 0600u);
  EXPECT_EQ(FileBytes(File("QErrLog240315.log")), "earlier\r\n08:00:00" + Cp949(" → ") + "t\r\n");
}

// The program's one log lies in the suite's log folder of the drives root the test run made.
TEST(QueryErrorLogTest, WritesIntoTheSuitesLogFolder) {
  ASSERT_NE(QueryErrorLog(), nullptr);
  // Once it has seen a file, the log keeps writing there: a fresh one, started as the program
  // starts on the pinned day, whatever earlier tests of this run logged today.
  const PinnedClock clock(2024, 3, 15, 14, 2, 31);
  FinalizeQueryErrorLog();
  InitializeQueryErrorLog();
  ASSERT_NE(QueryErrorLog(), nullptr);
  EXPECT_EQ(QueryErrorLog()->Folder(), "D:\\HLV2000\\Log\\");
  const std::filesystem::path file = DrivePath("D:\\HLV2000\\Log\\QueryErrorErrLog240315.log");
  std::filesystem::remove(file);
  // The fresh log names the pinned day's file.
  EXPECT_EQ(QueryErrorLog()->GetFileName(), "D:\\HLV2000\\Log\\QueryErrorErrLog240315.log");
  QueryErrorLog()->WriteLine("[Open] boom", "select 1");
  EXPECT_EQ(FileBytes(file), "14:02:31" + Cp949(" → ") + "[Open] boom: select 1\r\n");
  EXPECT_EQ(RightsOf(file), 0600u);
  EXPECT_EQ(RightsOf(file.parent_path()), 0700u);
  std::filesystem::remove(file);

  // A log folder others could read is the user's alone once the log starts.
  ASSERT_EQ(chmod(file.parent_path().c_str(), 0755), 0);
  FinalizeQueryErrorLog();
  InitializeQueryErrorLog();
  EXPECT_EQ(RightsOf(file.parent_path()), 0700u);

  // A second start keeps the one log.
  TLogMan* const log = QueryErrorLog();
  InitializeQueryErrorLog();
  EXPECT_EQ(QueryErrorLog(), log);
}

}  // namespace
}  // namespace halvoy
