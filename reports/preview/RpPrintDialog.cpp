/*
 * Runs the platform's print dialog for a printer object and carries the choices both ways. Execute
 * reads the device mode through GetDevice, sets up a temporary QPrinter from it and from the
 * public fields, and lets TaskModalDialog show the dialog. When it is accepted, the answers are
 * merged into the device mode, handed back through SetDevice and copied to the fields. The option
 * flags are built first as one mask, from which the Qt options and the page range are then
 * derived.
 */
#include "reports/preview/RpPrintDialog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QWidget>

#include "platform/rtl/StrUtils.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "reports/printer/QtRpPrinter.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpCommonDialog, TComponent)
HALVOY_CLASS_IMPL(TRpBasePrintDialog, TRpCommonDialog)
HALVOY_CLASS_IMPL(TRpPrintDialog, TRpBasePrintDialog)

TPoint CenterWindowPosition(TSize screen, TSize window) {
  // A 400 by 300 window on a 1920 by 1080 screen goes to (760, 260). A window larger than the
  // screen gets negative coordinates.
  return {(screen.cx - window.cx) / 2, (screen.cy - window.cy) / 3};
}

void CenterWindow(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const TPoint at = CenterWindowPosition({area.width(), area.height()}, {window.width(), window.height()});
  // The position is relative to the screen, so the screen's origin is added; without it, a window
  // on a second screen would land on the first.
  window.move(area.x() + at.X, area.y() + at.Y);
}

TRpCommonDialog::TRpCommonDialog(TComponent* owner) : TComponent(owner) {}

bool TRpCommonDialog::TaskModalDialog(QDialog& dialog) {
  // Laid out at the size it will show with, so that the centring holds once it shows.
  dialog.ensurePolished();
  dialog.adjustSize();
  CenterWindow(dialog);
  handle_ = &dialog;
  bool accepted = false;
  try {
    // OnShow has to run before ShowModal, which returns only after the dialog has closed.
    DoShow();
    accepted = ShowModal(dialog) == mrOk;
  } catch (...) {
    // OnClose runs while Handle() still gives the dialog, here as on the normal way out; the
    // pointer is cleared afterwards because the dialog belongs to the caller.
    DoClose();
    handle_ = nullptr;
    throw;
  }
  DoClose();
  handle_ = nullptr;
  return accepted;
}

void TRpCommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

void TRpCommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

TRpBasePrintDialog::TRpBasePrintDialog(TComponent* owner)
    : TRpCommonDialog(owner), Printer(ApplicationPrinter()) {}

bool TRpBasePrintDialog::GetDevice(TDevMode& devMode) {
  return Printer != nullptr && Printer->GetPrinter(Device, Driver, Port, devMode);
}

void TRpBasePrintDialog::SetDevice(const TDevMode& devMode) {
  if (Printer != nullptr) Printer->SetPrinter(Device, Driver, Port, &devMode);
}

Cardinal PrintDialogFlags(TPrintRange range, TPrintDialogOptions options, Integer collate, bool printToFile) {
  // The range is cast straight to flag bits: prSelection is 1 and prPageNums 2, the same as
  // PD_SELECTION and PD_PAGENUMS, so the order of TPrintRange must stay. For example, prPageNums
  // with only poPageNums in the options, collate 1 and no file gives 0x103096.
  Cardinal flags = static_cast<Cardinal>(range) | PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
  if (collate != 0) flags |= PD_COLLATE;
  // Several options work in reverse: leaving them out sets a flag that hides or disables
  // something, so an empty set gives the most restricted dialog.
  if (!options.Contains(poPrintToFile)) flags |= PD_HIDEPRINTTOFILE;
  if (!options.Contains(poPageNums)) flags |= PD_NOPAGENUMS;
  if (!options.Contains(poSelection)) flags |= PD_NOSELECTION;
  if (options.Contains(poDisablePrintToFile)) flags |= PD_DISABLEPRINTTOFILE;
  if (printToFile) flags |= PD_PRINTTOFILE;
  if (options.Contains(poHelp)) flags |= PD_SHOWHELP;
  if (!options.Contains(poWarning)) flags |= PD_NOWARNING;
  return flags;
}

namespace {

// The platform dialog's options for the flags; warnings and help have no counterpart there.
QAbstractPrintDialog::PrintDialogOptions DialogOptions(Cardinal flags) {
  QAbstractPrintDialog::PrintDialogOptions options =
      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize;
  if ((flags & (PD_HIDEPRINTTOFILE | PD_DISABLEPRINTTOFILE)) == 0)
    options |= QAbstractPrintDialog::PrintToFile;
  if ((flags & PD_NOSELECTION) == 0) options |= QAbstractPrintDialog::PrintSelection;
  if ((flags & PD_NOPAGENUMS) == 0) options |= QAbstractPrintDialog::PrintPageRange;
  return options;
}

QPrinter::PrintRange RangeOf(Cardinal flags) {
  if ((flags & PD_SELECTION) != 0) return QPrinter::Selection;
  if ((flags & PD_PAGENUMS) != 0) return QPrinter::PageRange;
  return QPrinter::AllPages;
}

}  // namespace

