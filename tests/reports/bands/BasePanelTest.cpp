/*
 * Checks how a panel passes its zoom on to what it holds, fills its background and draws ruler
 * lines, and which design settings go with a screen's colour count. The painting tests draw on an
 * ImageSurface through its canvas and then call Finished, which destroys that canvas, before they
 * read pixels. Fills are compared with a whole Expected image, rulers by sampling pixels at
 * computed places.
 */
#include <gtest/gtest.h>

#include "reports/bands/RpBandsInit.h"
#include "reports/bands/RpBasePanel.h"
#include "reports/bands/RpPrintable.h"
#include "tests/reports/bands/BandsTestSupport.h"

namespace halvoy {
namespace {

using test::Expected;
using test::FakeReport;
using test::FirstDifference;
using test::ImageSurface;

// Turns the ruler's numbers on through the protected hook, so a comparison with a plain panel
// shows what the labels add.
class ReportPanel : public TRpBasePanel {
 public:
  using TRpBasePanel::TRpBasePanel;

 protected:
  bool LabelsRuler() const override { return true; }
};

TEST(RpBasePanelTest, ZoomReachesPrintablesAndInnerPanels) {
  TOwned<TRpBasePanel> panel(Create<TRpBasePanel>(nullptr));
  TRpBasePanel* inner = Create<TRpBasePanel>(panel.get());
  TRpPrintable* printable = Create<TRpPrintable>(panel.get());
  TRpPrintable* gone = Create<TRpPrintable>(panel.get());
  panel->InsertPanel(inner);
  panel->InsertPrintable(printable);
  panel->InsertPrintable(gone);
  printable->Size().SetUnits(TRpUnit::Native);
  printable->Size().SetWidth(254);
  printable->Size().SetHeight(127);
  // One inch is 254 tenths of a millimetre, or 96 pixels at 100 %, so the right edge is 8 + 96 =
  // 104 and the bottom 8 + 48 = 56.
  EXPECT_EQ(printable->BoundsRect(), (TRect{8, 8, 104, 56}));
  gone->Free();  // the panel forgets it

  panel->SetZoom(200);
  EXPECT_EQ(panel->Zoom(), 200);
  EXPECT_EQ(inner->Zoom(), 200);
  EXPECT_EQ(printable->Size().Zoom(), 200);
  // The size doubles to 192 by 96, but the corner moves from 8 to 15, not 16: the position is
  // worked out afresh from the stored measure, not by doubling rounded pixels.
  EXPECT_EQ(printable->BoundsRect(), (TRect{15, 15, 207, 111}));
  // Zero and negative zooms are ignored and the last good value stays, as with the font size of 0
  // below.
  for (Integer zoom : {0, -50}) panel->SetZoom(zoom);
  EXPECT_EQ(panel->Zoom(), 200);
  EXPECT_EQ(printable->Size().Zoom(), 200);
  EXPECT_EQ(panel->FontSize(), 12);
  panel->SetFontSize(0);
  EXPECT_EQ(panel->FontSize(), 12);
}

TEST(RpBasePanelTest, PaintFillsWithTheColourOrSilverWhenDisabled) {
  TOwned<TRpBasePanel> panel(Create<TRpBasePanel>(nullptr));
  // The offset 3, 4 must not show in the picture: Paint works in the panel's own coordinates, so
  // the fill starts at 0, 0.
  panel->SetBounds(3, 4, 20, 10);
  panel->SetColor(clRed);
  for (bool enabled : {true, false}) {
    panel->SetEnabled(enabled);
    ImageSurface image(30, 20);
    panel->Paint(*image.Canvas());
    const QImage expected =
        Expected({30, 20}, {{0, 0, 20, 10}}, enabled ? qRgb(255, 0, 0) : qRgb(192, 192, 192));
    const QImage& actual = image.Finished();
    EXPECT_TRUE(actual == expected) << enabled << " " << FirstDifference(actual, expected);
  }
}

// Ruler lines as columns and rows of pixels: the colour along a column (x) or row (y),
// away from the crossing lines.
QRgb Column(const QImage& image, int x) { return image.pixel(x, 2); }
QRgb Row(const QImage& image, int y) { return image.pixel(2, y); }

TEST(RpBasePanelTest, RulerLinesFollowTheUnitsAndZoom) {
  const QRgb white = qRgb(255, 255, 255);
  const QRgb minor = qRgb(0xF9, 0xF9, 0xF9);
  const QRgb major = qRgb(0xF0, 0xF0, 0xF0);
  TOwned<TRpBasePanel> panel(Create<TRpBasePanel>(nullptr));
  panel->SetBounds(0, 0, 200, 120);
  struct Case {
    TRpUnit units;
    Integer zoom;
    // Pixel positions and the colours expected there. At 60 %, 50 tenths of a millimetre give 50 *
    // 96 / 254 * 0.6 = 11.3, so 11.
    std::initializer_list<std::pair<int, QRgb>> columns;
  };
  // Millimetres: a line every 5 mm (18.9 pixels), the centimetres major, minor ones from 60 %.
  // Inches: every quarter inch (24 pixels), the inches major, minor ones from 50 %.
  const Case cases[] = {
      {TRpUnit::MM, 100, {{19, minor}, {38, major}, {57, minor}, {76, major}, {10, white}}},
      {TRpUnit::MM, 60, {{11, minor}, {23, major}, {45, major}}},
      {TRpUnit::MM, 59, {{11, white}, {22, major}, {45, major}}},
      {TRpUnit::Inches, 100, {{24, minor}, {48, minor}, {96, major}, {192, major}, {12, white}}},
      {TRpUnit::Inches, 50, {{12, minor}, {48, major}}},
      {TRpUnit::Inches, 49, {{12, white}, {47, major}}},
      {TRpUnit::Pixels, 100, {{19, white}, {24, white}, {96, white}}},
      {TRpUnit::Native, 100, {{19, white}, {96, white}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.units) << " at " << c.zoom);
    panel->SetZoom(c.zoom);
    ImageSurface image(200, 120);
    panel->PaintRuler(*image.Canvas(), c.units);
    const QImage& actual = image.Finished();
    for (const auto& [at, colour] : c.columns) {
      EXPECT_EQ(Column(actual, at), colour) << "column " << at;
      // The image is 120 pixels high, so a position such as 192 can only be checked as a column.
      if (at < 120) {
        EXPECT_EQ(Row(actual, at), colour) << "row " << at;
      }
    }
  }
}

TEST(RpBasePanelTest, CharacterRulerAndLabels) {
  TOwned<TRpBasePanel> band(Create<TRpBasePanel>(nullptr));
  band->SetBounds(0, 0, 200, 120);
  // A character of a 10-point font: 31.5 tenths (11.9 pixels) across, 57.2 (21.6 pixels) down,
  // the cell the character unit converts with.
  band->SetFontSize(10);
  TRpBandSize characters;
  FakeReport tenPoints;
  characters.SetReport(&tenPoints);
  EXPECT_NEAR(static_cast<double>(characters.UnitToStored(TRpUnit::Characters, true, 1)), 31.5, 0.05);
  ImageSurface image(200, 120);
  band->PaintRuler(*image.Canvas(), TRpUnit::Characters);
  const QImage& lines = image.Finished();
  // A dotted column has gaps, so one sampled pixel could miss it; this searches a stretch. The end
  // y1 is excluded, which keeps the row line at 43 out.
  auto marked = [&](int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      if (lines.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
  };
  // Between the rows at 22 and 43: the column at 12 and nothing beside it.
  EXPECT_TRUE(marked(12, 23, 43));
  EXPECT_FALSE(marked(6, 23, 43));
  EXPECT_FALSE(marked(18, 23, 43));
  // The pixels 0 to 10 stop short of the column at 12, so marks counted here belong to the row
  // line.
  int rowDots = 0;
  for (int x = 0; x < 11; ++x) rowDots += lines.pixel(x, 22) != qRgb(255, 255, 255) ? 1 : 0;
  EXPECT_GT(rowDots, 2);
  EXPECT_LT(rowDots, 11);  // dotted

  // The report panel numbers its ruler; a band's ruler has lines only.
  TOwned<ReportPanel> report(Create<ReportPanel>(nullptr));
  report->SetBounds(0, 0, 200, 120);
  ImageSurface bandImage(200, 120);
  ImageSurface reportImage(200, 120);
  // Returns to the font size a new panel starts with, so that the label hook is what sets the two
  // panels apart.
  band->SetFontSize(12);
  band->PaintRuler(*bandImage.Canvas(), TRpUnit::MM);
  report->PaintRuler(*reportImage.Canvas(), TRpUnit::MM);
  EXPECT_FALSE(bandImage.Finished() == reportImage.Finished());
}

TEST(RpBasePanelTest, DesignColoursByTheScreensColours) {
  // The limit lies between 256 and 257, but -1 counts as many colours while 0 counts as few, so a
  // signed comparison with 256 alone would misplace -1.
  for (Integer count : {-1, 257, 1 << 24}) {
    const TRpDesignSettings s = DesignSettingsFor(count);
    EXPECT_EQ(s.RulerMinorStyle, psSolid) << count;
    EXPECT_EQ(s.RulerMinorColor, 0xF9F9F9);
    EXPECT_EQ(s.MarginStyle, psDot);
    EXPECT_EQ(s.MarginColor, 0xFF8080);
    EXPECT_EQ(s.BandOutlineColor, 0x606060);
  }
  for (Integer count : {256, 16, 0}) {
    const TRpDesignSettings s = DesignSettingsFor(count);
    EXPECT_EQ(s.RulerMinorStyle, psDot) << count;
    EXPECT_EQ(s.RulerMajorColor, 0xC0C0C0);
    EXPECT_EQ(s.MarginStyle, psDash);
    EXPECT_EQ(s.BandOutlineStyle, psSolid);
    EXPECT_EQ(s.RulerFontSize, 6);
  }
  // The test machine's screen has many colours.
  EXPECT_EQ(DesignSettings().RulerMinorColor, 0xF9F9F9);
}

}  // namespace
}  // namespace halvoy
