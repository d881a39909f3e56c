#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Common/crypto/DalRandom.h"

namespace halvoy {
namespace {

// Reaches the unwhitened register output, to check it against the shift register's rule.
class TRawLFSR : public TScRandomLFSR {
 public:
  TBytes Raw(Integer count) {
    TBytes out(static_cast<std::size_t>(count));
    Generate(out.data(), count);
    return out;
  }
};

TEST(Random, FeedbackTableIsTheCarrylessProductWithTheReversedPolynomial) {
  TOwned<TScRandomLFSR> r(Create<TScRandomLFSR>());
  EXPECT_EQ(r->RegisterSize(), 128);
  // 0xE1 reversed is 0x87.
  EXPECT_EQ(r->FeedbackEntry(0), 0);
  EXPECT_EQ(r->FeedbackEntry(1), 0x87);
  EXPECT_EQ(r->FeedbackEntry(2), 0x10E);
  EXPECT_EQ(r->FeedbackEntry(3), 0x10E ^ 0x87);
  EXPECT_EQ(r->FeedbackEntry(0x80), 0x87 << 7);
  EXPECT_EQ(r->FeedbackEntry(0xFF), 0x7D7D);
}

TEST(Random, RegisterOutputFollowsTheShiftRule) {
  TOwned<TRawLFSR> r(Create<TRawLFSR>());
  // Two generators seeded alike would differ (each whitens under its own key), so the model
  // runs beside the raw output: it reads the register from the first 16 outputs.
  const TBytes first = r->Raw(16);
  Byte reg[16];
  for (int k = 0; k < 16; ++k) reg[k] = first[static_cast<std::size_t>(15 - k)];
  // After 16 steps byte k holds the low byte of its entry XORed with the high byte of byte
  // k+1's entry. Byte 15 takes the high byte of the next pass's first entry before it is read.
  Byte model[16];
  for (int k = 0; k < 16; ++k) model[k] = static_cast<Byte>(r->FeedbackEntry(reg[k]));
  for (int k = 0; k < 15; ++k) model[k] ^= static_cast<Byte>(r->FeedbackEntry(reg[k + 1]) >> 8);
  model[15] ^= static_cast<Byte>(r->FeedbackEntry(model[0]) >> 8);
  const TBytes second = r->Raw(16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(second[static_cast<std::size_t>(15 - k)], model[k]) << k;
}

TEST(Random, RequestsDifferAndZeroChangesNothing) {
  TScRandom& r = ScRandom();
  TBytes a(40, 0x55), b(40, 0x55);
  r.GetBytes(a.data(), 0);
  r.GetBytes(nullptr, 10);
  EXPECT_EQ(a, TBytes(40, 0x55));
  r.GetBytes(a.data(), 40);
  r.GetBytes(b.data(), 40);
  EXPECT_NE(a, b);
  EXPECT_NE(a, TBytes(40, 0x55));
  TBytes c(12, 0);
  r.GetBytesRange(c.data(), 4, 4);
  EXPECT_EQ(TBytes(c.begin(), c.begin() + 4), TBytes(4, 0));
  EXPECT_EQ(TBytes(c.begin() + 8, c.end()), TBytes(4, 0));
  // Two fresh generators are keyed from the system's random source: their first bytes differ.
  TOwned<TScRandomLFSR> x(Create<TScRandomLFSR>()), y(Create<TScRandomLFSR>());
  TBytes fx(16), fy(16);
  x->GetBytes(fx.data(), 16);
  y->GetBytes(fy.data(), 16);
  EXPECT_NE(fx, fy);
}

TEST(Random, SharedAcrossThreads) {
  constexpr int kThreads = 8, kRequests = 200;
  std::vector<std::vector<TBytes>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&results, t] {
      for (int k = 0; k < kRequests; ++k) {
        TBytes out(64);
        ScRandom().GetBytes(out.data(), 64);
        results[static_cast<std::size_t>(t)].push_back(out);
      }
    });
  for (auto& th : threads) th.join();
  std::set<TBytes> distinct;
  for (const auto& list : results) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kRequests});
}

}  // namespace
}  // namespace halvoy
