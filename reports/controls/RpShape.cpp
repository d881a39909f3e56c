/*
 * Draws one figure with one pen and brush on a screen canvas or a printer and hands it to an
 * export filter when the report exports. Paint and PrintAt each work out a rectangle, its middle
 * and a corner size in their own pixels and leave the drawing to Draw. PrintOverBand bypasses Draw
 * for band-high lines, and RpExportFrameShape builds a temporary shape so that frames reach a
 * filter the same way as controls.
 */
#include "reports/controls/RpShape.h"

#include "platform/rtl/MathUtils.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/bands/RpFrame.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpShape, TRpPrintable)

TRpShape::TRpShape(TComponent* owner) : TRpPrintable(owner) { SetBounds(0, 0, 65, 65); }

void TRpShape::SetShape(TRpShapeType value) {
  // An equal value returns before Invalidate; SetBrush and SetPen make no such test and repaint on
  // each call.
  if (value == shape_) return;
  shape_ = value;
  Invalidate();
}

void TRpShape::SetBrush(const TBrush& value) {
  brush_ = value;
  Invalidate();
}

void TRpShape::SetPen(const TPen& value) {
  pen_ = value;
  Invalidate();
}

void TRpShape::SetRoundFactor(Single value) {
  if (value == round_factor_) return;
  round_factor_ = value;
  Invalidate();
}

void TRpShape::Draw(TCanvas& canvas, const TRect& r, TPoint middle, Integer corner, Integer farInset) const {
  // The canvas keeps this pen and brush after the call; nothing restores the former ones.
  canvas.Pen() = pen_;
  canvas.Brush() = brush_;
  const auto line = [&canvas](Integer x1, Integer y1, Integer x2, Integer y2) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
  };
  switch (shape_) {
    case TRpShapeType::rpsRectangle: canvas.Rectangle(r); break;
    case TRpShapeType::rpsCircle: canvas.Ellipse(r); break;
    case TRpShapeType::rpsVertLine: line(middle.X, r.Top, middle.X, r.Bottom); break;
    case TRpShapeType::rpsHorLine: line(r.Left, middle.Y, r.Right, middle.Y); break;
    case TRpShapeType::rpsTopAndBottom:
      line(r.Left, r.Top, r.Right, r.Top);
      // With Bottom 65 and farInset 1 the line runs at 64, the last row inside a shape 65 pixels
      // high; with farInset 0 it lies on Bottom itself.
      line(r.Left, r.Bottom - farInset, r.Right, r.Bottom - farInset);
      break;
    case TRpShapeType::rpsRightAndLeft:
      line(r.Left, r.Top, r.Left, r.Bottom);
      line(r.Right - farInset, r.Top, r.Right - farInset, r.Bottom);
      break;
    case TRpShapeType::rpsRoundRect:
      canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, corner, corner);
      break;
    case TRpShapeType::rpsLeftDiagonal: line(r.Right, r.Top, r.Left, r.Bottom); break;
    case TRpShapeType::rpsRightDiagonal: line(r.Left, r.Top, r.Right, r.Bottom); break;
  }
}

void TRpShape::Paint(TCanvas& canvas) {
  const Integer width = BoundsRect().Width();
  const Integer height = BoundsRect().Height();
  // Corners from the screen width on the printer too.
  const auto corner = static_cast<Integer>(Trunc(width * static_cast<Extended>(round_factor_)));
  // The canvas starts at the shape's own corner, so no offset is added. A shape of 65 by 65 with a
  // round factor of 0.25 gets its middle at 32, 32 and a corner of 16.
  Draw(canvas, {0, 0, width, height}, {width / 2, height / 2}, corner, 1);
}

