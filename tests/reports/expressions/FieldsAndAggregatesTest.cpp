#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "reports/expressions/RpExpr.h"
#include "tests/Common/dataset/DataSetFixture.h"

namespace halvoy {
namespace {

using K = TRpEvResultKind;
using test::MakeDataSet;

// Compiles text into evaluator and evaluates it once.
TRpEvResult Compiled(TRpEvaluator& evaluator, const String& text) {
  TRpEvResult result;
  evaluator.Compile(text);
  evaluator.Evaluate(result);
  return result;
}

class RpEvaluatorData : public ::testing::Test {
 protected:
  void SetUp() override {
    orders = MakeDataSet({{"NAME", dtAnsiText, 20},
                          {"QTY", dtInt32},
                          {"PRICE", dtDouble},
                          {"PAID", dtBoolean},
                          {"DAY", dtDate},
                          {"BIG", dtInt64},
                          {"SMALL", dtInt16},
                          {"COST", dtCurrency}},
                         {{Variant("pen"), Variant(1), Variant(2.5), Variant(true), VarFromDateTime(46000.0),
                           Variant(7LL), Variant(short{3}), Variant(1.25)},
                          {Variant("ink"), Variant(2), Variant(0.5), Variant(false), VarFromDateTime(46001.0),
                           Variant(8LL), Variant(short{4}), Variant(2.0)},
                          {Variant("pad"), Variant(3), Variant(4.0), Variant(true), VarFromDateTime(46002.0),
                           Variant(9LL), Variant(short{5}), Variant(3.0)}});
    orders->SetName("Orders");
    orders->Open();
    lines = MakeDataSet({{"QTY", dtInt32}, {"Note", dtAnsiText, 10}}, {{Variant(40), Variant("x")}});
    lines->SetName("Lines");
    lines->Open();
    list = {orders.get(), lines.get()};
    evaluator.SetDataSetList(&list);
  }

