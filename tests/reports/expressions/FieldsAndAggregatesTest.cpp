#include <gtest/gtest.h>

#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "reports/expressions/RpExpr.h"
#include "reports/expressions/RpLibrary.h"
#include "tests/Common/dataset/DataSetFixture.h"

namespace halvoy {
namespace {

using K = TRpEvResultKind;
using test::MakeDataSet;

// A sum of integer arguments gathered in aggregation steps.
class TTestTotal : public TRpEvElementFunction {
 public:
  TTestTotal() { is_aggregate_ = true; }
  void Accumulate() override {
    for (int i = 0; i < ArgumentCount(); ++i) total_ = RpWrapAdd(total_, ArgumentValue(i).IntegerValue);
  }
  void Compute(TRpEvResult& result) override { result.SetInteger(total_); }
  void ResetAggregate() override { total_ = 0; }

 private:
  Integer total_ = 0;
};

// Its arguments' texts joined by "|".
class TTestArguments : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override {
    String text;
    for (int i = 0; i < ArgumentCount(); ++i) text += (i > 0 ? "|" : "") + RpEvResultText(ArgumentValue(i));
    result.SetString(text);
  }
};

void RegisterTestFunctions() {
  if (FunctionLibrary->Find("EVTESTTOTAL") != nullptr) return;
  RegisterFunction(RpCreateFunction<TTestTotal>, "EVTESTTOTAL", "EVTESTTOTAL(<X>)|test", "3N", "test");
  RegisterFunction(RpCreateFunction<TTestArguments>, "EVTESTARGS", "EVTESTARGS(...)|test", "7V", "test");
}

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
    RegisterTestFunctions();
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
    lines = MakeDataSet({{"QTY", dtInt32}, {"NOTE", dtAnsiText, 10}}, {{Variant(40), Variant("x")}});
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
      {"BIG", K::rkError, "Field BIG is of unknown type"},
      // An empty dataset name takes the first dataset in list order that has the field.
      {"Orders.Qty", K::rkInteger, "1"},
      {"lines.qty", K::rkInteger, "40"},
      {"[Lines.QTY] + QTY", K::rkInteger, "41"},
      {"[NOTE]", K::rkString, "x"},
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
    orders->Open();
  }
  EXPECT_EQ(seen, (std::vector<String>{"pen:2.5", "ink:1", "pad:12", "pen:2.5", "ink:1", "pad:12"}));
}

TEST_F(RpEvaluatorData, AggregatesStepAndReset) {
  evaluator.Compile("EVTESTTOTAL(QTY) * 10");
  EXPECT_TRUE(evaluator.HasAggregate());
  for (orders->First(); !orders->Eof(); orders->Next()) evaluator.AggregateStep();
  TRpEvResult result;
  // Plain evaluation reads what was gathered and gathers nothing.
  evaluator.Evaluate(result);
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 60);
  evaluator.SetAggregating(true);
  evaluator.Evaluate(result);
  evaluator.SetAggregating(false);
  EXPECT_EQ(result.IntegerValue, 90);  // the last record once more
  evaluator.ResetAggregates();
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 0);
  // Compiling again starts from nothing.
  evaluator.AggregateStep();
  evaluator.Compile("EVTESTTOTAL(QTY)");
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 0);

  evaluator.Compile("QTY");
  EXPECT_FALSE(evaluator.HasAggregate());
}

TEST_F(RpEvaluatorData, ArgumentsSplitAtTopLevelSeparators) {
  const std::pair<const char*, String> cases[] = {
      {"EVTESTARGS(1, 'a,b', 2+3)", "1|a,b|5"},     {"evtestargs()", ""},
      {"EVTESTARGS(EVTESTARGS(1,2),(3))", "1|2|3"}, {"EVTESTARGS(1,,2)", "1|Error in expression : |2"},
      {"EVTESTARGS(QTY, lines.qty)", "1|40"},       {"EVTESTARGS(1/0, 'x')", "Cannot divide by 0|x"},
  };
  for (const auto& [text, value] : cases) {
    const TRpEvResult result = Compiled(evaluator, text);
    EXPECT_EQ(result.Kind, K::rkString) << text;
    EXPECT_EQ(result.Text, value) << text;
  }
  EXPECT_EQ(Compiled(evaluator, "EVTESTARGS (1)").Text, "Unknown function : EVTESTARGS ");
}

}  // namespace
}  // namespace halvoy
