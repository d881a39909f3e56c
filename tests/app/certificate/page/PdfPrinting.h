// A certificate printed into a PDF file as onto an A4 printer at 600 dpi, for poppler to read.
#pragma once

#include <QPageSize>
#include <QPrinter>
#include <string>

#include "app/certificate/page/fields/FieldCanvas.h"

namespace halvoy::test {

struct TPdfPrinter {
  explicit TPdfPrinter(std::string file) : pdf(std::move(file)), printer(QPrinter::HighResolution) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    printer.setResolution(600);
    // The page's 564 units across the paper's width less 10 mm on each side.
    const double unit = (printer.width() - 2 * 600 * 10 / 25.4) / 564;
    placement = {unit, unit, TruncToInteger(600 * 10 / 25.4), TruncToInteger(600 * 10 / 25.4)};
  }
  std::string pdf;
  QPrinter printer;
  TPrintPlacement placement;
};

}  // namespace halvoy::test
