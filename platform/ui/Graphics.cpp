/*
 * Turns colours, fonts, pens and brushes kept in halvoy's own terms into the Qt objects that paint
 * them. ColorToQColor is shared by the pen and brush conversions, and its Desktop or Fixed
 * argument decides whether a system colour follows the palette. Font sizes go through MulDiv,
 * which relates pixels to points at the font's resolution, so the resolution must be set before a
 * size in points.
 */
#include "platform/ui/Graphics.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QPen>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The system colours the program names, as the palette's roles and as the desktop system's
// standard values.
struct TSystemColor {
  TColor color;
  QPalette::ColorRole role;
  QPalette::ColorGroup group;
  QRgb fixed;
};
// Searched by colour, so the row order is free; a system colour without a row is drawn as the
// dialog face. Grey text is the Text role taken from the Disabled group.
constexpr TSystemColor kSystemColors[] = {
    {clWindow, QPalette::Base, QPalette::Active, qRgb(255, 255, 255)},
    {clWindowText, QPalette::Text, QPalette::Active, qRgb(0, 0, 0)},
    {clHighlight, QPalette::Highlight, QPalette::Active, qRgb(0, 120, 215)},
    {clHighlightText, QPalette::HighlightedText, QPalette::Active, qRgb(255, 255, 255)},
    {clBtnFace, QPalette::Button, QPalette::Active, qRgb(240, 240, 240)},
    {clBtnShadow, QPalette::Dark, QPalette::Active, qRgb(160, 160, 160)},
    {clGrayText, QPalette::Text, QPalette::Disabled, qRgb(109, 109, 109)},
    {clBtnText, QPalette::ButtonText, QPalette::Active, qRgb(0, 0, 0)},
    {clInactiveCaptionText, QPalette::WindowText, QPalette::Disabled, qRgb(0, 0, 0)},
    {clBtnHighlight, QPalette::Light, QPalette::Active, qRgb(255, 255, 255)},
    {clInfoText, QPalette::ToolTipText, QPalette::Active, qRgb(0, 0, 0)},
    {clInfoBk, QPalette::ToolTipBase, QPalette::Active, qRgb(255, 255, 225)},
};
// Any other system colour: the face of dialogs.
constexpr QRgb kFixedFace = qRgb(240, 240, 240);

constexpr Integer kScreenPixelsPerInch = 96;

}  // namespace

QColor ColorToQColor(TColor color, TSystemColors systemColors) {
  // Tested first because the top byte of clNone is 0x1F, not 0xFF: it would pass as a plain colour
  // and come out white.
  if (color == clNone) return QColor(Qt::transparent);
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
    if (systemColors == TSystemColors::Fixed) {
      for (const TSystemColor& s : kSystemColors) {
        if (s.color == color) return QColor(s.fixed);
      }
      return QColor(kFixedFace);
    }
    const QPalette palette = QGuiApplication::palette();
    for (const TSystemColor& s : kSystemColors) {
      if (s.color == color) return palette.color(s.group, s.role);
    }
    return palette.color(QPalette::Active, QPalette::Window);
  }
  // The lowest byte is red: clNavy, 0x800000, gives red 0, green 0, blue 128.
  const auto bits = static_cast<std::uint32_t>(color);
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>(bits >> 8 & 0xFF),
                static_cast<int>(bits >> 16 & 0xFF));
}

TColor QColorToColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<TColor>(rgb.red() | rgb.green() << 8 | rgb.blue() << 16);
}

// The product is taken in 64 bits so that two large factors do not overflow. Doubling both sides
// adds half the divisor without losing a fraction when c is odd: 5 × 1 / 2 gives (10 + 2) / 4 = 3,
// and -5 gives -3 because the sign is put back last.
Integer MulDiv(Integer a, Integer b, Integer c) {
  if (c == 0) throw EDivByZero("MulDiv by zero");
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t magnitude = (2 * std::llabs(product) + std::llabs(c)) / (2 * std::llabs(c));
  return static_cast<Integer>((product < 0) != (c < 0) ? -magnitude : magnitude);
}

TFont::TFont()
    : name_(Utf8ToAnsi("굴림")), height_(-12), color_(clWindowText), pixels_per_inch_(kScreenPixelsPerInch) {}

Integer TFont::Size() const { return -MulDiv(height_, 72, pixels_per_inch_); }

// Stored negative, as a character height: 10 points at 96 per inch is 13.33, kept as -13, and Size
// rounds 9.75 back to 10.
void TFont::SetSize(Integer value) { height_ = -MulDiv(value, pixels_per_inch_, 72); }

void TFont::SetPixelsPerInch(Integer value) {
  if (value <= 0) throw ArgumentException("A font's pixels per inch must be positive");
  pixels_per_inch_ = value;
}

void TFont::Assign(const TFont& source) {
  if (&source == this) return;
  name_ = source.name_;
  style_ = source.style_;
  color_ = source.color_;
  if (source.pixels_per_inch_ == pixels_per_inch_) {
    height_ = source.height_;
  } else {
    // This font keeps its own resolution: -12 at 96 is 9 points, which becomes -75 at 600. A cell
    // height stays positive, since both conversions carry the sign.
    SetSize(source.Size());
  }
}

QFont TFont::ToQFont() const {
  QFont font(ToQString(name_));
  // Without a name the default face draws; a font of no family at all brings down the picture
  // that records it.
  if (font.families().isEmpty()) font = QFont();
  font.setBold(style_.Contains(fsBold));
  font.setItalic(style_.Contains(fsItalic));
  font.setUnderline(style_.Contains(fsUnderline));
  font.setStrikeOut(style_.Contains(fsStrikeOut));
  if (height_ < 0) {
    font.setPixelSize(-height_);
  } else if (height_ > 0) {
    // A cell height: the character height is what remains of it after the leading.
    font.setPixelSize(100);
    // Measured at 100 pixels and scaled in proportion: if ascent and descent make 120 there, a
    // cell of 24 gives 24 × 100 / 120 = 20.
    const QFontMetricsF metrics(font);
    const qreal cell = metrics.ascent() + metrics.descent();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(height_ * 100 / cell))));
  }
  return font;
}

QPen TPen::ToQPen(TSystemColors systemColors) const {
  // Indexed by TPenStyle, so the order must follow the enum; psInsideFrame draws as a plain solid
  // line.
  static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                             Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
  QPen pen(ColorToQColor(color_, systemColors));
  pen.setStyle(kStyles[style_]);
  pen.setWidth(std::max(width_, 1));
  // Lines end flat and meet square, as the program's outlines do.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

QBrush TBrush::ToQBrush(TSystemColors systemColors) const {
  // Indexed by TBrushStyle in the enum's order; bsClear becomes NoBrush, which fills nothing
  // whatever the colour.
  static constexpr Qt::BrushStyle kStyles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                               Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                               Qt::CrossPattern, Qt::DiagCrossPattern};
  return QBrush(ColorToQColor(color_, systemColors), kStyles[style_]);
}

}  // namespace halvoy
