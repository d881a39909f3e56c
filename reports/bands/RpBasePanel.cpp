/*
 * Keeps a designer panel's zoom, bounds and children, and paints its background and ruler. A zoom
 * change runs down through the printables and the nested panels. PaintRuler turns the unit into a
 * line spacing for each direction and leaves the drawing to DrawAxis. The child lists hold plain
 * pointers, which the free notifications keep from dangling.
 */
#include "reports/bands/RpBasePanel.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/StrUtils.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpBandsInit.h"
#include "reports/bands/RpPrintable.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpBasePanel, TComponent)

namespace {

// One direction of a ruler: a line every step pixels from the panel's edge, every majorEvery-th
// one major; minor lines only when asked; the labels, when wanted, by the line's number.
struct TRulerAxis {
  // Kept as a fraction of pixels, so the rounding happens for each line and not in the spacing.
  Extended step;
  Integer majorEvery;
  bool minor;
  TPenStyle minorStyle;
  TPenStyle majorStyle;
  String (*label)(Integer line);
};

// The step must be above 0, or the loops would never reach the extent. SetZoom and SetFontSize
// help to keep that by ignoring values below 1.
void DrawAxis(TCanvas& canvas, const TRulerAxis& axis, bool vertical, Integer extent, Integer across,
              bool labels) {
  const TRpDesignSettings& settings = DesignSettings();
  // Minor lines first, so that the major ones lie over them.
  for (bool major : {false, true}) {
    if (!major && !axis.minor) continue;
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(major ? axis.majorStyle : axis.minorStyle);
    canvas.Pen().SetColor(major ? settings.RulerMajorColor : settings.RulerMinorColor);
    for (Integer i = 1;; ++i) {
      // Multiplying from the edge each time keeps rounding errors from adding up along the ruler.
      const Extended at = i * axis.step;
      if (!(at < extent)) break;
      if ((i % axis.majorEvery == 0) != major) continue;
      const auto pos = static_cast<Integer>(std::lround(static_cast<double>(at)));
      if (vertical) {
        canvas.MoveTo(pos, 0);
        canvas.LineTo(pos, across);
      } else {
        canvas.MoveTo(0, pos);
        canvas.LineTo(across, pos);
      }
    }
  }
  if (!labels) return;
  // A clear brush lets the ruler lines show through behind the text.
  canvas.Brush().SetStyle(bsClear);
  canvas.Font().SetName(settings.RulerFontName);
  canvas.Font().SetSize(settings.RulerFontSize);
  canvas.Font().SetColor(settings.RulerFontColor);
  for (Integer i = axis.majorEvery;; i += axis.majorEvery) {
    const Extended at = i * axis.step;
    if (!(at < extent)) break;
    const auto pos = static_cast<Integer>(std::lround(static_cast<double>(at)));
    if (vertical)
      canvas.TextOut(pos + 2, 1, axis.label(i));
    else
      canvas.TextOut(1, pos + 1, axis.label(i));
  }
}

}  // namespace

// The frame gets the panel as its owner, so a change to the frame comes back through FrameChanged
// and ends in Invalidate.
TRpBasePanel::TRpBasePanel(TComponent* owner) : TComponent(owner), frame_(Create<TRpFrame>(this)) {}

TRpBasePanel::~TRpBasePanel() = default;

void TRpBasePanel::SetFontSize(Integer value) noexcept {
  if (value >= 1) font_size_ = value;
}

void TRpBasePanel::SetZoom(Integer value) {
  if (value < 1) return;
  zoom_ = value;
  // The zoom goes into the measures first, then PushToControl passes the result on to the control.
  for (TRpPrintable* printable : printables_) {
    printable->Size().SetZoom(value);
    printable->Size().PushToControl();
  }
  // The call is virtual and recursive, so nested panels hand the zoom on to their own children.
  for (TRpBasePanel* panel : panels_) panel->SetZoom(value);
}

