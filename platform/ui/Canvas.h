// The canvas the program draws on, over a QPainter on a widget, an image, a printer or a picture.
#pragma once

#include <memory>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

class QFontMetrics;
class QImage;
class QPaintDevice;
class QPainter;
class QPicture;
class QRectF;

namespace halvoy {

// Coordinates are device pixels with the origin at the top left. Figures follow the program's
// rules: a rectangle (l, t, r, b) covers the pixels l..r-1 and t..b-1, a line leaves out its
// end point, text is placed by the top-left corner of its cell and, over a solid brush, on a
// background of the brush's colour. The font, pen and brush are taken at each drawing call.
class TCanvas {
 public:
  // Paints on the device until the canvas goes (a widget only inside its paint event). The
  // font counts pixels at the device's resolution.
  explicit TCanvas(QPaintDevice& device);
  // Paints with a painter that is already active (a paint event, a view's delegate); the
  // painter's state is as before when the canvas goes.
  explicit TCanvas(QPainter& painter);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() noexcept { return font_; }
  TPen& Pen() noexcept { return pen_; }
  TBrush& Brush() noexcept { return brush_; }
  TPoint PenPos() const;
  void SetPenPos(TPoint value) noexcept {
    pen_pos_ = value;
    text_end_pending_ = false;
  }
  // The device's vertical resolution, in which the canvas font counts its height: 96 on an image
  // or a picture, whatever the screen; the printer's on a printer.
  Integer PixelsPerInch() const noexcept { return pixels_per_inch_; }
  // Fixed on a page (a printer or a picture), the desktop's on a screen or an image.
  TSystemColors SystemColors() const noexcept { return system_colors_; }

  void MoveTo(Integer x, Integer y) noexcept { SetPenPos({x, y}); }
  // A line from the pen position up to (not including) the point, which becomes the position.
  void LineTo(Integer x, Integer y);
  // Outlined with the pen and filled with the brush.
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  // Corners are quarter ellipses cornerWidth by cornerHeight.
  void RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer cornerWidth, Integer cornerHeight);
  // Filled with the brush, no outline.
  void FillRect(const TRect& r);

  // Leaves the pen position at the text's right end. Read right to left, the text still starts at
  // x, its runs in right-to-left order (a closing stop of a sentence on its left).
  void TextOut(Integer x, Integer y, const String& text, bool rightToLeft = false);
  // Width of the text and height of the font's cell (ascent plus descent).
  TSize TextExtent(const String& text);
  Integer TextWidth(const String& text) { return TextExtent(text).cx; }
  Integer TextHeight(const String& text);

  // A bitmap at its own size, or stretched over the rectangle.
  void Draw(Integer x, Integer y, const QImage& image);
  void StretchDraw(const TRect& r, const QImage& image);
  // A recorded picture with its origin at the point, or its bounding rectangle (the page it
  // was recorded for) stretched over the rectangle.
  void Draw(Integer x, Integer y, const QPicture& picture);
  void StretchDraw(const TRect& r, const QPicture& picture);

  // For what the shapes above do not cover.
  QPainter& Painter() noexcept { return *painter_; }

 private:
  void Begin();
  // Sets the painter's pen and brush and returns the outline of the figure over the pixels
  // (x1..x2-1, y1..y2-1) for that pen: the pen's middle line. A wide pen is centred on the
  // figure's edge pixels, except psInsideFrame, which stays inside the figure.
  QRectF Outline(Integer x1, Integer y1, Integer x2, Integer y2);
  // Gives the painter the canvas font unless it already has it, and measures with it.
  const QFontMetrics& ApplyFont();

  struct TFontState;

  std::unique_ptr<QPainter> own_painter_;
  QPainter* painter_;
  TFont font_;
  TPen pen_;
  TBrush brush_;
  // The font last given to the painter, its metrics, and the last text drawn over a clear brush,
  // whose width the pen position waits for until asked: measuring costs as much as drawing.
  std::unique_ptr<TFontState> font_state_;
  mutable TPoint pen_pos_;
  mutable bool text_end_pending_ = false;
  Integer pixels_per_inch_ = 96;
  TSystemColors system_colors_ = TSystemColors::Desktop;
};

}  // namespace halvoy
