// The print command on the test bed's print server: copies and pages as jobs, the questions
// before printing, the printer choice, and a printer that fails during the run. The jobs' PDF
// pages are read back with poppler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/printing/CertificatePrinting.h"
#include "app/certificate/printing/PrintCount.h"
#include "app/foundation/printers/PrinterSelection.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/printing/PrintingTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/PassedPrinterBackend.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

constexpr int kPdfDpi = 600;
const String kDone = Utf8ToAnsi("서식 출력을 마쳤습니다.");

// The main window's placement at the bed's resolution: the paper table's A4 over the page's
// 564 by 829 units, no margins of the clinic's (the printer adds the half inch to the sheet).
TPrintPlacement Placement() { return {kPdfDpi * 7.267716535 / 564, kPdfDpi * 10.69291339 / 829, 0, 0}; }

// The main window as the print command sees it: a page built from a layout text, one word in
// each text field, and a log of what the command asked of the window.
class TPrintBed : public IPrintWindow {
 public:
  explicit TPrintBed(const std::string& layout) {
    panel_.resize(564, 1660);
    page_ = std::make_unique<TCertificatePage>(panel_, TClinicTexts{}, EncodeDate(2024, 3, 5));
    page_->BuildPage(ReadLayoutText(layout));
    words = FillWords(*page_, "W");
  }
  const TPageLayout& Layout() const { return page_->Layout(); }

  Integer PrintCount() const override { return count; }
  void SetPrintCount(Integer value) override {
    count = value;
    log.push_back("count " + std::to_string(value));
  }
  bool PrintFirstPageOnly() const override { return firstPageOnly; }
  bool SaveWithChecks() override {
    log.push_back("save");
    return saves;
  }
  void ApplyActualSize() override { log.push_back("view 100"); }
  void ApplySelectedViewRate() override { log.push_back("view box"); }
  bool TwoPage() const override { return page_->TwoPage(); }
  void PrintPage(Integer pageIndex) override {
    log.push_back("page " + std::to_string(pageIndex));
    if (beforePage) beforePage(pageIndex);
    CertificatePrinter().PrintPage(*page_, Placement(), pageIndex);
  }
  QWidget* Window() override { return &panel_; }

  Integer count = 1;
  bool firstPageOnly = false;
  bool saves = true;
  std::function<void(Integer)> beforePage;
  std::vector<std::string> log;
  // The text fields with the word each holds.
  std::vector<std::pair<TDIDOSAttribute, std::string>> words;

 private:
  QWidget panel_;
  std::unique_ptr<TCertificatePage> page_;
};

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HospitalInfo() = THospitalInfo{};
    HospitalInfo().AskPrintCount = false;
    CertificatePrinter().SetResolution(kPdfDpi);
  }
  void TearDown() override {
    HospitalInfo() = THospitalInfo{};
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass stayed";
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  }
};

bool Holds(const std::vector<TWord>& words, const std::string& word) {
  return FindWord(words, word) != nullptr;
}

// A one-page template with 3 copies gives three jobs; a two-page one with 2 copies four, page 1,
// page 2, page 1, page 2; with "A4 첫장만 출력하기" only the first pages. Every job is one page.
TEST_F(PrintingTest, EveryCopysPagesAreJobsOfTheirOwn) {
  HALVOY_REQUIRE_CUPS();
  struct Case {
    const char* file;
    int copies;
    bool firstOnly;
    std::vector<int> pages;  // the page each job holds, 0 or 1
  };
  const std::vector<Case> cases = {{"jindan.did", 3, false, {0, 0, 0}},
                                   {"sogyeon.did", 2, false, {0, 1, 0, 1}},
                                   {"sogyeon.did", 2, true, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " x" + std::to_string(c.copies));
    const TTestQueue queue("copies");
    HospitalInfo().PrinterName = queue.Name();
    TPrintBed bed(SampleLayout(c.file));
    bed.count = c.copies;
    bed.firstPageOnly = c.firstOnly;
    TModalScript script;
    script.OnBox(kDone, mrOk);
    RunPrintCommand(bed);
    EXPECT_EQ(bed.log.front(), "view 100");
    EXPECT_EQ(bed.log[bed.log.size() - 2], "view box");
    EXPECT_EQ(bed.log.back(), "count " + std::to_string(c.copies));
    const std::vector<std::string> jobs = queue.AwaitJobFiles(c.pages.size());
    ASSERT_EQ(jobs.size(), c.pages.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      SCOPED_TRACE("job " + std::to_string(j + 1));
      EXPECT_EQ(PdfPageCount(jobs[j]), 1);
      const std::vector<TWord> words = PdfWords(jobs[j]);
      for (const auto& [a, word] : bed.words) {
        const bool second = a.Top + a.Height > FirstPageBottom;
        EXPECT_EQ(Holds(words, word), second == (c.pages[j] == 1)) << word;
      }
    }
  }
}

