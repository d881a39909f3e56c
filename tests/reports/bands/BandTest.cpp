#include <gtest/gtest.h>

#include "platform/rtl/Method.h"
#include "reports/bands/RpBand.h"
#include "tests/reports/bands/BandRecorder.h"

namespace halvoy {
namespace {

using test::LineControl;
using test::NewBand;
using test::RecordingReport;
using Log = std::vector<std::string>;

TEST(RpBandTest, TypesHaveCaptionsAndNameStems) {
  struct Case {
    TRpBandType type;
    const char* caption;
    const char* stem;
  };
  const Case cases[] = {
      {TRpBandType::rbTitle, "Title", "TitleBand"},
      {TRpBandType::rbPageHeader, "Page Header", "PageHeaderBand"},
      {TRpBandType::rbDetail, "Detail", "DetailBand"},
      {TRpBandType::rbPageFooter, "Page Footer", "PageFooterBand"},
      {TRpBandType::rbSummary, "Summary", "SummaryBand"},
      {TRpBandType::rbGroupHeader, "Group Header", "GroupHeaderBand"},
      {TRpBandType::rbGroupFooter, "Group Footer", "GroupFooterBand"},
      {TRpBandType::rbSubDetail, "Sub Detail", "SubDetailBand"},
      {TRpBandType::rbColumnHeader, "Column Header", "ColumnHeaderBand"},
      {TRpBandType::rbOverlay, "Overlay", "OverlayBand"},
      {TRpBandType::rbWild, "Wild", "WildBand"},
      {TRpBandType::rbChild, "Child", "ChildBand"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BandTypeCaption(c.type), c.caption);
    EXPECT_EQ(BandTypeNameStem(c.type), c.stem);
  }
  TOwned<TRpBand> band(Create<TRpBand>(nullptr));
  EXPECT_EQ(band->BandType(), TRpBandType::rbDetail);
  EXPECT_EQ(band->BoundsRect().Height(), 40);  // a new band is 40 pixels high
  EXPECT_TRUE(band->Enabled());
  EXPECT_EQ(band->Color(), clWhite);
  TOwned<TRpChildBand> child(Create<TRpChildBand>(nullptr));
  EXPECT_EQ(child->TypeCaption(), "Child");
  EXPECT_EQ(child->PrintOrder(), TCBPrintOrder::cboAfterParent);
  TOwned<TRpGroup> group(Create<TRpGroup>(nullptr));
  EXPECT_EQ(group->NameStem(), "GroupHeaderBand");
}

// Bands stack down the page, controls print at the band's position, and a band that does not fit
// begins the next page; the first band begins page 1 itself.
TEST(RpBandTest, BandsStackDownThePagesAndBreakWhenFull) {
  RecordingReport report;
  auto title = NewBand(report, "Title", 200);
  title->SetBandType(TRpBandType::rbTitle);
  auto detail = NewBand(report, "Detail", 300);
  auto text = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 1, 1, 50));
  text->SetName("Text");
  text->SetParentBand(detail.get());
  detail->InsertPrintable(text.get());

  title->PrintOnPage();
  for (int i = 0; i < 3; ++i) detail->PrintOnPage();
  const Log expected = {"next column",  // no page yet: the title begins page 1
                        "page 1",
                        "band Title at 50,100",
                        "Text line 1 at 50,300",
                        "band Detail at 50,300",
                        "Text line 1 at 50,600",
                        "band Detail at 50,600",
                        "next column (detail break)",  // 900 + 300 is past the footer line at 900
                        "page 2",
                        "Text line 1 at 50,100",
                        "band Detail at 50,100"};
  EXPECT_EQ(report.log, expected);
  EXPECT_EQ(report.y, 400);
  EXPECT_FALSE(DetailPageBreak());
  // The backgrounds in device pixels (96 to the inch): x 50 -> 19, width 1000 -> 378.
  ASSERT_EQ(report.backgrounds.size(), 4u);
  EXPECT_EQ(report.backgrounds[1], (TRect{19, 113, 397, 227}));
  EXPECT_EQ(detail->PrintedRect(), (TRect{19, 38, 397, 152}));  // with the frame's extra tenth
}

