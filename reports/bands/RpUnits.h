// Measures of a report: the unit system every page, band and printable control keeps its
// geometry in (tenths of a millimetre), and the seams to the report and controls they size.
#pragma once

#include <array>
#include <vector>

#include "platform/rtl/Persistent.h"
#include "platform/ui/Graphics.h"
#include "reports/printer/PaperTables.h"
#include "reports/printer/RpPrintSurface.h"

namespace halvoy {

class TCanvas;
class TComponent;
class TDataSet;
class TFont;
class TRpExportFilter;
class TRpPrintable;
struct TRpFrameShape;

enum class TRpUnit : Byte { MM, Inches, Pixels, Characters, Native };

enum class TRpOrientation : Byte { poPortrait, poLandscape };

// The screen resolution measure objects take when created; the program draws its designer
// and pages for a 96-pixel inch.
inline constexpr Integer RpScreenPixelsPerInch = 96;
// Screen pixels per tenth of a millimetre, in which a band counts its controls' expanded heights.
inline constexpr Extended RpPixelsPerTenth = 0.37795L;

// Tenths of a millimetre per character of a font of size points, across and down.
Extended CharacterWidth(Extended size);
Extended CharacterHeight(Extended size);

// Whether the system measures in inches; picks the units and paper of new measure objects.
// Set once by InitializeBands from the system locale; tests may set it.
bool UsMeasure() noexcept;
void SetUsMeasure(bool value) noexcept;

// The stem followed by the smallest number from 1 up that names no component of the owner.
String UniqueComponentName(const TComponent* owner, const String& stem);
// True when there is a dataset and it is open.
bool IsDataSetActive(const TDataSet* dataset) noexcept;

// What a measure object sets when it pushes its values: the control's bounds in screen pixels.
class IRpSizedControl {
 public:
  virtual TRect BoundsRect() const = 0;
  virtual void SetBounds(Integer left, Integer top, Integer width, Integer height) = 0;

 protected:
  ~IRpSizedControl() = default;
};

// What measures, frames and printables need of the report that owns them.
class IRpReport : public IRpSizedControl {
 public:
  virtual TRpUnit Units() const = 0;
  // Gives the units to the page, the bands' and the printables' sizes.
  virtual void SetUnits(TRpUnit value) = 0;
  virtual Integer Zoom() const = 0;
  // Absolute size in points of the report's font, for character units.
  virtual Integer FontSize() const = 0;
  // The report draws on the printer's canvas / hands its content to an export filter.
  virtual bool DrawingOnCanvas() const = 0;
  virtual bool Exporting() const = 0;
  // The report's printer while it runs; none otherwise.
  virtual IRpPrintSurface* Printer() const = 0;
  // Hands one shape of a frame to the export filter at its top and left (device pixels).
  virtual void ExportFrameShape(const TRpFrameShape& shape) = 0;
  // The page picture the designer keeps no longer shows the report.
  virtual void PagePictureStale() = 0;
  // Lays the bands out again after the page changed; repaints the report.
  virtual void RelayoutBands() = 0;
  virtual void Repaint() = 0;
  // The page's orientation goes into the report's printer settings too.
  virtual void OrientationChanged(TRpOrientation value) = 0;
  // The filter the report hands its content to while exporting; none otherwise.
  virtual TRpExportFilter* ExportFilter() const = 0;
  // Measures on the report's own device, in its pixels at 96 per inch; 0 when it fails.
  virtual Integer TextWidthOf(const TFont& font, const String& text) = 0;
  virtual Integer TextHeightOf(const TFont& font, const String& text) = 0;
  // An aggregating control takes a step (ParentResized code 0) with each record of the run.
  virtual void AddRecordListener(TRpPrintable& listener) = 0;

 protected:
  ~IRpReport() = default;
};

// A set of measures in tenths of a millimetre, read and written in the current units.
class TRpUnitBase : public TPersistent {
  HALVOY_CLASS(TRpUnitBase, TPersistent)
 public:
  TRpUnitBase();

