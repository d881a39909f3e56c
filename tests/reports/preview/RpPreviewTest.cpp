// The preview control over the pages a report printer keeps in its page store: zoom, page
// navigation, the painted page with its frame and shadow, links, the printer's messages, and a
// preview or printer that goes while the other is still there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QScrollBar>
#include <memory>
#include <vector>

#include "platform/ui/Canvas.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/preview/RpPreview.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/printer/RpMessages.h"
#include "reports/printer/RpPrinter.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/reports/printer/PrinterRuns.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

// Each page's colour, in a block from 20 to 40 mm across and 50 to 70 mm down.
constexpr TColor kPageColours[] = {0x0000FF, 0x00FF00, 0xFF0000};  // red, green, blue

void DrawColourPage(TRpPrinter& printer, Integer n) {
  TCanvas& canvas = *printer.Canvas();
  canvas.Pen().SetStyle(psClear);
  canvas.Brush().SetColor(kPageColours[(n - 1) % 3]);
  canvas.FillRect({printer.XPos(200), printer.YPos(500), printer.XPos(400), printer.YPos(700)});
}

void RunColourPages(TRpPrinter& printer, Integer count) { test::RunPages(printer, count, &DrawColourPage); }

void ProcessPending() { QCoreApplication::processEvents(); }

