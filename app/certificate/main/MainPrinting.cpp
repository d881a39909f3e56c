// The main window's printing.
#include <QCheckBox>
#include <QSpinBox>

#include "app/certificate/main/Main.h"
#include "app/certificate/printing/CertificatePrinting.h"
#include "app/certificate/startup/ProgramState.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// The main window as the print command sees it.
class TMainPrintWindow final : public IPrintWindow {
 public:
  explicit TMainPrintWindow(TfmMain& main) : main_(main) {}
  Integer PrintCount() const override { return main_.SEditPrintCount()->value(); }
  void SetPrintCount(Integer count) override { main_.SEditPrintCount()->setValue(count); }
  bool PrintFirstPageOnly() const override { return main_.ChkPrintFirstPageA4()->isChecked(); }
  bool SaveWithChecks() override { return main_.SaveWithChecks(false); }
  void ApplyActualSize() override { main_.ApplyViewRate(ViewRateIndex100); }
  void ApplySelectedViewRate() override { main_.CBoxViewRateChange(); }
  bool TwoPage() const override { return main_.TwoPage; }
  void PrintPage(Integer page) override { main_.PrintPage(page); }
  QWidget* Window() override { return &main_; }

 private:
  TfmMain& main_;
};

}  // namespace

// A printer error ends the command (the view and the cursor already back) and is shown as the
// application shows an error no handler caught.
void TfmMain::TBtnPrintClick() {
  TMainPrintWindow window(*this);
  try {
    RunPrintCommand(window);
  } catch (const Exception&) {
    HandleException(nullptr);
  }
}

// The page's print scales were computed for the printer's resolution; the job is drawn at it.
void TfmMain::PrintPage(Integer page) {
  if (PrinterDpiX > 0) CertificatePrinter().SetResolution(PrinterDpiX);
  CertificatePrinter().PrintPage(Page(), PrintPlacement, page);
}

}  // namespace halvoy
