#include "platform/rtl/SysTime.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace halvoy {

namespace {

std::atomic<TThreadID> g_main_thread_id{0};

void ForgetThreadIdInChild() { sys_detail::t_thread_id = 0; }

}  // namespace

// A thread's id is asked on every statement's read (a system call each): each thread keeps its
// own. A forked child's only thread has an id of its own, so the fork forgets the kept one.
constinit thread_local TThreadID sys_detail::t_thread_id = 0;

TThreadID sys_detail::KeepThreadId() noexcept {
  // Armed before any thread keeps an id (no side-effecting static initialisers).
  static const int forgetInChild = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
  static_cast<void>(forgetInChild);
  t_thread_id = static_cast<TThreadID>(gettid());
  return t_thread_id;
}

TThreadID MainThreadID() noexcept { return g_main_thread_id.load(std::memory_order_relaxed); }

bool IsMainThread() noexcept { return GetCurrentThreadId() == MainThreadID(); }

void Sleep(Cardinal milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

UInt64 GetTickCount64() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<UInt64>(now.tv_sec) * 1000u + static_cast<UInt64>(now.tv_nsec) / 1000000u;
}

Cardinal GetTickCount() noexcept { return static_cast<Cardinal>(GetTickCount64()); }

void InitializeSysTime() { g_main_thread_id.store(GetCurrentThreadId(), std::memory_order_relaxed); }

}  // namespace halvoy
