// What a report run hands an export filter instead of (or beside) drawing on the printer. The
// filters themselves come from the callers of an export; every operation does nothing here.
#pragma once

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Alignment.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

class IRpPrintSurface;
class IRpReport;
class TRpCustomBand;
class TRpPrintable;

// One printed line of a label, for a filter that takes records.
struct TExportInfoRec {
  Extended X = 0;  // stored unit
  Extended Y = 0;
  const TFont* Font = nullptr;
  TColor Color = 0;
  Byte Alignment = 0;
  String Text;
  Integer XLColumn = 0;
  Byte ExportAs = 0;
  String ComponentName;
};

class TRpExportFilter {
 public:
  virtual ~TRpExportFilter() = default;

  // Set by the run once StartExport was called, so that a filter reused across the reports of
  // a sequence starts once.
  bool Started() const noexcept { return started_; }
  void SetStarted(bool value) noexcept { started_ = value; }
  // The report being exported and the printer of the caller, while the export lasts.
  IRpReport* Report() const noexcept { return report_; }
  void SetReport(IRpReport* value) noexcept { report_ = value; }
  IRpPrintSurface* Printer() const noexcept { return printer_; }
  void SetPrinter(IRpPrintSurface* value) noexcept { printer_ = value; }

  // A filter that lays everything on one endless sheet: the page never runs out.
  virtual bool WantsWholePaper() const { return false; }
  // A filter that takes a label's lines as records (ExportTextRecord) instead of ExportText.
  virtual bool TakesRecords() const { return false; }

  // Page measures in tenths of a millimetre.
  virtual void StartExport(Integer /*pageWidth*/, Integer /*pageLength*/, const TFont& /*font*/) {}
  virtual void ExportNewPage() {}
  virtual void ExportEndPage() {}
  virtual void FinishExport() {}
  // The run failed or was cancelled after StartExport: what came so far is no finished export (a
  // filter writing a file removes it). FinishExport does not follow.
  virtual void AbortExport() {}
  // A shape or printable at its top and left in device pixels.
  virtual void ExportControl(TRpPrintable& /*control*/, Integer /*top*/, Integer /*left*/) {}
  // A band after it printed, with its expansion and where it printed.
  virtual void ExportBand(const TRpCustomBand& /*band*/, Extended /*expandedHeight*/, Extended /*y*/,
                          Extended /*x*/) {}
  // One line of a label, at device pixels.
  virtual void ExportText(const TFont& /*font*/, TColor /*color*/, const String& /*text*/,
                          TAlignment /*alignment*/, Integer /*x*/, Integer /*y*/) {}
  virtual void ExportTextRecord(const TExportInfoRec& /*record*/) {}

 private:
  bool started_ = false;
  IRpReport* report_ = nullptr;
  IRpPrintSurface* printer_ = nullptr;
};

}  // namespace halvoy
