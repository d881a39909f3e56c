// The report printer: runs into the page store and straight to a print job, the stored pages
// printed to a PDF file and to queues of the test bed's print server, read back with poppler
// (page count and size, words with their boxes, pixels at 96 dpi).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPageSize>
#include <QPicture>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysTime.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "reports/bands/RpPrintable.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/preview/RpPrev.h"
#include "reports/preview/RpPrgres.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/printer/QtRpPrinter.h"
#include "reports/printer/RpMessages.h"
#include "reports/printer/RpPrintJob.h"
#include "reports/printer/RpPrinter.h"
#include "tests/reports/ReportsTestSupport.h"
#include "tests/reports/bands/BandsTestSupport.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/reports/printer/PrinterRuns.h"
#include "tests/reports/report/ReportPdfSupport.h"
#include "tests/support/EnvScope.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/PassedPrinterBackend.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::PdfPageCount;
using test::RunCommand;
using test::ShellQuote;

std::string PdfPageSizeText(const std::string& pdf) {
  const std::string info = RunCommand("pdfinfo " + ShellQuote(pdf) + " 2>&1");
  std::smatch match;
  return std::regex_search(info, match, std::regex(R"(Page size: +([0-9.]+ x [0-9.]+) pts)")) ? match[1].str()
                                                                                              : std::string();
}

// Page n of the PDF at 96 dpi, kept as an artefact beside the PDF.
QImage PdfPageImage(const std::string& pdf, int page) {
  const std::string base = pdf.substr(0, pdf.size() - 4) + "-p" + std::to_string(page);
  RunCommand("pdftoppm -r 96 -png -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
             " " + ShellQuote(pdf) + " " + ShellQuote(base));
  return QImage(QString::fromStdString(base + ".png"));
}

std::vector<std::string> WordsOf(const std::string& pdf, int page) {
  std::vector<std::string> words;
  for (const test::TWord& word : test::PdfWords(pdf)) {
    if (word.page == page) words.push_back(word.text);
  }
  return words;
}

// Draws report page n: its name at 20 mm / 20 mm, a red block from 20 to 40 mm across and 50 to
// 70 mm down, and a black hair line at 10 mm from 100 to 150 mm down.
void DrawPage(TRpPrinter& printer, Integer n) {
  TCanvas& canvas = *printer.Canvas();
  canvas.Font().SetName("DejaVu Sans");
  canvas.Font().SetSize(12);
  canvas.TextOut(printer.XPos(200), printer.YPos(200), "Page-" + std::to_string(n));
  canvas.Brush().SetColor(0x0000FF);
  canvas.Pen().SetStyle(psClear);
  canvas.FillRect({printer.XPos(200), printer.YPos(500), printer.XPos(400), printer.YPos(700)});
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(0);
  canvas.Pen().SetWidth(0);
  canvas.MoveTo(printer.XPos(100), printer.YPos(1000));
  canvas.LineTo(printer.XPos(100), printer.YPos(1500));
}

void RunPages(TRpPrinter& printer, Integer count) { test::RunPages(printer, count, &DrawPage); }

bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }
bool IsWhite(QRgb pixel) { return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240; }
bool IsDark(QRgb pixel) { return qRed(pixel) < 100 && qGreen(pixel) < 100 && qBlue(pixel) < 100; }

// The fill and the hair line of DrawPage at 96 dpi, pixel for pixel: 20 mm = 75.6 px, 10 mm = 37.8.
void ExpectPageShapes(const QImage& image) {
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(IsRed(image.pixel(76, 189)));
  EXPECT_TRUE(IsRed(image.pixel(150, 263)));
  EXPECT_TRUE(IsWhite(image.pixel(74, 189)));
  EXPECT_TRUE(IsWhite(image.pixel(152, 265)));
  // The hair line is one pixel wide, in the pixel of 10 mm or on its edge, from 100 mm (378) down
  // to 150 mm (566.9), its end left out.
  std::vector<int> dark;
  for (int x = 30; x < 46; ++x) {
    if (IsDark(image.pixel(x, 450))) dark.push_back(x);
  }
  ASSERT_EQ(dark.size(), 1u);
  EXPECT_TRUE(dark[0] == 37 || dark[0] == 38) << dark[0];
  EXPECT_TRUE(IsWhite(image.pixel(dark[0], 376)));
  EXPECT_TRUE(IsDark(image.pixel(dark[0], 380)));
  if (image.height() > 570) {
    EXPECT_TRUE(IsDark(image.pixel(dark[0], 566)));
    EXPECT_TRUE(IsWhite(image.pixel(dark[0], 568)));
  }
}

// The printer's messages as they arrive.
class TMessageLog : public QObject {
 public:
  std::vector<std::pair<int, NativeUInt>> messages;
  std::vector<NativeInt> closedBy;
  std::function<void(const TRpMessage&)> onMessage;

  bool event(QEvent* event) override {
    if (event->type() >= RpMessageProgress && event->type() <= RpMessagePreview) {
      const auto& message = static_cast<const TRpMessage&>(*event);
      messages.emplace_back(message.Message(), message.WParam);
      if (message.Message() == RpMessagePreviewClosed) closedBy.push_back(message.LParam);
      if (onMessage) onMessage(message);
      return true;
    }
    return QObject::event(event);
  }
};

// A PDF file on the application's kind of printer; the print server must list printers for a
// report printer to print at all.
struct TPdfPrinter {
  std::string pdf;
  TQtRpPrinter device;
  explicit TPdfPrinter(std::string_view suffix = {}) : pdf(test::ArtifactPath("pdf", suffix).string()) {
    std::filesystem::remove(pdf);
    device.SetOutputFile(pdf);
    device.Printer().setPageSize(QPageSize(QPageSize::A4));
  }
};

// A report as the printer sees it; AfterPrint counted.
struct TFakeReport : IRpParentReport {
  bool standardPrinter = false;
  Integer memoryLimit = 250000;
  bool showProgress = false;
  Extended pageWidth = 2100;
  Extended pageLength = 2970;
  int afterPrint = 0;
  bool UseStandardprinter() const override { return standardPrinter; }
  Integer MemoryLimit() const override { return memoryLimit; }
  bool ShowProgress() const override { return showProgress; }
  Extended PageWidth() const override { return pageWidth; }
  Extended PageLength() const override { return pageLength; }
  bool ExportingToFilter() const override { return false; }
  void AfterPrint() override { ++afterPrint; }
};