TEST(RpBandTest, ABandTallerThanThePagePrintsWhereItIs) {
  RecordingReport report;
  auto big = NewBand(report, "Big", 2500);
  auto small = NewBand(report, "Small", 100);
  small->PrintOnPage();
  big->PrintOnPage();  // more than the page holds: no break, it runs off the page
  big->PrintOnPage();
  // A detail band that begins the page sets the page-break flag, as when it did not fit.
  const Log expected = {"next column (detail break)", "page 1", "band Small at 50,100", "band Big at 50,200",
                        "band Big at 50,2700"};
  EXPECT_EQ(report.log, expected);
  // The first band of a run begins page 1 even when taller than a page, and only once.
  RecordingReport fresh;
  auto first = NewBand(fresh, "First", 2500);
  first->PrintOnPage();
  EXPECT_EQ(fresh.log, (Log{"next column (detail break)", "page 1", "band First at 50,100"}));
}

TEST(RpBandTest, AContinuousPageNeverBreaksOnceBegun) {
  RecordingReport report;
  report.page.SetContinuous(true);
  auto detail = NewBand(report, "Detail", 500);
  for (int i = 0; i < 3; ++i) detail->PrintOnPage();
  const Log expected = {"next column (detail break)", "page 1", "band Detail at 50,100",
                        "band Detail at 50,600", "band Detail at 50,1100"};
  EXPECT_EQ(report.log, expected);
}

TEST(RpBandTest, ZeroAndNegativeHeights) {
  RecordingReport report;
  auto empty = NewBand(report, "Empty", 0);
  auto text = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 1, 1, 50));
  text->SetName("Text");
  text->SetParentBand(empty.get());
  empty->InsertPrintable(text.get());
  empty->PrintOnPage();
  empty->PrintOnPage();
  // A band of no height begins the page, exports its (empty) background, prints no controls and
  // does not move the position.
  EXPECT_EQ(report.log, (Log{"next column (detail break)", "page 1"}));
  EXPECT_EQ(report.y, 100);
  EXPECT_EQ(report.backgrounds.size(), 2u);

  auto negative = NewBand(report, "Negative", -300);
  try {
    negative->PrintOnPage();
    FAIL() << "a negative height printed";
  } catch (const ERpError& e) {
    EXPECT_STREQ(e.what(), "Band Negative has a negative height");
  }
  EXPECT_EQ(report.y, 100);
  EXPECT_FALSE(DetailPageBreak());
}

TEST(RpBandTest, ABandOutsideARunRefusesToPrint) {
  TOwned<TRpBand> band(Create<TRpBand>(nullptr));
  band->SetName("Loose");
  EXPECT_THROW(band->PrintOnPage(), ERpError);
  EXPECT_THROW(band->MakeRoom(), ERpError);
  EXPECT_THROW(band->Advance(), ERpError);
  band->SetHasChild(true);  // no report, no band list to join
  EXPECT_FALSE(band->HasChild());
  TOwned<TRpGroup> group(Create<TRpGroup>(nullptr));
  EXPECT_THROW(group->PrintHeader(), ERpError);
  group->SetReprintOnNewPage(true);
  EXPECT_FALSE(group->CheckReprint());  // not open
}

// A stretching control that does not finish continues on the next page; there only the
// unfinished controls print, and the band is as tall as its longest control.
TEST(RpBandTest, AStretchingBandContinuesOnTheNextPage) {
  RecordingReport report;
  auto detail = NewBand(report, "Detail", 200);
  auto memo = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 12, 2, 100));
  memo->SetName("Memo");
  auto label = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 1, 1, 100));
  label->SetName("Label");
  for (LineControl* control : {memo.get(), label.get()}) {
    control->SetParentBand(detail.get());
    detail->InsertPrintable(control);
  }
  report.NewPage();
  report.y = 300;
  detail->PrintOnPage();
  const Log expected = {
      "page 1",
      // 600 tenths left: the two lines inside the memo, then four more stretching the band.
      "Memo line 1 at 50,300", "Memo line 2 at 50,400", "Memo line 3 at 50,500", "Memo line 4 at 50,600",
      "Memo line 5 at 50,700", "Memo line 6 at 50,800", "Label line 1 at 50,300",
      "next column (detail break)", "page 2",
      // Only the memo goes on; the rest of it, and the band grows by the four lines past its own two.
      "Memo line 7 at 50,100", "Memo line 8 at 50,200", "Memo line 9 at 50,300", "Memo line 10 at 50,400",
      "Memo line 11 at 50,500", "Memo line 12 at 50,600", "band Detail at 50,100 +400"};
  EXPECT_EQ(report.log, expected);
  EXPECT_EQ(report.y, 700);
  EXPECT_FALSE(DetailPageBreak());
}

