#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPicture>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

String Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

// A white 96-dpi image, as a screen is.
QImage Screen(int width = 60, int height = 40) {
  QImage image(width, height, QImage::Format_RGB32);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  image.fill(Qt::white);
  return image;
}

// The smallest rectangle holding every pixel that is not white, as (left, top, right, bottom)
// with right and bottom outside; nothing for a white image.
std::optional<TRect> Ink(const QImage& image, QRgb background = qRgb(255, 255, 255)) {
  std::optional<TRect> box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == background) continue;
      if (!box) box = TRect{x, y, x + 1, y + 1};
      box->Left = std::min(box->Left, x);
      box->Top = std::min(box->Top, y);
      box->Right = std::max(box->Right, x + 1);
      box->Bottom = std::max(box->Bottom, y + 1);
    }
  }
  return box;
}

std::string Show(const std::optional<TRect>& r) {
  if (!r) return "none";
  return std::to_string(r->Left) + "," + std::to_string(r->Top) + "," + std::to_string(r->Right) + "," +
         std::to_string(r->Bottom);
}

QRgb Rgb(TColor color) { return ColorToQColor(color).rgb(); }

TEST(GraphicsTest, ColoursAreBlueGreenRed) {
  EXPECT_EQ(ColorToQColor(0x0080FF), QColor(255, 128, 0));
  EXPECT_EQ(ColorToQColor(clNavy), QColor(0, 0, 128));
  EXPECT_EQ(ColorToQColor(clRed), QColor(255, 0, 0));
  for (TColor c : {clBlack, clWhite, clNavy, clTeal, 0x123456, 0xABCDEF})
    EXPECT_EQ(QColorToColor(ColorToQColor(c)), c);
  EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
  const QPalette palette = QGuiApplication::palette();
  EXPECT_EQ(ColorToQColor(clBtnFace), palette.color(QPalette::Active, QPalette::Button));
  EXPECT_EQ(ColorToQColor(clWindowText), palette.color(QPalette::Active, QPalette::Text));
  EXPECT_EQ(ColorToQColor(clHighlight), palette.color(QPalette::Active, QPalette::Highlight));
}