// The text without its blanks.
std::string Unspaced(std::string text) {
  std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  return text;
}

// A printed page's text line by line as it stands on the sheet, left to right, joined without
// blanks: a caption is read where its letters print, not in the order they were drawn, and
// poppler's reading order would take one spaced over wide gaps ("진   단   서") for columns.
std::string PrintedText(const std::string& pdf) {
  std::string text;
  if (!CommandOutput("pdftotext -layout -enc UTF-8 " + ShellQuote(pdf) + " -", text))
    ADD_FAILURE() << "pdftotext " << pdf;
  return Unspaced(text);
}

// The demo's forms printed as a clinic prints them: every caption of the form (labels, title,
// the marks' captions) stands on the printed page that holds it, and the diagnosis certificate
// has every label of the paper form. The pages are kept to be looked at.
TEST_F(PrintingTest, DemoFormsPrintEveryLabel) {
  HALVOY_REQUIRE_CUPS();
  const std::vector<std::string> diagnosisLabels = {
      "진단서",      "등록번호",      "연번호",    "환자의 성명",   "주민등록번호", "주소",   "병명",
      "임상적 추정", "최종 진단",     "질병분류",  "기호",          "발병일",       "진단일", "치료 내용 및",
      "향후 치료에", "대한 소견",     "입원·외래", "용도",          "비고",         "발행일", "의료기관 명칭",
      "전화",        "의사 면허번호", "성명",      "(서명 또는 인)"};
  for (const std::string file : {"jindan", "eysc", "sogyeon", "admcert"}) {
    SCOPED_TRACE(file);
    const TTestQueue queue("form-" + file);
    HospitalInfo().PrinterName = queue.Name();
    TPrintBed bed(DemoTemplate(file + ".did"));
    TModalScript script;
    script.OnBox(kDone, mrOk);
    RunPrintCommand(bed);
    const std::vector<std::string> jobs = queue.AwaitJobFiles(bed.TwoPage() ? 2 : 1);
    ASSERT_EQ(jobs.size(), bed.TwoPage() ? 2u : 1u);
    std::vector<std::string> pages;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      pages.push_back(PrintedText(jobs[j]));
      const std::string pdf = ArtifactPath("pdf", file + "-" + std::to_string(j + 1)).string();
      std::filesystem::copy_file(jobs[j], pdf, std::filesystem::copy_options::overwrite_existing);
      RunCommand("pdftoppm -png -r 60 " + ShellQuote(pdf) + " " +
                 ShellQuote(std::filesystem::path(pdf).replace_extension().string()));
    }
    int captions = 0;
    for (const TLayoutField& field : bed.Layout().Fields) {
      const TDIDOSAttribute& a = field.Attribute;
      if ((a.Kind != 28 && a.Kind != 29 && a.Kind != 30) || field.Items.empty()) continue;
      const std::string caption = Unspaced(AnsiToUtf8(field.Items.front()));
      const std::size_t page = a.Top + a.Height > FirstPageBottom ? 1 : 0;
      ASSERT_LT(page, pages.size());
      EXPECT_NE(pages[page].find(caption), std::string::npos) << caption << " on page " << page + 1;
      ++captions;
    }
    EXPECT_GE(captions, 20);
    if (file == "jindan") {
      for (const std::string& label : diagnosisLabels)
        EXPECT_NE(pages[0].find(Unspaced(label)), std::string::npos) << label;
    }
  }
}

