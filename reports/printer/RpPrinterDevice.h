// The printer as the report engine's settings see it: the list of printers and the current one,
// its device mode (the fields a driver carries, with a mask of which), and what the device can do
// under that mode. The engine reads and writes printers only through this interface; the
// application's printer is a QPrinter on the print service (QtRpPrinter.h), tests put a device of
// their own in its place.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The fields a device mode carries, as bits of its mask.
inline constexpr Cardinal DM_ORIENTATION = 0x00000001;
inline constexpr Cardinal DM_PAPERSIZE = 0x00000002;
inline constexpr Cardinal DM_PAPERLENGTH = 0x00000004;
inline constexpr Cardinal DM_PAPERWIDTH = 0x00000008;
inline constexpr Cardinal DM_COPIES = 0x00000100;
inline constexpr Cardinal DM_DEFAULTSOURCE = 0x00000200;
inline constexpr Cardinal DM_PRINTQUALITY = 0x00000400;
inline constexpr Cardinal DM_COLOR = 0x00000800;
inline constexpr Cardinal DM_DUPLEX = 0x00001000;
inline constexpr Cardinal DM_COLLATE = 0x00008000;

// Values of the fields.
inline constexpr Integer DMORIENT_PORTRAIT = 1;
inline constexpr Integer DMORIENT_LANDSCAPE = 2;
inline constexpr Integer DMDUP_SIMPLEX = 1;
inline constexpr Integer DMDUP_VERTICAL = 2;    // long edge
inline constexpr Integer DMDUP_HORIZONTAL = 3;  // short edge
inline constexpr Integer DMCOLOR_MONOCHROME = 1;
inline constexpr Integer DMCOLOR_COLOR = 2;
inline constexpr Integer DMCOLLATE_FALSE = 0;
inline constexpr Integer DMCOLLATE_TRUE = 1;
inline constexpr Integer DMPAPER_USER = 256;  // a size given by length and width only

// One printer's device mode. A field counts only when its bit is in Fields; the fields are 32
// bits wide, so no value a report gives is cut short on its way to the device.
struct TDevMode {
  Cardinal Fields = 0;
  Integer Orientation = DMORIENT_PORTRAIT;
  Integer PaperSize = 0;    // device paper code
  Integer PaperLength = 0;  // 0.1 mm, portrait
  Integer PaperWidth = 0;   // 0.1 mm, portrait
  Integer Copies = 1;
  Integer DefaultSource = 0;  // device paper-source code
  Integer PrintQuality = 0;   // dots per inch
  Integer Color = 0;
  Integer Duplex = 0;
  Integer Collate = 0;

  // Every bit of fields is in the mask.
  bool Has(Cardinal fields) const noexcept { return (Fields & fields) == fields; }
};

// What the device can do under its current device mode, in device pixels.
struct TDeviceCaps {
  Integer LogPixelsX = 0;  // pixels per inch
  Integer LogPixelsY = 0;
  Integer PhysicalWidth = 0;  // the whole sheet, as it lies in the current orientation
  Integer PhysicalHeight = 0;
  Integer PhysicalOffsetX = 0;  // the unprintable margins at the left and at the top
  Integer PhysicalOffsetY = 0;
};

// A printer object: the printers of the print service and the one that is current. Requests about
// a printer the service does not have raise EPrinter.
class IRpPrinter {
 public:
  virtual ~IRpPrinter() = default;
  // The printers' names, in the print service's order; empty when it has none or cannot be asked.
  virtual std::vector<String> Printers() = 0;
  // The current printer's position in Printers(); -1 when the pages go to a file.
  virtual Integer PrinterIndex() = 0;
  // Makes the printer at that position current, -1 the print service's default printer; EPrinter
  // for a position outside the list or no default printer.
  virtual void SetPrinterIndex(Integer index) = 0;
  // The current printer's device, driver and port names and its device mode; false, with nothing
  // changed, when it has no device mode to give.
  virtual bool GetPrinter(String& device, String& driver, String& port, TDevMode& devMode) = 0;
  // Makes the device mode the current one of the printer named device (the current printer when
  // device is empty or already current). The device takes the fields in the mask whose values it
  // knows and keeps its own for the rest. Without a device mode, whatever was set on the printer
  // is dropped: it is at its own defaults again, as its driver gives them.
  virtual void SetPrinter(const String& device, const String& driver, const String& port,
                          const TDevMode* devMode) = 0;
  virtual TDeviceCaps DeviceCaps() = 0;
  // The paper codes the current printer's driver offers; false when it cannot list them.
  virtual bool PaperCodes(std::vector<Integer>& codes) = 0;
};

// The application's printer, which reports print on unless they pick one of their own; null
// outside InitializeReports .. FinalizeReports.
IRpPrinter* ApplicationPrinter() noexcept;
// Puts another printer object in its place (null for none) and hands back the one it replaces.
std::unique_ptr<IRpPrinter> SetApplicationPrinter(std::unique_ptr<IRpPrinter> printer);

}  // namespace halvoy
