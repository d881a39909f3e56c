// A store kept in index order and filtered: sorting, restoring the fetch order, a failing index
// text, visibility through the filter expression and the handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::OpenStore;
using test::RaisedMessage;

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = OpenStore({{"ID", dtInt32}, {"NAME", dtAnsiTextRef, 20}});
    rec_ = data_->AllocRecBuf();
  }
  void TearDown() override { TData::FreeRecBuf(rec_); }

  void Append(Integer id, const String& name) {
    data_->InitRecord(rec_);
    data_->CreateComplexFields(rec_, true);
    data_->PutField(data_->Fields()[0], rec_, &id, 0, false);
    data_->PutField(data_->Fields()[1], rec_, name.data(), static_cast<Word>(name.size()), false);
    data_->AppendRecord(rec_);
  }

  // "id:name" of the visible records in order, with their record numbers checked.
  std::vector<std::string> Walk() {
    std::vector<std::string> result;
    data_->SetToBegin();
    Integer number = 0;
    for (data_->GetNextRecord(rec_); !data_->Eof(); data_->GetNextRecord(rec_)) {
      EXPECT_EQ(data_->GetRecordNo(), ++number);
      Integer id = 0;
      Word len = 0;
      bool blank = true;
      char name[32];
      data_->GetField(data_->Fields()[0], rec_, &id, len, false, blank);
      data_->GetField(data_->Fields()[1], rec_, name, len, false, blank);
      result.push_back(std::to_string(id) + ":" + std::string(name, len));
    }
    EXPECT_EQ(static_cast<Integer>(result.size()), data_->GetRecordCount());
    return result;
  }

  void Fill() {
    Append(3, "c");
    Append(1, "b");
    Append(2, "a");
    Append(1, "a");
  }

  TOwned<test::TTestRecordSet> data_;
  Byte* rec_ = nullptr;
};

using Rows = std::vector<std::string>;
class SortingStore : public StoreFixture {};
class FilterStore : public StoreFixture {};

TEST_F(SortingStore, SortingByIndexFieldsAndBackToTheFetchOrder) {
  Fill();
  data_->SetIndexFieldNames("ID; NAME DESC");
  EXPECT_EQ(Walk(), (Rows{"1:b", "1:a", "2:a", "3:c"}));
  data_->SetIndexFieldNames("NAME; ID DESC");
  EXPECT_EQ(Walk(), (Rows{"2:a", "1:a", "1:b", "3:c"}));
  data_->SetIndexFieldNames("");
  EXPECT_EQ(Walk(), (Rows{"3:c", "1:b", "2:a", "1:a"}));
  EXPECT_EQ(data_->IndexFields().Count(), 0);
}

TEST_F(SortingStore, InsertedAndEditedRecordsTakeTheirSortedPlace) {
  Fill();
  data_->SetIndexFieldNames("NAME DESC; ID");
  EXPECT_EQ(Walk(), (Rows{"3:c", "1:b", "1:a", "2:a"}));
  Append(9, "bb");
  EXPECT_EQ(Walk(), (Rows{"3:c", "9:bb", "1:b", "1:a", "2:a"}));
  // Inserted before the first record, it still goes to its place.
  data_->SetToBegin();
  data_->GetNextRecord(rec_);
  data_->InitRecord(rec_);
  data_->CreateComplexFields(rec_, true);
  Integer id = 0;
  const String name = "a";
  data_->PutField(data_->Fields()[0], rec_, &id, 0, false);
  data_->PutField(data_->Fields()[1], rec_, name.data(), 1, false);
  data_->InsertRecord(rec_);
  EXPECT_EQ(Walk(), (Rows{"3:c", "9:bb", "1:b", "0:a", "1:a", "2:a"}));
  // An edit moves the record both ways.
  data_->SetToBegin();
  data_->GetNextRecord(rec_);
  const String z = "z";
  data_->EditRecord(rec_);
  data_->PutField(data_->Fields()[1], rec_, "0", 1, false);
  data_->UpdateRecord(rec_);
  EXPECT_EQ(Walk(), (Rows{"9:bb", "1:b", "0:a", "1:a", "2:a", "3:0"}));
  data_->SetToEnd();
  data_->GetPriorRecord(rec_);
  data_->EditRecord(rec_);
  data_->PutField(data_->Fields()[1], rec_, z.data(), 1, false);
  data_->UpdateRecord(rec_);
  EXPECT_EQ(Walk(), (Rows{"3:z", "9:bb", "1:b", "0:a", "1:a", "2:a"}));
  // Records added after the first sort go last when the index is removed.
  data_->SetIndexFieldNames("");
  EXPECT_EQ(Walk(), (Rows{"3:z", "1:b", "2:a", "1:a", "9:bb", "0:a"}));
}

