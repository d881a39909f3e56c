// A report's printer from the print dialog to the print, on queues of the bed's print server: a
// queue added or removed in between moves the positions in the printer list, never the printer
// the user picked.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPrintDialog>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Modal.h"
#include "reports/printer/QtRpPrinter.h"
#include "reports/report/RpReportPreview.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy {
namespace {

using test::TQueueListLock;
using test::TTestQueue;

// The queue's position in one listing of the printer's; -1 when it is not listed.
Integer QueuePosition(IRpPrinter& printer, const TTestQueue& queue) {
  const std::vector<String> names = printer.Printers();
  const auto found = std::find(names.begin(), names.end(), queue.Name());
  return found == names.end() ? -1 : static_cast<Integer>(found - names.begin());
}

// The queues are the test's own, named so that they sort next to each other in the print server's
// list ("fpa" < "fpb" < "fpc" < "fpd"); each case holds the list still, so other test programs'
// queues keep their places meanwhile.
class ReportPrinterChoice : public ::testing::Test {
 protected:
  void SetUp() override { old_preview = SetRpReportPreview(nullptr); }
  void TearDown() override {
    report.reset();
    SetRpReportPreview(old_preview);
  }

  // A fresh report of one page on a printer object of its own (on the default printer); its
  // settings hold that position.
  void MakeReport(Integer printerIndex) {
    report.reset();
    device = std::make_unique<TQtRpPrinter>();
    data = test::MakeDataSet({{"N", dtInt32}}, test::TRows(2, {Variant(1)}));
    data->Open();
    report = MakeOwned<TBandReport>(nullptr);
    report->SetShowProgress(false);
    report->SetDataSet(data.get());
    test::AddBand(*report, TRpBandType::rbDetail, "D", 100);
    report->SetPrinterDevice(device.get());
    report->PrinterSettings().PrinterIndex = printerIndex;
  }

  // The engine's print dialog, with the queue picked in its printer list and confirmed.
  void PickInTheDialog(const TTestQueue& queue) {
    test::TModalScript script;
    script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
      auto* printers = dialog.findChild<QComboBox*>("printers");
      const int row = printers == nullptr ? -1 : printers->findText(QString::fromStdString(queue.Name()));
      EXPECT_GE(row, 0) << queue.Name() << " is not offered";
      if (row < 0) return mrCancel;
      printers->setCurrentIndex(row);
      dialog.accept();
      return mrOk;
    });
    report->AskPrinterSettings();
    EXPECT_EQ(report->Tag(), 0) << "the dialog was not confirmed";
  }

  IRpReportPreview* old_preview = nullptr;
  std::unique_ptr<TQtRpPrinter> device;
  TOwned<test::TTestDataSet> data;
  TOwned<TBandReport> report;
};

// Whatever position the report's settings held (none, the picked queue's, another queue's), a queue
// added in front of the picked one before the print leaves the job with the picked queue. It used
// to go to the position: to the queue added, or to the other one.
TEST_F(ReportPrinterChoice, AQueueAddedInFrontBeforeThePrintLeavesTheJobWithThePickedQueue) {
  HALVOY_REQUIRE_CUPS();
  const TQueueListLock still;
  const TTestQueue other("fpa"), picked("fpc");
  TQtRpPrinter listing;
  enum TStored { kNone, kPicked, kOther };
  std::size_t jobs = 0;
  for (const TStored stored : {kNone, kPicked, kOther}) {
    SCOPED_TRACE(stored == kNone ? "no position stored" : stored == kPicked ? "its position" : "another's");
    MakeReport(stored == kNone ? -1 : QueuePosition(listing, stored == kPicked ? picked : other));
    PickInTheDialog(picked);
    // The choice is the queue's name and its position when picked.
    EXPECT_EQ(report->PrinterSettings().PrinterName, picked.Name());
    EXPECT_EQ(report->PrinterSettings().PrinterIndex, QueuePosition(listing, picked));
    EXPECT_EQ(report->LastDialogSettings().PrinterName, picked.Name());
    const TTestQueue front("fpb");
    report->PrintToPrinter();
    EXPECT_EQ(picked.AwaitJobFiles(++jobs).size(), jobs);
    EXPECT_TRUE(front.JobFiles().empty());
    EXPECT_TRUE(other.JobFiles().empty());
    jobs = picked.JobFiles().size();
  }
}

// The picked queue taken off the server before the print: the print ends with the printer's error
// and nothing goes to the queue that took its place in the list.
TEST_F(ReportPrinterChoice, APickedQueueRemovedBeforeThePrintEndsItWithThePrintersError) {
  HALVOY_REQUIRE_CUPS();
  const TQueueListLock still;
  const TTestQueue next("fpd");
  TQtRpPrinter listing;
  for (const bool storedPosition : {false, true}) {
    SCOPED_TRACE(storedPosition ? "its position stored" : "no position stored");
    TTestQueue picked("fpc");
    MakeReport(storedPosition ? QueuePosition(listing, picked) : -1);
    PickInTheDialog(picked);
    picked.Remove();
    try {
      report->PrintToPrinter();
      ADD_FAILURE() << "printed without the picked queue";
    } catch (const EPrinter& e) {
      EXPECT_EQ(e.Message(), "Printer \"" + picked.Name() + "\" is no longer installed");
    }
    EXPECT_TRUE(report->Idle());
    EXPECT_TRUE(next.JobFiles().empty());
  }
}

// The printer object moved off the picked queue since (another report's dialog on the shared
// printer) to a queue then taken off the server: the print still goes to the picked queue rather
// than ending with the other queue's error.
TEST_F(ReportPrinterChoice, APrinterObjectLeftOnARemovedQueueStillPrintsOnThePickedOne) {
  HALVOY_REQUIRE_CUPS();
  const TQueueListLock still;
  const TTestQueue picked("fpc");
  MakeReport(-1);
  PickInTheDialog(picked);
  {
    TTestQueue elsewhere("fpa");
    device->SetPrinter(elsewhere.Name(), String(), String(), nullptr);
  }
  report->PrintToPrinter();
  EXPECT_EQ(picked.AwaitJobFiles(1).size(), 1u);
}

}  // namespace
}  // namespace halvoy