// The main road: a run into the page store, then its pages printed to a PDF, whole and by range.
TEST(RpPrinterTest, StoredPagesPrintToPdfByRange) {
  HALVOY_REQUIRE_CUPS();
  const struct {
    const char* suffix;
    Integer first, last;
    std::vector<int> pages;  // report pages in the PDF, in order
  } cases[] = {
      {"all", 0, 0, {1, 2, 3, 4, 5}},
      {"2-4", 2, 4, {2, 3, 4}},
      {"from-4", 4, 0, {4, 5}},
      {"to-2", 0, 2, {1, 2}},
      // Past the report's end: no blank sheets.
      {"3-99", 3, 99, {3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    TPdfPrinter device(c.suffix);
    TRpPrinter printer(nullptr, &device.device);
    ASSERT_TRUE(printer.HasPrinters());
    RunPages(printer, 5);
    ASSERT_EQ(printer.State(), TRpPrinterState::qsFinished);
    ASSERT_EQ(printer.PageCount(), 5);
    printer.SetFirstPage(c.first);
    printer.SetLastPage(c.last);
    printer.Print();
    ASSERT_EQ(PdfPageCount(device.pdf), static_cast<int>(c.pages.size()));
    EXPECT_EQ(PdfPageSizeText(device.pdf), "595 x 842");
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(WordsOf(device.pdf, static_cast<int>(i + 1)),
                std::vector<std::string>{"Page-" + std::to_string(c.pages[i])});
    }
    // The name at 20 mm (56.7 pt) from the top left.
    const std::vector<test::TWord> words = test::PdfWords(device.pdf);
    const test::TWord* word = test::FindWord(words, "Page-" + std::to_string(c.pages[0]));
    ASSERT_NE(word, nullptr);
    EXPECT_NEAR(word->xMin, 56.7, 1.5);
    ExpectPageShapes(PdfPageImage(device.pdf, 1));
  }
}

// An empty range, or no page at all, sends no job.
TEST(RpPrinterTest, NothingToPrintSendsNoJob) {
  HALVOY_REQUIRE_CUPS();
  const struct { Integer pages, first, last; } cases[] = {{5, 4, 3}, {5, 6, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    TPdfPrinter device;
    TRpPrinter printer(nullptr, &device.device);
    RunPages(printer, c.pages);
    printer.SetFirstPage(c.first);
    printer.SetLastPage(c.last);
    printer.Print();
    EXPECT_FALSE(std::filesystem::exists(device.pdf));
  }
}

// Straight to the printer, pages outside the range are recorded and dropped: pages 3 and 4 of
// five reach the PDF, with no sheet after page 4.
TEST(RpPrinterTest, PrinterRunPrintsOnlyTheRange) {
  HALVOY_REQUIRE_CUPS();
  TPdfPrinter device;
  TRpPrinter printer(nullptr, &device.device);
  printer.SetDestination(TRpDestination::qdPrinter);
  printer.SetFirstPage(3);
  printer.SetLastPage(4);
  int afterPrint = 0;
  struct THook {
    int* count;
    void Handle(TObject*) { ++*count; }
  } hook{&afterPrint};
  printer.AfterPrint = MakeMethod<&THook::Handle>(&hook);
  printer.BeginDoc();
  for (Integer n = 1; n <= 5; ++n) {
    printer.NewPage();
    // Drawn on the printer at its own resolution; on scratch pages at the screen's.
    EXPECT_EQ(printer.XFactor(), (n == 3 || n == 4 ? 1200.0L : 96.0L) / 254);
    DrawPage(printer, n);
  }
  printer.EndDoc();
  EXPECT_EQ(afterPrint, 1);
  EXPECT_EQ(printer.PageCount(), 5);
  ASSERT_EQ(PdfPageCount(device.pdf), 2);
  EXPECT_EQ(WordsOf(device.pdf, 1), std::vector<std::string>{"Page-3"});
  EXPECT_EQ(WordsOf(device.pdf, 2), std::vector<std::string>{"Page-4"});
  ExpectPageShapes(PdfPageImage(device.pdf, 2));
}

// Sizes as oriented: the stored pages keep the paper's frame and print on the device's paper.
TEST(RpPrinterTest, PaperSizeAndOrientation) {
  HALVOY_REQUIRE_CUPS();
  TPdfPrinter device;
  TRpPrinter printer(nullptr, &device.device);
  ASSERT_TRUE(printer.SetPaperSize(TRpPaperSize::Custom));
  printer.Settings().SetPaperWidth(1480);
  printer.Settings().SetPaperLength(2100);
  ASSERT_TRUE(printer.SetOrientation(1));
  EXPECT_EQ(printer.PaperWidth(), 2100);
  EXPECT_EQ(printer.PaperLength(), 1480);
  RunPages(printer, 1);
  const std::unique_ptr<TRpPagePicture> page = printer.GetPage(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Picture().boundingRect(), QRect(0, 0, 794, 559));
  printer.Print();
  EXPECT_EQ(PdfPageSizeText(device.pdf), "595 x 420");
  const QImage image = PdfPageImage(device.pdf, 1);
  EXPECT_EQ(image.size(), QSize(794, 560));  // 420 pt
  ExpectPageShapes(image);
}

// Zero or negative paper gives no page store run; the printer stays ready.
TEST(RpPrinterTest, PaperOfNoSizeIsRefused) {
  test::TFakeRpPrinter device;
  for (const auto& [width, length] : {std::pair{0, 2970}, std::pair{2100, -1}}) {
    TRpPrinter printer(nullptr, &device);
    ASSERT_TRUE(printer.SetPaperSize(TRpPaperSize::Custom));
    printer.Settings().SetPaperWidth(width);
    printer.Settings().SetPaperLength(length);
    EXPECT_THROW(printer.BeginDoc(), ERpError);
    EXPECT_EQ(printer.State(), TRpPrinterState::qsReady);
  }
}

TEST(RpPrinterTest, StateErrors) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  try {
    printer.NewPage();
    FAIL() << "NewPage outside a run";
  } catch (const ERpError& error) {
    EXPECT_EQ(error.Message(), "Illegal call to NewPage");
  }
  printer.BeginDoc();
  printer.NewPage();
  try {
    printer.BeginDoc();
    FAIL() << "BeginDoc during a run";
  } catch (const ERpError& error) {
    EXPECT_EQ(error.Message(), "RpPrinter not ready");
  }
  EXPECT_EQ(printer.State(), TRpPrinterState::qsBusy);
  EXPECT_EQ(printer.GetPage(1), nullptr);  // not finished yet
  printer.NewPage();
  EXPECT_NE(printer.GetPage(1), nullptr);
  printer.EndDoc();
  EXPECT_EQ(printer.GetPage(0), nullptr);
  EXPECT_EQ(printer.GetPage(3), nullptr);
  EXPECT_NE(printer.GetPage(2), nullptr);
  printer.Cleanup();
  EXPECT_EQ(printer.State(), TRpPrinterState::qsReady);
  EXPECT_EQ(printer.GetPage(1), nullptr);
  EXPECT_EQ(printer.PageStream(), nullptr);
}

// The factors and the unprintable margins: a fake printer at 600 dpi that cannot print the first
// 100 x 120 pixels.
TEST(RpPrinterTest, PositionsOnAPrinterWithUnprintableMargins) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  EXPECT_EQ(printer.XFactor(), 96.0L / 254);
  EXPECT_EQ(printer.XSize(254), 96);
  printer.SetDestination(TRpDestination::qdPrinter);
  printer.BeginDoc();
  EXPECT_EQ(printer.LeftWaste(), 42);  // 100 px at 600 dpi
  EXPECT_EQ(printer.TopWaste(), 51);
  EXPECT_EQ(printer.XFactor(), 600.0L / 254);
  EXPECT_EQ(printer.XPos(0), -99);  // round(-42 * 600 / 254)
  EXPECT_EQ(printer.YPos(51), 0);
  EXPECT_EQ(printer.YSize(254), 600);
  printer.AbortDoc();
  EXPECT_EQ(printer.State(), TRpPrinterState::qsFinished);
}

