// The report engine's printing checks as the program installs them: a report made while the
// spooler is stopped starts it, and a report whose printer is in trouble goes through the
// printer-trouble form, whose choice becomes the report's printer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "app/foundation/ReportPrinterChecks.h"
#include "app/foundation/WarningMsgForPrinterError.h"
#include "platform/rtl/Object.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/report/RpPrinterChecks.h"
#include "reports/report/RpReport.h"
#include "tests/app/foundation/PrinterTestSupport.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy {
namespace {

using test::TModalScript;
using test::TPrinterScope;

class ReportPrinterChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = SetRpPrinterChecks({});
    InstallReportPrinterChecks();
  }
  void TearDown() override { SetRpPrinterChecks(before_); }

 private:
  TRpPrinterChecks before_;
};

TEST_F(ReportPrinterChecks, AReportMadeWhileTheSpoolerIsStoppedStartsIt) {
  TPrinterScope scope;
  ASSERT_TRUE(StopSpooler());
  scope.services->log.clear();
  auto report = MakeOwned<TBandReport>(nullptr);
  EXPECT_TRUE(IsSpoolerRunning());
  EXPECT_EQ(scope.services->log.rfind("query Spooler;start Spooler;", 0), 0u) << scope.services->log;

  // Running already: asked, not started again.
  scope.services->log.clear();
  auto second = MakeOwned<TBandReport>(nullptr);
  EXPECT_EQ(scope.services->log, "query Spooler;");
}

TEST_F(ReportPrinterChecks, APrinterInTroubleIsReplacedByTheUsersChoiceOrStopsThePrint) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->Add("Jammed", TPrinterState::psIdle, {"media-jam-error"});
  scope.printers->Add("Label");
  auto report = MakeOwned<TBandReport>(nullptr);
  ASSERT_TRUE(RpPrinterChecks().CheckPrinter);

  // A printer without faults: no form, the printer stays.
  {
    const TModalScript script;
    report->PrinterSettings().PrinterIndex = 0;
    EXPECT_TRUE(RpPrinterChecks().CheckPrinter(*report));
    EXPECT_EQ(report->PrinterSettings().PrinterIndex, 0);
    EXPECT_TRUE(script.Shown().empty());
  }
  // The jammed printer: the user picks "Label" (position 2 of all printers) and prints there.
  {
    TModalScript script;
    script.OnDialog<TfmWarningMsgForPrinterError>([](TfmWarningMsgForPrinterError& form) {
      form.CmbPrinterList()->setCurrentIndex(1);
      form.BtnPrintAgain()->click();
      return mrNone;
    });
    report->PrinterSettings().PrinterIndex = 1;
    EXPECT_TRUE(RpPrinterChecks().CheckPrinter(*report));
    EXPECT_EQ(report->PrinterSettings().PrinterIndex, 2);
  }
  // Closed without a choice: nothing prints, the printer is left as it was.
  {
    TModalScript script;
    script.OnDialog<TfmWarningMsgForPrinterError>([](TfmWarningMsgForPrinterError&) { return mrCancel; });
    report->PrinterSettings().PrinterIndex = 1;
    EXPECT_FALSE(RpPrinterChecks().CheckPrinter(*report));
    EXPECT_EQ(report->PrinterSettings().PrinterIndex, 1);
  }
}

}  // namespace
}  // namespace halvoy
