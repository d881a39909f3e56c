/*
 * Tests the printable control that reports place on their bands: its alignment, its measures, its
 * printing and its design-time picture. A control has pixel bounds and a size in tenths of a
 * millimetre, and the tests move one and read the other to show that they stay in step. Units and
 * zoom come from the report, set directly or reached through the band. Printing runs between
 * BeginPrinting and EndPrinting, and drawing is compared pixel by pixel with an expected image.
 * The last test covers the base class of the control editors.
 */
#include <gtest/gtest.h>

#include "reports/bands/RpPrintable.h"
#include "tests/reports/bands/BandsTestSupport.h"

namespace halvoy {
namespace {

using test::Expected;
using test::FakeReport;
using test::FirstDifference;
using test::ImageSurface;

// A band whose answers are plain fields, so a test can change its width, measures or report at any
// moment. It never expands.
class FakeBand : public IRpBand {
 public:
  // Read from the field at each call: after a change of width the control sees the new value the
  // next time it asks.
  Integer BandWidth() const override { return width; }
  TRpBandSize* BandSize() const override { return size; }
  IRpReport* BandReport() const override { return report; }
  bool CanExpand(Extended) const override { return false; }
  bool Expand(Extended&, bool&, Extended) override { return false; }

  Integer width = 100;
  TRpBandSize* size = nullptr;
  IRpReport* report = nullptr;
};

// The control is created without an owner, so the TOwned is what frees it.
TOwned<TRpPrintable> NewPrintable() { return TOwned<TRpPrintable>(Create<TRpPrintable>(nullptr)); }

TEST(RpPrintableTest, NewControl) {
  auto control = NewPrintable();
  // Bounds and measures start out independently: the 20 tenths checked below would be 7.6 pixels,
  // not 10.
  EXPECT_EQ(control->BoundsRect(), (TRect{0, 0, 10, 10}));
  EXPECT_EQ(control->Color(), clWhite);
  EXPECT_EQ(control->Alignment(), taLeftJustify);
  EXPECT_FALSE(control->AlignToBand());
  EXPECT_TRUE(control->PrintComplete());
  EXPECT_TRUE(control->Enabled());
  EXPECT_FALSE(control->Printing());
  EXPECT_EQ(control->Size().WriteStoredValues(), (std::vector<Extended>{20, 20, 20, 20}));
  EXPECT_EQ(control->EditorClass(), TRpPrintableEditor::StaticClass());
  // The height goes in and out through one reference. The base control has nothing to expand and
  // leaves the caller's value alone.
  Integer height = 33;
  control->ExpandedHeight(height);
  EXPECT_EQ(height, 33);
}

// A hidden control counts as printable whether enabled or not; only the mix of visible and
// disabled is turned down.
TEST(RpPrintableTest, OnlyAVisibleDisabledControlIsNotPrintable) {
  struct Case {
    bool enabled, visible, printable;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, true}, Case{false, false, true},
                        Case{false, true, false}}) {
    auto control = NewPrintable();
    control->SetEnabled(c.enabled);
    control->SetVisible(c.visible);
    EXPECT_EQ(control->IsPrintable(), c.printable) << c.enabled << c.visible;
  }
}

TEST(RpPrintableTest, AlignsInsideItsBand) {
  struct Case {
    Integer bandWidth, controlWidth;
    TAlignment alignment;
    Integer left;
  };
  const Case cases[] = {
      {100, 30, taLeftJustify, 0}, {100, 30, taRightJustify, 70}, {100, 30, taCenter, 35},
      {100, 31, taCenter, 34},     {20, 25, taRightJustify, -5},  {20, 25, taCenter, -2},  // toward zero
  };
  // The left edge is 0, the free space, or half of it. For 100 and 31 that half is 69 / 2 = 34; a
  // control wider than its band gives 20 - 25 = -5, and -5 / 2 = -2.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bandWidth << " " << c.controlWidth << " " << c.alignment);
    // Declared before the control so that it is destroyed after it; the control keeps a pointer to
    // its band.
    FakeBand band;
    band.width = c.bandWidth;
    auto control = NewPrintable();
    control->SetParentBand(&band);
    control->SetBounds(13, 4, c.controlWidth, 8);
    control->SetAlignment(c.alignment);
    EXPECT_EQ(control->BoundsRect().Left, 13);  // not aligning to the band yet
    // The alignment set above moves nothing until this switch is on, and then the control is
    // placed at once.
    control->SetAlignToBand(true);
    EXPECT_EQ(control->BoundsRect(), (TRect{c.left, 4, c.left + c.controlWidth, 12}));
    // Only the left edge is taken over by the alignment; the new top 6 and height 9 are kept,
    // which puts the bottom at 15.
    control->SetBounds(50, 6, c.controlWidth, 9);  // a move is undone at once
    EXPECT_EQ(control->BoundsRect(), (TRect{c.left, 6, c.left + c.controlWidth, 15}));
  }
}