TEST(GraphicsTest, MulDivRoundsHalvesAwayFromZero) {
  const struct {
    Integer a, b, c, expected;
  } cases[] = {{10, 96, 72, 13},
               {8, 96, 72, 11},
               {9, 96, 72, 12},
               {-12, 72, 96, -9},
               {1, 1, 2, 1},
               {-1, 1, 2, -1},
               {3, 1, -2, -2},
               {-3, -1, 2, 2},
               {0, 5, 7, 0},
               {10, 1200, 72, 167},
               {2000000000, 2, 4, 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  EXPECT_THROW(MulDiv(1, 1, 0), EDivByZero);
}

TEST(GraphicsTest, FontSizeHeightAndResolution) {
  TFont font;
  EXPECT_EQ(font.Name(), Ansi("굴림"));
  EXPECT_EQ(font.Size(), 9);
  EXPECT_EQ(font.Height(), -12);
  const struct {
    Integer size, ppi, height;
  } cases[] = {{8, 96, -11}, {10, 96, -13}, {9, 96, -12}, {10, 600, -83}, {10, 1200, -167}, {72, 72, -72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TFont f;
    f.SetPixelsPerInch(c.ppi);
    f.SetSize(c.size);
    EXPECT_EQ(f.Height(), c.height);
    EXPECT_EQ(f.Size(), c.size);
  }
  // Given to a printer's canvas, a screen font keeps its points; at the same resolution, its pixels.
  TFont printer;
  printer.SetPixelsPerInch(1200);
  TFont screen;
  screen.SetName("Arial");
  screen.SetSize(10);
  screen.SetStyle({fsBold, fsUnderline});
  screen.SetColor(clNavy);
  printer.Assign(screen);
  EXPECT_EQ(printer.Height(), -167);
  EXPECT_EQ(printer.Size(), 10);
  EXPECT_EQ(printer.Name(), "Arial");
  EXPECT_EQ(printer.Style(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(printer.Color(), clNavy);
  TFont same;
  same.SetHeight(-15);
  screen.Assign(same);
  EXPECT_EQ(screen.Height(), -15);
  EXPECT_THROW(same.SetPixelsPerInch(0), ArgumentException);

  // "굴림" is drawn with its Korean twin on this machine; a negative height is the character
  // height, a positive one the cell.
  const QFont q = font.ToQFont();
  EXPECT_EQ(QFontInfo(q).family(), QStringLiteral("NanumGothic"));
  EXPECT_EQ(q.pixelSize(), 12);
  TFont cell;
  cell.SetHeight(40);
  const QFontMetrics metrics(cell.ToQFont());
  EXPECT_NEAR(metrics.ascent() + metrics.descent(), 40, 1);
}

struct FigureCase {
  const char* name;
  TPenStyle pen_style;
  Integer pen_width;
  TBrushStyle brush_style;
  std::function<void(TCanvas&)> draw;
  TRect ink;                   // every pixel drawn lies here, and its corners are drawn
  std::optional<TPoint> fill;  // a pixel that must have the brush colour
};

// Figures cover their pixels l..r-1, t..b-1 (one less without an outline), lines leave out
// their end point, whatever the pen.
TEST(CanvasTest, FiguresCoverTheirPixelsExactly) {
  const FigureCase cases[] = {
      {"rectangle",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) { c.Rectangle(2, 3, 12, 9); },
       {2, 3, 12, 9},
       TPoint{5, 5}},
      {"rectangle without outline",
       psClear,
       1,
       bsSolid,
       [](TCanvas& c) { c.Rectangle(2, 3, 12, 9); },
       {2, 3, 11, 8},
       TPoint{2, 3}},
      {"rectangle without fill",
       psSolid,
       1,
       bsClear,
       [](TCanvas& c) { c.Rectangle(2, 3, 12, 9); },
       {2, 3, 12, 9},
       std::nullopt},
      {"rectangle inside a thick frame",
       psInsideFrame,
       3,
       bsSolid,
       [](TCanvas& c) { c.Rectangle(2, 3, 22, 19); },
       {2, 3, 22, 19},
       TPoint{10, 10}},
      {"rectangle with a thick pen on its edge",
       psSolid,
       3,
       bsSolid,
       [](TCanvas& c) { c.Rectangle(2, 3, 22, 19); },
       {1, 2, 23, 20},
       TPoint{10, 10}},
      {"ellipse inside a thick frame",
       psInsideFrame,
       4,
       bsSolid,
       [](TCanvas& c) { c.Ellipse(4, 2, 25, 19); },
       {4, 2, 25, 19},
       TPoint{14, 10}},
      {"ellipse",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) { c.Ellipse(4, 2, 25, 19); },
       {4, 2, 25, 19},
       TPoint{14, 10}},
      {"round rectangle",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) { c.RoundRect(1, 1, 31, 21, 8, 8); },
       {1, 1, 31, 21},
       TPoint{15, 10}},
      {"fill",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.FillRect({3, 4, 13, 10});
       },
       {3, 4, 13, 10},
       TPoint{12, 9}},
      {"horizontal line",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.MoveTo(2, 5);
         c.LineTo(30, 5);
       },
       {2, 5, 30, 6},
       std::nullopt},
      {"vertical line upward",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.MoveTo(7, 30);
         c.LineTo(7, 4);
       },
       {7, 5, 8, 31},
       std::nullopt},
      {"diagonal up and left",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.MoveTo(20, 20);
         c.LineTo(4, 4);
       },
       {5, 5, 21, 21},
       std::nullopt},
      {"steep line up and right",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.MoveTo(10, 30);
         c.LineTo(14, 2);
       },
       {10, 3, 15, 31},
       std::nullopt},  // at y 3 the line is at x 13.86
      {"shallow line left and down",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.MoveTo(40, 3);
         c.LineTo(2, 9);
       },
       {3, 3, 41, 10},
       std::nullopt},  // at x 3 it is at y 8.84
      {"box of four lines",
       psSolid,
       1,
       bsSolid,
       [](TCanvas& c) {
         c.MoveTo(3, 3);
         c.LineTo(20, 3);
         c.LineTo(20, 15);
         c.LineTo(3, 15);
         c.LineTo(3, 3);
       },
       {3, 3, 21, 16},
       std::nullopt},
  };
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = Screen();
    {
      TCanvas canvas(image);
      canvas.Pen().SetStyle(c.pen_style);
      canvas.Pen().SetWidth(c.pen_width);
      canvas.Pen().SetColor(clNavy);
      canvas.Brush().SetStyle(c.brush_style);
      canvas.Brush().SetColor(clYellow);
      c.draw(canvas);
    }
    EXPECT_EQ(Show(Ink(image)), Show(c.ink));
    if (c.fill) EXPECT_EQ(image.pixel(c.fill->X, c.fill->Y), Rgb(clYellow));
    if (c.pen_style != psClear && c.brush_style == bsSolid && std::string(c.name).find("rectangle") == 0 &&
        std::string(c.name) != "round rectangle") {
      for (int i = 0; i < c.pen_width; ++i) {
        EXPECT_EQ(image.pixel(c.ink.Left + i, c.ink.Top + i), Rgb(clNavy)) << i;
        EXPECT_EQ(image.pixel(c.ink.Right - 1 - i, c.ink.Bottom - 1 - i), Rgb(clNavy)) << i;
      }
      EXPECT_EQ(image.pixel(c.ink.Left + c.pen_width, c.ink.Top + c.pen_width), Rgb(clYellow));
    }
  }
}