// The words of a printed B1 stand where the page model and the placement put them.
TEST_F(PrintingTest, PrintedWordsStandWhereTheModelPutsThem) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("b1");
  HospitalInfo().PrinterName = queue.Name();
  TPrintBed bed(SampleLayout("jindan.did"));
  ASSERT_GE(bed.words.size(), 5u);
  TModalScript script;
  script.OnBox(kDone, mrOk);
  RunPrintCommand(bed);
  const std::vector<std::string> jobs = queue.AwaitJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string pdf = KeepJobAsArtifact(jobs[0]);
  const std::vector<TWord> words = PdfWords(pdf);
  const TPrintPlacement placement = Placement();
  const auto points = [](int device) { return device * 72.0 / kPdfDpi; };
  for (const auto& [a, word] : bed.words) {
    SCOPED_TRACE(word);
    const TWord* w = FindWord(words, word);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->page, 1);
    // The page's corner half an inch in from the sheet's.
    EXPECT_NEAR(w->xMin, points(placement.X(a.Left + 3) + kPdfDpi / 2), 1.0);
    EXPECT_NEAR(w->yMin, points(placement.Y(a.Top + 3) + kPdfDpi / 2), a.FontSize * 0.35);
  }
}

// Each question the clinic asks for can end the command: nothing is printed, the view is never
// switched.
TEST_F(PrintingTest, ACancelledQuestionEndsTheCommandBeforeTheView) {
  struct Case {
    const char* name;
    std::function<void(TPrintBed&, TModalScript&)> arrange;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"print question",
       [](TPrintBed&, TModalScript& script) {
         HospitalInfo().AskBeforePrint = true;
         script.OnBox(Utf8ToAnsi("출력하시겠습니까?"), mrNo);
       },
       {}},
      {"copies",
       [](TPrintBed&, TModalScript& script) {
         HospitalInfo().AskPrintCount = true;
         script.OnDialog<TfmPrintCount>(mrCancel);
       },
       {}},
      {"save",
       [](TPrintBed& bed, TModalScript&) {
         HospitalInfo().AutoSaveOnPrint = true;
         bed.saves = false;
       },
       {"save"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HospitalInfo() = THospitalInfo{};
    HospitalInfo().PrinterName = "no-such-printer";
    TPrintBed bed(SampleLayout("jindan.did"));
    bed.count = 3;
    TModalScript script;
    c.arrange(bed, script);
    RunPrintCommand(bed);
    EXPECT_EQ(bed.log, c.log);
    EXPECT_EQ(bed.count, 3);
  }
}

// The copies dialog shows the window's number; the one chosen there is printed and written back.
TEST_F(PrintingTest, CopiesDialogTakesTheWindowsNumber) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("count");
  HospitalInfo().PrinterName = queue.Name();
  HospitalInfo().AskPrintCount = true;
  TPrintBed bed(SampleLayout("jindan.did"));
  bed.count = 3;
  TModalScript script;
  script.OnDialog<TfmPrintCount>([](TfmPrintCount& dialog) {
    EXPECT_EQ(dialog.SEditPrintCount()->value(), 3);
    EXPECT_EQ(dialog.SEditPrintCount()->maximum(), 20);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "출력매수선택");
    EXPECT_TRUE(dialog.BtnOK()->hasFocus() || QApplication::focusWidget() == nullptr);
    SaveScreenshot(dialog, "fmPrintCount");
    dialog.SEditPrintCount()->setValue(2);
    dialog.BtnOK()->click();
    return mrNone;
  });
  script.OnBox(kDone, mrOk);
  RunPrintCommand(bed);
  EXPECT_EQ(bed.count, 2);
  EXPECT_EQ(queue.AwaitJobFiles(2).size(), 2u);
}

