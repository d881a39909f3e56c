// A band on a recording report with a recording export filter, for the controls' tests.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/controls/RpLabel.h"
#include "tests/reports/bands/BandRecorder.h"

namespace halvoy::test {

// Every line and control handed to it, with the page it came on.
class ControlsExportRecorder : public TRpExportFilter {
 public:
  explicit ControlsExportRecorder(const RecordingReport& report) : report_(report) {}

  struct Line {
    Integer page;
    String text;
    Extended x;
    Extended y;
    TAlignment alignment;
  };
  bool TakesRecords() const override { return records; }
  void ExportControl(TRpPrintable& control, Integer top, Integer left) override {
    controls.push_back({&control, {left, top}});
    // A control made for the export goes with the call.
    bounds.push_back(control.BoundsRect());
  }
  void ExportText(const TFont&, TColor, const String& text, TAlignment alignment, Integer x,
                  Integer y) override {
    lines.push_back(
        {report_.pageNumber, text, static_cast<Extended>(x), static_cast<Extended>(y), alignment});
  }
  void ExportTextRecord(const TExportInfoRec& record) override {
    infos.push_back(record);
    lines.push_back(
        {report_.pageNumber, record.Text, record.X, record.Y, static_cast<TAlignment>(record.Alignment)});
  }
  std::vector<String> Texts() const {
    std::vector<String> texts;
    for (const Line& line : lines) texts.push_back(line.text);
    return texts;
  }

  bool records = true;
  std::vector<Line> lines;
  std::vector<TExportInfoRec> infos;
  std::vector<std::pair<TRpPrintable*, TPoint>> controls;
  std::vector<TRect> bounds;

 private:
  const RecordingReport& report_;
};

// A report whose detail band (of the height) holds the controls put on it.
struct ControlRun {
  explicit ControlRun(Extended bandHeight = 200)
      : filter(report), band(NewBand(report, "Detail", bandHeight)) {
    report.filter = &filter;
  }

  // A control placed on the band in tenths of a millimetre.
  template <class T>
  TOwned<T> Add(const char* name, Extended left, Extended top, Extended width, Extended height) {
    TOwned<T> control(Create<T>(nullptr));
    control->SetName(name);
    control->SetParentBand(band.get());
    control->Size().SetUnits(TRpUnit::Native);
    control->Size().SetLeft(left);
    control->Size().SetTop(top);
    control->Size().SetWidth(width);
    control->Size().SetHeight(height);
    band->InsertPrintable(control.get());
    return control;
  }

  RecordingReport report;
  ControlsExportRecorder filter;
  TOwned<TRpBand> band;
};

// Tenths of a millimetre of a printed line in the font on the 96-dpi surface.
inline Extended PrintedLineHeight(const TFont& font) {
  QImage image(1, 1, QImage::Format_RGB32);
  TCanvas canvas(image);
  canvas.Font().Assign(font);
  return canvas.TextHeight("W") * 254.0L / 96;
}

inline std::vector<String> Lines(const TStrings& strings) {
  std::vector<String> lines;
  for (Integer i = 0; i < strings.Count(); ++i) lines.push_back(strings.Strings(i));
  return lines;
}

}  // namespace halvoy::test
