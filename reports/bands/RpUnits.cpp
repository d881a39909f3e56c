/*
 * Converts report geometry between tenths of a millimetre, the form in which it is kept, and the
 * units in which it is read and set. The band and printable setters convert a value, refuse one
 * that is not finite, store it and push the measures as whole pixels into the sized control.
 * ParentUpdating is set during that push, so the control can tell it from a change made elsewhere;
 * a push that raises puts the old measure back. The page adds paper size, orientation and relayout
 * on top of this.
 */
#include "reports/bands/RpUnits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/db/DataSet.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "reports/bands/RpBandsConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpUnitBase, TPersistent)
HALVOY_CLASS_IMPL(TRpPage, TRpUnitBase)
HALVOY_CLASS_IMPL(TRpBandSize, TRpUnitBase)
HALVOY_CLASS_IMPL(TRpPrintableSize, TRpUnitBase)

namespace {

bool us_measure = false;

TRpUnit DefaultUnits() noexcept { return UsMeasure() ? TRpUnit::Inches : TRpUnit::MM; }

// A character cell of a size in points; a size of 0 or below has none.
Extended CharacterCell(Extended size, Extended points) {
  // Written as a negated test so that a NaN size is refused as well as 0 and below.
  if (!(size > 0)) throw EConvertError(SRpCharacterSize);
  return points / size / 2.54L;
}

// A value converted into tenths of a millimetre must be a number, or nothing is stored.
Extended CheckedStored(Extended stored, Extended value) {
  if (!std::isfinite(stored)) throw EConvertError(Format(SRpMeasureRange, {FloatToStr(value)}));
  return stored;
}

}  // namespace

Extended CharacterWidth(Extended size) { return CharacterCell(size, 80); }
Extended CharacterHeight(Extended size) { return CharacterCell(size, 145.3L); }

bool UsMeasure() noexcept { return us_measure; }
void SetUsMeasure(bool value) noexcept { us_measure = value; }

String UniqueComponentName(const TComponent* owner, const String& stem) {
  for (Int64 i = 1;; ++i) {
    String name = stem + IntToStr(i);
    if (owner == nullptr || owner->FindComponent(name) == nullptr) return name;
  }
}

bool IsDataSetActive(const TDataSet* dataset) noexcept { return dataset != nullptr && dataset->Active(); }

// ---- TRpUnitBase

TRpUnitBase::TRpUnitBase() : units_(DefaultUnits()), saved_units_(units_) {}

Extended TRpUnitBase::StoredToUnit(TRpUnit unit, bool horizontal, Extended value) const {
  switch (unit) {
    case TRpUnit::MM: return value / 10;
    case TRpUnit::Inches: return value / 254;
    // At 96 pixels per inch one pixel is about 2.646 tenths, so 254 reads as 96 pixels at zoom 100
    // and 192 at zoom 200.
    case TRpUnit::Pixels: return value / (254.0L / resolution_) * zoom_ / 100;
    case TRpUnit::Characters: {
      // Without a report the size is 0 and CharacterCell raises, so character units need a report
      // with a positive font size.
      const Integer size = report_ != nullptr ? report_->FontSize() : 0;
      return value / (horizontal ? CharacterWidth(size) : CharacterHeight(size)) / 10;
    }
    case TRpUnit::Native: break;
  }
  return value;
}

Extended TRpUnitBase::UnitToStored(TRpUnit unit, bool horizontal, Extended value) const {
  switch (unit) {
    case TRpUnit::MM: return value * 10;
    case TRpUnit::Inches: return value * 254;
    case TRpUnit::Pixels: return value * (254.0L / resolution_) / zoom_ * 100;
    case TRpUnit::Characters: {
      const Integer size = report_ != nullptr ? report_->FontSize() : 0;
      return value * (horizontal ? CharacterWidth(size) : CharacterHeight(size)) * 10;
    }
    case TRpUnit::Native: break;
  }
  return value;
}

// Stored measures stay as they are and only read differently: 254 is 25.4 in MM and 1 in Inches.
void TRpUnitBase::SetUnits(TRpUnit value) { units_ = value; }

// There is one slot for the saved units, so these calls must not nest: a second one before
// RestoreUnits overwrites the original units. A SetUnits made in between is undone by
// RestoreUnits.
void TRpUnitBase::UseTemporaryUnits(TRpUnit value) noexcept {
  saved_units_ = units_;
  units_ = value;
}

