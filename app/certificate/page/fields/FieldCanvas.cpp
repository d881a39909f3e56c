#include "app/certificate/page/fields/FieldCanvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/Canvas.h"

namespace halvoy {

void TFieldCanvas::SetFont(const String& name, Integer size) {
  canvas_.Font().SetName(name);
  canvas_.Font().SetSize(size);
}

void TFieldCanvas::SetBrushColor(TColor color) {
  canvas_.Brush().SetColor(color);
  canvas_.Brush().SetStyle(bsSolid);
}

void TFieldCanvas::MoveTo(Integer x, Integer y) { canvas_.MoveTo(x, y); }

void TFieldCanvas::LineTo(Integer x, Integer y) { canvas_.LineTo(x, y); }

void TFieldCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  canvas_.Rectangle(x1, y1, x2, y2);
}

void TFieldCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  canvas_.Ellipse(x1, y1, x2, y2);
}

void TFieldCanvas::TextOut(Integer x, Integer y, const String& text) { canvas_.TextOut(x, y, text); }

Integer TFieldCanvas::TextHeight(const String& text) { return canvas_.TextHeight(text); }

Integer TruncToInteger(double value) noexcept {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<Integer>::min();
  constexpr double high = std::numeric_limits<Integer>::max();
  return static_cast<Integer>(std::trunc(std::clamp(value, low, high)));
}

// In double, so a damaged template's coordinate cannot overflow.
Integer TPrintPlacement::X(Integer v) const noexcept {
  return TruncToInteger(std::trunc(v * PrintScaleX + 0.5) + PrintOffsetX);
}

Integer TPrintPlacement::Y(Integer v) const noexcept {
  return TruncToInteger(std::trunc(v * PrintScaleY + 0.5) + PrintOffsetY);
}

}  // namespace halvoy
