// Local master/detail: the detail's rows follow the master's current values, at once or after
// a delay on the dispatcher's timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/dataset/MemDataSetDetail.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {

// Counts the refreshes the master's changes cause.
class TCountingDataSet : public TTestDataSet {
  HALVOY_CLASS(TCountingDataSet, TTestDataSet)
 public:
  using TTestDataSet::TTestDataSet;
  void RefreshDetail(TObject* sender = nullptr) override {
    ++refreshes;
    TTestDataSet::RefreshDetail(sender);
  }
  int refreshes = 0;
};

HALVOY_CLASS_IMPL(TCountingDataSet, TTestDataSet)

// A descendant with its own field lists ("," separates names too) and its own answer to whether
// a link is defined.
class TOwnLinkDataSet : public TCountingDataSet {
  HALVOY_CLASS(TOwnLinkDataSet, TCountingDataSet)
 public:
  using TCountingDataSet::TCountingDataSet;
  String NextFieldName(const String& fields, Integer& pos) const override {
    String semicolons = fields;
    for (char& c : semicolons)
      if (c == ',') c = ';';
    return TCountingDataSet::NextFieldName(semicolons, pos);
  }
  bool IsDetailRefreshNeeded() const override {
    return !unlinked && TCountingDataSet::IsDetailRefreshNeeded();
  }
  bool unlinked = false;
};

HALVOY_CLASS_IMPL(TOwnLinkDataSet, TCountingDataSet)

namespace {

const Variant kNull = Null();

// The master: a key that repeats, and its own name.
TOwned<TTestDataSet> MasterOf(TRows rows) {
  return MakeDataSet({{"ID", dtInt32}, {"MNAME", dtAnsiText, 10}}, std::move(rows));
}

TRows MasterRows() {
  return {{Variant(1), Variant(String("m1"))},
          {Variant(1), Variant(String("m1b"))},
          {Variant(2), Variant(String("m2"))},
          {kNull, Variant(String("mnull"))},
          {Variant(3), Variant(String("m3"))}};
}

template <class T = TCountingDataSet>
TOwned<T> DetailDataSet() {
  auto ds = MakeOwned<T>(nullptr);
  auto* store = Create<TTestRecordSet>();
  store->specs = {{"MID", dtInt32}, {"NAME", dtAnsiText, 10}, {"TXT", dtAnsiText, 10}};
  store->fill = FillRows({{Variant(1), Variant(String("a")), Variant(String("1"))},
                          {Variant(2), Variant(String("b")), Variant(String("2"))},
                          {Variant(1), Variant(String("c")), Variant(String("1"))},
                          {kNull, Variant(String("n")), Variant()},
                          {Variant(3), Variant(String("d")), Variant(String("3"))},
                          {Variant(1), Variant(String("e")), Variant(String("1"))}});
  ds->SetData(store);
  return ds;
}

void LinkDetail(TMemDataSet* detail, TDataSource* source, const String& masterFields,
                const String& detailFields) {
  detail->SetMasterSource(source);
  detail->SetMasterFields(masterFields);
  detail->SetDetailFields(detailFields);
}

// The NAME of every visible detail row, in order; the position is kept.
std::string Names(TDataSet* ds) {
  std::string out;
  const TBookmark mark = ds->GetBookmark();
  ds->DisableControls();
  for (ds->First(); !ds->Eof(); ds->Next()) out += ds->FieldByName("NAME")->AsString();
  if (!mark.empty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
  ds->EnableControls();
  return out;
}

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SetDispatcher(&dispatcher_);
    master_ = MasterOf(MasterRows());
    source_ = MakeOwned<TDataSource>(nullptr);
    source_->SetDataSet(master_.get());
    detail_ = DetailDataSet();
  }
  void TearDown() override {
    detail_.reset();
    source_.reset();
    master_.reset();
    RefreshDetailOnMasterInsert = false;
    SetDispatcher(saved_);
  }
  void Link(const String& masterFields = "ID", const String& detailFields = "MID") {
    LinkDetail(detail_.get(), source_.get(), masterFields, detailFields);
  }
  void OpenBoth() {
    master_->Open();
    detail_->Open();
  }

