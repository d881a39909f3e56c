// Labels, expression controls and shapes in a real report run, through an export filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/db/Fields.h"
#include "reports/bands/RpFrame.h"
#include "reports/controls/RpExprControl.h"
#include "reports/controls/RpShape.h"
#include "reports/report/RpReportPreview.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/report/ReportTestSupport.h"

namespace halvoy {
namespace {

// Adds to the base recorder what this test compares: the bare strings in print order in texts, and
// a line for each text and control in log, which the shape count reads by prefix.
struct TextFilter : test::RecordingFilter {
  void ExportText(const TFont&, TColor, const String& text, TAlignment, Integer x, Integer y) override {
    texts.push_back(std::string(text.c_str()));
    log.push_back("text " + std::string(text.c_str()) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  // The arguments arrive as top then left but are logged left first, so control lines read x,y
  // like the text lines.
  void ExportControl(TRpPrintable& control, Integer top, Integer left) override {
    log.push_back("control " + std::string(control.ClassName().c_str()) + " " + std::to_string(left) + "," +
                  std::to_string(top));
  }
  std::vector<std::string> texts;
};

TEST(MixControls, ExpressionsAndLabelsInARealRun) {
  // The exporter is a process-wide setting, so the previous one is kept and put back at the end;
  // otherwise later tests would run with this one.
  auto old = SetRpShapeExporter(&RpExportFrameShape);
  TOwned<TBandReport> report = MakeOwned<TBandReport>(nullptr);
  report->SetShowProgress(false);
  auto data = test::MakeDataSet({{"N", dtInt32}}, {{Variant(1)}, {Variant(2)}, {Variant(3)}, {Variant(4)}});
  data->Open();
  report->SetDataSet(data.get());
  auto* title = test::AddBand(*report, TRpBandType::rbTitle, "T", 100);
  auto* detail = test::AddBand(*report, TRpBandType::rbDetail, "D", 60);
  auto* summary = test::AddBand(*report, TRpBandType::rbSummary, "S", 100);
  auto* label = test::Place<TRpLabel>(*report, title, "Head", 0, 0, 1000, 50);
  // Four lines go into a label 50 high, so it must stretch to print them all; each line reaches
  // the filter as its own text.
  label->SetAutoSize(false);
  label->SetAutoStretch(true);
  label->SetCaption("one\rtwo\rthree\rfour");
  label->Frame().SetDrawSide(TRpFrame::TopSide, true);
  auto* value = test::Place<TRpExpr>(*report, detail, "Value", 0, 0, 500, 50);
  value->SetExpression("N");
  value->SetMask("0.00");
  auto* total = test::Place<TRpExpr>(*report, summary, "Total", 0, 0, 500, 50);
  // The summary prints after the last row, so the sum covers all four: 1+2+3+4 = 10.
  total->SetExpression("SUM(N)");
  auto* money = test::Place<TRpExpr>(*report, summary, "Money", 0, 50, 500, 50);
  // The sum is scaled before the mask is applied: 10 * 1000 = 10000, expected as "\\10,000", where
  // the escaped pair is a single backslash.
  money->SetExpression("SUM(N)*1000");
  money->SetMask("%m");
  test::Place<TRpShape>(*report, summary, "Box", 600, 0, 200, 50);
  TextFilter filter;
  report->ExportReport(filter);
  // Order matters here: title lines, one masked value per row, then the two summary expressions.
  EXPECT_EQ(filter.texts, (std::vector<std::string>{"one", "two", "three", "four", "1.00", "2.00", "3.00",
                                                    "4.00", "10", "\\10,000"}));
  // The six printed bands' backgrounds, the title label's top side and the summary's box reach
  // the filter as shapes.
  EXPECT_EQ(std::count_if(filter.log.begin(), filter.log.end(),
                          [](const std::string& line) { return line.rfind("control TRpShape", 0) == 0; }),
            8);
  // A second run gives the same.
  TextFilter again;
  // A fresh filter keeps the runs apart. Sums carried over from the first run would show here as
  // 20 instead of 10.
  report->ExportReport(again);
  EXPECT_EQ(again.texts, filter.texts);
  // Printing must leave the control showing its expression, not the last row's "4.00".
  EXPECT_EQ(value->Caption(), "N");
  SetRpShapeExporter(old);
}

}  // namespace
}  // namespace halvoy
