// A watchdog for server tests that could hang: a hang fails the run instead of blocking it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace halvoy::test {

// The thread checker runs these bodies five to ten times slower; a hang is still a hang.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kHangLimitScale = 5;
#else
inline constexpr int kHangLimitScale = 1;
#endif

// Aborts the run when a test body outlives its time: a hang fails the test instead of blocking CI.
// HALVOY_TEST_SLOWDOWN multiplies the time for a run that is slow as a whole (under valgrind).
// The time is generous: a body walking 27 MB of rows four times under the sanitizers took 94 s on
// a loaded machine, and only a hang may fail here.
class THangGuard {
 public:
  explicit THangGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(300))
      : watcher_([this, what, limit = limit * kHangLimitScale * Slowdown()] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what);
            std::abort();
          }
        }) {}
  ~THangGuard() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
  }

 private:
  static int Slowdown() {
    const char* factor = std::getenv("HALVOY_TEST_SLOWDOWN");
    const int n = factor != nullptr ? std::atoi(factor) : 1;
    return n > 1 ? n : 1;
  }

  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace halvoy::test
