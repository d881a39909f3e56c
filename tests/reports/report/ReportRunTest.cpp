// Runs of reports built in code over memory datasets, with a recording export filter as the
// oracle of what printed, in order.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QObject>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/db/Fields.h"
#include "platform/db/Params.h"
#include "platform/ui/Canvas.h"
#include "reports/editors/RpEditorsConsts.h"
#include "reports/editors/RpExpBld.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/preview/RpPreviewInterface.h"
#include "reports/printer/RpMessages.h"
#include "reports/report/RpController.h"
#include "reports/report/RpPrinterChecks.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/reports/report/ReportTestSupport.h"

namespace halvoy {
namespace {

using test::AddBand;
using test::AddOwnBand;
using test::MakeDataSet;
using test::RecordingFilter;
using Log = std::vector<std::string>;

// Calls a function from a band's or report's event.
struct TRunHook {
  std::function<void(TRpCustomBand*)> band;
  std::function<void(TCustomBandReport*, bool&)> report;
  void Before(TRpCustomBand* sender, bool&) { band(sender); }
  void After(TRpCustomBand* sender, bool) { band(sender); }
  void BeforeReport(TCustomBandReport* sender, bool& print) { report(sender, print); }
};

// A preview that shows nothing: the run goes into the page store.
class TCountingInterface : public TRpPreviewInterface {
 public:
  using TRpPreviewInterface::TRpPreviewInterface;
  static inline int shown = 0;
  QWidget* Show(TRpPrinter*) override {
    ++shown;
    return nullptr;
  }
};

class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    TCountingInterface::shown = 0;
    old_interface = SetRpPreviewInterfaceClass(
        [](TComponent* owner) -> TRpPreviewInterface* { return Create<TCountingInterface>(owner); });
    report = MakeOwned<TBandReport>(nullptr);
    report->SetShowProgress(false);
  }
  void TearDown() override {
    report.reset();
    SetRpPreviewInterfaceClass(old_interface);
  }

  // A title, a detail and a summary; the detail's height as given.
  void PlainBands(Extended detailHeight = 100) {
    title = AddBand(*report, TRpBandType::rbTitle, "T", 100);
    detail = AddBand(*report, TRpBandType::rbDetail, "D", detailHeight);
    summary = AddBand(*report, TRpBandType::rbSummary, "S", 100);
  }

  Log Export() {
    RecordingFilter filter;
    report->ExportReport(filter);
    return filter.Bands();
  }

  TRpPreviewInterfaceClass old_interface = nullptr;
  TOwned<TBandReport> report;
  TRpCustomBand* title = nullptr;
  TRpCustomBand* detail = nullptr;
  TRpCustomBand* summary = nullptr;
};

// Two nested groups: when the outer one changes both footers print, inner first, while the
// dataset still shows the old group's last record; then both headers, outer first. At the end
// every open group closes once.
TEST_F(ReportRun, NestedGroupsCloseInnerFirstOnTheOldRecord) {
  auto data =
      MakeDataSet({{"REGION", dtAnsiText, 5}, {"CITY", dtAnsiText, 5}}, {{Variant("A"), Variant("X")},
                                                                         {Variant("A"), Variant("X")},
                                                                         {Variant("A"), Variant("Y")},
                                                                         {Variant("B"), Variant("Y")}});
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  auto* region = AddOwnBand<TRpGroup>(*report, "G1", 100);
  auto* city = AddOwnBand<TRpGroup>(*report, "G2", 100);
  region->SetExpression("REGION");
  city->SetExpression("CITY");
  region->SetFooterBand(AddBand(*report, TRpBandType::rbGroupFooter, "F1", 100));
  city->SetFooterBand(AddBand(*report, TRpBandType::rbGroupFooter, "F2", 100));
  // The footers say which record the dataset shows as they print.
  Log shown;
  TRunHook hook{[&](TRpCustomBand* band) {
                  shown.push_back(std::string(band->Name().c_str()) + " " +
                                  data->FieldByName("REGION")->AsString().c_str() +
                                  data->FieldByName("CITY")->AsString().c_str());
                },
                {}};
  region->FooterBand()->BeforePrint = MakeMethod<&TRunHook::Before>(&hook);
  city->FooterBand()->BeforePrint = MakeMethod<&TRunHook::Before>(&hook);

  const Log expected = {"T",  "G1", "G2", "D",  "D", "F2", "G2", "D",
                        "F2", "F1", "G1", "G2", "D", "F2", "F1", "S"};
  EXPECT_EQ(Export(), expected);
  EXPECT_EQ(shown, (Log{"F2 AX", "F2 AY", "F1 AY", "F2 BY", "F1 BY"}));
  // The band list follows the controller: groups around the detail, footers inner-last.
  Log listed;
  for (TRpCustomBand* band : report->BandList()) listed.push_back(band->Name().c_str());
  EXPECT_EQ(listed, (Log{"T", "G1", "G2", "D", "F2", "F1", "S"}));
  EXPECT_TRUE(report->Idle());
  // A second run prints the same.
  EXPECT_EQ(Export(), expected);
}