// A text that fails leaves the columns, the text and the order as they were.
TEST_F(SortingStore, FailingIndexTextKeepsTheOrderItHad) {
  Fill();
  data_->SetIndexFieldNames("NAME");
  const Rows sorted = Walk();
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->SetIndexFieldNames("ID DESC; NOPE"); }),
            "Field NOPE not found");
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->SetIndexFieldNames("ID ASC DESC"); }),
            "Invalid IndexFieldNames format!");
  EXPECT_EQ(data_->IndexFieldNames(), "NAME");
  ASSERT_EQ(data_->IndexFields().Count(), 1);
  EXPECT_EQ(static_cast<TSortColumn*>(data_->IndexFields().Items(0))->FieldDesc->Name(), "NAME");
  EXPECT_EQ(Walk(), sorted);
}

// Ids and record numbers of the visible rows, checked against the record count.
std::vector<Integer> VisibleIds(TData& data) {
  std::vector<Integer> ids;
  // The records read keep the store's values: the buffer only borrows them.
  Byte* rec = data.AllocRecBuf();
  data.SetToBegin();
  for (data.GetNextRecord(rec); !data.Eof(); data.GetNextRecord(rec)) {
    EXPECT_EQ(data.GetRecordNo(), static_cast<Integer>(ids.size()) + 1);
    Integer id = 0;
    Word len = 0;
    bool blank = true;
    data.GetField(data.Fields()[0], rec, &id, len, false, blank);
    ids.push_back(id);
  }
  TData::FreeRecBuf(rec);
  EXPECT_EQ(data.GetRecordCount(), static_cast<Integer>(ids.size()));
  return ids;
}

// A record set that takes over the sort, the default of each sort column and the deletion of
// items, as a server record set does.
class TSortHooksSet : public test::TTestRecordSet {
  HALVOY_CLASS(TSortHooksSet, test::TTestRecordSet)
 public:
  Integer sorts = 0;
  Integer deletes = 0;
  void SortItems() override {
    ++sorts;
    test::TTestRecordSet::SortItems();
  }
  void InitSortColumn(TSortColumn* column) override {
    test::TTestRecordSet::InitSortColumn(column);
    column->SortType = stCaseInsensitive;
  }

 protected:
  void DeleteItem(TItemHeader* item) override {
    ++deletes;
    test::TTestRecordSet::DeleteItem(item);
  }
};

HALVOY_DATA_IMPL(TSortHooksSet, test::TTestRecordSet)

TEST(SortHooks, ARecordSetGivesTheSortColumnsTheirDefaultAndSeesSortsAndDeletes) {
  auto data = MakeOwned<TSortHooksSet>();
  data->specs = {{"ID", dtInt32}, {"NAME", dtAnsiTextRef, 20}};
  data->Open();
  Byte* rec = data->AllocRecBuf();
  const char* names[] = {"b", "A", "a", "B"};
  for (Integer id = 1; id <= 4; ++id) {
    data->InitRecord(rec);
    data->CreateComplexFields(rec, true);
    data->PutField(data->Fields()[0], rec, &id, 0, false);
    data->PutField(data->Fields()[1], rec, names[id - 1], 1, false);
    data->AppendRecord(rec);  // the store owns the record's values now
  }
  TData::FreeRecBuf(rec);
  struct Case {
    const char* text;
    TSortType sortType;
    std::vector<Integer> ids;
  };
  const Case cases[] = {
      {"NAME", stCaseInsensitive, {2, 3, 1, 4}},  // equal names keep the fetch order
      {"NAME CS", stCaseSensitive, {3, 2, 1, 4}},
      {"NAME BIN DESC", stBinary, {1, 3, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Integer sorts = data->sorts;
    data->SetIndexFieldNames(c.text);
    EXPECT_EQ(data->sorts, sorts + 1);
    ASSERT_EQ(data->IndexFields().Count(), 1);
    EXPECT_EQ(static_cast<TSortColumn*>(data->IndexFields().Items(0))->SortType, c.sortType);
    EXPECT_EQ(VisibleIds(*data), c.ids);
  }
  data->SetRecordNo(2);
  data->DeleteRecord();
  EXPECT_EQ(data->deletes, 1);
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{1, 4, 2}));
}

