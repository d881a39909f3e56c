// The progress of a print or an export under way, with a button that cancels it.
#pragma once

#include <QDialog>
#include <memory>

#include "reports/printer/RpPrinter.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace halvoy {

class TRpProgressForm : public QDialog, public IRpPrinterViewer {
 public:
  // printer: the printer printing (not owned); its progress messages come to the form.
  explicit TRpProgressForm(TRpPrinter* printer, QWidget* parent = nullptr);
  ~TRpProgressForm() override;

  TRpPrinter* RpPrinter() const noexcept { return rpPrinter_; }
  QLabel* Info() const noexcept { return info_; }
  QPushButton* CancelButton() const noexcept { return cancelButton_; }
  QProgressBar* Gauge() const noexcept { return gauge_; }

  // Asks the printer's report to stop and cancels the printer.
  void CancelButtonClick();
  void PrinterDestroyed(TRpPrinter* printer) noexcept override;

 protected:
  bool event(QEvent* event) override;

 private:
  void ProgressMessage();

  TRpPrinter* rpPrinter_ = nullptr;
  QLabel* info_;
  QPushButton* cancelButton_;
  QProgressBar* gauge_;
};

// A progress form over the printer, shown (not modally); the caption replaces "Printing progress"
// when given. The printer's progress messages reach it once it is the printer's preview target.
std::unique_ptr<QObject> ShowRpProgressForm(TRpPrinter& printer, const String& caption);

}  // namespace halvoy
