#include <gtest/gtest.h>

#include <QImage>

#include "reports/bands/RpExportFilter.h"
#include "reports/bands/RpFrame.h"
#include "reports/controls/RpShape.h"
#include "tests/reports/bands/BandsTestSupport.h"
#include "tests/reports/controls/ControlsTestSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Expected;
using test::FakeReport;
using test::FirstDifference;
using test::ImageSurface;

// Black for the pen; the brush is cleared so that only the figure's lines show.
TOwned<TRpShape> PlacedShape(FakeReport& report, TRpShapeType type) {
  TOwned<TRpShape> shape(Create<TRpShape>(nullptr));
  shape->SetParentReport(&report);
  shape->Size().SetUnits(TRpUnit::Native);
  // 48 pixels in and down, 96 across, 48 down at 96 to the inch.
  shape->Size().SetLeft(127);
  shape->Size().SetTop(127);
  shape->Size().SetWidth(254);
  shape->Size().SetHeight(127);
  shape->SetShape(type);
  TBrush brush;
  brush.SetStyle(bsClear);
  shape->SetBrush(brush);
  return shape;
}

QImage Printed(TRpShapeType type, FakeReport& report, ImageSurface& surface) {
  TOwned<TRpShape> shape = PlacedShape(report, type);
  shape->BeginPrinting();
  shape->PrintAt(0, 0);
  shape->EndPrinting();
  return surface.Finished();
}

int BlackPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(0, 0, 0)) ++count;
  return count;
}

// The straight figures land on the device pixels of the shape's rectangle (48..144 across,
// 48..96 down); the far lines of the two-line figures run along the right and bottom edges.
TEST(RpShapeTest, StraightFiguresPrintOnTheirPixels) {
  struct Case {
    TRpShapeType type;
    std::initializer_list<TRect> lines;
  };
  const Case cases[] = {
      {TRpShapeType::rpsRectangle,
       {{48, 48, 144, 49}, {48, 95, 144, 96}, {48, 48, 49, 96}, {143, 48, 144, 96}}},
      {TRpShapeType::rpsVertLine, {{96, 48, 97, 96}}},
      {TRpShapeType::rpsHorLine, {{48, 72, 144, 73}}},
      {TRpShapeType::rpsTopAndBottom, {{48, 48, 144, 49}, {48, 96, 144, 97}}},
      {TRpShapeType::rpsRightAndLeft, {{48, 48, 49, 96}, {144, 48, 145, 96}}},
  };
  for (const Case& c : cases) {
    FakeReport report;
    ImageSurface surface(200, 150);
    report.printer = &surface;
    const QImage image = Printed(c.type, report, surface);
    const QImage expected = Expected(image.size(), c.lines, qRgb(0, 0, 0));
    EXPECT_EQ(image, expected) << static_cast<int>(c.type) << " " << FirstDifference(image, expected);
  }
}

// Ellipses, rounded corners and diagonals: where they must and must not have ink.
TEST(RpShapeTest, CurvedAndDiagonalFiguresPrintInsideTheirRectangle) {
  struct Case {
    TRpShapeType type;
    std::vector<QPoint> ink;
    std::vector<QPoint> blank;
  };
  const Case cases[] = {
      {TRpShapeType::rpsCircle, {{96, 48}, {48, 72}}, {{48, 48}, {143, 95}, {96, 72}}},
      {TRpShapeType::rpsLeftDiagonal, {{96, 72}, {140, 50}, {52, 94}}, {{50, 50}, {140, 94}}},
      {TRpShapeType::rpsRightDiagonal, {{96, 72}, {50, 49}, {140, 94}}, {{140, 50}, {52, 94}}},
  };
  for (const Case& c : cases) {
    FakeReport report;
    ImageSurface surface(200, 150);
    report.printer = &surface;
    const QImage image = Printed(c.type, report, surface);
    for (QPoint p : c.ink)
      EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << static_cast<int>(c.type) << " at " << p.x() << "," << p.y();
    for (QPoint p : c.blank)
      EXPECT_EQ(image.pixel(p), qRgb(255, 255, 255))
          << static_cast<int>(c.type) << " at " << p.x() << "," << p.y();
    // Nothing outside the rectangle (one pixel for the diagonal's end).
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (x < 48 || x > 144 || y < 48 || y > 96)
          ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
  }
}