// Images and pictures count the program's 96-pixel inch whatever resolution the screen or the
// image carries; a printer its own.
TEST(CanvasTest, ImagesAndPicturesCountNinetySixPixelsAnInch) {
  QImage fine(20, 20, QImage::Format_RGB32);
  fine.setDotsPerMeterX(5669);  // 144 pixels an inch
  fine.setDotsPerMeterY(5669);
  QPicture picture;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(test::ArtifactPath("pdf").string()));
  const struct {
    const char* name;
    QPaintDevice* device;
    Integer ppi;
  } cases[] = {{"image", &fine, 96}, {"picture", &picture, 96}, {"printer", &printer, printer.resolution()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCanvas canvas(*c.device);
    EXPECT_EQ(canvas.PixelsPerInch(), c.ppi);
    EXPECT_EQ(canvas.Font().Size(), 9);
    EXPECT_EQ(canvas.Font().Height(), -MulDiv(9, c.ppi, 72));
  }
}

// A page draws the system colours with fixed values, a screen (or an image of one) with the
// desktop's theme.
TEST(CanvasTest, PagesDrawSystemColoursWithFixedValues) {
  const QPalette saved = QGuiApplication::palette();
  QPalette theme = saved;
  theme.setColor(QPalette::Active, QPalette::Base, QColor(200, 0, 0));
  theme.setColor(QPalette::Active, QPalette::Text, QColor(0, 200, 0));
  QGuiApplication::setPalette(theme);
  const auto draw = [](TCanvas& canvas) {
    canvas.Brush().SetColor(clWindow);
    canvas.Pen().SetColor(clWindowText);
    canvas.Rectangle(2, 2, 30, 20);
  };
  QPicture picture;
  {
    TCanvas canvas(picture);
    EXPECT_EQ(canvas.SystemColors(), TSystemColors::Fixed);
    draw(canvas);
  }
  QImage page = Screen();
  page.fill(Qt::gray);
  {
    QPainter painter(&page);
    painter.drawPicture(0, 0, picture);
  }
  QImage screen = Screen();
  {
    TCanvas canvas(screen);
    EXPECT_EQ(canvas.SystemColors(), TSystemColors::Desktop);
    draw(canvas);
  }
  QGuiApplication::setPalette(saved);
  EXPECT_EQ(page.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(2, 10), qRgb(0, 0, 0));
  EXPECT_EQ(screen.pixel(10, 10), qRgb(200, 0, 0));
  EXPECT_EQ(screen.pixel(2, 10), qRgb(0, 200, 0));
  EXPECT_EQ(ColorToQColor(clInfoBk, TSystemColors::Fixed), QColor(255, 255, 225));
  EXPECT_EQ(ColorToQColor(clSystemColor | 30, TSystemColors::Fixed), QColor(240, 240, 240));
  EXPECT_EQ(ColorToQColor(clNavy, TSystemColors::Fixed), QColor(0, 0, 128));

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(test::ArtifactPath("pdf").string()));
  const TCanvas on_printer(printer);
  EXPECT_EQ(on_printer.SystemColors(), TSystemColors::Fixed);
}

