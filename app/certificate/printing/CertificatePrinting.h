// Printing a certificate: the print command of the main window (confirmation, copies, saving
// first, the 100 % view, the printer) and each page as a print job of its own, drawn field by
// field.
#pragma once

#include "platform/rtl/RtlTypes.h"

class QPrinter;
class QWidget;

namespace halvoy {

class TCertificatePage;
struct TPrintPlacement;

// The printer the certificate pages go to: a printer of the print service by name, at the
// resolution the print placement was computed for.
class TCertificatePrinter {
 public:
  const String& PrinterName() const noexcept { return printer_name_; }
  void SetPrinterName(const String& name) { printer_name_ = name; }
  // Device units per inch of the printed pages (the printer's page is drawn at this resolution).
  Integer Resolution() const noexcept { return resolution_; }
  void SetResolution(Integer dpi) { resolution_ = dpi; }

  // One page (0 or 1) of the certificate as one print job on the printer. Raises EPrinter when
  // the printer is gone or does not take the job.
  void PrintPage(const TCertificatePage& page, const TPrintPlacement& placement, Integer pageIndex) const;

 private:
  String printer_name_;
  Integer resolution_ = 600;
};

// The program's certificate printer (main thread).
TCertificatePrinter& CertificatePrinter();

// One page as one document on a printer already set up (a print service printer or a PDF file):
// the fields of the page in the printing order, on an A4 page at the printer's resolution.
void PrintPageOn(QPrinter& printer, const TCertificatePage& page, const TPrintPlacement& placement,
                 Integer pageIndex);

// What the print command asks of the main window.
class IPrintWindow {
 public:
  virtual ~IPrintWindow() = default;
  // The copies box ("출력매수") and the check box "A4 첫장만 출력하기".
  virtual Integer PrintCount() const = 0;
  virtual void SetPrintCount(Integer count) = 0;
  virtual bool PrintFirstPageOnly() const = 0;
  // Saves with the checks and without the success notice; false when nothing may be printed.
  virtual bool SaveWithChecks() = 0;
  // The view at rate index 4 (100 %), and the rate of the view-rate box again.
  virtual void ApplyActualSize() = 0;
  virtual void ApplySelectedViewRate() = 0;
  // Whether the page has a second A4 page, and one page printed as one job.
  virtual bool TwoPage() const = 0;
  virtual void PrintPage(Integer pageIndex) = 0;
  // The window the copies dialog is centred on.
  virtual QWidget* Window() = 0;
};

// The print command: asks (when the clinic wants it), takes the copies (asking when the clinic
// wants it), saves first (when the user wants it), shows the page at 100 % under the hourglass,
// finds the clinic's printer (asking for another when it is not installed), prints every copy's
// pages, one job a page, and tells the user. A cancelled question ends it without printing. A
// printer error rises to the caller, with the view and the cursor put back first.
void RunPrintCommand(IPrintWindow& window);

}  // namespace halvoy
