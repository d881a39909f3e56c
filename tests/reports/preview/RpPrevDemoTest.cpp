// The standard preview over the demo database's patient list: shown by the report's own preview,
// searched for the offices' Korean names against the printed pages, printed and set up for the
// print server's queue, exported through the filter library, closed while the report still runs,
// and the progress form of a long print cancelled.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/Format.h"
#include "platform/ui/QtText.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/preview/RpExportFilterLibrary.h"
#include "reports/preview/RpPrev.h"
#include "reports/preview/RpPreview.h"
#include "reports/preview/RpPreviewConsts.h"
#include "reports/preview/RpPreviewInterface.h"
#include "reports/preview/RpPrgres.h"
#include "reports/preview/RpSearchDlg.h"
#include "tests/demo/DemoBed.h"
#include "tests/reports/report/DemoReportSupport.h"
#include "tests/reports/report/ReportPdfSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::FlushDeletes;

using test::Ansi;

// Writes each text the run hands it as a line as it comes; a file it began stays unless someone
// removes it. failAtEnd: the last step fails (as a full disk would).
class TTextFilter : public TRpExportFilter {
 public:
  TTextFilter(const String& fileName, bool failAtEnd) : file_(ToQString(fileName)), failAtEnd_(failAtEnd) {
    if (!file_.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create " + fileName);
  }
  void ExportText(const TFont&, TColor, const String& text, TAlignment, Integer, Integer) override {
    file_.write(text.data(), static_cast<qint64>(text.size()));
    file_.write("\n");
  }
  void FinishExport() override {
    file_.flush();
    if (failAtEnd_) throw std::runtime_error("no space left on the device");
  }

 private:
  QFile file_;
  bool failAtEnd_;
};

// The pages each word of the printed file stands on.
std::map<std::string, std::set<int>> WordPages(const std::string& pdf) {
  std::map<std::string, std::set<int>> pages;
  for (const test::TWord& word : test::PdfWords(pdf)) pages[word.text].insert(word.page);
  return pages;
}

struct TStandEvents {
  std::vector<TStandPrevEventType> seen;
  // Commands the handler takes over.
  std::set<TStandPrevEventType> veto;
  // The Sender of each call.
  std::vector<QObject*> senders;
  void On(QObject* sender, TStandPrevEventType type, const String&, bool& handled) {
    seen.push_back(type);
    senders.push_back(sender);
    handled = veto.count(type) != 0;
  }
};

class StandardPreviewDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(test::EnsureDemoLoaded());
    RegisterRpStandardPreview();
    connection = test::ConnectDemo();
  }
  void TearDown() override {
    delete form.data();
    FlushDeletes();
  }

  void MakeReport(const char* sql = test::PatientsSql) {
    query = test::DemoQuery(*connection, sql);
    query->Open();
    patients = std::make_unique<test::TPatientReport>(query.get());
    patients->report->SetReportTitle(Ansi("환자 명단"));
    patients->report->OnStandPrevEvent = MakeMethod<&TStandEvents::On>(&events);
  }

  // Runs the report into its printer's page store (no form shown) and shows the standard form
  // over those pages.
  void PreviewFromStore() {
    const TRpPreviewInterfaceClass standard = SetRpPreviewInterfaceClass(nullptr);
    patients->report->PreviewAndWait();
    SetRpPreviewInterfaceClass(standard);
    TRpPrinter* printer = patients->report->ReportPrinter();
    ASSERT_NE(printer, nullptr);
    ASSERT_EQ(printer->State(), TRpPrinterState::qsFinished);
    form = new TRpStandardPreview(nullptr, printer);
    form->setWindowState(Qt::WindowNoState);
    form->resize(900, 700);
    form->Show();
    FlushDeletes();
    form->RpPreviewPageAvailable(nullptr, printer->PageCount());
  }

  std::vector<std::string> Search(const String& text, bool screenshot = false) {
    test::TModalScript script;
    script.OnDialog<TSearchDlg>([&](TSearchDlg& dialog) {
      dialog.Edit1()->setText(ToQString(text));
      if (screenshot) {
        dialog.show();
        QCoreApplication::processEvents();
        test::SaveScreenshot(dialog, "search");
      }
      dialog.SpeedButton2()->click();
      return mrOk;
    });
    form->FindButtonClick();
    std::vector<std::string> items;
    for (int i = 0; i < form->SearchResultBox()->count(); ++i)
      items.push_back(form->SearchResultBox()->item(i)->text().toStdString());
    return items;
  }

  TOwned<TOmniConnection> connection;
  TOwned<TOmniQuery> query;
  std::unique_ptr<test::TPatientReport> patients;
  TStandEvents events;
  QPointer<TRpStandardPreview> form;
};

