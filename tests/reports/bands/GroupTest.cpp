#include <gtest/gtest.h>

#include "platform/db/Fields.h"
#include "platform/rtl/ClassRegistry.h"
#include "reports/bands/RpBand.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/bands/BandRecorder.h"

namespace halvoy {
namespace {

using test::MakeDataSet;
using test::NewBand;
using test::RecordingReport;
using Log = std::vector<std::string>;

// K picks the kind of the group's value: 0 the integer, 1 the float, 2 the text, 3 the boolean,
// anything else an error.
constexpr const char* KindExpression = "IF(K=0, I, IF(K=1, F, IF(K=2, S, IF(K=3, B, UPPER(1)))))";

TEST(RpGroupTest, AChangeIsAnotherKindOrValueButNeverAnError) {
  struct Case {
    int kind;
    int integer;
    double number;
    const char* text;
    bool boolean;
    bool changed;
  };
  const Case cases[] = {
      {0, 2, 0, "", false, true},     // the first value is a change
      {0, 2, 0, "", false, false},    //
      {1, 0, 2.0, "", false, true},   // integer to float, equal values
      {1, 0, 2.0, "", false, false},  //
      {1, 0, 2.5, "", false, true},   //
      {0, 2, 0, "", false, true},     // float back to integer
      {2, 0, 0, "a", false, true},    //
      {2, 0, 0, "A", false, true},    // texts compare with case
      {2, 0, 0, "A", false, false},   //
      {4, 0, 0, "", false, true},     // text to error: the kind changed
      {4, 0, 0, "", false, false},    // an error after an error is no change
      {3, 0, 0, "", true, true},      //
      {3, 0, 0, "", false, true},     //
      {3, 0, 0, "", false, false},    //
  };
  test::TRows rows;
  for (const Case& c : cases)
    rows.push_back(
        {Variant(c.kind), Variant(c.integer), Variant(c.number), Variant(c.text), Variant(c.boolean)});
  auto data = MakeDataSet(
      {{"K", dtInt32}, {"I", dtInt32}, {"F", dtDouble}, {"S", dtAnsiText, 5}, {"B", dtBoolean}}, rows);
  data->Open();
  RecordingReport report;
  report.datasets = {data.get()};
  auto group = NewBand<TRpGroup>(report, "Group", 100);
  group->SetExpression(KindExpression);
  group->PrepareExpression();
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    EXPECT_EQ(group->CheckChange(), c.changed);
    EXPECT_EQ(group->Changed(), c.changed);
    data->Next();
  }
  // Preparing again forgets the value: the next one is a change.
  data->First();
  group->PrepareExpression();
  EXPECT_TRUE(group->CheckChange());
  group->ReleaseExpression();
  EXPECT_ANY_THROW(group->CheckChange());  // not prepared
}

class RpGroupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    data = MakeDataSet({{"CITY", dtAnsiText, 10}},
                       {{Variant("Busan")}, {Variant("Busan")}, {Variant("Seoul")}, {Variant("Seoul")}});
    data->Open();
    report.datasets = {data.get()};
    header = NewBand<TRpGroup>(report, "Header", 100);
    footer = NewBand(report, "Footer", 100);
    detail = NewBand(report, "Detail", 200);
    header->SetExpression("CITY");
    header->SetFooterBand(footer.get());
    header->PrepareExpression();
  }

  // What a controller does for each record: footer and header on a change, the header again at
  // the top of a new page when asked, then the detail.
  void Run() {
    for (data->First(); !data->Eof(); data->Next()) {
      if (header->CheckChange()) {
        if (header->Open()) header->PrintFooter();
        header->PrintHeader();
      } else if (header->CheckReprint()) {
        header->PrintHeader();
      }
      detail->PrintOnPage();
    }
    header->PrintFooter();
  }

  TOwned<test::TTestDataSet> data;
  RecordingReport report;
  TOwned<TRpGroup> header;
  TOwned<TRpBand> footer;
  TOwned<TRpBand> detail;
};

TEST_F(RpGroupRun, HeadersAndFootersFrameEachValue) {
  EXPECT_EQ(footer->BandType(), TRpBandType::rbGroupFooter);
  EXPECT_EQ(header->BandType(), TRpBandType::rbGroupHeader);
  Run();
  const Log expected = {"next column",
                        "page 1",
                        "band Header at 50,100",
                        "band Detail at 50,200",
                        "band Detail at 50,400",
                        "band Footer at 50,600",
                        "band Header at 50,700",
                        "next column (detail break)",
                        "page 2",
                        "band Detail at 50,100",
                        "band Detail at 50,300",
                        "band Footer at 50,500"};
  EXPECT_EQ(report.log, expected);
  EXPECT_FALSE(header->Open());
}

TEST_F(RpGroupRun, AGroupReprintsItsHeaderOnANewPage) {
  header->SetReprintOnNewPage(true);
  Run();
  const Log expected = {"next column",
                        "page 1",
                        "band Header at 50,100",
                        "band Detail at 50,200",
                        "band Detail at 50,400",
                        "band Footer at 50,600",
                        "band Header at 50,700",
                        "next column (detail break)",
                        "page 2",
                        "band Detail at 50,100",  // the page changed after the header printed
                        "band Header at 50,300",
                        "band Detail at 50,400",
                        "band Footer at 50,600"};
  EXPECT_EQ(report.log, expected);
}