// Page-available and progress go to the preview target as posted messages; the closed preview is
// sent to the client, which has handled it when ClosePreview returns.
TEST(RpPrinterTest, MessagesToPreviewAndClient) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  TMessageLog preview, client;
  printer.SetPreviewTarget(&preview);
  printer.SetClient(&client);
  printer.BeginDoc();
  printer.NewPage();
  printer.NewPage();
  printer.EndDoc();  // lets the pending messages run
  const std::vector<std::pair<int, NativeUInt>> expected{
      {RpMessagePageAvailable, 0}, {RpMessagePageAvailable, 1}, {RpMessagePageAvailable, 2}};
  EXPECT_EQ(preview.messages, expected);
  // Not printed pages of the report's own: the report is asked to print itself.
  printer.Print();
  QCoreApplication::processEvents();
  EXPECT_EQ(client.messages, (std::vector<std::pair<int, NativeUInt>>{{RpMessagePrint, 0}}));

  int afterPreview = 0;
  struct THook {
    int* count;
    void Handle(TObject*) { ++*count; }
  } hook{&afterPreview};
  printer.AfterPreview = MakeMethod<&THook::Handle>(&hook);
  printer.SetShowingPreview(true);
  printer.ClosePreview();
  EXPECT_EQ(afterPreview, 1);
  ASSERT_EQ(client.closedBy.size(), 1u);
  EXPECT_EQ(client.closedBy[0], reinterpret_cast<NativeInt>(&printer));
  // A target that is gone gets nothing.
  {
    TMessageLog gone;
    printer.SetPreviewTarget(&gone);
  }
  printer.SetProgress(50);
  EXPECT_EQ(printer.PreviewTarget(), nullptr);
}

// Save and load: the paper is guessed from the first page's frame (1123 x 794 at 96 dpi is
// landscape A4), and the loaded pages are ready to print as they are.
TEST(RpPrinterTest, SaveAndLoadGuessThePaper) {
  test::TFakeRpPrinter device;
  const std::string file = test::ArtifactPath("rpf").string();
  {
    TRpPrinter printer(nullptr, &device);
    ASSERT_TRUE(printer.SetPaperSize(TRpPaperSize::A4));
    ASSERT_TRUE(printer.SetOrientation(1));
    RunPages(printer, 3);
    EXPECT_EQ(printer.GetPage(1)->Picture().boundingRect(), QRect(0, 0, 1123, 794));
    printer.Save(file);
  }
  SetRpReportLoaded(false);
  TRpPrinter loaded(nullptr, &device);
  ASSERT_TRUE(loaded.SetPaperSize(TRpPaperSize::Letter));
  ASSERT_TRUE(loaded.SetOrientation(0));
  loaded.Load(file);
  EXPECT_EQ(loaded.State(), TRpPrinterState::qsFinished);
  EXPECT_EQ(loaded.PageCount(), 3);
  EXPECT_TRUE(loaded.PagesReady());
  EXPECT_TRUE(RpReportLoaded());
  EXPECT_EQ(loaded.Settings().Orientation(), 1);
  EXPECT_EQ(loaded.Settings().PaperSize(), TRpPaperSize::A4);
  std::vector<String> texts;
  loaded.GetPage(3)->EnumText([&](const String& text) {
    texts.push_back(text);
    return true;
  });
  EXPECT_EQ(texts, std::vector<String>{"Page-3"});
  SetRpReportLoaded(false);

  // A report saved compressed loads into a new report printer, which knows nothing of it.
  const std::string compressed = test::ArtifactPath("rpf", "compressed").string();
  {
    TRpPrinter printer(nullptr, &device);
    printer.SetCompression(true);
    RunPages(printer, 2);
    printer.Save(compressed);
  }
  TRpPrinter fresh(nullptr, &device);
  fresh.Load(compressed);
  ASSERT_EQ(fresh.PageCount(), 2);
  texts.clear();
  fresh.GetPage(2)->EnumText([&](const String& text) {
    texts.push_back(text);
    return true;
  });
  EXPECT_EQ(texts, std::vector<String>{"Page-2"});
  SetRpReportLoaded(false);

  // A file that is no page store leaves the printer ready, with no pages.
  const std::string bad = test::ArtifactPath("rpf", "bad").string();
  std::ofstream(bad) << "not a report";
  EXPECT_ANY_THROW(loaded.Load(bad));
  EXPECT_EQ(loaded.State(), TRpPrinterState::qsReady);
  EXPECT_EQ(loaded.GetPage(1), nullptr);
}