// A height given while loading stays when something later puts the band back at the new band's
// 40 pixels; a loaded 40 is kept, and outside loading nothing is remembered.
TEST(RpBandTest, AHeightGivenWhileLoadingSurvivesTheDefault) {
  RecordingReport report;
  auto band = NewBand(report, "B", 100);
  const auto resetTo40 = [&] {
    band->SetLayingOut(true);
    const TRect bounds = band->BoundsRect();
    band->SetBounds(bounds.Left, bounds.Top, bounds.Width(), 40);
    band->SetLayingOut(false);
  };
  band->IncludeState(csLoading);
  band->SetBounds(0, 0, 500, 120);
  resetTo40();
  band->Loaded();
  EXPECT_EQ(band->BoundsRect().Height(), 120);
  // A band whose loaded height is not 40 keeps it.
  band->IncludeState(csLoading);
  band->SetBounds(0, 0, 500, 90);
  band->Loaded();
  EXPECT_EQ(band->BoundsRect().Height(), 90);
}

// Continued into the next column, the band goes to the export filter where its last part
// printed: that column's left and top, not the first column's left.
TEST(RpBandTest, ABandContinuedInTheNextColumnIsExportedThere) {
  RecordingReport report;
  report.page.SetColumns(2);
  auto detail = NewBand(report, "Detail", 200);
  auto memo = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 12, 2, 100));
  memo->SetName("Memo");
  memo->SetParentBand(detail.get());
  detail->InsertPrintable(memo.get());
  report.NewPage();
  report.y = 300;
  detail->PrintOnPage();
  const Log expected = {"page 1",
                        "Memo line 1 at 50,300",
                        "Memo line 2 at 50,400",
                        "Memo line 3 at 50,500",
                        "Memo line 4 at 50,600",
                        "Memo line 5 at 50,700",
                        "Memo line 6 at 50,800",
                        "next column (detail break)",
                        "Memo line 7 at 550,100",
                        "Memo line 8 at 550,200",
                        "Memo line 9 at 550,300",
                        "Memo line 10 at 550,400",
                        "Memo line 11 at 550,500",
                        "Memo line 12 at 550,600",
                        "band Detail at 550,100 +400"};
  EXPECT_EQ(report.log, expected);
}

// A control whose next line never fits, even on a new page, would have the band turn pages for
// ever; the band stops with an error on the first new page where nothing moves on.
TEST(RpBandTest, AControlThatNeverFitsStopsTheBand) {
  RecordingReport report;
  auto detail = NewBand(report, "Detail", 200);
  // Its lines are taller than a page: none of them beyond its own height can ever be printed.
  auto memo = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 3, 0, 900));
  memo->SetName("Memo");
  memo->SetParentBand(detail.get());
  detail->InsertPrintable(memo.get());
  try {
    detail->PrintOnPage();
    FAIL() << "the band printed";
  } catch (const ERpError& e) {
    EXPECT_STREQ(e.what(), "Band Detail cannot print its content on a new page");
  }
  EXPECT_EQ(report.pageNumber, 2);
  EXPECT_FALSE(DetailPageBreak());
}

