/*
 * Gives the resolution fixed by a caller if there is one, else asks a high-resolution QPrinter
 * made anew on each call.
 */
#include "app/certificate/page/PrinterDpi.h"

#include <QPrinter>

#include "platform/ui/PrinterBackend.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

std::optional<TPrinterDpi>& FixedDpi() {
  static std::optional<TPrinterDpi> dpi;
  return dpi;
}

}  // namespace

TPrinterDpi CurrentPrinterDpi() {
  if (FixedDpi().has_value()) return *FixedDpi();
  QPrinter printer(QPrinter::HighResolution);
  String name;
  if (PrinterBackend()->GetDefaultPrinter(name).Ok() && !name.empty())
    printer.setPrinterName(ToQString(name));
  // Read only after the name is set, since another printer may have another resolution.
  return {printer.logicalDpiX(), printer.logicalDpiY()};
}

// An empty optional brings back asking the printer.
void SetFixedPrinterDpi(std::optional<TPrinterDpi> dpi) { FixedDpi() = dpi; }

}  // namespace halvoy
