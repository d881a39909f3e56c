/*
 * Checks the pointer list and the object list built on it: which notifications each operation
 * sends, which errors it raises, how capacity grows, how sorting behaves and who frees the
 * objects. The notification tests fill a TRecordingList, whose Notify override writes to a string
 * owned by the test, and compare that string and the remaining items. The ownership tests count
 * destructor calls through TCounted. Logs and counters are declared before the lists, because a
 * list still reports or frees its items while it is being destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Items are letters; the log shows "+a" added, "-a" deleted, "xa" extracted.
char g_letters[] = "abcdefgh";
// Maps a letter from 'a' to 'h' to its address in g_letters, so the same letter gives the same
// pointer and Letter can read it back.
Pointer L(char c) { return &g_letters[c - 'a']; }
char Letter(Pointer p) { return *static_cast<char*>(p); }

class TRecordingList : public TList {
  HALVOY_CLASS(TRecordingList, TList)
 public:
  // Borrowed from the test and null at first. It must be set before the first item goes in,
  // because Notify writes through it unchecked.
  std::string* log = nullptr;

 protected:
  void Notify(Pointer item, TListNotification action) override {
    // Indexed by the notification value, so the characters must stand in the order added,
    // extracted, deleted.
    static const char kind[] = {'+', 'x', '-'};
    *log += kind[action];
    *log += Letter(item);
    *log += ' ';
  }
};

HALVOY_CLASS_IMPL(TRecordingList, TList)

std::string Contents(const TList& list) {
  // One character per item, with a dot for nil, which has no letter to read.
  std::string s;
  for (Integer i = 0; i < list.Count(); ++i) s += list.Items(i) != nullptr ? Letter(list.Items(i)) : '.';
  return s;
}

// A step runs on a list holding a, b and c; log and contents are what it must leave behind.
struct NotifyCase {
  const char* name;
  std::function<void(TList&)> step;
  const char* log;
  const char* contents;
};

TEST(ListNotify, EachOperationReportsAsTheRtlDoes) {
  const std::vector<NotifyCase> cases = {
      {"add", [](TList& l) { l.Add(L('d')); }, "+d ", "abcd"},
      {"add nil is silent", [](TList& l) { l.Add(nullptr); }, "", "abc."},
      {"insert", [](TList& l) { l.Insert(1, L('d')); }, "+d ", "adbc"},
      {"delete", [](TList& l) { l.Delete(1); }, "-b ", "ac"},
      {"remove", [](TList& l) { EXPECT_EQ(l.Remove(L('c')), 2); }, "-c ", "ab"},
      {"remove absent", [](TList& l) { EXPECT_EQ(l.Remove(L('h')), -1); }, "", "abc"},
      {"extract", [](TList& l) { EXPECT_EQ(l.Extract(L('b')), L('b')); }, "xb ", "ac"},
      {"extract absent", [](TList& l) { EXPECT_EQ(l.Extract(L('h')), nullptr); }, "", "abc"},
      {"replace", [](TList& l) { l.SetItems(0, L('e')); }, "-a +e ", "ebc"},
      {"replace by itself", [](TList& l) { l.SetItems(0, L('a')); }, "", "abc"},
      {"replace by nil", [](TList& l) { l.SetItems(2, nullptr); }, "-c ", "ab."},
      {"clear, last first", [](TList& l) { l.Clear(); }, "-c -b -a ", ""},
      {"shrink count", [](TList& l) { l.SetCount(1); }, "-c -b ", "a"},
      {"grow count with nils", [](TList& l) { l.SetCount(5); }, "", "abc.."},
      {"move is silent", [](TList& l) { l.Move(0, 2); }, "", "bca"},
      {"exchange is silent", [](TList& l) { l.Exchange(0, 2); }, "", "cba"},
      {"taking items away and back is silent",
       [](TList& l) {
         // A plain TList records nothing, so the log shows just what the recording list itself
         // reports.
         TList other;
         other.TakeItems(l);
         EXPECT_EQ(l.Count(), 0);
         EXPECT_EQ(Contents(other), "abc");
         l.TakeItems(other);
         EXPECT_EQ(other.Count(), 0);
       },
       "", "abc"},
      {"pack drops nils silently",
       [](TList& l) {
         // The list is now a, nil, b, c, nil, so Pack has a gap to close inside as well as one at
         // the end.
         l.Insert(1, nullptr);
         l.Add(nullptr);
         l.Pack();
       },
       "", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives the list: freeing the list reports its remaining items into it.
    std::string log;
    TOwned<TRecordingList> list = MakeOwned<TRecordingList>();
    list->log = &log;
    for (char ch : std::string("abc")) list->Add(L(ch));
    // Drops the "+a +b +c " of the setup, so the log holds the step's own entries.
    log.clear();
    c.step(*list);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(Contents(*list), c.contents);
  }
}

TEST(ListNotify, FreeReportsEveryRemainingItemAsDeleted) {
  std::string log;
  // Created and freed by hand, so the log can be read after the list is gone. The items are
  // reported last first.
  auto* list = Create<TRecordingList>();
  list->log = &log;
  list->Add(L('a'));
  list->Add(L('b'));
  list->Free();
  EXPECT_EQ(log, "+a +b -b -a ");
}

TEST(ListNotify, AssignCopiesAndReportsAdditions) {
  // The logs outlive the lists, whose freeing reports into them.
  std::string sourceLog;
  std::string log;
  TOwned<TRecordingList> source = MakeOwned<TRecordingList>();
  source->log = &sourceLog;
  source->Add(L('a'));
  source->Add(L('b'));
  TOwned<TRecordingList> dest = MakeOwned<TRecordingList>();
  dest->log = &log;
  dest->Add(L('c'));
  log.clear();
  // The old item of dest is reported as deleted before the copies are added in the order of the
  // source.
  dest->Assign(*source);
  EXPECT_EQ(log, "-c +a +b ");
  EXPECT_EQ(Contents(*dest), "ab");
}

struct ErrorCase {
  const char* name;
  std::function<void(TList&)> step;
  const char* message;
};

TEST(ListErrors, BadIndexCountAndCapacityRaiseAndChangeNothing) {
  const std::vector<ErrorCase> cases = {
      {"get -1", [](TList& l) { l.Items(-1); }, "List index out of bounds (-1)"},
      {"get count", [](TList& l) { l.Items(3); }, "List index out of bounds (3)"},
      {"put count", [](TList& l) { l.SetItems(3, L('d')); }, "List index out of bounds (3)"},
      {"insert past end", [](TList& l) { l.Insert(4, L('d')); }, "List index out of bounds (4)"},
      {"insert -1", [](TList& l) { l.Insert(-1, L('d')); }, "List index out of bounds (-1)"},
      {"delete count", [](TList& l) { l.Delete(3); }, "List index out of bounds (3)"},
      {"exchange second", [](TList& l) { l.Exchange(0, 3); }, "List index out of bounds (3)"},
      {"exchange first", [](TList& l) { l.Exchange(-2, 0); }, "List index out of bounds (-2)"},
      {"move target", [](TList& l) { l.Move(0, 3); }, "List index out of bounds (3)"},
      {"move source", [](TList& l) { l.Move(7, 1); }, "List index out of bounds (7)"},
      {"capacity below count", [](TList& l) { l.SetCapacity(2); }, "List capacity out of bounds (2)"},
      {"capacity too big", [](TList& l) { l.SetCapacity(MaxListSize + 1); },
       "List capacity out of bounds (134217728)"},
      {"count -1", [](TList& l) { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {"take into a list with items",
       [](TList& l) {
         // The receiving list already has three items, so the transfer is refused and the message
         // gives that count.
         TList other;
         other.Add(L('d'));
         l.TakeItems(other);
       },
       "List count out of bounds (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TList list;
    for (char ch : std::string("abc")) list.Add(L(ch));
    // The error must leave the list as it was, which the contents check after it confirms.
    EXPECT_EQ(RaisedMessage<EListError>([&] { c.step(list); }), c.message);
    EXPECT_EQ(Contents(list), "abc");
  }
  TList empty;
  // First asks for index 0, and Last for Count - 1, which is -1 in an empty list; the messages
  // show those indexes.
  EXPECT_EQ(RaisedMessage<EListError>([&] { empty.First(); }), "List index out of bounds (0)");
  EXPECT_EQ(RaisedMessage<EListError>([&] { empty.Last(); }), "List index out of bounds (-1)");
}

TEST(ListCapacity, GrowsInTheRtlSteps) {
  TList list;
  std::vector<Integer> seen;
  for (int i = 0; i < 100; ++i) {
    list.Add(nullptr);
    // Records a capacity only when it differs from the one before, which leaves the sequence of
    // growth steps.
    if (seen.empty() || seen.back() != list.Capacity()) seen.push_back(list.Capacity());
  }
  // Growth is by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95 and
  // 95 + 23 = 118.
  EXPECT_EQ(seen, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // With 100 items in 118 places there is still room, so Expand changes nothing.
  EXPECT_EQ(list.Expand()->Capacity(), 118);
  list.Clear();
  // Clear gives up the storage too, not just the items.
  EXPECT_EQ(list.Capacity(), 0);
}

// The difference of the letters is negative, zero or positive, as Sort expects for less, equal and
// greater.
int CompareLetters(Pointer a, Pointer b) { return Letter(a) - Letter(b); }
int AlwaysLess(Pointer, Pointer) { return -1; }

TEST(ListSort, SortsWithTheCompareFunctionAndSurvivesAnInconsistentOne) {
  TList list;
  for (char ch : std::string("hdbgaefc")) list.Add(L(ch));
  list.Sort(CompareLetters);
  EXPECT_EQ(Contents(list), "abcdefgh");

  // A compare function that contradicts itself must not make the sort leave the list.
  list.Sort(AlwaysLess);
  // The order after such a sort is not defined, so the letters are sorted again here; what counts
  // is that all eight are still present, once each.
  std::string after = Contents(list);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, "abcdefgh");
}

// Objects that count how often they are destroyed.
class TCounted : public TObject {
  HALVOY_CLASS(TCounted, TObject)
 public:
  // The counter is borrowed and must outlive the object, whose destructor adds to it.
  explicit TCounted(int* freed) : freed_(freed) {}
  ~TCounted() override { ++*freed_; }

 private:
  int* freed_;
};

HALVOY_CLASS_IMPL(TCounted, TObject)

TEST(ListObjectOwnership, OwnedObjectsAreFreedExactlyOnce) {
  int freed = 0;
  auto* list = Create<TObjectList>();
  std::vector<TCounted*> items;
  for (int i = 0; i < 6; ++i) {
    items.push_back(Create<TCounted>(&freed));
    list->Add(items.back());
  }
  list->Delete(0);
  EXPECT_EQ(freed, 1);
  // After Delete(0) the second object has moved up to index 0, which is what Remove returns.
  EXPECT_EQ(list->Remove(items[1]), 0);
  EXPECT_EQ(freed, 2);
  TCounted* replacement = Create<TCounted>(&freed);
  list->SetItems(0, replacement);  // replaces items[2]
  EXPECT_EQ(freed, 3);
  // Extract hands the object over without freeing it, so the count stays at 3 and the TOwned now
  // has to free it.
  TOwned<TObject> extracted(list->Extract(items[3]));
  EXPECT_EQ(extracted.get(), items[3]);
  EXPECT_EQ(freed, 3);
  // The list is now the replacement, items[4] and items[5].
  EXPECT_EQ(list->IndexOf(items[4]), 1);
  EXPECT_EQ(list->First(), replacement);
  EXPECT_EQ(list->Last(), items[5]);
  list->Free();  // replacement, items[4], items[5]
  EXPECT_EQ(freed, 6);
  extracted.reset();
  // Six original objects and the replacement make seven, each freed once.
  EXPECT_EQ(freed, 7);
}

TEST(ListObjectOwnership, ClearAndShrinkFreeAndNotOwningListsLeaveObjectsAlone) {
  int freed = 0;
  {
    TObjectList owning;  // held by value: its destructor still frees
    for (int i = 0; i < 3; ++i) owning.Add(Create<TCounted>(&freed));
    // Shrinking to two frees the third object. One more is added afterwards, so three are left for
    // the destructor and the total is four.
    owning.SetCount(2);
    EXPECT_EQ(freed, 1);
    owning.Add(Create<TCounted>(&freed));
  }
  EXPECT_EQ(freed, 4);

  TOwned<TCounted> kept = MakeOwned<TCounted>(&freed);
  // The argument false makes a list that does not own its items, so Clear and its destruction both
  // leave kept alive.
  TOwned<TObjectList> borrowing = MakeOwned<TObjectList>(false);
  EXPECT_FALSE(borrowing->OwnsObjects());
  borrowing->Add(kept.get());
  borrowing->Clear();
  borrowing->Add(kept.get());
  borrowing.reset();
  EXPECT_EQ(freed, 4);
}

// Items taken into another list belong to that list: each is freed once, by the list that holds
// it when it goes, and the list they left frees none of them.
TEST(ListObjectOwnership, TakenItemsAreFreedOnceByTheListHoldingThem) {
  int freed = 0;
  TObjectList first;
  std::vector<TObject*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(Create<TCounted>(&freed));
    first.Add(items.back());
  }
  {
    TObjectList second;
    second.TakeItems(first);
    EXPECT_EQ(first.Count(), 0);
    ASSERT_EQ(second.Count(), 3);
    for (Integer i = 0; i < 3; ++i) EXPECT_EQ(second.Items(i), items[static_cast<std::size_t>(i)]);
    // The emptied list still works and owns what it is given next: clearing it frees this one
    // object and none of the three that moved.
    first.Add(Create<TCounted>(&freed));
    first.Clear();
    EXPECT_EQ(freed, 1);
  }
  // One object freed by first and three by the destructor of second.
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(first.Count(), 0);
}

}  // namespace
}  // namespace halvoy