QColor ColourOf(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

bool Near(QRgb pixel, const QColor& colour) {
  return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
         std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// A report printer on a fake A4 device (2100 x 2970 tenths of a millimetre, 96 dpi pages).
struct TPrinterFixture {
  test::TFakeRpPrinter device;
  std::unique_ptr<TRpPrinter> printer = std::make_unique<TRpPrinter>(nullptr, &device);
};

// A preview showing a run of pages of such a printer.
struct TShownPages {
  TPrinterFixture f;
  TRpPreview preview;
  explicit TShownPages(Integer pages) {
    RunColourPages(*f.printer, pages);
    preview.SetRpPrinter(f.printer.get());
  }
};

// What the preview's events reported.
struct TPreviewLog {
  std::vector<Integer> pagesAvailable;
  std::vector<Integer> progress;
  struct THyperlink {
    TObject* sender;
    TRpHyperlinkEventType type;
    String link;
  };
  std::vector<THyperlink> hyperlinks;
  bool handle = false;

  void PageAvailable(TObject*, Integer page) { pagesAvailable.push_back(page); }
  void Progress(TObject*, Integer percent) { progress.push_back(percent); }
  void Hyperlink(TObject* sender, TRpHyperlinkEventType type, const String& link, bool& handled) {
    hyperlinks.push_back({sender, type, link});
    handled = handle;
  }
};

TEST(RpPreviewTest, ZoomIsTakenFromTwoToTwoThousandPercent) {
  TRpPreview preview;
  const struct {
    Integer asked;
    Integer zoom;
  } cases[] = {{1, 100}, {2001, 100}, {0, 100}, {-5, 100}, {2, 2}, {2000, 2000}, {150, 150}};
  for (const auto& c : cases) {
    preview.SetZoom(100);
    preview.SetZoom(c.asked);
    EXPECT_EQ(preview.Zoom(), c.zoom) << c.asked;
    EXPECT_EQ(preview.PreviewImage().Zoom(), c.zoom) << c.asked;
    EXPECT_EQ(preview.ZoomState(), TRpZoomState::rpZoomOther);
  }
}

TEST(RpPreviewTest, ImageSizeFollowsThePaperAndTheZoom) {
  // Without a printer: Letter in millimetres taken as pixels, plus the frame's 4 pixels.
  TRpPreview alone;
  alone.SetZoom(100);
  EXPECT_EQ(alone.PreviewImage().size(), QSize(220, 283));
  alone.SetZoom(50);
  EXPECT_EQ(alone.PreviewImage().size(), QSize(112, 144));  // 107.95 -> 108, 139.7 -> 140

  TShownPages shown(1);
  TRpPreview& preview = shown.preview;
  preview.SetZoom(100);
  // A4 at 96 dpi: 793.7 x 1122.5 pixels.
  EXPECT_EQ(preview.PreviewImage().size(), QSize(794 + 4, 1123 + 4));
  preview.SetZoom(200);
  EXPECT_EQ(preview.PreviewImage().size(), QSize(1587 + 4, 2245 + 4));
}

TEST(RpPreviewTest, ZoomToFitAndToWidthFollowTheControl) {
  TShownPages shown(1);
  TRpPreview& preview = shown.preview;
  preview.resize(800, 600);
  preview.ZoomToWidth();
  EXPECT_EQ(preview.Zoom(), 91);  // 800 / 794 x 90
  EXPECT_EQ(preview.ZoomState(), TRpZoomState::rpZoomToWidth);
  preview.ZoomToFit();
  EXPECT_EQ(preview.Zoom(), 51);  // min(800 / 794 x 95, 600 / 1123 x 95)
  EXPECT_EQ(preview.ZoomState(), TRpZoomState::rpZoomToFit);

  // The mode holds when the control changes size.
  preview.show();
  preview.resize(400, 1200);
  ProcessPending();
  EXPECT_EQ(preview.Zoom(), 48);  // min(400 / 794 x 95, 1200 / 1123 x 95)
  EXPECT_EQ(preview.ZoomState(), TRpZoomState::rpZoomToFit);
  preview.ZoomToWidth();
  preview.resize(1600, 1200);
  ProcessPending();
  EXPECT_EQ(preview.Zoom(), 181);  // 1600 / 794 x 90
  preview.SetZoom(70);
  preview.resize(900, 700);
  ProcessPending();
  EXPECT_EQ(preview.Zoom(), 70);

  // Without a printer the Letter page is used, with 95 % for the width.
  TRpPreview alone;
  alone.resize(800, 600);
  alone.ZoomToWidth();
  EXPECT_EQ(alone.Zoom(), 352);  // 800 / 215.9 x 95
  alone.ZoomToFit();
  EXPECT_EQ(alone.Zoom(), 204);  // min(352, 600 / 279.4 x 95)
}

TEST(RpPreviewTest, APrinterWhosePaperHasNoSizeZoomsOnLetter) {
  // A device mode without a paper on a device of no size: the settings have a paper of no size.
  test::TFakeRpPrinter device;
  device.mode.Fields = DM_ORIENTATION | DM_COPIES;
  device.caps.PhysicalWidth = 0;
  device.caps.PhysicalHeight = 0;
  TRpPrinter printer(nullptr, &device);
  ASSERT_EQ(printer.PaperWidth(), 0);
  TRpPreview preview;
  preview.SetRpPrinter(&printer);
  preview.resize(800, 600);
  preview.ZoomToFit();
  EXPECT_EQ(preview.Zoom(), 204);
  preview.ZoomToWidth();
  EXPECT_EQ(preview.Zoom(), 352);
  preview.SetZoom(100);
  EXPECT_EQ(preview.PreviewImage().size(), QSize(220, 283));
}

TEST(RpPreviewTest, PagesAreShownByNumberWithinThePrinters) {
  TShownPages shown(3);
  TRpPreview& preview = shown.preview;
  preview.SetZoom(100);
  TRpPreviewImage& image = preview.PreviewImage();
  ASSERT_TRUE(image.HasPage());
  EXPECT_EQ(preview.PageNumber(), 1);

  // Pixel (100, 220) is inside the block (75.6..151.2, 189..264.6).
  const auto shownColour = [&] { return image.grab().toImage().pixel(100, 220); };
  EXPECT_TRUE(Near(shownColour(), ColourOf(kPageColours[0])));
  // Shown, so that the scroll bars have their range.
  preview.show();
  ProcessPending();
  preview.verticalScrollBar()->setValue(40);
  ASSERT_EQ(preview.verticalScrollBar()->value(), 40);
  preview.SetPageNumber(3);
  EXPECT_EQ(preview.PageNumber(), 3);
  EXPECT_EQ(image.PageNumber(), 3);
  EXPECT_EQ(preview.verticalScrollBar()->value(), 0);
  EXPECT_TRUE(Near(shownColour(), ColourOf(kPageColours[2])));

  // Numbers the printer has no page for leave the shown page.
  for (const Integer n : {0, -1, 4, 1000}) {
    preview.SetPageNumber(n);
    EXPECT_EQ(preview.PageNumber(), 3) << n;
    EXPECT_EQ(image.PageNumber(), 3) << n;
    EXPECT_TRUE(image.HasPage()) << n;
  }
  preview.SetPageNumber(2);
  EXPECT_TRUE(Near(shownColour(), ColourOf(kPageColours[1])));

  // The image alone asked for a page the printer lacks shows none, and paints no page.
  image.SetPageNumber(7);
  EXPECT_FALSE(image.HasPage());
  const QImage empty = image.grab().toImage();
  EXPECT_FALSE(Near(empty.pixel(0, 0), Qt::black));
  image.SetDesigning(true);
  EXPECT_TRUE(Near(image.grab().toImage().pixel(0, 0), Qt::black));
}

// Pages saved to a file and loaded into another printer preview as they were made.
TEST(RpPreviewTest, PagesOfALoadedFileAreShown) {
  TPrinterFixture made;
  RunColourPages(*made.printer, 3);
  const std::string file = test::ArtifactPath("rpf").string();
  made.printer->Save(file);
  TPrinterFixture loaded;
  loaded.printer->Load(file);
  TRpPreview preview;
  preview.SetRpPrinter(loaded.printer.get());
  preview.SetZoom(100);
  for (const Integer n : {3, 1, 2}) {
    preview.SetPageNumber(n);
    ASSERT_TRUE(preview.PreviewImage().HasPage()) << n;
    EXPECT_TRUE(Near(preview.PreviewImage().grab().toImage().pixel(100, 220), ColourOf(kPageColours[n - 1])))
        << n;
  }
  SetRpReportLoaded(false);
}

TEST(RpPreviewTest, APrinterWithoutPagesShowsNothing) {
  TPrinterFixture f;
  TRpPreview preview;
  preview.SetRpPrinter(f.printer.get());
  EXPECT_FALSE(preview.PreviewImage().HasPage());
  for (const Integer n : {1, 2}) {
    preview.SetPageNumber(n);
    EXPECT_EQ(preview.PageNumber(), 1);
    EXPECT_FALSE(preview.PreviewImage().HasPage());
  }
  preview.resize(500, 500);
  preview.ZoomToFit();
  EXPECT_EQ(preview.Zoom(), 42);  // min(500 / 794 x 95, 500 / 1123 x 95)
  preview.RefreshPage();
  EXPECT_FALSE(preview.PreviewImage().HasPage());
  const QImage shot = preview.PreviewImage().grab().toImage();
  EXPECT_FALSE(shot.isNull());

  TRpPreview none;
  none.SetPageNumber(2);
  EXPECT_EQ(none.PageNumber(), 1);
  none.RefreshPage();
  EXPECT_FALSE(none.PreviewImage().HasPage());
}

// The page painter: a white page inside a black outline, a two-pixel shadow right and below.
TEST(RpPreviewTest, PaintPageDrawsTheFrameAndTheShadow) {
  const QColor grey(128, 128, 128);
  QImage image(140, 190, QImage::Format_RGB32);
  image.fill(grey);
  {
    TCanvas canvas(image);
    PaintPage(nullptr, canvas, {10, 10, 110, 160}, true);
  }
  test::SaveImage(image, "framed");
  const QRgb black = qRgb(0, 0, 0);
  const QRgb white = qRgb(255, 255, 255);
  // The outline: columns 10 and 107, rows 10 and 157.
  for (const int y : {10, 11, 80, 156, 157}) {
    EXPECT_EQ(image.pixel(10, y), black) << y;
    EXPECT_EQ(image.pixel(107, y), black) << y;
  }
  for (const int x : {10, 50, 107}) {
    EXPECT_EQ(image.pixel(x, 10), black) << x;
    EXPECT_EQ(image.pixel(x, 157), black) << x;
  }
  EXPECT_EQ(image.pixel(11, 11), white);
  EXPECT_EQ(image.pixel(106, 156), white);
  // The shadow: columns 108 and 109 from row 12 down, rows 158 and 159 from column 12 across.
  for (const int y : {12, 80, 159}) {
    EXPECT_EQ(image.pixel(108, y), black) << y;
    EXPECT_EQ(image.pixel(109, y), black) << y;
  }
  for (const int x : {12, 60, 109}) {
    EXPECT_EQ(image.pixel(x, 158), black) << x;
    EXPECT_EQ(image.pixel(x, 159), black) << x;
  }
  // Left of the shadow and above it the background shows; nothing outside the rectangle.
  for (const auto& [x, y] :
       {std::pair{108, 10}, {109, 11}, {10, 158}, {11, 159}, {110, 80}, {60, 160}, {9, 9}}) {
    EXPECT_EQ(image.pixel(x, y), grey.rgb()) << x << "," << y;
  }

  // Neither a page nor framed: nothing at all.
  QImage untouched(50, 50, QImage::Format_RGB32);
  untouched.fill(grey);
  {
    TCanvas canvas(untouched);
    PaintPage(nullptr, canvas, {0, 0, 50, 50}, false);
  }
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) ASSERT_EQ(untouched.pixel(x, y), grey.rgb()) << x << "," << y;
  }
}

