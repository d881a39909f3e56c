#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "reports/document/RpXDocument.h"
#include "reports/printer/RpPrinter.h"
#include "tests/reports/document/LzwTestEncoder.h"
#include "tests/reports/document/RpXTestDocuments.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

// Keeps every page the document shows.
class TPageSink : public IRpXPageImage {
 public:
  void SetPage(const QImage& page) override { pages.push_back(page); }
  std::vector<QImage> pages;
};

using test::TRecordingReport;
using test::WriteFile;

const std::vector<String> kHeader = {"<QXDoc version=\"1\">", "<Header Pagewidth=\"210\" Pageheight=\"297\">",
                                     "</Header>"};

// A document of the header and the pages' lines.
struct TDocumentFixture {
  explicit TDocumentFixture(const std::vector<String>& pageLines) : document(nullptr) {
    TStringList lines;
    for (const String& line : kHeader) lines.Add(line);
    for (const String& line : pageLines) lines.Add(line);
    lines.Add("</QXDoc>");
    document.Tree().Parse(lines);
    document.ReadHeader();
    document.SetPageImage(&sink);
  }
  QImage Shown() const { return sink.pages.empty() ? QImage() : sink.pages.back(); }

  TPageSink sink;
  TRpXDocument document;
};

// The box of the pixels of that colour (within a tolerance for smoothed edges); empty when none.
QRect Box(const QImage& image, QColor colour, int tolerance = 60) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <=
          tolerance) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

// The one-page document: Hello in red 12-point Arial, 10 mm from the top and left edges.
TEST(RpXDocumentTest, TheOnePageDocumentShowsHelloInRed) {
  const std::filesystem::path path =
      WriteFile({"<QXDoc version=\"1\">", "<Header Pagewidth=\"210\" Pageheight=\"297\">", "</Header>",
                 "<Page Number=\"1\">",
                 "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Width=\"20\" Height=\"12\" Font=\"Arial\" "
                 "Color=\"FF0000\">Hello</Item>",
                 "</Page>", "</QXDoc>"});
  TPageSink sink;
  TRpXDocument document(nullptr);
  document.SetPageImage(&sink);
  document.LoadFromFile(path.string());
  ASSERT_TRUE(document.IsLoaded());
  EXPECT_EQ(document.FileName(), path.string());
  EXPECT_EQ(document.PageWidth(), 210);
  EXPECT_EQ(document.PageHeight(), 297);
  EXPECT_EQ(document.PaperName(), "Unknown");
  EXPECT_EQ(document.PageCount(), 1);
  EXPECT_EQ(document.LastPage(), 1);
  document.ShowPage(1);
  ASSERT_EQ(sink.pages.size(), 1u);
  const QImage page = sink.pages.front();
  test::SaveImage(page);
  EXPECT_EQ(page.size(), QSize(794, 1123));  // A4 at 96 pixels per inch
  // 10 mm is 37.8 pixels; 12 points are 16 pixels, of which the capitals fill about 11.
  const QRect red = Box(page, Qt::red);
  ASSERT_FALSE(red.isEmpty());
  EXPECT_GE(red.left(), 38);
  EXPECT_LE(red.left(), 41);
  EXPECT_GE(red.top(), 38);
  EXPECT_LE(red.top(), 46);
  EXPECT_LE(red.bottom(), 38 + 20);
  EXPECT_GT(red.width(), 25);
  EXPECT_LT(red.width(), 50);
  // Nothing else is drawn.
  EXPECT_EQ(Box(page, Qt::white, 0) | red, QRect(QPoint(0, 0), page.size()));
  EXPECT_TRUE(document.Controls().empty());
}

