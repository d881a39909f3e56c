/*
 * Checks how persistent objects copy into one another and how they build their name path. A copy
 * starts with Assign on the destination, but the work is done by the source's AssignTo, so the
 * source's class decides which destinations it can fill. When it can't, control falls through to
 * TPersistent::AssignTo, which raises EConvertError naming both classes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Persistent.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// A point that knows how to copy itself into another point.
class TPoint : public TPersistent {
  HALVOY_CLASS(TPoint, TPersistent)
 public:
  int x = 0;
  int y = 0;

 protected:
  void AssignTo(TPersistent* dest) const override {
    // The cast picks out destinations that are points or derive from TPoint; another class goes on
    // to the base, which raises.
    if (auto* point = dynamic_cast<TPoint*>(dest)) {
      point->x = x;
      point->y = y;
      return;
    }
    TPersistent::AssignTo(dest);
  }
};

class TColor : public TPersistent {
  HALVOY_CLASS(TColor, TPersistent)
};

// Owned by another persistent, for the name path.
class TNamed : public TPersistent {
  HALVOY_CLASS(TNamed, TPersistent)
 public:
  TPersistent* owner = nullptr;
  std::string name;
  TPersistent* GetOwner() const override { return owner; }
  String GetNamePath() const override { return name.empty() ? TPersistent::GetNamePath() : name; }
};

HALVOY_CLASS_IMPL(TPoint, TPersistent)
HALVOY_CLASS_IMPL(TColor, TPersistent)
HALVOY_CLASS_IMPL(TNamed, TPersistent)

TEST(PersistentAssign, AssignToCopiesAndEverythingElseRaisesTheAssignError) {
  TPoint source, dest;
  source.x = 3;
  source.y = 4;
  dest.Assign(&source);
  EXPECT_EQ(dest.x, 3);
  EXPECT_EQ(dest.y, 4);

  TColor color;
  struct Case {
    TPersistent* dest;
    const TPersistent* source;
    const char* message;
  };
  // The last case shows that sharing a class is not enough: TColor has no AssignTo of its own, so
  // even a self-assignment raises.
  const Case cases[] = {
      {&dest, nullptr, "Cannot assign a nil to a TPoint"},
      {&dest, &color, "Cannot assign a TColor to a TPoint"},
      {&color, &source, "Cannot assign a TPoint to a TColor"},  // TPoint only copies into points
      {&color, &color, "Cannot assign a TColor to a TColor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { c.dest->Assign(c.source); }), c.message);
  }
}

TEST(PersistentNamePath, ClassNameBehindTheOwnersPath) {
  TNamed form;
  form.name = "Form1";
  TNamed child;
  child.owner = &form;
  EXPECT_EQ(child.GetNamePath(), "Form1.TNamed");
  // An owner without a name still takes part in the path, with its class name as its own path.
  TNamed unnamedOwner;
  child.owner = &unnamedOwner;
  EXPECT_EQ(child.GetNamePath(), "TNamed.TNamed");
  EXPECT_EQ(TPoint().GetNamePath(), "TPoint");
  EXPECT_EQ(TPoint().GetOwner(), nullptr);
}

}  // namespace
}  // namespace halvoy