TEST(CanvasTest, LineToMovesThePenAndMoveToDrawsNothing) {
  QImage image = Screen();
  TCanvas canvas(image);
  canvas.MoveTo(5, 6);
  EXPECT_EQ(canvas.PenPos(), (TPoint{5, 6}));
  canvas.LineTo(15, 6);
  EXPECT_EQ(canvas.PenPos(), (TPoint{15, 6}));
  canvas.LineTo(15, 6);  // a line of no length
  EXPECT_EQ(image.pixel(15, 6), qRgb(255, 255, 255));
}

TEST(CanvasTest, TextSitsAtItsTopLeftOnTheBrush) {
  const String text = Ansi("증명서 발급 Halvoy");
  for (Integer size : {9, 12, 20}) {
    SCOPED_TRACE(size);
    QImage image = Screen(300, 60);
    TSize extent;
    {
      TCanvas canvas(image);
      canvas.Font().SetSize(size);
      canvas.Font().SetColor(clRed);
      canvas.Brush().SetColor(clAqua);
      extent = canvas.TextExtent(text);
      canvas.TextOut(10, 7, text);
      EXPECT_EQ(canvas.PenPos(), (TPoint{10 + extent.cx, 7}));
      EXPECT_EQ(canvas.TextWidth(text), extent.cx);
      EXPECT_EQ(canvas.TextHeight(text), extent.cy);
    }
    const QFontMetrics metrics([&] {
      TFont f;
      f.SetSize(size);
      return f.ToQFont();
    }());
    EXPECT_EQ(extent.cy, metrics.ascent() + metrics.descent());
    EXPECT_GT(extent.cx, 10 * size / 2);
    // The brush colours the text's cell and nothing else; the glyphs are inside it.
    EXPECT_EQ(Show(Ink(image)), Show(TRect{10, 7, 10 + extent.cx, 7 + extent.cy}));
    const std::optional<TRect> glyphs = Ink(image.copy(10, 7, extent.cx, extent.cy), Rgb(clAqua));
    ASSERT_TRUE(glyphs.has_value());
    // Capitals and Hangul reach up close to the cell's top, and nothing hangs below it.
    EXPECT_LE(glyphs->Top, extent.cy / 3);
    EXPECT_LE(glyphs->Bottom, extent.cy);
    if (size == 20) test::SaveImage(image, "20pt");
  }
  // A clear brush leaves the background as it was.
  QImage image = Screen(300, 60);
  {
    TCanvas canvas(image);
    canvas.Font().SetColor(clBlack);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(10, 7, text);
  }
  const std::optional<TRect> ink = Ink(image);
  ASSERT_TRUE(ink.has_value());
  EXPECT_GE(ink->Top, 7);
  EXPECT_GE(ink->Left, 10);
}

// Read right to left, a text starts where it would left to right, with its runs in right-to-left
// order: the stop after a word comes first, as it does in a page recorded and played back.
TEST(CanvasTest, TextReadRightToLeftPutsItsRunsInThatOrder) {
  const auto drawn = [](const String& text, bool rightToLeft) {
    QImage image = Screen(120, 30);
    {
      TCanvas canvas(image);
      canvas.Font().SetSize(14);
      canvas.Brush().SetStyle(bsClear);
      canvas.TextOut(10, 5, text, rightToLeft);
      EXPECT_EQ(canvas.PenPos(), (TPoint{10 + canvas.TextWidth(text), 5}));
    }
    return image;
  };
  const QImage rightToLeft = drawn("WW.", true);
  EXPECT_NE(rightToLeft, drawn("WW.", false));
  EXPECT_EQ(rightToLeft, drawn(".WW", false));
  QPicture picture;
  {
    TCanvas canvas(picture);
    canvas.Font().SetSize(14);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(10, 5, "WW.", true);
    // The canvas reads left to right again after it.
    canvas.TextOut(10, 35, "WW.");
  }
  QImage played = Screen(120, 60);
  {
    TCanvas canvas(played);
    canvas.Draw(0, 0, picture);
  }
  EXPECT_EQ(played.copy(0, 0, 120, 30), rightToLeft);
  EXPECT_EQ(played.copy(0, 30, 120, 30), drawn("WW.", false));
  test::SaveImage(played);
}