TEST(RpXDocumentTest, HeadersThatCannotBeReadLeaveTheDocumentNotLoaded) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string message;
  };
  const Case cases[] = {
      {"no header", {"<QXDoc>", "<Page Number=\"1\">", "</Page>", "</QXDoc>"}, "page width missing"},
      {"no width", {"<QXDoc>", "<Header Pageheight=\"297\">", "</QXDoc>"}, "page width missing"},
      {"a height that is no number",
       {"<QXDoc>", "<Header Pagewidth=\"210.5\" Pageheight=\"29,7\">", "</QXDoc>"},
       "page height missing"},
      {"no root line",
       {"<Doc>", "<Header Pagewidth=\"210\" Pageheight=\"297\">", "</Doc>"},
       "page width missing"},
  };
  for (const Case& c : cases) {
    TRpXDocument document(nullptr);
    document.LoadFromFile(WriteFile(c.lines).string());
    EXPECT_FALSE(document.IsLoaded()) << c.what;
    EXPECT_EQ(document.FileName(), "") << c.what;
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { document.ReadHeader(); }), c.message) << c.what;
  }
  TRpXDocument missing(nullptr);
  missing.LoadFromFile(
      (std::filesystem::path(test::ArtifactPath("rpx")).parent_path() / "none.rpx").string());
  EXPECT_FALSE(missing.IsLoaded());
  // Paper and orientation.
  TRpXDocument document(nullptr);
  document.LoadFromFile(
      WriteFile({"<QXDoc>", "<Header Pagewidth=\"215.9\" Pageheight=\"279.4\" PaperName=\"Letter\">",
                 "</Header>", "<Orientation>", "Portrait", "</Orientation>", "</QXDoc>"})
          .string());
  ASSERT_TRUE(document.IsLoaded());
  EXPECT_EQ(document.PaperName(), "Letter");
  EXPECT_EQ(document.Orientation(), 0);
  EXPECT_EQ(document.PageCount(), 0);
  EXPECT_DOUBLE_EQ(document.PageWidth(), 215.9);
}

// Layer 2 lies at the bottom, layer 0 on top; shapes at their millimetres.
TEST(RpXDocumentTest, GraphicsAreDrawnInLayers) {
  TDocumentFixture f(
      {"<Page Number=\"1\">",
       // 10 mm = 37.8 px: a filled blue square on top of a filled red one.
       "<Item Type=\"graphic\" LY=\"0\" X=\"10\" Y=\"10\" Width=\"10\" Height=\"10\" Color=\"000000\" "
       "BC=\"0000FF\" FT=\"fill\" LW=\"0\" SP=\"0\"/>",
       "</Item>",
       "<Item Type=\"graphic\" LY=\"2\" X=\"5\" Y=\"5\" Width=\"30\" Height=\"30\" Color=\"000000\" "
       "BC=\"FF0000\" FT=\"fill\" LW=\"0\" SP=\"0\"></Item>",
       // A green horizontal line 1 mm wide at 50 mm.
       "<Item Type=\"graphic\" LY=\"1\" X=\"50\" Y=\"50\" Width=\"20\" Height=\"0\" Color=\"00FF00\" "
       "LW=\"1\" SP=\"2\"></Item>",
       // Malformed line width: skipped.
       "<Item Type=\"graphic\" LY=\"0\" X=\"100\" Y=\"100\" Width=\"10\" Height=\"10\" "
       "Color=\"00FF00\" BC=\"00FF00\" FT=\"fill\" LW=\"x\" SP=\"0\"></Item>",
       // An outline only.
       "<Item Type=\"graphic\" LY=\"0\" X=\"100\" Y=\"10\" Width=\"10\" Height=\"10\" "
       "Color=\"FF00FF\" BC=\"00FF00\" FT=\"line\" LW=\"0.1\" SP=\"0\"></Item>",
       "</Page>"});
  f.document.ShowPage(1);
  const QImage page = f.Shown();
  test::SaveImage(page);
  EXPECT_EQ(Box(page, Qt::blue, 0), QRect(QPoint(38, 38), QPoint(74, 74)));
  EXPECT_EQ(Box(page, Qt::red, 0), QRect(QPoint(19, 19), QPoint(130, 130)));
  const QRect green = Box(page, Qt::green, 0);
  EXPECT_EQ(green.left(), 189);
  EXPECT_EQ(green.right(), 264);
  EXPECT_LE(green.height(), 5);
  EXPECT_EQ(Box(page, Qt::magenta, 0), QRect(QPoint(378, 38), QPoint(415, 75)));
  EXPECT_EQ(page.pixelColor(395, 55), QColor(Qt::white));
}

