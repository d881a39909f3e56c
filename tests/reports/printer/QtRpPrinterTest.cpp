// The settings over the application's printer object for real: QPrinter writing a PDF file, and
// queues of the test bed's print server, one of them with a driver description (paper list,
// duplex, unprintable margins). Pages printed through them are read back with poppler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/printer/QtRpPrinter.h"
#include "tests/reports/printer/DescribedQueue.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::RunCommand;
using test::SelectQueueByIndex;
using test::ShellQuote;
using test::TDescribedQueue;
using test::TTestQueue;

struct TPageSizePts {
  double width = 0, height = 0;
};

double Points(double mm) { return mm * 72.0 / 25.4; }

// The size of the PDF's first page, in points, as pdfinfo gives it.
TPageSizePts PdfPageSize(const std::string& pdf) {
  const std::string info = RunCommand("pdfinfo " + ShellQuote(pdf));
  std::smatch match;
  TPageSizePts size;
  if (std::regex_search(info, match, std::regex(R"(Page size: +([0-9.]+) x ([0-9.]+) pts)"))) {
    size.width = std::stod(match[1]);
    size.height = std::stod(match[2]);
  }
  return size;
}

// One page with a word on it, printed as the report printer will: on the settings' QPrinter.
void PrintOnePage(QPrinter& printer) {
  QPainter painter;
  BeginPrinterDocument(painter, printer);
  painter.drawText(QPointF(printer.resolution(), printer.resolution()), "Halvoy-settings");
  EndPrinterDocument(painter);
}

std::vector<String>::difference_type PositionOf(const std::vector<String>& names, const String& name) {
  return std::find(names.begin(), names.end(), name) - names.begin();
}