  // Conversions between a stored value and a unit; horizontal picks the character width over
  // its height. Pixels count at the object's resolution and zoom.
  virtual Extended StoredToUnit(TRpUnit unit, bool horizontal, Extended value) const;
  virtual Extended UnitToStored(TRpUnit unit, bool horizontal, Extended value) const;

  virtual TRpUnit Units() const { return units_; }
  virtual void SetUnits(TRpUnit value);
  // Pixels (or other units) for a while, without what setting the units does; RestoreUnits puts
  // the saved units back.
  void UseTemporaryPixels() noexcept { UseTemporaryUnits(TRpUnit::Pixels); }
  void UseTemporaryUnits(TRpUnit value) noexcept;
  void RestoreUnits() noexcept;

  Integer Resolution() const noexcept { return resolution_; }
  Integer Zoom() const noexcept { return zoom_; }
  // Percent; values below 1 are ignored, as the panel ignores a zoom of 0.
  void SetZoom(Integer value) noexcept;
  IRpReport* Report() const noexcept { return report_; }
  void SetReport(IRpReport* value) noexcept { report_ = value; }
  // Set while the object sets its control's bounds, so the control does not feed them back.
  bool ParentUpdating() const noexcept { return parent_updating_; }

  // The streamed "Values": the stored measures in the class's order.
  virtual std::vector<Extended> WriteStoredValues() const = 0;
  // Raises EReadError when the count is not the class's.
  virtual void ReadStoredValues(const std::vector<Extended>& values) = 0;
  // Pushes the loaded values to the control.
  virtual void AfterLoad() { PushToControl(); }
  virtual void PushToControl() = 0;

  // A stored value as whole screen pixels at the object's resolution and zoom; a value beyond
  // the integers raises EConvertError.
  Integer PixelsOf(Extended stored, bool horizontal) const;

 protected:
  // Sets the control's bounds with the parent-updating flag set around the call (and kept set
  // when the control pushes again from inside).
  void PushBounds(IRpSizedControl& control, Integer left, Integer top, Integer width, Integer height);
  // Stores a measure and pushes it; a push that fails (a measure beyond the control's pixels)
  // leaves the measure as it was.
  void StoreAndPush(Extended& field, Extended stored);
  static void CheckValueCount(const std::vector<Extended>& values, std::size_t count);

 private:
  TRpUnit units_;
  TRpUnit saved_units_;
  Integer resolution_ = RpScreenPixelsPerInch;
  IRpReport* report_ = nullptr;
  bool parent_updating_ = false;
  Integer zoom_ = 100;
};

// The report's page. Indexes 0-2 are vertical measures, 3-6 horizontal.
class TRpPage : public TRpUnitBase {
  HALVOY_CLASS(TRpPage, TRpUnitBase)
 public:
  enum Index {
    BottomMarginIndex,
    LengthIndex,
    TopMarginIndex,
    WidthIndex,
    LeftMarginIndex,
    RightMarginIndex,
    ColumnSpaceIndex
  };

  // The report is the page's control; the defaults follow the system's measurement.
  explicit TRpPage(IRpReport* report = nullptr);

  Extended Value(Index index) const;
  void SetValue(Index index, Extended value);
  Extended BottomMargin() const { return Value(BottomMarginIndex); }
  Extended Length() const { return Value(LengthIndex); }
  Extended TopMargin() const { return Value(TopMarginIndex); }
  Extended Width() const { return Value(WidthIndex); }
  Extended LeftMargin() const { return Value(LeftMarginIndex); }
  Extended RightMargin() const { return Value(RightMarginIndex); }
  Extended ColumnSpace() const { return Value(ColumnSpaceIndex); }
  // Length and width are taken only for a custom paper size.
  void SetBottomMargin(Extended v) { SetValue(BottomMarginIndex, v); }
  void SetLength(Extended v) { SetValue(LengthIndex, v); }
  void SetTopMargin(Extended v) { SetValue(TopMarginIndex, v); }
  void SetWidth(Extended v) { SetValue(WidthIndex, v); }
  void SetLeftMargin(Extended v) { SetValue(LeftMarginIndex, v); }
  void SetRightMargin(Extended v) { SetValue(RightMarginIndex, v); }
  void SetColumnSpace(Extended v) { SetValue(ColumnSpaceIndex, v); }
  // The stored value (tenths of a millimetre).
  Extended Stored(Index index) const { return values_[index]; }

