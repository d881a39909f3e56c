// The report's output operations: the preview and its printer's life, the print setup dialog,
// a run's pages kept in the page store and printed from there.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/ui/Modal.h"
#include "reports/bands/RpBandsInit.h"
#include "reports/bands/RpFrame.h"
#include "reports/preview/RpPreviewInterface.h"
#include "reports/printer/RpPrinterDevice.h"
#include "reports/report/RpReportPreview.h"
#include "reports/report/RpReportThread.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/reports/report/ReportPdfSupport.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy {
namespace {

using Log = std::vector<std::string>;

// A preview that shows itself by setting the printer's flag and closes, as the user would, once
// the application gets to its messages; and a scripted print dialog. The printers reach it through
// the preview interface class, as they reach the standard preview.
struct TScriptedPreview : IRpReportPreview {
  Log calls;
  std::vector<std::thread::id> threads;
  bool closeSoon = true;
  // What the user does in the preview once the application gets to its messages, before closing it.
  std::function<void(TRpPrinter&)> whileShown;
  bool confirm = true;
  TRpPrintDialogChoices choices;
  TRpPrintDialogSetup setup;
  // The preview's form: closing it is logged.
  struct TForm : QWidget {
    TScriptedPreview& preview;
    explicit TForm(TScriptedPreview& owner) : preview(owner) {}
    void closeEvent(QCloseEvent* event) override {
      preview.calls.push_back("close");
      QWidget::closeEvent(event);
    }
  } form{*this};
  QWidget* Show(TRpPrinter& printer, bool modal) {
    calls.push_back(modal ? "show modal" : "show");
    threads.push_back(std::this_thread::get_id());
    printer.SetShowingPreview(true);
    if (closeSoon) CloseWhenReady(printer);
    return &form;
  }
  // The user looks at the pages once the run has ended. The wait goes with the preview's form: a
  // run that failed freed the printer, and a later case must not meet it.
  void CloseWhenReady(TRpPrinter& printer) {
    QTimer::singleShot(1, &form, [this, &printer] {
      if (!printer.PagesReady()) return CloseWhenReady(printer);
      if (whileShown) whileShown(printer);
      printer.ClosePreview();
    });
  }
  std::unique_ptr<QObject> ShowProgress(TRpPrinter&, const String& caption) override {
    calls.push_back("progress " + std::string(caption.c_str()));
    return std::make_unique<QObject>();
  }
  bool AskPrinterSettings(TCustomBandReport&, const TRpPrintDialogSetup& given,
                          TRpPrintDialogChoices& made) override {
    calls.push_back("dialog");
    setup = given;
    made = choices;
    return confirm;
  }
};

// The preview interface of these tests: it hands the printer to the scripted preview in place.
class TScriptedInterface : public TRpPreviewInterface {
 public:
  using TRpPreviewInterface::TRpPreviewInterface;
  static inline TScriptedPreview* preview = nullptr;
  QWidget* Show(TRpPrinter* printer) override { return preview->Show(*printer, false); }
  QWidget* ShowModal(TRpPrinter* printer) override { return preview->Show(*printer, true); }
};

struct TOutputHook {
  std::function<void()> action;
  void Band(TRpCustomBand*, bool) { action(); }
  void Report(TObject*) { action(); }
};

class ReportOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    old_preview = SetRpReportPreview(&preview);
    TScriptedInterface::preview = &preview;
    old_interface = SetRpPreviewInterfaceClass(
        [](TComponent* owner) -> TRpPreviewInterface* { return Create<TScriptedInterface>(owner); });
    data = test::MakeDataSet({{"N", dtInt32}}, test::TRows(4, {Variant(1)}));
    data->Open();
    report = MakeOwned<TBandReport>(nullptr);
    report->SetShowProgress(false);
    report->SetDataSet(data.get());
    detail = test::AddBand(*report, TRpBandType::rbDetail, "D", 1000);
  }
  void TearDown() override {
    report.reset();
    SetRpReportPreview(old_preview);
    SetRpPreviewInterfaceClass(old_interface);
    TScriptedInterface::preview = nullptr;
  }

  TScriptedPreview preview;
  IRpReportPreview* old_preview = nullptr;
  TRpPreviewInterfaceClass old_interface = nullptr;
  TOwned<test::TTestDataSet> data;
  TOwned<TBandReport> report;
  TRpCustomBand* detail = nullptr;
};

