#include "platform/ui/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPainter>
#include <QPicture>
#include <QRectF>
#include <cmath>
#include <optional>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr Integer kImagePixelsPerInch = 96;

}  // namespace

struct TCanvas::TFontState {
  // What the painter's font was made from: name, height and style of the canvas font.
  String name;
  Integer height = 0;
  TFontStyles style;
  QFont applied;
  std::optional<QFontMetrics> metrics;
  QString pendingText;
};

TCanvas::TCanvas(QPaintDevice& device)
    : own_painter_(std::make_unique<QPainter>()),
      painter_(own_painter_.get()),
      font_state_(std::make_unique<TFontState>()) {
  if (!painter_->begin(&device)) throw EInvalidOperation("Cannot paint on this device");
  Begin();
}

TCanvas::TCanvas(QPainter& painter) : painter_(&painter), font_state_(std::make_unique<TFontState>()) {
  if (!painter_->isActive()) throw EInvalidOperation("The painter is not active");
  painter_->save();
  Begin();
}

TCanvas::~TCanvas() {
  if (own_painter_) {
    own_painter_->end();
  } else {
    painter_->restore();
  }
}

void TCanvas::Begin() {
  // Figures are drawn pixel for pixel, as on the program's screens and printers; text keeps
  // Qt's smoothing.
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QPaintDevice* device = painter_->device();
  const int type = device->devType();
  // Images and pictures are drawn for the program's 96-pixel inch, as on the desktop system;
  // their own resolution follows the screen the program happens to run on.
  pixels_per_inch_ =
      type == QInternal::Image || type == QInternal::Picture ? kImagePixelsPerInch : device->logicalDpiY();
  const bool page = type == QInternal::Picture || dynamic_cast<const QPagedPaintDevice*>(device) != nullptr;
  system_colors_ = page ? TSystemColors::Fixed : TSystemColors::Desktop;
  const TFont screen;
  font_.SetPixelsPerInch(pixels_per_inch_);
  font_.Assign(screen);
}

QRectF TCanvas::Outline(Integer x1, Integer y1, Integer x2, Integer y2) {
  const QPen pen = pen_.ToQPen(system_colors_);
  painter_->setPen(pen);
  painter_->setBrush(brush_.ToQBrush(system_colors_));
  if (pen.style() == Qt::NoPen) {
    // Without an outline the fill stops one pixel short on the right and at the bottom.
    return QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
  }
  if (pen.width() == 1 || pen_.Style() != psInsideFrame) return QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
  const qreal half = pen.widthF() / 2;
  return QRectF(x1 + half, y1 + half, x2 - x1 - pen.widthF(), y2 - y1 - pen.widthF());
}

void TCanvas::LineTo(Integer x, Integer y) {
  painter_->setPen(pen_.ToQPen(system_colors_));
  const TPoint from = PenPos();
  SetPenPos({x, y});
  if (from == pen_pos_) return;
  const QPoint start(from.X, from.Y);
  const QPoint end(x, y);
  // Qt's flat-capped line covers the pixels from the lower end up to before the higher end along
  // its longer axis, whichever way it runs. Going down that axis, it is drawn from one step
  // after the end point up to the start point, and the start point is added.
  const int dx = x - from.X;
  const int dy = y - from.Y;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  if ((x_major ? dx : dy) > 0 || pen_.Width() > 1) {
    painter_->drawLine(start, end);
    return;
  }
  const QPoint after_end =
      x_major
          ? QPoint(x + 1,
                   from.Y + static_cast<int>(std::lround((x + 1 - from.X) * static_cast<double>(dy) / dx)))
          : QPoint(from.X + static_cast<int>(std::lround((y + 1 - from.Y) * static_cast<double>(dx) / dy)),
                   y + 1);
  if (after_end != start) painter_->drawLine(after_end, start);
  painter_->drawPoint(start);
}

void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  painter_->drawRect(Outline(x1, y1, x2, y2));
}

void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  painter_->drawEllipse(Outline(x1, y1, x2, y2));
}

void TCanvas::RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer cornerWidth,
                        Integer cornerHeight) {
  painter_->drawRoundedRect(Outline(x1, y1, x2, y2), cornerWidth / 2.0, cornerHeight / 2.0, Qt::AbsoluteSize);
}