  UInt64 now_ = 1000;
  TPumpDispatcher dispatcher_{[this] { return now_; }};
  TDispatcher* saved_ = nullptr;
  TOwned<TTestDataSet> master_;
  TOwned<TDataSource> source_;
  TOwned<TCountingDataSet> detail_;
};

TEST(MasterDetailNames, NextFieldNameWalksTheList) {
  struct Case {
    const char* list;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"", {}},        {"A", {"A"}}, {"A;B", {"A", "B"}}, {" A ; B ;C", {"A", "B", "C"}},
      {"A;;B", {"A"}},  // an empty name ends the walk
      {"A;", {"A"}},
  };
  const auto ds = MakeOwned<TMemDataSet>(nullptr);
  Integer end = 4;
  EXPECT_EQ(ds->NextFieldName("A;B", end), "");  // past the end stays empty
  EXPECT_EQ(end, 4);
  for (const Case& c : cases) {
    std::vector<std::string> got;
    Integer pos = 1;
    for (String name = ds->NextFieldName(c.list, pos); !name.empty(); name = ds->NextFieldName(c.list, pos))
      got.push_back(name);
    EXPECT_EQ(got, c.names) << c.list;
  }
}

TEST_F(MasterDetail, DetailShowsTheRowsOfTheMastersCurrentValue) {
  Link();
  OpenBoth();
  const char* expected[] = {"ace", "ace", "b", "n", "d"};
  for (const char* names : expected) {
    EXPECT_EQ(Names(detail_.get()), names) << master_->FieldByName("MNAME")->AsString();
    master_->Next();
  }
  // Without a link the detail shows every row again.
  detail_->SetMasterFields("");
  EXPECT_EQ(Names(detail_.get()), "abcnde");
  EXPECT_FALSE(detail_->IsDetailRefreshNeeded());
}

TEST_F(MasterDetail, DetailKeepsItsCopyOfTheMasterValue) {
  Link();
  OpenBoth();
  master_->Next();
  master_->Next();  // ID 2
  ASSERT_EQ(Names(detail_.get()), "b");
  // The master's buffers now hold other records (or none), and the detail hears nothing of it.
  master_->DisableControls();
  master_->Last();
  detail_->Refresh();
  EXPECT_EQ(Names(detail_.get()), "b");
  master_->Close();
  detail_->Refresh();
  EXPECT_EQ(Names(detail_.get()), "b");
  master_->EnableControls();

  // Heap-held keys: the link keeps the characters, not the master's heap or its own.
  struct Case {
    Word masterType;
    Word detailType;
  };
  const Case cases[] = {{dtAnsiTextRef, dtAnsiTextRef},
                        {dtWideTextRef, dtWideTextRef},
                        {dtAnsiText, dtAnsiTextRef},
                        {dtAnsiTextRef, dtWideText}};
  const Variant one(String("key-number-one-xx"));
  const Variant two(String("key-number-two-xx"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.masterType << " -> " << c.detailType);
    auto master = MakeDataSet({{"K", c.masterType, 20}}, {{one}, {two}});
    auto detail = MakeDataSet({{"MK", c.detailType, 20}, {"NAME", dtAnsiText, 10}},
                              {{one, Variant(String("a"))}, {two, Variant(String("b"))}});
    auto source = MakeOwned<TDataSource>(nullptr);
    source->SetDataSet(master.get());
    LinkDetail(detail.get(), source.get(), "K", "MK");
    master->Open();
    detail->Open();
    EXPECT_EQ(Names(detail.get()), "a");
    master->Next();
    EXPECT_EQ(Names(detail.get()), "b");
    detail->Refresh();
    EXPECT_EQ(Names(detail.get()), "b");
    master->Close();
    detail->Refresh();
    EXPECT_EQ(Names(detail.get()), "b");
    detail->Close();
  }
}

