// Pages printed through QPrinter on a queue of the test bed's print server come out as the job's
// file, checked with poppler; the failures on the way to the queue are raised, not passed over.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/ui/CupsPrinterBackend.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/FakePrinterBackend.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::FindWord;
using test::RunCommand;
using test::ShellQuote;
using test::TTestQueue;
using test::TWord;

// The test's artifact file under the given ending ("-1.png", ".pdf"; "" for pdftoppm's prefix).
std::string Artifact(const std::string& ending) {
  return test::ArtifactPath("pdf").replace_extension().string() + ending;
}

double Points(double mm) { return mm * 72.0 / 25.4; }

// A chosen printer in a listing: found by its name in any letter case, with its position there
// and the listing's spelling; one the listing lacks is found nowhere, and for a print it is the
// printer's error. A name that only begins like a listed one is not that printer.
TEST(PrinterJobTest, AChosenPrinterIsLookedUpByNameInOneListing) {
  const std::vector<String> listing = {"added", "Office", "Office-2"};
  const struct {
    const char* name;
    Integer index;
    const char* listed;
  } cases[] = {{"Office", 1, "Office"}, {"OFFICE-2", 2, "Office-2"}, {"offic", -1, ""}, {"", -1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TListedPrinter found = FindListedPrinter(listing, c.name);
    EXPECT_EQ(found.index, c.index);
    EXPECT_EQ(found.name, c.listed);
    if (c.index >= 0) {
      EXPECT_EQ(InstalledPrinter(listing, c.name).name, c.listed);
      continue;
    }
    try {
      InstalledPrinter(listing, c.name);
      ADD_FAILURE() << "no error";
    } catch (const EPrinter& e) {
      EXPECT_EQ(e.Message(), "Printer \"" + String(c.name) + "\" is no longer installed");
    }
  }
}

TEST(PrinterJobTest, PagesThroughTheQueueComeOutAsOneJobOfPdfPages) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("pages");
  TCupsPrinterBackend backend;
  QPrinter printer(QPrinter::HighResolution);
  SelectPrinter(printer, queue.Name(), backend);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setFullPage(true);
  printer.setDocName(ToQString(Utf8ToAnsi("진단서")));
  QPainter painter;
  BeginPrinterDocument(painter, printer);
  const double dpm = printer.resolution() / 25.4;  // device pixels per millimetre
  const auto at = [&](double mmX, double mmY, double mmW, double mmH) {
    return QRectF(mmX * dpm, mmY * dpm, mmW * dpm, mmH * dpm);
  };
  QFont font("NanumGothic");
  font.setPointSize(14);
  painter.setFont(font);
  painter.setPen(QPen(Qt::black, 0.3 * dpm));
  painter.drawRect(at(15, 15, 180, 267));
  painter.drawText(at(20, 30, 150, 10), Qt::AlignLeft | Qt::AlignTop, ToQString(Utf8ToAnsi("증명서")));
  painter.drawText(at(20, 60, 150, 10), Qt::AlignLeft | Qt::AlignTop, ToQString(Utf8ToAnsi("발급")));
  painter.drawText(at(120, 250, 70, 10), Qt::AlignLeft | Qt::AlignTop, "Halvoy-page-1");
  printer.newPage();
  painter.setFont(font);
  painter.drawText(at(50, 100, 100, 10), Qt::AlignLeft | Qt::AlignTop, "Halvoy-page-2");
  EndPrinterDocument(painter);

  const std::vector<std::string> files = queue.AwaitJobFiles(1);
  ASSERT_EQ(files.size(), 1u) << "the queue wrote no job file";
  const std::string pdf = Artifact(".pdf");
  std::filesystem::copy_file(files[0], pdf, std::filesystem::copy_options::overwrite_existing);
  RunCommand("pdftoppm -png -r 60 " + ShellQuote(pdf) + " " + ShellQuote(Artifact("")));

  const std::string info = "\n" + RunCommand("pdfinfo " + ShellQuote(pdf));
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +2\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPage size: +595 x 842 pts \\(A4\\)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("\nTitle: +진단서\n"))) << info;

  const std::vector<TWord> words = test::PdfWords(pdf);
  struct TPlaced {
    const char* text;
    int page;
    double mmX, mmY;
  };
  const TPlaced placed[] = {{"증명서", 1, 20, 30},
                            {"발급", 1, 20, 60},
                            {"Halvoy-page-1", 1, 120, 250},
                            {"Halvoy-page-2", 2, 50, 100}};
  for (const TPlaced& p : placed) {
    SCOPED_TRACE(p.text);
    const TWord* word = FindWord(words, p.text);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->page, p.page);
    // Text drawn from its top left: its box starts there.
    EXPECT_NEAR(word->xMin, Points(p.mmX), 0.5);
    EXPECT_NEAR(word->yMin, Points(p.mmY), 0.5);
  }
  // The frame 15 mm from the paper's edges, on the page as poppler draws it at 60 dpi.
  QImage page(QString::fromStdString(Artifact("-1.png")));
  ASSERT_EQ(page.size(), QSize(496, 702));
  const int frameX = static_cast<int>(15 / 25.4 * 60), middleY = page.height() / 2;
  EXPECT_LT(qGray(page.pixel(frameX, middleY)), 128);
  EXPECT_EQ(qGray(page.pixel(frameX - 5, middleY)), 255);
  EXPECT_EQ(qGray(page.pixel(frameX + 5, middleY)), 255);
}

