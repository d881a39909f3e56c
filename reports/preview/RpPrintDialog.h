// The print setup dialog of the report engine: the platform's print dialog run modally and
// centred, bringing back the page range and copies and the device-mode choices reports need
// (paper, orientation, colour, duplex, collate), which it hands to the printer object.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/SmallSet.h"
#include "platform/ui/Graphics.h"
#include "reports/printer/RpPrinterDevice.h"

class QDialog;
class QPrinter;
class QWidget;

namespace halvoy {

// Where a window of that size goes on a screen of that size: centred across, a third down.
TPoint CenterWindowPosition(TSize screen, TSize window);
// Moves the window there on its screen, keeping its size.
void CenterWindow(QWidget& window);

// A dialog run modally by a component, centred when it comes up.
class TRpCommonDialog : public TComponent {
  HALVOY_CLASS(TRpCommonDialog, TComponent)
 public:
  explicit TRpCommonDialog(TComponent* owner);

  bool Ctl3D = true;
  Integer HelpContext = 0;
  TNotifyEvent OnClose;
  TNotifyEvent OnShow;

  // The dialog while it runs; null otherwise.
  QDialog* Handle() const noexcept { return handle_; }
  // True when the user confirmed.
  virtual bool Execute() = 0;

 protected:
  // Runs the dialog centred and modally: OnShow as it comes up, OnClose once it closed (also when
  // it failed). True when it was accepted.
  virtual bool TaskModalDialog(QDialog& dialog);
  virtual void DoClose();
  virtual void DoShow();

 private:
  QDialog* handle_ = nullptr;
};

// A dialog on the application's printer (or another printer object).
class TRpBasePrintDialog : public TRpCommonDialog {
  HALVOY_CLASS(TRpBasePrintDialog, TRpCommonDialog)
 public:
  explicit TRpBasePrintDialog(TComponent* owner);

  IRpPrinter* Printer = nullptr;
  // The printer the dialog is on: after Execute the one chosen in it. Empty when the printer object
  // writes a file.
  const String& DeviceName() const noexcept { return Device; }

 protected:
  // The printer's names and a copy of its device mode; false when it has none to give.
  bool GetDevice(TDevMode& devMode);
  // Gives the printer the device mode for the device and driver names read by GetDevice.
  void SetDevice(const TDevMode& devMode);

  String Device;
  String Driver;
  String Port;
};

enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TSmallSet<TPrintDialogOption, poDisablePrintToFile + 1>;
enum TPrintRange { prAllPages, prSelection, prPageNums };

// The print dialog's flags for these choices, with the platform's values.
inline constexpr Cardinal PD_SELECTION = 0x1;
inline constexpr Cardinal PD_PAGENUMS = 0x2;
inline constexpr Cardinal PD_NOSELECTION = 0x4;
inline constexpr Cardinal PD_NOPAGENUMS = 0x8;
inline constexpr Cardinal PD_COLLATE = 0x10;
inline constexpr Cardinal PD_PRINTTOFILE = 0x20;
inline constexpr Cardinal PD_NOWARNING = 0x80;
inline constexpr Cardinal PD_SHOWHELP = 0x800;
inline constexpr Cardinal PD_ENABLEPRINTHOOK = 0x1000;
inline constexpr Cardinal PD_ENABLESETUPHOOK = 0x2000;
inline constexpr Cardinal PD_DISABLEPRINTTOFILE = 0x80000;
inline constexpr Cardinal PD_HIDEPRINTTOFILE = 0x100000;
Cardinal PrintDialogFlags(TPrintRange range, TPrintDialogOptions options, Integer collate, bool printToFile);

class TRpPrintDialog : public TRpBasePrintDialog {
  HALVOY_CLASS(TRpPrintDialog, TRpBasePrintDialog)
 public:
  explicit TRpPrintDialog(TComponent* owner);

  Integer FromPage = 0;
  Integer ToPage = 0;
  Integer Collate = 0;  // non-zero: collate
  TPrintDialogOptions Options;
  bool PrintToFile = false;
  TPrintRange PrintRange = prAllPages;
  Integer MinPage = 0;
  Integer MaxPage = 0;
  Integer Copies() const noexcept { return copies_; }
  // Also sets the printer's number of copies, when its device mode has the field.
  void SetCopies(Integer value);
  // Device codes.
  Integer PrintQuality = 0;
  Integer ColorOption = 0;
  Integer OutputBin = 0;
  Integer PaperSize = 0;
  bool Duplex = false;
  // Tenths of a millimetre.
  Extended Paperwidth = 0;
  Extended Paperlength = 0;
  SmallInt Orientation = DMORIENT_PORTRAIT;
  Integer DuplexCode = 0;
  // The device mode's field mask after Execute.
  Cardinal Fields = 0;

  bool Execute() override;

 private:
  Integer copies_ = 1;
};

}  // namespace halvoy
