/*
 * Checks an owning object list, two lists of keyed values and the format settings taken at
 * start-up. Ownership becomes visible through objects that write their id to a log when destroyed,
 * and notification through counters, one fed by an overridden virtual method and one by an event
 * handler. Several tests clear a log or counter after their set-up, so that the expected number
 * covers just the step under test. The settings test depends on its order of calls: it changes the
 * current settings first and only then finalises and initialises again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Common/base/DalTypes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// ---- TDalObjectList

// Records its id in the log when it is destroyed.
class TTracked : public TObject {
 public:
  // The log is borrowed and must outlive the object, because the destructor still writes to it.
  TTracked(int id, std::vector<int>* log) : id_(id), log_(log) {}
  ~TTracked() override { log_->push_back(id_); }

 private:
  int id_;
  std::vector<int>* log_;
};

class DalObjectListTest : public ::testing::Test {
 protected:
  // A list holding the objects 1, 2 and 3.
  TOwned<TDalObjectList> MakeList() {
    auto list = MakeOwned<TDalObjectList>();
    // No other pointer to the object is kept, so from here on the list alone decides when it is
    // freed.
    for (int id = 1; id <= 3; ++id) list->Add(Create<TTracked>(id, &freed_));
    return list;
  }
  // Ids in the order of destruction. The objects hold this vector's address, so a list from
  // MakeList has to be gone before the fixture is.
  std::vector<int> freed_;
};

TEST_F(DalObjectListTest, ObjectsThatLeaveAsDeletedAreFreed) {
  struct Case {
    const char* name;
    // The log is passed in because the lambdas capture nothing, and the overwrite case needs it to
    // build its new object.
    std::function<void(TDalObjectList&, std::vector<int>&)> action;
    std::vector<int> freed;
    int count;
  } const cases[] = {
      {"Delete", [](TDalObjectList& l, std::vector<int>&) { l.Delete(1); }, {2}, 2},
      {"Remove", [](TDalObjectList& l, std::vector<int>&) { l.Remove(l.Items(2)); }, {3}, 2},
      {"Clear", [](TDalObjectList& l, std::vector<int>&) { l.Clear(); }, {3, 2, 1}, 0},
      {"smaller Count", [](TDalObjectList& l, std::vector<int>&) { l.SetCount(1); }, {3, 2}, 1},
      {"overwrite",
       [](TDalObjectList& l, std::vector<int>& log) { l.SetItems(0, Create<TTracked>(9, &log)); },
       {1},
       3},
      {"overwrite with nil", [](TDalObjectList& l, std::vector<int>&) { l.SetItems(1, nullptr); }, {2}, 3},
  };
  for (const Case& c : cases) {
    // The list of the round before was destroyed at the end of that round and logged what it still
    // held, such as 1 and 3 after the Delete case. Those ids must not count for this action.
    freed_.clear();
    auto list = MakeList();
    c.action(*list, freed_);
    // Both sides are sorted as copies, so a case states which objects are freed but leaves the
    // order open.
    std::vector<int> sorted = freed_;
    std::vector<int> expected = c.freed;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << c.name;
    EXPECT_EQ(list->Count(), c.count) << c.name;
  }
}

TEST_F(DalObjectListTest, ExtractedObjectIsNotFreed) {
  auto list = MakeList();
  auto* second = static_cast<TObject*>(list->Items(1));
  EXPECT_EQ(list->Extract(second), second);
  EXPECT_TRUE(freed_.empty());
  EXPECT_EQ(list->Count(), 2);
  // Extract hands ownership back, so the test must free the object itself; the log then holds 2
  // alone, as 1 and 3 are still in the list.
  second->Free();
  EXPECT_EQ(freed_, std::vector<int>{2});
}

TEST_F(DalObjectListTest, FreeingTheListFreesTheRest) {
  { auto list = MakeList(); }
  EXPECT_EQ(freed_.size(), 3u);
  // Otherwise 1, 2 and 3 would still stand before the 7 in the last comparison.
  freed_.clear();
  {
    TDalObjectList byValue;  // destroyed without Free
    byValue.Add(Create<TTracked>(7, &freed_));
  }
  EXPECT_EQ(freed_, std::vector<int>{7});
}

// ---- TIntValueStringList

class TCountingIntList : public TIntValueStringList {
 public:
  int changes = 0;

 protected:
  void Changed() override { ++changes; }
};

// Reads the list through its public getters, so one comparison covers count, order, keys and
// values.
std::vector<std::pair<String, Integer>> Entries(const TIntValueStringList& list) {
  std::vector<std::pair<String, Integer>> result;
  for (Integer i = 0; i < list.GetCount(); ++i) result.emplace_back(list.GetKey(i), list.GetValue(i));
  return result;
}

TEST(IntValueStringListTest, AddInsertDeleteClearNotifyEachChange) {
  TCountingIntList list;
  EXPECT_EQ(list.Add("a", 1), 0);
  EXPECT_EQ(list.Add("b", 2), 1);
  // The new entry takes index 1 and moves "b" from there to 2.
  list.InsertItem(1, "c", 3);
  EXPECT_EQ(Entries(list), (std::vector<std::pair<String, Integer>>{{"a", 1}, {"c", 3}, {"b", 2}}));
  EXPECT_EQ(list.changes, 3);
  list.Delete(0);
  EXPECT_EQ(Entries(list), (std::vector<std::pair<String, Integer>>{{"c", 3}, {"b", 2}}));
  EXPECT_EQ(list.changes, 4);
  // Two entries go but the counter rises by one, from 4 to 5: Clear notifies for the call, not for
  // each entry.
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.changes, 5);
}

TEST(IntValueStringListTest, IndexesOutsideTheListRaise) {
  TIntValueStringList list;
  list.Add("a", 1);
  EXPECT_THROW(list.GetKey(1), EListError);
  EXPECT_THROW(list.GetValue(-1), EListError);
  EXPECT_THROW(list.Delete(1), EListError);
  // The sole entry is at 0, so an insertion at 2 would leave a gap.
  EXPECT_THROW(list.InsertItem(2, "x", 0), EListError);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(IntValueStringListTest, AssignCopiesEntriesInOrder) {
  TIntValueStringList source;
  source.Add("select", 100);
  source.Add("from", 101);
  TCountingIntList dest;
  dest.Add("old", 1);
  dest.Assign(source);
  EXPECT_EQ(Entries(dest), Entries(source));
  // Assigning a list to itself must keep its entries; clearing the destination before reading the
  // source would lose them all here.
  dest.Assign(dest);
  EXPECT_EQ(Entries(dest), Entries(source));
}

TEST(IntValueStringListTest, SortOrdersKeysCaseInsensitivelyAsCompareText) {
  TCountingIntList list;
  // "FROM" is added before "from", and since the two compare as equal, their order afterwards
  // shows that the sort is stable. "where" is a prefix of "Where2" and so comes before it.
  for (const char* key : {"where", "_x", "FROM", "select", "from", "Where2", "\xC7\xD1"}) {  // 한
    list.Add(key, 0);
  }
  EXPECT_FALSE(list.Sorted());
  // The seven additions have already been counted; from zero, the sort must add exactly one.
  list.changes = 0;
  list.Sort();
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.changes, 1);
  // CompareText folds ASCII letters to upper case: "_" (0x5F) sorts after "W" (0x57); bytes
  // above 0x7F sort last. Equal keys keep their order.
  const std::vector<String> expected{"FROM", "from", "select", "where", "Where2", "_x", "\xC7\xD1"};
  std::vector<String> keys;
  for (Integer i = 0; i < list.GetCount(); ++i) keys.push_back(list.GetKey(i));
  EXPECT_EQ(keys, expected);
}

TEST(IntValueStringListTest, VirtualConstructorBuildsTheClass) {
  // The object is created through the class reference, and the owner frees it at the end of the
  // test.
  TOwned<TObject> made(TIntValueStringList::StaticClass()->NewInstance());
  EXPECT_TRUE(Is<TIntValueStringList>(made.get()));
}

// ---- TStrValueStringList

struct TChangeListener {
  int changes = 0;
  // The sender of the latest event, compared with the list's address to show that the event passes
  // on the list itself.
  TObject* sender = nullptr;
  void ListChanged(TObject* s) {
    ++changes;
    sender = s;
  }
};

class StrValueStringListTest : public ::testing::Test {
 protected:
  void SetUp() override { list_.SetOnChange(MakeMethod<&TChangeListener::ListChanged>(&listener_)); }
  // Members are destroyed in reverse order, so listener_ goes before this list. The list must
  // therefore not fire its event while it is being destroyed, which
  // DestroyingTheListNotifiesNobody checks.
  TStrValueStringList list_;
  TChangeListener listener_;
};

TEST_F(StrValueStringListTest, LookupIsCaseInsensitiveAndFindsTheFirstPair) {
  list_.Add("HOST", "db1");
  list_.Add("Port", "5432");
  list_.Add("host", "db2");
  EXPECT_EQ(list_.GetValue("host"), "db1");
  EXPECT_EQ(list_.GetValue("PORT"), "5432");
  EXPECT_EQ(list_.GetValue("user"), "");
  // 7 is neither of the expected results, so it shows that Find sets the index on success and also
  // on failure, where it becomes -1.
  Integer index = 7;
  EXPECT_TRUE(list_.Find("Host", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list_.Find("user", index));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(list_.IndexOfName("port"), 1);
  EXPECT_EQ(list_.IndexOfName(""), -1);
}

TEST_F(StrValueStringListTest, AddKeepsDuplicatesAndSetValueChangesOnlyTheFirst) {
  EXPECT_EQ(list_.Add("a", "1"), 0);
  EXPECT_EQ(list_.Add("A", "2"), 1);
  list_.SetValue("a", "x");
  ASSERT_EQ(list_.GetCount(), 2);
  EXPECT_EQ(list_.GetValueAt(0), "x");
  EXPECT_EQ(list_.GetValueAt(1), "2");
  // A name that is not there yet is appended instead of being an error.
  list_.SetValue("b", "3");
  ASSERT_EQ(list_.GetCount(), 3);
  EXPECT_EQ(list_.GetName(2), "b");
  EXPECT_EQ(list_.GetValueAt(2), "3");
  // Two additions, one replaced value and one pair appended by SetValue make four events.
  EXPECT_EQ(listener_.changes, 4);
  EXPECT_EQ(listener_.sender, &list_);
}

TEST_F(StrValueStringListTest, UpdatesHoldBackTheEventUntilEndUpdate) {
  list_.BeginUpdate();
  // The names run k0, k1, k2 and round again, so three calls append and seven overwrite. k0 is
  // written for i = 0, 3, 6 and 9 and ends as "9".
  for (int i = 0; i < 10; ++i) list_.SetValue("k" + std::to_string(i % 3), std::to_string(i));
  EXPECT_EQ(listener_.changes, 0);
  list_.EndUpdate();
  EXPECT_EQ(listener_.changes, 1);
  EXPECT_EQ(list_.GetCount(), 3);
  EXPECT_EQ(list_.GetValue("k0"), "9");

  // Updates nest: the first EndUpdate still leaves one open, and the event for the deletion comes
  // with the second.
  list_.BeginUpdate();
  list_.BeginUpdate();
  list_.Delete(0);
  list_.EndUpdate();
  EXPECT_EQ(listener_.changes, 1);
  list_.EndUpdate();
  EXPECT_EQ(listener_.changes, 2);
  list_.Clear();
  EXPECT_EQ(listener_.changes, 3);
  EXPECT_EQ(list_.GetCount(), 0);
}

TEST_F(StrValueStringListTest, InsertItemPlacesThePairAndChecksIndexes) {
  list_.Add("a", "1");
  list_.InsertItem(0, "b", "2");
  EXPECT_EQ(list_.GetName(0), "b");
  EXPECT_EQ(list_.GetName(1), "a");
  EXPECT_THROW(list_.InsertItem(3, "c", "3"), EListError);
  EXPECT_THROW(list_.GetName(2), EListError);
  EXPECT_THROW(list_.Delete(-1), EListError);
  EXPECT_EQ(list_.GetCount(), 2);
}

// Refuses names beginning with "bad".
class TCheckedList : public TStrValueStringList {
 protected:
  void CheckItem(const String& name, const String& /*value*/) override {
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test. Throwing keeps the pair out of the list.
    if (name.rfind("bad", 0) == 0) throw EConvertError("refused " + name);
  }
};

