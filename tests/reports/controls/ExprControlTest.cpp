#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "reports/bands/RpBand.h"
#include "reports/controls/RpExprControl.h"
#include "reports/expressions/RpEvResult.h"
#include "tests/reports/controls/ControlsTestSupport.h"

namespace halvoy {
namespace {

using test::ControlRun;
using TextVector = std::vector<String>;

TEST(RpExprTest, ValuesAreFormattedWithTheMask) {
  const auto integer = [](Integer v) {
    TRpEvResult r;
    r.SetInteger(v);
    return r;
  };
  const auto number = [](Double v) {
    TRpEvResult r;
    r.SetFloat(v);
    return r;
  };
  TRpEvResult text;
  text.SetString("abc");
  TRpEvResult yes;
  yes.SetBoolean(true);
  TRpEvResult no;
  no.SetBoolean(false);
  TRpEvResult error;
  error.SetError("Division by zero");
  struct Case {
    TRpEvResult value;
    const char* mask;
    const char* text;
  };
  const Case cases[] = {
      {number(2.0 / 3), "0.00", "0.67"},
      {number(2.0 / 3), "", "0.666666666666667"},
      // Money in the locale's format: the won sign, no decimals.
      {number(1234.5), "%m", "\\1,235"},
      {number(-1234.4), "Total %m", "Total -\\1,234"},
      {integer(1234567), "#,##0", "1,234,567"},
      {integer(42), "", "42"},
      // An integer asked for money is money too.
      {integer(7), "%m", "\\7"},
      {integer(-1234), "%m", "-\\1,234"},
      {text, "0.00", "abc"},
      {yes, "0.00", "True"},
      {no, "", "False"},
      {error, "0.00", "Division by zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(RpFormatExprResult(c.value, c.mask), c.text) << c.mask;
}

// At design time the caption shows the expression, or "(none)"; while printing the control
// prints the value and afterwards shows the expression again.
TEST(RpExprTest, PrintsTheValueAndShowsTheExpressionOtherwise) {
  ControlRun run;
  auto expr = run.Add<TRpExpr>("Ratio", 0, 0, 500, 100);
  EXPECT_EQ(expr->Caption(), "(none)");
  expr->SetExpression("2/3");
  expr->SetMask("0.00");
  EXPECT_EQ(expr->Caption(), "2/3");
  auto flag = run.Add<TRpExpr>("Flag", 0, 0, 500, 100);
  flag->SetExpression("1=1");
  auto bad = run.Add<TRpExpr>("Bad", 0, 0, 500, 100);
  bad->SetExpression("NOSUCH(1)");
  for (TRpExpr* control : {expr.get(), flag.get(), bad.get()}) control->BeginPrinting();
  run.band->PrintOnPage();
  for (TRpExpr* control : {expr.get(), flag.get(), bad.get()}) control->EndPrinting();
  ASSERT_EQ(run.filter.lines.size(), 3u);
  EXPECT_EQ(run.filter.lines[0].text, "0.67");
  EXPECT_EQ(run.filter.lines[1].text, "True");
  // An expression that fails prints its message.
  EXPECT_NE(run.filter.lines[2].text.find("NOSUCH"), String::npos) << run.filter.lines[2].text;
  EXPECT_EQ(expr->Caption(), "2/3");
  EXPECT_EQ(expr->PrintText(), "2/3");
}

// A mask the formatter refuses stops the run with a message naming the control.
TEST(RpExprTest, AMaskThatCannotFormatNamesTheControl) {
  ControlRun run;
  auto expr = run.Add<TRpExpr>("Total", 0, 0, 500, 100);
  expr->SetExpression("2/3");
  expr->SetMask("%m %d");
  expr->BeginPrinting();
  try {
    run.band->PrintOnPage();
    ADD_FAILURE() << "printed";
  } catch (const ERpError& e) {
    EXPECT_EQ(String(e.what()).rfind("Expression control Total (2/3): ", 0), 0u) << e.what();
  }
  expr->EndPrinting();
}

// A report component that is its own report's master, for the listeners.
class MasterReport : public TComponent, public test::FakeReport {
 public:
  MasterReport() : TComponent(nullptr) {}
};

class Controller : public IRpBandController {
 public:
  void NotifyRecordListeners(Integer) override {}
  void AddRecordListener(TRpPrintable& listener) override { listeners.push_back(&listener); }
  std::vector<TRpPrintable*> listeners;
};

// An aggregate steps with each record of whom it listens to: its master (a report or a
// sub-detail band) or, without one, its own report; it restarts at each print when asked to.
TEST(RpExprTest, AggregatesStepWithTheirMasterAndResetAfterPrint) {
  ControlRun run;
  auto sum = run.Add<TRpExpr>("Sum", 0, 0, 500, 100);
  sum->SetExpression("SUM(2)");
  auto plain = run.Add<TRpExpr>("Plain", 0, 0, 500, 100);
  plain->SetExpression("2");
  MasterReport master;
  auto mastered = run.Add<TRpExpr>("Mastered", 0, 0, 500, 100);
  mastered->SetExpression("SUM(1)");
  mastered->SetMaster(&master);
  TOwned<TRpSubDetail> detail(Create<TRpSubDetail>(nullptr));
  Controller controller;
  detail->SetBandController(&controller);
  auto subTotal = run.Add<TRpExpr>("SubTotal", 0, 0, 500, 100);
  subTotal->SetExpression("2");
  subTotal->SetMaster(detail.get());
  subTotal->SetResetAfterPrint(true);

  for (TRpExpr* control : {sum.get(), plain.get(), mastered.get(), subTotal.get()}) control->BeginPrinting();
  EXPECT_EQ(run.report.listeners, (std::vector<TRpPrintable*>{sum.get()}));
  EXPECT_EQ(master.listeners, (std::vector<TRpPrintable*>{mastered.get()}));
  EXPECT_EQ(controller.listeners, (std::vector<TRpPrintable*>{subTotal.get()}));

  sum->SetResetAfterPrint(true);
  for (int i = 0; i < 3; ++i) sum->ParentResized(nullptr, RpNotifyRecord);
  sum->ParentResized(nullptr, RpNotifyBandResized);  // not a record
  run.band->PrintOnPage();
  sum->ParentResized(nullptr, RpNotifyRecord);
  run.band->PrintOnPage();
  sum->SetResetAfterPrint(false);
  sum->ParentResized(nullptr, RpNotifyRecord);
  run.band->PrintOnPage();
  run.band->PrintOnPage();
  // A new run starts again from nothing.
  sum->EndPrinting();
  sum->BeginPrinting();
  run.band->PrintOnPage();
  for (TRpExpr* control : {sum.get(), plain.get(), mastered.get(), subTotal.get()}) control->EndPrinting();
  const auto printed = [&run](const char* name) {
    TextVector texts;
    for (const TExportInfoRec& info : run.filter.infos)
      if (info.ComponentName == name) texts.push_back(info.Text);
    return texts;
  };
  // 2 for each step, again from nothing after a reset.
  EXPECT_EQ(printed("Sum"), (TextVector{"6", "2", "2", "2", "0"}));
  // Its master had no records.
  EXPECT_EQ(printed("Mastered"), (TextVector{"0", "0", "0", "0", "0"}));
  EXPECT_EQ(printed("Plain"), (TextVector{"2", "2", "2", "2", "2"}));
  master.SetName("Master");
  detail.reset();
  EXPECT_EQ(subTotal->Master(), nullptr);
}

// The height an expression needs is its value's lines at the report's line height.
TEST(RpExprTest, ExpandedHeightCountsTheValuesLines) {
  ControlRun run;
  // 49 pixels: a word a line.
  auto expr = run.Add<TRpExpr>("Lines", 0, 0, 130, 100);
  expr->SetAutoSize(false);
  expr->SetExpression("'aaa bbb ccc'");
  Integer height = 7;
  expr->ExpandedHeight(height);
  EXPECT_EQ(height, 7);  // not compiled: left as it is
  expr->BeginPrinting();
  // While the page is drawn: three lines as tall as they print there (in the band's pixels).
  expr->ExpandedHeight(height);
  EXPECT_EQ(height,
            static_cast<Integer>(std::ceil(3 * test::PrintedLineHeight(expr->Font()) * RpPixelsPerTenth)));
  // Off the page (only exporting): three lines at the report's measure of the font.
  run.report.drawing = false;
  expr->ExpandedHeight(height);
  EXPECT_EQ(height, 3 * 12);
  expr->SetEnabled(false);
  height = 7;
  expr->ExpandedHeight(height);
  EXPECT_EQ(height, 7);
  expr->EndPrinting();
}

}  // namespace
}  // namespace halvoy