// A rounded rectangle 100 pixels wide with a round factor of 0.2 has corners 20 pixels across on
// screen, and 20 device pixels on the printer too: the printer takes the screen width.
TEST(RpShapeTest, RoundedCornersComeFromTheScreenWidth) {
  FakeReport report;
  TOwned<TRpShape> shape(Create<TRpShape>(nullptr));
  EXPECT_EQ(shape->BoundsRect(), (TRect{0, 0, 65, 65}));
  EXPECT_EQ(shape->Shape(), TRpShapeType::rpsRectangle);
  shape->SetParentReport(&report);
  shape->SetBounds(0, 0, 100, 40);
  shape->SetShape(TRpShapeType::rpsRoundRect);
  shape->SetRoundFactor(0.2f);
  const auto corners = [](const QImage& image, int left, int top) {
    // The top edge is straight from 10 pixels in; the corner pixel itself stays blank.
    EXPECT_EQ(image.pixel(left, top), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(left + 3, top), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(left + 12, top), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(left, top + 12), qRgb(0, 0, 0));
  };
  {
    QImage screen(120, 60, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
      TCanvas canvas(screen);
      shape->Paint(canvas);
    }
    corners(screen, 0, 0);
  }
  // 400 dpi: the shape's 100 screen pixels are about 417 device pixels; the corners stay 20.
  ImageSurface surface(600, 300, 400);
  report.printer = &surface;
  shape->Size().SetUnits(TRpUnit::Native);
  shape->Size().SetLeft(0);
  shape->Size().SetTop(0);
  shape->BeginPrinting();
  shape->PrintAt(0, 0);
  shape->EndPrinting();
  const QImage& printed = surface.Finished();
  corners(printed, 0, 0);
  EXPECT_EQ(printed.pixel(30, 0), qRgb(0, 0, 0));
}

class ControlFilter : public TRpExportFilter {
 public:
  void ExportControl(TRpPrintable& control, Integer top, Integer left) override {
    controls.push_back({&control, {left, top}});
  }
  std::vector<std::pair<TRpPrintable*, TPoint>> controls;
};