TEST(PrinterJobTest, PrintingOnAQueueThatCannotTakeTheJobRaises) {
  HALVOY_REQUIRE_CUPS();
  struct TCase {
    const char* name;
    // What happens to the queue after the document started.
    std::function<void(TTestQueue&)> meanwhile;
  };
  const TCase cases[] = {
      {"removed", [](TTestQueue& q) { q.Remove(); }},
      {"refusing jobs", [](TTestQueue& q) { RunCommand("cupsreject " + ShellQuote(q.Name())); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestQueue queue("refuse");
    TCupsPrinterBackend backend;
    QPrinter printer(QPrinter::HighResolution);
    SelectPrinter(printer, queue.Name(), backend);
    QPainter painter;
    BeginPrinterDocument(painter, printer);
    painter.drawText(100, 100, "lost");
    c.meanwhile(queue);
    EXPECT_THROW(EndPrinterDocument(painter), EPrinter);
    EXPECT_TRUE(queue.JobFiles().empty());
  }
}

TEST(PrinterJobTest, StoppedQueueTakesTheJobAndHoldsIt) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("held");
  RunCommand("cupsdisable " + ShellQuote(queue.Name()));
  TCupsPrinterBackend backend;
  QPrinter printer(QPrinter::HighResolution);
  SelectPrinter(printer, queue.Name(), backend);
  printer.setDocName(ToQString(Utf8ToAnsi("소견서")));
  QPainter painter;
  BeginPrinterDocument(painter, printer);
  painter.drawText(100, 100, "held");
  EXPECT_NO_THROW(EndPrinterDocument(painter));
  std::vector<TPrintJob> jobs;
  ASSERT_TRUE(backend.GetJobs(queue.Name(), jobs).Ok());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, Utf8ToAnsi("소견서"));
  ASSERT_TRUE(backend.ResumePrinter(queue.Name()).Ok());
  EXPECT_EQ(queue.AwaitJobFiles(1).size(), 1u);
}

TEST(PrinterJobTest, PrintingToAFileIgnoresAnEarlierRefusal) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("file");
  TCupsPrinterBackend backend;
  QPrinter printer(QPrinter::HighResolution);
  SelectPrinter(printer, queue.Name(), backend);
  const std::string file = ::testing::TempDir() + "halvoy-print-" + std::to_string(getpid()) + ".prn";
  printer.setOutputFileName(QString::fromStdString(file));
  ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
  QPainter painter;
  BeginPrinterDocument(painter, printer);
  painter.drawText(100, 100, "to a file");
  // The thread's last answer from the service is a refusal that has nothing to do with this document.
  cupsCancelJob2(CUPS_HTTP_DEFAULT, "no-such-printer", 1, 0);
  ASSERT_GE(cupsLastError(), IPP_STATUS_ERROR_BAD_REQUEST);
  EXPECT_NO_THROW(EndPrinterDocument(painter));
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  std::filesystem::remove(file);
  EXPECT_TRUE(queue.JobFiles().empty());
}

TEST(PrinterJobTest, SelectingAPrinterThatCannotBeUsedRaises) {
  // The printing layer takes an unknown name for its default printer and prints there.
  test::TFakePrinterBackend fake;
  fake.Add("ghost-printer");
  struct TCase {
    const char* name;
    IPrinterBackend* backend;
    String printer;
  };
  TCupsPrinterBackend dead("127.0.0.1:1", 300);
  TCupsPrinterBackend real;
  const TCase cases[] = {
      {"known to the backend only", &fake, "ghost-printer"},
      {"unknown to the service", &real, "no-such-printer"},
      {"empty name", &real, ""},
      {"no service", &dead, "halvoy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QPrinter printer(QPrinter::HighResolution);
    EXPECT_THROW(SelectPrinter(printer, c.printer, *c.backend), EPrinter);
  }
  fake.serviceDown = true;
  QPrinter printer(QPrinter::HighResolution);
  try {
    SelectPrinter(printer, "ghost-printer", fake);
    ADD_FAILURE() << "no EPrinter";
  } catch (const EPrinter& e) {
    EXPECT_NE(e.Message().find("ghost-printer"), std::string::npos);
    EXPECT_NE(e.Message().find("No print service"), std::string::npos);
  }
}

}  // namespace
}  // namespace halvoy
