/*
 * Copies a printer's device mode and capabilities into plain fields, and merges those fields back
 * into a freshly fetched device mode for a job. Both directions go through FetchDevMode, and each
 * can be cut short by a hook. The conditional setters rely on what the last read or fetch found,
 * so a read has to come before they can accept a value. Failures differ: reading swallows standard
 * exceptions and drops the printer, while applying lets them through.
 */
#include "reports/printer/PrinterSettings.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPrinterSettings, TObject)
HALVOY_CLASS_IMPL(TRpPrinterSettings, TPersistent)

namespace {

// Device pixels in tenths of a millimetre; 0 on a device that gives no resolution.
Integer PixelsToTenths(Integer pixels, Integer pixelsPerInch) {
  if (pixelsPerInch <= 0) return 0;
  // 600 pixels at 300 per inch are 2 inches, and at 254 tenths to the inch that gives 508.
  return static_cast<Integer>(Round(static_cast<Extended>(pixels) / pixelsPerInch * 254));
}

template <class T>
bool TakeIf(bool supported, T& field, T value) {
  if (supported) field = value;
  return supported;
}

}  // namespace

// A read that throws clears printer_ again, so Printer() can be null right after a non-null
// printer was set.
void TPrinterSettings::SetPrinter(IRpPrinter* printer) {
  printer_ = printer;
  if (printer_ != nullptr && !printer_->Printers().empty()) ReadSettings();
}

bool TPrinterSettings::ReadSettings() {
  if (printer_ == nullptr) return false;
  try {
    return ReadFromPrinter();
  } catch (const std::exception&) {
    // A printer that cannot be read is of no use to the report; it prints on another or none.
    printer_ = nullptr;
    return false;
  }
}

bool TPrinterSettings::ReadFromPrinter() {
  // A printer the user just chose in a dialog is current once the dialog's messages are handled.
  if (TDispatcher* dispatcher = CurrentDispatcher()) dispatcher->ProcessMessages();
  if (!FetchDevMode()) {
    devMode_.reset();
    return false;
  }
  if (onGetPrinterSettings_) {
    bool cancel = false;
    onGetPrinterSettings_(this, cancel, &*devMode_);
    // The names and devMode_ are already replaced here; only the plain fields keep their old
    // values.
    if (cancel) return true;
  }
  // Refers to the stored mode, so edits made by the hook flow into the fields below.
  const TDevMode& dm = *devMode_;
  const TDeviceCaps caps = printer_->DeviceCaps();
  pixelsPerX_ = caps.LogPixelsX;
  pixelsPerY_ = caps.LogPixelsY;
  copies_ = dm.Has(DM_COPIES) ? dm.Copies : 1;
  outputBin_ = dm.Has(DM_DEFAULTSOURCE) ? FindBin(dm.DefaultSource).value_or(TRpBin::First) : TRpBin::First;
  if (dm.Has(DM_DUPLEX)) {
    duplex_ = dm.Duplex != DMDUP_SIMPLEX;
    extendedDuplex_ = dm.Duplex;
  }
  leftOffset_ = PixelsToTenths(caps.PhysicalOffsetX, caps.LogPixelsX);
  topOffset_ = PixelsToTenths(caps.PhysicalOffsetY, caps.LogPixelsY);
  paperSize_ = dm.Has(DM_PAPERSIZE) ? FindPaperSize(dm.PaperSize).value_or(TRpPaperSize::Default)
                                    : TRpPaperSize::Default;
  paperWidth_ = PixelsToTenths(caps.PhysicalWidth, caps.LogPixelsX);
  paperLength_ = PixelsToTenths(caps.PhysicalHeight, caps.LogPixelsY);
  std::vector<Integer> codes;
  // If the driver cannot list its papers, the earlier flags stay.
  if (printer_->PaperCodes(codes)) {
    for (Integer i = 1; i < RpPaperSizeCount; ++i) {
      supportedPapers_[i] =
          std::find(codes.begin(), codes.end(), PaperCode(static_cast<TRpPaperSize>(i))) != codes.end();
    }
  }
  // Comes after the loop, which would clear the flag when the driver does not list 256.
  supportedPapers_[static_cast<std::size_t>(TRpPaperSize::Custom)] = true;
  printQuality_ = dm.PrintQuality;
  collate_ = dm.Collate;
  colorOption_ = dm.Color;
  index_ = printer_->PrinterIndex();
  return true;
}

bool TPrinterSettings::FetchDevMode() {
  // Locals take the answer first, so a refusal or an exception leaves the stored names and mode as
  // they were.
  String device, driver, port;
  TDevMode mode;
  if (!printer_->GetPrinter(device, driver, port, mode)) return false;
  device_ = std::move(device);
  driver_ = std::move(driver);
  port_ = std::move(port);
  devMode_ = mode;
  return true;
}

