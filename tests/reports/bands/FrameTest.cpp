/*
 * Checks how a frame turns a width in points into device pixels, paints its chosen sides inside a
 * rectangle, and hands the same geometry to an exporting report. PaintFrame takes the vertical
 * factor before the horizontal one, both in pixels per tenth of a millimetre. The frame reaches
 * its report through its owner, and a frame without an owner just paints. Painted pages are
 * compared pixel for pixel, and the page must be finished before it is read.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/Exceptions.h"
#include "reports/bands/RpFrame.h"
#include "tests/reports/bands/BandsTestSupport.h"

namespace halvoy {
namespace {

using test::Expected;
using test::FakeReport;
using test::FirstDifference;
using test::ImageSurface;

// Counts change notices and leads the frame to a report. It does not own the report, so the tests
// declare report, owner and frame in that order, and the frame is destroyed first.
class FakeOwner : public IRpFrameOwner {
 public:
  void FrameChanged() override { ++changed; }
  IRpReport* FrameReport() const override { return report; }

  int changed = 0;
  IRpReport* report = nullptr;
};

TEST(RpFrameTest, ThicknessFollowsTheDeviceResolution) {
  struct Case {
    Integer width;
    Extended pixelsPerInch;
    Integer thickness;
  };
  // A point is 1/72 inch and the result is rounded: 2 points at 96 give 2.67, so 3, and 1 point at
  // 1200 gives 16.67, so 17. A positive width never falls below one pixel, even at a zero or
  // negative resolution. Width -1 means one pixel at whatever resolution, while 0 and -5 give no
  // line.
  const Case cases[] = {
      {1, 600, 8},  {1, 96, 1},  {2, 96, 3},  {3, 96, 4},  {1, 1200, 17}, {1, 10, 1},
      {-1, 600, 1}, {-1, 96, 1}, {0, 600, 0}, {-5, 96, 0}, {1, 0, 1},     {2, -96, 1},
  };
  for (const Case& c : cases) {
    TRpFrame frame;
    frame.SetWidth(c.width);
    EXPECT_EQ(frame.Thickness(c.pixelsPerInch / 254), c.thickness)
        << c.width << " points at " << static_cast<double>(c.pixelsPerInch);
  }
}

TEST(RpFrameTest, NewFrameAndItsSetters) {
  FakeOwner owner;
  TRpFrame frame(&owner);
  EXPECT_EQ(frame.Width(), 1);
  EXPECT_EQ(frame.Color(), clBlack);
  EXPECT_EQ(frame.Style(), psSolid);
  EXPECT_FALSE(frame.AnySide());
  frame.SetDrawBottom(true);
  EXPECT_TRUE(frame.AnySide());
  frame.SetColor(clRed);
  frame.SetStyle(psDot);
  frame.SetWidth(2);
  // One notice for each of the four setter calls: bottom side, colour, style and width.
  EXPECT_EQ(owner.changed, 4);
  TPen pen;
  pen.SetWidth(7);
  frame.ApplyPen(pen);
  // The pen's own 7 is replaced by 1, not by the frame's width of 2; ApplyPen carries over only
  // style and colour from the frame.
  EXPECT_EQ(pen.Width(), 1);
  EXPECT_EQ(pen.Style(), psDot);
  EXPECT_EQ(pen.Color(), clRed);
}

// Each drawn side is a solid band of the frame's colour inside the rectangle, one pixel for a
// one-point frame on a 96-pixel page.
TEST(RpFrameTest, SidesArePaintedPixelForPixel) {
  struct Case {
    bool top, bottom, left, right;
    Integer width;
    // The bands to be filled, with right and bottom outside. Width 3 is 4 pixels at 96 per inch,
    // so a top side at 12 ends at 16; width 40 is 53 pixels, which would end at 65 but is cut at
    // the page's 48.
    std::initializer_list<TRect> painted;
  };
  const TRect r{10, 12, 50, 40};
  const Case cases[] = {
      {true, true, true, true, 1, {{10, 12, 50, 13}, {10, 39, 50, 40}, {10, 12, 11, 40}, {49, 12, 50, 40}}},
      {true, false, false, false, 1, {{10, 12, 50, 13}}},
      {false, true, false, false, 1, {{10, 39, 50, 40}}},
      {false, false, true, false, 1, {{10, 12, 11, 40}}},
      {false, false, false, true, 1, {{49, 12, 50, 40}}},
      {true, false, true, false, 3, {{10, 12, 50, 16}, {10, 12, 14, 40}}},
      {false, true, false, true, -1, {{10, 39, 50, 40}, {49, 12, 50, 40}}},
      {true, true, true, true, 0, {}},
      // Thicker than the rectangle: each side reaches past the opposite edge, as far as its
      // thickness goes (here off the page).
      {true,
       true,
       true,
       true,
       100000,
       {{10, 12, 50, 48}, {10, 0, 50, 40}, {10, 12, 64, 40}, {0, 12, 50, 40}}},
      {true,
       true,
       true,
       true,
       0x7FFFFFFF,
       {{10, 12, 50, 48}, {10, 0, 50, 40}, {10, 12, 64, 40}, {0, 12, 50, 40}}},
      {true, false, false, false, 40, {{10, 12, 50, 48}}},
      {false, false, false, false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.top << c.bottom << c.left << c.right << " width " << c.width);
    TRpFrame frame;
    frame.SetDrawTop(c.top);
    frame.SetDrawBottom(c.bottom);
    frame.SetDrawLeft(c.left);
    frame.SetDrawRight(c.right);
    frame.SetWidth(c.width);
    frame.SetColor(clRed);
    ImageSurface page(64, 48);
    frame.PaintFrame(*page.Canvas(), r, page.YFactor(), page.XFactor());
    const QImage expected = Expected({64, 48}, c.painted, qRgb(255, 0, 0));
    const QImage& actual = page.Finished();
    EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
  }
}

// The other painting tests use equal factors and could not notice a swap. Here the top side takes
// its thickness from the vertical factor, 3 to 11, and the left side from the horizontal one, 2 to
// 3.
TEST(RpFrameTest, HorizontalAndVerticalFactorsApart) {
  TRpFrame frame;
  frame.SetDrawTop(true);
  frame.SetDrawLeft(true);
  frame.SetColor(clBlue);
  ImageSurface page(40, 40);
  // 600 pixels per inch down, 96 across: 8-pixel top, 1-pixel left.
  frame.PaintFrame(*page.Canvas(), {2, 3, 30, 35}, 600.0L / 254, 96.0L / 254);
  const QImage expected = Expected({40, 40}, {{2, 3, 30, 11}, {2, 3, 3, 35}}, qRgb(0, 0, 255));
  const QImage& actual = page.Finished();
  EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
}

// A rectangle without width or height still shows the sides across it: a control of no width
// with a left side is a vertical rule. An inverted one shows nothing.
TEST(RpFrameTest, EmptyRectanglesShowTheirSidesInvertedOnesNothing) {
  struct Case {
    TRect rect;
    std::initializer_list<TRect> painted;
  };
  // Sides grow inward from their own edge. With left and right both at 10, the left side fills
  // column 10 and the right side column 9, while top and bottom have no length and vanish.
  const Case cases[] = {
      {{10, 10, 10, 40}, {{10, 10, 11, 40}, {9, 10, 10, 40}}},
      {{10, 10, 40, 10}, {{10, 10, 40, 11}, {10, 9, 40, 10}}},
      {{40, 30, 10, 10}, {}},
      {{0, 0, 0, 0}, {}},
      {{-20, -20, -5, -5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.rect.Left << "," << c.rect.Top << "," << c.rect.Right << "," << c.rect.Bottom);
    TRpFrame frame;
    for (TRpFrame::Side side :
         {TRpFrame::TopSide, TRpFrame::BottomSide, TRpFrame::LeftSide, TRpFrame::RightSide})
      frame.SetDrawSide(side, true);
    ImageSurface page(48, 48);
    frame.PaintFrame(*page.Canvas(), c.rect, page.YFactor(), page.XFactor());
    const QImage expected = Expected({48, 48}, c.painted, qRgb(0, 0, 0));
    const QImage& actual = page.Finished();
    EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
  }
  // Edges past the integers stop at their end.
  TRpFrame frame;
  frame.SetDrawTop(true);
  frame.SetDrawRight(true);
  // A million points at 600 pixels per inch are about 8.3 million pixels. Added to a top edge five
  // below the largest Integer, that would overflow, so the sum has to be held at the limit.
  frame.SetWidth(1000000);
  ImageSurface page(8, 8);
  const Integer far = std::numeric_limits<Integer>::max() - 5;
  frame.PaintFrame(*page.Canvas(), {0, far, 8, far}, 600.0L / 254, 600.0L / 254);
  // This rectangle ends at -5, left of the page, so nothing of it may show either.
  frame.PaintFrame(*page.Canvas(), {std::numeric_limits<Integer>::min() + 5, 0, -5, 8}, 600.0L / 254,
                   600.0L / 254);
  const QImage& actual = page.Finished();
  EXPECT_TRUE(actual == Expected({8, 8}, {}, 0)) << FirstDifference(actual, Expected({8, 8}, {}, 0));
}

TEST(RpFrameTest, ExportingReportGetsTheFrameAsShapes) {
  FakeReport report;
  report.exporting = true;
  FakeOwner owner;
  owner.report = &report;
  TRpFrame frame(&owner);
  frame.SetColor(clGreen);
  const Extended factor = 600.0L / 254;
  const TRect r{100, 200, 500, 400};
  // The page can be tiny because the rectangle lies outside it; only the exported shapes are
  // examined here.
  ImageSurface page(8, 8);

  for (TRpFrame::Side side :
       {TRpFrame::TopSide, TRpFrame::BottomSide, TRpFrame::LeftSide, TRpFrame::RightSide})
    frame.SetDrawSide(side, true);
  frame.PaintFrame(*page.Canvas(), r, factor, factor);
  // Four drawn sides are sent as one rectangle with the frame's own bounds and a pen width of 8,
  // not as four lines.
  ASSERT_EQ(report.shapes.size(), 1u);
  EXPECT_EQ(report.shapes[0].Kind, TRpFrameShape::Rectangle);
  EXPECT_EQ(report.shapes[0].Bounds, r);
  EXPECT_EQ(report.shapes[0].PenWidth, 8);
  EXPECT_EQ(report.shapes[0].PenColor, clGreen);

  report.shapes.clear();
  frame.SetDrawTop(false);
  frame.SetDrawLeft(false);
  frame.PaintFrame(*page.Canvas(), r, factor, factor);
  ASSERT_EQ(report.shapes.size(), 2u);
  EXPECT_EQ(report.shapes[0].Kind, TRpFrameShape::HorizontalLine);
  // With fewer sides, each goes out as a line whose bounds are its painted band: 8 pixels up from
  // 400 gives 392, and 8 pixels in from 500 gives 492.
  EXPECT_EQ(report.shapes[0].Bounds, (TRect{100, 392, 500, 400}));
  EXPECT_EQ(report.shapes[1].Kind, TRpFrameShape::VerticalLine);
  EXPECT_EQ(report.shapes[1].Bounds, (TRect{492, 200, 500, 400}));

  // A frame thicker than its rectangle is exported as it is painted.
  report.shapes.clear();
  frame.PaintFrame(*page.Canvas(), {100, 200, 500, 204}, factor, factor);
  ASSERT_EQ(report.shapes.size(), 2u);
  // The bottom side keeps its full 8 pixels in a rectangle 4 high, so it starts at 204 - 8 = 196,
  // above the rectangle's top.
  EXPECT_EQ(report.shapes[0].Bounds, (TRect{100, 196, 500, 204}));
  EXPECT_EQ(report.shapes[1].Bounds, (TRect{492, 200, 500, 204}));

  report.shapes.clear();
  report.exporting = false;
  frame.PaintFrame(*page.Canvas(), r, factor, factor);
  EXPECT_TRUE(report.shapes.empty());
}

TEST(RpFrameTest, AFailingFilterCostsOnlyTheExport) {
  FakeReport report;
  report.exporting = true;
  report.failExport = true;
  FakeOwner owner;
  owner.report = &report;
  TRpFrame frame(&owner);
  frame.SetDrawTop(true);
  ImageSurface page(20, 20);
  // The report throws while taking the shape. PaintFrame must keep that exception to itself and
  // still paint the top side, one pixel high, on the page.
  EXPECT_NO_THROW(frame.PaintFrame(*page.Canvas(), {0, 0, 20, 20}, page.YFactor(), page.XFactor()));
  const QImage& actual = page.Finished();
  EXPECT_TRUE(actual == Expected({20, 20}, {{0, 0, 20, 1}}, qRgb(0, 0, 0)));
}

}  // namespace
}  // namespace halvoy