// Over a clear brush the text's width is taken only when the pen position is asked for; it is the
// width in the font the text was drawn in, whatever the font became since, and a font the painter
// was given behind the canvas's back does not stand in for the canvas font.
TEST(CanvasTest, ThePenEndsAfterATextInTheFontItWasDrawnIn) {
  const String text = Ansi("증명서 Halvoy");
  QImage image = Screen(400, 80);
  TCanvas canvas(image);
  canvas.Brush().SetStyle(bsClear);
  canvas.Font().SetSize(9);
  const Integer small = canvas.TextWidth(text);
  canvas.Font().SetSize(20);
  const Integer large = canvas.TextWidth(text);
  ASSERT_GT(large, small + 20);

  canvas.Font().SetSize(9);
  canvas.TextOut(10, 5, text);
  canvas.Font().SetSize(20);
  canvas.TextOut(200, 5, "");  // the font changes on the painter before the position is asked for
  canvas.TextOut(10, 30, text);
  EXPECT_EQ(canvas.PenPos(), (TPoint{10 + large, 30}));
  canvas.Font().SetSize(9);
  canvas.TextOut(10, 5, text);
  canvas.Font().SetSize(20);
  EXPECT_EQ(canvas.TextHeight(text), canvas.TextExtent("W").cy);
  EXPECT_EQ(canvas.PenPos(), (TPoint{10 + small, 5}));
  // A line starts where the text ended.
  canvas.TextOut(10, 40, text);
  canvas.LineTo(10 + large + 30, 40);
  EXPECT_EQ(canvas.PenPos(), (TPoint{10 + large + 30, 40}));
  EXPECT_EQ(image.pixel(10 + large + 5, 40), qRgb(0, 0, 0));

  // The painter given another font directly, or an earlier one by a restore: the canvas gives its
  // own back before it measures or draws.
  const auto drawnIn = [&] { return canvas.Painter().font().pixelSize(); };
  canvas.Font().SetSize(9);
  canvas.TextOut(10, 50, text);
  const int smallPixels = drawnIn();
  QFont other = canvas.Painter().font();
  other.setPixelSize(40);
  canvas.Painter().setFont(other);
  EXPECT_EQ(canvas.TextWidth(text), small);
  canvas.Painter().setFont(other);
  canvas.TextOut(10, 50, text);
  EXPECT_EQ(drawnIn(), smallPixels);
  canvas.Painter().save();
  canvas.Font().SetSize(20);
  canvas.TextOut(10, 50, text);
  const int largePixels = drawnIn();
  EXPECT_GT(largePixels, smallPixels);
  canvas.Painter().restore();
  EXPECT_EQ(drawnIn(), smallPixels);
  canvas.TextOut(10, 50, text);
  EXPECT_EQ(drawnIn(), largePixels);
  EXPECT_EQ(canvas.TextWidth(text), large);

  // A picture replayed with a font of its own, and the painter restarted on another device: the
  // next text is still drawn and measured in the canvas font.
  QPicture picture;
  {
    QPainter recorder(&picture);
    recorder.setFont(other);
    recorder.drawText(QPoint(0, 30), "x");
  }
  canvas.Draw(0, 0, picture);
  canvas.TextOut(10, 50, text);
  EXPECT_EQ(drawnIn(), largePixels);
  QImage second = Screen(400, 80);
  canvas.Painter().end();
  ASSERT_TRUE(canvas.Painter().begin(&second));
  canvas.TextOut(10, 5, text);
  EXPECT_EQ(drawnIn(), largePixels);
  EXPECT_EQ(canvas.PenPos(), (TPoint{10 + large, 5}));
  canvas.Painter().end();
  ASSERT_TRUE(canvas.Painter().begin(&image));
  EXPECT_EQ(canvas.TextWidth(text), large);
  EXPECT_EQ(drawnIn(), largePixels);
}

// The program's scene: text, figures and a bitmap as a page has them.
void DrawScene(TCanvas& c) {
  c.Brush().SetColor(clWhite);
  c.Pen().SetColor(clBlack);
  c.Rectangle(5, 5, 195, 95);
  c.Font().SetSize(11);
  c.Font().SetStyle({fsBold});
  c.Font().SetColor(clNavy);
  c.TextOut(12, 10, Ansi("진단서"));
  c.Brush().SetStyle(bsClear);
  c.Font().SetStyle({});
  c.Font().SetColor(clBlack);
  c.TextOut(12, 40, Ansi("환자 성명: 홍길동"));
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clBlack);
  c.Ellipse(150, 15, 162, 27);
  c.Pen().SetColor(clRed);
  c.MoveTo(10, 80);
  c.LineTo(190, 80);
  QImage dot(2, 2, QImage::Format_RGB32);
  dot.fill(Qt::green);
  dot.setPixel(1, 1, qRgb(0, 0, 255));
  c.StretchDraw({170, 40, 180, 50}, dot);
}