void TRpUnitBase::RestoreUnits() noexcept { units_ = saved_units_; }

void TRpUnitBase::SetZoom(Integer value) noexcept {
  // Conversion to stored values divides by the zoom, so it must not become 0. Bounds stay as they
  // are until the next push.
  if (value >= 1) zoom_ = value;
}

void TRpUnitBase::PushBounds(IRpSizedControl& control, Integer left, Integer top, Integer width,
                             Integer height) {
  const bool outer = parent_updating_;
  parent_updating_ = true;
  try {
    control.SetBounds(left, top, width, height);
  } catch (...) {
    // Left set after a failure, the flag would make the control take later outside bounds without
    // storing them as measures.
    parent_updating_ = outer;
    throw;
  }
  parent_updating_ = outer;
}

Integer TRpUnitBase::PixelsOf(Extended stored, bool horizontal) const {
  const Extended pixels = StoredToUnit(TRpUnit::Pixels, horizontal, stored);
  // Bounds are whole pixels of the control; a measure beyond them is an error, not a wrap.
  if (!(std::fabs(pixels) <= std::numeric_limits<Integer>::max()))
    throw EConvertError(Format(SRpMeasureRange, {FloatToStr(stored)}));
  return static_cast<Integer>(Round(pixels));
}

void TRpUnitBase::StoreAndPush(Extended& field, Extended stored) {
  const Extended old = field;
  // PushToControl reads the field itself, so it must hold the new measure before the push. When a
  // measure is too large, PixelsOf raises while the arguments of PushBounds are worked out, before
  // the control is touched.
  field = stored;
  try {
    PushToControl();
  } catch (...) {
    field = old;
    throw;
  }
}

void TRpUnitBase::CheckValueCount(const std::vector<Extended>& values, std::size_t count) {
  if (values.size() != count)
    throw EReadError(
        Format(SRpStoredValues, {static_cast<Integer>(values.size()), static_cast<Integer>(count)}));
}

// ---- TRpPage

TRpPage::TRpPage(IRpReport* report) {
  // Built while the report is: the defaults are set without telling the report anything.
  SetReport(report);
  const bool us = UsMeasure();
  TRpUnitBase::SetUnits(us ? TRpUnit::Inches : TRpUnit::MM);
  paper_size_ = us ? TRpPaperSize::Letter : TRpPaperSize::A4;
  values_[WidthIndex] = PaperDimensions(paper_size_).Width * 10;
  values_[LengthIndex] = PaperDimensions(paper_size_).Length * 10;
  const Extended margin = us ? 0.5L : 10;
  for (Index index : {TopMarginIndex, BottomMarginIndex, LeftMarginIndex, RightMarginIndex})
    values_[index] = UnitToStored(Units(), Horizontal(index), margin);
}

Extended TRpPage::Value(Index index) const {
  return StoredToUnit(Units(), Horizontal(index), values_.at(index));
}

void TRpPage::SetValue(Index index, Extended value) {
  if ((index == LengthIndex || index == WidthIndex) && paper_size_ != TRpPaperSize::Custom) return;
  const Extended stored = CheckedStored(UnitToStored(Units(), Horizontal(index), value), value);
  switch (index) {
    case BottomMarginIndex:
    case LengthIndex:
    case WidthIndex:
      StoreAndPush(values_.at(index), stored);
      Relayout();
      break;
    default:
      values_.at(index) = stored;
      Relayout();
      if (Report() != nullptr) Report()->Repaint();
      break;
  }
}

void TRpPage::Relayout() {
  if (Report() != nullptr) Report()->RelayoutBands();
}

void TRpPage::SetColumns(Integer value) {
  if (value < 1 || value == columns_) return;
  columns_ = value;
  Relayout();
  if (Report() != nullptr) Report()->Repaint();
}

void TRpPage::SetOrientation(TRpOrientation value) {
  if (value != TRpOrientation::poPortrait && value != TRpOrientation::poLandscape)
    throw ERangeError(SRpRangeCheck);
  // SetPaperSize leaves the measures of a custom page alone, so its width and length are swapped
  // here. A standard size is stored afresh by the SetPaperSize call at the end, which reads
  // orientation_ and so must come after it is set.
  if (paper_size_ == TRpPaperSize::Custom && value != orientation_) {
    std::swap(values_[WidthIndex], values_[LengthIndex]);
    PushToControl();
  }
  orientation_ = value;
  if (Report() != nullptr) Report()->OrientationChanged(value);
  SetPaperSize(paper_size_);
}

