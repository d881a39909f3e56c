// The printer-trouble form: tells the user that a printer is in trouble and offers the ways out
// (resume the printer, purge its queue and restart the spooler, the makers' support pages, or
// another printer).
#pragma once

#include <QDialog>
#include <memory>

#include "platform/rtl/RtlTypes.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace halvoy {

class TStringList;

class TfmWarningMsgForPrinterError : public QDialog {
 public:
  TfmWarningMsgForPrinterError();
  ~TfmWarningMsgForPrinterError() override;

  // Shows the form for the printer of a report whose printer index is printerIndex. True when
  // the user chose another printer and pressed "변경 후 출력": the index is then that printer's
  // position in the list of all printers. Otherwise the index is left as it was.
  bool ExecuteForReport(Integer& printerIndex, const String& printerName);

  // "일시정지 해제": lets the printer print again; nothing is said either way.
  void btnResumePrinterClick();
  // "대기문서 삭제": purges the printer's queue, then stops and starts the spooler, each step only
  // after the one before succeeded, and tells the user how it went.
  void btnRestartSpoolClick();
  void lblNavigateToSamsungClick();
  void lblNavigateToHPClick();
  void lblNavigateToCanonClick();
  void lblNavigateToEPSONClick();
  static void OpenSupportPage(const String& address);

  // The makers' support pages, in the order of the form's rows.
  static const char* const kSupportPages[4];

  QLabel* LblPrinterName() const noexcept { return lblPrinterName_; }
  QLabel* Label1() const noexcept { return label1_; }
  QComboBox* CmbPrinterList() const noexcept { return cmbPrinterList_; }
  QPushButton* BtnPrintAgain() const noexcept { return btnPrintAgain_; }
  const TStringList& PrinterList() const noexcept { return *printerList_; }

 private:
  void FormCreate();
  String PrinterName() const;

  std::unique_ptr<TStringList> printerList_;
  QLabel* lblPrinterName_ = nullptr;
  QLabel* label1_ = nullptr;
  QComboBox* cmbPrinterList_ = nullptr;
  QPushButton* btnRestartSpool_ = nullptr;
  QPushButton* btnPrintAgain_ = nullptr;
};

}  // namespace halvoy
