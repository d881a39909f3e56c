#include "reports/printer/RpPrintJob.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRect>

#include "platform/ui/Canvas.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "reports/printer/QtRpPrinter.h"

namespace halvoy {

namespace {

class TQtPrintJob final : public IRpPrintJob {
 public:
  explicit TQtPrintJob(QPrinter& printer) : printer_(printer) {}
  ~TQtPrintJob() override { AbortDoc(); }

  bool Printing() const override { return painter_.isActive(); }

  void BeginDoc(const String& title) override {
    AbortDoc();
    printer_.setDocName(ToQString(title));
    // The canvas starts where the device can print, as the unprintable margins the settings read
    // say: the page layout's least margins, not whatever margins it holds.
    QPageLayout layout = printer_.pageLayout();
    printer_.setPageMargins(layout.minimumMargins(), layout.units());
    BeginPrinterDocument(painter_, printer_);
    canvas_ = std::make_unique<TCanvas>(painter_);
  }

  TCanvas& Canvas() override {
    if (canvas_ == nullptr) throw EPrinter("No page is being printed");
    return *canvas_;
  }

  void NewPage() override {
    if (!Printing() || !printer_.newPage()) {
      throw EPrinter("Printer \"" + FromQString(printer_.printerName()) + "\" cannot start a new page");
    }
  }

  void EndDoc() override {
    canvas_.reset();
    if (painter_.isActive()) EndPrinterDocument(painter_);
  }

  void AbortDoc() noexcept override {
    canvas_.reset();
    if (!painter_.isActive()) return;
    printer_.abort();
    // A device that cannot abort still closes the document; the half of a document it wrote into
    // a file goes, so that no file looks like a finished print.
    if (painter_.isActive()) painter_.end();
    if (const QString file = printer_.outputFileName(); !file.isEmpty()) QFile::remove(file);
  }

  TPoint PixelsPerInch() override { return {printer_.resolution(), printer_.resolution()}; }

  TSize PageSize() override {
    const QRect page = printer_.pageLayout().paintRectPixels(printer_.resolution());
    return {page.width(), page.height()};
  }

 private:
  QPrinter& printer_;
  QPainter painter_;
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace

std::unique_ptr<IRpPrintJob> MakeQtPrintJob(QPrinter& printer) {
  return std::make_unique<TQtPrintJob>(printer);
}

std::unique_ptr<IRpPrintJob> MakePrintJob(IRpPrinter& printer) {
  if (auto* qt = dynamic_cast<TQtRpPrinter*>(&printer)) return MakeQtPrintJob(qt->Printer());
  return nullptr;
}

}  // namespace halvoy