// A master source given another master: the detail shows the rows of the new master's current
// value, or keeps its rows while the new master is closed (as when its master closes), and from
// then on follows the new master only.
TEST_F(MasterDetail, AMasterSourceGivenAnotherMasterShowsThatMastersRows) {
  struct Case {
    const char* what;
    bool secondOpen;
    const char* names;
  } const cases[] = {{"open", true, "d"}, {"closed", false, "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = MasterOf(MasterRows());
    auto second = MasterOf({{Variant(3), Variant(String("s3"))}, {Variant(1), Variant(String("s1"))}});
    auto source = MakeOwned<TDataSource>(nullptr);
    source->SetDataSet(first.get());
    auto detail = DetailDataSet();
    LinkDetail(detail.get(), source.get(), "ID", "MID");
    first->Open();
    detail->Open();
    first->Next();
    first->Next();  // ID 2
    ASSERT_EQ(Names(detail.get()), "b");
    if (c.secondOpen) second->Open();
    source->SetDataSet(second.get());
    EXPECT_EQ(Names(detail.get()), c.names);
    first.reset();
    if (!c.secondOpen) second->Open();
    EXPECT_EQ(Names(detail.get()), "d");
    second->Next();
    EXPECT_EQ(Names(detail.get()), "ace");
    detail.reset();
  }
}

TEST_F(MasterDetail, DescendantsReadTheLinkTheirOwnWay) {
  auto detail = DetailDataSet<TOwnLinkDataSet>();
  LinkDetail(detail.get(), source_.get(), "ID,ID", "MID,TXT");
  master_->Open();
  detail->Open();
  EXPECT_EQ(Names(detail.get()), "ace");
  master_->Next();
  master_->Next();  // ID 2
  EXPECT_EQ(Names(detail.get()), "b");
  // A new record takes the master's values through the same names.
  detail->Append();
  EXPECT_EQ(detail->FieldByName("MID")->AsInteger(), 2);
  EXPECT_EQ(detail->FieldByName("TXT")->AsString(), "2");
  detail->Cancel();
  // Not linked, by the descendant's word: every row shows.
  detail->unlinked = true;
  detail->RefreshLocalDetail();
  EXPECT_EQ(Names(detail.get()), "abcnde");
  const int before = detail->refreshes;
  master_->Next();
  EXPECT_EQ(Names(detail.get()), "abcnde");
  EXPECT_EQ(detail->refreshes, before);
  detail.reset();
}

TEST_F(MasterDetail, EqualLinkValuesRefreshNothing) {
  Link();
  OpenBoth();
  detail_->Next();
  const int before = detail_->refreshes;
  master_->Next();  // the same ID: the detail keeps its place
  EXPECT_EQ(detail_->refreshes, before);
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "c");
  master_->Next();  // ID 2
  EXPECT_EQ(detail_->refreshes, before + 1);
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "b");
}

TEST_F(MasterDetail, NullAndEmptyMasters) {
  Link();
  OpenBoth();
  for (int i = 0; i < 3; ++i) master_->Next();
  ASSERT_EQ(master_->FieldByName("MNAME")->AsString(), "mnull");
  EXPECT_EQ(Names(detail_.get()), "n");

  // An empty master hides every row, unless the switch keeps the rows linked to nothing.
  master_->Close();
  static_cast<TTestRecordSet*>(master_->Data())->fill = FillRows({});
  master_->Open();
  EXPECT_EQ(Names(detail_.get()), "");
  RefreshDetailOnMasterInsert = true;
  detail_->RefreshLocalDetail();
  EXPECT_EQ(Names(detail_.get()), "n");
}

TEST_F(MasterDetail, ChangingTheLinkOnAnOpenDetailKeepsItsPlace) {
  Link();
  OpenBoth();
  detail_->Last();  // "e"
  ASSERT_EQ(detail_->FieldByName("NAME")->AsString(), "e");
  // A second pair of another data type: the master's text is converted to the detail's number.
  detail_->SetMasterFields("ID;ID");
  detail_->SetDetailFields("MID;TXT");
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "e");
  EXPECT_EQ(Names(detail_.get()), "ace");
}