// The report's preview is the standard form: it opens with the report's title and zoom, pages,
// zooms and shows its thumbnails, and one Esc closes it, which ends the preview and frees the
// report's printer.
TEST_F(StandardPreviewDemo, TheReportsPreviewIsTheStandardForm) {
  MakeReport();
  QPointer<TRpStandardPreview> shown;
  int checks = 0;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    TRpPrinter* printer = patients->report->ReportPrinter();
    auto* preview = printer != nullptr ? dynamic_cast<TRpStandardPreview*>(printer->PreviewForm()) : nullptr;
    if (preview == nullptr || !preview->Action("FindButton")->isEnabled()) return;
    timer.stop();
    shown = preview;
    ++checks;
    preview->setWindowState(Qt::WindowNoState);
    preview->resize(900, 700);
    QCoreApplication::processEvents();
    const Integer pages = printer->PageCount();
    EXPECT_GE(pages, 2);
    EXPECT_EQ(preview->windowTitle(), QString::fromUtf8("Report Preview : 환자 명단"));
    EXPECT_EQ(preview->StatusText(3), Ansi("환자 명단"));
    EXPECT_EQ(preview->StatusText(2), "Page 1 of " + std::to_string(pages));
    EXPECT_EQ(preview->PreviewReport(), patients->report.get());
    EXPECT_TRUE(preview->Action("ZoomFit")->isChecked());
    EXPECT_EQ(preview->ThumbGrid()->rowCount(), static_cast<int>(pages));
    preview->ZoomToFitClick();
    test::SaveScreenshot(*preview, "fit");
    preview->Zoommenu()->findChild<QAction*>("N150")->trigger();
    EXPECT_EQ(preview->RpPreview()->Zoom(), 150);
    preview->Action("nextPage")->trigger();
    EXPECT_EQ(preview->StatusText(2), "Page 2 of " + std::to_string(pages));
    test::SaveScreenshot(*preview, "150");
    EXPECT_EQ(events.seen, std::vector<TStandPrevEventType>{TStandPrevEventType::spOpen});
    for (int i = 0; i < 2; ++i) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(preview->RpPreview(), &escape);
    }
  });
  timer.start();
  patients->report->PreviewAndWait();
  timer.stop();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(events.seen,
            (std::vector<TStandPrevEventType>{TStandPrevEventType::spOpen, TStandPrevEventType::spClose}));
  EXPECT_EQ(patients->report->ReportPrinter(), nullptr);
  FlushDeletes();
  EXPECT_EQ(shown, nullptr);
}

// The search finds each office on the pages the printed file has it on; printing from the preview
// is the report printing itself.
TEST_F(StandardPreviewDemo, TheSearchFindsTheOfficesOnThePagesTheyArePrintedOn) {
  MakeReport();
  test::TPdfDevice file;
  patients->report->SetPrinterDevice(&file.device);
  PreviewFromStore();
  TRpPrinter* printer = form->RpPrinter();
  form->Action("Print")->trigger();
  ASSERT_TRUE(std::filesystem::exists(file.pdf));
  EXPECT_EQ(form->RpPrinter(), printer);
  EXPECT_EQ(form->RpPreview()->RpPrinter(), printer);
  const std::map<std::string, std::set<int>> printed = WordPages(file.pdf);
  ASSERT_EQ(static_cast<Integer>(printed.at("환자목록").size()), printer->PageCount());
  bool screenshot = true;
  for (const char* word : {"경기성남지사", "근로복지공단", "부산해운대지사", "서울강남지사", "서울서초지사",
                           "환자목록", "total=8", "page-2"}) {
    SCOPED_TRACE(word);
    std::vector<std::string> expected;
    for (int page : printed.at(word)) expected.push_back("Page " + std::to_string(page));
    EXPECT_EQ(Search(Ansi(word), screenshot), expected);
    screenshot = false;
  }
  // The first hit shown, a word of no page refused.
  form->SearchResultBox()->setCurrentRow(0);
  form->SearchResultBoxClick();
  EXPECT_EQ(form->RpPreview()->PageNumber(), 2);
  EXPECT_EQ(Search(Ansi("대구수성지사")), std::vector<std::string>{"No matching text"});
  EXPECT_FALSE(form->SearchResultBox()->isEnabled());
  test::SaveScreenshot(*form, "results");
  EXPECT_EQ(events.seen,
            (std::vector<TStandPrevEventType>{TStandPrevEventType::spOpen, TStandPrevEventType::spPrint}));
}