// An item without a layer number stops the page: it is not shown and the zoom is kept.
TEST(RpXDocumentTest, AnItemWithoutALayerStopsThePage) {
  TDocumentFixture f({"<Page Number=\"1\">",
                      "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\">A</Item>",
                      "<Item Type=\"text\" X=\"10\" Y=\"20\" Height=\"12\">B</Item>", "</Page>"});
  f.document.SetPrintZoom(0);
  EXPECT_EQ(test::RaisedMessage<EConvertError>([&] { f.document.SetZoom(150); }),
            "'' is not a valid integer value");
  EXPECT_TRUE(f.sink.pages.empty());
  EXPECT_EQ(f.document.Zoom(), 150);
  EXPECT_EQ(f.document.PrintZoom(), 100);
}

// An angle in tenths of a degree turns the text counter-clockwise about its top left corner;
// decorations follow "Dec".
TEST(RpXDocumentTest, TextsTurnAndAreDecorated) {
  TDocumentFixture f({"<Page Number=\"1\">",
                      "<Item Type=\"text\" LY=\"0\" X=\"50\" Y=\"100\" Height=\"12\" Font=\"DejaVu Sans\" "
                      "Color=\"FF0000\" FR=\"900\">Turned</Item>",
                      "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\" Font=\"DejaVu Sans\" "
                      "Color=\"0000FF\" Dec=\"Underline\">Hello</Item>",
                      "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"30\" Height=\"12\" Font=\"DejaVu Sans\" "
                      "Color=\"00FF00\">Hello</Item>",
                      "</Page>"});
  f.document.ShowPage(1);
  const QImage page = f.Shown();
  test::SaveImage(page);
  // 50 mm and 100 mm are pixels 189 and 378: the turned text runs up from there.
  const QRect turned = Box(page, Qt::red);
  ASSERT_FALSE(turned.isEmpty());
  EXPECT_GT(turned.height(), 2 * turned.width());
  EXPECT_LE(turned.bottom(), 378);
  EXPECT_GE(turned.left(), 189);
  EXPECT_LE(turned.right(), 189 + 20);
  // The underline widens the blue text downwards, not the green one.
  const QRect underlined = Box(page, Qt::blue);
  const QRect plain = Box(page, Qt::green);
  EXPECT_LE(underlined.left(), plain.left());
  EXPECT_GT(underlined.bottom() - 38, plain.bottom() - 113);
}

// Searching goes over every page's texts; without match case both sides are lower-cased, and a
// match starts at a character (a trail byte that is an ASCII letter never matches).
TEST(RpXDocumentTest, TextIsFoundWithAndWithoutMatchCase) {
  TDocumentFixture f({"<Page Number=\"1\">",
                      "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\">Hello World</Item>",
                      "<Item Type=\"graphic\" LY=\"0\">hello</Item>", "</Page>", "<Page Number=\"2\">",
                      "<Item Type=\"TEXT\" LY=\"0\" X=\"10\" Y=\"100\" Height=\"12\">say HELLO</Item>",
                      "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"120\" Height=\"12\">\x81\x41</Item>",
                      "</Page>"});
  f.document.BuildSearchIndex();
  f.document.BuildSearchIndex();
  ASSERT_EQ(f.document.SearchIndex().size(), 3u);
  auto found = [&](const String& text, bool matchCase) {
    std::vector<TPageItem> list;
    f.document.FindText(text, matchCase, list);
    std::string out;
    for (const TPageItem& item : list) out += item.Text + "@" + std::to_string(item.RecordNo) + ";";
    return out;
  };
  EXPECT_EQ(found("hello", false), "Hello World@0;say HELLO@1;");
  EXPECT_EQ(found("hello", true), "");
  EXPECT_EQ(found("Hello", true), "Hello World@0;");
  EXPECT_EQ(found("a", false), "say HELLO@1;");
  EXPECT_EQ(found("", false), "");
  const TPageItem& second = f.document.SearchIndex()[1];
  EXPECT_EQ(second.X, 38);
  EXPECT_EQ(second.Y, 378);
  // A document that does not load leaves nothing to find.
  f.document.LoadFromFile(WriteFile({"<QXDoc>", "<Page Number=\"1\">", "</QXDoc>"}).string());
  ASSERT_FALSE(f.document.IsLoaded());
  f.document.BuildSearchIndex();
  EXPECT_EQ(found("hello", false), "");
}