// A band as tall as the page cannot stretch, but a memo that gets lines out inside its own height
// moves on page by page: that is progress, not a band to stop.
TEST(RpBandTest, AMemoGoingOnInsideItsOwnHeightIsProgress) {
  RecordingReport report;
  auto detail = NewBand(report, "Detail", 800);  // the page between its margins
  auto memo = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 7, 2, 100));
  memo->SetName("Memo");
  memo->SetParentBand(detail.get());
  detail->InsertPrintable(memo.get());
  detail->PrintOnPage();
  const Log expected = {
      "next column (detail break)", "page 1", "Memo line 1 at 50,100", "Memo line 2 at 50,200",
      "next column (detail break)", "page 2", "Memo line 3 at 50,100", "Memo line 4 at 50,200",
      "next column (detail break)", "page 3", "Memo line 5 at 50,100", "Memo line 6 at 50,200",
      "next column (detail break)", "page 4", "Memo line 7 at 50,100", "band Detail at 50,100"};
  EXPECT_EQ(report.log, expected);
  EXPECT_EQ(report.pageNumber, 4);
  EXPECT_FALSE(DetailPageBreak());
}

// What BeforePrint and AfterPrint see, and the children printing before and after their parent.
class BandEvents {
 public:
  void Before(TRpCustomBand* sender, bool& printBand) {
    log.push_back("before " + std::string(sender->Name().c_str()));
    printBand = print;
  }
  void After(TRpCustomBand* sender, bool printed) {
    log.push_back("after " + std::string(sender->Name().c_str()) + (printed ? " printed" : " not printed"));
  }
  bool print = true;
  Log& log;
};