bool TPrinterSettings::ApplySettings() {
  if (printer_ == nullptr) return false;
  // Fetching again discards edits made to the previous mode and starts from the printer's present
  // one.
  if (!FetchDevMode()) return false;
  TDevMode& dm = *devMode_;
  dm.Fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  dm.PaperLength = PaperLength();
  dm.PaperWidth = PaperWidth();
  // Default leaves the printer's own paper code in place.
  if (Supports(DM_PAPERSIZE) && paperSize_ != TRpPaperSize::Default) {
    dm.PaperSize = useCustomPaperCode_ ? customPaperCode_ : PaperCode(paperSize_);
  }
  // This bit is set even if the driver left it out, unlike duplex, collate and colour, which are
  // written only when supported.
  dm.Fields |= DM_COPIES;
  dm.Copies = copies_;
  if (Supports(DM_DUPLEX)) {
    // A nonzero extended code wins; duplex_ decides only when it is 0.
    dm.Duplex = extendedDuplex_ != 0 ? extendedDuplex_ : duplex_ ? DMDUP_HORIZONTAL : DMDUP_SIMPLEX;
  }
  dm.Fields |= DM_DEFAULTSOURCE;
  dm.DefaultSource = useCustomBinCode_ ? customBinCode_ : BinCode(outputBin_);
  dm.Fields |= DM_ORIENTATION;
  dm.Orientation = orientation_ != 0 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  if (Supports(DM_COLLATE)) dm.Collate = collate_;
  if (Supports(DM_COLOR)) dm.Color = colorOption_;
  if (onApplyPrinterSettings_) {
    bool cancel = false;
    onApplyPrinterSettings_(this, cancel, &dm);
    // A cancelling handler counts as success, though SetPrinter is not called.
    if (cancel) return true;
  }
  printer_->SetPrinter(device_, driver_, port_, &dm);
  return true;
}

bool TPrinterSettings::Supports(Cardinal flag) const noexcept {
  return printer_ != nullptr && devMode_.has_value() && devMode_->Has(flag);
}

bool TPrinterSettings::SetCopies(Integer value) { return TakeIf(Supports(DM_COPIES), copies_, value); }

bool TPrinterSettings::SetOrientation(Byte value) {
  return TakeIf(Supports(DM_ORIENTATION), orientation_, value);
}

bool TPrinterSettings::SetDuplex(bool value) { return TakeIf(Supports(DM_DUPLEX), duplex_, value); }

bool TPrinterSettings::SetOutputBin(TRpBin value) {
  BinCode(value);  // a value outside the enumeration is refused here, not when the job starts
  return TakeIf(Supports(DM_DEFAULTSOURCE), outputBin_, value);
}

bool TPrinterSettings::SetPaperSize(TRpPaperSize value) {
  // Default is let through first because its slot in supportedPapers_ is never set.
  return TakeIf(value == TRpPaperSize::Default || SupportedPaper(value), paperSize_, value);
}

bool TPrinterSettings::SupportedPaper(TRpPaperSize size) const {
  PaperCode(size);  // range check
  return supportedPapers_[static_cast<std::size_t>(size)];
}

Integer TPrinterSettings::PaperWidth() const {
  // The table holds 0 by 0 for these two.
  if (paperSize_ == TRpPaperSize::Default || paperSize_ == TRpPaperSize::Custom) return paperWidth_;
  return PaperWidthOf(paperSize_);
}

Integer TPrinterSettings::PaperLength() const {
  if (paperSize_ == TRpPaperSize::Default || paperSize_ == TRpPaperSize::Custom) return paperLength_;
  return PaperLengthOf(paperSize_);
}

TRpPaperSize CurrentPrinterPaperSize() { return CurrentPrinterPaperSize(ApplicationPrinter()); }

TRpPaperSize CurrentPrinterPaperSize(IRpPrinter* printer) {
  if (printer == nullptr) return TRpPaperSize::A4;
  String device, driver, port;
  TDevMode mode;
  try {
    if (!printer->GetPrinter(device, driver, port, mode)) return TRpPaperSize::A4;
  } catch (const std::exception&) {
    return TRpPaperSize::A4;
  }
  if (!mode.Has(DM_PAPERSIZE)) return TRpPaperSize::Default;
  // Code 9 gives A4; 69 matches no entry and gives Default.
  return FindPaperSize(mode.PaperSize).value_or(TRpPaperSize::Default);
}

}  // namespace halvoy
