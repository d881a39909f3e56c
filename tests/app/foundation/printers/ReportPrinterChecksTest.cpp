// The report engine's printing checks as the program installs them: a report made while the
// spooler is stopped starts it, and a report whose printer is in trouble goes through the
// printer-trouble form, whose choice becomes the report's printer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "app/foundation/printers/ReportPrinterChecks.h"
#include "app/foundation/printers/WarningMsgForPrinterError.h"
#include "platform/rtl/Object.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/report/RpPrinterChecks.h"
#include "reports/report/RpReport.h"
#include "tests/app/foundation/printers/PrinterTestSupport.h"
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

// A report that names its printer has that printer checked, wherever its stored position points
// since a queue was put in front; the form's choice gives the position and the name together.
TEST_F(ReportPrinterChecks, APrinterChosenByNameIsTheOneChecked) {
  TPrinterScope scope;
  scope.printers->Add("Added");
  scope.printers->Add("Office");
  scope.printers->Add("Jammed", TPrinterState::psIdle, {"media-jam-error"});
  scope.printers->Add("Label");
  auto report = MakeOwned<TBandReport>(nullptr);
  struct TCase {
    const char* name;
    Integer index;  // its position before "Added" came in front
    bool troubled;
    Integer finalIndex;
    const char* finalName;
  };
  const TCase cases[] = {
      {"Jammed", 1, true, 3, "Label"},    // the position now points at a sound printer
      {"Office", 2, false, 2, "Office"},  // the position now points at the jammed one
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TModalScript script;
    if (c.troubled) {
      script.OnDialog<TfmWarningMsgForPrinterError>([](TfmWarningMsgForPrinterError& form) {
        form.CmbPrinterList()->setCurrentIndex(form.CmbPrinterList()->findText("Label"));
        form.BtnPrintAgain()->click();
        return mrNone;
      });
    }
    report->PrinterSettings().PrinterIndex = c.index;
    report->PrinterSettings().PrinterName = c.name;
    EXPECT_TRUE(RpPrinterChecks().CheckPrinter(*report));
    EXPECT_EQ(script.Shown().empty(), !c.troubled);
    EXPECT_EQ(report->PrinterSettings().PrinterIndex, c.finalIndex);
    EXPECT_EQ(report->PrinterSettings().PrinterName, c.finalName);
  }
}

}  // namespace
}  // namespace halvoy