// Whatever the page store holds is saved with a header that counts it: the pages of a run that
// was stopped (a cancelled preview keeps its printer), and no pages at all, which loads back as
// an empty report.
TEST(RpPrinterTest, SavedFilesCountEveryPageTheyHold) {
  test::TFakeRpPrinter device;
  struct TCase {
    const char* name;
    Integer pages;
    bool abort;
  };
  for (const TCase& c :
       {TCase{"aborted", 3, true}, TCase{"empty", 0, false}, TCase{"emptyaborted", 0, true}}) {
    SCOPED_TRACE(c.name);
    const std::string file = test::ArtifactPath("rpf", c.name).string();
    {
      TRpPrinter printer(nullptr, &device);
      printer.BeginDoc();
      for (Integer n = 1; n <= c.pages; ++n) {
        printer.NewPage();
        DrawPage(printer, n);
      }
      c.abort ? printer.AbortDoc() : printer.EndDoc();
      EXPECT_EQ(printer.PageCount(), c.pages);
      printer.Save(file);
    }
    if (c.pages == 0) EXPECT_EQ(std::filesystem::file_size(file), 128u);
    TRpPrinter loaded(nullptr, &device);
    loaded.Load(file);
    EXPECT_EQ(loaded.State(), TRpPrinterState::qsFinished);
    EXPECT_EQ(loaded.PageCount(), c.pages);
    if (c.pages > 0) EXPECT_NE(loaded.GetPage(c.pages), nullptr);
    EXPECT_EQ(loaded.GetPage(c.pages + 1), nullptr);
    SetRpReportLoaded(false);
  }
}

// A page the store refuses (its temporary folder is gone when the pages outgrow memory) is lost
// alone, whichever step stores it: the next page (the run goes on to its end or is stopped), the
// end of the run (which reports the refusal) or its stop. The run ends in each case, counts the
// pages stored, and the saved file lists them.
TEST(RpPrinterTest, APageTheStoreRefusesIsLostAloneAndTheFileListsTheRest) {
  test::TFakeRpPrinter device;
  Integer afterTwo = 0;
  {
    TRpPrinter probe(nullptr, &device);
    RunPages(probe, 2);
    afterTwo = static_cast<Integer>(probe.PageList().Stream()->Size());
  }
  enum class TRefusedAt { NewPage, EndDoc, AbortDoc };
  for (TRefusedAt at : {TRefusedAt::NewPage, TRefusedAt::EndDoc, TRefusedAt::AbortDoc}) {
    SCOPED_TRACE(static_cast<int>(at));
    TFakeReport report;
    report.memoryLimit = afterTwo;  // the third page takes the pages to a file
    TRpPrinter printer(&report, &device);
    printer.BeginDoc();
    for (Integer n = 1; n <= 3; ++n) {
      printer.NewPage();
      DrawPage(printer, n);
    }
    {
      const test::TEnvScope tmpdir("TMPDIR", "/nonexistent/rpfolder");
      switch (at) {
        case TRefusedAt::NewPage:
          EXPECT_THROW(printer.NewPage(), EFCreateError);
          EXPECT_NO_THROW(printer.AbortDoc());
          break;
        case TRefusedAt::EndDoc: EXPECT_THROW(printer.EndDoc(), EFCreateError); break;
        case TRefusedAt::AbortDoc: EXPECT_NO_THROW(printer.AbortDoc()); break;
      }
    }
    EXPECT_EQ(printer.State(), TRpPrinterState::qsFinished);
    EXPECT_EQ(printer.PageList().PageCount(), 2);
    EXPECT_EQ(printer.PageCount(), 2);
    EXPECT_EQ(printer.GetPage(3), nullptr);
    const std::string file = test::ArtifactPath("rpf", "refused").string();
    printer.Save(file);
    TRpPrinter loaded(nullptr, &device);
    loaded.Load(file);
    EXPECT_EQ(loaded.PageCount(), 2);
    EXPECT_NE(loaded.GetPage(2), nullptr);
    SetRpReportLoaded(false);
  }
}

// A file whose last page reads but whose first does not fails to load as a whole: the printer
// that had pages before keeps none, and counts none.
TEST(RpPrinterTest, AFailedLoadLeavesNoPages) {
  test::TFakeRpPrinter device;
  const std::string file = test::ArtifactPath("rpf").string();
  {
    TRpPrinter printer(nullptr, &device);
    RunPages(printer, 2);
    printer.Save(file);
  }
  TRpPrinter printer(nullptr, &device);
  printer.Load(file);
  ASSERT_EQ(printer.PageCount(), 2);
  // Page 1's closing link (the offset of its own record) no longer points back at it.
  {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char next[4];
    stream.seekg(132);
    stream.read(reinterpret_cast<char*>(next), 4);
    const long trailer = (next[0] | next[1] << 8 | next[2] << 16 | static_cast<long>(next[3]) << 24) - 4;
    stream.seekp(trailer);
    stream.write("\x01\x02\x03\x04", 4);
  }
  const std::string damaged = test::ArtifactPath("rpf", "damaged").string();
  std::filesystem::copy_file(file, damaged, std::filesystem::copy_options::overwrite_existing);
  try {
    printer.Load(damaged);
    ADD_FAILURE() << "the damaged file loaded";
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find("1"), String::npos) << e.Message();
  }
  EXPECT_EQ(printer.State(), TRpPrinterState::qsReady);
  EXPECT_EQ(printer.PageCount(), 0);
  EXPECT_EQ(printer.AvailablePages(), 0);
  EXPECT_FALSE(printer.PagesReady());
  EXPECT_EQ(printer.GetPage(1), nullptr);
  SetRpReportLoaded(false);
}

// A print job that fails at a given new page; every call is kept.
class TFailingJob : public IRpPrintJob {
 public:
  TFailingJob(QPrinter& printer, int failAt) : inner_(MakeQtPrintJob(printer)), failAt_(failAt) {}
  std::vector<std::string> calls;

