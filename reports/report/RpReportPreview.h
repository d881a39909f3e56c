// The forms a report opens around its runs besides the preview (which its printer shows through
// the preview interface class): the progress form of a print or export and the print setup
// dialog. The forms register themselves here; without them a print runs without a progress form
// and the print setup is the engine's print dialog on the report's printer object.
#pragma once

#include <memory>

#include "platform/rtl/RtlTypes.h"

class QObject;

namespace halvoy {

class IRpPrinter;
class TCustomBandReport;
class TRpPrinter;

// What the print setup dialog gives back when confirmed.
struct TRpPrintDialogChoices {
  enum TRange { All, Selection, Pages };
  // The printer chosen: its name, which the print looks it up by, and its position in the printer
  // list when it was chosen. Without a name the position alone says (-1: none chosen).
  Integer PrinterIndex = -1;
  String PrinterName;
  Integer Copies = 1;
  Byte Orientation = 0;  // 0 portrait, 1 landscape
  TRange Range = All;
  Integer FromPage = 0;
  Integer ToPage = 0;
  bool Collate = false;
  bool Duplex = false;
  Integer ExtendedDuplex = 0;
  Integer PrintQuality = 0;
  Integer ColorOption = 0;
  Integer BinCode = 0;
  Integer PaperCode = 0;
};

// What the dialog opens with.
struct TRpPrintDialogSetup {
  Integer MinPage = 0;
  Integer MaxPage = 9999;
  // Pages of a finished run: that whole range preselected.
  bool RangeSelected = false;
  // The report's printer, as its settings hold it.
  Integer PrinterIndex = -1;
  String PrinterName;
  Byte Orientation = 0;
  Integer Copies = 1;
};

class IRpReportPreview {
 public:
  virtual ~IRpReportPreview() = default;
  // A modeless progress form over the printer's run; the printer posts its progress to it.
  virtual std::unique_ptr<QObject> ShowProgress(TRpPrinter& printer, const String& caption) = 0;
  // The print setup dialog; true when confirmed, with the choices made.
  virtual bool AskPrinterSettings(TCustomBandReport& report, const TRpPrintDialogSetup& setup,
                                  TRpPrintDialogChoices& choices) = 0;
};

// The engine's print setup dialog on the printer object (none: the application's); true when
// confirmed, with the choices made. What AskPrinterSettings runs when no form is registered.
bool RunRpPrintDialog(IRpPrinter* device, const TRpPrintDialogSetup& setup, TRpPrintDialogChoices& choices);

// The preview forms in place, or none.
IRpReportPreview* RpReportPreview() noexcept;
// Gives back the one replaced; not owned.
IRpReportPreview* SetRpReportPreview(IRpReportPreview* preview) noexcept;

}  // namespace halvoy