TEST_F(FilterStore, FilterExpressionHidesRecordsAndCountsTheRest) {
  Fill();
  data_->SetFilterText("ID = 1 or NAME = 'c'");
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), (Rows{"3:c", "1:b", "1:a"}));
  EXPECT_TRUE(data_->IsFiltered());
  data_->SetFilterText("ID > 5");
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), Rows{});
  EXPECT_TRUE(data_->Eof());
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->SetFilterText("ID >"); }), "Illegal filter expression");
  data_->SetFilterText("");
  data_->FilterUpdated();
  EXPECT_FALSE(data_->IsFiltered());
  EXPECT_EQ(Walk().size(), 4u);
}

// A filter that raises part way through the list is not left in place: the records are judged and
// numbered again by the filter they were judged by before, so a walk and the count agree.
TEST_F(FilterStore, AFilterThatRaisesLeavesTheOldOneInPlace) {
  Fill();
  data_->SetFilterText("ID = 1");
  data_->FilterUpdated();
  const Rows before = Walk();
  EXPECT_EQ(before.size(), 2u);
  // The second raises at the second record, after the first was judged and numbered by it.
  for (const char* text : {"ID > 'abc'", "ID = 3 or ID > 'abc'"}) {
    SCOPED_TRACE(text);
    data_->SetFilterText(text);
    EXPECT_NE(RaisedMessage<Exception>([&] { data_->FilterUpdated(); }), "<none>");
    EXPECT_EQ(RaisedMessage<Exception>([&] { EXPECT_EQ(Walk(), before); }), "<none>");
    EXPECT_EQ(data_->GetRecordCount(), 2);
  }
  // A text that does not parse leaves the filter as it was too.
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->SetFilterText("ID >"); }), "Illegal filter expression");
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), before);
}

TEST_F(FilterStore, RecordInsertedUnderAFilterIsKeptButHidden) {
  Fill();
  data_->SetFilterText("ID < 3");
  data_->FilterUpdated();
  EXPECT_EQ(Walk().size(), 3u);
  Append(7, "x");
  EXPECT_EQ(data_->GetRecordCount(), 3);
  EXPECT_EQ(Walk(), (Rows{"1:b", "2:a", "1:a"}));
  data_->SetFilterText("");
  data_->FilterUpdated();
  EXPECT_EQ(Walk().back(), "7:x");
}

// A record set whose open brings rows 1 to rows in, as a server cursor does, and which counts
// the cursors it released.
class TRowsOnOpen : public test::TTestRecordSet {
  HALVOY_CLASS(TRowsOnOpen, test::TTestRecordSet)
 public:
  Integer rows = 5;
  Integer closes = 0;

 protected:
  void InternalOpen(bool disableInitFields) override {
    test::TTestRecordSet::InternalOpen(disableInitFields);
    test::TRecBuf rec(*this);
    for (Integer id = 1; id <= rows; ++id) {
      PutField(Fields()[0], rec, &id, 0, false);
      AppendRecord(rec);
    }
  }
  void InternalClose() override { ++closes; }
};

HALVOY_DATA_IMPL(TRowsOnOpen, test::TTestRecordSet)

TEST(FilterOpen, TheExpressionIsParsedAfreshOnEveryOpen) {
  auto data = MakeOwned<TRowsOnOpen>();
  data->specs = {{"ID", dtInt32}};
  data->rows = 3;
  data->SetFilterText("ID > 1");
  data->Open();
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{2, 3}));
  // The fields the expression read are gone after a close; the rows of the next open are
  // judged by a new parse.
  data->Close();
  EXPECT_FALSE(data->IsFiltered());
  data->Open();
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{2, 3}));
  data->Reopen();
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{2, 3}));
  EXPECT_EQ(data->closes, 2);
  // Opened empty, the store still learns the fetch order from the rows that come later.
  data->Close();
  data->rows = 0;
  data->Open();
  test::TRecBuf rec(*data);
  for (Integer id : {3, 1, 4, 2}) {
    data->PutField(data->Fields()[0], rec, &id, 0, false);
    data->AppendRecord(rec);
  }
  data->SetIndexFieldNames("ID");
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{2, 3, 4}));
  data->SetIndexFieldNames("");
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{3, 4, 2}));
}

TEST(FilterOpen, AFilterTextThatFailsReleasesTheCursorAndLeavesTheStoreClosed) {
  auto data = MakeOwned<TRowsOnOpen>();
  data->specs = {{"ID", dtInt32}};
  data->SetFilterText("NOPE = 1");
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->Open(); }), "Field NOPE not found");
  EXPECT_EQ(data->closes, 1);
  EXPECT_FALSE(data->Active());
  EXPECT_EQ(data->FirstItem(), nullptr);
  EXPECT_EQ(data->GetRecordCount(), 0);
  // An expression that parses but fails on the rows the open brought in releases the cursor too.
  data->SetFilterText("ID > 'x'");
  EXPECT_NE(RaisedMessage<Exception>([&] { data->Open(); }), "<none>");
  EXPECT_EQ(data->closes, 2);
  EXPECT_FALSE(data->Active());
  data->SetFilterText("ID <= 2");
  data->Open();
  EXPECT_EQ(VisibleIds(*data), (std::vector<Integer>{1, 2}));
}

