/*
 * Checks ownership, notifications, names and state flags of a component tree by comparing the
 * exact order of events with an expected string. The TLogComp objects write into one log string
 * held by the ComponentTree fixture, so entries from different components interleave as they
 * happen. A typical test builds a tree through Make, clears the log to drop the insertion entries,
 * acts, and compares the whole log. Roots are held in TOwned or freed by hand, while children go
 * with their owner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Logs its notifications ("A+C;" = A heard C inserted, "A-C;" removed) and its freeing, and
// holds one reference that it drops when told the referenced component goes.
class TLogComp : public TComponent {
  HALVOY_CLASS(TLogComp, TComponent)
 public:
  TLogComp(TComponent* owner, std::string* log, const char* name) : TComponent(owner), log_(log) {
    SetName(name);
  }
  TComponent* ref = nullptr;
  bool callBase = true;
  // Logged when freed: which of these were already destroying ("d") or not (".").
  std::vector<TComponent*> watch;

  // The entry is written before the base runs, so whatever the base sets off is logged after it.
  // With an empty watch list the entry holds just the name.
  void BeforeDestruction() override {
    std::string seen;
    for (TComponent* c : watch) seen += c->ComponentState().Contains(csDestroying) ? 'd' : '.';
    *log_ += "free " + Name() + seen + ";";
    TComponent::BeforeDestruction();
  }

 protected:
  // Logging comes before the base call, so a component that skips the base still leaves its trace.
  // The component passed in must still be able to give its name, even while it is being freed.
  void Notification(TComponent* component, TOperation operation) override {
    *log_ += Name() + (operation == opInsert ? "+" : "-") + component->Name() + ";";
    if (operation == opRemove && component == ref) ref = nullptr;
    if (callBase) TComponent::Notification(component, operation);
  }

 private:
  std::string* log_;
};

class TFailing : public TComponent {
  HALVOY_CLASS(TFailing, TComponent)
 public:
  // The base constructor has finished with the owner by the time this throws, so the language
  // destroys the TComponent part while unwinding. The last test depends on that to find the owner
  // empty again.
  explicit TFailing(TComponent* owner) : TComponent(owner) { throw EComponentError("cannot build"); }
};

HALVOY_CLASS_IMPL(TLogComp, TComponent)
HALVOY_CLASS_IMPL(TFailing, TComponent)

class ComponentTree : public ::testing::Test {
 protected:
  // Each component keeps a pointer to the fixture's log, which outlives the test body and
  // therefore also a TOwned root declared there.
  TLogComp* Make(TComponent* owner, const char* name) { return Create<TLogComp>(owner, &log, name); }
  std::string log;
};

TEST_F(ComponentTree, OwnerFreesItsTreeLastFirstAfterMarkingAllDestroying) {
  TLogComp* form = Make(nullptr, "F");
  TLogComp* a = Make(form, "A");
  TLogComp* b = Make(form, "B");
  Make(b, "B1");
  Make(b, "B2");
  TLogComp* c = Make(form, "C");
  EXPECT_EQ(form->ComponentCount(), 3);
  EXPECT_EQ(form->Components(1), b);
  // Components(0) of b is B1, a grandchild of the form, so the marking is checked below the first
  // level too.
  c->watch = {a, b, b->Components(0)};
  log.clear();
  form->Free();
  // Children go from last to first at each level: C, then B with B2 before B1, then A. "Cddd"
  // shows that A, B and B1 were marked before C, the first child, was freed. There are no "-"
  // entries because nobody asked for a free notification.
  EXPECT_EQ(log, "free F;free Cddd;free B;free B2;free B1;free A;");
}

TEST_F(ComponentTree, InsertAndRemoveAreToldToTheWholeTree) {
  TOwned<TLogComp> form(Make(nullptr, "F"));
  Make(form.get(), "A");
  TLogComp* b = Make(form.get(), "B");
  Make(b, "B1");
  log.clear();
  TLogComp* c = Make(form.get(), "C");
  // The owner hears first, then its components from last to first, each followed by its own
  // children: C itself, B, B1, A.
  EXPECT_EQ(log, "F+C;C+C;B+C;B1+C;A+C;");
  log.clear();
  c->Free();
  // Freeing C directly walks the tree in the same order as the insertion did, and C still hears of
  // its own removal.
  EXPECT_EQ(log, "free C;F-C;C-C;B-C;B1-C;A-C;");
  EXPECT_EQ(form->ComponentCount(), 2);
}

TEST_F(ComponentTree, FreeNotificationReachesTheOtherSideWhicheverIsFreed) {
  for (bool freeWatched : {true, false}) {
    SCOPED_TRACE(freeWatched ? "watched one freed" : "watcher freed");
    TLogComp* form1 = Make(nullptr, "F1");
    TLogComp* form2 = Make(nullptr, "F2");
    TLogComp* a = Make(form1, "A");
    TLogComp* b = Make(form2, "B");
    // Both sides hold a reference but FreeNotification is called on b alone, so the second pass
    // shows that the link works in both directions.
    a->ref = b;
    b->ref = a;
    b->FreeNotification(a);
    EXPECT_TRUE(b->ComponentState().Contains(csFreeNotification));
    log.clear();
    if (freeWatched) {
      form2->Free();
      // Watched, B leaves its owner loudly before its partners hear of it.
      EXPECT_EQ(log, "free F2;F2-B;B-B;free B;A-B;");
      EXPECT_EQ(a->ref, nullptr);
    } else {
      form1->Free();
      EXPECT_EQ(log, "free F1;F1-A;A-A;free A;B-A;");
      EXPECT_EQ(b->ref, nullptr);
    }
    // The survivor holds no link to the freed one: freeing it touches nothing freed.
    FreeObject(freeWatched ? form1 : form2);
  }
}

TEST_F(ComponentTree, RemovedFreeNotificationIsSilentAndAPartnerSkippingTheBaseIsStillUnlinked) {
  TLogComp* a = Make(nullptr, "A");
  TLogComp* b = Make(nullptr, "B");
  b->FreeNotification(a);
  b->RemoveFreeNotification(a);
  log.clear();
  b->Free();
  // With the link taken back, A gets no "A-B" entry.
  EXPECT_EQ(log, "free B;");

  // A Notification override that does not call the base must not leave a dangling link.
  TLogComp* c = Make(nullptr, "C");
  a->callBase = false;
  c->FreeNotification(a);
  log.clear();
  c->Free();
  EXPECT_EQ(log, "free C;A-C;");
  log.clear();
  a->Free();
  EXPECT_EQ(log, "free A;");
}

TEST_F(ComponentTree, SiblingsHearOfAWatchedSiblingThroughTheOwner) {
  TLogComp* form = Make(nullptr, "F");
  TLogComp* a = Make(form, "A");
  TLogComp* b = Make(form, "B");
  TLogComp* c = Make(form, "C");
  a->ref = b;
  b->FreeNotification(a);  // same owner: no link, only the flag
  EXPECT_TRUE(b->ComponentState().Contains(csFreeNotification));
  // The flag marks the component being watched, not the one that asked to be told.
  EXPECT_FALSE(a->ComponentState().Contains(csFreeNotification));
  c->ref = a;
  log.clear();
  // C goes quietly (nobody watches it); B's removal is told to the tree.
  form->Free();
  // C is gone before B's removal is announced, so it does not hear of it. A hears "A-B" through
  // the owner although no link exists, and A itself goes without notice because its flag was never
  // set.
  EXPECT_EQ(log, "free F;free C;F-B;B-B;A-B;free B;free A;");
}

TEST_F(ComponentTree, NamesAreIdentifiersUniqueAmongTheOwnersComponents) {
  TOwned<TLogComp> form(Make(nullptr, "Form1"));
  TLogComp* query = Make(form.get(), "Query1");
  TLogComp* other = Make(form.get(), "");
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"Button1", ""},
      {"_x9", ""},
      {"", ""},
      {"1abc", "''1abc'' is not a valid component name"},
      {"a b", "''a b'' is not a valid component name"},
      {"a-b", "''a-b'' is not a valid component name"},
      {"a.b", "''a.b'' is not a valid component name"},
      {"\xB0\xA1", "''\xB0\xA1'' is not a valid component name"},  // 가
      {"query1", "A component named query1 already exists"},
      {"Form1", ""},  // the owner's own name is not among its components
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores a known name before each case, so that a refused name can be seen to leave the old
    // one in place.
    other->SetName("Other");
    const std::string raised = RaisedMessage<EComponentError>([&] { other->SetName(c.name); });
    EXPECT_EQ(raised, *c.message == 0 ? "<none>" : c.message);
    EXPECT_EQ(other->Name(), *c.message == 0 ? c.name : "Other");
  }
  query->SetName("QUERY1");  // a new case of its own name is fine
  EXPECT_EQ(form->FindComponent("query1"), query);
  EXPECT_EQ(form->FindComponent(""), nullptr);
  EXPECT_EQ(form->FindComponent("Nothing"), nullptr);
  EXPECT_EQ(query->GetNamePath(), "QUERY1");
  EXPECT_EQ(query->GetOwner(), form.get());
  // Components without owner may share a name.
  TOwned<TLogComp> loose(Make(nullptr, "Query1"));
  EXPECT_EQ(loose->Name(), "Query1");
}

TEST_F(ComponentTree, InsertComponentMovesBetweenOwnersAndChecksTheName) {
  TOwned<TLogComp> form1(Make(nullptr, "F1"));
  TOwned<TLogComp> form2(Make(nullptr, "F2"));
  TLogComp* a = Make(form1.get(), "A");
  TLogComp* clash = Make(form2.get(), "A");
  // The name is checked before anything moves: after the refusal A still belongs to form1.
  EXPECT_EQ(RaisedMessage<EComponentError>([&] { form2->InsertComponent(a); }),
            "A component named A already exists");
  EXPECT_EQ(a->Owner(), form1.get());
  clash->Free();
  log.clear();
  form2->InsertComponent(a);
  // A move is a full removal from the old owner followed by an insertion into the new one, and A
  // hears both halves itself.
  EXPECT_EQ(log, "F1-A;A-A;F2+A;A+A;");
  EXPECT_EQ(a->Owner(), form2.get());
  EXPECT_EQ(form1->ComponentCount(), 0);
  EXPECT_EQ(form2->ComponentCount(), 1);

  form2->RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  // After RemoveComponent no owner will free a, so the test takes it over.
  TOwned<TLogComp> loose(a);
  EXPECT_EQ(RaisedMessage<EListError>([&] { form2->Components(0); }), "List index out of bounds (0)");
}

TEST_F(ComponentTree, StateFlagsFollowLoadingAndDesigning) {
  TOwned<TLogComp> form(Make(nullptr, "F"));
  form->SetDesigning(true);
  // The designing flag comes from the owner on insertion, and leaves again with the removal below.
  TLogComp* a = Make(form.get(), "A");
  EXPECT_TRUE(a->ComponentState().Contains(csDesigning));
  form->RemoveComponent(a);
  EXPECT_FALSE(a->ComponentState().Contains(csDesigning));
  a->IncludeState(csLoading);
  a->Loaded();
  EXPECT_TRUE(a->ComponentState().Empty());
  a->SetInline(true);
  a->SetAncestor(true);
  EXPECT_EQ(a->ComponentState(), (TComponentState{csInline, csAncestor}));
  // The removal above left a without an owner, so it has to be freed by hand.
  a->Free();
}

TEST_F(ComponentTree, AComponentWhoseConstructionFailsLeavesItsOwner) {
  TLogComp* form = Make(nullptr, "F");
  EXPECT_EQ(RaisedMessage<EComponentError>([&] { Create<TFailing>(form); }), "cannot build");
  EXPECT_EQ(form->ComponentCount(), 0);
  form->Free();
}

}  // namespace
}  // namespace halvoy