// The print service's list as other users add queues in front of it after the first listing: one
// queue, or one more at every listing after it.
class TGrowingPrinterList : public TPassedPrinterBackend {
 public:
  TGrowingPrinterList(std::shared_ptr<IPrinterBackend> real, bool everyListing)
      : TPassedPrinterBackend(std::move(real)), every_listing_(everyListing) {}
  TPrinterReply GetPrinters(std::vector<String>& names) override {
    const TPrinterReply reply = TPassedPrinterBackend::GetPrinters(names);
    const int added = every_listing_ ? listings_ : std::min(listings_, 1);
    for (int i = 0; i < added; ++i) names.insert(names.begin(), "0-added-meanwhile-" + std::to_string(i));
    ++listings_;
    return reply;
  }

 private:
  bool every_listing_;
  int listings_ = 0;
};

// Queues added between the printer's lookup and the print move the positions in the list, between
// any two listings; the certificate still goes to the chosen printer (it used to print nothing,
// without a word).
TEST_F(PrintingTest, AQueueAddedMeanwhileDoesNotLoseThePrint) {
  HALVOY_REQUIRE_CUPS();
  for (const bool everyListing : {false, true}) {
    SCOPED_TRACE(everyListing ? "a queue added at every listing" : "one queue added");
    const TTestQueue queue("moved");
    HospitalInfo().PrinterName = queue.Name();
    TPrintBed bed(SampleLayout("jindan.did"));
    const std::shared_ptr<IPrinterBackend> real = PrinterBackend();
    SetPrinterBackend(std::make_shared<TGrowingPrinterList>(real, everyListing));
    TModalScript script;
    script.OnBox(kDone, mrOk);
    RunPrintCommand(bed);
    SetPrinterBackend(real);
    EXPECT_EQ(queue.AwaitJobFiles(1).size(), 1u);
  }
}

// The print service's list and states as the chosen queue is taken off the server at the n-th
// request after the printer's lookup (listings and state queries counted together).
class TVanishingPrinter : public TPassedPrinterBackend {
 public:
  TVanishingPrinter(std::shared_ptr<IPrinterBackend> real, TTestQueue& queue, int removeAt)
      : TPassedPrinterBackend(std::move(real)), queue_(queue), remove_at_(removeAt) {}
  TPrinterReply GetPrinters(std::vector<String>& names) override {
    Request();
    return TPassedPrinterBackend::GetPrinters(names);
  }
  TPrinterReply GetPrinterStatus(const String& name, TPrinterStatus& status) override {
    Request();
    return TPassedPrinterBackend::GetPrinterStatus(name, status);
  }

 private:
  void Request() {
    if (requests_++ == remove_at_) queue_.Remove();
  }
  TTestQueue& queue_;
  int remove_at_;
  int requests_ = 0;
};