// A page size set through the settings is the PDF's page size (whole points): the engine's own
// table (its B4 is 250 x 354 mm where the printing layer's code 12 is 257 x 364), in the
// orientation asked. A file takes every paper of the table.
TEST(QtRpPrinterTest, PageSizeSetThroughTheSettingsComesOutInThePdf) {
  const struct {
    const char* suffix;
    TRpPaperSize paper;
    Integer width, length;  // stored size, 0.1 mm
    Byte orientation;
    double widthMm, heightMm;  // the PDF page
    TRpPaperSize readBack;     // the paper the file's device mode has then
  } cases[] = {
      {"b4", TRpPaperSize::Custom, 2500, 3540, 0, 250, 354, TRpPaperSize::B4},
      {"b4-landscape", TRpPaperSize::Custom, 2500, 3540, 1, 354, 250, TRpPaperSize::B4},
      {"a5-default", TRpPaperSize::Default, 1480, 2100, 0, 148, 210, TRpPaperSize::A5},
      {"b4-table", TRpPaperSize::B4, 0, 0, 1, 354, 250, TRpPaperSize::B4},
      {"letter", TRpPaperSize::Letter, 0, 0, 0, 215.9, 279.4, TRpPaperSize::Letter},
      {"envb6", TRpPaperSize::EnvB6, 0, 0, 0, 176, 125, TRpPaperSize::EnvB6},
      // No size at all: the printer keeps its paper (A4).
      {"zero", TRpPaperSize::Custom, 0, -5, 0, 210, 297, TRpPaperSize::A4},
      {"negative", TRpPaperSize::Custom, -2500, 3540, 0, 210, 297, TRpPaperSize::A4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    const std::string pdf = test::ArtifactPath("pdf", c.suffix).string();
    std::filesystem::remove(pdf);
    TQtRpPrinter printer;
    printer.SetOutputFile(pdf);
    printer.Printer().setPageSize(QPageSize(QPageSize::A4));
    TPrinterSettings settings;
    settings.SetPrinter(&printer);
    ASSERT_TRUE(settings.ReadSettings());
    EXPECT_EQ(settings.Index(), -1);
    EXPECT_EQ(settings.Device(), "");
    EXPECT_EQ(settings.Port(), pdf);
    EXPECT_EQ(settings.PaperSize(), TRpPaperSize::A4);
    EXPECT_EQ(settings.PixelsPerX(), 1200);
    EXPECT_EQ(settings.LeftOffset(), 0);
    for (Integer i = 1; i < RpPaperSizeCount; ++i) {
      EXPECT_TRUE(settings.SupportedPaper(static_cast<TRpPaperSize>(i))) << i;
    }
    ASSERT_TRUE(settings.SetPaperSize(c.paper));
    settings.SetPaperWidth(c.width);
    settings.SetPaperLength(c.length);
    ASSERT_TRUE(settings.SetOrientation(c.orientation));
    ASSERT_TRUE(settings.ApplySettings());
    PrintOnePage(printer.Printer());

    const TPageSizePts size = PdfPageSize(pdf);
    EXPECT_NEAR(size.width, Points(c.widthMm), 0.5);
    EXPECT_NEAR(size.height, Points(c.heightMm), 0.5);
    // Read back, the device's paper code is the table's first entry of that size.
    ASSERT_TRUE(settings.ReadSettings());
    EXPECT_EQ(settings.Orientation(), c.orientation);
    EXPECT_EQ(settings.PaperSize(), c.readBack);
    EXPECT_EQ(CurrentPrinterPaperSize(&printer), c.readBack);
  }
}

TEST(QtRpPrinterTest, DeviceModeFieldsRoundTripThroughQPrinter) {
  TQtRpPrinter printer;
  printer.SetOutputFile(test::ArtifactPath("pdf").string());
  String device, driver, port;
  TDevMode mode;
  ASSERT_TRUE(printer.GetPrinter(device, driver, port, mode));
  // A file has no sides to print on.
  EXPECT_FALSE(mode.Has(DM_DUPLEX));
  EXPECT_TRUE(mode.Has(DM_COPIES | DM_DEFAULTSOURCE | DM_COLOR | DM_COLLATE | DM_PAPERSIZE));
  mode.Copies = 3;
  mode.Collate = DMCOLLATE_FALSE;
  mode.Color = DMCOLOR_COLOR;
  mode.DefaultSource = 14;
  mode.Fields |= DM_PAPERSIZE;
  mode.Fields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  mode.PaperSize = 11;  // A5 by the code alone
  printer.SetPrinter(device, driver, port, &mode);
  TDevMode back;
  ASSERT_TRUE(printer.GetPrinter(device, driver, port, back));
  EXPECT_EQ(back.Copies, 3);
  EXPECT_EQ(back.Collate, DMCOLLATE_FALSE);
  EXPECT_EQ(back.Color, DMCOLOR_COLOR);
  EXPECT_EQ(back.DefaultSource, 14);
  EXPECT_EQ(back.PaperSize, 11);
  EXPECT_EQ(back.PaperWidth, 1480);
  EXPECT_EQ(back.PaperLength, 2100);

  // Values the device has no meaning for leave its own: no copies, an unknown source, colour,
  // orientation and paper code.
  mode = back;
  mode.Copies = -4;
  mode.DefaultSource = 999;
  mode.Color = 7;
  mode.Orientation = 5;
  mode.PaperSize = 300;
  printer.SetPrinter(device, driver, port, &mode);
  ASSERT_TRUE(printer.GetPrinter(device, driver, port, back));
  EXPECT_EQ(back.Copies, 1);
  EXPECT_EQ(back.DefaultSource, 14);
  EXPECT_EQ(back.Color, DMCOLOR_COLOR);
  EXPECT_EQ(back.Orientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(back.PaperSize, 11);

  // Selected again without a device mode, the file is at a file's defaults: what was set is gone.
  mode.Orientation = DMORIENT_LANDSCAPE;
  mode.Color = DMCOLOR_MONOCHROME;
  mode.Collate = DMCOLLATE_FALSE;
  printer.SetPrinter(device, driver, port, &mode);
  printer.SetPrinter(device, driver, port, nullptr);
  ASSERT_TRUE(printer.GetPrinter(device, driver, port, back));
  EXPECT_EQ(back.Copies, 1);
  EXPECT_EQ(back.PaperSize, 9);
  EXPECT_EQ(back.Orientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(back.DefaultSource, 7);
  EXPECT_EQ(back.Color, DMCOLOR_COLOR);
  EXPECT_EQ(back.Collate, DMCOLLATE_TRUE);
  EXPECT_EQ(FromQString(printer.Printer().outputFileName()), port);
  // Every paper of the table, Custom as 256.
  std::vector<Integer> codes;
  ASSERT_TRUE(printer.PaperCodes(codes));
  ASSERT_EQ(codes.size(), 69u);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes[67], 68);
  EXPECT_EQ(codes.back(), 256);
}

// Selects by position: holds the queue list still (other test programs add and remove queues).
TEST(QtRpPrinterTest, SettingsOnAQueueWithADriverDescription) {
  HALVOY_REQUIRE_CUPS();
  const test::TQueueListLock still;
  const TDescribedQueue queue("described");
  TQtRpPrinter printer;
  const Integer position = SelectQueueByIndex(printer, queue.Name());
  ASSERT_GE(position, 0);

  TPrinterSettings settings;
  settings.SetPrinter(&printer);
  ASSERT_EQ(settings.Printer(), &printer);
  EXPECT_EQ(settings.Index(), position);
  EXPECT_EQ(settings.Device(), queue.Name());
  EXPECT_EQ(settings.Driver(), "Halvoy Test Printer");
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::A4);
  EXPECT_EQ(settings.PixelsPerX(), 1200);
  // 12 points are 4.23 mm.
  EXPECT_EQ(settings.LeftOffset(), 42);
  EXPECT_EQ(settings.TopOffset(), 42);
  for (Integer i = 1; i < RpPaperSizeCount; ++i) {
    const auto size = static_cast<TRpPaperSize>(i);
    // Every entry of a paper's size: A4Small is A4, LetterSmall and Note are Letter.
    const bool offered =
        size == TRpPaperSize::A4 || size == TRpPaperSize::A4Small || size == TRpPaperSize::Letter ||
        size == TRpPaperSize::LetterSmall || size == TRpPaperSize::Note || size == TRpPaperSize::A5 ||
        size == TRpPaperSize::Legal || size == TRpPaperSize::B4 || size == TRpPaperSize::Custom;
    EXPECT_EQ(settings.SupportedPaper(size), offered) << TypeInfo<TRpPaperSize>()->ValueName(i);
  }
  EXPECT_TRUE(settings.Supports(DM_DUPLEX));
  EXPECT_FALSE(settings.Duplex());
  EXPECT_EQ(settings.ExtendedDuplex(), DMDUP_SIMPLEX);

  // The engine's B4, short-edge duplex, landscape: the job's page has the table's size.
  EXPECT_FALSE(settings.SetPaperSize(TRpPaperSize::A3));
  ASSERT_TRUE(settings.SetPaperSize(TRpPaperSize::B4));
  // As a report hands its choices over: its extended duplex (none) replaces the device's code.
  settings.SetExtendedDuplex(0);
  ASSERT_TRUE(settings.SetDuplex(true));
  ASSERT_TRUE(settings.SetOrientation(1));
  ASSERT_TRUE(settings.SetCopies(2));
  ASSERT_TRUE(settings.ApplySettings());
  EXPECT_EQ(printer.Printer().duplex(), QPrinter::DuplexShortSide);
  EXPECT_EQ(printer.Printer().copyCount(), 2);
  PrintOnePage(printer.Printer());
  const std::vector<std::string> files = queue.AwaitJobFiles(1);
  ASSERT_EQ(files.size(), 1u) << "the queue wrote no job file";
  const std::string pdf = test::ArtifactPath("pdf").string();
  std::filesystem::copy_file(files[0], pdf, std::filesystem::copy_options::overwrite_existing);
  const TPageSizePts size = PdfPageSize(pdf);
  EXPECT_NEAR(size.width, Points(354), 0.5);
  EXPECT_NEAR(size.height, Points(250), 0.5);

  ASSERT_TRUE(settings.ReadSettings());
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::B4);
  EXPECT_EQ(settings.Copies(), 2);
  EXPECT_TRUE(settings.Duplex());
  EXPECT_EQ(settings.ExtendedDuplex(), DMDUP_HORIZONTAL);
  EXPECT_EQ(settings.Orientation(), 1);

  // Selecting the printer again keeps all of that; its device mode dropped, the printer is at its
  // driver description's defaults (A4, one side, portrait, one copy) for the next report.
  SelectQueueByIndex(printer, queue.Name());
  ASSERT_TRUE(settings.ReadSettings());
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::B4);
  printer.SetPrinter(settings.Device(), settings.Driver(), settings.Port(), nullptr);
  ASSERT_TRUE(settings.ReadSettings());
  EXPECT_EQ(settings.Device(), queue.Name());
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::A4);
  EXPECT_EQ(settings.Copies(), 1);
  EXPECT_FALSE(settings.Duplex());
  EXPECT_EQ(settings.ExtendedDuplex(), DMDUP_SIMPLEX);
  EXPECT_EQ(settings.DevMode()->Orientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::A4);
}

