// Thread identity, sleeping and the millisecond tick counter.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Kernel thread id of a thread (32 bits, like the system's thread ids).
using TThreadID = Cardinal;

namespace sys_detail {
// The calling thread's id once asked, 0 before and in a forked child (SysTime.cpp). Read inline:
// every critical section's enter and leave asks it. Hidden: a module that links the library keeps
// its own, and its own KeepThreadId fills it.
[[gnu::visibility("hidden")]] extern constinit thread_local TThreadID t_thread_id;
[[gnu::visibility("hidden")]] TThreadID KeepThreadId() noexcept;
}  // namespace sys_detail

inline TThreadID GetCurrentThreadId() noexcept {
  const TThreadID id = sys_detail::t_thread_id;
  return id != 0 ? id : sys_detail::KeepThreadId();
}
// The thread that ran InitializeRtl; 0 before.
TThreadID MainThreadID() noexcept;
bool IsMainThread() noexcept;

// Sleep(0) yields the processor.
void Sleep(Cardinal milliseconds);

// Milliseconds of the monotonic clock, wrapping at 2^32 (about 49.7 days).
Cardinal GetTickCount() noexcept;
// The same clock without the wrap.
UInt64 GetTickCount64() noexcept;
// Milliseconds from start to end, right across the counter's wrap.
constexpr Cardinal GetTickCountDiff(Cardinal start, Cardinal end) noexcept { return end - start; }

// Called by InitializeRtl on the main thread.
void InitializeSysTime();

}  // namespace halvoy