// Saving through an export filter of the library: the report runs again into the filter. A file
// that cannot be made, or an export that fails at its end, is named in a message and leaves no
// file behind; a handler that takes the command over stops it.
TEST_F(StandardPreviewDemo, AnExportGoesThroughTheFilterLibrary) {
  MakeReport();
  PreviewFromStore();
  TRpExportFilterLibrary& library = *RpExportFilterLibrary();
  bool failAtEnd = false;
  auto entry = std::make_unique<TRpExportFilterEntry>();
  entry->FilterClass = [&failAtEnd](const String& fileName) {
    return std::make_unique<TTextFilter>(fileName, failAtEnd);
  };
  entry->Description = "Text lines";
  entry->Extension = "txt";
  library.Filters.push_back(std::move(entry));
  struct TRemove {
    TRpExportFilterLibrary& library;
    ~TRemove() { library.Filters.pop_back(); }
  } remove{library};

  const std::filesystem::path folder = test::ArtifactPath("d").replace_extension();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto save = [&](const std::filesystem::path& target, const String& box) {
    test::TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.nameFilters().size(), 3);
      EXPECT_EQ(dialog.nameFilters().at(2), "Text lines (*.txt)");
      dialog.selectFile(QString::fromStdString(target.string()));
      return mrOk;
    });
    if (!box.empty()) script.OnBox(box, mrOk);
    form->SaveClick();
  };

  save(folder / "list.txt", {});
  QFile written(QString::fromStdString((folder / "list.txt").string()));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const std::string lines = written.readAll().toStdString();
  EXPECT_NE(lines.find(Ansi("서울서초지사")), std::string::npos);
  EXPECT_NE(lines.find("total=8"), std::string::npos);
  EXPECT_TRUE(patients->report->Idle());

  // A folder that is a file: the filter cannot make its file.
  { std::ofstream(folder / "plain") << "x"; }
  const std::filesystem::path inside = folder / "plain" / "list.txt";
  save(inside, Format(SRpSaveFailed, {String(inside.string()), "cannot create " + inside.string()}));
  EXPECT_FALSE(std::filesystem::exists(inside));
  // The export fails at its end: the half file goes.
  failAtEnd = true;
  save(folder / "half.txt", Format(SRpSaveFailed, {String((folder / "half.txt").string()),
                                                   String("no space left on the device")}));
  EXPECT_FALSE(std::filesystem::exists(folder / "half.txt"));
  EXPECT_TRUE(patients->report->Idle());
  failAtEnd = false;

  // Taken over by the report's handler: no dialog at all.
  events.veto = {TStandPrevEventType::spSave};
  {
    test::TModalScript script;
    form->SaveClick();
    EXPECT_TRUE(script.Shown().empty());
  }
}