TEST(RpPrintableTest, FollowsTheBandWhenItIsResized) {
  FakeBand band;
  auto control = NewPrintable();
  control->SetParentBand(&band);
  control->SetBounds(0, 0, 20, 10);
  control->SetAlignment(taRightJustify);
  control->SetAlignToBand(true);
  EXPECT_EQ(control->BoundsRect().Left, 80);
  // Changing the field tells the control nothing. It has to be notified.
  band.width = 60;
  // A record notice does not realign, so the left edge stays at 100 - 20 = 80. The resize notice
  // below moves it to 60 - 20 = 40.
  control->ParentResized(nullptr, RpNotifyRecord);
  EXPECT_EQ(control->BoundsRect().Left, 80);
  control->ParentResized(nullptr, RpNotifyBandResized);
  EXPECT_EQ(control->BoundsRect().Left, 40);
}

// Moving an aligned control through its measures leaves it aligned, in its bounds and in the
// measures it prints from.
TEST(RpPrintableTest, StaysAlignedWhenItsSizeMovesIt) {
  FakeBand band;
  auto control = NewPrintable();
  control->SetParentBand(&band);
  control->Size().SetUnits(TRpUnit::MM);
  control->SetBounds(0, 0, 30, 10);
  control->SetAlignment(taRightJustify);
  control->SetAlignToBand(true);
  ASSERT_EQ(control->BoundsRect().Left, 70);
  // 5 mm would put the left edge at pixel 19. The alignment pulls it back to 100 - 30 = 70, and
  // the stored left must follow or the control would print away from where it is shown.
  control->Size().SetLeft(5);
  EXPECT_EQ(control->BoundsRect(), (TRect{70, 0, 100, 10}));
  EXPECT_EQ(control->Size().PixelsOf(control->Size().Stored(TRpPrintableSize::LeftIndex), true), 70);
  // Realigning works to pixel positions, but must not leave the size counting in pixels.
  EXPECT_EQ(control->Size().Units(), TRpUnit::MM);
}

TEST(RpPrintableTest, BoundsGoThroughTheSize) {
  FakeReport report;
  // Set before the control joins the report, because the control takes over the units when it is
  // given its parent.
  report.units = TRpUnit::Inches;
  auto control = NewPrintable();
  control->SetParentReport(&report);
  EXPECT_EQ(control->Size().Units(), TRpUnit::Inches);
  const int stale = report.stale;
  // At 96 pixels per inch these are half an inch, 1, 2 and a quarter inch.
  control->SetBounds(48, 96, 192, 24);
  EXPECT_EQ(control->BoundsRect(), (TRect{48, 96, 240, 120}));
  EXPECT_DOUBLE_EQ(static_cast<double>(control->Size().Left()), 0.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(control->Size().Top()), 1);
  EXPECT_DOUBLE_EQ(static_cast<double>(control->Size().Width()), 2);
  EXPECT_DOUBLE_EQ(static_cast<double>(control->Size().Height()), 0.25);
  // Checked as greater, not as one more: the number of times a move marks the report is left open.
  EXPECT_GT(report.stale, stale);
  // The other direction: one inch is 96 pixels, so the right edge moves to 48 + 96 = 144 and the
  // rest stays.
  control->Size().SetWidth(1);
  EXPECT_EQ(control->BoundsRect(), (TRect{48, 96, 144, 120}));

  // On a band without measures the control counts in stored units, and takes the band's report.
  FakeBand band;
  // The band has no size of its own here, so units and zoom can only come from its report.
  band.report = &report;
  report.zoom = 200;
  auto other = NewPrintable();
  other->SetParentBand(&band);
  EXPECT_EQ(other->Size().Units(), TRpUnit::Inches);
  EXPECT_EQ(other->Size().Zoom(), 200);
  // With neither measures nor a report behind the band, the control falls back to stored units.
  band.report = nullptr;
  auto third = NewPrintable();
  third->SetParentBand(&band);
  EXPECT_EQ(third->Size().Units(), TRpUnit::Native);
}