TEST(QtRpPrinterTest, APrinterThatIsGoneIsDroppedOrRefused) {
  HALVOY_REQUIRE_CUPS();
  const test::TQueueListLock still;
  TTestQueue queue("gone");
  TQtRpPrinter printer;
  SelectQueueByIndex(printer, queue.Name());
  TPrinterSettings settings;
  settings.SetPrinter(&printer);
  ASSERT_EQ(settings.Device(), queue.Name());
  // A device mode handed over with a printer's name makes that printer current; an unknown name
  // is refused, not printed on the default printer.
  TQtRpPrinter other;
  const String pdf = test::ArtifactPath("pdf").string();
  other.SetOutputFile(pdf);
  ASSERT_TRUE(settings.DevMode().has_value());
  EXPECT_THROW(other.SetPrinter("no-such-queue", String(), String(), &*settings.DevMode()), EPrinter);
  String device, driver, port;
  TDevMode mode;
  ASSERT_TRUE(other.GetPrinter(device, driver, port, mode));
  EXPECT_EQ(port, pdf);
  other.SetPrinter(queue.Name(), String(), String(), &*settings.DevMode());
  // By name: other test programs add and remove queues of their own, so positions read at two
  // moments need not agree.
  ASSERT_TRUE(other.GetPrinter(device, driver, port, mode));
  EXPECT_EQ(device, queue.Name());
  EXPECT_THROW(other.SetPrinter("no-such-queue", String(), String(), &*settings.DevMode()), EPrinter);
  queue.Remove();

  EXPECT_THROW(settings.ApplySettings(), EPrinter);
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::A4);
  EXPECT_FALSE(settings.ReadSettings());
  EXPECT_EQ(settings.Printer(), nullptr);
  EXPECT_EQ(printer.PrinterIndex(), -1);
  EXPECT_THROW(printer.SetPrinterIndex(static_cast<Integer>(printer.Printers().size())), EPrinter);
  EXPECT_THROW(printer.SetPrinterIndex(-2), EPrinter);
}

// Reads the print server's default printer, which another test program may be switching: holds
// the "cups-default" lock (tests/CMakeLists.txt).
TEST(QtRpPrinterTest, DefaultPrinterIsIndexMinusOne) {
  HALVOY_REQUIRE_CUPS();
  TQtRpPrinter printer;
  printer.SetOutputFile(test::ArtifactPath("pdf").string());
  EXPECT_EQ(printer.PrinterIndex(), -1);
  printer.SetPrinterIndex(-1);
  {
    const test::TQueueListLock still;
    EXPECT_EQ(printer.PrinterIndex(), PositionOf(printer.Printers(), test::Env("HALVOY_CUPS_PRINTER")));
  }
  TPrinterSettings settings;
  settings.SetPrinter(&printer);
  EXPECT_EQ(settings.Device(), test::Env("HALVOY_CUPS_PRINTER"));
  // A queue without a driver description names no papers.
  EXPECT_FALSE(settings.SupportedPaper(TRpPaperSize::A4));
  EXPECT_TRUE(settings.SupportedPaper(TRpPaperSize::Custom));
  EXPECT_FALSE(settings.Supports(DM_DUPLEX));
}

}  // namespace
}  // namespace halvoy
