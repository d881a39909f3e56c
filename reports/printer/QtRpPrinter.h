// The application's printer over QPrinter: the print service's printers (CUPS, through the
// printer backend), or a PDF file, with the device mode mapped onto the printer's page layout,
// copies, paper source, duplex, colour and resolution.
#pragma once

#include <memory>

#include "reports/printer/RpPrinterDevice.h"

class QPrinter;

namespace halvoy {

class IPrinterBackend;

// The device mode's values as the printer holds them (the mask is left as it is).
void ReadDevMode(const QPrinter& printer, TDevMode& mode);
// The printer takes the fields in the mode's mask whose values it knows and keeps its own for the
// rest; the print quality stays the printer's resolution.
void ApplyDevMode(QPrinter& printer, const TDevMode& mode);

class TQtRpPrinter : public IRpPrinter {
 public:
  // backend: who lists the printers and says whether one exists; the process-wide printer backend
  // when null.
  explicit TQtRpPrinter(std::shared_ptr<IPrinterBackend> backend = nullptr);
  ~TQtRpPrinter() override;
  TQtRpPrinter(const TQtRpPrinter&) = delete;
  TQtRpPrinter& operator=(const TQtRpPrinter&) = delete;

  // The printer pages are painted on, at high resolution; made on first use, on the default
  // printer (on a PDF file when the service has no printers).
  QPrinter& Printer();
  // Sends the pages to a PDF file instead; a printer index selects a printer again.
  void SetOutputFile(const String& fileName);

  std::vector<String> Printers() override;
  Integer PrinterIndex() override;
  void SetPrinterIndex(Integer index) override;
  bool GetPrinter(String& device, String& driver, String& port, TDevMode& devMode) override;
  void SetPrinter(const String& device, const String& driver, const String& port,
                  const TDevMode* devMode) override;
  TDeviceCaps DeviceCaps() override;
  bool PaperCodes(std::vector<Integer>& codes) override;

 private:
  std::shared_ptr<IPrinterBackend> Backend() const;
  bool ToFile();
  void Select(const String& name, IPrinterBackend& backend);
  void ResetToDefaults();

  std::shared_ptr<IPrinterBackend> backend_;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace halvoy