// The search text is outlined in red on the page.
TEST(RpXDocumentTest, TheSearchTextIsOutlined) {
  TDocumentFixture f(
      {"<Page Number=\"1\">",
       "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\" Color=\"000000\">Hello</Item>",
       "</Page>"});
  f.document.SetSearchText("ELL");
  f.document.ShowPage(1);
  const QRect red = Box(f.Shown(), Qt::red, 0);
  test::SaveImage(f.Shown());
  EXPECT_EQ(red.topLeft(), QPoint(38, 38));
  EXPECT_GT(red.width(), 25);
  f.document.SetSearchText("");
  f.document.ShowPage(1);
  EXPECT_TRUE(Box(f.Shown(), Qt::red, 0).isEmpty());
}

std::vector<String> ClickablePage() {
  return {"<Page Number=\"1\">",
          "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\" CID=\"name\" DBR=\"7\">Hello</Item>",
          "<Item Type=\"text\" LY=\"0\" X=\"12\" Y=\"10\" Height=\"12\" CID=\"over\" DBR=\"x\">Hi</Item>",
          "<Item Type=\"band\" LY=\"1\" X=\"100\" Y=\"200\" Width=\"30\" Height=\"20\" CID=\"band1\" "
          "DBR=\"3\"></Item>",
          "</Page>"};
}

// Clicks find the last area that holds the point; only the page shown on screen has areas.
TEST(RpXDocumentTest, ClickableAreasAreThoseOfThePageShown) {
  TDocumentFixture f(ClickablePage());
  f.document.ShowPage(1);
  ASSERT_EQ(f.document.Controls().size(), 2u);
  const TPageItem& name = f.document.Controls()[0];
  EXPECT_EQ(name.X, 38);
  EXPECT_EQ(name.Y, 38);
  EXPECT_EQ(name.RecordNo, 7);
  EXPECT_EQ(name.Text, "Hello");
  auto hit = [&](Integer x, Integer y) { return f.document.HitControl(x, y).ControlID; };
  EXPECT_EQ(hit(40, 45), "name");
  EXPECT_EQ(hit(50, 45), "over");  // the later item lies on top
  EXPECT_EQ(hit(38, 45), "");      // edges are outside
  EXPECT_EQ(hit(40, 38), "");
  EXPECT_EQ(hit(5, 5), "");
  EXPECT_EQ(f.document.Controls()[1].RecordNo, 0);
  // The band's area, as the document places it (tenths of its position).
  ASSERT_EQ(f.document.Bands().size(), 1u);
  const TPageItem& band = f.document.Bands()[0];
  EXPECT_EQ(band.X, 38);
  EXPECT_EQ(band.Y, 76);
  EXPECT_EQ(band.Width, 30);
  EXPECT_EQ(band.Height, 20);
  EXPECT_EQ(f.document.HitBand(40, 70).ControlID, "band1");
  EXPECT_EQ(f.document.HitBand(40, 70).RecordNo, 3);
  EXPECT_EQ(f.document.HitBand(40, 70).Text, "band");
  EXPECT_EQ(f.document.HitBand(40, 80).ControlID, "");
  // A thumbnail, a copy and a printed page draw the items elsewhere but leave the areas alone.
  const QImage thumbnail = f.document.Thumbnail(1, {0, 0, 100, 140});
  EXPECT_EQ(thumbnail.width(), 80);
  QImage copy;
  f.document.SetZoom(50);
  f.document.CopyPage(copy, 1);
  EXPECT_EQ(copy.size(), QSize(794, 1123));
  QImage paper(200, 200, QImage::Format_RGB32);
  {
    TCanvas canvas(paper);
    f.document.RenderPage(1, &canvas, 0, 0);
  }
  EXPECT_EQ(f.document.Zoom(), 50);
  EXPECT_EQ(hit(5, 5), "");
  EXPECT_EQ(hit(40, 45), "");  // at 50 % the text starts at 19
  EXPECT_EQ(hit(22, 25), "name");
  EXPECT_EQ(f.document.Controls().size(), 2u);
  EXPECT_EQ(f.document.Bands().size(), 1u);
}

