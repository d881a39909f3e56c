// A printer object for the settings' tests: its device mode, capabilities and paper list held in
// fields, every device-mode write kept, and the failures a printer can give on demand.
#pragma once

#include <vector>

#include "platform/ui/PrinterJob.h"
#include "reports/printer/RpPrinterDevice.h"

namespace halvoy::test {

class TFakeRpPrinter : public IRpPrinter {
 public:
  std::vector<String> printers{"first", "second"};
  Integer index = 1;
  String device = "second", driver = "fake driver", port = "fake port";
  TDevMode mode;
  TDeviceCaps caps;
  std::vector<Integer> paperCodes;
  bool listsPapers = true;
  bool givesDevMode = true;  // false: the printer has no device mode to give
  bool gone = false;         // true: every request about the printer raises EPrinter
  // The device modes handed to SetPrinter, with the device names they came with.
  std::vector<TDevMode> written;
  std::vector<String> writtenDevices;
  int reads = 0;
  int resets = 0;  // device modes dropped (SetPrinter without one)

  TFakeRpPrinter() {
    mode.Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                  DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_COLLATE;
    mode.PaperSize = 9;
    mode.PaperWidth = 2100;
    mode.PaperLength = 2970;
    mode.DefaultSource = 7;
    mode.PrintQuality = 600;
    mode.Color = DMCOLOR_COLOR;
    mode.Duplex = DMDUP_SIMPLEX;
    caps = {600, 600, 4960, 7016, 100, 120};
    paperCodes = {1, 9, 11};
  }

  std::vector<String> Printers() override { return printers; }
  Integer PrinterIndex() override { return index; }
  void SetPrinterIndex(Integer value) override {
    if (value < -1 || value >= static_cast<Integer>(printers.size())) throw EPrinter("no such printer");
    index = value;
    if (value >= 0) device = printers[static_cast<std::size_t>(value)];
  }
  bool GetPrinter(String& d, String& dr, String& p, TDevMode& m) override {
    Check();
    ++reads;
    if (!givesDevMode) return false;
    d = device;
    dr = driver;
    p = port;
    m = mode;
    return true;
  }
  // A listed printer's name makes that printer current, as with the print service's printer
  // object; other names (the platform dialog offers the service's own queues) leave it as it is.
  void SetPrinter(const String& d, const String&, const String&, const TDevMode* m) override {
    Check();
    if (const TListedPrinter listed = FindListedPrinter(printers, d); listed.index >= 0) {
      index = listed.index;
      device = listed.name;
    }
    if (m == nullptr) {
      ++resets;
      return;
    }
    writtenDevices.push_back(d);
    written.push_back(*m);
    mode = *m;
  }
  TDeviceCaps DeviceCaps() override {
    Check();
    return caps;
  }
  bool PaperCodes(std::vector<Integer>& codes) override {
    Check();
    if (!listsPapers) return false;
    codes = paperCodes;
    return true;
  }

 private:
  void Check() const {
    if (gone) throw EPrinter("Printer \"" + device + "\" cannot be used: gone");
  }
};

}  // namespace halvoy::test
