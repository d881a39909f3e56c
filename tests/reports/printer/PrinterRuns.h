// Test helper: a report printer's run of pages, each drawn by the test.
#pragma once

#include <functional>

#include "reports/printer/RpPrinter.h"

namespace halvoy::test {

// BeginDoc, count pages each started with NewPage and drawn, EndDoc.
inline void RunPages(TRpPrinter& printer, Integer count,
                     const std::function<void(TRpPrinter&, Integer)>& draw) {
  printer.BeginDoc();
  for (Integer n = 1; n <= count; ++n) {
    printer.NewPage();
    draw(printer, n);
  }
  printer.EndDoc();
}

}  // namespace halvoy::test
