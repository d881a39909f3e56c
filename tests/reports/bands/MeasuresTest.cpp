/*
 * Checks how report sizes convert between stored values and units, and how a page or band size
 * hands its result to the control it sizes. Measures are stored in tenths of a millimetre, so 254
 * is one inch, or 96 pixels at zoom 100; many expected numbers follow from that. The page and band
 * tests set values and then read the bounds, relayouts and repaints that a FakeReport records.
 * Tests whose results depend on the system of measurement fix it with a scope object before they
 * create a page. The helpers for component names and datasets are covered here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "reports/bands/RpUnits.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/bands/BandsTestSupport.h"

namespace halvoy {
namespace {

using test::FakeReport;

// Sets the system's measurement for one test.
class UsMeasureScope {
 public:
  // The old setting is read in the initialiser list, before the body changes it; in the other
  // order there would be nothing left to restore.
  explicit UsMeasureScope(bool value) : saved_(UsMeasure()) { SetUsMeasure(value); }
  // Runs at the end of the block even when a failed ASSERT returns early, so later tests do not
  // inherit this setting.
  ~UsMeasureScope() { SetUsMeasure(saved_); }

 private:
  bool saved_;
};

// One row serves both directions: stored is in tenths of a millimetre, value is the same length in
// the row's unit at its zoom.
struct ConversionCase {
  TRpUnit unit;
  // Tells a width from a height, which matters for characters: at font size 10 one is 31.5 tenths
  // across but 57.2 down.
  bool horizontal;
  Integer zoom;
  Extended stored;
  Extended value;
};

// Half an inch, 127, is 48 pixels, and zoom 50 halves that to 24. The last character row divides
// 254 tenths by a character of 31.5 tenths, which gives about 8.06.
TEST(RpUnitsTest, ConvertsEveryUnitBothWays) {
  // Font of 10 points: a character is 80 / 10 / 2.54 mm across, 145.3 / 10 / 2.54 mm down.
  const ConversionCase cases[] = {
      {TRpUnit::MM, true, 100, 254, 25.4L},
      {TRpUnit::Inches, false, 100, 254, 1},
      {TRpUnit::Pixels, true, 100, 254, 96},
      {TRpUnit::Pixels, false, 200, 254, 192},
      {TRpUnit::Pixels, true, 50, 127, 24},
      {TRpUnit::Characters, true, 100, 80 / 2.54L, 1},
      {TRpUnit::Characters, false, 100, 145.3L / 2.54L, 1},
      {TRpUnit::Characters, true, 100, 254, 254 / (8 / 2.54L) / 10},
      {TRpUnit::Native, true, 100, 254, 254},
  };
  FakeReport report;
  for (const ConversionCase& c : cases) {
    // Packs the row into one number for the failure message: a horizontal row at zoom 50 ends in
    // 051.
    SCOPED_TRACE(static_cast<int>(c.unit) * 1000 + c.zoom + (c.horizontal ? 1 : 0));
    TRpBandSize size;
    // Character units take their font size from the report, so the size needs one before it can
    // convert them.
    size.SetReport(&report);
    size.SetZoom(c.zoom);
    EXPECT_NEAR(static_cast<double>(size.StoredToUnit(c.unit, c.horizontal, c.stored)),
                static_cast<double>(c.value), 1e-12);
    EXPECT_NEAR(static_cast<double>(size.UnitToStored(c.unit, c.horizontal, c.value)),
                static_cast<double>(c.stored), 1e-12);
  }
  // The font size is a divisor: 12 gives a width of about 2.62 mm, where 10 gives 3.15.
  EXPECT_DOUBLE_EQ(static_cast<double>(CharacterWidth(12)), 80.0 / 12 / 2.54);
  EXPECT_DOUBLE_EQ(static_cast<double>(CharacterHeight(12)), 145.3 / 12 / 2.54);
}

TEST(RpUnitsTest, CharactersNeedAFontSize) {
  TRpBandSize size;
  EXPECT_THROW(size.StoredToUnit(TRpUnit::Characters, true, 10), EConvertError);  // no report
  FakeReport report;
  size.SetReport(&report);
  // Zero would divide by zero and a negative size would give negative lengths, so both are
  // refused. The font size is read at conversion time, which is why changing the field after
  // SetReport is enough.
  for (Integer fontSize : {0, -12}) {
    report.fontSize = fontSize;
    // Caught by hand because the message is compared too, which EXPECT_THROW does not do.
    try {
      size.UnitToStored(TRpUnit::Characters, false, 1);
      ADD_FAILURE() << "no error for a font of " << fontSize;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Character units need a font size above 0");
    }
  }
  // The free function makes the check itself, without a size object or a report.
  EXPECT_THROW(CharacterHeight(0), EConvertError);
}

TEST(RpUnitsTest, ZoomBelowOneIsIgnored) {
  TRpBandSize size;
  size.SetZoom(150);
  for (Integer zoom : {0, -100}) size.SetZoom(zoom);
  EXPECT_EQ(size.Zoom(), 150);
  // 144 pixels / (96 * 1.5) is one inch. Had 0 or -100 replaced the 150, this would divide by zero
  // or come out negative.
  EXPECT_EQ(size.UnitToStored(TRpUnit::Pixels, true, 144), 254);
}

TEST(RpUnitsTest, TemporaryPixelsComeBack) {
  TRpPrintableSize size;
  size.SetUnits(TRpUnit::Inches);
  size.UseTemporaryPixels();
  EXPECT_EQ(size.Units(), TRpUnit::Pixels);
  // A new size is 20 tenths wide, which reads as 7.56 pixels: the measure is converted, not
  // rounded to whole pixels.
  EXPECT_NEAR(static_cast<double>(size.Width()), 20 * 96 / 254.0, 1e-12);
  size.RestoreUnits();
  EXPECT_EQ(size.Units(), TRpUnit::Inches);
}

TEST(RpUnitsTest, UniqueComponentNameTakesTheFirstFreeNumber) {
  TOwned<TComponent> owner(Create<TComponent>(nullptr));
  for (const char* name : {"DetailBand1", "DetailBand2", "Other4"})
    Create<TComponent>(owner.get())->SetName(name);
  EXPECT_EQ(UniqueComponentName(owner.get(), "DetailBand"), "DetailBand3");
  // The comparison ignores case, but the result keeps the prefix as the caller spelled it.
  EXPECT_EQ(UniqueComponentName(owner.get(), "detailband"), "detailband3");  // names ignore case
  // The search starts at 1, not after the highest number in use, so the 4 does not get in the way.
  EXPECT_EQ(UniqueComponentName(owner.get(), "Other"), "Other1");
  // Without an owner there are no names to collide with, and the first number is taken.
  EXPECT_EQ(UniqueComponentName(nullptr, "Band"), "Band1");
}

TEST(RpUnitsTest, IsDataSetActiveOnlyForAnOpenDataSet) {
  EXPECT_FALSE(IsDataSetActive(nullptr));
  auto dataset = test::MakeDataSet({{"NAME", dtAnsiText, 10}}, {{Variant("a")}});
  EXPECT_FALSE(IsDataSetActive(dataset.get()));
  dataset->Open();
  EXPECT_TRUE(IsDataSetActive(dataset.get()));
  dataset->Close();
  EXPECT_FALSE(IsDataSetActive(dataset.get()));
}

// Units and paper are chosen when the page is made, so the system must be set before that. Each
// block puts the setting back before the next one starts.
TEST(RpPageTest, NewPageFollowsTheMeasurementSystem) {
  {
    UsMeasureScope metric(false);
    TRpPage page;
    EXPECT_EQ(page.Units(), TRpUnit::MM);
    EXPECT_EQ(page.PaperSize(), TRpPaperSize::A4);
    EXPECT_EQ(page.Width(), 210);
    EXPECT_EQ(page.Length(), 297);
    for (TRpPage::Index i : {TRpPage::TopMarginIndex, TRpPage::BottomMarginIndex, TRpPage::LeftMarginIndex,
                             TRpPage::RightMarginIndex})
      EXPECT_EQ(page.Stored(i), 100) << i;
    EXPECT_EQ(page.ColumnSpace(), 0);
    EXPECT_TRUE(page.Ruler());
    EXPECT_EQ(page.Columns(), 1);
  }
  {
    UsMeasureScope us(true);
    TRpPage page;
    EXPECT_EQ(page.Units(), TRpUnit::Inches);
    EXPECT_EQ(page.PaperSize(), TRpPaperSize::Letter);
    EXPECT_NEAR(static_cast<double>(page.Width()), 8.5, 1e-12);
    EXPECT_NEAR(static_cast<double>(page.Length()), 11, 1e-12);
    EXPECT_EQ(page.TopMargin(), 0.5L);
    // Half an inch is 127 tenths: US margins are stored in tenths of a millimetre as well.
    EXPECT_EQ(page.Stored(TRpPage::LeftMarginIndex), 127);
    TRpBandSize band;
    EXPECT_EQ(band.Units(), TRpUnit::Inches);
  }
}

TEST(RpPageTest, StandardPaperKeepsItsSizeAndTurnsWithTheOrientation) {
  UsMeasureScope metric(false);
  FakeReport report;
  TRpPage page(&report);
  // A new page leaves its report alone: the report is still being built.
  EXPECT_EQ(report.boundsSet + report.relayouts + report.repaints, 0);
  // A standard paper fixes both sides, so these calls leave A4 at 297 by 210 and raise no error.
  page.SetLength(100);
  page.SetWidth(100);
  EXPECT_EQ(page.Length(), 297);
  EXPECT_EQ(page.Width(), 210);

  // Turning the page swaps the sides but keeps the paper. In pixels 2970 tenths are 1122.5 and
  // 2100 are 793.7, rounded to 1123 and 794; the report's left 5 and top 7 stay.
  page.SetOrientation(TRpOrientation::poLandscape);
  EXPECT_EQ(page.Width(), 297);
  EXPECT_EQ(page.Length(), 210);
  EXPECT_EQ(page.PaperSize(), TRpPaperSize::A4);
  EXPECT_EQ(report.orientation, TRpOrientation::poLandscape);
  // The report takes the page's size in pixels: 297 mm and 210 mm at 96 per inch.
  EXPECT_EQ(report.bounds, (TRect{5, 7, 5 + 1123, 7 + 794}));

  // The page is still landscape, so the new paper arrives already turned, with its long side as
  // the width.
  page.SetPaperSize(TRpPaperSize::A5);
  EXPECT_EQ(page.Width(), 210);
  EXPECT_EQ(page.Length(), 148);
  page.SetOrientation(TRpOrientation::poPortrait);
  EXPECT_EQ(page.Width(), 148);
  EXPECT_EQ(page.Length(), 210);
  // A value outside the enum is refused before anything changes: paper, orientation and the
  // report's copy keep their last good values.
  EXPECT_THROW(page.SetPaperSize(static_cast<TRpPaperSize>(200)), ERangeError);
  EXPECT_EQ(page.PaperSize(), TRpPaperSize::A5);
  EXPECT_THROW(page.SetOrientation(static_cast<TRpOrientation>(2)), ERangeError);
  EXPECT_EQ(page.Orientation(), TRpOrientation::poPortrait);
  EXPECT_EQ(report.orientation, TRpOrientation::poPortrait);
}

TEST(RpPageTest, CustomPaperTakesLengthAndWidthAndSwapsThem) {
  UsMeasureScope metric(false);
  FakeReport report;
  TRpPage page(&report);
  page.SetPaperSize(TRpPaperSize::Custom);
  page.SetWidth(100);
  page.SetLength(50);
  EXPECT_EQ(page.Stored(TRpPage::WidthIndex), 1000);
  EXPECT_EQ(page.Stored(TRpPage::LengthIndex), 500);
  page.SetOrientation(TRpOrientation::poLandscape);
  EXPECT_EQ(page.Width(), 50);
  EXPECT_EQ(page.Length(), 100);
  page.SetOrientation(TRpOrientation::poLandscape);  // unchanged: no second swap
  EXPECT_EQ(page.Width(), 50);
  // Changing units changes only how a measure reads. After the swap the length is the old width,
  // 1000 tenths, or 3.94 inches.
  page.SetUnits(TRpUnit::Inches);
  EXPECT_NEAR(static_cast<double>(page.Length()), 1000 / 254.0, 1e-12);
}

TEST(RpPageTest, SettersLayTheBandsOutAgain) {
  UsMeasureScope metric(false);
  FakeReport report;
  TRpPage page(&report);
  // Counts are compared with these starting values, so each check shows what the setters
  // themselves added.
  const int relayouts = report.relayouts;
  const int repaints = report.repaints;
  page.SetTopMargin(5);
  page.SetColumnSpace(2);
  EXPECT_EQ(report.relayouts, relayouts + 2);
  EXPECT_EQ(report.repaints, repaints + 2);
  // Counts below 1 are ignored, and 1 is already set, so none of the three calls costs a relayout.
  page.SetColumns(0);
  page.SetColumns(-3);
  page.SetColumns(1);
  EXPECT_EQ(page.Columns(), 1);
  EXPECT_EQ(report.relayouts, relayouts + 2);
  page.SetColumns(3);
  EXPECT_EQ(page.Columns(), 3);
  EXPECT_EQ(report.relayouts, relayouts + 3);
  // The ruler repaints the report and gives its units out again.
  report.units = TRpUnit::Inches;
  // The units were written straight into the field above, so unitsSet counts just the one call
  // made by the ruler.
  page.SetRuler(false);
  EXPECT_FALSE(page.Ruler());
  EXPECT_EQ(report.repaints, repaints + 4);
  EXPECT_EQ(report.unitsSet, 1);
  EXPECT_EQ(report.units, TRpUnit::Inches);
}

TEST(RpPageTest, StoredValuesRoundTripInTheirOrder) {
  UsMeasureScope metric(false);
  TRpPage page;
  const std::vector<Extended> values = page.WriteStoredValues();
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values, (std::vector<Extended>{100, 2970, 100, 2100, 100, 100, 0}));
  TRpPage other;
  // Seven different values show which position feeds which measure: the bottom margin comes first
  // and the column space last.
  other.ReadStoredValues({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(other.Stored(TRpPage::ColumnSpaceIndex), 7);
  EXPECT_EQ(other.Stored(TRpPage::BottomMarginIndex), 1);
  try {
    other.ReadStoredValues({1, 2});
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Measures hold 2 values, not 7");
  }
  EXPECT_EQ(other.Stored(TRpPage::BottomMarginIndex), 1);
  TRpBandSize band;
  // A band size stores two values, the height of 20 before the width of 40.
  EXPECT_EQ(band.WriteStoredValues(), (std::vector<Extended>{20, 40}));
  TRpPrintableSize size;
  size.ReadStoredValues({1, 2, 3, 4});
  EXPECT_EQ(size.Stored(TRpPrintableSize::WidthIndex), 4);
  EXPECT_THROW(size.ReadStoredValues({}), EReadError);
}

TEST(RpMeasuresTest, BandSizePushesItsPixelsToTheBand) {
  FakeReport band;  // any sized control stands for the band
  TRpBandSize size(&band);
  size.SetUnits(TRpUnit::MM);
  // 25.4 mm is one inch, hence 96 pixels high. Only the size is pushed; the band stays at 5, 7.
  size.SetHeight(25.4L);
  EXPECT_EQ(band.bounds, (TRect{5, 7, 5 + 15, 7 + 96}));  // width 40 tenths: 15.1 pixels
  size.SetWidth(0);
  EXPECT_EQ(band.bounds, (TRect{5, 7, 5, 7 + 96}));
  size.SetWidth(-10);  // a negative measure is kept; the band gets what it makes of it
  EXPECT_EQ(size.StoredWidth(), -100);
  EXPECT_EQ(band.bounds.Width(), -38);
}

// A measure that is no number, or too big for the control's pixels, is refused and the
// measure stays as it was.
TEST(RpMeasuresTest, BadMeasuresLeaveTheOldValue) {
  // The last two are finite but far too large for pixel bounds, so they fail for a different
  // reason than infinity and NaN.
  const Extended bad[] = {std::numeric_limits<Extended>::infinity(),
                          std::numeric_limits<Extended>::quiet_NaN(), 1e30L, -1e30L};
  UsMeasureScope metric(false);
  FakeReport report;
  TRpPage page(&report);
  page.SetPaperSize(TRpPaperSize::Custom);
  // Gives the report the page's 210 mm as 794 pixels, the value compared after the loop.
  page.PushToControl();
  TRpBandSize band(&report);
  band.SetUnits(TRpUnit::Native);
  for (Extended value : bad) {
    SCOPED_TRACE(static_cast<double>(value));
    EXPECT_THROW(page.SetWidth(value), EConvertError);
    EXPECT_EQ(page.Width(), 210);
    if (!std::isfinite(value)) {  // a margin is not pushed: any number will do
      EXPECT_THROW(page.SetLeftMargin(value), EConvertError);
      EXPECT_EQ(page.LeftMargin(), 10);
    }
    EXPECT_THROW(band.SetHeight(value), EConvertError);
    EXPECT_EQ(band.StoredLength(), 20);
  }
  // Page and band size share this report, so one check covers both: a push from the band, 40
  // tenths wide, would have left 15 here.
  EXPECT_EQ(report.bounds.Width(), 794);
}

}  // namespace
}  // namespace halvoy
