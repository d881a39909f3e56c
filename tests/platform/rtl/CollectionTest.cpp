/*
 * Checks an owned-item collection: which callbacks fire and in what order, how IDs and indexes are
 * given out, what is refused, and how items move, copy and name themselves. TRules overrides
 * Update and Notify to append short tokens to a log, so a test can compare a whole run of events
 * with one string. The order table fills a new collection, clears that log, runs one step, then
 * checks both the log and the item IDs in index order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

class TRule : public TCollectionItem {
  HALVOY_CLASS(TRule, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  std::string text;
  // Reports a change of this item alone, so the collection's Update receives the item ("u1 ") and
  // not nil. Writing text directly, as the Assign test does, logs nothing.
  void SetText(const std::string& value) {
    text = value;
    Changed(false);
  }

 protected:
  // Runs on the source with the target as dest. A target that is not a TRule goes on to the
  // inherited method.
  void AssignTo(TPersistent* dest) const override {
    if (auto* rule = dynamic_cast<TRule*>(dest)) {
      rule->text = text;
      return;
    }
    TCollectionItem::AssignTo(dest);
  }
};

// The pure virtual method makes this class impossible to instantiate, yet it still has a class
// reference that a collection can be given.
class TAbstractItem : public TCollectionItem {
  HALVOY_CLASS(TAbstractItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  virtual void Apply() = 0;
};

class TOtherItem : public TCollectionItem {
  HALVOY_CLASS(TOtherItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
};

// Logs Update ("u*" for nil, "u<id>") and Notify ("+<id>", "x<id>" extracting,
// "d<id>" deleting).
class TRules : public TOwnedCollection {
  HALVOY_CLASS(TRules, TOwnedCollection)
 public:
  explicit TRules(TPersistent* owner = nullptr) : TOwnedCollection(owner, CollectionItemClass<TRule>()) {
    SetPropName("Rules");
  }
  std::string log;
  std::string* outlives = nullptr;  // also logged here, for a log that outlives the collection
  // The unchecked cast holds because the collection refuses items of another class, as the
  // TOtherItem test below shows.
  TRule* Rule(Integer index) const { return static_cast<TRule*>(Items(index)); }

 protected:
  void Update(TCollectionItem* item) override {
    Log(item == nullptr ? "u* " : "u" + std::to_string(item->ID()) + " ");
  }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Indexed by the notification's value, so the order here must match the enumeration: added,
    // extracting, deleting.
    static const char kind[] = {'+', 'x', 'd'};
    Log(kind[action] + std::to_string(item->ID()) + " ");
  }

 private:
  void Log(const std::string& s) {
    log += s;
    if (outlives != nullptr) *outlives += s;
  }
};

class TForm : public TPersistent {
  HALVOY_CLASS(TForm, TPersistent)
 public:
  String GetNamePath() const override { return "Form1"; }
};

HALVOY_COLLECTION_ITEM_IMPL(TRule, TCollectionItem)
HALVOY_COLLECTION_ITEM_IMPL(TOtherItem, TCollectionItem)
HALVOY_COLLECTION_ITEM_IMPL(TAbstractItem, TCollectionItem)
HALVOY_CLASS_IMPL(TRules, TOwnedCollection)
HALVOY_CLASS_IMPL(TForm, TPersistent)

std::string Ids(const TCollection& c) {
  // IDs are joined without a separator, so the result is unambiguous only while they stay below
  // 10.
  std::string s;
  for (Integer i = 0; i < c.Count(); ++i) s += std::to_string(c.Items(i)->ID());
  return s;
}

struct OrderCase {
  const char* name;
  std::function<void(TRules&)> step;
  const char* log;
  const char* ids;
};

TEST(CollectionNotify, UpdateAndNotifyComeInTheRtlOrder) {
  // Delete logs "d1 x1", but freeing an item directly logs only "x0". Insert logs two updates: the
  // item is first appended as ID 3, then moved to index 1, which gives "0312".
  const std::vector<OrderCase> cases = {
      {"add", [](TRules& r) { r.Add(); }, "+3 u* ", "0123"},
      {"delete", [](TRules& r) { r.Delete(1); }, "d1 x1 u* ", "02"},
      {"free an item", [](TRules& r) { r.Items(0)->Free(); }, "x0 u* ", "12"},
      {"clear: last first, one update", [](TRules& r) { r.Clear(); }, "x2 x1 x0 u* ", ""},
      {"item change", [](TRules& r) { r.Rule(1)->SetText("x"); }, "u1 ", "012"},
      {"display name", [](TRules& r) { r.Items(2)->SetDisplayName("x"); }, "u2 ", "012"},
      {"index", [](TRules& r) { r.Items(0)->SetIndex(2); }, "u* ", "120"},
      {"index unchanged", [](TRules& r) { r.Items(1)->SetIndex(1); }, "", "012"},
      {"insert", [](TRules& r) { EXPECT_EQ(r.Insert(1)->Index(), 1); }, "+3 u* u* ", "0312"},
      {"held back until the outermost end",
       [](TRules& r) {
         // Updates are held back while the nesting lasts, but notifications still come at once.
         // The text change therefore leaves no "u0", and the inner EndUpdate adds nothing before
         // the "|". The outer one sends a single "u*" for all three changes.
         r.BeginUpdate();
         r.BeginUpdate();
         r.Add();
         r.Rule(0)->SetText("x");
         r.Delete(0);
         r.EndUpdate();
         r.log += "| ";
         r.EndUpdate();
       },
       "+3 d0 x0 | u* ", "123"},
      {"an empty update still reports",
       [](TRules& r) {
         r.BeginUpdate();
         r.EndUpdate();
       },
       "u* ", "012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TRules> rules = MakeOwned<TRules>();
    for (int i = 0; i < 3; ++i) rules->Add();
    // Drops the tokens logged while adding items 0, 1 and 2, so that only the step's own events
    // are compared.
    rules->log.clear();
    c.step(*rules);
    EXPECT_EQ(rules->log, c.log);
    EXPECT_EQ(Ids(*rules), c.ids);
  }
}

TEST(CollectionNotify, FreeingTheCollectionFreesItsItemsWithoutUpdates) {
  auto* rules = Create<TRules>();
  rules->Add();
  rules->Add();
  std::string log;
  rules->outlives = &log;
  rules->Free();
  // The tokens come from TRules' own override, so the items must be released while the TRules part
  // of the object still exists; a virtual call from a base destructor would not reach it.
  EXPECT_EQ(log, "x1 x0 ");
}

TEST(CollectionItems, ItemClassBuildsItemsAndIdsAreNeverReused) {
  TOwned<TRules> rules = MakeOwned<TRules>();
  EXPECT_EQ(rules->ItemClass(), TRule::StaticClass());
  TCollectionItem* first = rules->Add();
  EXPECT_EQ(first->ClassType(), TRule::StaticClass());
  EXPECT_EQ(first->Collection(), rules.get());
  rules->Add();
  rules->Delete(0);
  TCollectionItem* third = rules->Add();
  // IDs 0 and 1 were given out before item 0 was deleted, so the new item gets ID 2 although its
  // index is 1.
  EXPECT_EQ(third->ID(), 2);
  EXPECT_EQ(third->Index(), 1);
  EXPECT_EQ(rules->FindItemID(2), third);
  EXPECT_EQ(rules->FindItemID(0), nullptr);
  EXPECT_EQ(third->DisplayName(), "TRule");

  // The class reference alone builds an item into a collection.
  TCollectionItemClass cls = CollectionItemClass<TRule>();
  TCollectionItem* made = cls->Create(rules.get());
  EXPECT_EQ(made->Index(), 2);
}

TEST(CollectionItems, BadIndexesAndForeignItemsRaise) {
  TOwned<TRules> rules = MakeOwned<TRules>();
  rules->Add();
  EXPECT_EQ(RaisedMessage<EListError>([&] { rules->Items(1); }), "List index out of bounds (1)");
  EXPECT_EQ(RaisedMessage<EListError>([&] { rules->Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(RaisedMessage<EListError>([&] { rules->Insert(5); }), "List index out of bounds (5)");
  EXPECT_EQ(rules->Count(), 1);  // the item made for the failed Insert is gone again
  EXPECT_EQ(RaisedMessage<EListError>([&] { Create<TOtherItem>(rules.get()); }), "Invalid property value");
  EXPECT_EQ(rules->Count(), 1);
  TOwned<TCollection> abstract = MakeOwned<TCollection>(CollectionItemClass<TAbstractItem>());
  EXPECT_EQ(RaisedMessage<EInvalidOperation>([&] { abstract->Add(); }),
            "Cannot create an instance of TAbstractItem");
  // rfind with position 0 matches only at the start, so the test does not depend on the line
  // number in the message.
  EXPECT_EQ(RaisedMessage<EAssertionFailed>([] {
              AsCollectionItemClass(TObject::StaticClass());
            }).rfind("Not a collection item class (Collection.cpp, line ", 0),
            0u);
}

TEST(CollectionItems, ItemsMoveBetweenCollections) {
  TOwned<TRules> a = MakeOwned<TRules>();
  TOwned<TRules> b = MakeOwned<TRules>();
  TCollectionItem* item = a->Add();
  a->log.clear();
  item->SetCollection(b.get());
  EXPECT_EQ(a->log, "x0 u* ");
  EXPECT_EQ(b->log, "+0 u* ");
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(item->Collection(), b.get());
  item->SetCollection(nullptr);
  // After SetCollection(nullptr) no collection holds the item, so the test takes ownership to have
  // it freed.
  TOwned<TCollectionItem> loose(item);
  EXPECT_EQ(loose->Index(), -1);
  EXPECT_EQ(loose->GetNamePath(), "TRule");
}

TEST(CollectionAssign, CopiesItemsByTheirAssignAndRefusesOtherSources) {
  TOwned<TRules> source = MakeOwned<TRules>();
  static_cast<TRule*>(source->Add())->text = "a";
  static_cast<TRule*>(source->Add())->text = "b";
  TOwned<TRules> dest = MakeOwned<TRules>();
  dest->Add();
  dest->log.clear();
  dest->Assign(source.get());
  // The old item 0 is extracted, then the copies get the next IDs, 1 and 2, with one update for
  // the whole assignment.
  EXPECT_EQ(dest->log, "x0 +1 +2 u* ");
  ASSERT_EQ(dest->Count(), 2);
  EXPECT_EQ(dest->Rule(0)->text, "a");
  EXPECT_EQ(dest->Rule(1)->text, "b");
  // Assigning a collection to itself must keep its items; clearing the target first would empty
  // the source too.
  dest->Assign(dest.get());
  EXPECT_EQ(dest->Count(), 2);

  TForm form;
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { dest->Assign(&form); }), "Cannot assign a TForm to a TRules");
  TOwned<TCollection> others = MakeOwned<TCollection>(CollectionItemClass<TOtherItem>());
  TCollectionItem* other = others->Add();
  // SetItems copies into the existing item through Assign and does not swap the pointer, so an
  // unrelated item class raises a conversion error.
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { dest->SetItems(0, other); }),
            "Cannot assign a TOtherItem to a TRule");
}

TEST(CollectionOwner, NamePathRunsThroughTheOwner) {
  // Declared before the collection so that it is destroyed after it, since the collection refers
  // to it as owner.
  TForm form;
  TOwned<TRules> rules = MakeOwned<TRules>(&form);
  EXPECT_EQ(rules->Owner(), &form);
  rules->Add();
  TCollectionItem* second = rules->Add();
  EXPECT_EQ(rules->GetNamePath(), "Form1.Rules");
  EXPECT_EQ(second->GetNamePath(), "Form1.Rules[1]");
  EXPECT_EQ(second->GetOwner(), rules.get());
  TOwned<TCollection> plain = MakeOwned<TCollection>(CollectionItemClass<TRule>());
  EXPECT_EQ(plain->Owner(), nullptr);
  EXPECT_EQ(plain->GetNamePath(), "TCollection");
}

}  // namespace
}  // namespace halvoy