  bool Printing() const override { return inner_->Printing(); }
  void BeginDoc(const String& title) override {
    calls.push_back("begin");
    inner_->BeginDoc(title);
  }
  TCanvas& Canvas() override { return inner_->Canvas(); }
  void NewPage() override {
    calls.push_back("new");
    if (++pages_ == failAt_) throw EPrinter("the printer is out of order");
    inner_->NewPage();
  }
  void EndDoc() override {
    calls.push_back("end");
    inner_->EndDoc();
  }
  void AbortDoc() noexcept override {
    if (inner_->Printing()) calls.push_back("abort");
    inner_->AbortDoc();
  }
  TPoint PixelsPerInch() override { return inner_->PixelsPerInch(); }
  TSize PageSize() override { return inner_->PageSize(); }

 private:
  std::unique_ptr<IRpPrintJob> inner_;
  int failAt_;
  int pages_ = 0;
};

// A printer that fails in the middle: the failure comes out as it was, the job ends as it stands
// (the pages before the failure), and the printer can print again.
TEST(RpPrinterTest, PrinterFailingMidReport) {
  HALVOY_REQUIRE_CUPS();
  TPdfPrinter device;
  TRpPrinter printer(nullptr, &device.device);
  RunPages(printer, 5);
  auto job = std::make_unique<TFailingJob>(device.device.Printer(), 2);
  TFailingJob& calls = *job;
  printer.SetPrintJob(std::move(job));
  EXPECT_THROW(printer.Print(), EPrinter);
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"begin", "new", "new", "end"}));
  EXPECT_EQ(PdfPageCount(device.pdf), 2);
  EXPECT_EQ(printer.State(), TRpPrinterState::qsFinished);

  // Straight to the printer: the run's owner aborts; nothing is sent.
  std::filesystem::remove(device.pdf);
  TRpPrinter direct(nullptr, &device.device);
  direct.SetDestination(TRpDestination::qdPrinter);
  auto directJob = std::make_unique<TFailingJob>(device.device.Printer(), 1);
  TFailingJob& directCalls = *directJob;
  direct.SetPrintJob(std::move(directJob));
  direct.BeginDoc();
  direct.NewPage();
  EXPECT_THROW(direct.NewPage(), EPrinter);
  direct.AbortDoc();
  EXPECT_EQ(direct.State(), TRpPrinterState::qsFinished);
  EXPECT_EQ(directCalls.calls, (std::vector<std::string>{"begin", "new", "abort"}));
  EXPECT_FALSE(directCalls.Printing());
}

// On a queue of the print server: the stored pages as one job with the copies asked for; a queue
// removed while the run prints to it gives a clear error when the job is handed over.
TEST(RpPrinterTest, PrintsOnAPrintServerQueue) {
  HALVOY_REQUIRE_CUPS();
  test::TTestQueue queue("rp");
  TQtRpPrinter device;
  ASSERT_TRUE(test::SelectQueue(device, queue));
  {
    TRpPrinter printer(nullptr, &device);
    ASSERT_TRUE(printer.SetCopies(2));
    RunPages(printer, 3);
    printer.SetTitle("rp-report");
    printer.SetFirstPage(2);
    printer.Print();
    const std::vector<std::string> files = queue.AwaitJobFiles(1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(PdfPageCount(files[0]), 2);
    EXPECT_EQ(WordsOf(files[0], 1), std::vector<std::string>{"Page-2"});
    EXPECT_EQ(device.Printer().copyCount(), 2);
    const std::string jobs = RunCommand("lpstat -W all -o " + ShellQuote(queue.Name()) + " 2>&1");
    EXPECT_NE(jobs.find(queue.Name() + "-"), std::string::npos) << jobs;
  }
  TRpPrinter printer(nullptr, &device);
  printer.SetDestination(TRpDestination::qdPrinter);
  printer.BeginDoc();
  printer.NewPage();
  DrawPage(printer, 1);
  queue.Remove();
  printer.NewPage();
  DrawPage(printer, 2);
  EXPECT_THROW(printer.EndDoc(), EPrinter);
  EXPECT_EQ(printer.State(), TRpPrinterState::qsFinished);
}

std::vector<String> opened;
bool RecordOpen(const String& link) {
  opened.push_back(link);
  return true;
}

// The link table: the prefix test ignores case, handlers take the rest after their prefix, and
// only web and mail addresses are opened outside the program (a link from page data never starts
// a program or opens a path).
TEST(RpPrinterTest, HyperlinksGoToHandlersOrTheDesktop) {
  struct THandler {
    std::vector<String> got;
    void Handle(TRpPrinter*, const String& rest) { got.push_back(rest); }
  } handler;
  AddRpHyperlinkHandler("patient:", MakeMethod<&THandler::Handle>(&handler));
  const TRpShellOpener previous = SetRpShellOpener(&RecordOpen);
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  const struct {
    const char* link;
    bool handled;
    const char* opened;  // what reached the desktop, "" nothing
    const char* got;     // what the handler got, "" nothing
  } cases[] = {
      {"EXT:https://example.org/a", true, "https://example.org/a", ""},
      {"ext:mailto:doctor@example.org", true, "mailto:doctor@example.org", ""},
      {"EXT:patient:7", false, "", ""},  // no scheme to open, and not the handlers'
      {"EXT:/bin/sh", false, "", ""},
      {"EXT:file:///etc/passwd", false, "", ""},
      {"INT:patient:12", true, "", "12"},
      {"int:nobody", false, "", ""},
      {"patient:5", true, "", "5"},
      {"Patient:5", false, "", ""},  // the handlers' prefixes are exact
      {"http://example.org/b", true, "http://example.org/b", ""},
      {"C:\\tools\\run.exe", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    opened.clear();
    handler.got.clear();
    const bool handled = printer.HandleHyperlink(c.link);
    EXPECT_EQ(opened, *c.opened ? std::vector<String>{c.opened} : std::vector<String>{});
    EXPECT_EQ(handler.got, *c.got ? std::vector<String>{c.got} : std::vector<String>{});
    EXPECT_EQ(handled, c.handled);
  }
  SetRpShellOpener(previous);
  ClearRpHyperlinkHandlers();
  EXPECT_EQ(TextPos(Utf8ToAnsi("갵"), Utf8ToAnsi("가갂갵")), 5);
  EXPECT_EQ(TextPos("A", Utf8ToAnsi("갂")), 0);  // a trail byte is no letter
}

// A report that shows progress: the percentages reach the preview target page by page, and a
// cancel there drops the job after the page being printed.
TEST(RpPrinterTest, ProgressAndCancelWhilePrinting) {
  HALVOY_REQUIRE_CUPS();
  TFakeReport report;
  report.memoryLimit = 1000;  // the pages go to a temporary file
  report.showProgress = true;
  TPdfPrinter device;
  TRpPrinter printer(&report, &device.device);
  RunPages(printer, 5);
  auto job = std::make_unique<TFailingJob>(device.device.Printer(), 0);
  TFailingJob& calls = *job;
  printer.SetPrintJob(std::move(job));
  // Without a progress form the preview target keeps the messages.
  const TRpProgressFormClass formClass = SetRpProgressFormClass(nullptr);
  struct TFormBack {
    TRpProgressFormClass formClass;
    ~TFormBack() { SetRpProgressFormClass(formClass); }
  } back{formClass};
  TMessageLog preview;
  preview.onMessage = [&](const TRpMessage& message) {
    if (message.Message() == RpMessageProgress && message.WParam >= 40) printer.Cancel();
  };
  printer.SetPreviewTarget(&preview);
  printer.SetPagesReady(true);
  printer.Print();
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"begin", "new", "new", "abort"}));
  EXPECT_EQ(report.afterPrint, 1);
  EXPECT_EQ(printer.Progress(), 60);
  QCoreApplication::processEvents();
  std::vector<NativeUInt> progress;
  for (const auto& [message, wParam] : preview.messages) {
    if (message == RpMessageProgress) progress.push_back(wParam);
  }
  EXPECT_EQ(progress, (std::vector<NativeUInt>{20, 40, 60}));
}