TEST(CanvasTest, ARecordedPictureReplaysAsTheDirectDrawing) {
  QImage direct = Screen(200, 100);
  {
    TCanvas canvas(direct);
    DrawScene(canvas);
  }
  QPicture picture;
  {
    TCanvas canvas(picture);
    EXPECT_EQ(canvas.PixelsPerInch(), 96);
    DrawScene(canvas);
  }
  QImage replayed = Screen(200, 100);
  {
    TCanvas canvas(replayed);
    canvas.Draw(0, 0, picture);
  }
  test::SaveImage(direct, "direct");
  test::SaveImage(replayed, "replayed");
  EXPECT_EQ(replayed, direct);
  // The bitmap was stretched without smoothing.
  EXPECT_EQ(direct.pixel(171, 41), qRgb(0, 255, 0));
  EXPECT_EQ(direct.pixel(178, 48), qRgb(0, 0, 255));

  // Stretched, the picture's page (its bounding rectangle) fills the target rectangle.
  QPicture page;
  {
    TCanvas canvas(page);
    canvas.Pen().SetStyle(psClear);
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect({0, 0, 20, 10});
  }
  page.setBoundingRect(QRect(0, 0, 40, 20));
  QImage stretched = Screen();
  {
    TCanvas canvas(stretched);
    canvas.StretchDraw({10, 5, 50, 25}, page);  // the same size
    canvas.StretchDraw({0, 30, 20, 40}, page);  // half
  }
  EXPECT_EQ(Show(Ink(stretched.copy(0, 0, 60, 28))), Show(TRect{10, 5, 30, 15}));
  EXPECT_EQ(Show(Ink(stretched.copy(0, 28, 60, 12))), Show(TRect{0, 2, 10, 7}));

  // On a device of twice the resolution (replaying scales to it by itself), and with the page's
  // frame away from the origin, the page still fills the rectangle exactly once.
  for (const QRect& frame : {QRect(0, 0, 40, 20), QRect(-10, -4, 40, 20)}) {
    page.setBoundingRect(frame);
    QImage sharp = Screen(120, 80);
    sharp.setDotsPerMeterX(7559);  // 192 dots per inch
    sharp.setDotsPerMeterY(7559);
    {
      TCanvas canvas(sharp);
      canvas.StretchDraw({20, 10, 100, 50}, page);
    }
    const Integer left = 20 - frame.left() * 2, top = 10 - frame.top() * 2;
    EXPECT_EQ(Show(Ink(sharp)), Show(TRect{left, top, left + 40, top + 20}));
  }
}

// A font without a name (a stored control whose font lost it) draws in the default face, on a
// page picture too, which records the font with the text.
TEST(CanvasTest, AFontWithoutANameDrawsInTheDefaultFace) {
  TFont nameless;
  nameless.SetName("");
  EXPECT_EQ(nameless.ToQFont().family(), QFont().family());
  QPicture page;
  {
    TCanvas canvas(page);
    canvas.Font().SetName("");
    canvas.Font().SetColor(clBlack);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(2, 2, "Wide");
  }
  QImage replayed = Screen(100, 40);
  {
    TCanvas canvas(replayed);
    canvas.Draw(0, 0, page);
  }
  EXPECT_TRUE(Ink(replayed).has_value());
}

// A widget paints through a canvas in its paint event; a painter already active is borrowed and
// left as it was.
class TPaintedBox : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    TCanvas canvas(*this);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect({0, 0, width(), height()});
    canvas.Pen().SetColor(clNavy);
    canvas.Brush().SetColor(clYellow);
    canvas.Rectangle(4, 4, width() - 4, height() - 4);
  }
};