TEST_F(MasterDetail, PairsWithAMissingFieldAreSkipped) {
  Link("NOPE;ID", "NAME;MID");
  OpenBoth();
  master_->Next();
  master_->Next();
  EXPECT_EQ(Names(detail_.get()), "b");

  std::vector<TField*> masters;
  std::vector<TField*> details;
  detail_->SetMasterFields("ID;NOPE;MNAME");
  detail_->SetDetailFields("MID;NAME;GONE");
  detail_->GetDetailLinkFields(masters, details);
  ASSERT_EQ(masters.size(), 1u);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(masters[0], master_->FieldByName("ID"));
  EXPECT_EQ(details[0], detail_->FieldByName("MID"));
}

TEST_F(MasterDetail, DelayRefreshesOnceAfterABurst) {
  Link();
  OpenBoth();
  // Without a delay every change of value refreshes at once.
  int before = detail_->refreshes;
  master_->Next();
  master_->Next();
  master_->Next();
  EXPECT_EQ(detail_->refreshes, before + 2);  // 1 -> 2 -> null; the second 1 changed nothing

  detail_->SetDetailDelay(300);
  ASSERT_NE(detail_->DetailTimer(), nullptr);
  EXPECT_FALSE(detail_->DetailTimer()->Enabled());
  before = detail_->refreshes;
  master_->First();
  now_ += 200;
  dispatcher_.Pump();
  master_->Next();
  master_->Next();  // ID 2, the last of the burst
  now_ += 299;
  dispatcher_.Pump();
  EXPECT_EQ(detail_->refreshes, before);
  EXPECT_EQ(Names(detail_.get()), "n");  // still the rows of before the burst
  now_ += 1;
  dispatcher_.Pump();
  EXPECT_EQ(detail_->refreshes, before + 1);
  EXPECT_EQ(Names(detail_.get()), "b");
  EXPECT_FALSE(detail_->DetailTimer()->Enabled());
  now_ += 1000;
  dispatcher_.Pump();
  EXPECT_EQ(detail_->refreshes, before + 1);

  // Closing stops a pending refresh.
  master_->Next();
  detail_->Close();
  EXPECT_FALSE(detail_->DetailTimer()->Enabled());
}

TEST_F(MasterDetail, LinkErrors) {
  // A source of the detail itself closes a cycle.
  auto own = MakeOwned<TDataSource>(nullptr);
  own->SetDataSet(detail_.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { detail_->SetMasterSource(own.get()); }),
            "Circular datalinks are not allowed");
  EXPECT_EQ(detail_->MasterSource(), nullptr);

  // The timer needs a dispatcher to tick on.
  SetDispatcher(nullptr);
  TOwned<TDalTimer> timer = MakeOwned<TDalTimer>(nullptr);
  timer->SetInterval(10);
  EXPECT_EQ(RaisedMessage<Exception>(
                [&] { timer->SetOnTimer(MakeMethod<&TCountingDataSet::RefreshDetail>(detail_.get())); }),
            "Not enough timers available");
  timer->SetEnabled(false);
  SetDispatcher(&dispatcher_);
}

TEST_F(MasterDetail, NewDetailRecordTakesTheMastersValues) {
  Link("ID;MNAME;MNAME", "MID;NAME;TXT");
  OpenBoth();
  master_->Next();
  master_->Next();  // ID 2, "m2"
  detail_->FieldByName("TXT")->SetReadOnly(true);
  detail_->Insert();
  EXPECT_EQ(detail_->FieldByName("MID")->AsInteger(), 2);
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "m2");
  EXPECT_TRUE(detail_->FieldByName("TXT")->IsNull());  // read-only: left alone
  detail_->Cancel();
}

TEST_F(MasterDetail, AssignToTakesTheLink) {
  Link();
  auto copy = DetailDataSet();
  detail_->SetDetailDelay(50);
  copy->Assign(detail_.get());
  EXPECT_EQ(copy->MasterSource(), source_.get());
  EXPECT_EQ(copy->MasterFields(), "ID");
  EXPECT_EQ(copy->DetailFields(), "MID");
  EXPECT_EQ(copy->DetailDelay(), 50u);
}

}  // namespace
}  // namespace halvoy::test