// A print job on an image at the fake printer's 600 dpi: its canvas starts at the printable
// area, as a printer's does.
class TImageJob : public IRpPrintJob {
 public:
  explicit TImageJob(QSize size) : image(size, QImage::Format_RGB32) {
    image.fill(Qt::white);
    image.setDotsPerMeterX(23622);  // 600 dots per inch
    image.setDotsPerMeterY(23622);
  }
  QImage image;
  int pages = 0;
  int jobs = 0;

  bool Printing() const override { return canvas_ != nullptr; }
  void BeginDoc(const String&) override {
    canvas_ = std::make_unique<TCanvas>(image);
    pages = 1;
    ++jobs;
  }
  TCanvas& Canvas() override {
    if (canvas_ == nullptr) throw EPrinter("No page is being printed");
    return *canvas_;
  }
  void NewPage() override { ++pages; }
  void EndDoc() override { canvas_.reset(); }
  void AbortDoc() noexcept override { canvas_.reset(); }
  TPoint PixelsPerInch() override { return {600, 600}; }
  TSize PageSize() override { return {image.width(), image.height()}; }

 private:
  std::unique_ptr<TCanvas> canvas_;
};

// An image job that says when a page is done (while the printer lets pending messages run).
struct TWatchedJob : TImageJob {
  using TImageJob::TImageJob;
  std::function<void()> onNewPage;
  void NewPage() override {
    TImageJob::NewPage();
    onNewPage();
  }
};

// With its report, a stored page is placed on the sheet, the printer's unprintable margins left
// of and above the printable area: the page's 20 mm fall 42 tenths of a millimetre (99 px) before
// the printable area's 20 mm.
TEST(RpPrinterTest, StoredPagesKeepTheirPlaceOnTheSheet) {
  TFakeReport report;
  report.pageWidth = report.pageLength = 1000;
  test::TFakeRpPrinter device;
  TRpPrinter printer(&report, &device);
  ASSERT_TRUE(printer.SetPaperSize(TRpPaperSize::Custom));
  printer.Settings().SetPaperWidth(1000);
  printer.Settings().SetPaperLength(1000);
  RunPages(printer, 1);
  auto job = std::make_unique<TImageJob>(QSize(2362, 2362));
  TImageJob& sheet = *job;
  printer.SetPrintJob(std::move(job));
  printer.SetPagesReady(true);
  printer.Print();
  test::SaveImage(sheet.image);
  EXPECT_EQ(sheet.pages, 1);
  // The red block from 20 mm across (76 px on the 96-dpi page, 475 px at 600 dpi, less 99) and
  // 50 mm down (189 px, 1181, less 120).
  const QImage& image = sheet.image;
  EXPECT_TRUE(IsWhite(image.pixel(373, 1100)));
  EXPECT_TRUE(IsRed(image.pixel(378, 1100)));
  EXPECT_TRUE(IsWhite(image.pixel(400, 1058)));
  EXPECT_TRUE(IsRed(image.pixel(400, 1064)));
}