TEST(RpBandTest, ChildrenPrintBeforeAndAfterTheirParent) {
  struct Case {
    bool print;
    TCBPrintOrder order;
    Log expected;
  };
  const Case cases[] = {
      {true,
       TCBPrintOrder::cboAfterParent,
       {"before Parent", "page 1", "band Parent at 50,100", "after Parent printed", "band Child at 50,200"}},
      {true,
       TCBPrintOrder::cboBeforeParent,
       {"before Parent", "page 1", "band Child at 50,100", "band Parent at 50,150", "after Parent printed"}},
      {true,
       TCBPrintOrder::cboBeforeAndAfter,
       {"before Parent", "page 1", "band Child at 50,100", "band Parent at 50,150", "after Parent printed",
        "band Child at 50,250"}},
      // A band that does not print keeps its before-child back; the after-child still prints.
      {false,
       TCBPrintOrder::cboBeforeAndAfter,
       {"before Parent", "after Parent not printed", "page 1", "band Child at 50,100"}},
      {false, TCBPrintOrder::cboBeforeParent, {"before Parent", "after Parent not printed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order) * 2 + c.print);
    RecordingReport report;
    auto parent = NewBand(report, "Parent", 100);
    parent->SetHasChild(true);
    TRpChildBand* child = parent->FindChildBand();
    ASSERT_NE(child, nullptr);
    TOwned<TRpChildBand> ownedChild(child);
    child->SetName("Child");
    child->Size().ReadStoredValues({50, 1000});
    child->Size().PushToControl();
    child->SetPrintOrder(c.order);
    EXPECT_TRUE(parent->HasChild());
    BandEvents events{c.print, report.log};
    parent->BeforePrint = MakeMethod<&BandEvents::Before>(&events);
    parent->AfterPrint = MakeMethod<&BandEvents::After>(&events);
    parent->PrintOnPage();
    // The page flow writes the break before the page; leave it out.
    std::erase_if(report.log, [](const std::string& line) { return line.starts_with("next column"); });
    EXPECT_EQ(report.log, c.expected);
  }
}

TEST(RpBandTest, ChildOfAPageFooterPrintsAsAPageFooter) {
  RecordingReport report;
  report.NewPage();
  report.y = 850;  // a page footer fits wherever it is
  auto footer = NewBand(report, "Footer", 100);
  footer->SetBandType(TRpBandType::rbPageFooter);
  footer->SetHasChild(true);
  TOwned<TRpChildBand> child(footer->FindChildBand());
  child->SetName("Child");
  child->Size().ReadStoredValues({100, 1000});
  child->Size().PushToControl();
  child->SetPrintOrder(TCBPrintOrder::cboBeforeParent);
  struct Watch {
    void Before(TRpCustomBand* sender, bool&) { types.push_back(sender->BandType()); }
    std::vector<TRpBandType> types;
  } watch;
  child->BeforePrint = MakeMethod<&Watch::Before>(&watch);
  footer->PrintOnPage();
  EXPECT_EQ(watch.types, std::vector<TRpBandType>{TRpBandType::rbPageFooter});
  EXPECT_EQ(child->BandType(), TRpBandType::rbChild);
  EXPECT_EQ(report.log, (Log{"page 1", "band Child at 50,850", "band Footer at 50,950"}));
}

TEST(RpBandTest, TheChildOfABandWithoutOwnerBelongsToTheReport) {
  RecordingReport report;
  {
    auto band = NewBand(report, "Band", 100);
    band->SetHasChild(true);
    ASSERT_NE(band->FindChildBand(), nullptr);
    EXPECT_EQ(band->FindChildBand()->Owner(), &report.component);
  }
  // The band is gone; its child stays on the report until the report's owner frees it.
  ASSERT_EQ(report.bands.size(), 1u);
  EXPECT_EQ(static_cast<TRpChildBand*>(report.bands[0])->ParentBand(), nullptr);
}

TEST(RpBandTest, HasChildFalseFreesTheChildAndMovesItsOwnChildUp) {
  RecordingReport report;
  TComponent owner(nullptr);
  TRpBand* band = Create<TRpBand>(&owner);
  band->SetReport(&report);
  band->SetHasChild(true);
  TRpChildBand* child = band->FindChildBand();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Owner(), &owner);
  child->SetHasChild(true);
  TRpChildBand* grandChild = child->FindChildBand();
  ASSERT_NE(grandChild, nullptr);
  band->SetHasChild(false);
  EXPECT_EQ(band->FindChildBand(), grandChild);
  EXPECT_EQ(grandChild->ParentBand(), band);
  EXPECT_EQ(report.bands.size(), 2u);
  // Leaving the report takes the band off its list and the report from its size object.
  EXPECT_EQ(band->Size().Report(), static_cast<IRpBandReport*>(&report));
  band->SetReport(nullptr);
  EXPECT_EQ(band->Size().Report(), nullptr);
  EXPECT_EQ(report.bands.size(), 1u);
}

// A band placed on another band goes on that band's report, beside it, not inside it; on a band
// without a report it has none. Other panels stay on the band and take its zoom.
TEST(RpBandTest, ABandPlacedOnABandGoesOnItsReport) {
  RecordingReport report;
  RecordingReport other;
  auto host = NewBand(report, "Host", 100);
  auto dropped = NewBand(other, "Dropped", 100);
  host->InsertPanel(dropped.get());
  EXPECT_EQ(dropped->Report(), static_cast<IRpBandReport*>(&report));
  EXPECT_EQ(report.bands, (std::vector<TRpCustomBand*>{host.get(), dropped.get()}));
  EXPECT_TRUE(other.bands.empty());
  host->SetZoom(200);
  EXPECT_EQ(dropped->Zoom(), 100);
  host->InsertPanel(host.get());
  EXPECT_EQ(report.bands.size(), 2u);

  TOwned<TRpBand> loose(Create<TRpBand>(nullptr));
  loose->InsertPanel(dropped.get());
  EXPECT_EQ(dropped->Report(), nullptr);
  EXPECT_EQ(report.bands, std::vector<TRpCustomBand*>{host.get()});

  TOwned<TRpBasePanel> panel(Create<TRpBasePanel>(nullptr));
  host->InsertPanel(panel.get());
  host->SetZoom(150);
  EXPECT_EQ(panel->Zoom(), 150);
}

TEST(RpBandTest, LinksMayNotGoRound) {
  RecordingReport report;
  auto a = NewBand(report, "A", 100);
  auto b = NewBand(report, "B", 200);
  auto c = NewBand(report, "C", 300);
  a->SetLinkBand(b.get());
  b->SetLinkBand(c.get());
  c->SetLinkBand(a.get());  // refused, silently outside the designer
  EXPECT_EQ(c->LinkBand(), nullptr);
  a->SetLinkBand(a.get());
  EXPECT_EQ(a->LinkBand(), b.get());
  // Each linked band counts its own height and its pixel height.
  EXPECT_EQ(a->HeightWithLinks(), 100 + (200 + (300 + c->BoundsRect().Height())) + b->BoundsRect().Height());

  auto child = NewBand<TRpChildBand>(report, "Child", 50);
  child->SetParentBand(a.get());
  auto grandChild = NewBand<TRpChildBand>(report, "GrandChild", 50);
  grandChild->SetParentBand(child.get());
  child->SetParentBand(grandChild.get());
  EXPECT_EQ(child->ParentBand(), a.get());
  // A freed link or parent is forgotten.
  b.reset();
  EXPECT_EQ(a->LinkBand(), nullptr);
  child.reset();
  EXPECT_EQ(grandChild->ParentBand(), nullptr);
}

// A band linked to the next keeps them together: the room asked for counts both.
TEST(RpBandTest, MakeRoomCountsTheLinkedBands) {
  RecordingReport report;
  report.NewPage();
  report.y = 600;
  auto a = NewBand(report, "A", 100);
  auto b = NewBand(report, "B", 150);
  a->PrintOnPage();
  EXPECT_EQ(report.pageNumber, 1);
  report.y = 600;
  a->SetLinkBand(b.get());  // 100 + 150 + b's 57 pixels > 300 left
  a->PrintOnPage();
  EXPECT_EQ(report.pageNumber, 2);
}

TEST(RpBandTest, ForcedBreaks) {
  struct Case {
    TRpBandType type;
    bool forcePage, forceColumn, detailBreak;
    Log expected;
  };
  const Case cases[] = {
      {TRpBandType::rbDetail, true, false, false, {"forced page", "page 2", "band B at 50,100"}},
      // While a band continues, forced pages wait.
      {TRpBandType::rbDetail, true, false, true, {"band B at 50,300"}},
      {TRpBandType::rbTitle, true, false, false, {"band B at 50,300"}},
      {TRpBandType::rbPageHeader, true, true, false, {"band B at 50,300"}},
      {TRpBandType::rbDetail,
       false,
       true,
       false,
       {"forced column", "next column", "page 2", "band B at 50,100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    RecordingReport report;
    report.NewPage();
    report.y = 300;
    report.log.clear();
    auto band = NewBand(report, "B", 100);
    band->SetBandType(c.type);
    band->SetForceNewPage(c.forcePage);
    band->SetForceNewColumn(c.forceColumn);
    SetDetailPageBreak(c.detailBreak);
    band->PrintOnPage();
    EXPECT_EQ(report.log, c.expected);
    EXPECT_FALSE(DetailPageBreak());
  }
}

TEST(RpBandTest, KeepOnOnePageMovesAStretchingBandWhole) {
  RecordingReport report;
  report.NewPage();
  report.y = 700;
  auto band = NewBand(report, "B", 100);
  auto memo = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 4, 1, 100));
  memo->SetParentBand(band.get());
  memo->SetBounds(0, 0, 50, 38);
  band->InsertPrintable(memo.get());
  // The control asks for 150 pixels: (0 + 150) / 0.37795 tenths plus the gap below it.
  struct Asking : TRpPrintable {
    using TRpPrintable::TRpPrintable;
    void ExpandedHeight(Integer& height) const override { height = 150; }
    void PrintAt(Extended, Extended) override {}
  };
  TOwned<Asking> asking(Create<Asking>(nullptr));
  asking->SetParentBand(band.get());
  asking->SetBounds(0, 10, 50, 20);
  band->InsertPrintable(asking.get());
  const Integer pixels = band->BoundsRect().Height();
  EXPECT_NEAR(static_cast<double>(band->PreCalculatedHeight()),
              static_cast<double>((10 + 150) / 0.37795L + (pixels + 1 - 10 - 20) / 0.37795L), 1e-9);
  band->SetKeepOnOnePage(true);
  band->PrintOnPage();
  EXPECT_EQ(report.pageNumber, 2);
  // Taller than any page: moving it would only leave pages empty, so it prints where it is.
  band->RemoveChild(memo.get());
  report.y = 700;
  struct Huge : TRpPrintable {
    using TRpPrintable::TRpPrintable;
    void ExpandedHeight(Integer& height) const override { height = 400; }  // 1058 tenths
    void PrintAt(Extended, Extended) override {}
  };
  TOwned<Huge> huge(Create<Huge>(nullptr));
  huge->SetParentBand(band.get());
  huge->SetBounds(0, 0, 50, 20);
  band->InsertPrintable(huge.get());
  band->PrintOnPage();
  band->PrintOnPage();
  EXPECT_EQ(report.pageNumber, 2);
}

TEST(RpBandTest, ExpandGrowsTheBandWhileThePageHasRoom) {
  RecordingReport report;
  report.NewPage();
  report.y = 500;  // 400 left
  auto band = NewBand(report, "B", 100);
  Extended expanded = 0;
  bool has = false;
  EXPECT_TRUE(band->CanExpand(300));
  EXPECT_FALSE(band->CanExpand(301));
  EXPECT_FALSE(band->Expand(expanded, has, 200));  // added
  EXPECT_EQ(expanded, 200);
  EXPECT_TRUE(has);
  EXPECT_FALSE(band->Expand(expanded, has, 101));  // no room: nothing changes
  EXPECT_EQ(band->ExpandedHeight(), 200);
  // A control that has not expanded yet and asks for less than the band has grown gets that.
  bool other = false;
  Extended otherExpanded = 0;
  EXPECT_TRUE(band->Expand(otherExpanded, other, 50));
  EXPECT_EQ(otherExpanded, 200);
  EXPECT_EQ(band->ExpandedHeight(), 200);
  TOwned<TRpBand> loose(Create<TRpBand>(nullptr));
  EXPECT_FALSE(loose->CanExpand(0));
}

TEST(RpBandTest, SummaryInColumns) {
  RecordingReport report;
  report.page.SetColumns(2);
  report.page.ReadStoredValues({100, 1000, 100, 2000, 50, 50, 100});
  report.NewPage();
  report.NextColumn();  // column 2
  report.log.clear();
  auto summary = NewBand(report, "Summary", 100);
  summary->SetBandType(TRpBandType::rbSummary);
  summary->PrintOnPage();
  // Columns of (2000 - 100 - 100) / 2 = 900; the second begins at 50 + 900 + 100.
  EXPECT_EQ(report.log, (Log{"band Summary at 1050,100"}));
  EXPECT_EQ(summary->PrintedRect().Left, 397);
  EXPECT_EQ(summary->PrintedRect().Width(), 340);
  summary->SetAlignToBottom(true);
  summary->PrintOnPage();
  EXPECT_EQ(report.log, (Log{"band Summary at 1050,100", "next page", "page 2", "band Summary at 50,100"}));
}

// Pages with no room or less than none: bands print one after the other on the first page
// (taller than the page, so no break helps); a control that gets a line out inside its own height
// goes on page by page, one that gets nothing out stops the band.
TEST(RpBandTest, PagesOfNoLength) {
  for (Extended length : {0.0L, -500.0L}) {
    SCOPED_TRACE(static_cast<double>(length));
    RecordingReport report;
    report.page.ReadStoredValues({100, length, 100, 2000, 50, 50, 0});
    auto band = NewBand(report, "B", 100);
    band->PrintOnPage();
    band->PrintOnPage();
    EXPECT_EQ(report.log,
              (Log{"next column (detail break)", "page 1", "band B at 50,100", "band B at 50,200"}));
    // A line inside the memo's own height on each page: it gets there, page by page.
    auto memo = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 3, 1, 100));
    memo->SetParentBand(band.get());
    band->InsertPrintable(memo.get());
    band->PrintOnPage();
    EXPECT_EQ(report.pageNumber, 3);
    EXPECT_TRUE(memo->PrintComplete());
    // Nothing inside its height: no page ever takes a line.
    auto stuck = TOwned<LineControl>(Create<LineControl>(nullptr, report.log, 3, 0, 100));
    stuck->SetParentBand(band.get());
    band->InsertPrintable(stuck.get());
    EXPECT_THROW(band->PrintOnPage(), ERpError);
    // The memo begins again and takes pages 3 to 5; page 6 sees only the stuck control.
    EXPECT_EQ(report.pageNumber, 6);
  }
}

