// A report printed through the application's kind of printer into a PDF file: pages, and where
// the bands' texts land.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPrinter>
#include <filesystem>

#include "platform/ui/Canvas.h"
#include "reports/printer/QtRpPrinter.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

// Writes its name where it prints, in the band's top left corner.
class NameText : public TRpPrintable {
 public:
  using TRpPrintable::TRpPrintable;
  void PrintAt(Extended x, Extended y) override {
    TCanvas* canvas = Printer()->Canvas();
    if (canvas == nullptr || !Report()->DrawingOnCanvas()) return;
    canvas->Font().SetName("DejaVu Sans");
    canvas->Font().SetSize(10);
    canvas->TextOut(Printer()->XPos(x), Printer()->YPos(y), Name() + "-" + std::to_string(++count));
  }
  int count = 0;
};

// Five records of a detail 100 mm high under a title: two pages, each text 10 mm in from the left
// and at its band's top.
TEST(ReportPdf, BandsLandWhereTheRunPutThem) {
  HALVOY_REQUIRE_CUPS();
  const std::string pdf = test::ArtifactPath("pdf").string();
  std::filesystem::remove(pdf);
  TQtRpPrinter device;
  device.SetOutputFile(pdf);
  device.Printer().setPageSize(QPageSize(QPageSize::A4));
  test::TRows rows(5, {Variant(1)});
  auto data = test::MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  auto report = MakeOwned<TBandReport>(nullptr);
  report->SetShowProgress(false);
  report->SetPrinterDevice(&device);
  report->SetDataSet(data.get());
  TRpCustomBand* title = test::AddBand(*report, TRpBandType::rbTitle, "T", 170);
  TRpCustomBand* detail = test::AddBand(*report, TRpBandType::rbDetail, "D", 1000);
  for (TRpCustomBand* band : {title, detail}) {
    auto* text = Create<NameText>(band);
    text->SetName(String("Text") + band->Name());
    text->SetParentBand(band);
    band->InsertPrintable(text);
  }
  report->PrintToPrinter();
  EXPECT_TRUE(report->Idle());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::vector<test::TWord> words = test::PdfWords(pdf);
  // 1 mm = 72 / 25.4 pt.
  const struct {
    const char* text;
    int page;
    double top;  // mm
  } expected[] = {{"TextT-1", 1, 10}, {"TextD-1", 1, 27},  {"TextD-2", 1, 127},
                  {"TextD-3", 2, 10}, {"TextD-4", 2, 110}, {"TextD-5", 3, 10}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    const test::TWord* word = test::FindWord(words, e.text);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->page, e.page);
    EXPECT_NEAR(word->xMin, 10 * 72 / 25.4, 1.5);
    EXPECT_NEAR(word->yMin, e.top * 72 / 25.4, 4);
  }
}

// A dataset closed under the run half-way: the error comes out, no PDF is left behind, and the
// report prints in full once the dataset is back.
TEST(ReportPdf, ADataSetLostMidRunLeavesNoFile) {
  HALVOY_REQUIRE_CUPS();
  const std::string pdf = test::ArtifactPath("pdf").string();
  std::filesystem::remove(pdf);
  TQtRpPrinter device;
  device.SetOutputFile(pdf);
  device.Printer().setPageSize(QPageSize(QPageSize::A4));
  test::TRows rows(5, {Variant(1)});
  auto data = test::MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  auto report = MakeOwned<TBandReport>(nullptr);
  report->SetShowProgress(false);
  report->SetPrinterDevice(&device);
  report->SetDataSet(data.get());
  TRpCustomBand* detail = test::AddBand(*report, TRpBandType::rbDetail, "D", 1000);
  auto* text = Create<NameText>(detail);
  text->SetName("TextD");
  text->SetParentBand(detail);
  detail->InsertPrintable(text);
  struct TLoser {
    test::TTestDataSet* data;
    int details = 0;
    bool lose = true;
    void After(TRpCustomBand*, bool) {
      if (++details == 3 && lose) data->Close();
    }
  } loser{data.get()};
  detail->AfterPrint = MakeMethod<&TLoser::After>(&loser);
  EXPECT_ANY_THROW(report->PrintToPrinter());
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(report->Idle());
  loser.lose = false;
  data->Open();
  report->PrintToPrinter();
  const std::vector<test::TWord> words = test::PdfWords(pdf);
  EXPECT_NE(test::FindWord(words, "TextD-8"), nullptr);  // three before, five now
}

}  // namespace
}  // namespace halvoy
