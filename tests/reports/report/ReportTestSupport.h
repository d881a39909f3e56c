// A report built in code for the report's tests, and an export filter that records what the run
// hands it.
#pragma once

#include <string>
#include <vector>

#include "reports/bands/RpExportFilter.h"
#include "reports/report/RpReport.h"

namespace halvoy::test {

class RecordingFilter : public TRpExportFilter {
 public:
  void StartExport(Integer width, Integer length, const TFont&) override {
    log.push_back("start " + std::to_string(width) + "x" + std::to_string(length));
  }
  void ExportNewPage() override { log.push_back("new page"); }
  void ExportEndPage() override { log.push_back("end page"); }
  void FinishExport() override { log.push_back("finish"); }
  void AbortExport() override { log.push_back("abort"); }
  void ExportBand(const TRpCustomBand& band, Extended, Extended y, Extended x) override {
    log.push_back(std::string(band.Name().c_str()) + (withPositions
                                                          ? " at " + std::to_string(static_cast<long>(x)) +
                                                                "," + std::to_string(static_cast<long>(y))
                                                          : std::string()));
  }
  // Only the bands, in order.
  std::vector<std::string> Bands() const {
    std::vector<std::string> bands;
    for (const std::string& line : log)
      if (line != "new page" && line != "end page" && line != "finish" && line != "abort" &&
          line.rfind("start ", 0) != 0)
        bands.push_back(line);
    return bands;
  }

  bool withPositions = false;
  std::vector<std::string> log;
};

// A band of the type and height (tenths of a millimetre) on the report, with a name.
inline TRpCustomBand* AddBand(TCustomBandReport& report, TRpBandType type, const char* name,
                              Extended height) {
  TRpCustomBand* band = report.CreateBand(type);
  band->SetName(name);
  band->Size().ReadStoredValues({height, band->Size().StoredWidth()});
  band->Size().PushToControl();
  return band;
}

// A control of the report on a band, at a place and size in tenths of a millimetre.
template <class T>
T* Place(TCustomBandReport& report, TRpCustomBand* band, const char* name, Extended left, Extended top,
         Extended width, Extended height) {
  T* control = Create<T>(&report);
  control->SetName(name);
  control->SetParentBand(band);
  band->InsertPrintable(control);
  control->Size().ReadStoredValues({height, left, top, width});
  control->Size().PushToControl();
  return control;
}

template <class T>
T* AddOwnBand(TCustomBandReport& report, const char* name, Extended height) {
  T* band = Create<T>(&report);
  band->SetName(name);
  band->Size().ReadStoredValues({height, 1900});
  band->Size().PushToControl();
  band->SetReport(&report);
  return band;
}

}  // namespace halvoy::test