void TRpPage::SetPaperSize(TRpPaperSize value) {
  const TRpPaperDimensions& paper = PaperDimensions(value);  // raises for a value outside
  if (value != TRpPaperSize::Default && value != TRpPaperSize::Custom) {
    // SetValue ignores width and length unless the paper is Custom, and the table is in
    // millimetres, hence the temporary size and units. Landscape A4 stores 2970 as width and 2100
    // as length.
    UseTemporaryUnits(TRpUnit::MM);
    paper_size_ = TRpPaperSize::Custom;
    const bool landscape = orientation_ == TRpOrientation::poLandscape;
    SetWidth(landscape ? paper.Length : paper.Width);
    SetLength(landscape ? paper.Width : paper.Length);
    RestoreUnits();
    Relayout();
  }
  paper_size_ = value;
}

void TRpPage::SetRuler(bool value) {
  ruler_ = value;
  if (Report() == nullptr) return;
  Report()->Repaint();
  Report()->SetUnits(Report()->Units());
}

void TRpPage::SetUnits(TRpUnit value) {
  TRpUnitBase::SetUnits(value);
  if (Report() != nullptr) Report()->Repaint();
}

std::vector<Extended> TRpPage::WriteStoredValues() const { return {values_.begin(), values_.end()}; }

void TRpPage::ReadStoredValues(const std::vector<Extended>& values) {
  // Checked before copying, so a wrong count leaves the measures untouched. Nothing is pushed
  // here; AfterLoad does that.
  CheckValueCount(values, values_.size());
  std::copy(values.begin(), values.end(), values_.begin());
}

void TRpPage::PushToControl() {
  IRpReport* report = Report();
  if (report == nullptr || ParentUpdating()) return;
  const TRect bounds = report->BoundsRect();
  // The report keeps its place and only its size follows the page: at zoom 100 a width of 2100
  // comes to 793.7, so 794 pixels.
  PushBounds(*report, bounds.Left, bounds.Top, PixelsOf(values_[WidthIndex], true),
             PixelsOf(values_[LengthIndex], false));
}

// ---- TRpBandSize

void TRpBandSize::SetHeight(Extended value) {
  StoreAndPush(length_, CheckedStored(UnitToStored(Units(), false, value), value));
}

void TRpBandSize::SetWidth(Extended value) {
  StoreAndPush(width_, CheckedStored(UnitToStored(Units(), true, value), value));
}

void TRpBandSize::ReadStoredValues(const std::vector<Extended>& values) {
  CheckValueCount(values, 2);
  length_ = values[0];
  width_ = values[1];
}

void TRpBandSize::PushToControl() {
  if (band_ == nullptr) return;
  const TRect bounds = band_->BoundsRect();
  PushBounds(*band_, bounds.Left, bounds.Top, PixelsOf(width_, true), PixelsOf(length_, false));
}

// ---- TRpPrintableSize

Extended TRpPrintableSize::Value(Index index) const {
  Extended value = StoredToUnit(Units(), Horizontal(index), values_.at(index));
  // StoredToUnit has already applied this object's zoom, so at 50 percent in both places 254 reads
  // as 24, not 48. SetValue does not undo the second scaling; use Stored and SetStored to carry a
  // measure over unchanged.
  if (Units() == TRpUnit::Pixels && Report() != nullptr) value = value * Report()->Zoom() / 100;
  return value;
}

void TRpPrintableSize::SetValue(Index index, Extended value) {
  StoreAndPush(values_.at(index), CheckedStored(UnitToStored(Units(), Horizontal(index), value), value));
}

void TRpPrintableSize::SetStored(Index index, Extended value) {
  StoreAndPush(values_.at(index), CheckedStored(value, value));
}

void TRpPrintableSize::ReadStoredValues(const std::vector<Extended>& values) {
  CheckValueCount(values, values_.size());
  std::copy(values.begin(), values.end(), values_.begin());
}

void TRpPrintableSize::PushToControl() {
  if (control_ == nullptr) return;
  // All four go out whichever one changed, so a push also brings the others to the current zoom.
  PushBounds(*control_, PixelsOf(values_[LeftIndex], true), PixelsOf(values_[TopIndex], false),
             PixelsOf(values_[WidthIndex], true), PixelsOf(values_[HeightIndex], false));
}

}  // namespace halvoy
