// The resolution of the printer the program prints on, which the page's print scales follow.
#pragma once

#include <optional>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TPrinterDpi {
  Integer X = 0;  // pixels per inch across
  Integer Y = 0;  // and down
};

// The current printer's: the default printer of the print service, or the printing layer's own
// device when there is none.
TPrinterDpi CurrentPrinterDpi();
// Tests fix the answer; none asks the printer again.
void SetFixedPrinterDpi(std::optional<TPrinterDpi> dpi);

}  // namespace halvoy