// The preview on screen at two zooms, kept as artefacts: frame and shadow at the image's edges,
// the page's block scaled with the zoom.
TEST(RpPreviewTest, ThePageOnScreenAtTwoZooms) {
  TShownPages shown(2);
  TRpPreview& preview = shown.preview;
  preview.resize(900, 700);
  preview.show();
  const struct {
    Integer zoom;
    const char* suffix;
  } cases[] = {{50, "zoom50"}, {100, "zoom100"}};
  for (const auto& c : cases) {
    preview.SetZoom(c.zoom);
    ProcessPending();
    test::SaveScreenshot(preview, c.suffix);
    const QImage shot = preview.PreviewImage().grab().toImage();
    const int w = shot.width();
    const int h = shot.height();
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(shot.pixel(0, h / 2), black) << c.zoom;
    EXPECT_EQ(shot.pixel(w - 3, h / 2), black) << c.zoom;
    EXPECT_EQ(shot.pixel(w - 2, h / 2), black) << c.zoom;
    EXPECT_EQ(shot.pixel(w - 1, h / 2), black) << c.zoom;
    EXPECT_EQ(shot.pixel(w / 2, h - 1), black) << c.zoom;
    EXPECT_NE(shot.pixel(w - 1, 1), black) << c.zoom;
    // The block's middle, 30 x 60 mm, at the zoom.
    const int x = static_cast<int>(30 * 96 / 25.4 * c.zoom / 100);
    const int y = static_cast<int>(60 * 96 / 25.4 * c.zoom / 100);
    EXPECT_TRUE(Near(shot.pixel(x, y), ColourOf(kPageColours[0]))) << c.zoom;
    EXPECT_TRUE(Near(shot.pixel(x, y / 2), Qt::white)) << c.zoom;
    // A page narrower than the view is centred in it.
    const QRect placed = preview.PreviewImage().geometry();
    if (w < preview.viewport()->width()) {
      EXPECT_LE(std::abs(placed.x() - (preview.viewport()->width() - placed.right() - 1)), 1) << c.zoom;
    }
  }
}