TEST(Constraint, FieldConstraintGuardsPutFieldAndRecordConstraintsTheRecord) {
  auto data = OpenStore({{"AMOUNT", dtInt32}, {"PRICE", dtInt32}});
  TFieldDesc* amount = data->Fields()[0];
  TFieldConstraint simple(data.get(), true, amount, "AMOUNT must be positive", "VALUE > 0");
  amount->SetFieldConstraint(&simple);
  test::TRecBuf rec(*data);
  Integer five = 5, zero = 0;
  data->PutField(amount, rec, &five, 0, false);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->PutField(amount, rec, &zero, 0, false); }),
            "AMOUNT must be positive");
  Integer stored = 0;
  Word len = 0;
  bool blank = true;
  data->GetField(amount, rec, &stored, len, false, blank);
  EXPECT_EQ(stored, 5);
  amount->SetFieldConstraint(nullptr);
  TDalObjectList constraints;
  constraints.Add(Create<TConstraint>(data.get(), true, "too cheap", "AMOUNT > PRICE"));
  Integer ten = 10;
  data->PutField(data->Fields()[1], rec, &ten, 0, false);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->CheckConstraints(rec, &constraints); }), "too cheap");
  Integer twenty = 20;
  data->PutField(amount, rec, &twenty, 0, false);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->CheckConstraints(rec, &constraints); }), "<none>");
  // One that reads another field is checked with the record, not when the value is stored.
  test::TRecBuf fresh(*data);
  TDalObjectList fieldConstraints;
  auto* complex = Create<TFieldConstraint>(data.get(), true, amount, "not above the price", "AMOUNT > PRICE");
  fieldConstraints.Add(complex);
  ASSERT_TRUE(complex->Complex());
  amount->SetFieldConstraint(complex);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->PutField(amount, fresh, &five, 0, false); }), "<none>");
  data->PutField(data->Fields()[1], fresh, &ten, 0, false);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data->CheckConstraints(fresh, &fieldConstraints); }),
            "not above the price");
  amount->SetFieldConstraint(nullptr);
}

class Handlers : public TObject {
 public:
  Integer minimum = 0;
  Integer calls = 0;
  TData* data = nullptr;
  bool AtLeast(Byte* recBuf) {
    ++calls;
    Integer id = 0;
    Word len = 0;
    bool blank = true;
    data->GetField(data->Fields()[0], recBuf, &id, len, false, blank);
    return id >= minimum;
  }
  bool NotC(Byte* recBuf) {
    Word len = 0;
    bool blank = true;
    char name[32];
    data->GetField(data->Fields()[1], recBuf, name, len, false, blank);
    return std::string(name, len) != "c";
  }
};

TEST_F(FilterStore, HandlersAndExpressionAllMustAccept) {
  Fill();
  Handlers handlers;
  handlers.data = data_.get();
  handlers.minimum = 2;
  data_->FilterFunc = MakeMethod<&Handlers::AtLeast>(&handlers);
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), (Rows{"3:c", "2:a"}));
  // Verdicts are kept: walking again asks the handler no more.
  const Integer calls = handlers.calls;
  Walk();
  EXPECT_EQ(handlers.calls, calls);
  data_->FilterRangeFunc = MakeMethod<&Handlers::NotC>(&handlers);
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), (Rows{"2:a"}));
  data_->SetFilterText("NAME = 'b'");
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), Rows{});
  data_->FilterFunc = nullptr;
  data_->FilterRangeFunc = nullptr;
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), (Rows{"1:b"}));
}

