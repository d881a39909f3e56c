// The border a band or printable control draws around itself.
#pragma once

#include "platform/rtl/Persistent.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

class IRpReport;
class TCanvas;

// One piece of a frame as the export filter gets it: a rectangle or a line over the
// rectangle (device units of the frame's painting), a clear brush, a solid pen.
struct TRpFrameShape {
  enum TKind { Rectangle, HorizontalLine, VerticalLine };
  TKind Kind = Rectangle;
  TRect Bounds;
  TColor PenColor = clBlack;
  Integer PenWidth = 1;
};

// Who holds a frame: repainted when the frame changes; its report, if any, exports it.
class IRpFrameOwner {
 public:
  virtual void FrameChanged() = 0;
  virtual IRpReport* FrameReport() const = 0;

 protected:
  ~IRpFrameOwner() = default;
};

class TRpFrame : public TPersistent {
  HALVOY_CLASS(TRpFrame, TPersistent)
 public:
  enum Side { TopSide, BottomSide, LeftSide, RightSide };

  explicit TRpFrame(IRpFrameOwner* owner = nullptr) : owner_(owner) {}

  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value);
  bool DrawSide(Side side) const noexcept { return sides_[side]; }
  void SetDrawSide(Side side, bool value);
  bool DrawTop() const noexcept { return sides_[TopSide]; }
  bool DrawBottom() const noexcept { return sides_[BottomSide]; }
  bool DrawLeft() const noexcept { return sides_[LeftSide]; }
  bool DrawRight() const noexcept { return sides_[RightSide]; }
  void SetDrawTop(bool v) { SetDrawSide(TopSide, v); }
  void SetDrawBottom(bool v) { SetDrawSide(BottomSide, v); }
  void SetDrawLeft(bool v) { SetDrawSide(LeftSide, v); }
  void SetDrawRight(bool v) { SetDrawSide(RightSide, v); }
  TPenStyle Style() const noexcept { return style_; }
  void SetStyle(TPenStyle value);
  // Points (1/72 inch); -1 is one device pixel.
  Integer Width() const noexcept { return width_; }
  void SetWidth(Integer value);

  bool AnySide() const noexcept { return sides_[0] || sides_[1] || sides_[2] || sides_[3]; }
  // Pen width 1 with the frame's style and colour.
  void ApplyPen(TPen& pen) const;
  // Thickness in device units of a line across a factor (device units per tenth of a mm).
  Integer Thickness(Extended factor) const;
  // Fills the drawn sides inside the rectangle (device units) and, when the owner's report
  // exports, hands them to its filter.
  void PaintFrame(TCanvas& canvas, const TRect& rect, Extended yFactor, Extended xFactor) const;

 private:
  void Changed();
  void ExportShapes(IRpReport& report, const TRect& rect, Integer horizontal, Integer vertical) const;

  IRpFrameOwner* owner_;
  TColor color_ = clBlack;
  bool sides_[4] = {false, false, false, false};
  TPenStyle style_ = psSolid;
  Integer width_ = 1;
};

}  // namespace halvoy
