/*
 * Keeps the application printer in a function-local static made on first use; the getter only
 * lends it, while the setter swaps ownership and returns the former one.
 */
#include "reports/printer/RpPrinterDevice.h"

namespace halvoy {

namespace {

std::unique_ptr<IRpPrinter>& ApplicationPrinterSlot() {
  static std::unique_ptr<IRpPrinter> printer;
  return printer;
}

}  // namespace

IRpPrinter* ApplicationPrinter() noexcept { return ApplicationPrinterSlot().get(); }

std::unique_ptr<IRpPrinter> SetApplicationPrinter(std::unique_ptr<IRpPrinter> printer) {
  std::swap(printer, ApplicationPrinterSlot());
  return printer;
}

}  // namespace halvoy