// A header that forces a new page does so when its group begins, not when it is reprinted at
// the top of a page its group runs on.
TEST_F(RpGroupRun, AReprintedHeaderForcesNoFurtherPage) {
  header->SetForceNewPage(true);
  report.NewPage();
  report.log.clear();
  header->CheckChange();
  header->PrintHeader();
  EXPECT_EQ(report.log, (Log{"forced page", "page 2", "band Header at 50,100"}));
  report.log.clear();
  report.NewPage();
  EXPECT_TRUE(header->Open());
  header->PrintHeader();
  EXPECT_EQ(report.log, (Log{"page 3", "band Header at 50,100"}));
}

TEST_F(RpGroupRun, AGroupAfterAChangeTakesItsValueAsAChange) {
  // What the controller does for the groups listed after one that changed.
  data->First();
  EXPECT_TRUE(header->CheckChange());
  header->TakeChange();
  EXPECT_TRUE(header->Changed());
  data->Next();  // still Busan: the taken value is the one compared
  EXPECT_FALSE(header->CheckChange());
  header->SetChanged(true);
  EXPECT_TRUE(header->Changed());
  header->SetChanged(false);
  EXPECT_FALSE(header->Changed());
  // Without a value yet, taking one counts as having one.
  header->PrepareExpression();
  header->TakeChange();
  EXPECT_FALSE(header->CheckChange());
}

TEST_F(RpGroupRun, AFreedFooterIsForgotten) {
  footer.reset();
  EXPECT_EQ(header->FooterBand(), nullptr);
  header->PrintFooter();
  EXPECT_FALSE(header->Open());
}

TEST(RpGroupTest, MastersAreControllerBandsOrTheReport) {
  RecordingReport report;
  auto group = NewBand<TRpGroup>(report, "Group", 100);
  EXPECT_EQ(group->Master(), &report.component);  // on a report without a master
  auto plain = NewBand(report, "Plain", 100);
  group->SetMaster(plain.get());
  EXPECT_EQ(group->Master(), &report.component);
  auto outer = NewBand<TRpSubDetail>(report, "Outer", 100);
  auto inner = NewBand<TRpSubDetail>(report, "Inner", 100);
  EXPECT_EQ(outer->Master(), &report.component);
  group->SetMaster(inner.get());
  EXPECT_EQ(group->Master(), inner.get());
  inner->SetMaster(outer.get());
  outer->SetMaster(inner.get());  // round: refused
  EXPECT_EQ(outer->Master(), &report.component);
  inner->SetMaster(inner.get());
  EXPECT_EQ(inner->Master(), outer.get());
  inner.reset();
  EXPECT_EQ(group->Master(), nullptr);
}

TEST(RpGroupTest, SubDetailHeadersAndFooters) {
  RecordingReport report;
  auto sub = NewBand<TRpSubDetail>(report, "Sub", 100);
  EXPECT_EQ(sub->BandType(), TRpBandType::rbSubDetail);
  EXPECT_FALSE(sub->Bands().HasHeader());
  sub->Bands().SetHasHeader(true);
  sub->Bands().SetHasFooter(true);
  ASSERT_NE(sub->HeaderBand(), nullptr);
  EXPECT_EQ(sub->HeaderBand()->BandType(), TRpBandType::rbGroupHeader);
  EXPECT_EQ(sub->FooterBand()->BandType(), TRpBandType::rbGroupFooter);
  EXPECT_EQ(report.bands.size(), 3u);
  sub->Bands().SetHasHeader(false);
  EXPECT_EQ(sub->HeaderBand(), nullptr);
  EXPECT_EQ(report.bands.size(), 2u);
  auto other = NewBand(report, "Other", 100);
  sub->SetHeaderBand(other.get());
  EXPECT_EQ(other->BandType(), TRpBandType::rbGroupHeader);
  other.reset();
  EXPECT_EQ(sub->HeaderBand(), nullptr);
  const int rebuilds = report.rebuilds;
  sub->SetPrintBefore(true);
  EXPECT_EQ(report.rebuilds, rebuilds + 1);
  // The band and its chain of children.
  sub->SetHasChild(true);
  sub->FindChildBand()->SetHasChild(true);
  std::vector<TRpCustomBand*> list;
  sub->ListBands(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], sub.get());
  EXPECT_EQ(list[2], sub->FindChildBand()->FindChildBand());
  for (TRpCustomBand* band : {list[2], list[1]}) band->Free();
}

// Stored reports name the band classes; reading them needs the classes registered by name.
TEST(RpGroupTest, TheBandClassesAreRegisteredByName) {
  EXPECT_EQ(GetClass("TRpBand"), TRpBand::StaticClass());
  EXPECT_EQ(GetClass("TRpGroup"), TRpGroup::StaticClass());
  EXPECT_EQ(GetClass("TRpSubDetail"), TRpSubDetail::StaticClass());
  EXPECT_EQ(GetClass("TRpChildBand"), TRpChildBand::StaticClass());
}

TEST(RpGroupTest, TheReportsSwitchboardOfBands) {
  RecordingReport report;
  TBandReportBands bands(report);
  EXPECT_FALSE(bands.HasTitle());
  bands.SetHasTitle(true);
  bands.SetHasPageFooter(true);
  bands.SetHasBand(5, true);  // names no band
  EXPECT_TRUE(bands.HasTitle());
  EXPECT_TRUE(bands.HasPageFooter());
  EXPECT_FALSE(bands.HasSummary());
  EXPECT_EQ(report.bands.size(), 2u);
  EXPECT_EQ(report.bands[1]->BandType(), TRpBandType::rbPageFooter);
  bands.SetHasTitle(false);
  EXPECT_FALSE(bands.HasTitle());
  EXPECT_EQ(report.bands.size(), 1u);
}

}  // namespace
}  // namespace halvoy