// The controller running a band lets its aggregates take the record before the controls print,
// also for a disabled band, but not for one its BeforePrint held back.
TEST(RpBandTest, TheRunningControllerHearsOfEachRecord) {
  struct Controller : IRpBandController {
    void NotifyRecordListeners(Integer code) override { codes.push_back(code); }
    void AddRecordListener(TRpPrintable&) override {}
    std::vector<Integer> codes;
  } controller;
  RecordingReport report;
  auto band = NewBand(report, "B", 100);
  band->SetRunningController(&controller);
  band->PrintOnPage();
  band->SetEnabled(false);
  band->PrintOnPage();
  EXPECT_EQ(controller.codes, (std::vector<Integer>{0, 0}));
  EXPECT_EQ(report.log, (Log{"next column (detail break)", "page 1", "band B at 50,100"}));
  band->SetEnabled(true);
  BandEvents events{false, report.log};
  band->BeforePrint = MakeMethod<&BandEvents::Before>(&events);
  band->PrintOnPage();
  EXPECT_EQ(controller.codes.size(), 2u);
}

// Size changes: pushed by the size object the bounds are taken and the report lays the bands out
// again; a resize by the user goes into the size object.
TEST(RpBandTest, SizeChangesReachTheReportAndTheAlignedControls) {
  RecordingReport report;
  auto band = NewBand(report, "B", 100, 500);
  TOwned<TRpPrintable> right(Create<TRpPrintable>(nullptr));
  right->SetParentBand(band.get());
  band->InsertPrintable(right.get());
  right->SetBounds(0, 0, 20, 10);
  right->SetAlignment(taRightJustify);
  right->SetAlignToBand(true);
  EXPECT_EQ(right->BoundsRect().Left, band->BoundsRect().Width() - 20);
  const int relayouts = report.relayouts;
  band->Size().ReadStoredValues({100, 1000});
  band->Size().PushToControl();
  EXPECT_EQ(band->BoundsRect().Width(), 378);
  EXPECT_EQ(right->BoundsRect().Left, 358);
  EXPECT_EQ(report.relayouts, relayouts + 1);
  // The user drags the band to 76 pixels at a new place: 201.08 tenths.
  const int stale = report.stale;
  band->SetBounds(3, 30, 999, 76);
  EXPECT_EQ(band->BoundsRect(), (TRect{3, 30, 381, 106}));
  EXPECT_NEAR(static_cast<double>(band->Size().StoredLength()), 76 * 254.0 / 96, 1e-9);
  EXPECT_EQ(report.stale, stale + 1);
  // While the report lays the band out, its bounds are only taken.
  band->SetLayingOut(true);
  band->SetBounds(0, 500, 50, 5);
  band->SetLayingOut(false);
  EXPECT_EQ(band->BoundsRect(), (TRect{0, 500, 50, 505}));
  EXPECT_NEAR(static_cast<double>(band->Size().StoredLength()), 76 * 254.0 / 96, 1e-9);
  // The zoom reaches the size object, which pushes the band's pixels again.
  band->SetZoom(200);
  EXPECT_EQ(band->BoundsRect(), (TRect{0, 500, 756, 652}));
}

