// Finding the certificate printer by name among the installed printers, and asking the user for
// another one when it is not installed.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QLabel;
class QTableWidget;

namespace halvoy {

class TStrings;

// Fills the list with the printers' names, in the printing layer's order; their count.
Integer ListPrinterNames(TStrings& list);

// A printer name as the lookup takes it: a name that begins with three backslashes has every run of
// backslashes made one, and a name that then begins with one backslash gets a second in front, so
// a network printer's name starts with two.
String NormalizePrinterName(const String& name);

// The position of the printer in the list of printers, looked up without regard to letter case;
// -1 when it is not installed. The name is normalised in place. When it is not installed and ask is
// set, the user picks a printer in the printer-selection dialog: its position, with its name in
// name, or -1 with the name left as it is. A blank name is never asked about.
Integer FindPrinterIndex(String& name, bool ask);
Integer FindPrinterOrAsk(String& name);
Integer FindPrinter(String& name, bool ask);

// The dialog "프린터 선택": every printer with its state, for the user to pick one in place of a
// printer that is not installed.
class TfmPrinterSelection : public QDialog {
 public:
  // missing: the printer that was asked for.
  explicit TfmPrinterSelection(const String& missing);

  // The position of the chosen printer in the list of printers; -1 when no printer row is chosen.
  Integer ChosenIndex() const;

  QLabel* LbMsg() const noexcept { return lbMsg_; }
  QLabel* LbCancel() const noexcept { return lbCancel_; }
  QTableWidget* GridPrinter() const noexcept { return gridPrinter_; }

 private:
  void FormCreate();

  QLabel* lbMsg_ = nullptr;
  QLabel* lbCancel_ = nullptr;
  QTableWidget* gridPrinter_ = nullptr;
};

// The state text the dialog shows for a printer's status word: "출력불가" when it has the error or
// the not-available bit, else "출력가능".
String PrinterStateText(Integer status);

}  // namespace halvoy
