// Test helper: a queue of the bed's print server with a driver description of the tests' own.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reports/printer/QtRpPrinter.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/CupsBed.h"

namespace halvoy::test {

// A driver description with five papers (its B4 is the 257 x 364 mm one), duplex, and margins of
// 12 points it cannot print on.
inline constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "HALVOYT.PPD"
*Manufacturer: "Halvoy"
*Product: "(Halvoy Test)"
*ModelName: "Halvoy Test Printer"
*ShortNickName: "Halvoy Test Printer"
*NickName: "Halvoy Test Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]>>setpagedevice"
*PageSize Legal/Legal: "<</PageSize[612 1008]>>setpagedevice"
*PageSize B4/B4: "<</PageSize[729 1032]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]>>setpagedevice"
*PageRegion Legal/Legal: "<</PageSize[612 1008]>>setpagedevice"
*PageRegion B4/B4: "<</PageSize[729 1032]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea Letter/Letter: "12 12 600 780"
*ImageableArea A5/A5: "12 12 408 583"
*ImageableArea Legal/Legal: "12 12 600 996"
*ImageableArea B4/B4: "12 12 717 1020"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*PaperDimension A5/A5: "420 595"
*PaperDimension Legal/Legal: "612 1008"
*PaperDimension B4/B4: "729 1032"
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 10 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
*DefaultResolution: 600dpi
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

// A queue of the test's own that prints through the driver description (PDF passes through).
class TDescribedQueue : public TTestQueue {
 public:
  explicit TDescribedQueue(const std::string& tag) : TTestQueue(tag) {
    const std::string ppd = (std::filesystem::temp_directory_path() / (Name() + ".ppd")).string();
    std::ofstream(ppd) << kPpd;
    const TQueueListLock still;
    RunCommand("lpadmin -p " + ShellQuote(Name()) + " -P " + ShellQuote(ppd) + " 2>&1");
    std::filesystem::remove(ppd);
  }
};

// Selects the named queue by its position and gives the position, -1 when it is not listed. A
// caller that relies on the position afterwards holds a TQueueListLock meanwhile.
inline Integer SelectQueueByIndex(TQtRpPrinter& printer, const String& name) {
  const TQueueListLock still;
  const std::vector<String> names = printer.Printers();
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return -1;
  const auto position = static_cast<Integer>(found - names.begin());
  printer.SetPrinterIndex(position);
  return position;
}

}  // namespace halvoy::test