TEST(CanvasTest, OnAWidgetAndOnABorrowedPainter) {
  TPaintedBox box;
  box.resize(50, 30);
  const QImage shot = box.grab().toImage();
  test::SaveScreenshot(box);
  EXPECT_EQ(shot.pixel(1, 1), ColorToQColor(clBtnFace).rgb());
  EXPECT_EQ(shot.pixel(4, 4), Rgb(clNavy));
  EXPECT_EQ(shot.pixel(45, 25), Rgb(clNavy));
  EXPECT_EQ(shot.pixel(46, 26), ColorToQColor(clBtnFace).rgb());
  EXPECT_EQ(shot.pixel(20, 15), Rgb(clYellow));

  QImage image = Screen();
  QPainter painter(&image);
  painter.setPen(QPen(Qt::green, 5));
  painter.translate(10, 10);
  {
    TCanvas canvas(painter);
    canvas.Pen().SetColor(clRed);
    canvas.Rectangle(0, 0, 5, 5);
  }
  EXPECT_EQ(painter.pen(), QPen(Qt::green, 5));
  painter.end();
  EXPECT_EQ(Show(Ink(image)), Show(TRect{10, 10, 15, 15}));
}

// Words of pdftotext -bbox: (text, xMin, yMin, xMax, yMax) in points.
struct PdfWord {
  QString text;
  double x_min, y_min, x_max, y_max;
};

std::vector<PdfWord> PdfWords(const QString& pdf) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(process.waitForFinished(60000));
  const QString html = QString::fromUtf8(process.readAllStandardOutput());
  static const QRegularExpression word(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  std::vector<PdfWord> words;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                     m.captured(3).toDouble(), m.captured(4).toDouble()});
  }
  return words;
}

// A printer page: the canvas counts the printer's pixels, its font keeps its points, and the
// text lands where it was drawn.
TEST(CanvasTest, APrinterPageHasTheTextWhereItWasDrawn) {
  const QString pdf = QString::fromStdString(test::ArtifactPath("pdf").string());
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setFullPage(true);
  Integer ppi = 0;
  TSize extent;
  {
    TCanvas canvas(printer);
    ppi = canvas.PixelsPerInch();
    EXPECT_EQ(canvas.Font().Size(), 9);
    canvas.Font().SetSize(14);
    canvas.Font().SetColor(clBlack);
    canvas.Brush().SetStyle(bsClear);
    // One inch from the left, two from the top: 72 and 144 points.
    canvas.TextOut(ppi, 2 * ppi, Ansi("사망진단서"));
    extent = canvas.TextExtent(Ansi("사망진단서"));
    canvas.Font().SetSize(10);
    canvas.TextOut(ppi * 3, ppi * 5, "Halvoy");
    canvas.Pen().SetWidth(ppi / 72);
    canvas.Rectangle(ppi / 2, ppi / 2, ppi * 15 / 2, ppi * 4);
  }
  EXPECT_EQ(ppi, printer.resolution());
  const std::vector<PdfWord> words = PdfWords(pdf);
  ASSERT_EQ(words.size(), 2u);
  const double point = 72.0 / ppi;
  const struct {
    const char* text;
    double x, y, size;
  } expected[] = {{"사망진단서", 72, 144, 14}, {"Halvoy", 216, 360, 10}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(words[i].text, QString::fromUtf8(expected[i].text));
    EXPECT_NEAR(words[i].x_min, expected[i].x, 1.0);
    // The word's box spans the font's ascent and descent from the top of the cell.
    EXPECT_NEAR(words[i].y_min, expected[i].y, 1.5);
    EXPECT_NEAR(words[i].y_max - words[i].y_min, expected[i].size * 1.15, expected[i].size * 0.25);
  }
  EXPECT_NEAR(words[0].x_max - words[0].x_min, extent.cx * point, 2.0);

  QProcess render;
  render.start(
      QStringLiteral("pdftoppm"),
      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-singlefile"), pdf,
       QString::fromStdString(test::ArtifactPath("png", "page").replace_extension().string())});
  ASSERT_TRUE(render.waitForFinished(60000));
  QImage page(QString::fromStdString(test::ArtifactPath("png", "page").string()));
  ASSERT_FALSE(page.isNull());
  // The frame's top-left corner at half an inch: 30 pixels at 60 dpi.
  EXPECT_LT(qGray(page.pixel(30, 40)), 128);
  EXPECT_GT(qGray(page.pixel(25, 40)), 200);
}

}  // namespace
}  // namespace halvoy