// A control put on a report or band again keeps its place, whatever the units and zoom.
TEST(RpPrintableTest, KeepsItsPlaceOnANewParent) {
  for (TRpUnit units : {TRpUnit::Pixels, TRpUnit::MM, TRpUnit::Inches}) {
    SCOPED_TRACE(static_cast<int>(units));
    FakeReport report;
    report.units = units;
    report.zoom = 200;
    FakeBand band;
    band.report = &report;
    auto control = NewPrintable();
    // At 200 percent an inch is 192 pixels, so the width of 200 tenths becomes 151 pixels and the
    // height of 100 becomes 76.
    control->Size().ReadStoredValues({100, 30, 70, 200});  // height, left, top, width
    control->SetParentReport(&report);
    // Repeated on purpose: setting the same report twice must not scale or shift the control a
    // second time.
    control->SetParentReport(&report);
    control->SetParentBand(&band);
    // The stored values must be exact. Taking them back from rounded pixels would drift: 30 tenths
    // show as 23 pixels, and 23 * 254 / 192 is 30.4.
    EXPECT_EQ(control->Size().Stored(TRpPrintableSize::LeftIndex), 30);
    EXPECT_EQ(control->Size().Stored(TRpPrintableSize::TopIndex), 70);
    // 30 and 70 tenths at 96 pixels per inch and 200 %.
    EXPECT_EQ(control->BoundsRect(), (TRect{23, 53, 23 + 151, 53 + 76}));
  }
}

// A band and a report that are components of their own.
class ComponentBand : public TComponent, public FakeBand {
 public:
  using TComponent::TComponent;
};
// Being a TComponent gives it Free, which the test below uses to end it before the control.
class ComponentReport : public TComponent, public FakeReport {
 public:
  using TComponent::TComponent;
};

// A band or report freed before the control is forgotten, not used freed (the sanitizer
// tells).
TEST(RpPrintableTest, ForgetsAFreedBandOrReport) {
  auto control = NewPrintable();
  ComponentReport* report = Create<ComponentReport>(nullptr);
  ComponentBand* band = Create<ComponentBand>(nullptr);
  band->report = report;
  control->SetParentBand(band);
  control->SetAlignment(taRightJustify);
  control->SetAlignToBand(true);
  // No report was set on the control; it was picked up through the band.
  EXPECT_EQ(control->Report(), report);
  band->Free();
  EXPECT_EQ(control->Band(), nullptr);
  // Alignment is still switched on, but without a band there is nothing to align to and the given
  // left of 4 stands.
  control->SetBounds(4, 5, 20, 10);
  EXPECT_EQ(control->BoundsRect(), (TRect{4, 5, 24, 15}));
  report->Free();
  EXPECT_EQ(control->Report(), nullptr);
  EXPECT_EQ(control->Size().Report(), nullptr);
  // Conversion has to go on working without the report: the 20 pixels set above must read back as
  // 20.
  control->Size().SetUnits(TRpUnit::Pixels);
  EXPECT_NEAR(static_cast<double>(control->Size().Width()), 20, 1e-9);
  ImageSurface image(30, 20);
  // Nothing is compared here; painting just has to get by without the freed band and report.
  control->Paint(*image.Canvas());

  // Moved to another band, the control no longer follows the first one.
  ComponentBand* first = Create<ComponentBand>(nullptr);
  ComponentBand* second = Create<ComponentBand>(nullptr);
  control->SetParentBand(first);
  control->SetParentBand(second);
  // Freeing the old band must not clear the link to the new one.
  first->Free();
  EXPECT_EQ(control->Band(), second);
  control.reset();
  second->Free();  // the freed control is no longer told
}

TEST(RpPrintableTest, LoadingKeepsTheBoundsItWasGiven) {
  auto control = NewPrintable();
  // Puts the control in the state it has while being read from a stream, where bounds arrive
  // before the measures are settled.
  control->IncludeState(csLoading);
  control->SetBounds(5, 0, 40, 0);
  // Only the top is given, 254 tenths or 96 pixels. Left and width are 0 and fall back to the 5
  // and 40 from SetBounds; the height is 0 in both, so top and bottom are both 96.
  control->Size().ReadStoredValues({0, 0, 254, 0});  // height, left, top, width
  control->Loaded();
  // The stored measures win; a bound that came out 0 takes the one remembered.
  EXPECT_EQ(control->BoundsRect(), (TRect{5, 96, 45, 96}));
  EXPECT_FALSE(control->ComponentState().Contains(csLoading));
}

