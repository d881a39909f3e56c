#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "Common/store/StringHeap.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {
namespace {

struct SizeCase {
  Integer request;
  Integer size;  // usable size handed out
  bool large;
};

TEST(StringHeapTest, SizeClassesRoundUpToEightAndLargeBuffersComeFromTheAllocator) {
  const SizeCase cases[] = {
      {1, 8, false},       {8, 8, false},      {9, 16, false},       {1999, 2000, false},
      {2000, 2000, false}, {2001, 2001, true}, {70000, 70000, true},
  };
  // An unlocked heap takes small buffers in line, a locked one the long way: both alike.
  for (const bool locked : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.request << (locked ? " locked" : ""));
      TStringHeap heap;
      heap.SetThreadSafety(locked);
      void* buf = heap.NewBuf(c.request);
      ASSERT_NE(buf, nullptr);
      EXPECT_EQ(TStringHeap::BufSize(buf), c.size);
      EXPECT_EQ(TStringHeap::RefWord(buf), 101);
      EXPECT_EQ(heap.HasLargeBuffers(), c.large);
      EXPECT_FALSE(heap.Empty());
      std::memset(buf, 0xAB, static_cast<std::size_t>(c.request));  // the whole request is writable
      heap.DisposeBuf(buf);
    }
}

TEST(StringHeapTest, NothingIsHandedOutForEmptyRequests) {
  TStringHeap heap;
  EXPECT_EQ(heap.NewBuf(0), nullptr);
  EXPECT_EQ(heap.NewBuf(-5), nullptr);
  EXPECT_TRUE(heap.Empty());
  heap.DisposeBuf(nullptr);
  heap.AddRefStr(nullptr);
  heap.Clear();  // never handed out a buffer: nothing to do
  EXPECT_TRUE(heap.Empty());
}

TEST(StringHeapTest, ReferenceWordCountsOwnersAndReleasedBuffersAreReused) {
  TStringHeap heap;
  void* buf = heap.NewBuf(20);
  heap.AddRefStr(buf);
  EXPECT_EQ(TStringHeap::RefWord(buf), 102);
  heap.DisposeBuf(buf);  // survives: one owner left
  EXPECT_EQ(TStringHeap::RefWord(buf), 101);
  EXPECT_EQ(heap.FreeListLength(3), 0);
  heap.DisposeBuf(buf);
  EXPECT_EQ(TStringHeap::RefWord(buf), 100);
  EXPECT_EQ(heap.FreeListLength(3), 1);
  void* again = heap.NewBuf(17);  // same class (3)
  EXPECT_EQ(again, buf);
  EXPECT_EQ(TStringHeap::RefWord(again), 101);
  EXPECT_EQ(heap.FreeListLength(3), 0);
}

TEST(StringHeapTest, ReleasingTooOftenRaisesTheHeapTexts) {
  TStringHeap heap;
  void* buf = heap.NewBuf(8);
  heap.DisposeBuf(buf);
  try {
    heap.DisposeBuf(buf);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind("DisposeBuf failed (StringHeap.cpp, line ", 0), 0u) << e.Message();
  }
  try {
    heap.AddRefStr(buf);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind("AddRefStr failed (", 0), 0u) << e.Message();
  }
}

TEST(StringHeapTest, CarvingTwoThousandByteBuffersFillsABlockAsTheLayoutSays) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    TStringHeap heap;
    heap.SetThreadSafety(locked);
    std::vector<void*> bufs;
    for (int i = 0; i < 8; ++i) bufs.push_back(heap.NewBuf(2000));
    EXPECT_EQ(heap.FreeBytes(), kHeapCarveSize - 8 * (2000 + kHeapBufHeaderSize));
    EXPECT_EQ(heap.FreeBytes(), 332);
    bufs.push_back(heap.NewBuf(2000));
    // The 332-byte rest became a 320-byte free buffer of class 40, and a new block began.
    EXPECT_EQ(heap.FreeListLength(40), 1);
    EXPECT_EQ(heap.FreeBytes(), kHeapCarveSize - 2006);
    void* rest = heap.NewBuf(320);
    EXPECT_EQ(TStringHeap::BufSize(rest), 320);
    EXPECT_EQ(static_cast<Byte*>(rest), static_cast<Byte*>(bufs[7]) + 2006);
    EXPECT_EQ(heap.FreeListLength(40), 0);
    // The next buffer is carved after the new block's first.
    void* next = heap.NewBuf(1);
    EXPECT_EQ(static_cast<Byte*>(next), static_cast<Byte*>(bufs[8]) + 2006);
    EXPECT_EQ(heap.FreeBytes(), kHeapCarveSize - 2006 - 14);
  }
}