// A report that shows progress gets the progress form while its stored pages print: the form is
// the printer's preview target, shows the steps, and its Cancel stops the print after the page
// being printed. The form goes before AfterPrint, and the preview has the messages again. Print
// pressed again meanwhile (the preview's command runs among the pending messages) leaves the
// print under way alone.
TEST(RpPrinterTest, PrintShowsTheProgressFormAndItsCancelStops) {
  ASSERT_NE(RpProgressFormClass(), nullptr);  // the standard preview's
  struct TReport : TFakeReport {
    bool formGone = false;
    void AfterPrint() override {
      TFakeReport::AfterPrint();
      formGone = std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                              [](QWidget* w) { return dynamic_cast<TRpProgressForm*>(w) != nullptr; });
    }
  } report;
  report.showProgress = true;
  test::TFakeRpPrinter device;
  TRpPrinter printer(&report, &device);
  RunPages(printer, 5);
  auto job = std::make_unique<TWatchedJob>(QSize(200, 280));
  TWatchedJob& sheet = *job;
  printer.SetPrintJob(std::move(job));
  TMessageLog preview;
  printer.SetPreviewTarget(&preview);
  printer.SetPagesReady(true);
  std::vector<int> gauges;
  bool pressedAgain = false;
  sheet.onNewPage = [&] {
    auto* form = dynamic_cast<TRpProgressForm*>(printer.PreviewTarget());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->RpPrinter(), &printer);
    QCoreApplication::processEvents();
    gauges.push_back(form->Gauge()->value());
    if (sheet.pages == 2 && !pressedAgain) {
      pressedAgain = true;
      EXPECT_NO_THROW(printer.Print());
      EXPECT_EQ(printer.PreviewTarget(), form);
      EXPECT_TRUE(sheet.Printing());
    }
    if (sheet.pages == 3) {  // after page 2
      test::SaveScreenshot(*form);
      form->CancelButton()->click();
    }
  };
  EXPECT_NO_THROW(printer.Print());
  EXPECT_EQ(sheet.jobs, 1);
  EXPECT_EQ(gauges, (std::vector<int>{20, 40}));
  EXPECT_TRUE(printer.Cancelled());
  EXPECT_EQ(sheet.pages, 3);  // the third page was drawn, then the job aborted
  EXPECT_FALSE(sheet.Printing());
  EXPECT_EQ(report.afterPrint, 1);
  EXPECT_TRUE(report.formGone);
  EXPECT_EQ(printer.PreviewTarget(), &preview);
  QCoreApplication::processEvents();
  EXPECT_TRUE(preview.messages.empty());
  // Without progress no form shows and the preview hears the print.
  report.showProgress = false;
  sheet.onNewPage = [&] { EXPECT_EQ(printer.PreviewTarget(), &preview); };
  printer.Print();
  EXPECT_EQ(sheet.jobs, 2);
  EXPECT_EQ(sheet.pages, 5);
  EXPECT_EQ(report.afterPrint, 2);
}

// The preview whose pages print stays open until the print is over: closing it tells its report,
// which frees the printer still printing.
TEST(RpPrinterTest, ThePreviewOfPagesBeingPrintedStaysOpen) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  RunPages(printer, 3);
  auto job = std::make_unique<TWatchedJob>(QSize(200, 280));
  TWatchedJob& sheet = *job;
  printer.SetPrintJob(std::move(job));
  printer.SetPagesReady(true);
  QPointer<TRpStandardPreview> form = new TRpStandardPreview(nullptr, &printer);
  form->Show();
  sheet.onNewPage = [&] {
    ASSERT_NE(form, nullptr);
    form->close();
    test::FlushDeletes();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(printer.ShowingPreview());
  };
  printer.Print();
  EXPECT_EQ(sheet.pages, 3);
  ASSERT_NE(form, nullptr);
  form->close();
  test::FlushDeletes();
  EXPECT_EQ(form, nullptr);
  delete form.data();
}

// Choosing another printer reads its settings again; a report on the standard printer keeps it.
TEST(RpPrinterTest, SetPrinterIndexReadsTheSettingsAgain) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  EXPECT_TRUE(printer.HasPrinters());
  EXPECT_EQ(printer.PrinterIndex(), 1);
  const int reads = device.reads;
  device.mode.Copies = 4;
  printer.SetPrinterIndex(0);
  EXPECT_EQ(device.index, 0);
  EXPECT_EQ(device.reads, reads + 2);  // the printer selected again, then its settings
  EXPECT_EQ(printer.Settings().Copies(), 4);
  printer.Settings().SetUseStandardprinter(true);
  printer.SetPrinterIndex(1);
  EXPECT_EQ(device.index, 0);
  EXPECT_THROW(TRpPrinter(nullptr, &device).SetPrinterIndex(7), EPrinter);
}

// The printer a report's settings chose, after a queue was put in front of the others: by its name
// (letter case aside) wherever it stands now, selected at its defaults and its settings read again
// (a printer object already on it is left as it is); by its position only without a name; none
// chosen leaves the printer object as it is. A name no longer listed is the printer's error, and
// the printer stays where it was.
TEST(RpPrinterTest, TheChosenPrinterIsFoundByNameElseByPosition) {
  struct TCase {
    const char* name;
    Integer index;     // the position stored when it was chosen
    Integer selected;  // -2: EPrinter
    const char* device;
    bool selectedAgain;
  };
  const TCase cases[] = {
      {"first", 0, 1, "first", true}, {"SECOND", 1, 2, "second", false}, {"", 0, 0, "added", true},
      {"", -1, 2, "second", false},   {"gone", 0, -2, "second", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.index));
    test::TFakeRpPrinter device;
    device.printers = {"added", "first", "second"};
    device.index = 2;
    TRpPrinter printer(nullptr, &device);
    TRpPrinterSettings settings;
    settings.PrinterName = c.name;
    settings.PrinterIndex = c.index;
    device.mode.Copies = 4;
    const int resets = device.resets;
    const int reads = device.reads;
    if (c.selected == -2) {
      try {
        printer.SelectChosenPrinter(settings);
        ADD_FAILURE() << "no error";
      } catch (const EPrinter& e) {
        EXPECT_EQ(e.Message(), "Printer \"gone\" is no longer installed");
      }
      EXPECT_EQ(device.index, 2);
      EXPECT_EQ(device.reads, reads);
      continue;
    }
    printer.SelectChosenPrinter(settings);
    EXPECT_EQ(device.index, c.selected);
    EXPECT_EQ(device.device, c.device);
    EXPECT_EQ(device.resets, resets + (c.selectedAgain ? 1 : 0)) << "at its defaults";
    EXPECT_EQ(printer.Settings().Copies(), c.selectedAgain ? 4 : 1) << "the settings read again";
  }
}