// Appended records are numbered among the visible ones whichever rows before them the filter
// hides, also after records went in before the first (which shifts the numbers by an offset).
// Steps: a positive id is appended, a negative one appended and hidden, 100 and more inserted
// before the first visible record.
TEST(FilterStoreAppend, AppendedRecordsAreNumberedAmongTheVisibleOnes) {
  const std::vector<std::vector<Integer>> cases = {
      {1, 2, 3},
      {-1, -2, 1, 2},
      {1, -1, -2, 2, -3},
      {-1, -2, -3},
      {1, -1, 2, -2, 3, -3, 4},
      {1, 100, 2, -1, 101, -2, 3},
      {-1, 100, -2, 101, 1, -3, 2},
  };
  for (const std::vector<Integer>& steps : cases) {
    SCOPED_TRACE(testing::PrintToString(steps));
    auto data = OpenStore({{"ID", dtInt32}});
    data->SetFilterText("ID > 0");
    data->FilterUpdated();
    test::TRecBuf rec(*data);
    std::vector<Integer> visible;
    for (const Integer id : steps) {
      if (id >= 100) {
        data->SetToBegin();
        data->GetNextRecord(rec);
      } else {
        data->SetToEnd();
      }
      data->InitRecord(rec);
      data->PutField(data->Fields()[0], rec, &id, 0, false);
      if (id >= 100) {
        data->InsertRecord(rec);
        visible.insert(visible.begin(), id);
        EXPECT_EQ(data->GetRecordNo(), 1);
      } else {
        data->AppendRecord(rec);
        if (id > 0) {
          visible.push_back(id);
          EXPECT_EQ(data->GetRecordNo(), static_cast<Integer>(visible.size()));
        }
      }
      EXPECT_EQ(data->GetRecordCount(), static_cast<Integer>(visible.size()));
      std::vector<Integer> walked;
      data->SetToBegin();
      for (data->GetNextRecord(rec); !data->Eof(); data->GetNextRecord(rec)) {
        EXPECT_EQ(data->GetRecordNo(), static_cast<Integer>(walked.size()) + 1);
        Integer value = 0;
        Word len = 0;
        bool blank = true;
        data->GetField(data->Fields()[0], rec, &value, len, false, blank);
        walked.push_back(value);
      }
      EXPECT_EQ(walked, visible);
      // Each number leads back to its record.
      for (std::size_t k = 0; k < visible.size(); ++k) {
        data->SetRecordNo(static_cast<Integer>(k) + 1);
        data->GetRecord(rec);
        Integer value = 0;
        Word len = 0;
        bool blank = true;
        data->GetField(data->Fields()[0], rec, &value, len, false, blank);
        EXPECT_EQ(value, visible[k]);
      }
    }
  }
}

// Count and record numbers always match the rows seen, whichever filter hides the edited
// record: the expression during the update, or the record handler after the post.
TEST_F(FilterStore, AnEditThatHidesItsRecordRenumbersTheRest) {
  const char* names[] = {"a", "b", "d", "e", "f"};
  for (Integer id = 1; id <= 5; ++id) Append(id, names[id - 1]);
  Handlers handlers;
  handlers.data = data_.get();
  data_->FilterFunc = MakeMethod<&Handlers::NotC>(&handlers);
  data_->SetFilterText("ID > 0");
  data_->FilterUpdated();
  auto edit = [&](Integer recNo, Integer field, const void* value, Word len) {
    data_->SetRecordNo(recNo);
    data_->GetRecord(rec_);
    data_->EditRecord(rec_);
    data_->PutField(data_->Fields()[field], rec_, value, len, false);
    data_->PostRecord(rec_);
  };
  const Integer minusOne = -1;
  edit(3, 0, &minusOne, 0);
  EXPECT_EQ(Walk(), (Rows{"1:a", "2:b", "4:e", "5:f"}));
  edit(1, 1, "c", 1);
  EXPECT_EQ(Walk(), (Rows{"2:b", "4:e", "5:f"}));
  // Without the handler, a plain update hides the record at either end of the list.
  data_->FilterFunc = nullptr;
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), (Rows{"1:c", "2:b", "4:e", "5:f"}));
  for (Integer recNo : {4, 1}) {
    data_->SetRecordNo(recNo);
    data_->GetRecord(rec_);
    data_->PutField(data_->Fields()[0], rec_, &minusOne, 0, false);
    data_->UpdateRecord(rec_);
  }
  EXPECT_EQ(Walk(), (Rows{"2:b", "4:e"}));
  // Deleting a record an edit hid (the store still stands on it) leaves the count alone.
  for (Integer recNo : {2, 1}) {
    data_->SetRecordNo(recNo);
    data_->GetRecord(rec_);
    data_->PutField(data_->Fields()[0], rec_, &minusOne, 0, false);
    data_->UpdateRecord(rec_);
    data_->DeleteRecord();
  }
  EXPECT_EQ(Walk(), Rows{});
  data_->SetFilterText("");
  data_->FilterUpdated();
  EXPECT_EQ(Walk(), (Rows{"-1:c", "-1:d", "-1:f"}));
  data_->FilterFunc = nullptr;
}

}  // namespace
}  // namespace halvoy