// The chosen printer taken off the server after it was looked up, before the page goes out: the
// command ends with the printer's error, prints nothing anywhere (it used to end without a word
// when the printer was gone by the name's second lookup) and puts the view and the cursor back.
TEST_F(PrintingTest, APrinterRemovedAfterItsLookupEndsWithAnError) {
  HALVOY_REQUIRE_CUPS();
  struct Case {
    int removeAt;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {1, {"view 100", "view box"}},            // by the name's lookup in the list
      {2, {"view 100", "page 0", "view box"}},  // by the page's printer state query
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("removed at request " + std::to_string(c.removeAt));
    TTestQueue queue("gone");
    HospitalInfo().PrinterName = queue.Name();
    TPrintBed bed(SampleLayout("jindan.did"));
    const std::shared_ptr<IPrinterBackend> real = PrinterBackend();
    SetPrinterBackend(std::make_shared<TVanishingPrinter>(real, queue, c.removeAt));
    TModalScript script;
    EXPECT_THROW(RunPrintCommand(bed), EPrinter);
    SetPrinterBackend(real);
    EXPECT_EQ(bed.log, c.log);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// Without a printer (none named, or the question about a missing one cancelled) nothing is
// printed, not on the default printer either; the view and the cursor come back.
TEST_F(PrintingTest, NoPrinterPrintsNothing) {
  HALVOY_REQUIRE_CUPS();
  for (const char* name : {"", "  ", "no-such-printer-rg"}) {
    SCOPED_TRACE(std::string("name '") + name + "'");
    HospitalInfo().PrinterName = name;
    TPrintBed bed(SampleLayout("jindan.did"));
    TModalScript script;
    if (*name == 'n') script.OnDialog<TfmPrinterSelection>(mrCancel);
    RunPrintCommand(bed);
    EXPECT_EQ(bed.log, (std::vector<std::string>{"view 100", "view box"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// A printer that stops taking jobs during the run: the error ends the command and reaches the
// caller, with the view and the cursor put back and no notice; the jobs before it were printed.
TEST_F(PrintingTest, PrinterFailingDuringTheRunPutsTheViewBack) {
  HALVOY_REQUIRE_CUPS();
  struct Case {
    const char* name;
    std::function<void(TTestQueue&)> fail;
  };
  const std::vector<Case> cases = {
      {"refusing jobs", [](TTestQueue& q) { RunCommand("cupsreject " + ShellQuote(q.Name())); }},
      {"removed", [](TTestQueue& q) { q.Remove(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestQueue queue("fail");
    HospitalInfo().PrinterName = queue.Name();
    TPrintBed bed(SampleLayout("sogyeon.did"));
    // The first page's job is written out before the printer fails: taking a queue off the server
    // cancels the jobs it still holds.
    bed.beforePage = [&](Integer page) {
      if (page != 1) return;
      EXPECT_EQ(queue.AwaitJobFiles(1).size(), 1u);
      c.fail(queue);
    };
    TModalScript script;
    EXPECT_THROW(RunPrintCommand(bed), EPrinter);
    EXPECT_EQ(bed.log, (std::vector<std::string>{"view 100", "page 0", "page 1", "view box"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(queue.AwaitJobFiles(1).size(), 1u);
  }
}

// A printer that is not installed is asked for; the chosen one prints and is stored for the
// workstation.
TEST_F(PrintingTest, DemoChosenPrinterIsStoredForTheWorkstation) {
  HALVOY_REQUIRE_CUPS();
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope;
  TObserver observer;
  const std::string workstation = "RG" + std::to_string(getpid());
  SetWorkstationID(workstation);
  FreeOptionCache();
  const TTestQueue queue("chosen");
  HospitalInfo().PrinterName = "no-such-printer-rg";
  TPrintBed bed(SampleLayout("jindan.did"));
  TModalScript script;
  script.OnDialog<TfmPrinterSelection>([&](TfmPrinterSelection& dialog) {
    QTableWidget& grid = *dialog.GridPrinter();
    for (int row = 0; row < grid.rowCount(); ++row) {
      if (grid.item(row, 0)->text().toStdString() == queue.Name()) grid.selectRow(row);
    }
    return mrOk;
  });
  script.OnBox(kDone, mrOk);
  RunPrintCommand(bed);
  EXPECT_EQ(HospitalInfo().PrinterName, queue.Name());
  EXPECT_EQ(queue.AwaitJobFiles(1).size(), 1u);
  FreeOptionCache();
  const std::string where =
      " from dba.foption where setuproom = 'ZEZORA' and setupuser = '" + workstation + "'";
  EXPECT_EQ(observer.Value("select setupvalue" + where + " and setupsect = 'ZEPRA PRINTER NAME'"),
            queue.Name());
  observer.Execute("delete" + where);
  SetWorkstationID(String());
}

}  // namespace
}  // namespace halvoy::test