// While exporting, a printable shape hands itself to the filter at its device place; a shape
// that is not printable (visible but disabled) neither exports nor draws.
TEST(RpShapeTest, ExportsItselfAndDrawsOnlyWhenPrintable) {
  FakeReport report;
  ImageSurface surface(200, 150);
  ControlFilter filter;
  report.printer = &surface;
  report.filter = &filter;
  report.exporting = true;
  TOwned<TRpShape> shape = PlacedShape(report, TRpShapeType::rpsHorLine);
  shape->BeginPrinting();
  shape->PrintAt(0, 127);
  ASSERT_EQ(filter.controls.size(), 1u);
  EXPECT_EQ(filter.controls[0].first, shape.get());
  EXPECT_EQ(filter.controls[0].second, (TPoint{48, 96}));
  shape->SetEnabled(false);
  shape->PrintAt(0, 0);
  shape->EndPrinting();
  EXPECT_EQ(filter.controls.size(), 1u);
  const QImage& image = surface.Finished();
  EXPECT_EQ(BlackPixels(image), 96);  // the one line, 48 pixels lower
  EXPECT_EQ(image.pixel(60, 120), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// A vertical line tagged 1000 runs its band's whole printed height (and the filter gets it as long
// as that); an untagged one keeps its own length.
TEST(RpShapeTest, ATaggedVerticalLineRunsTheBandsHeight) {
  test::ControlRun run(200);
  auto tagged = run.Add<TRpShape>("Rule", 500, 20, 100, 50);
  tagged->SetShape(TRpShapeType::rpsVertLine);
  tagged->SetTag(RpBandLineTag);
  auto plain = run.Add<TRpShape>("Short", 700, 20, 100, 50);
  plain->SetShape(TRpShapeType::rpsVertLine);
  for (TRpShape* shape : {tagged.get(), plain.get()}) shape->BeginPrinting();
  run.band->PrintOnPage();
  for (TRpShape* shape : {tagged.get(), plain.get()}) shape->EndPrinting();
  const TRect band = run.band->PrintedRect();
  const auto across = [&](const TRpShape& shape) {
    const TRect b = shape.BoundsRect();
    return band.Left + MulDiv(b.Left + b.Width() / 2, band.Width(), run.band->BandWidth());
  };
  const QImage& image = run.report.surface.Finished();
  const auto inkDown = [&image](int x) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == qRgb(0, 0, 0)) ++count;
    return count;
  };
  EXPECT_EQ(inkDown(across(*tagged)), band.Height());
  EXPECT_EQ(image.pixel(across(*tagged), band.Top), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(across(*tagged), band.Bottom - 1), qRgb(0, 0, 0));
  EXPECT_LT(inkDown(across(*plain)), band.Height() / 2);
  // Exported: each shape once as itself, the tagged one once more as long as the band.
  ASSERT_EQ(run.filter.controls.size(), 3u);
  const auto& [line, place] = run.filter.controls[2];
  EXPECT_NE(line, tagged.get());
  EXPECT_EQ(run.filter.bounds[2].Height(), band.Height());
  EXPECT_EQ(place.Y, band.Top);
  EXPECT_EQ(tagged->BoundsRect().Height(), 19);  // its own 50 tenths
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// A frame's rectangle and sides reach a filter as shapes at their device places: a clear brush
// and a solid pen in the frame's colour and width; a rectangle without a pen is a background,
// filled in the colour.
TEST(RpShapeTest, FrameShapesReachTheFilterAsShapes) {
  struct Seen {
    TRpShapeType type;
    TBrushStyle brush;
    TColor brushColor;
    TPenStyle pen;
    TColor penColor;
    Integer penWidth;
    TRect bounds;
    TPoint place;
  };
  struct Filter : TRpExportFilter {
    void ExportControl(TRpPrintable& control, Integer top, Integer left) override {
      const auto& shape = dynamic_cast<const TRpShape&>(control);
      seen.push_back({shape.Shape(),
                      shape.Brush().Style(),
                      shape.Brush().Color(),
                      shape.Pen().Style(),
                      shape.Pen().Color(),
                      shape.Pen().Width(),
                      shape.BoundsRect(),
                      {left, top}});
    }
    std::vector<Seen> seen;
  };
  struct Case {
    TRpFrameShape frame;
    Seen seen;
  };
  const Case cases[] = {
      {{TRpFrameShape::Rectangle, {10, 20, 110, 70}, clRed, 3},
       {TRpShapeType::rpsRectangle, bsClear, clWhite, psSolid, clRed, 3, {10, 20, 110, 70}, {10, 20}}},
      {{TRpFrameShape::HorizontalLine, {10, 66, 110, 70}, clBlue, 4},
       {TRpShapeType::rpsHorLine, bsClear, clWhite, psSolid, clBlue, 4, {10, 66, 110, 70}, {10, 66}}},
      {{TRpFrameShape::VerticalLine, {106, 20, 110, 70}, clBlue, 4},
       {TRpShapeType::rpsVertLine, bsClear, clWhite, psSolid, clBlue, 4, {106, 20, 110, 70}, {106, 20}}},
      {{TRpFrameShape::Rectangle, {0, 0, 300, 400}, clYellow, 0},
       {TRpShapeType::rpsRectangle, bsSolid, clYellow, psClear, clYellow, 1, {0, 0, 300, 400}, {0, 0}}},
  };
  for (const Case& c : cases) {
    Filter filter;
    RpExportFrameShape(filter, c.frame);
    ASSERT_EQ(filter.seen.size(), 1u);
    const Seen& s = filter.seen[0];
    const int kind = static_cast<int>(c.frame.Kind);
    EXPECT_EQ(s.type, c.seen.type) << kind;
    EXPECT_EQ(s.brush, c.seen.brush) << kind;
    if (c.seen.brush == bsSolid) EXPECT_EQ(s.brushColor, c.seen.brushColor) << kind;
    EXPECT_EQ(s.pen, c.seen.pen) << kind;
    EXPECT_EQ(s.penColor, c.seen.penColor) << kind;
    if (c.seen.pen == psSolid) EXPECT_EQ(s.penWidth, c.seen.penWidth) << kind;
    EXPECT_EQ(s.bounds, c.seen.bounds) << kind;
    EXPECT_EQ(s.place, c.seen.place) << kind;
  }
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// At design time the figures take the control's pixels: the far lines of the two-line figures
// one pixel inside its right and bottom edges, the middles at integer halves.
TEST(RpShapeTest, StraightFiguresPaintOnTheControlsPixels) {
  struct Case {
    TRpShapeType type;
    std::initializer_list<TRect> lines;
  };
  // 41 by 31 pixels: the halves are 20 and 15.
  const Case cases[] = {
      {TRpShapeType::rpsRectangle, {{0, 0, 41, 1}, {0, 30, 41, 31}, {0, 0, 1, 31}, {40, 0, 41, 31}}},
      {TRpShapeType::rpsVertLine, {{20, 0, 21, 31}}},
      {TRpShapeType::rpsHorLine, {{0, 15, 41, 16}}},
      {TRpShapeType::rpsTopAndBottom, {{0, 0, 41, 1}, {0, 30, 41, 31}}},
      {TRpShapeType::rpsRightAndLeft, {{0, 0, 1, 31}, {40, 0, 41, 31}}},
  };
  for (const Case& c : cases) {
    TOwned<TRpShape> shape(Create<TRpShape>(nullptr));
    shape->SetBounds(0, 0, 41, 31);
    shape->SetShape(c.type);
    TBrush brush;
    brush.SetStyle(bsClear);
    shape->SetBrush(brush);
    QImage image(60, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      TCanvas canvas(image);
      shape->Paint(canvas);
    }
    const QImage expected = Expected(image.size(), c.lines, qRgb(0, 0, 0));
    EXPECT_EQ(image, expected) << static_cast<int>(c.type) << " " << FirstDifference(image, expected);
  }
}

}  // namespace
}  // namespace halvoy