// An empty dataset prints the header, one detail without data and the footer when asked, and
// nothing at all (no page) otherwise.
TEST_F(ReportRun, EmptyDataSet) {
  auto data = MakeDataSet({{"N", dtInt32}}, {});
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  EXPECT_EQ(Export(), (Log{"T", "D", "S"}));
  report->SetPrintIfEmpty(false);
  RecordingFilter filter;
  report->ExportReport(filter);
  EXPECT_EQ(filter.Bands(), Log{});
  // The filter hears of the end of a page that never began, as every run's first page break does.
  EXPECT_EQ(filter.log, (Log{"start 2100x2970", "end page", "finish"}));
  report->PreviewAndWait();
  ASSERT_NE(report->ReportPrinter(), nullptr);
  EXPECT_EQ(report->ReportPrinter()->PageCount(), 0);
}

// After a run the report's variables and groups point at no dataset list of the run: a
// variable naming a field prepares again (as the expression builder's check does) without
// reading the list the run freed.
TEST_F(ReportRun, TheReportKeepsNothingOfARun) {
  auto data = MakeDataSet({{"N", dtInt32}}, {{Variant(5)}});
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  auto* group = AddOwnBand<TRpGroup>(*report, "G", 100);
  group->SetExpression("N");
  TRpEvEnvironment& functions = *report->Functions();
  functions.AddVariable("TWICE", "N*2");
  EXPECT_EQ(Export(), (Log{"T", "G", "D", "S"}));
  EXPECT_EQ(report->DataSets(), nullptr);
  EXPECT_TRUE(functions.DataSetList()->empty());
  // Without the run's datasets the name is no field: the variable reports an error, no crash.
  EXPECT_EQ(ValidateExpression("TWICE", nullptr, &functions).rfind(SRpErrorPrefix, 0), 0u);
  // A second run finds the field again.
  EXPECT_EQ(Export(), (Log{"T", "G", "D", "S"}));
}