void TCanvas::FillRect(const TRect& r) {
  if (brush_.Style() == bsClear || r.Width() <= 0 || r.Height() <= 0) return;
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), brush_.ToQBrush(system_colors_));
}

const QFontMetrics& TCanvas::ApplyFont() {
  TFontState& state = *font_state_;
  // The painter may have been given another font (or restored one) behind the canvas's back.
  const bool same = state.metrics && state.name == font_.Name() && state.height == font_.Height() &&
                    state.style == font_.Style() && painter_->font().isCopyOf(state.applied);
  if (!same) {
    // A text still waiting for its width is measured in the font it was drawn in.
    if (text_end_pending_) PenPos();
    painter_->setFont(font_.ToQFont());
    state.name = font_.Name();
    state.height = font_.Height();
    state.style = font_.Style();
    state.applied = painter_->font();
    state.metrics.emplace(painter_->fontMetrics());
  }
  return *state.metrics;
}

TPoint TCanvas::PenPos() const {
  if (text_end_pending_) {
    pen_pos_.X += font_state_->metrics->horizontalAdvance(font_state_->pendingText);
    text_end_pending_ = false;
  }
  return pen_pos_;
}

TSize TCanvas::TextExtent(const String& text) {
  const QFontMetrics& metrics = ApplyFont();
  return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

Integer TCanvas::TextHeight(const String&) { return ApplyFont().height(); }

void TCanvas::TextOut(Integer x, Integer y, const String& text, bool rightToLeft) {
  const QString qtext = ToQString(text);
  const QFontMetrics& metrics = ApplyFont();
  if (brush_.Style() != bsClear) {
    const int width = metrics.horizontalAdvance(qtext);
    painter_->fillRect(QRect(x, y, width, metrics.height()), ColorToQColor(brush_.Color(), system_colors_));
    SetPenPos({x + width, y});
  } else {
    // Kept with the metrics of this font: the width counts only if the pen position is asked for.
    SetPenPos({x, y});
    font_state_->pendingText = qtext;
    text_end_pending_ = true;
  }
  // Text takes only the pen's colour: a solid pen of that colour (a figure's) is kept, so a page
  // of texts and rules does not change its pen twice for every row.
  const QColor color = ColorToQColor(font_.Color(), system_colors_);
  const QPen& pen = painter_->pen();
  if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color() != color)
    painter_->setPen(QPen(color));
  if (!rightToLeft) {
    painter_->drawText(QPoint(x, y + metrics.ascent()), qtext);
    return;
  }
  const Qt::LayoutDirection direction = painter_->layoutDirection();
  painter_->setLayoutDirection(Qt::RightToLeft);
  painter_->drawText(QPoint(x, y + metrics.ascent()), qtext);
  painter_->setLayoutDirection(direction);
}

void TCanvas::Draw(Integer x, Integer y, const QImage& image) { painter_->drawImage(QPoint(x, y), image); }

void TCanvas::StretchDraw(const TRect& r, const QImage& image) {
  painter_->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

void TCanvas::Draw(Integer x, Integer y, const QPicture& picture) {
  painter_->drawPicture(QPoint(x, y), picture);
}

void TCanvas::StretchDraw(const TRect& r, const QPicture& picture) {
  const QRect frame = picture.boundingRect();
  if (frame.isEmpty() || r.Width() <= 0 || r.Height() <= 0) return;
  // Replaying scales the picture from its resolution to the device's by itself (12.5 times on a
  // 1200 dpi printer); the stretch is what is left to do.
  const QPaintDevice* device = painter_->device();
  const qreal dpiX = static_cast<qreal>(device->logicalDpiX()) / picture.logicalDpiX();
  const qreal dpiY = static_cast<qreal>(device->logicalDpiY()) / picture.logicalDpiY();
  painter_->save();
  painter_->translate(r.Left, r.Top);
  painter_->scale(static_cast<qreal>(r.Width()) / frame.width() / dpiX,
                  static_cast<qreal>(r.Height()) / frame.height() / dpiY);
  painter_->translate(-frame.left() * dpiX, -frame.top() * dpiY);
  painter_->drawPicture(0, 0, picture);
  painter_->restore();
}

}  // namespace halvoy
