/*
 * Checks which page pictures the loader accepts and which it refuses, and with what message. Pages
 * drawn through TCanvas, ordinary and extreme, must load and replay as drawn. For the refusals a
 * good body is taken apart into its records, one place is overwritten, and the byte count and
 * checksum are made right again, so that the refusal comes from the damaged value itself. The
 * helpers share one view of the layout: a byte count, a picture header, a begin record, then
 * records up to an end record. Their offsets must change together with that layout.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/pages/RpPictureCheck.h"
#include "reports/printer/RpPrinter.h"
#include "tests/reports/ReportsTestSupport.h"
#include "tests/reports/pages/PagePictureSupport.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/support/reports/RawPage.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Ansi;

// Pixel (0, 0) is blue, (1, 0) and (0, 1) are yellow, and so on. No two neighbours are alike, so a
// shift by one pixel shows in a comparison.
QImage Checkers(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, (x + y) % 2 == 0 ? qRgb(0, 0, 255) : qRgb(255, 255, 0));
  }
  return image;
}

// Everything a report draws on a page: texts in Korean fonts of every style, on a filled
// background or clear, lines both ways and of several pens, rectangles, ellipses, round rects,
// hatched fills, images at their size and stretched, a recorded picture placed and stretched, and
// a clipped part.
void DrawEverything(TCanvas& canvas, int shift) {
  canvas.Font().SetName("NanumGothic");
  canvas.Font().SetSize(12);
  // Only this text moves with the shift. That is enough to make pages drawn with different shifts
  // differ, so pages that change places are noticed.
  canvas.TextOut(40 + shift, 40, Ansi("진단서 합계 TOTAL 100원"));
  canvas.Font().SetStyle(TFontStyles{fsBold, fsItalic, fsUnderline, fsStrikeOut});
  canvas.Font().SetName(Ansi("굴림"));
  canvas.Font().SetSize(20);
  canvas.Brush().SetStyle(bsClear);
  canvas.TextOut(40, 80, Ansi("갵갂 \x81\x61 abc"));
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(0x00FFFF);
  const TPenStyle pens[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psInsideFrame, psClear};
  // The seven pens take rows 14 apart, from y 120 to 204. The rectangles are 10 high, so the rows
  // stay apart and end above the ellipses at 240.
  int y = 120;
  for (const TPenStyle pen : pens) {
    canvas.Pen().SetStyle(pen);
    canvas.Pen().SetWidth(pen == psInsideFrame ? 5 : 1);
    canvas.MoveTo(40, y);
    canvas.LineTo(300, y + 3);
    canvas.LineTo(40, y + 8);
    canvas.Rectangle(320, y, 380, y + 10);
    y += 14;
  }
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(3);
  canvas.Pen().SetColor(0x0000FF);
  const TBrushStyle brushes[] = {bsSolid,     bsHorizontal, bsVertical, bsFDiagonal,
                                 bsBDiagonal, bsCross,      bsDiagCross};
  int x = 40;
  for (const TBrushStyle brush : brushes) {
    canvas.Brush().SetStyle(brush);
    canvas.Ellipse(x, 240, x + 40, 270);
    canvas.RoundRect(x, 280, x + 40, 310, 12, 8);
    canvas.FillRect({x, 320, x + 30, 330});
    x += 50;
  }
  canvas.Draw(40, 340, Checkers(7, 5));
  canvas.StretchDraw({60, 340, 120, 380}, Checkers(3, 3));
  QPicture logo;
  {
    QPainter painter(&logo);
    painter.drawLine(0, 0, 20, 20);
    painter.drawText(2, 15, QString::fromUtf8("로고"));
  }
  // This overrides the bounds Qt gathers while painting, which would depend on the size of the
  // text in the font at hand. With 20 by 20 fixed, the stretch below to 80 by 40 is four times the
  // width and twice the height.
  logo.setBoundingRect(QRect(0, 0, 20, 20));
  canvas.Draw(140, 340, logo);
  canvas.StretchDraw({180, 340, 260, 380}, logo);
  canvas.Painter().save();
  canvas.Painter().setClipRect(QRect(40, 400, 50, 20));
  canvas.Brush().SetStyle(bsSolid);
  canvas.Ellipse(30, 390, 110, 440);
  canvas.Painter().restore();
}

QImage RenderLarge(const QPicture& picture) { return test::RenderPicture(picture, 800, 600); }

// The canvas lives in an inner block because the picture is complete only once painting on it has
// ended. The body is taken after that.
std::string GoodBody() {
  TRpPagePicture page;
  {
    TCanvas canvas(page.Picture());
    DrawEverything(canvas, 0);
  }
  return test::PageBody(page);
}

// The picture's data starts after the body's byte count.
constexpr std::size_t kData = 4;

// The checksum and the byte count made right again, so that a damage is found by what it damages.
void Reseal(std::string& body) {
  // The count leaves out its own four bytes. The checksum skips the four signature bytes and its
  // own two, which gives the 6 below. The body must therefore hold at least kData + 6 = 10 bytes,
  // or the unsigned subtraction wraps round.
  qToBigEndian<quint32>(static_cast<quint32>(body.size() - kData), body.data());
  const char* data = body.data() + kData;
  const quint16 sum = qChecksum(QByteArrayView(data + 6, body.size() - kData - 6), Qt::ChecksumIso3309);
  qToBigEndian<quint16>(sum, body.data() + kData + 4);
}

struct TRecord {
  int code;
  std::size_t start;    // of the code byte, in the body
  std::size_t content;  // first byte of the content
  // Counts the content alone, without the two or six bytes of the record's head.
  std::size_t length;
};

// The records after the begin record, as Qt's own stream form lays them out.
std::vector<TRecord> Records(const std::string& body) {
  // Each length is followed as it stands, without a check against the body, so pass only bodies
  // whose record heads are intact. The begin record is left out and the end record is the last one
  // returned.
  std::vector<TRecord> records;
  // The first record starts at 4 + 10 + 22 = 36: the byte count, the picture header and the whole
  // begin record come before it.
  std::size_t at = kData + 10 + 22;
  while (at + 2 <= body.size()) {
    TRecord record{static_cast<Byte>(body[at]), at, at + 2, static_cast<Byte>(body[at + 1])};
    // A length byte of 255 means that the real length follows in four big-endian bytes. A short
    // record at 36 has its content at 38, a long one at 42.
    if (record.length == 255) {
      record.length = qFromBigEndian<quint32>(body.data() + at + 2);
      record.content += 4;
    }
    records.push_back(record);
    at = record.content + record.length;
  }
  return records;
}

// A missing code fails the test but still returns a record, so that the caller has a valid
// position to work with.
TRecord First(const std::string& body, int code) {
  for (const TRecord& record : Records(body)) {
    if (record.code == code) return record;
  }
  ADD_FAILURE() << "no record " << code;
  return Records(body).back();
}

// Overwrites four bytes in place, so the positions of all records stay the same.
void PutU32(std::string& body, std::size_t at, quint32 value) {
  qToBigEndian<quint32>(value, body.data() + at);
}

// A record put before the end record, counted in the begin record.
void InsertRecord(std::string& body, const std::string& record) {
  // The new record takes the place of the end record and pushes it back. It so gets the number the
  // end record had before.
  body.insert(Records(body).back().start, record);
  // The record count lies behind the begin record's two head bytes and the 16 bytes of its
  // rectangle, at 4 + 10 + 2 + 16 = 32.
  const std::size_t count = kData + 10 + 2 + 16;
  PutU32(body, count, qFromBigEndian<quint32>(body.data() + count) + 1);
}

// Uses the long form whatever the size. Content of 300 bytes gives the code, FF, then 00 00 01 2C.
std::string LongRecord(int code, const std::string& content) {
  std::string record{static_cast<char>(code), '\xFF', 0, 0, 0, 0};
  PutU32(record, 2, static_cast<quint32>(content.size()));
  return record + content;
}

// Turns the outcome into text, so that a failed comparison prints the reason for a refusal. Only
// EReadError counts as a refusal; another exception leaves this function and fails the test.
std::string Load(const std::string& body) {
  TStringStream stream(body);
  TRpPagePicture page;
  try {
    page.LoadFromStream(stream);
  } catch (const EReadError& e) {
    return e.Message();
  }
  return "loaded";
}

TEST(RpPictureCheckTest, PagesTheCanvasDrawsPassAndReplayAsDrawn) {
  const std::string body = GoodBody();
  std::vector<int> codes;
  for (const TRecord& record : Records(body)) codes.push_back(record.code);
  // Texts, images and the clip are there to be checked.
  for (int code : {21, 18, 61}) EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
  TStringStream stream(body);
  TRpPagePicture page;
  page.LoadFromStream(stream);
  // The reference is drawn afresh and never stored, so the loaded page is compared with a picture
  // that has not been through a stream.
  TRpPagePicture original;
  {
    TCanvas canvas(original.Picture());
    DrawEverything(canvas, 0);
  }
  const QImage expected = RenderLarge(original.Picture());
  test::SaveImage(expected);
  EXPECT_EQ(RenderLarge(page.Picture()), expected);
}

// A report run through the report printer, saved to a file and loaded by another printer, as a
// preview loads a saved report.
TEST(RpPictureCheckTest, ASavedReportLoadsAllItsPages) {
  test::TFakeRpPrinter device;
  const std::string file = test::ArtifactPath("rpf").string();
  std::vector<QImage> drawn;
  for (bool compression : {false, true}) {
    SCOPED_TRACE(compression);
    {
      TRpPrinter printer(nullptr, &device);
      printer.SetCompression(compression);
      printer.BeginDoc();
      for (int n = 0; n < 3; ++n) {
        printer.NewPage();
        // The shifts 0, 20 and 40 make the three pages differ, so a page loaded in the wrong place
        // is noticed.
        DrawEverything(*printer.Canvas(), 20 * n);
      }
      printer.EndDoc();
      // Each pass draws its own pages, so the images of the pass before must not stay in front of
      // them.
      drawn.clear();
      for (int n = 1; n <= 3; ++n) drawn.push_back(RenderLarge(printer.GetPage(n)->Picture()));
      printer.Save(file);
    }
    // This flag is set without naming a printer, so it outlives the printers here. It is cleared
    // before the load and again after it, so that no pass starts with what another one left.
    SetRpReportLoaded(false);
    TRpPrinter loaded(nullptr, &device);
    loaded.Load(file);
    ASSERT_EQ(loaded.PageCount(), 3);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(RenderLarge(loaded.GetPage(n)->Picture()), drawn[n - 1]) << n;
    SetRpReportLoaded(false);
  }
}

// Whatever a report can ask of the canvas passes, at the extremes too: fonts of every style and
// of giant sizes, every pen on every brush, far coordinates, rotated text, images of every format
// with their colour spaces and texts, pictures placed inside pictures, and the clips a control sets.
TEST(RpPictureCheckTest, EverythingTheCanvasDrawsPasses) {
  // Each entry pairs a name for the failure message with a drawing. The drawings run only in the
  // loop at the end, so they capture their loop variables by value.
  std::vector<std::pair<std::string, std::function<void(TCanvas&)>>> drawings = {
      {"a blank page", [](TCanvas&) {}}};
  const auto text = [](TCanvas& c) { c.TextOut(10, 10, Ansi("가나 abc\t")); };
  for (const int height : {-1, -200, -4096, -5000, -100000, 0, 1, 300, 5000}) {
    drawings.push_back({"font height " + std::to_string(height), [=](TCanvas& c) {
                          c.Font().SetHeight(height);
                          text(c);
                        }});
  }
  for (const int size : {1, 400, 4000, 60000}) {
    drawings.push_back({"font size " + std::to_string(size), [=](TCanvas& c) {
                          c.Font().SetSize(size);
                          text(c);
                        }});
  }
  // The values 0 to 15 give every combination of four style bits. With three names each, that
  // makes 48 drawings.
  for (unsigned style = 0; style < 16; ++style) {
    for (const char* name : {"바탕", "NoSuchFontAnywhere", ""}) {
      drawings.push_back({"font style " + std::to_string(style) + " " + name, [=](TCanvas& c) {
                            c.Font().SetStyle(TFontStyles::FromBits(style));
                            c.Font().SetName(Ansi(name));
                            text(c);
                          }});
    }
  }
  for (const char* line : {"", " ", "\r\n", "\x01\x7f", "a\x81", "\xa1\xa1"}) {
    drawings.push_back({std::string("text ") + line, [=](TCanvas& c) { c.TextOut(10, 10, line); }});
  }
  drawings.push_back({"a long text", [](TCanvas& c) { c.TextOut(10, 10, String(20000, 'x')); }});
  // Angles are in tenths of a degree, so 450 turns the text by 45 degrees. Qt turns clockwise for
  // positive angles, hence the minus sign.
  for (const int angle : {90, 450, 2700, -300}) {
    drawings.push_back({"text turned " + std::to_string(angle), [=](TCanvas& c) {
                          c.Painter().save();
                          // Moving before turning makes (100, 100) the centre of the turn. The
                          // text after restore() shows that drawing goes on in the plain
                          // coordinates.
                          c.Painter().translate(100, 100);
                          c.Painter().rotate(-angle / 10.0);
                          text(c);
                          c.Painter().restore();
                          text(c);
                        }});
  }
  for (const TColor color : {clNone, clBtnFace, clHighlight, TColor{0x123456}}) {
    drawings.push_back({"colour " + std::to_string(color), [=](TCanvas& c) {
                          c.Font().SetColor(color);
                          c.Pen().SetColor(color);
                          c.Brush().SetColor(color);
                          text(c);
                          c.Rectangle(1, 1, 50, 50);
                        }});
  }
  for (const int width : {0, 5, 1000}) {
    for (int pen = psSolid; pen <= psInsideFrame; ++pen) {
      for (int brush = bsSolid; brush <= bsDiagCross; ++brush) {
        drawings.push_back(
            {"pen " + std::to_string(pen) + " of " + std::to_string(width) + ", brush " +
                 std::to_string(brush),
             [=](TCanvas& c) {
               c.Pen().SetWidth(width);
               c.Pen().SetStyle(static_cast<TPenStyle>(pen));
               c.Brush().SetStyle(static_cast<TBrushStyle>(brush));
               c.Rectangle(10, 10, 100, 100);
               c.Ellipse(10, 10, 100, 60);
               c.RoundRect(10, 10, 100, 60, 20, 20);
               c.FillRect({1, 1, 30, 30});
               c.MoveTo(5, 5);
               // The line runs back over itself along both axes before it goes off at a slant, so
               // joined pieces that overlap are covered too.
               for (const TPoint to : {TPoint{50, 5}, {5, 5}, {5, 50}, {5, 6}, {60, 90}, {0, 0}})
                 c.LineTo(to.X, to.Y);
             }});
      }
    }
  }
  // The same value serves as the near and the far corner, so many shapes get their corners in
  // reverse: with -1, the second rectangle runs from (10, 10) to (-1, -1).
  for (const int at : {-1, -100000, 4000000}) {
    drawings.push_back({"coordinates at " + std::to_string(at), [=](TCanvas& c) {
                          c.Rectangle(at, at, at + 10, at + 10);
                          c.Rectangle(10, 10, at, at);
                          c.Ellipse(at, 0, 0, at);
                          c.RoundRect(0, 0, at, at, at, at);
                          c.FillRect({0, 0, at, at});
                          c.MoveTo(at, at);
                          c.LineTo(0, 0);
                          c.TextOut(at, at, "abc");
                        }});
  }
  // The loop starts after the invalid format and stops before NImageFormats, which is the number
  // of formats and not a format itself.
  for (int format = QImage::Format_Mono; format < QImage::NImageFormats; ++format) {
    drawings.push_back({"image format " + std::to_string(format), [=](TCanvas& c) {
                          QImage base(13, 7, QImage::Format_ARGB32);
                          // The half transparent colour gives formats with an alpha channel
                          // something to store in it.
                          base.fill(qRgba(10, 200, 30, 128));
                          QImage image = base.convertToFormat(static_cast<QImage::Format>(format));
                          c.Draw(1, 1, image);
                          // Qt streams an image as PNG, where a text, a colour space and a
                          // resolution take chunks of their own. The image is drawn before and
                          // after they are set, so both forms are checked.
                          image.setText("Title", QString::fromUtf8("진단서"));
                          image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
                          image.setDotsPerMeterX(23622);
                          c.StretchDraw({20, 20, 400, 300}, image);
                          // The right and bottom edges lie before the left and top ones, a target
                          // with negative sides.
                          c.StretchDraw({50, 50, 20, 20}, image);
                        }});
  }
  drawings.push_back({"a null image", [](TCanvas& c) {
                        c.Draw(1, 1, QImage());
                        c.StretchDraw({0, 0, 9, 9}, QImage());
                      }});
  drawings.push_back({"a large image", [](TCanvas& c) {
                        // These 20 million pixels must pass. The damage test below shows 20000 by
                        // 20000 being refused.
                        QImage image(5000, 4000, QImage::Format_RGB32);
                        image.fill(Qt::red);
                        c.Draw(0, 0, image);
                      }});
  for (int placing = 0; placing < 5; ++placing) {
    drawings.push_back({"a picture placed " + std::to_string(placing), [=](TCanvas& c) {
                          QPicture inner;
                          // The bounds are fixed at 100 by 100 although the drawing reaches past
                          // them, so the scale of each placing is known: 1000000 wide is a factor
                          // of 10000.
                          inner.setBoundingRect(QRect(0, 0, 100, 100));
                          {
                            TCanvas drawn(inner);
                            DrawEverything(drawn, placing);
                            drawn.Painter().rotate(30);
                            drawn.TextOut(5, 5, "turned");
                          }
                          if (placing == 0) c.Draw(5, 5, inner);
                          if (placing == 1) c.StretchDraw({0, 0, 800, 1100}, inner);
                          if (placing == 2) c.StretchDraw({0, 0, 1, 1}, inner);
                          if (placing == 3) c.StretchDraw({0, 0, 1000000, 1000000}, inner);
                          // A picture within a picture within the page: three times the size in
                          // the outer one, then a third of that on the page.
                          if (placing == 4) {
                            QPicture outer;
                            outer.setBoundingRect(QRect(0, 0, 300, 300));
                            {
                              TCanvas twice(outer);
                              twice.StretchDraw({0, 0, 300, 300}, inner);
                            }
                            c.StretchDraw({0, 0, 100, 100}, outer);
                          }
                        }});
  }
  // Something is drawn after each change of the clip, so that each state is followed by a use of
  // it: whole and fractional rectangles, a region, a path, clipping off, on again and removed.
  drawings.push_back({"clips", [](TCanvas& c) {
                        QPainter& painter = c.Painter();
                        painter.setClipRect(QRect(1, 1, 50, 50));
                        c.TextOut(1, 1, "a");
                        painter.setClipRect(QRectF(1.5, 1.5, 50, 50), Qt::IntersectClip);
                        c.TextOut(1, 1, "a");
                        painter.setClipRegion(QRegion(0, 0, 100, 100, QRegion::Ellipse));
                        c.TextOut(1, 1, "a");
                        QPainterPath path;
                        path.addEllipse(0, 0, 50, 50);
                        painter.setClipPath(path);
                        c.TextOut(1, 1, "a");
                        painter.setClipping(false);
                        c.TextOut(1, 1, "a");
                        painter.setClipping(true);
                        c.Ellipse(1, 1, 9, 9);
                        painter.setClipRect(QRect(), Qt::NoClip);
                        c.TextOut(1, 1, "a");
                      }});
  // Each drawing gets a page of its own, and its canvas is closed before the body is taken.
  for (const auto& [what, draw] : drawings) {
    SCOPED_TRACE(what);
    TRpPagePicture page;
    {
      TCanvas canvas(page.Picture());
      draw(canvas);
    }
    EXPECT_EQ(Load(test::PageBody(page)), "loaded");
  }
}

// Every damage is refused by the check, before Qt reserves or replays anything. The checksum is
// made right after each damage unless the damage is the checksum.
TEST(RpPictureCheckTest, DamagedPicturesAreRefused) {
  const std::string good = GoodBody();
  ASSERT_EQ(Load(good), "loaded");
  struct TDamage {
    const char* what;
    std::function<void(std::string&)> damage;
    // Compared in full, with the record number, so that a damage caught by some other check also
    // fails the test.
    std::string message;
    bool reseal = true;
  };
  // Positions come from the undamaged body. They hold in the copy because the damages that use
  // them write in place, or insert only behind the record they looked up.
  const auto recordOf = [&good](int code) { return First(good, code); };
  // Numbers count from 1 and leave out the begin record, as the messages do. The question mark
  // matches no message, so a missing record makes the comparison fail.
  const auto number = [&good](int code) {
    const std::vector<TRecord> records = Records(good);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].code == code) return std::to_string(i + 1);
    }
    return std::string("?");
  };
  // The number of the end record in the good body, which is the number an inserted record gets.
  const int last = static_cast<int>(Records(good).size());
  const std::string ends = " runs past its end";
  const std::string limits = " is out of the page's limits";
  const std::string invalid = " holds an invalid value";
  // Many of these numbers are picked to wrap in 32 bits. A dash takes 8 bytes, so 0x20000000
  // dashes need 2^32 bytes, which would come out as 0. The same goes for 0x10000000 clip
  // rectangles of 16 bytes each. The check has to refuse them as running past the record's end.
  const std::vector<TDamage> damages = {
      {"a wrong checksum", [](std::string& b) { b[b.size() - 3] ^= 1; },
       "Damaged page picture: the checksum does not match", false},
      {"another version", [](std::string& b) { b[kData + 7] = 21; },
       "Damaged page picture: not a page picture of this version"},
      {"a record the canvas never writes",
       [](std::string& b) { InsertRecord(b, std::string("\x20\x00", 2)); },
       "Damaged page picture: record " + std::to_string(last) + " has code 32, which pages never hold"},
      {"a nested picture", [&good](std::string& b) { InsertRecord(b, LongRecord(34, good.substr(kData))); },
       "Damaged page picture: record " + std::to_string(last) + " has code 34, which pages never hold"},
      {"a record longer than the picture",
       [](std::string& b) { InsertRecord(b, std::string("\x15\xFF\xFF\xFF\xFF\xF0", 6)); },
       "Damaged page picture: record " + std::to_string(last) + ends},
      {"a giant record count", [](std::string& b) { PutU32(b, kData + 28, 0xFFFFFFFF); },
       "Damaged page picture: the records do not end as counted"},
      {"a record past the end record", [](std::string& b) { b += std::string("\x1F\x00", 2); },
       "Damaged page picture: the records do not end as counted"},
      {"a giant text length", [&](std::string& b) { PutU32(b, recordOf(21).content + 16, 0xFFFFFFF0); },
       "Damaged page picture: record " + number(21) + ends},
      {"an odd text length", [&](std::string& b) { PutU32(b, recordOf(21).content + 16, 1); },
       "Damaged page picture: record " + number(21) + invalid},
      {"a giant font family count",
       [&](std::string& b) {
         // The font record starts with the byte length of its family name and ends with a list
         // holding one name of the same length. The list's count is found from the end: for 11
         // letters, 22 bytes in UTF-16, it lies 4 + 22 + 4 = 30 bytes before the end.
         const TRecord font = recordOf(45);
         PutU32(b, font.content + font.length - 4 - qFromBigEndian<quint32>(b.data() + font.content) - 4,
                0xFFFFFFFF);
       },
       "Damaged page picture: record " + number(45) + ends},
      {"a giant font",
       [&](std::string& b) {
         // Steps over the family name with its length, then 4 and 8 more bytes, and writes 2^24 =
         // 16777216 there.
         PutU32(b,
                recordOf(45).content + 4 + qFromBigEndian<quint32>(b.data() + recordOf(45).content) + 4 + 8,
                0x01000000);
       },
       "Damaged page picture: record " + number(45) + limits},
      {"a giant polyline count", [&](std::string& b) { PutU32(b, recordOf(12).content, 0xFFFFFFFF); },
       "Damaged page picture: record " + number(12) + ends},
      {"a giant path count", [&](std::string& b) { PutU32(b, recordOf(25).content, 0x7FFFFFFF); },
       "Damaged page picture: record " + number(25) + ends},
      {"a curve without its data", [&](std::string& b) { PutU32(b, recordOf(25).content + 4 + 20, 2); },
       "Damaged page picture: record " + number(25) + invalid},
      {"a giant dash count",
       [&](std::string& b) { PutU32(b, recordOf(46).content + 3 + 8 + 84 + 8, 0x20000000); },
       "Damaged page picture: record " + number(46) + ends},
      {"a giant clip region", [&](std::string& b) { PutU32(b, recordOf(61).content + 8, 0x10000000); },
       "Damaged page picture: record " + number(61) + ends},
      {"a giant region size", [&](std::string& b) { PutU32(b, recordOf(61).content, 0xFFFFFFF0); },
       "Damaged page picture: record " + number(61) + ends},
      {"a coordinate that is no number",
       [&](std::string& b) { PutU32(b, recordOf(12).content + 4, 0x7FF80000); },
       "Damaged page picture: record " + number(12) + limits},
      {"a coordinate far off the page",
       [&](std::string& b) { PutU32(b, recordOf(12).content + 4, 0x41F00000); },
       "Damaged page picture: record " + number(12) + limits},
      {"a texture brush", [&](std::string& b) { b[recordOf(47).content] = 24; },
       "Damaged page picture: record " + number(47) + invalid},
      {"a giant image", [&](std::string& b) { PutU32(b, recordOf(18).content + 32 + 4 + 16, 100000); },
       "Damaged page picture: record " + number(18) + limits},
      {"an image of more pixels than a page holds",
       [&](std::string& b) {
         // The PNG data starts 32 + 4 bytes into the image record. By the PNG format, the width is
         // at byte 16 and the height at byte 20. Together these sides make 400 million pixels.
         PutU32(b, recordOf(18).content + 32 + 4 + 16, 20000);
         PutU32(b, recordOf(18).content + 32 + 4 + 20, 20000);
       },
       "Damaged page picture: record " + number(18) + limits},
      {"an image whose sides multiply past 63 bits",
       [&](std::string& b) {
         // The sides are about 4.26 and 4.27 thousand million. Their product, about 1.82 x 10^19,
         // is above 2^63 and would be negative as a signed 64-bit number, so a plain comparison
         // with an upper limit would let it through.
         PutU32(b, recordOf(18).content + 32 + 4 + 16, 0xFDC31980);
         PutU32(b, recordOf(18).content + 32 + 4 + 20, 0xFE7F0000);
       },
       "Damaged page picture: record " + number(18) + limits},
      {"an image chunk past the record",
       [&](std::string& b) { PutU32(b, recordOf(18).content + 32 + 4 + 8, 0x7FFFFFFF); },
       "Damaged page picture: record " + number(18) + ends},
      {"a record holding more than its content",
       [&](std::string& b) {
         // One byte is added behind the content and the length is raised to cover it. The length
         // is written as a single byte, so this needs a record in the short form.
         const TRecord ellipse = recordOf(25);
         b.insert(ellipse.content + ellipse.length, 1, '\0');
         b[ellipse.start + 1] = static_cast<char>(ellipse.length + 1);
       },
       "Damaged page picture: record " + number(25) + " is longer than its content"},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string body = good;
    damage.damage(body);
    if (damage.reseal) Reseal(body);
    EXPECT_EQ(Load(body), damage.message);
  }
}

// Whatever passes the check, Qt replays without a fault: bodies damaged at random inside their
// records (the checksum made right) are refused, or load, replay and give their texts.
TEST(RpPictureCheckTest, WhatPassesTheCheckReplays) {
  const std::string good = GoodBody();
  const std::vector<TRecord> records = Records(good);
  // The fixed seed gives the same damages on each run, so a failure can be repeated.
  std::mt19937 random(64);
  int passed = 0;
  int refused = 0;
  for (int i = 0; i < 250; ++i) {
    const TRecord& record = records[random() % records.size()];
    // Empty records, such as the end record, have no byte to damage, and the remainder below would
    // divide by zero.
    if (record.length == 0) continue;
    std::string body = good;
    // Each step flips one bit of the content and leaves the record's head alone, so the damage
    // reaches the checks of the content.
    for (int flips = 0; flips < 3; ++flips) {
      body[record.content + random() % record.length] ^= static_cast<char>(1 << random() % 8);
    }
    Reseal(body);
    TStringStream stream(body);
    TRpPagePicture page;
    try {
      page.LoadFromStream(stream);
    } catch (const EReadError&) {
      ++refused;
      continue;
    }
    ++passed;
    (void)test::RenderPicture(page.Picture(), 200, 150);
    page.EnumText([](const String&) { return true; });
  }
  // Both outcomes must occur. Without a body that passes, nothing would have been replayed, and
  // without a refusal the damages would have had no effect on the check.
  EXPECT_GT(passed, 0) << refused;
  EXPECT_GT(refused, 0) << passed;
}

// Cut anywhere, a picture is refused: around every record's start, length and content, and at
// points between.
TEST(RpPictureCheckTest, TruncatedPicturesAreRefused) {
  const std::string good = GoodBody();
  std::vector<std::size_t> cuts;
  // These 40 sizes, 4 to 43, cut through the picture header and the begin record, which end at 36,
  // and a little way into what follows.
  for (std::size_t size = kData; size < kData + 40; ++size) cuts.push_back(size);
  for (const TRecord& record : Records(good)) {
    for (std::size_t at : {record.start, record.start + 1, record.content, record.content + record.length / 2,
                           record.content + record.length - 1}) {
      cuts.push_back(at);
    }
  }
  for (std::size_t size = kData; size < good.size(); size += 97) cuts.push_back(size);
  for (const std::size_t size : cuts) {
    // The end record is empty, so its content position equals the size of the whole body. Such a
    // cut removes nothing and the body would rightly load.
    if (size >= good.size()) continue;
    std::string body = good.substr(0, size);
    // A shorter body has no room for the checksum. It keeps the old count, which then asks for
    // more bytes than there are.
    if (size >= kData + 6) Reseal(body);
    EXPECT_NE(Load(body), "loaded") << size;
  }
}

// Images are decoded one at a time as a page replays, but not more of them than a page holds.
TEST(RpPictureCheckTest, ThePixelsOfAllImagesOfAPageHaveALimit) {
  TRpPagePicture page;
  {
    TCanvas canvas(page.Picture());
    for (int i = 0; i < 5; ++i) canvas.Draw(10 * i, 0, Checkers(2, 2));
  }
  const std::string good = test::PageBody(page);
  ASSERT_EQ(Load(good), "loaded");
  std::string body = good;
  int images = 0;
  std::string message;
  // The records are listed once, before the first change. Their positions stay right because the
  // sides are overwritten in place, one image per pass, and the earlier ones stay large.
  for (const TRecord& record : Records(body)) {
    if (record.code != 18) continue;
    ++images;
    PutU32(body, record.content + 32 + 4 + 16, 8192);
    PutU32(body, record.content + 32 + 4 + 20, 8192);
    Reseal(body);
    message = Load(body);
    // After three passes the page holds 3 x 67108864 + 2 x 4 = 201326600 pixels. As long as the
    // sum is within the limit the body must load, which also shows that the limit is on the sum
    // and that the stated sides are counted.
    if (images * Int64{8192} * 8192 + (5 - images) * 4 <= TRpPictureLimits::kMaxPagePixels) {
      EXPECT_EQ(message, "loaded") << images;
    }
  }
  ASSERT_EQ(images, 5);
  // The message kept here is that of the last pass, with all five images large: 335544320 pixels,
  // which must be too many.
  EXPECT_EQ(message.rfind("Damaged page picture: record ", 0), 0u) << message;
  EXPECT_NE(message.find(" is out of the page's limits"), std::string::npos) << message;
}

// Read through the page store, the error names the page.
TEST(RpPictureCheckTest, TheErrorOfADamagedPageNamesThePage) {
  std::string damaged = GoodBody();
  PutU32(damaged, First(damaged, 12).content, 0xFFFFFFFF);
  Reseal(damaged);
  TRpPageList list(TRpPagePicture::New);
  list.SetStream(TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit));
  list.AddPage(test::TRawPage(GoodBody()));
  // A raw page puts the damaged bytes into the store as they are. The error is expected only when
  // the page is read.
  list.AddPage(test::TRawPage(damaged));
  // The sound page before it must still be readable from the same list.
  EXPECT_NE(list.GetPage(1), nullptr);
  try {
    list.GetPage(2);
    FAIL() << "a damaged page loaded";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message().rfind("Page 2: Damaged page picture: record ", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace halvoy
