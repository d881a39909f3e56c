/*
 * Draws two kinds of container panel: TMePanel as a shape over an offset shadow, TMyPanel as a
 * filled area with up to two bevel frames. Each paints its whole client area first, so nothing
 * from an earlier paint shows through. ParentColor supplies the colour behind a shape or for a
 * panel without one of its own. Margins are passed on to Qt as contents margins; TMyPanel also
 * uses them to place its bevels.
 */
#include "app/foundation/controls/MePanel.h"

#include <QPalette>

#include "platform/ui/Canvas.h"

namespace halvoy {

namespace {

// The desktop's three-dimensional frame: top and left edges in one colour, bottom and right in
// the other, width pixels deep; rect shrinks by the frame.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, Integer width) {
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  for (Integer i = 0; i < width; ++i) {
    // Right and Bottom lie one past the last pixel, so a rect from 0 to 100 has its right edge at
    // x = 99.
    const Integer right = rect.Right - 1;
    const Integer bottom = rect.Bottom - 1;
    canvas.Pen().SetColor(topColor);
    canvas.MoveTo(rect.Left, bottom);
    canvas.LineTo(rect.Left, rect.Top);
    canvas.LineTo(right, rect.Top);
    canvas.Pen().SetColor(bottomColor);
    canvas.MoveTo(right, rect.Top);
    canvas.LineTo(right, bottom);
    // Aiming one pixel beyond the left edge makes the line cover the bottom left corner, which
    // therefore ends in the bottom colour, like the top right one.
    canvas.LineTo(rect.Left - 1, bottom);
    rect = {rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
  }
}

void Bevel(TCanvas& canvas, TRect& rect, TMyPanel::TBevelCut cut, Integer width) {
  // Without a bevel the rect stays as it is, so no room is taken off for the frame.
  if (cut == TMyPanel::bvNone) return;
  const bool lowered = cut == TMyPanel::bvLowered;
  Frame3D(canvas, rect, lowered ? clBtnShadow : clBtnHighlight, lowered ? clBtnHighlight : clBtnShadow,
          width);
}

}  // namespace

// Finds the colour a widget should blend into. A TMyPanel parent set to clNone passes the question
// on to its own parent, and the climb ends at clBtnFace when there is no parent left. Any other
// kind of widget answers with the palette colour of its background role.
TColor ParentColor(const QWidget& widget) {
  const QWidget* parent = widget.parentWidget();
  if (parent == nullptr) return clBtnFace;
  if (const auto* panel = dynamic_cast<const TMePanel*>(parent)) return panel->Color();
  if (const auto* panel = dynamic_cast<const TMyPanel*>(parent)) {
    return panel->Color() == clNone ? ParentColor(*panel) : panel->Color();
  }
  return QColorToColor(parent->palette().color(parent->backgroundRole()));
}

TMePanel::TMePanel(QWidget* parent) : QWidget(parent) {
  resize(200, 200);
  setContentsMargins(margins_[0], margins_[1], margins_[2], margins_[3]);
}

void TMePanel::SetForeColor(TColor value) {
  fore_color_ = value;
  update();
}

void TMePanel::SetShadowColor(TColor value) {
  shadow_color_ = value;
  update();
}

void TMePanel::SetBoxStyle(TBoxStyle value) {
  box_style_ = value;
  update();
}

void TMePanel::SetShadowSize(Integer value) {
  shadow_size_ = value;
  update();
}

void TMePanel::SetRounding(Integer value) {
  rounding_ = value;
  update();
}

void TMePanel::SetColor(TColor value) {
  color_ = value;
  update();
}

void TMePanel::SetMargins(Integer left, Integer top, Integer right, Integer bottom) {
  margins_[0] = left;
  margins_[1] = top;
  margins_[2] = right;
  margins_[3] = bottom;
  setContentsMargins(left, top, right, bottom);
}

void TMePanel::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  Paint(canvas);
}

void TMePanel::Paint(TCanvas& canvas) {
  const TRect client{0, 0, width(), height()};
  canvas.Brush().SetStyle(bsSolid);
  // The parent's colour stays visible wherever the shapes do not reach, such as outside a circle
  // or rounded corners.
  canvas.Brush().SetColor(ParentColor(*this));
  canvas.FillRect(client);

  const auto shape = [&](const TRect& r, TColor pen, TColor brush) {
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetColor(pen);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(brush);
    switch (box_style_) {
      case bsRect: canvas.Rectangle(r); break;
      case bsCircle: canvas.Ellipse(r); break;
      case bsRoundRect: canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, rounding_, rounding_); break;
      // A plain fill draws no outline, so the pen colour has no effect for this style.
      case bsEmpty: canvas.FillRect(r); break;
    }
  };
  // The shadow is moved right and down by its size and the body, painted second, stops short by
  // the same amount. At 200 x 200 with size 3 the shadow covers 3 to 200 and the body 0 to 197, so
  // a band 3 wide shows at the right and bottom.
  const TRect shadow{client.Left + shadow_size_, client.Top + shadow_size_, client.Right, client.Bottom};
  shape(shadow, shadow_color_, box_style_ == bsEmpty ? clBtnFace : shadow_color_);
  const TRect body{client.Left, client.Top, client.Right - shadow_size_, client.Bottom - shadow_size_};
  shape(body, fore_color_, color_);
}

TMyPanel::TMyPanel(QWidget* parent) : QWidget(parent) {
  resize(400, 200);
  UpdateMargins();
}

void TMyPanel::SetMarginsInner(const TMargins& value) {
  inner_ = value;
  UpdateMargins();
}

void TMyPanel::SetMarginsOuter(const TMargins& value) {
  outer_ = value;
  UpdateMargins();
}

void TMyPanel::SetBevelInner(TBevelCut value) {
  bevel_inner_ = value;
  update();
}

void TMyPanel::SetBevelOuter(TBevelCut value) {
  bevel_outer_ = value;
  update();
}

void TMyPanel::SetBevelWidth(Integer value) {
  bevel_width_ = value;
  update();
}

void TMyPanel::SetColor(TColor value) {
  color_ = value;
  update();
}

// Children laid out in the panel keep clear of both margins together. The bevel width is not part
// of the sum, so room for the frames has to come from the margins given.
void TMyPanel::UpdateMargins() {
  setContentsMargins(inner_.Left + outer_.Left, inner_.Top + outer_.Top, inner_.Right + outer_.Right,
                     inner_.Bottom + outer_.Bottom);
  update();
}

void TMyPanel::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  Paint(canvas);
}

void TMyPanel::Paint(TCanvas& canvas) {
  TRect rect{0, 0, width(), height()};
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(color_ == clNone ? ParentColor(*this) : color_);
  canvas.FillRect(rect);
  // The rect shrinks from step to step, so the inner bevel lies inside the outer one. At 400 x 200
  // with outer margins 5, inner margins 3 and an outer bevel 1 wide, the left edge goes from 5 to
  // 6 to 9 and the right from 395 to 394 to 391.
  rect = {rect.Left + outer_.Left, rect.Top + outer_.Top, rect.Right - outer_.Right,
          rect.Bottom - outer_.Bottom};
  Bevel(canvas, rect, bevel_outer_, bevel_width_);
  rect = {rect.Left + inner_.Left, rect.Top + inner_.Top, rect.Right - inner_.Right,
          rect.Bottom - inner_.Bottom};
  Bevel(canvas, rect, bevel_inner_, bevel_width_);
}

}  // namespace halvoy