TEST(RpXDocumentTest, EventsGoToTheReport) {
  TRpXDocument document(nullptr);
  document.FireEvent(etControlClick, "x", 1, "y");  // no report: nothing
  TRecordingReport report;
  document.SetReport(&report);
  document.FireEvent(etControlClick, "name", 8, "Hello");
  document.FireEvent(etMouseOut, "", 0, "");
  EXPECT_EQ(report.events, (std::vector<std::string>{"2 name Hello 8", "6   0"}));
  document.SetHint("Name", "the patient's name");
  EXPECT_EQ(document.HintFor("NAME"), "the patient's name");
  EXPECT_EQ(document.HintFor("other"), "");
}

// A click handler may show another page, which replaces the areas: what the click hit stays the
// caller's.
TEST(RpXDocumentTest, AClickThatShowsAnotherPageKeepsWhatItHit) {
  std::vector<String> lines = ClickablePage();
  lines.insert(lines.end(), {"<Page Number=\"2\">", "</Page>"});
  TDocumentFixture f(lines);
  TRecordingReport report;
  report.onEvent = [&] { f.document.SetPage(2); };
  f.document.SetReport(&report);
  f.document.ShowPage(1);
  const TPageItem control = f.document.HitControl(40, 45);
  f.document.FireEvent(etControlClick, control.ControlID, control.RecordNo + 1, control.Text);
  EXPECT_TRUE(f.document.Controls().empty());
  f.document.SetPage(1);
  const TPageItem band = f.document.HitBand(40, 70);
  f.document.FireEvent(etBandClick, band.ControlID, band.RecordNo, band.Text);
  EXPECT_EQ(report.events, (std::vector<std::string>{"2 name Hello 8", "7 band1 band 3"}));
}

// Pages, zoom and thumbnails: sizes follow the zoom; pages that do not exist show nothing.
TEST(RpXDocumentTest, PagesFollowTheZoom) {
  TDocumentFixture f({"<Page Number=\"1\">", "</Page>", "<Page Number=\"2\">",
                      "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\">Two</Item>", "</Page>"});
  EXPECT_EQ(f.document.PageCount(), 2);
  f.document.SetPage(2);
  EXPECT_TRUE(f.document.PageChanged());
  EXPECT_EQ(f.document.CurrentPage(), 2);
  ASSERT_EQ(f.sink.pages.size(), 1u);
  f.document.SetPage(2);
  EXPECT_EQ(f.sink.pages.size(), 1u);
  f.document.ZoomToWidth(397);
  EXPECT_NEAR(static_cast<double>(f.document.Zoom()), 50, 0.1);
  EXPECT_EQ(f.Shown().size(), QSize(397, 562));
  f.document.ZoomToHeight(1123);
  EXPECT_EQ(f.Shown().size(), QSize(794, 1123));
  f.document.ShowPage(3);  // past the count: nothing at all
  EXPECT_EQ(f.sink.pages.size(), 3u);
  f.document.ShowPage(0);  // no such page: an empty page
  EXPECT_TRUE(f.Shown().isNull());
  EXPECT_TRUE(f.document.Thumbnail(0, {0, 0, 100, 100}).isNull());
  EXPECT_TRUE(f.document.Thumbnail(3, {0, 0, 100, 100}).isNull());
  const QImage thumbnail = f.document.Thumbnail(2, {0, 0, 100, 100});
  EXPECT_EQ(thumbnail.size(), QSize(80, 113));
  f.document.ClearTree();
  EXPECT_EQ(f.document.PageCountOf(), 0);
  f.document.ShowPage(1);
  EXPECT_TRUE(f.Shown().isNull());
}

String HexOf(const QByteArray& bytes) { return bytes.toHex().toUpper().toStdString(); }

