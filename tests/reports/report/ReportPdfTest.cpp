// A report printed through the application's kind of printer into a PDF file: pages, and where
// the bands' texts land.
#include <gtest/gtest.h>

#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/report/ReportPdfSupport.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/ui/CupsBed.h"

namespace halvoy {
namespace {

class ReportPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    data = test::MakeDataSet({{"N", dtInt32}}, test::TRows(5, {Variant(1)}));
    data->Open();
    report = MakeOwned<TBandReport>(nullptr);
    report->SetShowProgress(false);
    report->SetPrinterDevice(&file.device);
    report->SetDataSet(data.get());
  }

  test::TPdfDevice file;
  TOwned<test::TTestDataSet> data;
  TOwned<TBandReport> report;
};

// Five records of a detail 100 mm high under a title: three pages, each text 10 mm in from the
// left and at its band's top.
TEST_F(ReportPdf, BandsLandWhereTheRunPutThem) {
  HALVOY_REQUIRE_CUPS();
  test::AddNameText(*test::AddBand(*report, TRpBandType::rbTitle, "T", 170), "TextT");
  test::AddNameText(*test::AddBand(*report, TRpBandType::rbDetail, "D", 1000), "TextD");
  report->PrintToPrinter();
  EXPECT_TRUE(report->Idle());
  test::ExpectWordsAt(file.pdf, {{"TextT-1", 1, 10},
                                 {"TextD-1", 1, 27},
                                 {"TextD-2", 1, 127},
                                 {"TextD-3", 2, 10},
                                 {"TextD-4", 2, 110},
                                 {"TextD-5", 3, 10}});
}

// A dataset closed under the run half-way: the error comes out, no PDF is left behind, and the
// report prints in full once the dataset is back.
TEST_F(ReportPdf, ADataSetLostMidRunLeavesNoFile) {
  HALVOY_REQUIRE_CUPS();
  TRpCustomBand* detail = test::AddBand(*report, TRpBandType::rbDetail, "D", 1000);
  test::AddNameText(*detail, "TextD");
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
  EXPECT_FALSE(std::filesystem::exists(file.pdf));
  EXPECT_TRUE(report->Idle());
  loser.lose = false;
  data->Open();
  report->PrintToPrinter();
  // Three texts printed before, five now.
  test::ExpectWordsAt(file.pdf, {{"TextD-4", 1, 10}, {"TextD-8", 3, 10}});
}

}  // namespace
}  // namespace halvoy