// Page headers and footers by the options: the first page's header and the last page's footer
// only when asked.
TEST_F(ReportRun, FirstPageHeaderAndLastPageFooter) {
  test::TRows rows(4, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  AddBand(*report, TRpBandType::rbPageHeader, "PH", 100);
  AddBand(*report, TRpBandType::rbPageFooter, "PF", 100);
  detail = AddBand(*report, TRpBandType::rbDetail, "D", 1000);
  const struct {
    bool first, last;
    Log bands;
  } cases[] = {
      {true,
       true,
       {"PH at 100,100", "D at 100,200", "D at 100,1200", "PF at 100,2770", "PH at 100,100", "D at 100,200",
        "D at 100,1200", "PF at 100,2770"}},
      {false,
       true,
       {"D at 100,100", "D at 100,1100", "PF at 100,2770", "PH at 100,100", "D at 100,200", "D at 100,1200",
        "PF at 100,2770"}},
      {true,
       false,
       {"PH at 100,100", "D at 100,200", "D at 100,1200", "PF at 100,2770", "PH at 100,100", "D at 100,200",
        "D at 100,1200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.last));
    report->Options().FirstPageHeader = c.first;
    report->Options().LastPageFooter = c.last;
    RecordingFilter filter;
    filter.withPositions = true;
    report->ExportReport(filter);
    EXPECT_EQ(filter.Bands(), c.bands);
  }
}

// A summary aligned to the bottom sits on the page footer, or, when the last page prints no
// footer, in the footer's place.
TEST_F(ReportRun, SummaryAlignedToTheBottom) {
  auto data = MakeDataSet({{"N", dtInt32}}, {{Variant(1)}});
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  AddBand(*report, TRpBandType::rbPageFooter, "PF", 100);
  summary->SetAlignToBottom(true);
  const struct {
    bool lastPageFooter;
    Log bands;
  } cases[] = {
      {true, {"T at 100,100", "D at 100,200", "S at 100,2670", "PF at 100,2770"}},
      {false, {"T at 100,100", "D at 100,200", "S at 100,2770"}},
  };
  for (const auto& c : cases) {
    report->Options().LastPageFooter = c.lastPageFooter;
    RecordingFilter filter;
    filter.withPositions = true;
    report->ExportReport(filter);
    EXPECT_EQ(filter.Bands(), c.bands);
  }
}

// BeforePrint saying no: no document begins, and the report is idle.
TEST_F(ReportRun, BeforePrintFalseBeginsNoDocument) {
  auto data = MakeDataSet({{"N", dtInt32}}, {{Variant(1)}});
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  int asked = 0;
  TRunHook hook{{}, [&](TCustomBandReport*, bool& print) {
                  ++asked;
                  print = false;
                }};
  report->BeforePrint = MakeMethod<&TRunHook::BeforeReport>(&hook);
  RecordingFilter filter;
  report->ExportReport(filter);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(filter.log, Log{});
  EXPECT_TRUE(report->Idle());
}

// A run that fails half-way passes the error on, and leaves the report idle and unprepared, so
// the next run prints in full.
TEST_F(ReportRun, AFailedRunLeavesTheReportIdle) {
  test::TRows rows(5, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  int details = 0;
  bool fail = true;
  TRunHook hook{[&](TRpCustomBand*) {
                  if (++details == 3 && fail) throw std::runtime_error("lost connection");
                },
                {}};
  detail->BeforePrint = MakeMethod<&TRunHook::Before>(&hook);
  RecordingFilter filter;
  EXPECT_THROW(report->ExportReport(filter), std::runtime_error);
  EXPECT_TRUE(report->Idle());
  EXPECT_EQ(report->Functions()->PrepareCount(), 0);
  EXPECT_EQ(report->Units(), TRpUnit::MM);
  EXPECT_EQ(report->ExportFilter(), nullptr);
  // The filter hears that its export is no finished one, and starts afresh when used again.
  EXPECT_EQ(filter.log.back(), "abort");
  EXPECT_EQ(std::count(filter.log.begin(), filter.log.end(), "finish"), 0);
  fail = false;
  details = 0;
  filter.log.clear();
  report->ExportReport(filter);
  EXPECT_EQ(filter.log.front(), "start 2100x2970");
  EXPECT_EQ(filter.log.back(), "finish");
  EXPECT_EQ(filter.Bands(), (Log{"T", "D", "D", "D", "D", "D", "S"}));
}

// Cancelling stops the data loop at the next record and skips the last page's end.
TEST_F(ReportRun, CancelStopsAtTheNextRecord) {
  test::TRows rows(6, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  PlainBands();
  int details = 0;
  TRunHook hook{[&](TRpCustomBand*) {
                  if (++details == 2) report->CancelRun();
                },
                {}};
  detail->AfterPrint = MakeMethod<&TRunHook::After>(&hook);
  RecordingFilter filter;
  report->ExportReport(filter);
  EXPECT_EQ(filter.Bands(), (Log{"T", "D", "D"}));
  // No end of the last page, and the filter drops what it had.
  EXPECT_EQ(filter.log.back(), "abort");
  EXPECT_EQ(std::count(filter.log.begin(), filter.log.end(), "finish"), 0);
  EXPECT_TRUE(report->Idle());
  EXPECT_TRUE(report->CancelRequested());
}

// With PagesInPreview the loop ends after the record whose printing goes past that many pages.
TEST_F(ReportRun, PagesInPreviewEndsTheLoop) {
  test::TRows rows(20, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  PlainBands(1000);
  int details = 0;
  TRunHook hook{[&](TRpCustomBand*) { ++details; }, {}};
  detail->AfterPrint = MakeMethod<&TRunHook::After>(&hook);
  report->SetPagesInPreview(2);
  report->PreviewAndWait();
  EXPECT_EQ(TCountingInterface::shown, 1);
  ASSERT_NE(report->ReportPrinter(), nullptr);
  EXPECT_EQ(report->ReportPrinter()->PageCount(), 3);
  // Two details on each page (the title above the first two), one on the third.
  EXPECT_EQ(details, 5);
  EXPECT_TRUE(report->Idle());
}

// Two columns: details fill the first column, then the second from the column top, which on
// page 1 lies below the title; the column header heads every column.
TEST_F(ReportRun, TwoColumns) {
  test::TRows rows(5, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  report->Page().SetColumns(2);
  report->Page().UseTemporaryUnits(TRpUnit::Native);
  report->Page().SetColumnSpace(100);
  report->Page().RestoreUnits();
  title = AddBand(*report, TRpBandType::rbTitle, "T", 170);
  AddBand(*report, TRpBandType::rbColumnHeader, "CH", 100);
  detail = AddBand(*report, TRpBandType::rbDetail, "D", 1200);
  detail->Size().ReadStoredValues({1200, 900});
  RecordingFilter filter;
  filter.withPositions = true;
  report->ExportReport(filter);
  // Columns as wide as the detail band, 100 apart.
  EXPECT_EQ(report->ColumnWidth(), 900);
  EXPECT_EQ(filter.Bands(),
            (Log{"T at 100,100", "CH at 100,270", "D at 100,370", "D at 100,1570", "CH at 1100,270",
                 "D at 1100,370", "D at 1100,1570", "CH at 100,100", "D at 100,200"}));
}

// The printer checks: a report made while the print service is stopped starts it; printing
// asks the printer first, and a printer that is not ready prints nothing.
TEST_F(ReportRun, PrinterChecksComeFirst) {
  Log calls;
  bool ready = false;
  TRpPrinterChecks checks;
  checks.IsSpoolerRunning = [&] {
    calls.push_back("running?");
    return false;
  };
  checks.StartSpooler = [&] { calls.push_back("start"); };
  checks.CheckPrinter = [&](TCustomBandReport&) {
    calls.push_back("check");
    return ready;
  };
  const TRpPrinterChecks old = SetRpPrinterChecks(checks);
  struct TBack {
    const TRpPrinterChecks& old;
    ~TBack() { SetRpPrinterChecks(old); }
  } back{old};
  auto other = MakeOwned<TBandReport>(nullptr);
  EXPECT_EQ(calls, (Log{"running?", "start"}));
  test::TFakeRpPrinter device;
  other->SetPrinterDevice(&device);
  int runs = 0;
  TRunHook hook{{}, [&](TCustomBandReport*, bool& print) {
                  ++runs;
                  print = false;
                }};
  other->BeforePrint = MakeMethod<&TRunHook::BeforeReport>(&hook);
  other->SetShowProgress(false);
  other->PrintToPrinter();
  EXPECT_EQ(runs, 0);
  ready = true;
  other->PrintToPrinter();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(calls, (Log{"running?", "start", "check", "check"}));
  // Without checks the printer counts as ready and nothing is started.
  SetRpPrinterChecks({});
  other->PrintToPrinter();
  EXPECT_EQ(runs, 2);
}

// Run on its own, the report keeps its pages in its printer's page store, numbered by PAGENUMBER.
TEST_F(ReportRun, RunOnItsOwnFillsThePageStore) {
  test::TRows rows(3, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  PlainBands(1000);
  Log numbers;
  TRunHook hook{[&](TRpCustomBand*) {
                  TRpEvResult value;
                  report->Functions()->EvaluateVariable("PAGENUMBER", value);
                  numbers.push_back(std::to_string(value.IntegerValue));
                },
                {}};
  detail->AfterPrint = MakeMethod<&TRunHook::After>(&hook);
  report->RunReport();
  ASSERT_NE(report->ReportPrinter(), nullptr);
  EXPECT_EQ(report->ReportPrinter()->PageCount(), 2);
  EXPECT_EQ(report->ReportPrinter()->State(), TRpPrinterState::qsFinished);
  EXPECT_EQ(numbers, (Log{"1", "1", "2"}));
}

// A new report's font is Arial 10, except where the language is Japanese: there it keeps the
// platform's default font.
TEST_F(ReportRun, TheDefaultFontFollowsTheLanguage) {
  EXPECT_EQ(report->Font().Name(), "Arial");
  EXPECT_EQ(report->Font().Size(), 10);
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  const TOwned<TBandReport> japanese = MakeOwned<TBandReport>(nullptr);
  QLocale::setDefault(before);
  const TFont platform;
  EXPECT_EQ(japanese->Font().Name(), platform.Name());
  EXPECT_EQ(japanese->Font().Size(), platform.Size());
  EXPECT_NE(japanese->Font().Name(), "Arial");
}

// The printer's word that page 1 is there (message 1025 with WParam 1) keeps that page as the
// report's picture, which the design paint draws over the whole report until the page is stale.
TEST_F(ReportRun, PageOneIsKeptForTheDesignPaint) {
  PlainBands();
  report->SetBackgroundColor(clRed);
  // The ruler would cover the middle of the page.
  report->Page().SetRuler(false);
  report->RunReport();
  EXPECT_EQ(report->CachedPagePicture(), nullptr);
  const auto send = [&](NativeUInt wParam) {
    TRpMessage message(RpMessagePageAvailable, wParam, 0);
    QCoreApplication::sendEvent(report->MessageTarget(), &message);
  };
  send(2);
  EXPECT_EQ(report->CachedPagePicture(), nullptr);
  send(1);
  ASSERT_NE(report->CachedPagePicture(), nullptr);
  const auto paint = [&] {
    QImage image(report->BoundsRect().Width(), report->BoundsRect().Height(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
      TCanvas canvas(image);
      report->Paint(canvas);
    }
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  EXPECT_EQ(paint(), QColor(Qt::red));
  report->PagePictureStale();
  EXPECT_EQ(report->CachedPagePicture(), nullptr);
  EXPECT_EQ(paint(), QColor(Qt::white));
}

TEST_F(ReportRun, PropertiesOutsideTheirRange) {
  report->SetZoom(0);
  EXPECT_EQ(report->Zoom(), 100);
  report->SetZoom(301);
  EXPECT_EQ(report->Zoom(), 100);
  report->SetZoom(300);
  EXPECT_EQ(report->Zoom(), 300);
  EXPECT_EQ(report->PreviewWidth(), 500);
  report->SetPreviewWidth(320);
  EXPECT_EQ(report->PreviewWidth(), 320);
  EXPECT_EQ(report->Functions()->IndexOf("PAGENUMBER"), 0);
  EXPECT_EQ(report->Functions()->IndexOf("REPORTTITLE"), 2);
}

// A landscape page measures the room left against the paper's short side: details of 60 mm fit
// four to an upright A4 page between margins of 10 mm, three to a landscape one. The printer is
// one that takes an orientation (the print server's default may not answer in time on a loaded
// machine, and a printer without a device mode keeps its pages upright).
TEST_F(ReportRun, LandscapePagesHoldFewerDetails) {
  test::TFakeRpPrinter device;
  report->SetPrinterDevice(&device);
  const struct {
    TRpOrientation orientation;
    Log pages;
  } cases[] = {
      {TRpOrientation::poPortrait, {"D D D D", "D D D D"}},
      {TRpOrientation::poLandscape, {"D D D", "D D D", "D D"}},
  };
  test::TRows rows(8, {Variant(1)});
  auto data = MakeDataSet({{"N", dtInt32}}, rows);
  data->Open();
  report->SetDataSet(data.get());
  AddBand(*report, TRpBandType::rbDetail, "D", 600);
  for (const auto& c : cases) {
    report->Page().SetOrientation(c.orientation);
    RecordingFilter filter;
    report->ExportReport(filter);
    Log pages;
    for (const std::string& line : filter.log) {
      if (line == "new page") pages.emplace_back();
      if (line == "D") pages.back() += pages.back().empty() ? "D" : " D";
    }
    EXPECT_EQ(pages, c.pages) << static_cast<int>(c.orientation);
  }
}

// A preview asks the report it shows how to zoom at first, through the printer's parent report.
TEST_F(ReportRun, ThePreviewReadsTheInitialZoom) {
  const IRpParentReport& parent = *report;
  EXPECT_EQ(parent.PrevInitialZoom(), TRpZoomState::rpZoomToFit);
  report->SetPrevInitialZoom(TRpZoomState::rpZoomToWidth);
  EXPECT_EQ(parent.PrevInitialZoom(), TRpZoomState::rpZoomToWidth);
}

// A sub-detail runs its own dataset after (or before) each record of its master, with its header
// and footer; an empty one prints only when asked.
TEST_F(ReportRun, SubDetailsRunPerMasterRecord) {
  auto orders = MakeDataSet({{"N", dtInt32}}, {{Variant(1)}, {Variant(2)}});
  auto lines = MakeDataSet({{"L", dtInt32}}, {{Variant(10)}, {Variant(20)}});
  auto none = MakeDataSet({{"L", dtInt32}}, {});
  orders->Open();
  lines->Open();
  none->Open();
  report->SetDataSet(orders.get());
  PlainBands();
  auto* sub = AddOwnBand<TRpSubDetail>(*report, "SD", 100);
  sub->SetDataSet(lines.get());
  sub->Bands().SetHasHeader(true);
  sub->Bands().SetHasFooter(true);
  sub->HeaderBand()->SetName("SH");
  sub->FooterBand()->SetName("SF");
  auto* empty = AddOwnBand<TRpSubDetail>(*report, "ED", 100);
  empty->SetDataSet(none.get());
  empty->SetPrintBefore(true);
  EXPECT_EQ(Export(), (Log{"T", "D", "SH", "SD", "SD", "SF", "D", "SH", "SD", "SD", "SF", "S"}));
  // The band's controller took the band's settings and is the band's.
  EXPECT_EQ(sub->BandController(), &report->ControllerOf(*sub));
  empty->SetPrintIfEmpty(true);
  EXPECT_EQ(Export(), (Log{"T", "ED", "D", "SH", "SD", "SD", "SF", "ED", "D", "SH", "SD", "SD", "SF", "S"}));
  Log listed;
  for (TRpCustomBand* band : report->BandList()) listed.push_back(band->Name().c_str());
  EXPECT_EQ(listed, (Log{"T", "ED", "D", "SH", "SD", "SF", "S"}));
  // A sub-detail freed with the report still running elsewhere takes its controller along.
  sub->Free();
  EXPECT_EQ(Export(), (Log{"T", "ED", "D", "ED", "D", "S"}));
}

// Without a dataset the report asks its handler for each record.
TEST_F(ReportRun, RecordsFromTheNeedDataHandler) {
  PlainBands();
  struct TSource {
    int left = 3;
    void NeedData(TObject*, bool& more) { more = left-- > 0; }
  } source;
  report->OnNeedData = MakeMethod<&TSource::NeedData>(&source);
  EXPECT_EQ(Export(), (Log{"T", "D", "D", "D", "S"}));
}

// A query whose parameters are named like report variables.
class TParamDataSet : public test::TTestDataSet {
 public:
  using test::TTestDataSet::TTestDataSet;
  TParams* PSGetParams() override { return &params; }
  TParams params;
  int opens = 0;

 protected:
  void DoAfterOpen() override {
    ++opens;
    test::TTestDataSet::DoAfterOpen();
  }
};

// Variables go into the parameters whose type takes their kind; a parameter whose variable has
// another kind keeps its value; the query opens again.
TEST_F(ReportRun, QueryParametersFromReportVariables) {
  auto query = MakeOwned<TParamDataSet>(nullptr);
  auto* store = Create<test::TTestRecordSet>();
  store->specs.assign({{"N", dtInt32}});
  store->fill = test::FillRows({{Variant(1)}});
  query->SetData(store);
  query->params.CreateParam(ftString, "CITY", ptInput)->SetAsString("old");
  query->params.CreateParam(ftInteger, "COUNT", ptInput)->SetAsInteger(7);
  query->params.CreateParam(ftInteger, "WRONG", ptInput)->SetAsInteger(8);
  query->params.CreateParam(ftDate, "DAY", ptInput)->SetAsDate(0);
  query->params.CreateParam(ftString, "OTHER", ptInput)->SetAsString("kept");
  // Every kind of text parameter takes text, and keeps its type.
  struct TTextParam {
    const char* name;
    TFieldType type;
    const char* value;
  };
  const TTextParam texts[] = {{"WIDE", ftWideString, "Seoul"},
                              {"FIXED", ftFixedChar, "Daegu"},
                              {"FIXEDWIDE", ftFixedWideChar, "Ulsan"}};
  for (const TTextParam& text : texts)
    query->params.CreateParam(text.type, text.name, ptInput)->SetValue(Variant("old"));
  query->Open();
  TRpEvEnvironment& functions = *report->Functions();
  functions.AddVariable("CITY", "'Busan'");
  functions.AddVariable("COUNT", "40+2");
  functions.AddVariable("WRONG", "'text'");
  functions.AddVariable("DAY", "'2024-03-05'");
  for (const TTextParam& text : texts) functions.AddVariable(text.name, String("'") + text.value + "'");
  report->SetDataSet(query.get());
  PlainBands();
  const int opens = query->opens;
  EXPECT_EQ(Export(), (Log{"T", "D", "S"}));
  EXPECT_TRUE(static_cast<TRpController&>(report->MainController()).BindsParameters());
  EXPECT_EQ(query->opens, opens + 1);
  EXPECT_EQ(query->params.ParamByName("CITY")->AsString(), "Busan");
  EXPECT_EQ(query->params.ParamByName("COUNT")->AsInteger(), 42);
  EXPECT_EQ(query->params.ParamByName("WRONG")->AsInteger(), 8);
  EXPECT_EQ(query->params.ParamByName("DAY")->AsDate(), 45356.0);
  EXPECT_EQ(query->params.ParamByName("OTHER")->AsString(), "kept");
  for (const TTextParam& text : texts) {
    const TParam& param = *query->params.ParamByName(text.name);
    EXPECT_EQ(param.AsString(), text.value) << text.name;
    EXPECT_EQ(param.DataType(), text.type) << text.name;
  }
}

// A sub-detail that publishes a variable.
class TPublishingSubDetail : public TRpSubDetail {
 public:
  using TRpSubDetail::TRpSubDetail;
  String VariableText() const override { return "2+3"; }
};

// A controller band's published variable joins the report's variables under the band's name
// with the band, follows its renames, and leaves with it.
TEST_F(ReportRun, ControllerBandsPublishTheirVariable) {
  auto* band = AddOwnBand<TPublishingSubDetail>(*report, "Lines", 100);
  TRpEvEnvironment& functions = *report->Functions();
  EXPECT_GE(functions.IndexOf("LINES"), 0);
  TRpEvResult value;
  functions.PrepareAll();
  functions.EvaluateVariable("LINES", value);
  functions.UnprepareAll();
  EXPECT_EQ(RpEvResultText(value), "5");
  band->SetName("Rows");
  EXPECT_LT(functions.IndexOf("LINES"), 0);
  EXPECT_GE(functions.IndexOf("ROWS"), 0);
  // A name the band refuses leaves the variable where it was.
  EXPECT_ANY_THROW(band->SetName("not a name"));
  EXPECT_GE(functions.IndexOf("ROWS"), 0);
  // Leaving the report takes the variable away; the band is on the report's list no more (it was
  // kept there through the report's controller tree, and read after being freed).
  band->SetReport(nullptr);
  EXPECT_LT(functions.IndexOf("ROWS"), 0);
  EXPECT_EQ(std::find(report->BandList().begin(), report->BandList().end(), band), report->BandList().end());
  EXPECT_EQ(band->Master(), nullptr);
  // Bands of this engine publish none.
  AddOwnBand<TRpSubDetail>(*report, "Plain", 100);
  EXPECT_LT(functions.IndexOf("PLAIN"), 0);
}

// Two columns lay the detail bands out at half the width between the margins less the column
// space; title and summary take the whole width.
TEST_F(ReportRun, LayoutOfTwoColumns) {
  PlainBands();
  report->Page().SetColumns(2);
  report->Page().UseTemporaryUnits(TRpUnit::Native);
  report->Page().SetColumnSpace(100);
  report->Page().RestoreUnits();
  report->LayoutBands();
  // A4 at 96 pixels an inch: 794 across, margins of 38 each side, a column space of 38.
  const Integer width = report->BoundsRect().Width();
  EXPECT_EQ(width, 794);
  EXPECT_EQ(title->BoundsRect().Width(), width - 76);
  EXPECT_EQ(summary->BoundsRect().Width(), width - 76);
  EXPECT_EQ(detail->BoundsRect().Width(), (width - 76 - 38) / 2);
  EXPECT_EQ(title->BoundsRect().Left, 38);
  EXPECT_EQ(title->BoundsRect().Top, 38);
  EXPECT_EQ(detail->BoundsRect().Top, 38 + title->BoundsRect().Height());
}

}  // namespace
}  // namespace halvoy
