#include "PostgreSql/protocol/PgAsideSender.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "PostgreSql/protocol/PgSQLNet.h"

namespace halvoy {

namespace {

// Long enough for a short statement's reply over loopback and the caller's reading of it; a
// slower reply finds the thread parked and the caller sends itself.
constexpr auto kAsideSpinFor = std::chrono::microseconds(400);

// Claimed: a caller has won the spinning thread and is handing it its net; the job is set only
// then, as two callers may post at once.
enum : int { kSenderParked, kSenderSpinning, kSenderClaimed, kSenderPosted };

void SenderCpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

class TAsideSenderThread {
 public:
  std::atomic<int> state{kSenderParked};
  std::atomic<TPgSQLNet*> job{nullptr};

  void Run() {
    for (;;) {
      state.wait(kSenderParked, std::memory_order_acquire);
      const auto until = std::chrono::steady_clock::now() + kAsideSpinFor;
      for (unsigned turn = 1;; ++turn) {
        int seen = state.load(std::memory_order_acquire);
        if (seen == kSenderPosted) {
          // Counted first: whoever sees the message gone sees it counted.
          g_aside_sent.fetch_add(1, std::memory_order_relaxed);
          job.load(std::memory_order_relaxed)->SendAside();
          state.store(kSenderParked, std::memory_order_release);
          break;
        }
        // Now and then: give way to what else wants this processor, and give up in time.
        if (turn % 64 == 0) {
          if (seen == kSenderSpinning && std::chrono::steady_clock::now() > until &&
              state.compare_exchange_strong(seen, kSenderParked, std::memory_order_acq_rel))
            break;
          sched_yield();
        }
        SenderCpuRelax();
      }
    }
  }

  static std::atomic<UInt64> g_aside_sent;
};

std::atomic<UInt64> TAsideSenderThread::g_aside_sent{0};

std::atomic<TPgAsideSending> g_aside_mode{TPgAsideSending::Auto};
std::mutex g_aside_start;
// Never freed: the thread outlives every caller. A forked child has no thread and starts its own.
std::atomic<TAsideSenderThread*> g_aside_sender{nullptr};

void ForgetAsideSenderInChild() { g_aside_sender.store(nullptr, std::memory_order_relaxed); }

bool AsideEnabled() noexcept {
  switch (g_aside_mode.load(std::memory_order_relaxed)) {
    case TPgAsideSending::On: return true;
    case TPgAsideSending::Off: return false;
    case TPgAsideSending::Auto: break;
  }
  static const bool enough = std::thread::hardware_concurrency() >= 4;
  return enough;
}

TAsideSenderThread* AsideSender() noexcept {
  if (!AsideEnabled()) return nullptr;
  if (TAsideSenderThread* sender = g_aside_sender.load(std::memory_order_acquire)) return sender;
  const std::lock_guard lock(g_aside_start);
  if (TAsideSenderThread* sender = g_aside_sender.load(std::memory_order_acquire)) return sender;
  static const int forgetInChild = pthread_atfork(nullptr, nullptr, &ForgetAsideSenderInChild);
  (void)forgetInChild;
  try {
    auto* sender = new TAsideSenderThread;
    std::thread([sender] { sender->Run(); }).detach();
    g_aside_sender.store(sender, std::memory_order_release);
    return sender;
  } catch (...) {
    // No thread to be had: every message goes out on its caller's thread.
    return nullptr;
  }
}

}  // namespace

void SetPgAsideSending(TPgAsideSending mode) noexcept { g_aside_mode.store(mode, std::memory_order_relaxed); }

UInt64 PgAsideSent() noexcept { return TAsideSenderThread::g_aside_sent.load(std::memory_order_relaxed); }

namespace pg_aside {

void Wake() noexcept {
  TAsideSenderThread* sender = AsideSender();
  if (sender == nullptr) return;
  int parked = kSenderParked;
  if (sender->state.compare_exchange_strong(parked, kSenderSpinning, std::memory_order_acq_rel))
    sender->state.notify_one();
}

bool Post(TPgSQLNet& net) noexcept {
  if (!AsideEnabled()) return false;
  TAsideSenderThread* const sender = g_aside_sender.load(std::memory_order_acquire);
  if (sender == nullptr) return false;
  int spinning = kSenderSpinning;
  if (!sender->state.compare_exchange_strong(spinning, kSenderClaimed, std::memory_order_acq_rel))
    return false;
  sender->job.store(&net, std::memory_order_relaxed);
  sender->state.store(kSenderPosted, std::memory_order_release);
  return true;
}

}  // namespace pg_aside

}  // namespace halvoy