// The preview shows while the run fills the page store; the report waits until it closes, which
// frees the printer.
TEST_F(ReportOutput, PreviewWaitsUntilClosed) {
  int afterPreview = 0;
  TOutputHook hook{[&] { ++afterPreview; }};
  report->AfterPreview = MakeMethod<&TOutputHook::Report>(&hook);
  report->PreviewAndWait();
  EXPECT_EQ(preview.calls, Log{"show"});
  EXPECT_FALSE(report->CancelRequested());
  // Once when the run has ended, once as the preview closes.
  EXPECT_EQ(afterPreview, 2);
  EXPECT_EQ(report->ReportPrinter(), nullptr);
  EXPECT_TRUE(report->Idle());
}

// A preview closed while the report still runs cancels the run, and the printer goes.
TEST_F(ReportOutput, PreviewClosedDuringTheRunCancelsIt) {
  preview.closeSoon = false;
  int details = 0;
  TOutputHook hook{[&] {
    if (++details == 2) report->ReportPrinter()->ClosePreview();
  }};
  detail->AfterPrint = MakeMethod<&TOutputHook::Band>(&hook);
  report->PreviewAndWait();
  EXPECT_EQ(details, 2);
  EXPECT_TRUE(report->CancelRequested());
  EXPECT_EQ(report->ReportPrinter(), nullptr);
  EXPECT_TRUE(report->Idle());
}

// An error in a preview's run closes the preview, frees the printer and comes out; no new printer
// is made while a run is in progress.
TEST_F(ReportOutput, AFailingPreviewRunClosesThePreview) {
  preview.closeSoon = false;
  bool refused = false;
  TOutputHook hook{[&] {
    refused = !report->MakePrinter();
    throw std::runtime_error("no more records");
  }};
  detail->AfterPrint = MakeMethod<&TOutputHook::Band>(&hook);
  EXPECT_THROW(report->PreviewAndWait(), std::runtime_error);
  EXPECT_TRUE(refused);
  EXPECT_EQ(preview.calls, (Log{"show", "close"}));
  EXPECT_EQ(report->ReportPrinter(), nullptr);
  EXPECT_TRUE(report->Idle());
  EXPECT_TRUE(report->MakePrinter());
}

