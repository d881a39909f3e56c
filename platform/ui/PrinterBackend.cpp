/*
 * Passes reads and replacements of the process-wide printer backend to one shared seam.
 */
#include "platform/ui/PrinterBackend.h"

#include "platform/os/Seam.h"
#include "platform/ui/CupsPrinterBackend.h"

namespace halvoy {

namespace {

TSeam<IPrinterBackend, TCupsPrinterBackend>& Seam() {
  // Built on first use, so static initialisers elsewhere can call in.
  static TSeam<IPrinterBackend, TCupsPrinterBackend> seam;
  return seam;
}

}  // namespace

std::shared_ptr<IPrinterBackend> PrinterBackend() { return Seam().Get(); }

void SetPrinterBackend(std::shared_ptr<IPrinterBackend> backend) { Seam().Set(std::move(backend)); }

}  // namespace halvoy
