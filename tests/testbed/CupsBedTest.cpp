// The test bed's print server (scripts/cups-bed), checked with the server's own client programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/CupsBed.h"

namespace halvoy::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every file under the bed's folder, as paths relative to it, but for the server's own working
// folders (logs, spool, cache, state, configuration, temporary files), which change all the time.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = std::filesystem::relative(it->path(), folder).string();
    if (it.depth() == 0 && std::regex_match(path, std::regex("log|spool|cache|state|conf|tmp"))) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CupsBedTest, QueuesWriteEachJobWholeToAFileOfItsOwn) {
  // The server's default printer is left alone: a printer test switches it for a while.
  HALVOY_REQUIRE_CUPS();
  const std::string printer = Env("HALVOY_CUPS_PRINTER");
  EXPECT_NE(RunCommand("lpstat -a " + ShellQuote(printer)).find("accepting"), std::string::npos);

  const TTestQueue queue("bytes");
  const std::string input = CupsBedDir() + "/tmp-bytes-" + std::to_string(getpid());
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
  std::ofstream(input, std::ios::binary) << bytes;
  const int first = queue.Submit(input, "one");
  const int second = queue.Submit(input, "two");
  const std::vector<std::string> files = queue.AwaitJobFiles(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], queue.JobFolder() + "/job-" + std::to_string(first));
  EXPECT_EQ(files[1], queue.JobFolder() + "/job-" + std::to_string(second));
  for (const std::string& file : files) EXPECT_EQ(ReadFile(file), bytes) << file;
  std::filesystem::remove(input);
}

