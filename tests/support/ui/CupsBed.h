// The private print server of the test bed (scripts/cups-bed): its folder, queues of a test's own
// on the bed's job-file device, and the job files they write.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

// The bed's folder; empty when the environment names none or its server does not answer.
inline std::string CupsBedDir() {
  const std::string dir = Env("HALVOY_CUPS_DIR");
  if (dir.empty() || Env("CUPS_SERVER").empty() || !std::filesystem::exists(dir + "/cupsd.pid")) return {};
  // lpstat -r says whether the server runs without failing when it does not.
  const std::string state = RunCommand("lpstat -r 2>&1 || true");
  return state.find("scheduler is running") != std::string::npos ? dir : std::string();
}

// Holds the bed's queue list still: test programs add and remove queues of their own on the one
// server, and a case that selects a queue by its position in the list holds this from reading the
// list until it is done with the position. Every change of the list takes it too. A lock file in the
// bed's working folder (flock), taken once per process however often it is nested.
class TQueueListLock {
 public:
  TQueueListLock() {
    if (depth_++ > 0) return;
    const std::string dir = Env("HALVOY_CUPS_DIR");
    if (dir.empty()) return;
    fd_ = ::open((dir + "/tmp/queue-list.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TQueueListLock() {
    if (--depth_ > 0 || fd_ < 0) return;
    ::close(fd_);  // releases the lock
    fd_ = -1;
  }
  TQueueListLock(const TQueueListLock&) = delete;
  TQueueListLock& operator=(const TQueueListLock&) = delete;

 private:
  static inline int depth_ = 0;
  static inline int fd_ = -1;
};

// A queue of the test's own on the bed's device, removed with it; its jobs land in JobFolder().
class TTestQueue {
 public:
  explicit TTestQueue(const std::string& tag) {
    static int count = 0;
    name_ = tag + "-t" + std::to_string(getpid()) + "-" + std::to_string(++count);
    folder_ = CupsBedDir() + "/jobs/" + name_;
    const TQueueListLock still;
    RunCommand("lpadmin -p " + ShellQuote(name_) + " -E -v " + ShellQuote("halvoyfile:/" + name_));
  }
  ~TTestQueue() { Remove(); }
  TTestQueue(const TTestQueue&) = delete;
  TTestQueue& operator=(const TTestQueue&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& JobFolder() const { return folder_; }
  // Takes the queue off the server (as an administrator would, between listing and printing).
  void Remove() {
    if (removed_) return;
    removed_ = true;
    const TQueueListLock still;
    RunCommand("lpadmin -x " + ShellQuote(name_) + " 2>&1 || true");
  }
  // Sends a file as a job with that title; the job's id.
  int Submit(const std::string& file, const std::string& title) const {
    const std::string out =
        RunCommand("lp -d " + ShellQuote(name_) + " -t " + ShellQuote(title) + " " + ShellQuote(file));
    const std::size_t dash = out.find(name_ + "-");
    return dash == std::string::npos ? 0 : std::atoi(out.c_str() + dash + name_.size() + 1);
  }
  // The job files written so far, in job order.
  std::vector<std::string> JobFiles() const {
    std::vector<std::pair<int, std::string>> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with("job-")) files.emplace_back(std::atoi(file.c_str() + 4), entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> paths;
    for (auto& file : files) paths.push_back(std::move(file.second));
    return paths;
  }
  // Waits for the count of job files to reach n (a job file appears only once written whole); the
  // files, fewer when the server did not write them within 30 s.
  std::vector<std::string> AwaitJobFiles(std::size_t n) const {
    std::vector<std::string> files = JobFiles();
    for (int i = 0; i < 600 && files.size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      files = JobFiles();
    }
    return files;
  }

 private:
  std::string name_, folder_;
  bool removed_ = false;
};

}  // namespace halvoy::test

// Skips the test, saying how to start it, when the bed's print server is not running; fails it
// under CI, where scripts/test starts it.
#define HALVOY_REQUIRE_CUPS()                                                                             \
  do {                                                                                                    \
    if (::halvoy::test::CupsBedDir().empty()) {                                                           \
      if (::halvoy::test::UnderCI()) FAIL() << "the private print server is not running";                 \
      GTEST_SKIP() << "no private print server (eval \"$(scripts/cups-bed)\" starts it; HALVOY_CUPS_DIR " \
                      "and CUPS_SERVER name it)";                                                         \
    }                                                                                                     \
  } while (0)