TEST_F(StrValueStringListTest, AssignCopiesEveryPairAndNotifiesOnce) {
  list_.Add("user", "u");
  list_.Add("host", "h");
  // Repeats "host" in other letters. Copying by SetValue would merge the two and leave two pairs
  // instead of three.
  list_.Add("HOST", "h2");
  TStrValueStringList dest;
  TChangeListener destListener;
  dest.SetOnChange(MakeMethod<&TChangeListener::ListChanged>(&destListener));
  dest.Add("old", "o");
  destListener.changes = 0;
  dest.Assign(&list_);
  EXPECT_EQ(destListener.changes, 1);
  ASSERT_EQ(dest.GetCount(), 3);
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(dest.GetName(i), list_.GetName(i));
    EXPECT_EQ(dest.GetValueAt(i), list_.GetValueAt(i));
  }
}

TEST_F(StrValueStringListTest, AssignEndsTheUpdateWhenAPairIsRefused) {
  list_.Add("good", "1");
  list_.Add("bad", "2");
  TCheckedList dest;
  TChangeListener destListener;
  dest.SetOnChange(MakeMethod<&TChangeListener::ListChanged>(&destListener));
  // "good" has been copied by the time "bad" is refused. It stays, so the count is 1, and the
  // single event shows that the update was ended despite the exception.
  EXPECT_THROW(dest.Assign(&list_), EConvertError);
  EXPECT_EQ(destListener.changes, 1);
  EXPECT_EQ(dest.GetCount(), 1);
  dest.SetValue("other", "3");  // no update is left open
  EXPECT_EQ(destListener.changes, 2);
}