  TOwned<test::TTestDataSet> orders;
  TOwned<test::TTestDataSet> lines;
  TRpDataSetList list;
  TRpEvaluator evaluator;
};

TEST_F(RpEvaluatorData, FieldsGiveTheirKinds) {
  struct Case {
    const char* text;
    K kind;
    String value;
  };
  const Case cases[] = {
      {"NAME", K::rkString, "pen"},
      {"name + '!'", K::rkString, "pen!"},
      {"QTY + 1", K::rkInteger, "2"},
      {"SMALL", K::rkInteger, "3"},
      {"QTY * PRICE", K::rkFloat, "2.5"},
      {"COST", K::rkFloat, "1.25"},
      {"PAID", K::rkBoolean, "True"},
      {"DAY", K::rkString, orders->FieldByName("DAY")->AsString()},
      {"BIG * 2", K::rkInteger, "14"},
      // An empty dataset name takes the first dataset in list order that has the field.
      {"Orders.Qty", K::rkInteger, "1"},
      {"lines.qty", K::rkInteger, "40"},
      {"[Lines.QTY] + QTY", K::rkInteger, "41"},
      // Field names compare without regard to case.
      {"[NOTE]", K::rkString, "x"},
      {"lines.note + [note]", K::rkString, "xx"},
      {"NOTE", K::rkError, "Invalid use of NOT"},
      {"ORDERS.NOTE", K::rkError, "Unknown function : ORDERS.NOTE"},
      {"Other.NAME", K::rkError, "Unknown function : OTHER.NAME"},
      {"MISSING", K::rkError, "Unknown function : MISSING"},
  };
  for (const Case& c : cases) {
    const TRpEvResult result = Compiled(evaluator, c.text);
    EXPECT_EQ(result.Kind, c.kind) << c.text << " gave " << RpEvResultText(result);
    EXPECT_EQ(RpEvResultText(result), c.value) << c.text;
  }
}

// PostgreSQL gives counts and bigint keys as 64-bit integer fields and text columns as memo fields:
// both are values an expression reads, not fields of an unknown type.
TEST(RpEvaluatorFields, WideIntegersAndMemosGiveValues) {
  const auto rows = MakeDataSet({{"ID", dtInt64}, {"NOTE", dtMemo}, {"WIDE", dtWideMemo}},
                                {{Variant(Int64{42}), Variant(String("first line")), Variant(String("wide"))},
                                 {Variant(Int64{-2147483648LL}), Variant(String()), Variant(String())},
                                 {Variant(Int64{5000000000LL}), Variant(String("x")), Variant(String("y"))}});
  rows->Open();
  TRpDataSetList list = {rows.get()};
  TRpEvaluator evaluator;
  evaluator.SetDataSetList(&list);
  evaluator.Compile("TYPEOF(ID) + ':' + ID + ':' + [NOTE] + ':' + WIDE");
  const String expected[] = {"INTEGER:42:first line:wide", "INTEGER:-2147483648::", "FLOAT:5000000000:x:y"};
  for (const String& want : expected) {
    TRpEvResult result;
    evaluator.Evaluate(result);
    EXPECT_EQ(RpEvResultText(result), want);
    rows->Next();
  }
}

// One compile serves every record; default field objects made anew by reopening are found again.
TEST_F(RpEvaluatorData, CompiledOnceEvaluatedPerRecord) {
  evaluator.Compile("NAME + ':' + QTY * PRICE");
  std::vector<String> seen;
  for (int pass = 0; pass < 2; ++pass) {
    orders->First();
    while (!orders->Eof()) {
      TRpEvResult result;
      evaluator.Evaluate(result);
      seen.push_back(result.Text);
      orders->Next();
    }
    orders->Close();
    // Closing freed the field objects: evaluating now is an error value, not a read of freed memory.
    TRpEvResult closed;
    evaluator.Evaluate(closed);
    EXPECT_EQ(closed.Kind, K::rkError);
    EXPECT_EQ(closed.Text, "Cannot perform this operation on a closed dataset");
    orders->Open();
  }
  EXPECT_EQ(seen, (std::vector<String>{"pen:2.5", "ink:1", "pad:12", "pen:2.5", "ink:1", "pad:12"}));
}

// Field classes that all take one block of memory: a field of one class freed and a field of
// another made next are at the same address, as the allocator may well give them.
alignas(std::max_align_t) unsigned char fieldSlot[1024];

template <class Base>
class TSlotField : public Base {
 public:
  using Base::Base;
  static void* operator new(std::size_t size) {
    if (size > sizeof fieldSlot) throw std::bad_alloc();
    return fieldSlot;
  }
  static void operator delete(void*) noexcept {}
};

// The value kind of a field goes with the field object: a text field freed and an integer field
// of the same name made at its address read as an integer, not as the text field's kind.
TEST(RpEvaluatorFields, AFieldAtAFreedFieldsAddressGetsItsOwnKind) {
  auto data = MakeDataSet({{"N", dtAnsiText, 5}}, {{Variant("12")}});
  TField* text = test::AddField<TSlotField<TStringField>>(data.get(), "N", fkData, 5);
  data->Open();
  TRpDataSetList list = {data.get()};
  TRpEvaluator evaluator;
  evaluator.SetDataSetList(&list);
  const TRpEvResult first = Compiled(evaluator, "N");
  EXPECT_EQ(first.Kind, K::rkString);
  data->Close();
  FreeObject(text);
  auto* store = Create<test::TTestRecordSet>();
  store->specs.assign({{"N", dtInt32}});
  store->fill = test::FillRows({{Variant(12)}});
  // The previous store is the caller's to free.
  const TOwned<test::TTestRecordSet> previous(data->Store());
  data->SetData(store);
  data->FieldDefs()->SetUpdated(false);
  TField* number = test::AddField<TSlotField<TIntegerField>>(data.get(), "N");
  ASSERT_EQ(static_cast<void*>(number), static_cast<void*>(text));
  data->Open();
  TRpEvResult second;
  evaluator.Evaluate(second);
  EXPECT_EQ(second.Kind, K::rkInteger) << RpEvResultText(second);
  EXPECT_EQ(RpEvResultText(second), "12");
}

TEST_F(RpEvaluatorData, AggregatesStepAndReset) {
  evaluator.Compile("SUM(QTY) * 10 + COUNT");
  EXPECT_TRUE(evaluator.HasAggregate());
  for (orders->First(); !orders->Eof(); orders->Next()) evaluator.AggregateStep();
  TRpEvResult result;
  // Plain evaluation reads what was gathered and gathers nothing.
  evaluator.Evaluate(result);
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 63);
  evaluator.SetAggregating(true);
  evaluator.Evaluate(result);
  evaluator.SetAggregating(false);
  EXPECT_EQ(result.IntegerValue, 94);  // the last record once more
  evaluator.ResetAggregates();
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 0);
  // Compiling again starts from nothing.
  evaluator.AggregateStep();
  evaluator.Compile("SUM(QTY)");
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 0);

  evaluator.Compile("QTY");
  EXPECT_FALSE(evaluator.HasAggregate());
}

// Arguments split at separators outside brackets and quotes; each is a whole expression.
TEST_F(RpEvaluatorData, ArgumentsSplitAtTopLevelSeparators) {
  const std::pair<const char*, String> cases[] = {
      {"IF(1=1, 'a,b', 2)", "a,b"},
      {"IF(QTY = 1, lines.qty, 0)", "40"},
      {"IF(1=1, IF(1=2, 1, (2)), 3)", "2"},
      {"IF(1=1, 'a', 1/0)", "a"},
      {"IF(1=1,,2)", "Error in expression : "},
      // The last character is never a separator.
      {"if(1=2, 1, 2,)", "Illegal character in numeric contant \"2,\""},
      {"if(1=2, 1, 2, 3)", "Wrong arguments for IF"},
      {"TYPEOF()", "Wrong arguments for TypeOf"},
      {"TRUE + 1", "True1"},
      {"true()", "True"},
      {"FOO(1)", "Unknown function : FOO"},
      {"IF (1=1, 1, 2)", "Unknown function : IF "},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(RpEvResultText(Compiled(evaluator, text)), value) << text;
}

}  // namespace
}  // namespace halvoy