struct TailCase {
  Integer last;      // request after eight 2000-byte buffers and one of 152
  Integer size;      // its size
  Integer freeLeft;  // free bytes afterwards
};

TEST(StringHeapTest, ATailTooSmallForAnotherBufferGoesToTheLastBuffer) {
  // After 8 x 2006 and 158 bytes, 174 are free.
  const TailCase cases[] = {
      {160, 168, kHeapCarveSize},  // leaves 8: added, and a new block starts
      {168, 168, kHeapCarveSize},  // leaves 0
      {152, 152, 16},              // leaves 16: enough for another buffer
      {144, 144, 24},
  };
  for (const bool locked : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.last << (locked ? " locked" : ""));
      TStringHeap heap;
      heap.SetThreadSafety(locked);
      for (int i = 0; i < 8; ++i) heap.NewBuf(2000);
      heap.NewBuf(152);
      EXPECT_EQ(heap.FreeBytes(), 174);
      void* buf = heap.NewBuf(c.last);
      EXPECT_EQ(TStringHeap::BufSize(buf), c.size);
      EXPECT_EQ(heap.FreeBytes(), c.freeLeft);
      // Given back, it goes to the class of the size it has, not of the size asked: a request of
      // that class takes it again whole, one of the class asked first does not.
      heap.DisposeBuf(buf);
      const Integer sizeClass = TStringHeap::SizeClass(c.size);
      EXPECT_EQ(heap.FreeListLength(sizeClass), 1);
      if (c.size != c.last) {
        void* other = heap.NewBuf(c.last);
        EXPECT_NE(other, buf);
        EXPECT_EQ(TStringHeap::BufSize(other), c.last);
      }
      void* again = heap.NewBuf(c.size - kHeapAlign + 1);
      EXPECT_EQ(again, buf);
      EXPECT_EQ(TStringHeap::BufSize(again), c.size);
      EXPECT_EQ(TStringHeap::RefWord(again), 101);
      EXPECT_EQ(heap.FreeListLength(sizeClass), 0);
    }
  // A rest below 8 bytes adds nothing.
  TStringHeap heap;
  for (int i = 0; i < 8; ++i) heap.NewBuf(2000);
  void* buf = heap.NewBuf(320);  // leaves 6: rounded down to nothing
  EXPECT_EQ(TStringHeap::BufSize(buf), 320);
  EXPECT_EQ(heap.FreeBytes(), kHeapCarveSize);
}

TEST(StringHeapTest, ClearDropsEverythingAtOnce) {
  TStringHeap heap;
  for (int i = 0; i < 5000; ++i) heap.NewBuf(1 + i % 300);
  void* large = heap.NewBuf(5000);
  heap.DisposeBuf(large);  // large buffers go back one by one
  EXPECT_TRUE(heap.HasLargeBuffers());
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
  EXPECT_FALSE(heap.HasLargeBuffers());
  EXPECT_EQ(heap.FreeBytes(), 0);
  void* buf = heap.NewBuf(10);
  EXPECT_EQ(TStringHeap::RefWord(buf), 101);
}

// Clear keeps the oldest block for the buffers after it, yet the heap counts as empty (so a store
// does not give back buffers a clear took) until a buffer is handed out again, and nothing is
// carved from the kept block before that.
TEST(StringHeapTest, AClearedHeapIsEmptyAndStartsAgainInItsOldestBlock) {
  for (const bool locked : {false, true})
    for (const int blocks : {1, 3})
      for (const bool released : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << blocks << " blocks" << (locked ? " locked" : "") << (released ? " released" : ""));
        TStringHeap heap;
        heap.SetThreadSafety(locked);
        void* first = heap.NewBuf(2000);
        std::vector<void*> more;
        for (int i = 1; i < 8 * blocks; ++i) more.push_back(heap.NewBuf(2000));
        // Buffers on the free lists before the clear, of several classes.
        if (released) {
          heap.DisposeBuf(more.front());
          heap.DisposeBuf(heap.NewBuf(24));
          EXPECT_EQ(heap.FreeListLength(250), 1);
          EXPECT_EQ(heap.FreeListLength(3), 1);
        }
        heap.Clear();
        EXPECT_TRUE(heap.Empty());
        EXPECT_EQ(heap.FreeBytes(), 0);
        for (Integer k = 1; k <= kHeapClassCount; ++k) ASSERT_EQ(heap.FreeListLength(k), 0);
        void* again = heap.NewBuf(24);
        EXPECT_EQ(again, first);
        EXPECT_FALSE(heap.Empty());
        EXPECT_EQ(TStringHeap::BufSize(again), 24);
        EXPECT_EQ(TStringHeap::RefWord(again), 101);
        EXPECT_EQ(heap.FreeBytes(), kHeapCarveSize - 30);
        // The next buffers go on in that block, and past it into new ones.
        for (int i = 0; i < 9; ++i) std::memset(heap.NewBuf(2000), 0xCD, 2000);
        heap.DisposeBuf(again);
        EXPECT_EQ(heap.FreeListLength(3), 1);
        heap.Clear();
        EXPECT_TRUE(heap.Empty());
      }
}

