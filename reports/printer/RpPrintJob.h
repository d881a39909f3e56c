// A print job as the report printer drives it: pages painted on the device's canvas one after
// another, then sent as one job or abandoned. The application's printer prints through QPrinter
// (MakePrintJob); tests put a job of their own in its place.
#pragma once

#include <memory>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

class QPrinter;

namespace halvoy {

class IRpPrinter;
class TCanvas;

class IRpPrintJob {
 public:
  virtual ~IRpPrintJob() = default;
  // A job is open: begun and neither ended nor aborted.
  virtual bool Printing() const = 0;
  // Opens a job titled title with its first page; EPrinter when the device cannot start it.
  virtual void BeginDoc(const String& title) = 0;
  // The canvas of the page being printed; only while Printing. Positions are device pixels from
  // the printable area's top left corner.
  virtual TCanvas& Canvas() = 0;
  // Ends the page and starts the next; EPrinter when the device cannot.
  virtual void NewPage() = 0;
  // Closes the job and hands it to the device; EPrinter when the device did not take it. The job
  // is closed either way.
  virtual void EndDoc() = 0;
  // Drops the job; nothing reaches the device. Never raises.
  virtual void AbortDoc() noexcept = 0;
  // Pixels per inch of the device, and the printable area's size in its pixels.
  virtual TPoint PixelsPerInch() = 0;
  virtual TSize PageSize() = 0;
};

// A job on the QPrinter, which stays the caller's.
std::unique_ptr<IRpPrintJob> MakeQtPrintJob(QPrinter& printer);
// A job on that printer object: the QPrinter of the application's printer kind; null for a printer
// object that cannot print pages.
std::unique_ptr<IRpPrintJob> MakePrintJob(IRpPrinter& printer);

}  // namespace halvoy