void TRpShape::PrintAt(Extended xOffset, Extended yOffset) {
  if (!IsPrintable() || Report() == nullptr || Printer() == nullptr) return;
  IRpPrintSurface& printer = *Printer();
  using I = TRpPrintableSize;
  // The offsets are added in stored units, before XPos and YPos turn the sum into device pixels.
  const Extended left = Size().Stored(I::LeftIndex) + xOffset;
  const Extended top = Size().Stored(I::TopIndex) + yOffset;
  const Extended width = Size().Stored(I::WidthIndex);
  const Extended height = Size().Stored(I::HeightIndex);
  // Exporting comes before the canvas test because a report can export without drawing. The filter
  // takes the top before the left.
  if (Report()->Exporting()) {
    if (TRpExportFilter* filter = Report()->ExportFilter(); filter != nullptr)
      filter->ExportControl(*this, printer.YPos(top), printer.XPos(left));
  }
  TCanvas* canvas = printer.Canvas();
  if (!Report()->DrawingOnCanvas() || canvas == nullptr) return;
  // The far edges convert the sum, not a separate width, so shapes that meet at one stored
  // position also meet at one device position.
  const TRect rect{printer.XPos(left), printer.YPos(top), printer.XPos(left + width),
                   printer.YPos(top + height)};
  const TPoint middle{printer.XPos(left + width / 2), printer.YPos(top + height / 2)};
  const auto corner =
      static_cast<Integer>(Trunc(BoundsRect().Width() * static_cast<Extended>(round_factor_)));
  Draw(*canvas, rect, middle, corner, 0);
}

void TRpShape::PrintOverBand(const TRect& rect, Integer bandWidth) {
  if (Tag() != RpBandLineTag || shape_ != TRpShapeType::rpsVertLine || Report() == nullptr) return;
  const TRect bounds = BoundsRect();
  // The line's place across the band, from the band's pixels to the printed rectangle's.
  const Integer middle = bounds.Left + bounds.Width() / 2;
  // A middle of 100 in a band 400 wide, printed 1600 wide from 50, gives 50 + 400 = 450. A band
  // width of 0 puts the line at the left edge instead of dividing by it.
  const Integer x = rect.Left + (bandWidth != 0 ? MulDiv(middle, rect.Width(), bandWidth) : 0);
  TCanvas* canvas = Printer() != nullptr ? Printer()->Canvas() : nullptr;
  if (Report()->DrawingOnCanvas() && canvas != nullptr) {
    canvas->Pen() = pen_;
    // Only the canvas pen turns solid; pen_ keeps its style, and the exported line below gets that
    // one.
    canvas->Pen().SetStyle(psSolid);
    canvas->MoveTo(x, rect.Top);
    canvas->LineTo(x, rect.Bottom);
  }
  TRpExportFilter* filter = Report()->ExportFilter();
  if (!Report()->Exporting() || filter == nullptr) return;
  // The filter gets the line as long as the band; the shape on the band keeps its own size.
  TOwned<TRpShape> line(Create<TRpShape>(nullptr));
  line->SetShape(shape_);
  line->SetPen(pen_);
  line->SetBrush(brush_);
  line->SetTag(Tag());
  // Half the width is taken off again so that the copy's middle falls on x: for x 450 and width
  // 10, left is 445.
  const Integer left = x - bounds.Width() / 2;
  line->SetBounds(left, rect.Top, bounds.Width(), rect.Height());
  filter->ExportControl(*line, rect.Top, left);
}

void RpExportFrameShape(TRpExportFilter& filter, const TRpFrameShape& frame) {
  TOwned<TRpShape> shape(Create<TRpShape>(nullptr));
  TBrush brush;
  TPen pen;
  pen.SetColor(frame.PenColor);
  // The kind is tested as well, so a side line of width 0 keeps a solid pen and is not treated as
  // a background.
  if (frame.Kind == TRpFrameShape::Rectangle && frame.PenWidth == 0) {
    brush.SetStyle(bsSolid);
    brush.SetColor(frame.PenColor);
    pen.SetStyle(psClear);
  } else {
    brush.SetStyle(bsClear);
    pen.SetStyle(psSolid);
    pen.SetWidth(frame.PenWidth);
  }
  switch (frame.Kind) {
    case TRpFrameShape::Rectangle: shape->SetShape(TRpShapeType::rpsRectangle); break;
    case TRpFrameShape::HorizontalLine: shape->SetShape(TRpShapeType::rpsHorLine); break;
    case TRpFrameShape::VerticalLine: shape->SetShape(TRpShapeType::rpsVertLine); break;
  }
  shape->SetBrush(brush);
  shape->SetPen(pen);
  const TRect& b = frame.Bounds;
  shape->SetBounds(b.Left, b.Top, b.Width(), b.Height());
  filter.ExportControl(*shape, b.Top, b.Left);
}

}  // namespace halvoy
