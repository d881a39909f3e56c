/*
 * Paints a frame as filled rectangles along the sides that are switched on, and hands the same
 * sides to the report while it exports. Thickness turns the width in points into device units,
 * separately for each direction, and Edge places the inner edge of a side. The setters report to
 * the owner so that it can repaint.
 */
#include "reports/bands/RpFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/rtl/MathUtils.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpUnits.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpFrame, TPersistent)

void TRpFrame::Changed() {
  // A frame may have no owner. The setters call this even when the new value equals the old one.
  if (owner_ != nullptr) owner_->FrameChanged();
}

void TRpFrame::SetColor(TColor value) {
  color_ = value;
  Changed();
}

void TRpFrame::SetDrawSide(Side side, bool value) {
  sides_[side] = value;
  Changed();
}

void TRpFrame::SetStyle(TPenStyle value) {
  style_ = value;
  Changed();
}

void TRpFrame::SetWidth(Integer value) {
  width_ = value;
  Changed();
}

void TRpFrame::ApplyPen(TPen& pen) const {
  pen.SetWidth(1);
  pen.SetStyle(style_);
  pen.SetColor(color_);
}

Integer TRpFrame::Thickness(Extended factor) const {
  if (width_ == -1) return 1;
  // A width of 0, or below -1, draws nothing.
  if (width_ <= 0) return 0;
  // The factor times 254 is device units per inch, and a point is 1/72 of that: at 300 per inch, a
  // width of 1 gives 4.17, rounded to 4.
  const Extended thickness = factor / 72 * 254 * width_;
  // A positive width always shows, however small the factor.
  if (!(thickness >= 1)) return 1;
  // Capped before the cast, since a larger value might not fit an Integer.
  if (!(thickness < 1e9L)) return 1000000000;
  return static_cast<Integer>(Round(thickness));
}

namespace {

// An edge a thickness away from another; a frame may reach past its rectangle (a thin control
// with a thick frame), but never past the integers.
Integer Edge(Integer from, Int64 by) {
  // The sum is made in 64 bits, so it cannot overflow before the clamp.
  return static_cast<Integer>(
      std::clamp<Int64>(from + by, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}

}  // namespace

void TRpFrame::PaintFrame(TCanvas& canvas, const TRect& rect, Extended yFactor, Extended xFactor) const {
  // Horizontal sides are measured along y and vertical ones along x, so a device with unequal
  // resolutions still gets evenly thick sides.
  const Integer horizontal = Thickness(yFactor);
  const Integer vertical = Thickness(xFactor);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(color_);
  ApplyPen(canvas.Pen());
  // Sides grow inward from the rectangle and overlap at the corners, which does no harm as they
  // share one colour. A thickness of 0 leaves an empty strip.
  if (DrawTop()) canvas.FillRect({rect.Left, rect.Top, rect.Right, Edge(rect.Top, horizontal)});
  if (DrawBottom())
    canvas.FillRect({rect.Left, Edge(rect.Bottom, -Int64{horizontal}), rect.Right, rect.Bottom});
  if (DrawLeft()) canvas.FillRect({rect.Left, rect.Top, Edge(rect.Left, vertical), rect.Bottom});
  if (DrawRight()) canvas.FillRect({Edge(rect.Right, -Int64{vertical}), rect.Top, rect.Right, rect.Bottom});
  IRpReport* report = owner_ != nullptr ? owner_->FrameReport() : nullptr;
  if (report != nullptr && report->Exporting()) ExportShapes(*report, rect, horizontal, vertical);
}

void TRpFrame::ExportShapes(IRpReport& report, const TRect& rect, Integer horizontal,
                            Integer vertical) const {
  // A filter's failure costs the export its frame, never the page.
  try {
    TRpFrameShape shape;
    shape.PenColor = color_;
    shape.PenWidth = vertical;
    // A full frame goes out as one rectangle with the outer bounds, and the return keeps its sides
    // from being exported again as lines.
    if (DrawTop() && DrawBottom() && DrawLeft() && DrawRight()) {
      shape.Kind = TRpFrameShape::Rectangle;
      shape.Bounds = rect;
      report.ExportFrameShape(shape);
      return;
    }
    // The kind set here serves both top and bottom. If a call throws, the sides after it are not
    // exported either.
    shape.Kind = TRpFrameShape::HorizontalLine;
    if (DrawTop()) {
      shape.Bounds = {rect.Left, rect.Top, rect.Right, Edge(rect.Top, horizontal)};
      report.ExportFrameShape(shape);
    }
    if (DrawBottom()) {
      shape.Bounds = {rect.Left, Edge(rect.Bottom, -Int64{horizontal}), rect.Right, rect.Bottom};
      report.ExportFrameShape(shape);
    }
    shape.Kind = TRpFrameShape::VerticalLine;
    if (DrawLeft()) {
      shape.Bounds = {rect.Left, rect.Top, Edge(rect.Left, vertical), rect.Bottom};
      report.ExportFrameShape(shape);
    }
    if (DrawRight()) {
      shape.Bounds = {Edge(rect.Right, -Int64{vertical}), rect.Top, rect.Right, rect.Bottom};
      report.ExportFrameShape(shape);
    }
  } catch (const std::exception&) {
  }
}

}  // namespace halvoy