TEST_F(StrValueStringListTest, AssigningToAnotherClassRaisesTheAssignmentError) {
  list_.Add("a", "1");
  auto strings = MakeOwned<TStringList>();
  // The message names the source's class first and the destination's second.
  EXPECT_EQ(test::RaisedMessage<EConvertError>([&] { strings->Assign(&list_); }),
            "Cannot assign a TStrValueStringList to a TStringList");
}

TEST_F(StrValueStringListTest, DestroyingTheListNotifiesNobody) {
  auto list = MakeOwned<TStrValueStringList>();
  list->SetOnChange(MakeMethod<&TChangeListener::ListChanged>(&listener_));
  list->Add("a", "1");
  listener_.changes = 0;
  list.reset();
  EXPECT_EQ(listener_.changes, 0);
}

// ---- StartupFormatSettings

TEST(StartupFormatSettingsTest, CopiedFromTheStartupDefaultsNotFromTheCurrentSettings) {
  // What the program does at start-up, after the library's initialisation.
  FormatSettings().LongDateFormat = "yyyy-mm-dd";
  FormatSettings().ShortTimeFormat = "hh:mm:ss";
  FormatSettings().LongTimeFormat = "hh:mm:ss";
  // The settings are taken again while the current ones hold the changed formats, so a copy of the
  // current ones would show up in the expectations below.
  FinalizeDalTypes();
  InitializeDalTypes();
  ResetFormatSettings();

  const TFormatSettings& s = StartupFormatSettings();
  const TFormatSettings& d = DefaultFormatSettings();
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, d.LongDateFormat);
  // Keeps the line above from passing merely because the defaults had themselves taken on the
  // changed format.
  EXPECT_NE(s.LongDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.ShortTimeFormat, d.ShortTimeFormat);
  EXPECT_EQ(s.LongTimeFormat, d.LongTimeFormat);
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.TimeAMString, "\xBF\xC0\xC0\xFC");  // 오전
  EXPECT_EQ(s.TimePMString, "\xBF\xC0\xC8\xC4");  // 오후
  EXPECT_EQ(s.ShortMonthNames, d.ShortMonthNames);
  EXPECT_EQ(s.LongMonthNames, d.LongMonthNames);
  EXPECT_EQ(s.ShortDayNames, d.ShortDayNames);
  EXPECT_EQ(s.LongDayNames, d.LongDayNames);
}

}  // namespace
}  // namespace halvoy
