// Drawing the document's pages: on a bitmap for the screen, on the printer, as a thumbnail or a
// copy of the page.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/Canvas.h"
#include "reports/document/RpXDecoders.h"
#include "reports/document/RpXDocConsts.h"
#include "reports/document/RpXDocument.h"
#include "reports/printer/RpPrinter.h"

namespace halvoy {

namespace {

// A page bitmap past these would not fit the painter's coordinates or reasonable memory.
constexpr Extended kMaxSide = 32767;
constexpr Extended kMaxPixels = 1 << 26;
// Text sizes in points.
constexpr Integer kMaxFontSize = 4096;

// A bitmap file's little-endian numbers; the caller has checked the bytes are there.
Int64 U16(const Byte* b, int at) { return static_cast<Int64>(b[at] | b[at + 1] << 8); }
std::uint32_t U32(const Byte* b, int at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void PutU32(Byte* b, int at, Int64 value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<Byte>(value >> (8 * i));
}

// The bytes an uncompressed bitmap file's header says it holds: the pixels' offset and every row;
// 0 when the header does not say (too short, compressed rows, no width) or says more than
// kRpXMaxPictureBytes.
Int64 BitmapFileSize(const Byte* b, Int64 size) {
  if (size < 26 || b[0] != 'B' || b[1] != 'M') return 0;
  const Int64 header = U32(b, 14);
  Int64 width = 0, height = 0, bits = 0;
  if (header == 12) {
    width = U16(b, 18);
    height = U16(b, 20);
    bits = U16(b, 24);
  } else if (header >= 40 && size >= 34) {
    // Rows in any other form than plain or bit-field pixels are not counted by size.
    if (const std::uint32_t compression = U32(b, 30); compression != 0 && compression != 3) return 0;
    width = static_cast<std::int32_t>(U32(b, 18));
    height = std::abs(static_cast<Int64>(static_cast<std::int32_t>(U32(b, 22))));
    bits = U16(b, 28);
  } else {
    return 0;
  }
  if (width <= 0 || bits <= 0 || bits > 32) return 0;
  // Sizes past the most made up are not counted: a header may say any, and their product overflows.
  const Int64 offset = U32(b, 10);
  const Int64 row = (width * bits + 31) / 32 * 4;
  if (offset > kRpXMaxPictureBytes || height > (kRpXMaxPictureBytes - offset) / row) return 0;
  return offset + row * height;
}

// A picture cut short (the rows decoded before a damage) is read to its full height only when its
// rows are there: the missing ones are made zeros (black), or the bitmap reader would leave them as
// memory it never wrote, drawn on the page and printed.
void PadCutBitmap(TMemoryStream& bytes) {
  const Int64 had = bytes.Size();
  const Int64 declared = BitmapFileSize(static_cast<const Byte*>(bytes.Memory()), had);
  if (declared <= had) return;
  bytes.SetSize(declared);
  std::memset(static_cast<Byte*>(bytes.Memory()) + had, 0, static_cast<std::size_t>(declared - had));
}

// A run-length-coded bitmap (8 or 4 bits a pixel, rows from the bottom or the top) made plain, a
// byte a pixel: the bitmap reader leaves every pixel the runs do not reach (rows after a cut,
// pixels a delta or an end of line passes over) as memory it never wrote; here they are index 0.
// One whose pixels cannot be where its header says is emptied, so it is left out. False, the bytes
// untouched, for any other bitmap or one whose sizes are past the limit.
bool PlainFromRunLengths(TMemoryStream& bytes) {
  const auto* b = static_cast<const Byte*>(bytes.Memory());
  const Int64 size = bytes.Size();
  if (size < 54 || b[0] != 'B' || b[1] != 'M' || U32(b, 14) < 40) return false;
  const Int64 bits = U16(b, 28);
  const std::uint32_t compression = U32(b, 30);
  if (!(compression == 1 && bits == 8) && !(compression == 2 && bits == 4)) return false;
  const Int64 width = static_cast<std::int32_t>(U32(b, 18));
  // A negative height: the reader puts the first coded row on top, and so does the plain bitmap,
  // which keeps that height.
  const Int64 height = std::abs(Int64{static_cast<std::int32_t>(U32(b, 22))});
  const Int64 offset = U32(b, 10);
  const Int64 row = (width + 3) / 4 * 4;
  const Int64 used = U32(b, 46);
  const Int64 colours = used == 0 || used > Int64{1} << bits ? Int64{1} << bits : used;
  // Pixels said to start inside the header or its palette, or past the data: the reader takes them
  // from elsewhere, rows it never wrote among them. The picture is left out.
  if (offset < 14 + Int64{U32(b, 14)} + 4 * colours || offset > size) {
    bytes.Clear();
    return true;
  }
  if (width <= 0 || height <= 0 || offset > kRpXMaxPictureBytes ||
      height > (kRpXMaxPictureBytes - offset) / row)
    return false;
  const Int64 total = offset + row * height;
  std::vector<Byte> plain(static_cast<std::size_t>(total), 0);
  std::memcpy(plain.data(), b, static_cast<std::size_t>(offset));
  Byte* pixels = plain.data() + offset;
  Int64 x = 0, y = 0;
  const auto put = [&](Byte index) {
    if (x < width && y < height) pixels[y * row + x] = index;
    ++x;
  };
  // A 4-bit pixel pair: the high half first.
  const auto pixel = [bits](Byte value, Int64 i) {
    return bits == 8 ? value : static_cast<Byte>(i % 2 == 0 ? value >> 4 : value & 15);
  };
  Int64 at = offset;
  while (at + 1 < size && y < height) {
    const Byte count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) {
      for (Int64 i = 0; i < count; ++i) put(pixel(value, i));
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (at + 1 >= size) break;
      x += b[at];
      y += b[at + 1];
      at += 2;
    } else {
      // value pixels as they are, their bytes padded to a whole word.
      const Int64 taken = bits == 8 ? value : (value + 1) / 2;
      for (Int64 i = 0; i < value; ++i) {
        const Int64 from = at + (bits == 8 ? i : i / 2);
        if (from >= size) break;
        put(pixel(b[from], i));
      }
      at += (taken + 1) / 2 * 2;
    }
  }
  Byte* head = plain.data();
  PutU32(head, 2, total);
  head[28] = 8;
  head[29] = 0;
  PutU32(head, 30, 0);
  PutU32(head, 34, row * height);
  // A 4-bit bitmap's palette of "all the colours" is 16; at 8 bits the same word would ask 256.
  if (bits == 4 && U32(head, 46) == 0) PutU32(head, 46, 16);
  bytes.Clear();
  bytes.WriteBuffer(plain.data(), static_cast<Integer>(total));
  return true;
}

// A white bitmap of the size in pixels; a null image when it rounds to nothing.
QImage WhiteBitmap(Extended width, Extended height, Integer page) {
  if (!(width >= 0 && height >= 0)) return QImage();
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    throw ERpError(SRpXPageTooLarge, {page});
  }
  const int w = static_cast<int>(Round(width));
  const int h = static_cast<int>(Round(height));
  if (w < 1 || h < 1) return QImage();
  QImage bitmap(w, h, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  return bitmap;
}

// Restores a value when the drawing ends, however it ends.
class TKeep {
 public:
  explicit TKeep(Extended& value) : value_(value), saved_(value) {}
  ~TKeep() { value_ = saved_; }
  TKeep(const TKeep&) = delete;
  TKeep& operator=(const TKeep&) = delete;

