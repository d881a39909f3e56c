#include "app/certificate/printing/CertificatePrinting.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/printing/PrintCount.h"
#include "app/foundation/printers/CheckPrinterStatus.h"
#include "app/foundation/printers/PrinterSelection.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/PrinterJob.h"

namespace halvoy {

namespace {

constexpr Integer kActualSizeRate = 4;

// While the command prints: the hourglass, and the view at 100 %. Whatever ends the command
// (a printer error too) puts the view rate of the box and the cursor back.
class TPrintViewScope {
 public:
  explicit TPrintViewScope(IPrintWindow& window) : window_(window) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~TPrintViewScope() {
    if (ended_) return;
    try {
      window_.ApplySelectedViewRate();
    } catch (...) {
      // The error that ends the command is the one the user reads.
    }
    QGuiApplication::restoreOverrideCursor();
  }
  TPrintViewScope(const TPrintViewScope&) = delete;
  TPrintViewScope& operator=(const TPrintViewScope&) = delete;

  // The normal end: the box's view rate, the copies used, the cursor.
  void End(Integer copies) {
    ended_ = true;
    struct TCursorBack {
      ~TCursorBack() { QGuiApplication::restoreOverrideCursor(); }
    } cursor;
    window_.ApplySelectedViewRate();
    window_.SetPrintCount(copies);
  }

 private:
  IPrintWindow& window_;
  bool ended_ = false;
};

}  // namespace

TCertificatePrinter& CertificatePrinter() {
  static TCertificatePrinter printer;
  return printer;
}

void PrintPageOn(QPrinter& printer, const TCertificatePage& page, const TPrintPlacement& placement,
                 Integer pageIndex) {
  QPainter painter;
  BeginPrinterDocument(painter, printer);
  try {
    TCanvas canvas(painter);
    TFieldCanvas fields(canvas);
    page.PrintPage(fields, placement, pageIndex);
  } catch (...) {
    // A half-drawn page is not sent.
    printer.abort();
    painter.end();
    throw;
  }
  EndPrinterDocument(painter);
}

void TCertificatePrinter::PrintPage(const TCertificatePage& page, const TPrintPlacement& placement,
                                    Integer pageIndex) const {
  QPrinter printer(QPrinter::HighResolution);
  SelectPrinter(printer, printer_name_, *PrinterBackend());
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setFullPage(true);
  printer.setResolution(resolution_);
  // The page's units cover A4 less half an inch on every side (the paper table's sizes), and the
  // printer's page here is the whole sheet: the page's corner lies half an inch in, as on screen.
  TPrintPlacement onSheet = placement;
  onSheet.PrintOffsetX += resolution_ / 2;
  onSheet.PrintOffsetY += resolution_ / 2;
  PrintPageOn(printer, page, onSheet, pageIndex);
}

void RunPrintCommand(IPrintWindow& window) {
  THospitalInfo& info = HospitalInfo();
  if (info.AskBeforePrint &&
      ShowMessageBox(Utf8ToAnsi("출력하시겠습니까?"), mtConfirmation, mbYesNo) != mrYes) {
    return;
  }
  Integer copies = window.PrintCount();
  if (info.AskPrintCount && !AskPrintCount(window.Window(), copies)) return;
  if (info.AutoSaveOnPrint && !window.SaveWithChecks()) return;

  TPrintViewScope scope(window);
  window.ApplyActualSize();
  String name = info.PrinterName;
  const Integer index = FindPrinterOrAsk(name);
  // No printer found or chosen: nothing is printed, least of all on the default printer.
  if (index < 0) return;
  // Looked up again by name in one listing: a queue added or removed since the lookup moved the
  // positions; taken off the server since, the user hears of it rather than nothing printing.
  std::vector<String> names;
  PrinterBackend()->GetPrinters(names);
  const String printer = InstalledPrinter(names, name).name;
  if (name != info.PrinterName) {
    info.PrinterName = name;
    TMOption(kSharedOptionName, WorkstationID()).WriteEscapedString("ZEPRA PRINTER NAME", name);
  }
  CertificatePrinter().SetPrinterName(printer);
  const Integer pages = window.TwoPage() && !window.PrintFirstPageOnly() ? 2 : 1;
  for (Integer copy = 0; copy < copies; ++copy) {
    for (Integer page = 0; page < pages; ++page) window.PrintPage(page);
  }
  scope.End(copies);
  ShowMessageBox(Utf8ToAnsi("서식 출력을 마쳤습니다."), mtInformation, mbOKOnly);
}

}  // namespace halvoy