// The print dialog: confirmed choices go into the settings, the page and the last dialog's
// settings; a cancelled dialog changes nothing and leaves Tag 1. The first queue is chosen by its
// position, which other test programs' queues must not move meanwhile.
TEST_F(ReportOutput, PrintDialogChoices) {
  const test::TQueueListLock still;
  preview.choices.Copies = 3;
  preview.choices.PrinterIndex = 0;
  const std::vector<String> queues = ApplicationPrinter()->Printers();
  ASSERT_FALSE(queues.empty());
  preview.choices.PrinterName = queues[0];
  preview.choices.Orientation = 1;
  preview.choices.Range = TRpPrintDialogChoices::Pages;
  preview.choices.FromPage = 2;
  preview.choices.ToPage = 5;
  preview.choices.BinCode = 256 + 3;
  report->AskPrinterSettings();
  EXPECT_EQ(report->Tag(), 0);
  EXPECT_EQ(preview.setup.MaxPage, 9999);
  EXPECT_EQ(report->PrinterSettings().Copies, 3);
  EXPECT_EQ(report->PrinterSettings().PrinterIndex, 0);
  EXPECT_EQ(report->PrinterSettings().PrinterName, queues[0]);
  EXPECT_EQ(report->LastDialogSettings().PrinterName, queues[0]);
  EXPECT_EQ(report->PrinterSettings().FirstPage, 2);
  EXPECT_EQ(report->PrinterSettings().LastPage, 5);
  EXPECT_EQ(report->Page().Orientation(), TRpOrientation::poLandscape);
  EXPECT_EQ(report->LastDialogSettings().OutputBin, TRpBin::Middle);
  EXPECT_EQ(report->LastDialogSettings().CustomBinCode, 259);

  // From a preview after its run the dialog offers the run's pages.
  preview.choices.Range = TRpPrintDialogChoices::All;
  preview.confirm = false;
  Integer pages = 0;
  preview.whileShown = [&](TRpPrinter& printer) {
    pages = printer.PageCount();
    printer.OnPrintSetup(&printer);
  };
  report->PreviewAndWait();
  EXPECT_EQ(report->Tag(), 1);
  EXPECT_TRUE(preview.setup.RangeSelected);
  EXPECT_EQ(preview.setup.PrinterIndex, 0);
  EXPECT_EQ(preview.setup.PrinterName, queues[0]);
  EXPECT_EQ(preview.setup.MinPage, 1);
  EXPECT_GT(pages, 0);
  EXPECT_EQ(preview.setup.MaxPage, pages);
  EXPECT_EQ(report->PrinterSettings().FirstPage, 2);
  EXPECT_EQ(report->ReportPrinter(), nullptr);
}

// Without a dialog of the program's the print setup is the engine's print dialog on the report's
// printer object: it opens with the settings' copies, and what the user confirms reaches the
// settings and the page; cancelling it leaves Tag 1.
TEST_F(ReportOutput, PrintSetupWithTheEnginesDialog) {
  SetRpReportPreview(nullptr);
  test::TFakeRpPrinter device;
  device.device.clear();  // a printer object that writes PDF files
  device.driver.clear();
  device.port = "/tmp/halvoy-report-print-setup.pdf";
  report->SetPrinterDevice(&device);
  report->PrinterSettings().Copies = 2;
  test::TModalScript script;
  int shownCopies = 0;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
    auto* copies = dialog.findChild<QSpinBox*>("copies");
    if (copies == nullptr) return mrCancel;
    shownCopies = copies->value();
    copies->setValue(3);
    dialog.printer()->setPageOrientation(QPageLayout::Landscape);
    dialog.accept();
    return mrOk;
  });
  script.OnDialog<QPrintDialog>(mrCancel);
  report->AskPrinterSettings();
  EXPECT_EQ(report->Tag(), 0);
  EXPECT_EQ(shownCopies, 2);
  EXPECT_EQ(report->PrinterSettings().Copies, 3);
  EXPECT_EQ(report->LastDialogSettings().Copies, 3);
  EXPECT_EQ(report->Page().Orientation(), TRpOrientation::poLandscape);
  EXPECT_EQ(report->PrinterSettings().FirstPage, 0);
  report->AskPrinterSettings();
  EXPECT_EQ(report->Tag(), 1);
  EXPECT_EQ(report->PrinterSettings().Copies, 3);
  SetRpReportPreview(&preview);
}

// A page of a colour other than white hands the export filter its background as a filled
// rectangle, through the function start-up installs.
TEST_F(ReportOutput, BackgroundGoesToTheFilterAsAShape) {
  static std::vector<TRpFrameShape> shapes;
  shapes.clear();
  const TRpShapeExporter old =
      SetRpShapeExporter([](TRpExportFilter&, const TRpFrameShape& shape) { shapes.push_back(shape); });
  report->SetBackgroundColor(clYellow);
  test::RecordingFilter filter;
  report->ExportReport(filter);
  SetRpShapeExporter(old);
  // The bands' own backgrounds come too, in their colour; four details of 100 mm make two pages.
  std::erase_if(shapes, [](const TRpFrameShape& shape) { return shape.PenColor != clYellow; });
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].PenColor, clYellow);
  EXPECT_EQ(shapes[0].PenWidth, 0);
  EXPECT_EQ(shapes[0].Bounds.Left, 0);
  EXPECT_GT(shapes[0].Bounds.Right, 0);
}