QByteArray Bitmap(QColor colour) {
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(colour);
  image.setDotsPerMeterX(3780);  // 96 pixels per inch
  image.setDotsPerMeterY(3780);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// Pictures are bitmap files as hexadecimal text, plain or LZW-compressed; one that does not
// decode is left out, and in thumbnails a placeholder stands for them.
TEST(RpXDocumentTest, PicturesAreDecodedAndDrawn) {
  const QByteArray blue = Bitmap(Qt::blue);
  const QByteArray green = Bitmap(Qt::green);
  const std::string lzw = test::LzwEncode(green.toStdString());
  TDocumentFixture f(
      {"<Page Number=\"1\">",
       "<Item Type=\"image\" LY=\"0\" X=\"10\" Y=\"10\" Width=\"20\" Height=\"10\" Cmp=\"none\" "
       "CID=\"pic\">",
       HexOf(blue), "</Item>",
       "<Item Type=\"image\" LY=\"0\" X=\"10\" Y=\"50\" Width=\"20\" Height=\"10\" Cmp=\"lzw\">",
       HexOf(QByteArray::fromStdString(lzw)), "</Item>",
       "<Item Type=\"image\" LY=\"0\" X=\"50\" Y=\"50\" Width=\"20\" Height=\"10\" Cmp=\"lzw\">",
       HexOf(QByteArray::fromStdString(lzw.substr(0, lzw.size() / 2))), "</Item>",
       "<Item Type=\"image\" LY=\"0\" X=\"50\" Y=\"10\" Width=\"20\" Height=\"10\" Cmp=\"none\">", "424D00FF",
       "</Item>", "</Page>"});
  f.document.ShowPage(1);
  const QImage page = f.Shown();
  test::SaveImage(page);
  // The picture cut short keeps its size: what was decoded (a bitmap's first rows are its lowest)
  // in green, the rest black, never what the reader's memory held.
  const QRect cut(188, 188, 20, 10);
  QImage whole = page;
  QPainter(&whole).fillRect(cut, Qt::white);
  // Pictures go to the pixel their millimetres fall in (10 mm is 37.8 pixels).
  EXPECT_EQ(Box(whole, Qt::blue, 0), QRect(37, 37, 20, 10));
  EXPECT_EQ(Box(whole, Qt::green, 0), QRect(37, 188, 20, 10));
  EXPECT_EQ(Box(whole, Qt::white, 0) | QRect(37, 37, 20, 10) | QRect(37, 188, 20, 10), page.rect());
  for (int y = cut.top(); y <= cut.bottom(); ++y)
    for (int x = cut.left(); x <= cut.right(); ++x) {
      const QColor pixel = page.pixelColor(x, y);
      ASSERT_TRUE(pixel == QColor(Qt::green) || pixel == QColor(Qt::black)) << x << "," << y;
    }
  EXPECT_EQ(page.pixelColor(cut.bottomLeft()), QColor(Qt::green));
  EXPECT_EQ(page.pixelColor(cut.topRight()), QColor(Qt::black));
  ASSERT_EQ(f.document.Controls().size(), 1u);
  EXPECT_EQ(f.document.Controls()[0].Width, 20);
  // At 200 % the picture is stretched.
  f.document.SetZoom(200);
  EXPECT_EQ(Box(f.Shown(), Qt::blue, 0), QRect(75, 75, 40, 20));
  f.document.SetZoom(100);
  const QImage placeholders = f.document.Thumbnail(1, {0, 0, 794, 1000});
  EXPECT_TRUE(Box(placeholders, Qt::blue, 0).isEmpty());
  EXPECT_FALSE(Box(placeholders, QColor(0xC0, 0xC0, 0xC0), 0).isEmpty());
  f.document.SetThumbImages(true);
  EXPECT_FALSE(Box(f.document.Thumbnail(1, {0, 0, 794, 1000}), Qt::blue, 0).isEmpty());
}

// Writes value into size bytes at at, least significant first, as a bitmap file holds numbers.
void PutLittleEndian(QByteArray& b, int at, long value, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 255);
}

// A run-length-coded bitmap of 20 pixels by 10, 8 or 4 bits a pixel, whose palette index i is the
// grey i*255/(colours-1), from its coded rows (bottom first; top first for a height of -10).
QByteArray RunLengthBitmap(int bits, const std::vector<int>& coded, int height = 10) {
  const int colours = 1 << bits;
  QByteArray b(54 + 4 * colours, '\0');
  b[0] = 'B';
  b[1] = 'M';
  PutLittleEndian(b, 10, b.size(), 4);
  PutLittleEndian(b, 14, 40, 4);
  PutLittleEndian(b, 18, 20, 4);
  PutLittleEndian(b, 22, height, 4);
  PutLittleEndian(b, 26, 1, 2);
  PutLittleEndian(b, 28, bits, 2);
  PutLittleEndian(b, 30, bits == 8 ? 1 : 2, 4);
  PutLittleEndian(b, 38, 3780, 4);  // 96 pixels per inch
  PutLittleEndian(b, 42, 3780, 4);
  for (int i = 0; i < colours; ++i) PutLittleEndian(b, 54 + 4 * i, (i * 255 / (colours - 1)) * 0x010101, 4);
  for (const int byte : coded) b.append(static_cast<char>(byte));
  PutLittleEndian(b, 2, b.size(), 4);
  return b;
}

