// A rectangle, ellipse or line on a band, drawn with its own pen and brush.
#pragma once

#include "platform/ui/Graphics.h"
#include "reports/bands/RpPrintable.h"

namespace halvoy {

class TRpExportFilter;
struct TRpFrameShape;

// The tag of a vertical line that runs its band's whole height.
inline constexpr NativeInt RpBandLineTag = 1000;

enum class TRpShapeType : Byte {
  rpsRectangle,
  rpsCircle,
  rpsVertLine,
  rpsHorLine,
  rpsTopAndBottom,
  rpsRightAndLeft,
  rpsRoundRect,
  rpsLeftDiagonal,
  rpsRightDiagonal
};

class TRpShape : public TRpPrintable {
  HALVOY_CLASS(TRpShape, TRpPrintable)
 public:
  // 65 by 65 pixels, a rectangle with the default pen and brush.
  explicit TRpShape(TComponent* owner);

  TRpShapeType Shape() const noexcept { return shape_; }
  void SetShape(TRpShapeType value);
  const TBrush& Brush() const noexcept { return brush_; }
  void SetBrush(const TBrush& value);
  const TPen& Pen() const noexcept { return pen_; }
  void SetPen(const TPen& value);
  // The corners of a rounded rectangle, as a part of the width.
  Single RoundFactor() const noexcept { return round_factor_; }
  void SetRoundFactor(Single value);
  // Kept for stored reports; nothing reads it.
  Integer VertAdjust() const noexcept { return vert_adjust_; }
  void SetVertAdjust(Integer value) noexcept { vert_adjust_ = value; }

  void Paint(TCanvas& canvas) override;
  void PrintAt(Extended xOffset, Extended yOffset) override;
  // A vertical line tagged 1000 runs the band's whole printed height, wherever its own ends.
  void PrintOverBand(const TRect& rect, Integer bandWidth) override;

 private:
  // The figure over the rectangle with its middles; the far lines of the top-and-bottom and
  // right-and-left figures run farInset pixels inside the right and bottom edges.
  void Draw(TCanvas& canvas, const TRect& rect, TPoint middle, Integer corner, Integer farInset) const;

  TRpShapeType shape_ = TRpShapeType::rpsRectangle;
  TBrush brush_;
  TPen pen_;
  Single round_factor_ = 0;
  Integer vert_adjust_ = 0;
};

// Hands a frame's rectangle or side (device pixels) to a filter as a shape at its top and left:
// a clear brush and a solid pen of the frame's colour and width. A rectangle of pen width 0 is a
// background: filled in the colour, without a pen.
void RpExportFrameShape(TRpExportFilter& filter, const TRpFrameShape& frame);

}  // namespace halvoy