// In the background the run goes to a report thread while the preview, on this thread, shows the
// pages as they come; waiting gives the finished pages.
TEST_F(ReportOutput, BackgroundPreview) {
  data = test::MakeDataSet({{"N", dtInt32}}, test::TRows(20, {Variant(1)}));
  data->Open();
  report->SetDataSet(data.get());
  std::vector<std::thread::id> printedOn;
  TOutputHook hook{[&] { printedOn.push_back(std::this_thread::get_id()); }};
  detail->AfterPrint = MakeMethod<&TOutputHook::Band>(&hook);
  preview.closeSoon = false;
  report->StartBackgroundPreview(true);
  const TRpCreateReportThread* thread = report->ReportThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(&thread->Report(), report.get());
  EXPECT_EQ(thread->Printer(), report->ReportPrinter());
  report->WaitForBackgroundRun();
  EXPECT_EQ(report->ReportThread(), nullptr);
  EXPECT_EQ(preview.calls, Log{"show modal"});
  EXPECT_EQ(preview.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  ASSERT_EQ(printedOn.size(), 20u);
  EXPECT_NE(printedOn[0], std::this_thread::get_id());
  TRpPrinter* printer = report->ReportPrinter();
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->PageCount(), 10);
  EXPECT_EQ(printer->State(), TRpPrinterState::qsFinished);
  EXPECT_TRUE(report->Idle());
  printer->ClosePreview();
  EXPECT_EQ(report->ReportPrinter(), nullptr);
}

// A background run cancelled from the preview stops, and the printer stays with the preview that
// shows it until the preview closes.
TEST_F(ReportOutput, CancelledBackgroundRunLeavesThePrinterToThePreview) {
  data = test::MakeDataSet({{"N", dtInt32}}, test::TRows(20, {Variant(1)}));
  data->Open();
  report->SetDataSet(data.get());
  std::promise<void> reached;
  std::promise<void> cancelled;
  std::shared_future<void> go = cancelled.get_future().share();
  int details = 0;
  TOutputHook hook{[&] {
    if (++details != 3) return;
    reached.set_value();
    go.wait();
  }};
  detail->AfterPrint = MakeMethod<&TOutputHook::Band>(&hook);
  preview.closeSoon = false;
  report->SetCreateInBGThread(true);
  report->PreviewAndWait();
  reached.get_future().wait();
  TRpPrinter* printer = report->ReportPrinter();
  ASSERT_NE(printer, nullptr);
  EXPECT_FALSE(report->Idle());
  report->CancelRun();
  cancelled.set_value();
  report->WaitForBackgroundRun();
  EXPECT_EQ(details, 3);
  EXPECT_TRUE(report->Idle());
  // Still the preview's, alive and showing.
  ASSERT_EQ(report->ReportPrinter(), printer);
  EXPECT_TRUE(printer->ShowingPreview());
  EXPECT_TRUE(printer->Cancelled());
  printer->ClosePreview();
  EXPECT_EQ(report->ReportPrinter(), nullptr);
}

// The report runs from the moment a background preview starts, before its thread got anywhere:
// the preview closed at once cancels the run instead of freeing the printer under the thread, and
// no other output operation makes a new printer.
TEST_F(ReportOutput, BackgroundRunHoldsThePrinterFromTheStart) {
  preview.closeSoon = false;
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  int details = 0;
  TOutputHook hook{[&] {
    ++details;
    go.wait();
  }};
  detail->AfterPrint = MakeMethod<&TOutputHook::Band>(&hook);
  report->StartBackgroundPreview(false);
  TRpPrinter* printer = report->ReportPrinter();
  ASSERT_NE(printer, nullptr);
  EXPECT_FALSE(report->Idle());
  EXPECT_FALSE(report->MakePrinter());
  printer->ClosePreview();
  EXPECT_EQ(report->ReportPrinter(), printer);
  release.set_value();
  report->WaitForBackgroundRun();
  EXPECT_TRUE(report->Idle());
  // The thread saw the cancel at its first record at the latest.
  EXPECT_TRUE(report->CancelRequested());
  EXPECT_LE(details, 1);
  EXPECT_EQ(report->ReportPrinter(), printer);
}

