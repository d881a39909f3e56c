/*
 * Registers small component classes and checks which names the class registry then answers to, and
 * which classes it refuses. Registering one class also brings in its ancestors up to TPersistent,
 * while unregistering removes that class alone. The registry is state shared by the tests, so the
 * fixture empties it of the classes they use after each one. Two classes of the same name in
 * different namespaces provide the name clash.
 */
#include <gtest/gtest.h>

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

class TRegBand : public TComponent {
  HALVOY_CLASS(TRegBand, TComponent)
 public:
  using TComponent::TComponent;
};

class TRegChildBand : public TRegBand {
  HALVOY_CLASS(TRegChildBand, TRegBand)
 public:
  using TRegBand::TRegBand;
};

// Another class that takes TRegBand's name, as a second unit might.
namespace other {
class TRegBand : public TComponent {
  HALVOY_CLASS(TRegBand, TComponent)
 public:
  using TComponent::TComponent;
};
HALVOY_CLASS_IMPL(TRegBand, TComponent)
}  // namespace other

// Descends from TObject without passing through TPersistent, which is what makes registration
// refuse it.
class TPlain : public TObject {
  HALVOY_CLASS(TPlain, TObject)
};

HALVOY_CLASS_IMPL(TRegBand, TComponent)
HALVOY_CLASS_IMPL(TRegChildBand, TRegBand)
HALVOY_CLASS_IMPL(TPlain, TObject)

class ClassRegistryTest : public testing::Test {
 protected:
  // Registering the child also adds its three ancestors, so each must be taken out by its own
  // call. Some may already be gone when this runs, as the tests unregister classes too.
  void TearDown() override {
    for (TClass cls : {TRegChildBand::StaticClass(), TRegBand::StaticClass(), TComponent::StaticClass(),
                       TPersistent::StaticClass()}) {
      UnRegisterClass(cls);
    }
  }
};

TEST_F(ClassRegistryTest, ARegisteredClassAndItsAncestorsAreFoundByNameInAnyCase) {
  // GetClass answers nullptr for an unknown name, where FindClass raises EClassNotFound.
  EXPECT_EQ(GetClass("TRegChildBand"), nullptr);
  RegisterClass(TRegChildBand::StaticClass());
  EXPECT_EQ(FindClass("TRegChildBand"), TRegChildBand::StaticClass());
  EXPECT_EQ(FindClass("tregchildband"), TRegChildBand::StaticClass());
  EXPECT_EQ(GetClass("TRegBand"), TRegBand::StaticClass());
  EXPECT_EQ(GetClass("TComponent"), TComponent::StaticClass());
  EXPECT_EQ(GetClass("TPersistent"), TPersistent::StaticClass());
  EXPECT_EQ(GetClass("TObject"), nullptr) << "the chain stops at TPersistent";
  RegisterClasses({TRegChildBand::StaticClass(), TRegBand::StaticClass()});  // again: nothing changes

  UnRegisterClass(TRegChildBand::StaticClass());
  EXPECT_EQ(GetClass("TRegChildBand"), nullptr);
  EXPECT_EQ(GetClass("TRegBand"), TRegBand::StaticClass()) << "only the class itself leaves";
  EXPECT_EQ(RaisedMessage<EClassNotFound>([] { FindClass("TRegChildBand"); }),
            "Class TRegChildBand not found");
}

TEST_F(ClassRegistryTest, AnotherClassOfATakenNameOrANonPersistentClassIsRefused) {
  RegisterClass(TRegBand::StaticClass());
  EXPECT_EQ(RaisedMessage<EFilerError>([] { RegisterClass(other::TRegBand::StaticClass()); }),
            "A class named TRegBand already exists");
  EXPECT_EQ(FindClass("TRegBand"), TRegBand::StaticClass());

  // Frees the name for the other TRegBand; while this class holds it, registering the other raises
  // EFilerError.
  UnRegisterClass(TRegBand::StaticClass());
  UnRegisterClass(TComponent::StaticClass());
  RegisterClass(other::TRegBand::StaticClass());
  // The child's chain meets the other TRegBand: nothing of it is registered, not even the child.
  EXPECT_EQ(RaisedMessage<EFilerError>([] { RegisterClass(TRegChildBand::StaticClass()); }),
            "A class named TRegBand already exists");
  EXPECT_EQ(GetClass("TRegChildBand"), nullptr);
  // TearDown's list does not include this class, so the test removes it itself.
  UnRegisterClass(other::TRegBand::StaticClass());

  EXPECT_EQ(RaisedMessage<EFilerError>([] { RegisterClass(TPlain::StaticClass()); }),
            "Class TPlain cannot be registered");
  EXPECT_EQ(GetClass("TPlain"), nullptr);
}

}  // namespace
}  // namespace halvoy