// The print setup's choices reach the report and the printed job: two copies of page 2 only, on a
// queue of the print server, chosen by its name: a queue added in front of it between the print
// setup and the print does not take the job.
TEST_F(StandardPreviewDemo, ThePrintSetupChoicesReachThePrintedJob) {
  HALVOY_REQUIRE_CUPS();
  // The queue added sorts just before the chosen one; other test programs' queues stay put.
  const test::TQueueListLock still;
  MakeReport();
  test::TTestQueue queue("preview");
  TQtRpPrinter device;
  ASSERT_TRUE(test::SelectQueue(device, queue));
  patients->report->SetPrinterDevice(&device);
  PreviewFromStore();
  const Integer pages = form->RpPrinter()->PageCount();
  {
    test::TModalScript script;
    script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
      auto* copies = dialog.findChild<QSpinBox*>("copies");
      auto* from = dialog.findChild<QSpinBox*>("from");
      auto* to = dialog.findChild<QSpinBox*>("to");
      EXPECT_TRUE(copies != nullptr && from != nullptr && to != nullptr);
      if (copies == nullptr || from == nullptr || to == nullptr) return mrCancel;
      // A finished run offers its pages as the range.
      EXPECT_EQ(from->value(), 1);
      EXPECT_EQ(to->value(), static_cast<int>(pages));
      // Shown first: showing fills the boxes from the printer again.
      dialog.show();
      QCoreApplication::processEvents();
      copies->setValue(2);
      from->setValue(2);
      to->setValue(2);
      // Collated: the dialog starts without.
      auto* collate = dialog.findChild<QCheckBox*>("collate");
      EXPECT_TRUE(collate != nullptr);
      if (collate == nullptr) return mrCancel;
      EXPECT_FALSE(collate->isChecked());
      collate->setChecked(true);
      // The range and the copies are on the dialog's options part: open it for the picture.
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text().startsWith("&Options")) button->click();
      QCoreApplication::processEvents();
      test::SaveScreenshot(dialog, "setup");
      dialog.accept();
      return mrOk;
    });
    form->Action("PrintSetup")->trigger();
  }
  const TRpPrinterSettings& settings = patients->report->PrinterSettings();
  EXPECT_EQ(settings.Copies, 2);
  EXPECT_EQ(settings.FirstPage, 2);
  EXPECT_EQ(settings.LastPage, 2);
  EXPECT_EQ(form->RpPrinter()->FirstPage(), 2);
  EXPECT_EQ(form->RpPrinter()->LastPage(), 2);
  EXPECT_EQ(settings.PrinterName, queue.Name());
  const test::TTestQueue front("previes");
  form->Action("Print")->trigger();
  const std::vector<std::string> jobs = queue.AwaitJobFiles(1);
  EXPECT_TRUE(front.JobFiles().empty());
  ASSERT_EQ(jobs.size(), 1u);
  const std::vector<test::TWord> words = test::PdfWords(jobs[0]);
  std::set<std::string> numbers;
  for (const test::TWord& word : words)
    if (word.text.rfind("page-", 0) == 0) numbers.insert(word.text);
  EXPECT_EQ(numbers, std::set<std::string>{"page-2"});
  // The file holds page 2 once; the two copies are the job's, asked of the printing system.
  EXPECT_EQ(std::max_element(words.begin(), words.end(),
                             [](const auto& a, const auto& b) { return a.page < b.page; })
                ->page,
            1);
  EXPECT_EQ(device.Printer().copyCount(), 2);
  EXPECT_TRUE(device.Printer().collateCopies());
  // The printer's own settings hold the choices too, so that applying them keeps what was chosen.
  const TRpPrinterSettings& chosen = patients->report->LastDialogSettings();
  const TPrinterSettings& printerSettings = form->RpPrinter()->Settings();
  EXPECT_EQ(chosen.Collate, 1);
  EXPECT_EQ(settings.Collate, 1);
  EXPECT_EQ(printerSettings.Collate(), chosen.Collate);
  EXPECT_EQ(printerSettings.ColorOption(), chosen.ColorOption);
  EXPECT_EQ(printerSettings.PrintQuality(), chosen.PrintQuality);
  // Each call names the form it came from.
  EXPECT_EQ(events.senders, std::vector<QObject*>(3, form.data()));
  EXPECT_EQ(events.seen,
            (std::vector<TStandPrevEventType>{TStandPrevEventType::spOpen, TStandPrevEventType::spPrintSetup,
                                              TStandPrevEventType::spPrint}));
}

// A preview closed while its report still runs stays open until the run is cancelled; then it
// closes, and nothing of the run is left.
TEST_F(StandardPreviewDemo, APreviewClosedWhileTheReportRunsWaitsForTheCancel) {
  MakeReport(
      "SELECT p.cno, p.patient, p.uname, p.address AS memo, g AS fee FROM patient p, generate_series(1, 40) "
      "g "
      "WHERE p.cno BETWEEN '0000001' AND '0000008' ORDER BY p.uname, p.cno, g");
  struct TCloseEarly {
    TCustomBandReport& report;
    QPointer<TRpStandardPreview> form;
    int details = 0;
    bool stillShown = false;
    void After(TRpCustomBand*, bool) {
      if (++details != 30) return;
      form = dynamic_cast<TRpStandardPreview*>(report.ReportPrinter()->PreviewForm());
      if (form == nullptr) return;
      form->close();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form->RpPreview(), &escape);
      FlushDeletes();
      stillShown = form != nullptr && form->isVisible();
      form->CancelButtonClick();
    }
  } early{.report = *patients->report};
  patients->detail->AfterPrint = MakeMethod<&TCloseEarly::After>(&early);
  patients->report->PreviewAndWait();
  ASSERT_NE(early.form, nullptr);
  EXPECT_TRUE(early.stillShown);
  EXPECT_TRUE(patients->report->Idle());
  EXPECT_EQ(early.details, 30);
  // The cancelled run's printer went; the form stays usable without it and closes.
  EXPECT_EQ(patients->report->ReportPrinter(), nullptr);
  EXPECT_EQ(early.form->RpPrinter(), nullptr);
  early.form->Action("nextPage")->trigger();
  early.form->ZoomToWidthClick();
  early.form->close();
  FlushDeletes();
  EXPECT_EQ(early.form, nullptr);
  // The report went with its printer: closing the form is no longer the report's business.
  EXPECT_EQ(events.seen,
            (std::vector<TStandPrevEventType>{TStandPrevEventType::spOpen, TStandPrevEventType::spCancel}));
}

