#include "platform/ui/PrinterJob.h"

#include <cups/cups.h>

#include <QPainter>
#include <QPrinter>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/QtText.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EPrinter, Exception)

TListedPrinter FindListedPrinter(const std::vector<String>& names, const String& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (AnsiSameText(names[i], name)) return {static_cast<Integer>(i), names[i]};
  }
  return {};
}

TListedPrinter InstalledPrinter(const std::vector<String>& names, const String& name) {
  TListedPrinter listed = FindListedPrinter(names, name);
  if (listed.index < 0) throw EPrinter("Printer \"" + name + "\" is no longer installed");
  return listed;
}

void SelectPrinter(QPrinter& printer, const String& name, IPrinterBackend& backend) {
  // Asked first, within the backend's time limit: the printing layer's own requests have none.
  TPrinterStatus status;
  const TPrinterReply reply = backend.GetPrinterStatus(name, status);
  if (!reply.Ok()) throw EPrinter("Printer \"" + name + "\" cannot be used: " + reply.message);
  printer.setOutputFormat(QPrinter::NativeFormat);
  printer.setPrinterName(ToQString(name));
  // An unknown name leaves the default printer selected.
  if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName() != ToQString(name)) {
    throw EPrinter("Printer \"" + name + "\" is not known to the printing layer");
  }
}

void BeginPrinterDocument(QPainter& painter, QPrinter& printer) {
  if (!painter.begin(&printer)) {
    throw EPrinter("The document cannot be started on printer \"" + FromQString(printer.printerName()) +
                   "\"");
  }
}

void EndPrinterDocument(QPainter& painter) {
  const auto* printer = dynamic_cast<const QPrinter*>(painter.device());
  // Printed to a file, the document never reaches the service: its last answer is older news.
  const bool submitted = printer != nullptr && printer->outputFormat() == QPrinter::NativeFormat &&
                         printer->outputFileName().isEmpty();
  const String name = printer != nullptr ? FromQString(printer->printerName()) : String();
  if (!painter.end()) throw EPrinter("The document on printer \"" + name + "\" cannot be ended");
  // The printing layer sends the job on this thread and keeps quiet about a refusal; the print
  // service's last answer to this thread is that refusal.
  if (submitted && cupsLastError() >= IPP_STATUS_ERROR_BAD_REQUEST) {
    throw EPrinter("Printer \"" + name + "\" did not take the job: " + Utf8ToAnsi(cupsLastErrorString()));
  }
}

}  // namespace halvoy