// A page holding the one picture at 10 mm from the top left corner (pixel 37, 37), shown.
QImage PageWithPicture(const QByteArray& bitmap) {
  TDocumentFixture f(
      {"<Page Number=\"1\">",
       "<Item Type=\"image\" LY=\"0\" X=\"10\" Y=\"10\" Width=\"20\" Height=\"10\" Cmp=\"none\">",
       HexOf(bitmap), "</Item>", "</Page>"});
  f.document.ShowPage(1);
  return f.Shown();
}

// The bitmap reader leaves every pixel a run-length-coded bitmap's runs do not reach as memory it
// never wrote: rows after a cut, pixels passed over by a delta or an end of line. They are black.
TEST(RpXDocumentTest, RunLengthPicturesLeaveNoPixelUnwritten) {
  struct Case {
    const char* what;
    int bits;
    int height;
    std::vector<int> coded;
    // The grey of each pixel by row from the top, '.' for black; x for 0..19 left to right.
    std::vector<std::string> rows;
  };
  const std::string black(20, '.');
  const Case cases[] = {
      {"8 bits, a run, an end of line, a cut",
       8,
       10,
       {20, 200, 0, 0, 5, 255},
       {black, black, black, black, black, black, black, black, "WWWWW" + std::string(15, '.'),
        std::string(20, 'G')}},
      {"8 bits, as they are, a delta, a run",
       8,
       10,
       {0, 3, 255, 200, 255, 0, 0, 2, 5, 1, 2, 200},
       {black, black, black, black, black, black, black, black,
        std::string(8, '.') + "GG" + std::string(10, '.'), "WGW" + std::string(17, '.')}},
      {"4 bits, pairs in a run and as they are, a cut",
       4,
       10,
       {4, 0xF0, 0, 0, 0, 3, 0xFF, 0xF0},
       {black, black, black, black, black, black, black, black, "WWW" + std::string(17, '.'),
        "W.W" + std::string(17, '.')}},
      {"8 bits, as they are without padding, then padded",
       8,
       10,
       {0, 4, 255, 200, 255, 200, 0, 5, 200, 200, 255, 0, 255, 0, 2, 200},
       {black, black, black, black, black, black, black, black, black, "WGWGGGW.WGG" + std::string(9, '.')}},
      {"4 bits, as they are padded to a word, then not",
       4,
       10,
       {0, 5, 0xFF, 0xF0, 0xF0, 0, 0, 4, 0xF0, 0xF0, 2, 0xCC},
       {black, black, black, black, black, black, black, black, black, "WWW.WW.W.GG" + std::string(9, '.')}},
      {"8 bits, rows from the top, a run, an end of line, a cut",
       8,
       -10,
       {20, 200, 0, 0, 5, 255},
       {std::string(20, 'G'), "WWWWW" + std::string(15, '.'), black, black, black, black, black, black, black,
        black}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage page = PageWithPicture(RunLengthBitmap(c.bits, c.coded, c.height));
    for (int y = 0; y < 10; ++y) {
      std::string shown;
      for (int x = 0; x < 20; ++x) {
        const int grey = page.pixelColor(37 + x, 37 + y).green();
        shown += grey == 0 ? '.' : grey == 255 ? 'W' : grey == 200 || grey == 204 ? 'G' : '?';
      }
      EXPECT_EQ(shown, c.rows[static_cast<std::size_t>(y)]) << "row " << y;
    }
  }
  // Runs, deltas and pixels as they are that go past the picture or the data, and sizes past any
  // picture: drawn or left out, never written or read out of bounds.
  const auto withSize = [](QByteArray b, int at, quint32 value) {
    PutLittleEndian(b, at, value, 4);
    return b;
  };
  const QByteArray hostile[] = {
      RunLengthBitmap(8, {255, 1, 255, 1, 0, 2, 255, 255, 0, 2, 255, 255, 9, 9, 0, 255, 1, 2}),
      RunLengthBitmap(4, {0, 255, 0x12, 0, 2, 1, 0, 1, 255, 0x34}),
      withSize(RunLengthBitmap(8, {20, 1}), 18, 0x7FFFFFFF),
      withSize(RunLengthBitmap(8, {20, 1}), 22, 0x80000000),
      withSize(RunLengthBitmap(8, {20, 1}), 10, 0xFFFFFFF0),
      withSize(RunLengthBitmap(4, {20, 1}), 22, 0x7FFFFFFF),
  };
  for (const QByteArray& bitmap : hostile) EXPECT_FALSE(PageWithPicture(bitmap).isNull());
  // Pixels said to start inside the palette or past the data: the picture is left out.
  for (const quint32 offset : {20u, 54u + 4u * 255u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(offset);
    const QImage page = PageWithPicture(withSize(RunLengthBitmap(8, {20, 1, 0, 0, 20, 1}), 10, offset));
    EXPECT_EQ(Box(page, Qt::white, 0), page.rect());
    EXPECT_TRUE(Box(page, Qt::black, 200).isEmpty());
  }
}

// Whatever numbers a damaged document holds, drawing it finishes and stays on the bitmap.
TEST(RpXDocumentTest, DamagedItemsDrawWithoutHarm) {
  TDocumentFixture f(
      {"<Page Number=\"1\">",
       "<Item Type=\"text\" LY=\"0\" X=\"1e4000\" Y=\"-1e300\" Height=\"1e30\" FR=\"99999999999\">x</Item>",
       "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"-5\" Font=\"\" FR=\"450\" "
       "Color=\"zzzzzz\">y</Item>",
       "<Item Type=\"graphic\" LY=\"1\" X=\"-1e20\" Y=\"1e20\" Width=\"1e30\" Height=\"nan\" LW=\"1e30\" "
       "SP=\"1\">",
       "</Item>",
       "<Item Type=\"graphic\" LY=\"1\" X=\"10\" Y=\"10\" Width=\"10\" Height=\"10\" LW=\"1\" "
       "SP=\"99\"></Item>",
       "<Item Type=\"image\" LY=\"2\" X=\"1e30\" Y=\"0\" Width=\"1e30\" Height=\"1e30\" Cmp=\"none\">",
       HexOf(Bitmap(Qt::red)), "</Item>",
       "<Item Type=\"image\" LY=\"2\" X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\" Cmp=\"other\">00</Item>",
       // Bitmap headers with no rows after them: the widest and tallest a header can say, a core
       // header of the largest sizes, and a header cut before its compression.
       "<Item Type=\"image\" LY=\"2\" X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\" Cmp=\"none\">",
       "424D00000000000000003600000028000000FFFFFF7F000000800100200000000000", "</Item>",
       "<Item Type=\"image\" LY=\"2\" X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\" Cmp=\"none\">",
       "424D00000000000000001A0000000C000000FFFFFFFF01001800", "</Item>",
       "<Item Type=\"image\" LY=\"2\" X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\" Cmp=\"none\">",
       "424D000000000000000036000000280000000A0000000A0000000100", "</Item>",
       "<Item Type=\"band\" LY=\"1\" X=\"1e300\" CID=\"b\" DBR=\"99999999999\"></Item>",
       "<Item Type=\"unknown\" LY=\"1\"></Item>", "</Page>"});
  f.document.ShowPage(1);
  EXPECT_EQ(f.Shown().size(), QSize(794, 1123));
  EXPECT_EQ(f.document.Bands().size(), 1u);
  // A zoom the page cannot be drawn at is refused; none leaves an empty page.
  EXPECT_EQ(test::RaisedMessage<ERpError>([&] { f.document.SetZoom(1e6); }),
            "Page 1 is too large to draw at this zoom");
  f.document.SetZoom(0);
  EXPECT_TRUE(f.Shown().isNull());
}

}  // namespace
}  // namespace halvoy