// The frame of a control lands on the printer's page where its measures say, offsets added.
TEST(RpPrintableTest, PrintsItsFrameOnThePrintersCanvas) {
  FakeReport report;
  ImageSurface page(160, 120);
  report.printer = &page;
  auto control = NewPrintable();
  control->SetParentReport(&report);
  test::FrameAllRound(*control);

  control->PrintAt(0, 100);  // before BeginPrinting there is no printer
  control->BeginPrinting();
  EXPECT_TRUE(control->Printing());
  EXPECT_EQ(control->Printer(), &page);
  // The report can switch drawing off during a run, and PrintAt then leaves the page alone.
  report.drawing = false;
  control->PrintAt(0, 100);
  report.drawing = true;
  // The one call that draws. Its edges at 100, 354, 150 and 277 tenths are 37.8, 133.8, 56.7 and
  // 104.7 pixels, rounded to 38, 134, 57 and 105.
  control->PrintAt(0, 100);
  control->EndPrinting();
  EXPECT_FALSE(control->Printing());
  EXPECT_EQ(control->Printer(), nullptr);  // the run's printer is gone with the run
  // Uses other offsets than the call that drew, so a frame printed after the run would show up in
  // a different place.
  control->PrintAt(0, 0);

  // 100..354 across and 150..277 down, in pixels 38..134 and 57..105.
  const QImage expected =
      Expected({160, 120}, {{38, 57, 134, 58}, {38, 104, 134, 105}, {38, 57, 39, 105}, {133, 57, 134, 105}},
               qRgb(255, 0, 0));
  // The whole page is compared, so a stray pixel outside the frame fails as well.
  const QImage& actual = page.Finished();
  EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
}

TEST(RpPrintableTest, DesignPaintShowsCornerMarksAndTheFrame) {
  struct Case {
    bool transparent;
    bool frame;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.transparent << c.frame);
    auto control = NewPrintable();
    control->SetBounds(0, 0, 20, 12);
    control->SetTransparent(c.transparent);
    control->Frame().SetDrawTop(c.frame);
    control->Frame().SetColor(clBlue);
    // Larger than the control by 4 pixels each way, so painting past its edges would show.
    ImageSurface image(24, 16);
    // Grey is none of the colours painted, so untouched pixels can be told from the white
    // background.
    image.image.fill(qRgb(128, 128, 128));
    control->Paint(*image.Canvas());
    const QImage& actual = image.Finished();

    QImage expected(24, 16, QImage::Format_RGB32);
    expected.fill(qRgb(128, 128, 128));
    if (!c.transparent)
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) expected.setPixel(x, y, qRgb(255, 255, 255));
    // Each corner has a mark of five pixels, three along each edge with the corner itself shared.
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0},   {2, 0},   {0, 1},   {0, 2},   {19, 0}, {18, 0},
                               {17, 0},         {19, 1},  {19, 2},  {0, 11},  {1, 11},  {2, 11}, {0, 10},
                               {0, 9},          {19, 11}, {18, 11}, {17, 11}, {19, 10}, {19, 9}})
      expected.setPixel(x, y, qRgb(0, 0, 0));
    // Set after the marks because the frame is painted over them: the top row is blue from end to
    // end, corners included.
    if (c.frame)
      for (int x = 0; x < 20; ++x) expected.setPixel(x, 0, qRgb(0, 0, 255));
    EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
  }
  auto control = NewPrintable();
  // From here on Paint must do nothing. Pixel 5, 5 lies inside the 10 by 10 control and would turn
  // white if the background were painted.
  control->BeginPrinting();
  ImageSurface image(12, 12);
  image.image.fill(qRgb(128, 128, 128));
  control->Paint(*image.Canvas());
  EXPECT_EQ(image.Finished().pixel(5, 5), qRgb(128, 128, 128));  // no painting while printing
}

// An editor supplies what the base leaves abstract and keeps the rest of the base.
class LabelEditor : public TRpPrintableEditor {
 public:
  using TRpPrintableEditor::TRpPrintableEditor;
  // Writes through to the control, unlike the alignment slot inherited from the base.
  void SetControlColor(TColor value) override { Control()->SetColor(value); }
  void SetControlFont(const TFont&) override {}
  // Kept in the editor only. Text() is not overridden, so it still gives the base's empty answer.
  void SetText(const String& value) override { text = value; }
  bool Edit() override { return true; }

  String text;
};

TEST(RpPrintableTest, EditorBaseSlots) {
  auto control = NewPrintable();
  LabelEditor editor(control.get());
  EXPECT_EQ(editor.Control(), control.get());
  // The base does not ask the control, whose colour is white; it answers 0.
  EXPECT_EQ(editor.ControlColor(), 0);
  EXPECT_EQ(editor.ControlFont(), nullptr);
  EXPECT_EQ(editor.ControlClass(), TRpPrintable::StaticClass());
  EXPECT_TRUE(editor.Text().empty());
  EXPECT_TRUE(editor.Identifier().empty());
  EXPECT_TRUE(editor.Description().empty());
  EXPECT_EQ(editor.ControlAlignment(), taLeftJustify);
  // The base accepts the call and drops it, so the control keeps its left alignment.
  editor.SetControlAlignment(taCenter);
  EXPECT_EQ(control->Alignment(), taLeftJustify);
  editor.SetControlColor(clRed);
  EXPECT_EQ(control->Color(), clRed);
}

}  // namespace
}  // namespace halvoy
