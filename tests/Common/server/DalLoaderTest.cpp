/*
 * Drives a loader that turns values put by column and row into executions of one parameterized
 * INSERT, and checks the SQL, the rows sent and how long objects used as values live. TTestLoader
 * gives the loader a TRowCommand, so an execution leaves a line of text in Rows that the tests
 * compare. The calls run in a fixed order: Prepare, PutColumnData with rows counted from 1 and
 * columns from 0, FlushPendingRows for the last row, then Finish. TCountedObject tells through one
 * shared counter whether held objects are let go. Filling a column from a field description and
 * the state of an alerter are checked at the end, without a table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/server/DalAccess.h"
#include "Common/server/DalAlerter.h"
#include "Common/server/DalLoader.h"
#include "Common/store/FieldDesc.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;
using test::TFakeCommand;
using test::TFakeConnection;

// Writes down each row it executes as its parameter values joined by ",", "null" for a null one;
// an object value reads as "obj" while the object lives.
class TRowCommand : public TFakeCommand {
  HALVOY_CLASS(TRowCommand, TFakeCommand)
 public:
  std::vector<std::string> Rows;
  // The parameters are turned into text before the base runs, so Rows shows what was bound at the
  // moment of sending, whatever becomes of the values afterwards.
  void Execute() override {
    std::string row;
    for (Integer i = 0; i < Params()->Count(); ++i) {
      TParamDesc* param = Params()->GetItem(i);
      if (i > 0) row += ",";
      // The null test comes first, so the type of a value is looked at only when there is one.
      if (param->GetNull()) {
        row += "null";
      } else if (param->GetValue().VType() == varByRef) {
        row += "obj";
      } else {
        row += VarToStr(param->GetValue());
      }
    }
    Rows.push_back(row);
    TFakeCommand::Execute();
  }
};
HALVOY_CLASS_IMPL(TRowCommand, TFakeCommand)

class TTestLoader : public TDalSimpleLoader {
  HALVOY_CLASS(TTestLoader, TDalSimpleLoader)
 public:
  // The cast holds only because CreateCommand below makes a TRowCommand; the two have to change
  // together.
  TRowCommand* Rows() const { return static_cast<TRowCommand*>(Command()); }

 protected:
  TDalCommand* CreateCommand() override { return Create<TRowCommand>(); }
};
HALVOY_CLASS_IMPL(TTestLoader, TDalSimpleLoader)

// Counts the objects alive.
class TCountedObject : public TSharedObject {
 public:
  // One counter serves the whole process and the tests compare it with absolute numbers, so a test
  // that left an object alive would upset the ones after it.
  static inline Integer alive = 0;
  TCountedObject() { ++alive; }
  ~TCountedObject() override { --alive; }
};

class DalLoader : public ::testing::Test {
 protected:
  // Leaves the loader connected, with table t and integer columns 0 to 2, but not prepared: tests
  // call Prepare themselves, after any property they want to change.
  void SetUp() override {
    connection_->Connect(String());
    loader_->SetConnection(connection_.get());
    loader_->SetTableName("t");
    for (const char* name : {"a", "b", "c"}) {
      TDalLoaderColumn* column = loader_->AddColumn();
      column->SetName(name);
      column->SetDataType(dtInt32);
    }
  }
  // Declared before the loader, so it is destroyed after it: the loader is given a bare pointer to
  // this connection.
  TOwned<TFakeConnection> connection_ = MakeOwned<TFakeConnection>();
  TOwned<TTestLoader> loader_ = MakeOwned<TTestLoader>();
};

TEST_F(DalLoader, PrepareWritesOneInsertWithAMarkerPerColumn) {
  loader_->Prepare();
  EXPECT_EQ(loader_->Command()->SQL(), "INSERT INTO t(a,b,c) VALUES (?,?,?)");
  ASSERT_EQ(loader_->Command()->Params()->Count(), 3);
  EXPECT_EQ(loader_->Command()->Params()->GetItem(2)->GetDataType(), dtInt32);
  EXPECT_EQ(loader_->Command()->Params()->GetItem(2)->GetParamType(), ptInput);
  EXPECT_TRUE(loader_->Command()->DisableParamScan());
  // No row has been put yet, and -1 says so; 0 is not a row number either, since rows start at 1.
  EXPECT_EQ(loader_->LastRow(), -1);

  // Finish ends the first preparation, so the next Prepare writes the statement anew with the
  // changed property. Only the column names gain quotes; the table name stays as given.
  loader_->Finish();
  loader_->SetProp(prQuoteNames, true);
  loader_->Prepare();
  EXPECT_EQ(loader_->Command()->SQL(), "INSERT INTO t(\"a\",\"b\",\"c\") VALUES (?,?,?)");
}

// A row is complete only when a value for the next one arrives. The values are row * 10 + column,
// so the put of 20 for row 2 sends "10,11,12", while row 2 itself waits for FlushPendingRows.
TEST_F(DalLoader, RowsAreSentWhenTheNextRowStartsAndTheLastOneOnFlush) {
  loader_->Prepare();
  for (Integer row = 1; row <= 2; ++row)
    for (Integer column = 0; column < 3; ++column) loader_->PutColumnData(column, row, row * 10 + column);
  EXPECT_EQ(loader_->Rows()->Rows, std::vector<std::string>{"10,11,12"});
  EXPECT_EQ(loader_->LoadedRows(), 1);
  loader_->FlushPendingRows();
  EXPECT_EQ(loader_->Rows()->Rows, (std::vector<std::string>{"10,11,12", "20,21,22"}));
  EXPECT_EQ(loader_->LoadedRows(), 2);
  // Nothing is pending any more.
  loader_->FlushPendingRows();
  EXPECT_EQ(loader_->Rows()->Rows.size(), 2u);
  loader_->Finish();
  EXPECT_EQ(loader_->Command()->Params()->Count(), 0);
}

// Clearing after a row is the default, as the first half sets nothing: row 2 puts only 3 and is
// sent as "3,null,null". With the setting off the 2 of row 1 stays in its parameter and the row
// reads "3,2,null"; the third column was not set in either row and is null both times.
TEST_F(DalLoader, UnsetValuesOfTheNextRowAreNullOrKeptAsTheSettingSays) {
  loader_->Prepare();
  loader_->PutColumnData(0, 1, 1);
  loader_->PutColumnData(1, 1, 2);
  loader_->PutColumnData(0, 2, 3);
  loader_->FlushPendingRows();
  EXPECT_EQ(loader_->Rows()->Rows, (std::vector<std::string>{"1,2,null", "3,null,null"}));

  loader_->Finish();
  loader_->SetProp(prClearValuesAfterRow, false);
  loader_->Prepare();
  loader_->PutColumnData(0, 1, 1);
  loader_->PutColumnData(1, 1, 2);
  loader_->PutColumnData(0, 2, 3);
  loader_->FlushPendingRows();
  EXPECT_EQ(loader_->Rows()->Rows.back(), "3,2,null");
}

// Before Prepare a put is refused whatever its numbers. Afterwards the column must lie in 0 to 2,
// and the row must be the pending one or the one right after it.
TEST_F(DalLoader, RowAndColumnChecks) {
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader_->PutColumnData(0, 1, 1); }),
            "The PutColumnData method must be called from the OnPutData event only");
  loader_->Prepare();
  struct Case {
    Integer column, row;
    const char* message;
  };
  // No row is pending yet, so row 1 is the only one that can start; 0 and 2 are both refused.
  const Case refused[] = {{3, 1, "Invalid column number"},
                          {-1, 1, "Invalid column number"},
                          {0, 2, "Invalid row number"},
                          {0, 0, "Invalid row number"}};
  for (const Case& c : refused)
    EXPECT_EQ(RaisedMessage<Exception>([&] { loader_->PutColumnData(c.column, c.row, 1); }), c.message)
        << c.column << "/" << c.row;
  loader_->PutColumnData(0, 1, 1);
  loader_->PutColumnData(0, 2, 1);
  // Back to a row already sent.
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader_->PutColumnData(0, 1, 1); }), "Invalid row number");
  // Row 2 is pending, so 4 would skip a row.
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader_->PutColumnData(0, 4, 1); }), "Invalid row number");

  // A name of blanks alone counts as no name.
  loader_->SetTableName("  ");
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader_->Prepare(); }), "TableName must be defined");
  // A property number the loader does not know raises an assertion whose text is that number, in
  // SetProp and GetProp alike.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { loader_->SetProp(22, true); })), "22");
  Variant value;
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { loader_->GetProp(7, value); })), "7");
}

// Parameters are told to keep their values after a row, which is the hard case for objects: the
// loader drops its reference once the row is sent, so the parameter must let go of the value too
// or the next row would point at a destroyed object.
TEST_F(DalLoader, HeldObjectsAreLetGoWithTheirParameterOnceTheRowIsSent) {
  loader_->SetProp(prClearValuesAfterRow, false);
  loader_->Prepare();
  auto* obj = new TCountedObject;
  loader_->PutColumnData(0, 1, TSharedObject::ToVariant(obj));
  EXPECT_TRUE(loader_->HoldingObjectValues());
  // One reference is the caller's and one the loader's.
  EXPECT_EQ(obj->RefCount(), 2);
  obj->Release();  // the caller's reference; the loader's keeps the object for the row
  EXPECT_EQ(TCountedObject::alive, 1);
  loader_->PutColumnData(1, 1, 7);
  // Starting row 2 sends row 1, and with that the loader's reference, by now the last one, is
  // dropped.
  loader_->PutColumnData(1, 2, 8);
  EXPECT_EQ(loader_->Rows()->Rows, std::vector<std::string>{"obj,7,null"});
  EXPECT_EQ(TCountedObject::alive, 0);
  EXPECT_FALSE(loader_->HoldingObjectValues());
  EXPECT_NE(loader_->Command()->Params()->GetItem(0)->GetValue().VType(), varByRef);
  // The next row does not reach the object that went: its parameter is null, the others kept.
  loader_->FlushPendingRows();
  EXPECT_EQ(loader_->Rows()->Rows.back(), "null,8,null");

  // A row put and never sent gives its object back when the loader goes.
  auto* pending = new TCountedObject;
  loader_->PutColumnData(0, 3, TSharedObject::ToVariant(pending));
  pending->Release();
  // Destroys the loader while row 3 is still pending.
  loader_.reset();
  EXPECT_EQ(TCountedObject::alive, 0);
}

TEST_F(DalLoader, ObjectsReplacedOrOfARowNeverSentAreGivenBack) {
  // Each step leaves a row unsent or replaces a held value; the object must go all the same.
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers and the loader is
    // passed in.
    void (*step)(TTestLoader&);
  };
  const Case cases[] = {
      {"finish", [](TTestLoader& l) { l.Finish(); }},
      {"reset", [](TTestLoader& l) { l.Reset(); }},
      {"prepare again", [](TTestLoader& l) { l.Prepare(); }},
      {"replaced in the row", [](TTestLoader& l) { l.PutColumnData(0, 1, 5); }},
  };
  for (const Case& c : cases) {
    loader_->Prepare();
    auto* obj = new TCountedObject;
    loader_->PutColumnData(0, 1, TSharedObject::ToVariant(obj));
    obj->Release();
    // Shows that the loader alone keeps the object alive before the step; without this a count of
    // 0 afterwards would prove nothing.
    ASSERT_EQ(TCountedObject::alive, 1) << c.what;
    c.step(*loader_);
    EXPECT_EQ(TCountedObject::alive, 0) << c.what;
    // Brings the loader back to the same state whichever step ran, so the next round can start at
    // row 1 again.
    loader_->Finish();
  }
  // The same object put twice in a row is held once, and kept until the row is sent.
  loader_->Prepare();
  auto* obj = new TCountedObject;
  loader_->PutColumnData(0, 1, TSharedObject::ToVariant(obj));
  loader_->PutColumnData(0, 1, TSharedObject::ToVariant(obj));
  // A second reference for the second put would make this 3, and the object would outlive the row.
  EXPECT_EQ(obj->RefCount(), 2);
  obj->Release();
  loader_->FlushPendingRows();
  EXPECT_EQ(loader_->Rows()->Rows.back(), "obj,null,null");
  EXPECT_EQ(TCountedObject::alive, 0);
}

// The length of a field goes to a different place by type. For the number, length 12 becomes the
// precision and the size stays 0, although the field has size 34; for the text, length 40 becomes
// the size and the field's own size 43 the data size. The column number comes from the actual
// field number, here 3.
TEST(DalLoaderColumns, FillColumnTakesPrecisionForNumbersAndSizeForTheRest) {
  TOwned<TFieldDesc> number(Create<TFieldDesc>(AsDataClass(TMemData::StaticClass())));
  number->SetName("amount");
  number->SetDataType(dtFmtBcd);
  number->SetLength(12);
  number->SetScale(2);
  number->SetSize(34);
  number->SetActualFieldNo(3);
  TOwned<TFieldDesc> text(Create<TFieldDesc>(AsDataClass(TMemData::StaticClass())));
  text->SetName("memo");
  text->SetDataType(dtAnsiText);
  text->SetLength(40);
  text->SetSize(43);
  TOwned<TTestLoader> loader = MakeOwned<TTestLoader>();
  TDalLoaderColumn* a = loader->AddColumn();
  loader->FillColumn(a, number.get());
  EXPECT_EQ(a->ColumnNo(), 3);
  EXPECT_EQ(a->Name(), "amount");
  EXPECT_EQ(a->Precision(), 12);
  EXPECT_EQ(a->Scale(), 2);
  EXPECT_EQ(a->Size(), 0);
  TDalLoaderColumn* b = loader->AddColumn();
  loader->FillColumn(b, text.get());
  EXPECT_EQ(b->Size(), 40);
  EXPECT_EQ(b->DataSize(), 43);
  EXPECT_EQ(b->Precision(), 0);
}

// Start and Stop only flip the active flag, which is enough to watch the state the base keeps
// without a server.
class TTestAlerter : public TDalAlerter {
 public:
  void SendEvent(const String&, const String&) override {}
  void Start() override { SetActive(true); }
  void Stop() override { SetActive(false); }
};

// Property 5 can be set but not read: GetProp refuses the same number that SetProp takes. Adding
// an event name does not start the alerter; only Start makes it active.
TEST(DalAlerter, TakesOnlyItsOwnPropertyAndReportsItsState) {
  TTestAlerter alerter;
  EXPECT_TRUE(alerter.SetProp(5, true));
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { alerter.SetProp(6, true); })), "6");
  Variant value;
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { alerter.GetProp(5, value); })), "5");
  alerter.EventNames()->Add("orders_changed");
  EXPECT_FALSE(alerter.GetActive());
  alerter.Start();
  EXPECT_TRUE(alerter.GetActive());
}

}  // namespace
}  // namespace halvoy