// On the print server, with a queue added in front of the others at every listing: a new report
// printer stays on the queue the printer object is on (it used to look the queue's position up in
// one listing and select that position in the next, another queue by then).
TEST(RpPrinterTest, ANewReportPrinterStaysOnTheQueueWhenQueuesAreAddedInFront) {
  HALVOY_REQUIRE_CUPS();
  // The queues added sort just before the chosen one; other test programs' queues stay put.
  const test::TQueueListLock still;
  const test::TTestQueue chosen("fpc");
  struct TGrowing : test::TPassedPrinterBackend {
    using TPassedPrinterBackend::TPassedPrinterBackend;
    std::vector<std::unique_ptr<test::TTestQueue>> added;
    TPrinterReply GetPrinters(std::vector<String>& names) override {
      added.push_back(std::make_unique<test::TTestQueue>("fpb"));
      return TPassedPrinterBackend::GetPrinters(names);
    }
  };
  const auto backend = std::make_shared<TGrowing>(PrinterBackend());
  TQtRpPrinter device(backend);
  device.SetPrinter(chosen.Name(), String(), String(), nullptr);
  ASSERT_EQ(FromQString(device.Printer().printerName()), chosen.Name());
  TRpPrinter printer(nullptr, &device);
  EXPECT_EQ(FromQString(device.Printer().printerName()), chosen.Name());
  EXPECT_EQ(printer.Settings().Device(), chosen.Name());
  EXPECT_FALSE(backend->added.empty());
}

// A new report printer and a printer chosen by index drop what an earlier report set on the
// printer (selected again without a device mode) before reading its settings; a report on the
// standard printer keeps them, and a printer that cannot be asked still gives a report printer.
TEST(RpPrinterTest, ChoosingAPrinterDropsItsDeviceMode) {
  test::TFakeRpPrinter device;
  {
    TRpPrinter printer(nullptr, &device);
    EXPECT_EQ(device.resets, 1);
    printer.SetPrinterIndex(0);
    EXPECT_EQ(device.resets, 2);
    device.givesDevMode = false;
    printer.SetPrinterIndex(1);
    EXPECT_EQ(device.resets, 2);  // nothing to drop
    device.givesDevMode = true;
  }
  TFakeReport standard;
  standard.standardPrinter = true;
  TRpPrinter kept(&standard, &device);
  kept.SetPrinterIndex(0);
  EXPECT_EQ(device.resets, 2);
  device.gone = true;
  TRpPrinter none(nullptr, &device);
  EXPECT_EQ(none.Settings().Printer(), nullptr);
}

// On a queue of the print server, a new report printer starts from the queue's own orientation
// and copies, not from what the last report left on the application's printer.
TEST(RpPrinterTest, ANewReportPrinterStartsFromTheQueuesDefaults) {
  HALVOY_REQUIRE_CUPS();
  test::TTestQueue queue("rpdefaults");
  TQtRpPrinter device;
  ASSERT_TRUE(test::SelectQueue(device, queue));
  {
    TRpPrinter first(nullptr, &device);
    ASSERT_EQ(first.Settings().Copies(), 1);
    ASSERT_EQ(first.Settings().Orientation(), 0);
    ASSERT_TRUE(first.SetCopies(3));
    ASSERT_TRUE(first.SetOrientation(1));
    first.Settings().ApplySettings();
    ASSERT_EQ(device.Printer().copyCount(), 3);
  }
  TRpPrinter next(nullptr, &device);
  EXPECT_EQ(next.Settings().Copies(), 1);
  EXPECT_EQ(next.Settings().Orientation(), 0);
  EXPECT_EQ(device.Printer().pageLayout().orientation(), QPageLayout::Portrait);
}

// The report printer is the surface the controls print on: a control's frame lands on its stored
// page where the control's measures say.
TEST(RpPrinterTest, ControlsPrintOnThePrintersPage) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  ASSERT_TRUE(printer.SetPaperSize(TRpPaperSize::Custom));
  printer.Settings().SetPaperWidth(423);  // 160 x 120 pixels at 96 dpi
  printer.Settings().SetPaperLength(318);
  test::FakeReport report;
  report.printer = &printer;
  const TOwned<TRpPrintable> control(Create<TRpPrintable>(nullptr));
  control->SetParentReport(&report);
  test::FrameAllRound(*control);
  printer.BeginDoc();
  printer.NewPage();
  control->BeginPrinting();
  EXPECT_EQ(control->Printer(), &printer);
  control->PrintAt(0, 100);
  control->EndPrinting();
  printer.EndDoc();
  const std::unique_ptr<TRpPagePicture> page = printer.GetPage(1);
  ASSERT_NE(page, nullptr);
  test::ImageSurface sheet(160, 120);
  sheet.Canvas()->Draw(0, 0, page->Picture());
  // 100..354 across and 150..277 down, in pixels 38..134 and 57..105.
  const QImage expected = test::Expected(
      {160, 120}, {{38, 57, 134, 58}, {38, 104, 134, 105}, {38, 57, 39, 105}, {133, 57, 134, 105}},
      qRgb(255, 0, 0));
  const QImage& actual = sheet.Finished();
  EXPECT_TRUE(actual == expected) << test::FirstDifference(actual, expected);
}

// A report thread fills the page store while the user-interface thread reads the finished pages
// (a preview) and then cancels: the thread stops at its next page, and every page it finished
// reads back whole.
TEST(RpPrinterTest, PagesReadWhileAReportThreadAddsThem) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  // What the main thread has pending runs there, not on the report thread that ends the run.
  struct TCall {
    std::atomic<TThreadID> thread{0};
    void Run() { thread = GetCurrentThreadId(); }
  } call;
  ASSERT_TRUE(PostToMainThread(MakeMethod<&TCall::Run>(&call)));
  printer.BeginDoc();
  std::thread builder([&] {
    for (Integer n = 1; n <= 200 && !printer.Cancelled(); ++n) {
      printer.NewPage();
      DrawPage(printer, n);
    }
    printer.EndDoc();
  });
  int read = 0;
  while (printer.State() == TRpPrinterState::qsBusy) {
    const Integer available = printer.AvailablePages();
    if (available >= 1 && printer.GetPage(available) != nullptr) ++read;
    if (available >= 5) printer.Cancel();
  }
  builder.join();
  EXPECT_EQ(call.thread, TThreadID{0});
  CurrentDispatcher()->ProcessMessages();
  EXPECT_EQ(call.thread, GetCurrentThreadId());
  EXPECT_GT(read, 0);
  EXPECT_LT(printer.PageCount(), 200);
  for (Integer n = 1; n <= printer.PageCount(); ++n) {
    std::vector<String> texts;
    printer.GetPage(n)->EnumText([&](const String& text) {
      texts.push_back(text);
      return true;
    });
    EXPECT_EQ(texts, std::vector<String>{"Page-" + std::to_string(n)});
  }
}

}  // namespace
}  // namespace halvoy
