// A report and a printer surface for the measures' and printables' tests.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpFrame.h"
#include "reports/bands/RpPrintable.h"
#include "reports/bands/RpUnits.h"

namespace halvoy::test {

// Records what the measures and frames ask of their report.
class FakeReport : public IRpReport {
 public:
  TRect BoundsRect() const override { return bounds; }
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override {
    bounds = {left, top, left + width, top + height};
    ++boundsSet;
  }
  TRpUnit Units() const override { return units; }
  void SetUnits(TRpUnit value) override {
    units = value;
    ++unitsSet;
  }
  Integer Zoom() const override { return zoom; }
  Integer FontSize() const override { return fontSize; }
  bool DrawingOnCanvas() const override { return drawing; }
  bool Exporting() const override { return exporting; }
  IRpPrintSurface* Printer() const override { return printer; }
  void ExportFrameShape(const TRpFrameShape& shape) override {
    if (failExport) throw Exception("filter failed");
    shapes.push_back(shape);
  }
  void PagePictureStale() override { ++stale; }
  void RelayoutBands() override { ++relayouts; }
  void Repaint() override { ++repaints; }
  void OrientationChanged(TRpOrientation value) override { orientation = value; }
  TRpExportFilter* ExportFilter() const override { return filter; }
  // Ten pixels a character, a line of twelve.
  Integer TextWidthOf(const TFont&, const String& text) override {
    return 10 * static_cast<Integer>(text.size()) + 1;
  }
  Integer TextHeightOf(const TFont&, const String&) override { return 12; }
  void AddRecordListener(TRpPrintable& listener) override { listeners.push_back(&listener); }

  TRect bounds{5, 7, 5, 7};
  int boundsSet = 0;
  TRpUnit units = TRpUnit::MM;
  Integer zoom = 100;
  Integer fontSize = 10;
  bool drawing = true;
  bool exporting = false;
  bool failExport = false;
  IRpPrintSurface* printer = nullptr;
  TRpExportFilter* filter = nullptr;
  std::vector<TRpPrintable*> listeners;
  std::vector<TRpFrameShape> shapes;
  int stale = 0;
  int relayouts = 0;
  int repaints = 0;
  int unitsSet = 0;
  TRpOrientation orientation = TRpOrientation::poPortrait;
};

// A page of white pixels at some resolution with a canvas on it; positions are tenths of a
// millimetre from the page's corner.
class ImageSurface : public IRpPrintSurface {
 public:
  ImageSurface(int width, int height, Extended pixelsPerInch = 96)
      : image(width, height, QImage::Format_RGB32), factor_(pixelsPerInch / 254) {
    image.fill(Qt::white);
    canvas_ = std::make_unique<TCanvas>(image);
  }
  TCanvas* Canvas() const override { return canvas_.get(); }
  Integer XPos(Extended x) const override { return static_cast<Integer>(std::llround(x * factor_)); }
  Integer YPos(Extended y) const override { return static_cast<Integer>(std::llround(y * factor_)); }
  Integer XSize(Extended x) const override { return XPos(x); }
  Integer YSize(Extended y) const override { return YPos(y); }
  Extended XFactor() const override { return factor_; }
  Extended YFactor() const override { return factor_; }
  // Ends painting so the image can be read.
  const QImage& Finished() {
    canvas_.reset();
    return image;
  }

  QImage image;

 private:
  Extended factor_;
  std::unique_ptr<TCanvas> canvas_;
};

// A control 100 across and 50 down, 254 wide and 127 high (tenths of a millimetre), framed in red
// all round.
inline void FrameAllRound(TRpPrintable& control) {
  control.Size().SetUnits(TRpUnit::Native);
  control.Size().SetLeft(100);
  control.Size().SetTop(50);
  control.Size().SetWidth(254);
  control.Size().SetHeight(127);
  for (TRpFrame::Side side :
       {TRpFrame::TopSide, TRpFrame::BottomSide, TRpFrame::LeftSide, TRpFrame::RightSide})
    control.Frame().SetDrawSide(side, true);
  control.Frame().SetColor(clRed);
}

// A white image with the rectangles (right and bottom outside) in the colour: what a page
// should look like, to compare pixel for pixel.
inline QImage Expected(QSize size, std::initializer_list<TRect> rects, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (const TRect& r : rects)
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, size.height()); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, size.width()); ++x)
        image.setPixel(x, y, colour);
  return image;
}

// The first pixel where two images differ, for the failure message.
inline std::string FirstDifference(const QImage& actual, const QImage& expected) {
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if (actual.pixel(x, y) != expected.pixel(x, y))
        return "at (" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + std::to_string(actual.pixel(x, y)) + " instead of " +
               std::to_string(expected.pixel(x, y));
  return "none";
}

}  // namespace halvoy::test