  Integer Columns() const noexcept { return columns_; }
  // Values below 1 and the current value are ignored.
  void SetColumns(Integer value);
  TRpOrientation Orientation() const noexcept { return orientation_; }
  void SetOrientation(TRpOrientation value);
  TRpPaperSize PaperSize() const noexcept { return paper_size_; }
  // A standard size stores its width and length (in the orientation) and makes the page custom
  // meanwhile; raises ERangeError for a value outside the enumeration.
  void SetPaperSize(TRpPaperSize value);
  bool Ruler() const noexcept { return ruler_; }
  void SetRuler(bool value);
  bool Continuous() const noexcept { return continuous_; }
  void SetContinuous(bool value) noexcept { continuous_ = value; }

  void SetUnits(TRpUnit value) override;
  std::vector<Extended> WriteStoredValues() const override;
  void ReadStoredValues(const std::vector<Extended>& values) override;
  void PushToControl() override;

 private:
  static bool Horizontal(Index index) noexcept { return index >= WidthIndex; }
  void Relayout();

  std::array<Extended, 7> values_{};
  Integer columns_ = 1;
  TRpOrientation orientation_ = TRpOrientation::poPortrait;
  TRpPaperSize paper_size_ = TRpPaperSize::Default;
  bool ruler_ = true;
  bool continuous_ = false;
};

// A band's height (its length) and width; the band is its control.
class TRpBandSize : public TRpUnitBase {
  HALVOY_CLASS(TRpBandSize, TRpUnitBase)
 public:
  explicit TRpBandSize(IRpSizedControl* band = nullptr) : band_(band) {}

  Extended Height() const { return StoredToUnit(Units(), false, length_); }
  Extended Width() const { return StoredToUnit(Units(), true, width_); }
  void SetHeight(Extended value);
  void SetWidth(Extended value);
  Extended StoredLength() const noexcept { return length_; }
  Extended StoredWidth() const noexcept { return width_; }

  std::vector<Extended> WriteStoredValues() const override { return {length_, width_}; }
  void ReadStoredValues(const std::vector<Extended>& values) override;
  void PushToControl() override;

 private:
  IRpSizedControl* band_;
  Extended length_ = 20;
  Extended width_ = 40;
};

// A printable control's place and size; the control is its control.
class TRpPrintableSize : public TRpUnitBase {
  HALVOY_CLASS(TRpPrintableSize, TRpUnitBase)
 public:
  enum Index { HeightIndex, LeftIndex, TopIndex, WidthIndex };

  explicit TRpPrintableSize(IRpSizedControl* control = nullptr) : control_(control) {}

  // In pixels the value is further scaled by the zoom of the report that holds the control.
  Extended Value(Index index) const;
  void SetValue(Index index, Extended value);
  Extended Height() const { return Value(HeightIndex); }
  Extended Left() const { return Value(LeftIndex); }
  Extended Top() const { return Value(TopIndex); }
  Extended Width() const { return Value(WidthIndex); }
  void SetHeight(Extended v) { SetValue(HeightIndex, v); }
  void SetLeft(Extended v) { SetValue(LeftIndex, v); }
  void SetTop(Extended v) { SetValue(TopIndex, v); }
  void SetWidth(Extended v) { SetValue(WidthIndex, v); }
  Extended Stored(Index index) const { return values_[index]; }
  // Stores a measure in tenths of a millimetre and pushes it, whatever the units.
  void SetStored(Index index, Extended value);

  std::vector<Extended> WriteStoredValues() const override { return {values_.begin(), values_.end()}; }
  void ReadStoredValues(const std::vector<Extended>& values) override;
  void PushToControl() override;

 private:
  static bool Horizontal(Index index) noexcept { return index == LeftIndex || index == WidthIndex; }

  IRpSizedControl* control_;
  std::array<Extended, 4> values_{20, 20, 20, 20};
};

}  // namespace halvoy
