#include <gtest/gtest.h>

#include "Common/base/SharedObject.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

namespace halvoy {
namespace {

// Counts destructions so that a test can see when the object really goes.
class TCountedObject : public TSharedObject {
 public:
  explicit TCountedObject(int& destroyed) : destroyed_(destroyed) {}
  ~TCountedObject() override { ++destroyed_; }

 private:
  int& destroyed_;
};

TEST(SharedObjectTest, TheLastReferenceDestroysTheObject) {
  int destroyed = 0;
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