void TRpBasePanel::InsertPrintable(TRpPrintable* printable) {
  if (std::find(printables_.begin(), printables_.end(), printable) != printables_.end()) return;
  printables_.push_back(printable);
  // Asks to be told when the printable is freed; Notification then drops the pointer.
  FreeNotification(printable);
}

void TRpBasePanel::InsertPanel(TRpBasePanel* panel) {
  // A panel inside itself would make SetZoom recurse without end.
  if (panel == this || std::find(panels_.begin(), panels_.end(), panel) != panels_.end()) return;
  panels_.push_back(panel);
  FreeNotification(panel);
}

void TRpBasePanel::RemoveChild(TComponent* child) {
  // The child may be of either kind, so both lists are searched; a child in neither changes
  // nothing.
  std::erase(printables_, child);
  std::erase(panels_, child);
}

void TRpBasePanel::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove) RemoveChild(component);
}

void TRpBasePanel::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // Stored as edges, not sizes: left 10 and width 100 give a right edge of 110.
  bounds_ = {left, top, left + width, top + height};
}

void TRpBasePanel::Paint(TCanvas& canvas) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(enabled_ ? color_ : clSilver);
  // The rectangle starts at 0, 0 because painting uses the panel's own coordinates, not those of
  // its parent.
  canvas.FillRect({0, 0, bounds_.Width(), bounds_.Height()});
}

void TRpBasePanel::PaintRuler(TCanvas& canvas, TRpUnit units) {
  const Integer width = bounds_.Width();
  const Integer height = bounds_.Height();
  // Pixels for a tenth of a millimetre, 254 of them to the inch. At 96 pixels per inch and zoom
  // 100 this is about 0.378, so a quarter inch (63.5 tenths) takes 24 pixels.
  const Extended pixelsPerTenth = static_cast<Extended>(RpScreenPixelsPerInch) / 254 * zoom_ / 100;
  const TRpDesignSettings& settings = DesignSettings();
  const bool labels = LabelsRuler();
  switch (units) {
    case TRpUnit::Inches: {
      // A quarter inch; the inches are major and numbered.
      const TRulerAxis axis{63.5L * pixelsPerTenth,
                            4,
                            zoom_ >= 50,
                            settings.RulerMinorStyle,
                            settings.RulerMajorStyle,
                            [](Integer i) { return IntToStr(i / 4); }};
      // Vertical lines are spaced over the width and run the full height; the next call swaps the
      // two. Below zoom 50 the quarter-inch lines are left out.
      DrawAxis(canvas, axis, true, width, height, labels);
      DrawAxis(canvas, axis, false, height, width, labels);
      break;
    }
    case TRpUnit::MM: {
      // Five millimetres; the centimetres are major and numbered.
      const TRulerAxis axis{50 * pixelsPerTenth,
                            2,
                            zoom_ >= 60,
                            settings.RulerMinorStyle,
                            settings.RulerMajorStyle,
                            [](Integer i) { return IntToStr(i / 2); }};
      DrawAxis(canvas, axis, true, width, height, labels);
      DrawAxis(canvas, axis, false, height, width, labels);
      break;
    }
    case TRpUnit::Characters: {
      // Dotted lines a character apart (ten times the cell's size in tenths of a millimetre, as
      // the character unit counts); every tenth column and every row numbered.
      auto number = [](Integer i) { return IntToStr(i); };
      DrawAxis(canvas, {CharacterWidth(font_size_) * 10 * pixelsPerTenth, 10, true, psDot, psDot, number},
               true, width, height, labels);
      // With majorEvery 1 each row is major, so there are no minor lines to draw.
      DrawAxis(canvas, {CharacterHeight(font_size_) * 10 * pixelsPerTenth, 1, false, psDot, psDot, number},
               false, height, width, labels);
      break;
    }
    case TRpUnit::Pixels:
    case TRpUnit::Native: break;
  }
}

}  // namespace halvoy