struct StrCase {
  const char* text;
  Integer length;  // -1: measured
  Integer keptLength;
  Integer trimmedLength;
};

TEST(StringHeapTest, AllocStrCopiesTheTextWithANul) {
  const StrCase cases[] = {
      {"abc", -1, 3, 3}, {"abc  ", -1, 5, 3}, {"ab\0\0", 4, 4, 2},
      {"  ", 2, 2, 0},   {"", -1, 0, 0},      {"\xB0\xA1 ", 3, 3, 2},  // 가 and a blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStringHeap heap;
    char* s = heap.AllocStr(c.text, c.length);
    EXPECT_EQ(std::memcmp(s, c.text, static_cast<std::size_t>(c.keptLength)), 0);
    EXPECT_EQ(s[c.keptLength], 0);
    EXPECT_GE(TStringHeap::BufSize(s), c.keptLength + 1);
    Integer len = c.length;
    char* t = heap.AllocTrimmedStr(c.text, len);
    EXPECT_EQ(len, c.trimmedLength);
    EXPECT_EQ(std::memcmp(t, c.text, static_cast<std::size_t>(len)), 0);
    EXPECT_EQ(t[len], 0);
  }
  TStringHeap heap;
  EXPECT_EQ(heap.AllocStr(nullptr, 3), nullptr);
}

TEST(StringHeapTest, AllocWideStrCopiesUtf16UnitsWithANulUnit) {
  TStringHeap heap;
  const WideChar text[] = u"\uAC00b  ";
  WideChar* w = heap.AllocWideStr(text, -1);
  EXPECT_EQ(WideString(w), WideString(text));
  EXPECT_EQ(TStringHeap::BufSize(w), 16);  // 2 * 4 + 2 = 10, class 2
  Integer len = -1;
  WideChar* t = heap.AllocTrimmedWideStr(text, len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(WideString(t), u"\uAC00b");
}

// Threads sharing a locked heap each get buffers of their own: small ones off the free lists and
// from the blocks, at the small limit and past it.
TEST(StringHeapTest, ThreadsSharingALockedHeapGetBuffersOfTheirOwn) {
  TStringHeap heap;
  heap.SetThreadSafety(true);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> damaged{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&heap, &damaged, &ready, t] {
      // All at once, so the heap is asked from every thread together.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      static constexpr Integer kSizes[] = {1, 8, 9, 40, 168, 1999, 2000, 2001, 3000};
      std::vector<std::pair<Byte*, Integer>> held;
      for (int round = 0; round < kRounds; ++round) {
        const Integer size = kSizes[static_cast<std::size_t>(round + t) % std::size(kSizes)];
        auto* buf = static_cast<Byte*>(heap.NewBuf(size));
        std::memset(buf, 'a' + t, static_cast<std::size_t>(size));
        held.emplace_back(buf, size);
        // Some kept a while, so others' buffers come and go around them.
        if (held.size() > 6) {
          for (const auto& [b, n] : held)
            for (Integer i = 0; i < n; ++i)
              if (b[i] != static_cast<Byte>('a' + t)) {
                ++damaged;
                break;
              }
          for (const auto& [b, n] : held) heap.DisposeBuf(b);
          held.clear();
        }
      }
      for (const auto& [b, n] : held) heap.DisposeBuf(b);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(damaged.load(), 0);
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
}

TEST(StringHeapTest, ALockedHeapBehavesTheSame) {
  TStringHeap heap;
  heap.SetThreadSafety(true);
  EXPECT_TRUE(heap.ThreadSafety());
  void* buf = heap.NewBuf(40);
  heap.AddRefStr(buf);
  heap.DisposeBuf(buf);
  heap.DisposeBuf(buf);
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
}

}  // namespace
}  // namespace halvoy