// The same with the report on a thread of its own: the form refuses to close while the thread
// produces pages, the cancel stops the thread, and closing then frees the printer; no thread is
// left behind.
TEST_F(StandardPreviewDemo, ABackgroundRunIsCancelledBeforeItsPreviewCloses) {
  MakeReport(
      "SELECT p.cno, p.patient, p.uname, p.address AS memo, g AS fee FROM patient p, generate_series(1, 400) "
      "g "
      "WHERE p.cno BETWEEN '0000001' AND '0000008' ORDER BY p.uname, p.cno, g");
  TBandReport& report = *patients->report;
  report.SetCreateInBGThread(true);
  // The run holds at its 200th detail until the cancel, so the close below always meets a busy
  // run however the two threads are scheduled.
  struct TGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> details = 0;
    void After(TRpCustomBand*, bool) {
      if (++details != 200) return;
      std::unique_lock<std::mutex> lock(mutex);
      // Bounded, so a fault here fails the checks below instead of hanging the run.
      opened.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
    }
    void Open() {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
      }
      opened.notify_all();
    }
  } gate;
  patients->detail->AfterPrint = MakeMethod<&TGate::After>(&gate);
  struct TOpenAtEnd {
    TGate& gate;
    ~TOpenAtEnd() { gate.Open(); }
  } openAtEnd{gate};
  report.PreviewAndWait();
  ASSERT_NE(report.ReportPrinter(), nullptr);
  QPointer<TRpStandardPreview> shown =
      dynamic_cast<TRpStandardPreview*>(report.ReportPrinter()->PreviewForm());
  ASSERT_NE(shown, nullptr);
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return gate.details >= 200; }));
  EXPECT_GE(report.ReportPrinter()->PageCount(), 2);
  EXPECT_FALSE(report.Idle());
  shown->close();
  FlushDeletes();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  shown->CancelButtonClick();
  gate.Open();
  ASSERT_TRUE(waitFor([&] { return report.Idle(); }));
  report.WaitForBackgroundRun();
  FlushDeletes();
  // The cancelled run's pages stay with the preview until it closes.
  ASSERT_NE(report.ReportPrinter(), nullptr);
  EXPECT_EQ(shown->RpPrinter(), report.ReportPrinter());
  shown->close();
  FlushDeletes();
  EXPECT_EQ(shown, nullptr);
  EXPECT_EQ(report.ReportPrinter(), nullptr);
}

// A long print shows the progress form in steps of five; its button cancels the run, and no file
// and no form is left.
TEST_F(StandardPreviewDemo, TheProgressFormOfALongPrintCancelsIt) {
  MakeReport(
      "SELECT p.cno, p.patient, p.uname, p.address AS memo, g AS fee FROM patient p, generate_series(1, 60) "
      "g "
      "WHERE p.cno BETWEEN '0000001' AND '0000008' ORDER BY p.uname, p.cno, g");
  patients->report->SetShowProgress(true);
  test::TPdfDevice file;
  patients->report->SetPrinterDevice(&file.device);
  struct TWatch {
    int details = 0;
    std::set<int> gauges;
    QPointer<TRpProgressForm> form;
    void After(TRpCustomBand*, bool) {
      ++details;
      QCoreApplication::processEvents();
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = dynamic_cast<TRpProgressForm*>(widget)) form = progress;
      if (form == nullptr) return;
      gauges.insert(form->Gauge()->value());
      if (details == 240) form->CancelButton()->click();
    }
  } watch;
  patients->detail->AfterPrint = MakeMethod<&TWatch::After>(&watch);
  patients->report->PrintToPrinter();
  EXPECT_LT(watch.details, 300);
  EXPECT_FALSE(std::filesystem::exists(file.pdf));
  EXPECT_TRUE(patients->report->Idle());
  FlushDeletes();
  EXPECT_EQ(watch.form, nullptr);
  // Steps seen on the way, each a multiple of five, before the half of 480 details.
  EXPECT_GE(watch.gauges.size(), 3u);
  for (int gauge : watch.gauges) EXPECT_EQ(gauge % 5, 0) << gauge;
  EXPECT_LE(*watch.gauges.rbegin(), 50);
}

}  // namespace
}  // namespace halvoy