TEST(RpBandTest, DesignLookShowsOutlineRulerAndCaption) {
  for (bool ruler : {false, true}) {
    SCOPED_TRACE(ruler);
    RecordingReport report;
    report.page.SetRuler(ruler);
    report.units = TRpUnit::MM;
    auto band = NewBand(report, "B", 200, 600);  // 227 x 76 pixels
    band->SetBandType(TRpBandType::rbGroupFooter);
    test::ImageSurface image(227, 76);
    band->Paint(*image.Canvas());
    const QImage& look = image.Finished();
    const QRgb outline = qRgb(0x60, 0x60, 0x60);
    int outlined = 0;
    for (int x = 0; x < 227; ++x) outlined += look.pixel(x, 0) == outline ? 1 : 0;
    EXPECT_GT(outlined, 50);
    int caption = 0;
    for (int y = 50; y < 74; ++y)
      for (int x = 2; x < 80; ++x) caption += qRed(look.pixel(x, y)) < 0xB0 ? 1 : 0;  // text, not rules
    EXPECT_GT(caption, 10);
    // A ruler line every five millimetres (18.9 pixels): at 19, between the outline and the caption.
    EXPECT_EQ(look.pixel(19, 20) != qRgb(255, 255, 255), ruler);
  }
}

}  // namespace
}  // namespace halvoy
