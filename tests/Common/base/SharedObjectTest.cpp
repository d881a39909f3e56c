#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Common/base/SharedObject.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

namespace halvoy {
namespace {

// Counts destructions so that a test can see when the object really goes.
class TCountedObject : public TSharedObject {
 public:
  explicit TCountedObject(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~TCountedObject() override { ++destroyed_; }

 private:
  std::atomic<int>& destroyed_;
};

TEST(SharedObjectTest, TheLastReferenceDestroysTheObject) {
  std::atomic<int> destroyed = 0;
  auto* obj = Create<TCountedObject>(destroyed);
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(obj->AddRef(), obj);
  EXPECT_EQ(obj->RefCount(), 2);
  obj->Free();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(obj->RefCount(), 1);
  obj->Release();
  EXPECT_EQ(destroyed, 1);
  ReleaseShared(nullptr);
}

// A connection is held by a request's worker and by the thread that aborts it: each takes and
// drops references on its own thread, and whichever lets go last frees it, exactly once.
TEST(SharedObjectTest, ReferencesOfSeveralThreadsFreeTheObjectOnce) {
  std::atomic<int> destroyed = 0;
  auto* shared = Create<TCountedObject>(destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 50000; ++i) shared->AddRef()->Free();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared->RefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  shared->Free();
  EXPECT_EQ(destroyed, 1);

  // Two last holders let go at once.
  constexpr int kRounds = 1000;
  destroyed = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto* object = Create<TCountedObject>(destroyed);
    object->AddRef();
    std::atomic<bool> go = false;
    std::thread other([&] {
      while (!go.load()) {
      }
      object->Free();
    });
    go = true;
    object->Free();
    other.join();
  }
  EXPECT_EQ(destroyed, kRounds);
}

TEST(SharedObjectTest, TheHandleIsTheObjectItself) {
  auto* obj = Create<TVariantObject>();
  EXPECT_EQ(obj->GetHandle(), obj);
  EXPECT_EQ(obj->GetHandle(), obj);
  obj->Free();
}

TEST(SharedObjectTest, VariantRoundTrip) {
  auto* obj = Create<TVariantObject>();
  Variant v = TSharedObject::ToVariant(obj);
  EXPECT_EQ(v.VType(), varByRef);
  EXPECT_EQ(TSharedObject::FromVariant(v), obj);
  EXPECT_EQ(obj->RefCount(), 1);  // the variant holds no reference
  obj->Free();

  EXPECT_EQ(TSharedObject::FromVariant(Null()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Variant()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(TSharedObject::ToVariant(nullptr)), nullptr);
  EXPECT_THROW(TSharedObject::FromVariant(Variant(5)), EAssertionFailed);
}

TEST(SharedObjectTest, AnObjectOfAnotherClassIsNotASharedObject) {
  TObject plain;
  Variant v = Variant::ByRef(&plain, varEmpty);
  try {
    TSharedObject::FromVariant(v);
    FAIL() << "no exception";
  } catch (const EAssertionFailed&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid SharedObject");
  }
}

TEST(SharedObjectTest, VariantObjectHoldsAVariant) {
  auto* obj = Create<TVariantObject>();
  EXPECT_TRUE(VarIsEmpty(obj->Value()));
  obj->SetValue(Variant("text"));
  EXPECT_EQ(VarToStr(obj->Value()), "text");
  obj->Free();
}

}  // namespace
}  // namespace halvoy
