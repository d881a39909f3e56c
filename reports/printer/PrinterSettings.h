// A report's view of one printer: the device mode read into plain fields, the report's choices
// written back before a print job, and the settings record every report carries.
#pragma once

#include <array>
#include <optional>

#include "platform/rtl/Method.h"
#include "platform/rtl/Persistent.h"
#include "reports/printer/PaperTables.h"
#include "reports/printer/RpPrinterDevice.h"

namespace halvoy {

// May take over reading or applying the device mode: setting Cancel leaves the rest undone.
using TRpPrinterEvent = TMethod<void(TObject* Sender, bool& Cancel, TDevMode* DevMode)>;

inline constexpr Integer DefaultMemoryLimit = 250000;

class TPrinterSettings : public TObject {
  HALVOY_CLASS(TPrinterSettings, TObject)
 public:
  TPrinterSettings() = default;

  // The printer object the settings read and write; not owned. When it lists at least one
  // printer, its settings are read at once.
  IRpPrinter* Printer() const noexcept { return printer_; }
  void SetPrinter(IRpPrinter* printer);

  // Reads the current printer's device mode into the fields. Does nothing without a printer. A
  // printer that fails (it is gone, the service cannot be asked; or the read hook raises) is
  // dropped and false comes back, as it does when the printer has no device mode to give (the
  // fields then keep their values).
  bool ReadSettings();
  // Writes the report's choices into the printer's device mode before a print job. False, with
  // nothing written, without a printer or device mode; EPrinter when the printer is gone.
  bool ApplySettings();

  // A printer and a device mode exist, and the device mode carries every field of flag.
  bool Supports(Cardinal flag) const noexcept;

  // Conditional setters: each takes the value only when the device mode carries its field (the
  // paper size: when the driver offers it, or Default), and says whether it did.
  bool SetCopies(Integer value);
  bool SetOrientation(Byte value);
  bool SetDuplex(bool value);
  bool SetOutputBin(TRpBin value);
  bool SetPaperSize(TRpPaperSize value);

  Integer Index() const noexcept { return index_; }
  const String& Device() const noexcept { return device_; }
  const String& Driver() const noexcept { return driver_; }
  const String& Port() const noexcept { return port_; }
  // The device mode last read or applied; none before that or when it could not be read.
  const std::optional<TDevMode>& DevMode() const noexcept { return devMode_; }
  Integer Copies() const noexcept { return copies_; }
  bool Duplex() const noexcept { return duplex_; }
  Byte Orientation() const noexcept { return orientation_; }  // 0 portrait, 1 landscape
  TRpBin OutputBin() const noexcept { return outputBin_; }
  TRpPaperSize PaperSize() const noexcept { return paperSize_; }
  // Which paper sizes the driver offers, by TRpPaperSize; Custom once the settings were read.
  bool SupportedPaper(TRpPaperSize size) const;
  // The paper's size in 0.1 mm: the table's for a standard paper, the stored one for Default and
  // Custom.
  Integer PaperWidth() const;
  Integer PaperLength() const;
  void SetPaperWidth(Integer value) noexcept { paperWidth_ = value; }
  void SetPaperLength(Integer value) noexcept { paperLength_ = value; }

  Integer PixelsPerX() const noexcept { return pixelsPerX_; }
  Integer PixelsPerY() const noexcept { return pixelsPerY_; }
  Integer TopOffset() const noexcept { return topOffset_; }  // 0.1 mm
  Integer LeftOffset() const noexcept { return leftOffset_; }

  bool PrintMetaFile() const noexcept { return printMetaFile_; }
  void SetPrintMetaFile(bool value) noexcept { printMetaFile_ = value; }
  bool UseStandardprinter() const noexcept { return useStandardprinter_; }
  void SetUseStandardprinter(bool value) noexcept { useStandardprinter_ = value; }
  // The device duplex code to write; 0 derives it from Duplex.
  Integer ExtendedDuplex() const noexcept { return extendedDuplex_; }
  void SetExtendedDuplex(Integer value) noexcept { extendedDuplex_ = value; }
  bool UseCustomBinCode() const noexcept { return useCustomBinCode_; }
  void SetUseCustomBinCode(bool value) noexcept { useCustomBinCode_ = value; }
  Integer CustomBinCode() const noexcept { return customBinCode_; }
  void SetCustomBinCode(Integer value) noexcept { customBinCode_ = value; }
  bool UseCustomPaperCode() const noexcept { return useCustomPaperCode_; }
  void SetUseCustomPaperCode(bool value) noexcept { useCustomPaperCode_ = value; }
  Integer CustomPaperCode() const noexcept { return customPaperCode_; }
  void SetCustomPaperCode(Integer value) noexcept { customPaperCode_ = value; }
  Integer PrintQuality() const noexcept { return printQuality_; }
  void SetPrintQuality(Integer value) noexcept { printQuality_ = value; }
  Integer Collate() const noexcept { return collate_; }
  void SetCollate(Integer value) noexcept { collate_ = value; }
  Integer ColorOption() const noexcept { return colorOption_; }
  void SetColorOption(Integer value) noexcept { colorOption_ = value; }
  Integer MemoryLimit() const noexcept { return memoryLimit_; }  // bytes
  void SetMemoryLimit(Integer value) noexcept { memoryLimit_ = value; }