TEST(RpPreviewTest, LinkAreasAreHitWithTheirEdgesAtTheZoom) {
  TRpPreviewImage image;
  image.Hyperlinks.push_back({10, 10, 20, 20, "INT:first"});
  image.Hyperlinks.push_back({15, 15, 40, 40, "INT:second"});
  const struct {
    Integer zoom, x, y;
    const char* link;
  } cases[] = {
      {100, 10, 10, "INT:first"},  {100, 20, 20, "INT:first"}, {100, 9, 15, ""},
      {100, 21, 21, "INT:second"}, {100, 41, 30, ""},          {100, 30, 9, ""},
      {200, 40, 40, "INT:first"},  {200, 20, 20, "INT:first"}, {200, 17, 30, ""},
      {200, 19, 30, "INT:first"},                               // 9.5 rounds to 10
      {200, 42, 42, "INT:second"}, {200, 41, 20, "INT:first"},  // 20.5 rounds to 20
      {50, 10, 10, "INT:first"},   {50, 20, 20, "INT:second"}, {50, 21, 21, ""},
  };
  for (const auto& c : cases) {
    image.SetZoom(c.zoom);
    EXPECT_EQ(image.HitTest(c.x, c.y), c.link) << c.zoom << " " << c.x << "," << c.y;
  }
  EXPECT_EQ(image.LastLink(), "INT:second");
}

