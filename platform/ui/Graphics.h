// Colours, points, rectangles and the font, pen and brush that the program draws with.
#pragma once

#include <initializer_list>

#include "platform/rtl/RtlTypes.h"
#include "platform/rtl/SmallSet.h"

class QBrush;
class QColor;
class QFont;
class QPen;

namespace halvoy {

// 0x00BBGGRR; with the top byte 0xFF, a system colour (the low byte names it).
using TColor = Integer;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// Where system colours come from: the desktop's theme on a screen; on a page (a printer, a
// recorded picture) the desktop system's standard values, so a page looks the same whatever theme
// the workstation runs.
enum class TSystemColors { Desktop, Fixed };

// The colour as Qt draws it; a system colour from the application's palette or the fixed
// values, clNone as transparent.
QColor ColorToQColor(TColor color, TSystemColors systemColors = TSystemColors::Desktop);
// Qt's colour (opaque) as 0x00BBGGRR.
TColor QColorToColor(const QColor& color);

struct TPoint {
  Integer X = 0;
  Integer Y = 0;
  friend constexpr bool operator==(TPoint, TPoint) noexcept = default;
};

struct TSize {
  Integer cx = 0;
  Integer cy = 0;
  friend constexpr bool operator==(TSize, TSize) noexcept = default;
};

// Right and bottom are outside the rectangle.
struct TRect {
  Integer Left = 0;
  Integer Top = 0;
  Integer Right = 0;
  Integer Bottom = 0;
  constexpr Integer Width() const noexcept { return Right - Left; }
  constexpr Integer Height() const noexcept { return Bottom - Top; }
  friend constexpr bool operator==(TRect, TRect) noexcept = default;
};

// a × b / c rounded to the nearest, halves away from zero; the font and scale arithmetic of the
// program's drawing. c must not be 0.
Integer MulDiv(Integer a, Integer b, Integer c);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

using TFontStyles = TSmallSet<TFontStyle, fsStrikeOut + 1>;

// A font in the program's terms: Height in pixels at PixelsPerInch (negative: the character
// height without internal leading, as Size gives it; positive: the cell height), Size in points.
class TFont {
 public:
  // "굴림" 9 pt at 96 pixels per inch, in the window text colour.
  TFont();

  const String& Name() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  // -MulDiv(Height, 72, PixelsPerInch).
  Integer Size() const;
  void SetSize(Integer value);
  Integer Height() const noexcept { return height_; }
  void SetHeight(Integer value) noexcept { height_ = value; }
  TFontStyles Style() const noexcept { return style_; }
  void SetStyle(TFontStyles value) noexcept { style_ = value; }
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value) noexcept { color_ = value; }
  // The resolution Height is counted in; changing it keeps Height, so Size follows.
  Integer PixelsPerInch() const noexcept { return pixels_per_inch_; }
  void SetPixelsPerInch(Integer value);

  // Takes the source's name, style, colour and height; when the two count pixels at other
  // resolutions, the size in points is kept instead, as a screen font given to a printer.
  void Assign(const TFont& source);

  // The font Qt draws with, in pixels of a device at PixelsPerInch.
  QFont ToQFont() const;

 private:
  String name_;
  Integer height_;
  TFontStyles style_;
  TColor color_;
  Integer pixels_per_inch_;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TPen {
 public:
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value) noexcept { color_ = value; }
  // In device pixels; 0 draws as 1.
  Integer Width() const noexcept { return width_; }
  void SetWidth(Integer value) noexcept { width_ = value; }
  TPenStyle Style() const noexcept { return style_; }
  void SetStyle(TPenStyle value) noexcept { style_ = value; }

  QPen ToQPen(TSystemColors systemColors = TSystemColors::Desktop) const;

 private:
  TColor color_ = clBlack;
  Integer width_ = 1;
  TPenStyle style_ = psSolid;
};

enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

class TBrush {
 public:
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value) noexcept { color_ = value; }
  TBrushStyle Style() const noexcept { return style_; }
  void SetStyle(TBrushStyle value) noexcept { style_ = value; }

  QBrush ToQBrush(TSystemColors systemColors = TSystemColors::Desktop) const;

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

}  // namespace halvoy