  TRpPrinterEvent OnGetPrinterSettings() const noexcept { return onGetPrinterSettings_; }
  void SetOnGetPrinterSettings(TRpPrinterEvent handler) noexcept { onGetPrinterSettings_ = handler; }
  TRpPrinterEvent OnApplyPrinterSettings() const noexcept { return onApplyPrinterSettings_; }
  void SetOnApplyPrinterSettings(TRpPrinterEvent handler) noexcept { onApplyPrinterSettings_ = handler; }

 private:
  bool ReadFromPrinter();
  // The printer's names and device mode, read afresh; false when it has no device mode to give.
  bool FetchDevMode();

  Integer index_ = -1;
  String device_, driver_, port_;
  std::optional<TDevMode> devMode_;
  Integer copies_ = 1;
  bool duplex_ = false;
  bool printMetaFile_ = false;
  bool useStandardprinter_ = false;
  TRpPrinterEvent onGetPrinterSettings_;
  TRpPrinterEvent onApplyPrinterSettings_;
  Integer extendedDuplex_ = 0;
  bool useCustomBinCode_ = false;
  Integer customBinCode_ = 0;
  Integer printQuality_ = 0;
  Integer collate_ = 0;
  Integer colorOption_ = 0;
  Integer memoryLimit_ = DefaultMemoryLimit;
  bool useCustomPaperCode_ = false;
  Integer customPaperCode_ = 0;
  Byte orientation_ = 0;
  TRpBin outputBin_ = TRpBin::First;
  TRpPaperSize paperSize_ = TRpPaperSize::A4;
  std::array<bool, RpPaperSizeCount> supportedPapers_{};  // index 0 (Default) unused
  Integer paperWidth_ = 0;
  Integer paperLength_ = 0;
  Integer pixelsPerX_ = 0;
  Integer pixelsPerY_ = 0;
  Integer topOffset_ = 0;
  Integer leftOffset_ = 0;
  IRpPrinter* printer_ = nullptr;
};

// The printer settings a report carries, as its designer set them.
class TRpPrinterSettings : public TPersistent {
  HALVOY_CLASS(TRpPrinterSettings, TPersistent)
 public:
  Integer Copies = 1;
  bool Duplex = false;
  Byte Orientation = 0;
  TRpBin OutputBin = TRpBin::Auto;
  // The chosen printer's position in the printer list; below 0 none was chosen, and the report
  // prints where its printer object points.
  Integer PrinterIndex = -1;
  // The chosen printer's name, which a print looks up (a position moves when a queue is added or
  // removed); empty: the position alone says. Whoever sets PrinterIndex sets this too. Not part of
  // the stored report, which keeps the position.
  String PrinterName;
  String Title;
  Integer FirstPage = 0;
  Integer LastPage = 0;
  bool UseStandardprinter = false;
  Integer ExtendedDuplex = 0;
  Integer MemoryLimit = DefaultMemoryLimit;
  // Streamed with 600 as its default; a new record holds 0.
  Integer PrintQuality = 0;
  Integer Collate = 0;
  Integer ColorOption = 0;
  bool UseCustomBinCode = false;
  Integer CustomBinCode = 0;
  bool UseCustomPaperCode = false;
  Integer CustomPaperCode = 0;
  bool PrintMetaFile = false;
};

// The paper of the application's printer (or of the one given): A4 when its device mode cannot be
// read, Default when the device mode carries no paper size, else the first table entry with the
// device's paper code (Default when none has it).
TRpPaperSize CurrentPrinterPaperSize();
TRpPaperSize CurrentPrinterPaperSize(IRpPrinter* printer);

}  // namespace halvoy