TRpPrintDialog::TRpPrintDialog(TComponent* owner) : TRpBasePrintDialog(owner) {}

void TRpPrintDialog::SetCopies(Integer value) {
  // The count is kept here even when the printer cannot take it. Otherwise the whole device mode
  // is read, changed in one field and written back, which preserves its other settings.
  copies_ = value;
  TDevMode mode;
  if (!GetDevice(mode) || !mode.Has(DM_COPIES)) return;
  mode.Copies = value;
  SetDevice(mode);
}

bool TRpPrintDialog::Execute() {
  TDevMode devMode;
  // Without a device mode the field mask is emptied, so no field counts as present in the later
  // Has checks.
  if (!GetDevice(devMode)) devMode.Fields = 0;
  QPrinter printer(QPrinter::HighResolution);
  // With no device name the output is a PDF, and Port serves as its file name.
  if (Device.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(ToQString(Port));
  } else {
    printer.setPrinterName(ToQString(Device));
  }
  // The printer or file is selected first, so that the device mode is applied to the right target.
  ApplyDevMode(printer, devMode);
  const Cardinal flags = PrintDialogFlags(PrintRange, Options, Collate, PrintToFile);
  printer.setCollateCopies((flags & PD_COLLATE) != 0);
  printer.setPrintRange(RangeOf(flags));
  // The platform dialog takes a range only when it is one.
  if (FromPage >= 1 && ToPage >= FromPage) printer.setFromTo(FromPage, ToPage);
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  dialog.setOptions(DialogOptions(flags));
  if (MinPage >= 0 && MaxPage >= MinPage) dialog.setMinMax(MinPage, MaxPage);
  // On cancel nothing has been handed to the printer object, and the page range, copies and paper
  // fields keep their values.
  if (!TaskModalDialog(dialog)) return false;
  // Another queue chosen in the dialog becomes the printer's; its own device mode then stands for
  // what the dialog cannot change. A file chosen instead only shows as PrintToFile.
  if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) {
    const String chosen = FromQString(printer.printerName());
    if (!SameText(chosen, Device)) {
      Device = chosen;
      if (Printer != nullptr) Printer->SetPrinter(Device, Driver, Port, nullptr);
      if (!GetDevice(devMode)) devMode.Fields = 0;
    }
  }
  // What the dialog can change; the rest of the device mode stays the printer's.
  TDevMode answer;
  ReadDevMode(printer, answer);
  devMode.Orientation = answer.Orientation;
  devMode.PaperSize = answer.PaperSize;
  devMode.PaperWidth = answer.PaperWidth;
  devMode.PaperLength = answer.PaperLength;
  devMode.Color = answer.Color;
  devMode.Duplex = answer.Duplex;
  devMode.Collate = answer.Collate;
  // A printer without a copies field keeps its own count.
  if (devMode.Has(DM_COPIES)) devMode.Copies = answer.Copies;
  SetDevice(devMode);
  PrintToFile = !printer.outputFileName().isEmpty();
  switch (printer.printRange()) {
    case QPrinter::Selection: PrintRange = prSelection; break;
    case QPrinter::PageRange: PrintRange = prPageNums; break;
    // Qt's current-page range also ends up here, since TPrintRange has no value for it.
    default: PrintRange = prAllPages; break;
  }
  // Both are 0 when no range was set, and the next Execute then skips setFromTo.
  FromPage = printer.fromPage();
  ToPage = printer.toPage();
  TDevMode kept;
  // An answer of 3 is taken as it is. An answer of 1 gives way to the count the printer holds
  // after SetDevice: if that is 2, Copies() returns 2; if it cannot be read, 1 stays.
  copies_ = answer.Copies == 1 && GetDevice(kept) ? kept.Copies : answer.Copies;
  // These come from the merged device mode, not from the answer, so the field mask, paper source
  // and print quality are still the printer's own.
  Fields = devMode.Fields;
  OutputBin = devMode.DefaultSource;
  PaperSize = devMode.PaperSize;
  Paperwidth = devMode.PaperWidth;
  Paperlength = devMode.PaperLength;
  Orientation = static_cast<SmallInt>(devMode.Orientation);
  PrintQuality = devMode.PrintQuality;
  ColorOption = devMode.Color;
  DuplexCode = devMode.Duplex;
  // True for every code but DMDUP_SIMPLEX; DuplexCode keeps the exact one.
  Duplex = devMode.Duplex != DMDUP_SIMPLEX;
  Collate = devMode.Collate;
  return true;
}

}  // namespace halvoy