// A background preview shown by an OnPreview that keeps to the application's messages until the
// run has ended gets its pages: the run starts once those messages are handled.
TEST_F(ReportOutput, ABackgroundPreviewThatWaitsForItsPagesGetsThem) {
  bool finished = false;
  TOutputHook waiting{[&] {
    const TRpPrinter& printer = *report->ReportPrinter();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (printer.State() != TRpPrinterState::qsFinished && std::chrono::steady_clock::now() < deadline) {
      RpProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    finished = printer.State() == TRpPrinterState::qsFinished;
  }};
  report->OnPreview = MakeMethod<&TOutputHook::Report>(&waiting);
  report->StartBackgroundPreview(false);
  report->WaitForBackgroundRun();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(report->Idle());
}

// A preview run keeps its pages in the page store; printed from there they come out where the
// run put them.
TEST_F(ReportOutput, PageStorePrintedToPdf) {
  HALVOY_REQUIRE_CUPS();
  test::TPdfDevice file;
  report->SetPrinterDevice(&file.device);
  test::AddNameText(*detail, "Row");
  preview.whileShown = [](TRpPrinter& printer) {
    EXPECT_EQ(printer.PageCount(), 2);
    EXPECT_TRUE(printer.PagesReady());
    printer.Print();
  };
  report->PreviewAndWait();
  test::ExpectWordsAt(file.pdf, {{"Row-1", 1, 10}, {"Row-2", 1, 110}, {"Row-3", 2, 10}, {"Row-4", 2, 110}});
}

// The design look: the margins as a rectangle, and for two columns the column boundary as two
// lines from the top edge down to the top margin.
TEST_F(ReportOutput, DesignLookShowsMarginsAndColumns) {
  report->Page().SetRuler(false);
  report->Page().SetColumns(2);
  report->Page().UseTemporaryUnits(TRpUnit::Native);
  report->Page().SetColumnSpace(100);
  report->Page().RestoreUnits();
  const TRect bounds = report->BoundsRect();
  QImage image(bounds.Width(), bounds.Height(), QImage::Format_RGB32);
  {
    TCanvas canvas(image);
    report->Paint(canvas);
  }
  // A4 at 96 pixels an inch, margins of 10 mm (38 pixels), a column space of 38.
  const TRect margins = report->MarginRect();
  EXPECT_EQ(margins, (TRect{38, 38, bounds.Width() - 38, bounds.Height() - 38}));
  const QRgb margin = QColor(DesignSettings().MarginColor & 0xFF, (DesignSettings().MarginColor >> 8) & 0xFF,
                             (DesignSettings().MarginColor >> 16) & 0xFF)
                          .rgb();
  auto marked = [&](int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) count += image.pixel(x, y) == margin;
    return count;
  };
  EXPECT_GT(marked(40, 38, bounds.Width() - 40, 38), 100);  // the top margin's line
  const int column = (margins.Width() - 38) / 2;
  EXPECT_GT(marked(38 + column, 0, 38 + column, 36), 5);  // the first column's end
  EXPECT_GT(marked(76 + column, 0, 76 + column, 36), 5);  // the second one's start
  EXPECT_EQ(marked(57 + column, 0, 57 + column, 36), 0);  // between them
  EXPECT_EQ(marked(100, 100, 300, 300), 0);
}

}  // namespace
}  // namespace halvoy
