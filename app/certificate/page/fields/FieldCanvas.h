// What a certificate's fields print on: the printer's page through the program's canvas, or a
// recorder in tests. Coordinates are device units of the printer.
#pragma once

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

class TCanvas;

class IFieldCanvas {
 public:
  virtual ~IFieldCanvas() = default;
  // The font of the text that follows: its name and size in points; its style and colour stay
  // as the page left them.
  virtual void SetFont(const String& name, Integer size) = 0;
  // A solid brush of the colour.
  virtual void SetBrushColor(TColor color) = 0;
  virtual void MoveTo(Integer x, Integer y) = 0;
  virtual void LineTo(Integer x, Integer y) = 0;
  virtual void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) = 0;
  virtual void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) = 0;
  // Placed by the top-left corner of its cell.
  virtual void TextOut(Integer x, Integer y, const String& text) = 0;
  virtual Integer TextHeight(const String& text) = 0;
};

// The fields on the program's canvas (a printer's page, a picture, an image).
class TFieldCanvas final : public IFieldCanvas {
 public:
  explicit TFieldCanvas(TCanvas& canvas) : canvas_(canvas) {}
  void SetFont(const String& name, Integer size) override;
  void SetBrushColor(TColor color) override;
  void MoveTo(Integer x, Integer y) override;
  void LineTo(Integer x, Integer y) override;
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) override;
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) override;
  void TextOut(Integer x, Integer y, const String& text) override;
  Integer TextHeight(const String& text) override;

 private:
  TCanvas& canvas_;
};

// Page units to printer units: the scales and margins the main window computes for the printer.
struct TPrintPlacement {
  double PrintScaleX = 1;  // device units per page unit, across
  double PrintScaleY = 1;  // and down
  Integer PrintOffsetX = 0;
  Integer PrintOffsetY = 0;

  // trunc(v × scale + 0.5) + offset.
  Integer X(Integer v) const noexcept;
  Integer Y(Integer v) const noexcept;
};

// The integer part of the value, held within the range of Integer.
Integer TruncToInteger(double value) noexcept;

}  // namespace halvoy