void MoveMouse(QWidget& widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &move);
}

void PressMouse(QWidget& widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

struct TLinkTaker {
  std::vector<String> taken;
  void Take(TRpPrinter*, const String& rest) { taken.push_back(rest); }
};

TEST(RpPreviewTest, TheMouseOverALinkTellsTheHandlerAndAClickFollowsIt) {
  TShownPages shown(1);
  TPrinterFixture& f = shown.f;
  TRpPreview& preview = shown.preview;
  preview.SetZoom(200);
  TPreviewLog log;
  preview.SetOnHyperlink(MakeMethod<&TPreviewLog::Hyperlink>(&log));
  TRpPreviewImage& image = preview.PreviewImage();
  image.Hyperlinks.push_back({10, 10, 20, 20, "INT:page2"});
  TLinkTaker taker;
  AddRpHyperlinkHandler("page", MakeMethod<&TLinkTaker::Take>(&taker));

  MoveMouse(image, {30, 30});
  EXPECT_TRUE(image.IsLink());
  EXPECT_EQ(image.cursor().shape(), Qt::PointingHandCursor);
  MoveMouse(image, {32, 32});  // still over it: no second notice
  MoveMouse(image, {50, 50});
  EXPECT_FALSE(image.IsLink());
  EXPECT_EQ(image.cursor().shape(), Qt::ArrowCursor);
  ASSERT_EQ(log.hyperlinks.size(), 2u);
  EXPECT_EQ(log.hyperlinks[0].type, TRpHyperlinkEventType::heCursorMoveOver);
  EXPECT_EQ(log.hyperlinks[0].link, "INT:page2");
  EXPECT_EQ(log.hyperlinks[0].sender, f.printer.get());
  EXPECT_EQ(log.hyperlinks[1].type, TRpHyperlinkEventType::heCursorMoveAway);
  EXPECT_EQ(log.hyperlinks[1].link, "");

  // A click off the link does nothing; on it the handler may take it, else the printer does.
  PressMouse(image, {50, 50});
  EXPECT_EQ(log.hyperlinks.size(), 2u);
  MoveMouse(image, {40, 40});
  log.handle = true;
  PressMouse(image, {40, 40});
  EXPECT_EQ(log.hyperlinks.back().type, TRpHyperlinkEventType::heGoto);
  EXPECT_TRUE(taker.taken.empty());
  log.handle = false;
  PressMouse(image, {40, 40});
  EXPECT_EQ(taker.taken, std::vector<String>{"2"});
  ClearRpHyperlinkHandlers();
}

// A link handler that closes the preview, which lets the printer go, and leaves the link to the
// printer: the freed printer is not asked to follow it.
struct TClosingHandler {
  std::unique_ptr<TRpPrinter>* printer;
  int calls = 0;
  void Hyperlink(TObject*, TRpHyperlinkEventType type, const String&, bool&) {
    ++calls;
    if (type == TRpHyperlinkEventType::heGoto) printer->reset();
  }
};

TEST(RpPreviewTest, AClickWhoseHandlerFreesThePrinterFollowsNothing) {
  TShownPages shown(1);
  TRpPreview& preview = shown.preview;
  preview.SetZoom(100);
  TClosingHandler handler{&shown.f.printer};
  preview.SetOnHyperlink(MakeMethod<&TClosingHandler::Hyperlink>(&handler));
  TRpPreviewImage& image = preview.PreviewImage();
  image.Hyperlinks.push_back({10, 10, 20, 20, "INT:page2"});
  TLinkTaker taker;
  AddRpHyperlinkHandler("page", MakeMethod<&TLinkTaker::Take>(&taker));
  MoveMouse(image, {15, 15});
  PressMouse(image, {15, 15});
  ClearRpHyperlinkHandlers();
  EXPECT_EQ(handler.calls, 2);
  EXPECT_EQ(shown.f.printer, nullptr);
  EXPECT_EQ(preview.RpPrinter(), nullptr);
  EXPECT_TRUE(taker.taken.empty());
}

TEST(RpPreviewTest, AttachingMakesThePreviewThePrintersTarget) {
  TPrinterFixture first;
  TPrinterFixture second;
  RunColourPages(*first.printer, 2);
  RunColourPages(*second.printer, 1);
  int afterPreview = 0;
  struct TCounter {
    int* count;
    void After(TObject*) { ++*count; }
  } counter{&afterPreview};
  first.printer->AfterPreview = MakeMethod<&TCounter::After>(&counter);

  TRpPreview preview;
  preview.SetRpPrinter(first.printer.get());
  EXPECT_EQ(first.printer->PreviewTarget(), &preview);
  EXPECT_TRUE(first.printer->ShowingPreview());
  preview.SetPageNumber(2);
  preview.SetZoom(100);
  // Shown, so that the scroll bars have their range.
  preview.show();
  ProcessPending();
  preview.verticalScrollBar()->setValue(40);
  preview.horizontalScrollBar()->setValue(30);
  ASSERT_EQ(preview.verticalScrollBar()->value(), 40);
  ASSERT_EQ(preview.horizontalScrollBar()->value(), 30);

  preview.SetRpPrinter(second.printer.get());
  // The other printer's first page shows from its top.
  EXPECT_EQ(preview.verticalScrollBar()->value(), 0);
  EXPECT_EQ(preview.horizontalScrollBar()->value(), 0);
  EXPECT_EQ(first.printer->PreviewTarget(), nullptr);
  EXPECT_FALSE(first.printer->ShowingPreview());
  EXPECT_EQ(afterPreview, 1);
  EXPECT_EQ(second.printer->PreviewTarget(), &preview);
  EXPECT_EQ(preview.PageNumber(), 1);
  EXPECT_EQ(preview.PreviewImage().RpPrinter(), second.printer.get());
  EXPECT_TRUE(preview.PreviewImage().HasPage());

  // A printer whose target is now another window is left as it is.
  QObject other;
  second.printer->SetPreviewTarget(&other);
  preview.SetRpPrinter(nullptr);
  EXPECT_EQ(second.printer->PreviewTarget(), &other);
  EXPECT_TRUE(second.printer->ShowingPreview());
  EXPECT_FALSE(preview.PreviewImage().HasPage());
}

// A run followed while it goes: page 1 shows as soon as the printer has it; progress and
// page-available notices reach the events; a notice for another page only fires the event.
TEST(RpPreviewTest, ARunIsFollowedThroughThePrintersMessages) {
  TPrinterFixture f;
  TRpPrinter& printer = *f.printer;
  TRpPreview preview;
  TPreviewLog log;
  preview.OnPageAvailable = MakeMethod<&TPreviewLog::PageAvailable>(&log);
  preview.OnProgressUpdate = MakeMethod<&TPreviewLog::Progress>(&log);
  preview.SetRpPrinter(&printer);

  printer.BeginDoc();
  printer.NewPage();
  DrawColourPage(printer, 1);
  printer.SetProgress(20);
  ProcessPending();
  EXPECT_EQ(log.progress, std::vector<Integer>{20});
  EXPECT_FALSE(preview.PreviewImage().HasPage());

  printer.NewPage();  // page 1 is finished
  DrawColourPage(printer, 2);
  // Its notice held back: a notice for page 2 while page 1 is shown only fires the event.
  QCoreApplication::removePostedEvents(&preview, RpMessagePageAvailable);
  QCoreApplication::postEvent(&preview, new TRpMessage(RpMessagePageAvailable, 2, 0));
  ProcessPending();
  EXPECT_EQ(log.pagesAvailable.back(), 2);
  EXPECT_FALSE(preview.PreviewImage().HasPage());
  QCoreApplication::postEvent(&preview, new TRpMessage(RpMessagePageAvailable, 1, 0));
  ProcessPending();
  EXPECT_EQ(log.pagesAvailable.back(), 1);
  EXPECT_TRUE(preview.PreviewImage().HasPage());
  EXPECT_TRUE(Near(preview.PreviewImage().grab().toImage().pixel(100, 220), ColourOf(kPageColours[0])));
  printer.EndDoc();
  ProcessPending();
  EXPECT_EQ(log.pagesAvailable.back(), 2);
  preview.SetPageNumber(2);
  EXPECT_EQ(preview.PageNumber(), 2);

  // Only the low 16 bits of the number count.
  QCoreApplication::postEvent(&preview, new TRpMessage(RpMessageProgress, 0x50028, 0));
  QCoreApplication::postEvent(&preview, new TRpMessage(RpMessagePageAvailable, 0x30002, 0));
  ProcessPending();
  EXPECT_EQ(log.progress.back(), 40);
  EXPECT_EQ(log.pagesAvailable.back(), 2);
}

// A handler that raises while a message is handled: the application's handler shows it, and the
// preview goes on with the next message.
struct TRaisingLog {
  std::vector<String> shown;
  void Progress(TObject*, Integer percent) {
    if (percent == 13) throw Exception("unlucky");
  }
  void Show(TObject*, const Exception& e) { shown.push_back(e.Message()); }
};

TEST(RpPreviewTest, AHandlerThatRaisesGoesToTheApplicationsHandler) {
  TRpPreview preview;
  TRaisingLog log;
  TPreviewLog pages;
  preview.OnProgressUpdate = MakeMethod<&TRaisingLog::Progress>(&log);
  preview.OnPageAvailable = MakeMethod<&TPreviewLog::PageAvailable>(&pages);
  const TExceptionEvent previous = ApplicationExceptionHandler();
  SetApplicationExceptionHandler(MakeMethod<&TRaisingLog::Show>(&log));
  QCoreApplication::postEvent(&preview, new TRpMessage(RpMessageProgress, 13, 0));
  QCoreApplication::postEvent(&preview, new TRpMessage(RpMessagePageAvailable, 4, 0));
  ProcessPending();
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(log.shown, std::vector<String>{"unlucky"});
  EXPECT_EQ(pages.pagesAvailable, std::vector<Integer>{4});
}

struct TWidthReport : IRpParentReport {
  bool UseStandardprinter() const override { return false; }
  Integer MemoryLimit() const override { return 250000; }
  bool ShowProgress() const override { return false; }
  Extended PageWidth() const override { return 2100; }
  Extended PageLength() const override { return 2970; }
  bool ExportingToFilter() const override { return false; }
  void AfterPrint() override {}
  TRpZoomState PrevInitialZoom() const override { return TRpZoomState::rpZoomToWidth; }
};

TEST(RpPreviewTest, AReportThatStartsAtItsWidthZoomsSoWhenItsFirstPageArrives) {
  test::TFakeRpPrinter device;
  TWidthReport report;
  TRpPrinter printer(&report, &device);
  TRpPreview preview;
  preview.SetRpPrinter(&printer);
  preview.resize(800, 600);
  printer.BeginDoc();
  printer.NewPage();
  DrawColourPage(printer, 1);
  printer.EndDoc();
  ProcessPending();
  EXPECT_TRUE(preview.PreviewImage().HasPage());
  EXPECT_EQ(preview.Zoom(), 91);
  EXPECT_EQ(preview.ZoomState(), TRpZoomState::rpZoomToWidth);
}

// A preview closed while its printer still runs: the run is cancelled, the messages already
// posted to the preview go nowhere, and later ones are not sent.
TEST(RpPreviewTest, APreviewDestroyedWhileThePrinterStillPostsIsForgotten) {
  TPrinterFixture f;
  TRpPrinter& printer = *f.printer;
  auto preview = std::make_unique<TRpPreview>();
  TPreviewLog log;
  preview->OnPageAvailable = MakeMethod<&TPreviewLog::PageAvailable>(&log);
  preview->OnProgressUpdate = MakeMethod<&TPreviewLog::Progress>(&log);
  preview->SetRpPrinter(&printer);
  printer.BeginDoc();
  printer.NewPage();
  printer.NewPage();
  printer.SetProgress(50);
  preview.reset();
  EXPECT_EQ(printer.PreviewTarget(), nullptr);
  EXPECT_FALSE(printer.ShowingPreview());
  EXPECT_TRUE(printer.Cancelled());
  ProcessPending();
  printer.SetProgress(70);
  printer.NewPage();
  printer.EndDoc();
  ProcessPending();
  EXPECT_TRUE(log.pagesAvailable.empty());
  EXPECT_TRUE(log.progress.empty());

  // Deleted by the event loop, as a closing form's control is, with messages still queued.
  auto* later = new TRpPreview;
  TRpPrinter second(nullptr, &f.device);
  later->SetRpPrinter(&second);
  RunColourPages(second, 2);
  second.SetProgress(10);
  later->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProcessPending();
  EXPECT_EQ(second.PreviewTarget(), nullptr);
  second.SetProgress(20);
  ProcessPending();
}

TEST(RpPreviewTest, APrinterDestroyedWhileShownIsDropped) {
  TShownPages shown(2);
  TPrinterFixture& f = shown.f;
  TRpPreview& preview = shown.preview;
  preview.SetPageNumber(2);
  f.printer->SetProgress(30);  // still queued when the printer goes
  f.printer.reset();
  EXPECT_EQ(preview.RpPrinter(), nullptr);
  EXPECT_EQ(preview.PreviewImage().RpPrinter(), nullptr);
  EXPECT_FALSE(preview.PreviewImage().HasPage());
  ProcessPending();
  preview.SetPageNumber(1);
  preview.resize(600, 600);
  preview.ZoomToFit();
  preview.RefreshPage();
  EXPECT_EQ(preview.Zoom(), 204);  // min(600 / 215.9 x 95, 600 / 279.4 x 95)
  EXPECT_FALSE(preview.PreviewImage().grab().toImage().isNull());
  preview.SetRpPrinter(nullptr);
}

// Printing makes the progress form the printer's target; the preview still learns that the
// printer went. A preview that moved on to another printer is not told about the first.
TEST(RpPreviewTest, APrinterDestroyedAfterItsTargetChangedIsDroppedToo) {
  TShownPages shown(2);
  TRpPreview& preview = shown.preview;
  QObject progressForm;
  shown.f.printer->SetPreviewTarget(&progressForm);
  shown.f.printer.reset();
  EXPECT_EQ(preview.RpPrinter(), nullptr);
  preview.SetPageNumber(2);
  preview.ZoomToWidth();
  EXPECT_FALSE(preview.PreviewImage().HasPage());

  TPrinterFixture first;
  TPrinterFixture second;
  RunColourPages(*second.printer, 1);
  preview.SetRpPrinter(first.printer.get());
  preview.SetRpPrinter(second.printer.get());
  first.printer.reset();
  EXPECT_EQ(preview.RpPrinter(), second.printer.get());
  EXPECT_TRUE(preview.PreviewImage().HasPage());
  preview.SetRpPrinter(nullptr);
  second.printer.reset();
  EXPECT_EQ(preview.RpPrinter(), nullptr);
}

}  // namespace
}  // namespace halvoy