TEST(CupsBedTest, DeviceWritesOnlyIntoAFolderOfTheBedsJobs) {
  HALVOY_REQUIRE_CUPS();
  const std::string dir = CupsBedDir();
  const std::string input = dir + "/tmp-escape-" + std::to_string(getpid());
  std::ofstream(input) << "escape\n";
  for (const std::string folder : {"../escape", ".hidden", "a/b", ""}) {
    SCOPED_TRACE(folder);
    const std::string name = "escape-t" + std::to_string(getpid());
    {
      const TQueueListLock still;
      RunCommand("lpadmin -p " + ShellQuote(name) + " -E -v " + ShellQuote("halvoyfile:/" + folder));
    }
    const std::vector<std::string> before = FilesUnder(dir);
    const std::string out = RunCommand("lp -d " + ShellQuote(name) + " " + ShellQuote(input));
    const std::string id = out.substr(out.find(name), out.find(' ', out.find(name)) - out.find(name));
    // The job ends (the device cancels it) without a file anywhere in the bed's folder.
    std::string state;
    for (int i = 0; i < 600; ++i) {
      state = RunCommand("lpstat -W completed -o " + ShellQuote(name));
      if (state.find(id + " ") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(state.find(id + " "), std::string::npos) << "the job did not end";
    // Other tests print meanwhile: their jobs land in folders of the device's form.
    const std::regex allowed(R"(tmp-.*|jobs/[A-Za-z0-9_-][A-Za-z0-9_.-]*/\.?job-\d+)");
    std::vector<std::string> after = FilesUnder(dir);
    std::erase_if(after, [&](const std::string& f) {
      return std::regex_match(f, allowed) || std::find(before.begin(), before.end(), f) != before.end();
    });
    EXPECT_TRUE(after.empty()) << after.front();
    EXPECT_FALSE(std::filesystem::exists(dir + "/escape"));
    const TQueueListLock still;
    RunCommand("lpadmin -x " + ShellQuote(name));
  }
  std::filesystem::remove(input);
}

// A stand-in for a bed's server: a folder of the bed's name and layout with its configuration, and
// a process whose command line names it in a session of its own, with a child in a process group
// of its own (as the server's backends run). Neither ends on a TERM.
class TFakeBed {
 public:
  explicit TFakeBed(const std::string& pattern, const std::string& serverRoot = "") {
    std::string name = "/tmp/" + pattern;
    folder_ = ::mkdtemp(name.data());
    std::filesystem::create_directories(folder_ + "/conf");
    std::ofstream(folder_ + "/conf/cups-files.conf")
        << "ServerRoot " << (serverRoot.empty() ? folder_ : serverRoot) << "/conf\nServerBin " << folder_
        << "/bin\n";
    // The server's pid, then its child's.
    const std::string pids = RunCommand(
        "setsid bash -c " +
        ShellQuote("trap '' TERM; set -m; sleep 300 >/dev/null & echo $$ $!; exec >/dev/null; wait") +
        " bed -c " + ShellQuote(folder_ + "/conf/cupsd.conf") + " </dev/null 2>/dev/null &");
    std::istringstream(pids) >> server_ >> child_;
    std::ofstream(folder_ + "/cupsd.pid") << server_ << "\n";
  }
  ~TFakeBed() {
    for (const int pid : {server_, child_}) {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    std::filesystem::remove_all(folder_);
  }
  const std::string& Folder() const { return folder_; }
  bool Running(int pid) const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return !line.empty() && line.substr(line.rfind(')') + 2, 1) != "Z";
  }
  bool ServerRunning() const { return Running(server_); }
  bool ChildRunning() const { return Running(child_); }

 private:
  std::string folder_;
  int server_ = 0;
  int child_ = 0;
};

// The exit status of "cups-bed stop DIR".
int StopBed(const std::string& folder) {
  const std::string command = ShellQuote(std::string(HALVOY_SOURCE_DIR) + "/scripts/cups-bed") + " stop " +
                              ShellQuote(folder) + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CupsBedTest, StopLeavesAloneWhatIsNotABed) {
  struct TCase {
    const char* name;
    const char* pattern;
    bool ownRoot;
    bool configured;
  };
  const TCase cases[] = {
      {"another folder's name", "halvoy-other.XXXXXX", true, true},
      {"no configuration", "halvoy-cups.XXXXXX", true, false},
      {"a configuration of another folder", "halvoy-cups.XXXXXX", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TFakeBed bed(c.pattern, c.ownRoot ? "" : "/tmp/halvoy-cups.other");
    ASSERT_TRUE(bed.ServerRunning());
    if (!c.configured) std::filesystem::remove(bed.Folder() + "/conf/cups-files.conf");
    EXPECT_NE(StopBed(bed.Folder()), 0);
    EXPECT_TRUE(std::filesystem::exists(bed.Folder() + "/cupsd.pid"));
    EXPECT_TRUE(bed.ServerRunning());
    EXPECT_TRUE(bed.ChildRunning());
  }
  EXPECT_EQ(StopBed("/tmp/halvoy-cups.gone00"), 0) << "a bed already removed";
}

// A value of the "export NAME=VALUE" lines a bed prints.
std::string Exported(const std::string& lines, const std::string& name) {
  std::smatch match;
  const std::regex line("export " + name + "='?([^'\n]*)'?");
  return std::regex_search(lines, match, line) ? match[1].str() : std::string();
}

// A bed given a folder of the caller's own (the program's run keeps its printed pages so) writes
// each job there whole, as a PDF named by the time it was printed and its id, and keeps it when
// the bed stops.
TEST(CupsBedTest, ABedWritesItsJobsIntoAFolderGivenAsPdfFilesThatOutliveIt) {
  HALVOY_REQUIRE_CUPS();
  std::string name = "/tmp/halvoy-printed.XXXXXX";
  const std::string folder = ::mkdtemp(name.data());
  const std::string bed = RunCommand("HALVOY_CUPS_JOBS=" + ShellQuote(folder) + " " +
                                     ShellQuote(std::string(HALVOY_SOURCE_DIR) + "/scripts/cups-bed"));
  const std::string dir = Exported(bed, "HALVOY_CUPS_DIR"), server = Exported(bed, "CUPS_SERVER");
  ASSERT_FALSE(dir.empty()) << bed;
  const std::string env = "CUPS_SERVER=" + ShellQuote(server) + " ";
  RunCommand(env + "lpadmin -p PDF -E -v halvoyfile:/printed");
  const std::string input = dir + "/tmp-page";
  std::ofstream(input, std::ios::binary) << "%PDF-1.4 a page\n";
  RunCommand(env + "lp -d PDF " + ShellQuote(input) + " >/dev/null");
  std::vector<std::string> jobs;
  std::error_code error;
  for (int i = 0; i < 600 && jobs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/printed", error))
      jobs.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(StopBed(dir), 0);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::regex_match(jobs[0], std::regex(R"(\d{8}-\d{6}-job-1\.pdf)"))) << jobs[0];
  EXPECT_EQ(ReadFile(folder + "/printed/" + jobs[0]), "%PDF-1.4 a page\n");
  EXPECT_FALSE(std::filesystem::exists(dir));
  std::filesystem::remove_all(folder);
}

// Without the bed a test that needs it is skipped, saying how to start the bed; under CI it fails.
TEST(CupsBedTest, WithoutTheBedATestIsSkippedOrUnderCIFails) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto run = [&](const std::string& ci) {
    return "env -u HALVOY_CUPS_DIR -u CUPS_SERVER " + ci + " " + ShellQuote(self) +
           " --gtest_filter=CupsBedTest.QueuesWriteEachJobWholeToAFileOfItsOwn 2>&1";
  };
  std::string out;
  EXPECT_TRUE(CommandOutput(run("-u CI"), out)) << out;
  EXPECT_NE(out.find("[  SKIPPED ] CupsBedTest.QueuesWriteEachJobWholeToAFileOfItsOwn"), std::string::npos)
      << out;
  EXPECT_NE(out.find("eval \"$(scripts/cups-bed)\" starts it"), std::string::npos) << out;
  EXPECT_FALSE(CommandOutput(run("CI=true"), out)) << out;
  EXPECT_NE(out.find("[  FAILED  ] CupsBedTest.QueuesWriteEachJobWholeToAFileOfItsOwn"), std::string::npos)
      << out;
}

TEST(CupsBedTest, StopEndsTheServersWholeSessionButNoStrangerOfTheSameId) {
  // The pid file names a process that is not the bed's server (its pid was taken again).
  {
    const TFakeBed stranger("halvoy-cups.XXXXXX");
    const TFakeBed bed("halvoy-cups.XXXXXX");
    std::filesystem::copy_file(stranger.Folder() + "/cupsd.pid", bed.Folder() + "/cupsd.pid",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(StopBed(bed.Folder()), 0);
    EXPECT_FALSE(std::filesystem::exists(bed.Folder()));
    EXPECT_TRUE(stranger.ServerRunning());
    EXPECT_TRUE(stranger.ChildRunning());
  }
  // A server and a backend that outlive the TERM are killed, the backend in its own group too.
  const TFakeBed bed("halvoy-cups.XXXXXX");
  ASSERT_TRUE(bed.ChildRunning());
  EXPECT_EQ(StopBed(bed.Folder()), 0);
  EXPECT_FALSE(std::filesystem::exists(bed.Folder()));
  EXPECT_FALSE(bed.ServerRunning());
  EXPECT_FALSE(bed.ChildRunning());
}

}  // namespace
}  // namespace halvoy::test