 private:
  Extended& value_;
  Extended saved_;
};

Integer RecordNumber(const TDictionary& attributes) {
  Integer value = 0;
  return TryStrToInt(attributes.Get("DBR"), value) ? value : 0;
}

}  // namespace

void TRpXDocument::SetPage(Integer n) {
  const bool show = n != current_page_ && !ComponentState().Contains(csDesigning);
  current_page_ = n;
  if (show) {
    page_changed_ = true;
    ShowPage(n);
  }
}

void TRpXDocument::SetZoom(Extended z) {
  zoom_ = z;
  ShowPage(current_page_);
}

void TRpXDocument::ZoomToWidth(Integer w) {
  const Extended width = page_width_ * scale_;
  if (width > 0) SetZoom(w * 100 / width);
}

void TRpXDocument::ZoomToHeight(Integer h) {
  const Extended height = page_height_ * scale_;
  if (height > 0) SetZoom(h * 100 / height);
}

void TRpXDocument::ShowPage(Integer n) {
  if (!loaded_ || n < 0 || n > page_count_) return;
  scale_ = kImagePixelsPerInch / kMillimetresPerInch;
  RenderPage(n, nullptr, Pixels(page_height_ * scale_), Pixels(page_width_ * scale_));
}

void TRpXDocument::RenderPage(Integer n, TCanvas* printer, Integer pageHeight, Integer pageWidth) {
  const TKeep keep_zoom(zoom_);
  if (!(print_zoom_ > 0)) print_zoom_ = 100;
  TRpDocnode* page = loaded_ ? FindPage(n) : nullptr;
  if (printer != nullptr) {
    scale_ = printer->PixelsPerInch() / kMillimetresPerInch;
    if (page == nullptr) return;
    zoom_ = print_zoom_;
    DrawPage(*printer, *page, TDrawing::Printer);
    return;
  }
  scale_ = kImagePixelsPerInch / kMillimetresPerInch;
  // The areas of the page shown before go with it, whether or not this page draws.
  controls_.clear();
  bands_.clear();
  offset_x_ = 0;
  offset_y_ = 0;
  QImage bitmap;
  if (page != nullptr) bitmap = WhiteBitmap(pageWidth * zoom_ / 100, pageHeight * zoom_ / 100, n);
  if (!bitmap.isNull()) {
    TCanvas canvas(bitmap);
    DrawPage(canvas, *page, TDrawing::Screen);
  }
  if (page_image_ != nullptr) page_image_->SetPage(bitmap);
}

QImage TRpXDocument::Thumbnail(Integer n, const TRect& r) {
  if (!loaded_ || n < 0 || n > page_count_) return QImage();
  TRpDocnode* page = FindPage(n);
  const Integer pw = Pixels(page_width_ * scale_);
  const Integer ph = Pixels(page_height_ * scale_);
  if (page == nullptr || pw <= 0) return QImage();
  const TKeep keep_zoom(zoom_);
  zoom_ = static_cast<Extended>(r.Width()) * 80 / pw;
  QImage bitmap = WhiteBitmap(pw * zoom_ / 100, ph * zoom_ / 100, n);
  scale_ = kImagePixelsPerInch / kMillimetresPerInch;
  if (!bitmap.isNull()) {
    TCanvas canvas(bitmap);
    DrawPage(canvas, *page, TDrawing::Thumbnail);
  }
  return bitmap;
}

void TRpXDocument::CopyPage(QImage& bitmap, Integer n) {
  scale_ = kImagePixelsPerInch / kMillimetresPerInch;
  if (!loaded_) return;
  const TKeep keep_zoom(zoom_);
  zoom_ = 100;
  bitmap = WhiteBitmap(page_width_ * scale_, page_height_ * scale_, n);
  offset_x_ = 0;
  offset_y_ = 0;
  TRpDocnode* page = FindPage(n);
  if (bitmap.isNull() || page == nullptr) return;
  TCanvas canvas(bitmap);
  DrawPage(canvas, *page, TDrawing::Copy);
}

void TRpXDocument::DrawPage(TCanvas& canvas, TRpDocnode& page, TDrawing drawing) {
  std::vector<TRpDocnode*> items;
  TRpXDocTree::FindAll(&page, "Item", items);
  // Layer 2 lies at the bottom, layer 0 on top.
  for (Integer layer = 2; layer >= 0; --layer) {
    for (TRpDocnode* item : items) {
      if (StrToInt(item->Attributes.Get("LY")) != layer) continue;
      const String type = AnsiLowerCase(item->Attributes.Get("Type"));
      if (type == "text") {
        DrawText(canvas, *item, drawing);
      } else if (type == "graphic") {
        DrawGraphic(canvas, *item);
      } else if (type == "image") {
        DrawImage(canvas, *item, drawing);
      } else if (type == "band" && drawing == TDrawing::Screen) {
        AddBand(*item);
      }
    }
  }
}

void TRpXDocument::DrawText(TCanvas& canvas, const TRpDocnode& item, TDrawing drawing) {
  const TDictionary& a = item.Attributes;
  const TItemGeometry g = Geometry(item);
  TFont& font = canvas.Font();
  font.SetName(a.Get("Font"));
  font.SetSize(std::clamp(Pixels(g.H), 1, kMaxFontSize));
  font.SetColor(g.Color);
  const String decoration = a.Get("Dec");
  const String lower = AnsiLowerCase(decoration);
  unsigned style = 0;
  if (SameText(a.Get("FW"), "bold")) style |= 1u << fsBold;
  if (decoration == "italic") style |= 1u << fsItalic;
  if (AnsiPos("underline", lower) > 0) style |= 1u << fsUnderline;
  if (AnsiPos("strike", lower) > 0) style |= 1u << fsStrikeOut;
  font.SetStyle(TFontStyles::FromBits(style));
  const Integer x = Pixels(g.X * scale_);
  const Integer y = Pixels(g.Y * scale_);
  const Integer width = canvas.TextWidth(item.Text);
  const Integer height = canvas.TextHeight("M");
  if (AnsiPos(AnsiLowerCase(search_text_), AnsiLowerCase(item.Text)) > 0) {
    canvas.Pen().SetColor(clRed);
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(x, y, x + width, y + height);
  }
  canvas.Brush().SetStyle(bsClear);
  const Integer angle = StrToIntDef(a.Get("FR"), 0);
  if (angle != 0) {
    // Tenths of a degree, counter-clockwise about the text's top left corner.
    QPainter& painter = canvas.Painter();
    painter.save();
    painter.translate(x, y);
    painter.rotate(-angle / 10.0);
    canvas.TextOut(0, 0, item.Text);
    painter.restore();
  } else {
    canvas.TextOut(x, y, item.Text);
  }
  const String id = a.Get("CID");
  if (drawing == TDrawing::Screen && !id.empty()) {
    controls_.push_back({x, y, width, height, RecordNumber(a), id, item.Text});
  }
}

void TRpXDocument::DrawGraphic(TCanvas& canvas, const TRpDocnode& item) {
  const TDictionary& a = item.Attributes;
  Extended line_width = 0;
  Integer shape = 0;
  if (!TryStrToFloat(a.Get("LW"), line_width, LiteralFormatSettings()) || !TryStrToInt(a.Get("SP"), shape)) {
    return;
  }
  const TItemGeometry g = Geometry(item);
  TPen& pen = canvas.Pen();
  pen.SetColor(g.Color);
  pen.SetStyle(psSolid);
  pen.SetWidth(Pixels(std::max(line_width * scale_ * zoom_ / 100, Extended{1})));
  TBrush& brush = canvas.Brush();
  brush.SetColor(ParseColor(a.Get("BC")));
  brush.SetStyle(bsSolid);
  const Integer x1 = Pixels(g.X * scale_);
  const Integer y1 = Pixels(g.Y * scale_);
  const Integer x2 = Pixels((g.X + g.W) * scale_);
  const Integer y2 = Pixels((g.Y + g.H) * scale_);
  switch (shape) {
    case 0:
    case 1:
      if (a.Get("FT") == "fill") {
        pen.SetStyle(psClear);
      } else {
        brush.SetStyle(bsClear);
      }
      if (shape == 0) {
        canvas.Rectangle(x1, y1, x2, y2);
      } else {
        canvas.Ellipse(x1, y1, x2, y2);
      }
      break;
    case 2:
      canvas.MoveTo(x1, y1);
      canvas.LineTo(x2, y1);
      break;
    case 3:
      canvas.MoveTo(x1, y1);
      canvas.LineTo(x1, y2);
      break;
    case 7:
      canvas.MoveTo(x2, y1);
      canvas.LineTo(x1, y2);
      break;
    case 8:
      canvas.MoveTo(x1, y1);
      canvas.LineTo(x2, y2);
      break;
    default: break;
  }
}

void TRpXDocument::DrawImage(TCanvas& canvas, const TRpDocnode& item, TDrawing drawing) {
  const TDictionary& a = item.Attributes;
  const TItemGeometry g = Geometry(item);
  const Integer left = PixelsDown(g.X * scale_);
  const Integer top = PixelsDown(g.Y * scale_);
  if (drawing == TDrawing::Thumbnail && !thumb_images_) {
    canvas.Pen().SetColor(clBlack);
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetColor(clSilver);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Rectangle(left, top, left + PixelsDown(g.W), top + PixelsDown(g.H));
    return;
  }
  try {
    const String compression = a.Get("Cmp");
    TMemoryStream bytes;
    if (compression == "none") {
      HexToBytes(item.Text, bytes);
    } else if (compression == "lzw") {
      TMemoryStream coded;
      HexToBytes(item.Text, coded);
      coded.SetPosition(0);
      try {
        LZWDecode(coded, bytes);
      } catch (const EReadError&) {
        // What was decoded before the damage is tried as it is.
      }
    }
    if (!PlainFromRunLengths(bytes)) PadCutBitmap(bytes);
    QImage picture;
    if (!picture.loadFromData(static_cast<const uchar*>(bytes.Memory()), static_cast<int>(bytes.Size()),
                              "BMP")) {
      return;
    }
    const Integer target = canvas.PixelsPerInch();
    Integer own = static_cast<Integer>(Round(picture.dotsPerMeterX() * kMillimetresPerInch / 1000));
    if (own <= 0) own = target;
    if (own != target || zoom_ != 100) {
      canvas.StretchDraw(
          {left, top, left + PixelsDown(target * g.W / own), top + PixelsDown(target * g.H / own)}, picture);
    } else {
      canvas.Draw(left, top, picture);
    }
    const String id = a.Get("CID");
    if (drawing == TDrawing::Screen && !id.empty()) {
      controls_.push_back({left, top, Pixels(g.W), Pixels(g.H), RecordNumber(a), id, String()});
    }
  } catch (const std::exception&) {
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(left, top, SRpXImageNotAvailable);
  }
}

void TRpXDocument::AddBand(const TRpDocnode& item) {
  const String id = item.Attributes.Get("CID");
  if (id.empty()) return;
  const TItemGeometry g = Geometry(item);
  bands_.push_back({Pixels(scale_ * g.X / 10), Pixels(scale_ * g.Y / 10), Pixels(g.W), Pixels(g.H),
                    RecordNumber(item.Attributes), id, "band"});
}

}  // namespace halvoy
