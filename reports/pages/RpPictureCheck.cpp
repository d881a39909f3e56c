#include "reports/pages/RpPictureCheck.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "reports/pages/RpPagesConsts.h"

namespace halvoy {

namespace {

using TLimits = TRpPictureLimits;

// The picture data as Qt writes it: the tag, a 16-bit checksum of everything after it, the stream
// version, a begin record (bounding rectangle and record count), the records, an end record.
// Numbers are big-endian.
constexpr char kTag[] = "QPIC";
constexpr std::size_t kChecksumStart = 6;
constexpr std::uint16_t kVersionMajor = 20;
constexpr std::uint16_t kVersionMinor = 0;
constexpr Byte kLongRecord = 255;

// The records a page's canvas writes; every other code is refused.
enum TRecordCode : Byte {
  kEllipse = 7,
  kPolyline = 12,
  kPolygon = 13,
  kPixmap = 17,
  kImage = 18,
  kTextItem = 21,
  kPath = 25,
  kBegin = 30,
  kEnd = 31,
  kBrushOrigin = 43,
  kFont = 45,
  kPen = 46,
  kBrush = 47,
  kTransform = 55,
  kClipRegion = 61,
  kClipPath = 62,
  kRenderHints = 63,
  kClipEnabled = 65,
  kOpacity = 66,
};

// Brush styles up to the last hatch; gradients and textures are never drawn on a page.
constexpr Byte kMaxBrushStyle = 14;
constexpr Byte kMaxColorSpec = 5;
constexpr std::uint16_t kMaxPenStyle = 6;
constexpr std::uint16_t kMaxFontWeight = 1000;
constexpr std::uint16_t kMaxFontStretch = 4000;
// Region data kinds: only a list of rectangles is written.
constexpr std::int32_t kRegionRects = 10;
// A font's letter and word spacing are 26.6 fixed point.
constexpr double kFixedPoint = 64;

constexpr Byte kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kPngHeaderLength = 13;

std::uint32_t GetBE32(const Byte* p) noexcept {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Reads one record's content, never past it; every failure names the record.
class TRecordReader {
 public:
  TRecordReader(const Byte* data, std::size_t size, Integer record, Int64& pagePixels) noexcept
      : at_(data), left_(size), record_(record), page_pixels_(pagePixels) {}

  [[noreturn]] void Fail(const char* message) const { throw EReadError(message, {record_}); }
  void Require(bool ok, const char* message) const {
    if (!ok) Fail(message);
  }

  std::size_t Left() const noexcept { return left_; }
  Integer Record() const noexcept { return record_; }

  const Byte* Take(std::size_t n) {
    Require(n <= left_, SRpPictureRecordEnds);
    const Byte* p = at_;
    at_ += n;
    left_ -= n;
    return p;
  }
  std::uint8_t U8() { return *Take(1); }
  std::uint16_t U16() {
    const Byte* p = Take(2);
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  std::uint32_t U32() { return GetBE32(Take(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  double F64() {
    const std::uint64_t high = U32();
    const std::uint64_t bits = high << 32 | U32();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  double Number(double limit) {
    const double value = F64();
    Require(std::isfinite(value) && std::abs(value) <= limit, SRpPictureOutOfLimits);
    return value;
  }
  double Coordinate() { return Number(TLimits::kMaxCoordinate); }
  double Size() {
    const double value = Coordinate();
    Require(value >= 0, SRpPictureBadValue);
    return value;
  }
  void Flag(std::uint8_t max) { Require(U8() <= max, SRpPictureBadValue); }
  // Every item takes at least itemSize bytes, so a count is held against what the record has
  // left before anything is read or reserved.
  std::uint32_t Count(std::size_t itemSize, std::uint32_t limit) {
    const std::uint32_t n = U32();
    Require(n <= left_ / itemSize, SRpPictureRecordEnds);
    Require(n <= limit, SRpPictureOutOfLimits);
    return n;
  }

  // Decoded image pixels of the whole page, so that many images cannot add up past the limit.
  void AddPixels(Int64 pixels) {
    page_pixels_ += pixels;
    Require(page_pixels_ <= TLimits::kMaxPagePixels, SRpPictureOutOfLimits);
  }

  void Finish() const { Require(left_ == 0, SRpPictureRecordLonger); }

 private:
  const Byte* at_;
  std::size_t left_;
  Integer record_;
  Int64& page_pixels_;
};

void ReadPoint(TRecordReader& r) {
  r.Coordinate();
  r.Coordinate();
}

void ReadRect(TRecordReader& r) {
  ReadPoint(r);
  r.Coordinate();
  r.Coordinate();
}

// A null string, or an even number of bytes of UTF-16.
void ReadString(TRecordReader& r) {
  const std::uint32_t bytes = r.U32();
  if (bytes == 0xFFFFFFFF) return;
  r.Require(bytes <= r.Left(), SRpPictureRecordEnds);
  r.Require(bytes % 2 == 0, SRpPictureBadValue);
  r.Take(bytes);
}

void ReadColor(TRecordReader& r) {
  r.Flag(kMaxColorSpec);
  r.Take(5 * 2);
}

void ReadTransform(TRecordReader& r) {
  for (int i = 0; i < 9; ++i) r.Coordinate();
}

void ReadPolygon(TRecordReader& r) {
  const std::uint32_t n = r.Count(16, std::numeric_limits<std::uint32_t>::max());
  for (std::uint32_t i = 0; i < n; ++i) ReadPoint(r);
}

// Elements are a move, lines, and curves of one element and two of data; then the start of the
// current figure and the fill rule.
void ReadPath(TRecordReader& r) {
  enum : std::int32_t { kMoveTo = 0, kLineTo = 1, kCurveTo = 2, kCurveData = 3 };
  const std::int32_t count = r.I32();
  r.Require(count >= 0, SRpPictureBadValue);
  // An empty path is its count alone.
  if (count == 0) return;
  r.Require(static_cast<std::size_t>(count) <= r.Left() / 20, SRpPictureRecordEnds);
  int curveData = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t type = r.I32();
    if (curveData > 0) {
      r.Require(type == kCurveData, SRpPictureBadValue);
      --curveData;
    } else if (i == 0) {
      r.Require(type == kMoveTo, SRpPictureBadValue);
    } else {
      r.Require(type == kMoveTo || type == kLineTo || type == kCurveTo, SRpPictureBadValue);
      if (type == kCurveTo) curveData = 2;
    }
    ReadPoint(r);
  }
  r.Require(curveData == 0, SRpPictureBadValue);
  const std::int32_t figureStart = r.I32();
  r.Require(figureStart >= 0 && figureStart < count, SRpPictureBadValue);
  const std::int32_t fillRule = r.I32();
  r.Require(fillRule == 0 || fillRule == 1, SRpPictureBadValue);
}

// Empty, or a list of rectangles (left, top, right, bottom) preceded by its byte size.
void ReadRegion(TRecordReader& r) {
  const std::uint32_t bytes = r.U32();
  if (bytes == 0) return;
  r.Require(bytes <= r.Left(), SRpPictureRecordEnds);
  r.Require(r.I32() == kRegionRects, SRpPictureBadValue);
  const std::uint32_t n = r.Count(16, TLimits::kMaxRegionRects);
  r.Require(bytes == 8 + 16 * std::uint64_t{n}, SRpPictureBadValue);
  for (std::uint32_t i = 0; i < 4 * n; ++i) {
    const std::int32_t edge = r.I32();
    r.Require(std::abs(static_cast<double>(edge)) <= TLimits::kMaxCoordinate, SRpPictureOutOfLimits);
  }
}

void ReadBrush(TRecordReader& r) {
  r.Flag(kMaxBrushStyle);
  ReadColor(r);
  ReadTransform(r);
}

// Style bits (line style, cap, join), two flags around the width, brush, miter limit, dash
// pattern and offset.
void ReadPen(TRecordReader& r) {
  const std::uint16_t bits = r.U16();
  const std::uint16_t cap = bits & 0x30;
  const std::uint16_t join = bits & 0x1C0;
  r.Require((bits & 0x0F) <= kMaxPenStyle && cap != 0x30 &&
                (join == 0 || join == 0x40 || join == 0x80 || join == 0x100) && (bits & ~0x1FF) == 0,
            SRpPictureBadValue);
  r.Flag(1);
  r.Size();
  ReadBrush(r);
  r.Size();
  const std::uint32_t dashes = r.Count(8, TLimits::kMaxDashes);
  for (std::uint32_t i = 0; i < dashes; ++i) r.Size();
  r.Coordinate();
  r.Flag(1);
}

// A font size is -1 when the other one is set.
void ReadFontSize(TRecordReader& r, double size) {
  r.Require(size == -1 || (size > 0 && size <= TLimits::kMaxFontSize), SRpPictureOutOfLimits);
}

// Family, style name, point size, pixel size, nineteen bytes of hints, weight, stretch, spacing
// and flags, then the list of families.
void ReadFont(TRecordReader& r) {
  ReadString(r);
  ReadString(r);
  const double pointSize = r.F64();
  r.Require(std::isfinite(pointSize), SRpPictureOutOfLimits);
  ReadFontSize(r, pointSize);
  ReadFontSize(r, r.I32());
  r.Take(3);
  r.Require(r.U16() <= kMaxFontWeight, SRpPictureOutOfLimits);
  r.Take(1);
  r.Require(r.U16() <= kMaxFontStretch, SRpPictureOutOfLimits);
  r.Take(1);
  for (int spacing = 0; spacing < 2; ++spacing) {
    r.Require(std::abs(r.I32() / kFixedPoint) <= TLimits::kMaxCoordinate, SRpPictureOutOfLimits);
  }
  r.Take(2);
  const std::uint32_t families = r.Count(4, TLimits::kMaxFontFamilies);
  for (std::uint32_t i = 0; i < families; ++i) ReadString(r);
}

// An image is a null mark or a PNG file, whose chunks must lie in the record and whose declared
// size must fit the page's limits before anything decodes it.
void ReadImage(TRecordReader& r) {
  const std::int32_t mark = r.I32();
  if (mark == 0) return;
  r.Require(mark == 1, SRpPictureBadValue);
  r.Require(std::memcmp(r.Take(sizeof kPngSignature), kPngSignature, sizeof kPngSignature) == 0,
            SRpPictureBadValue);
  for (bool first = true;; first = false) {
    const std::uint32_t length = r.U32();
    const Byte* type = r.Take(4);
    r.Require(length <= r.Left() && r.Left() - length >= 4, SRpPictureRecordEnds);
    for (int i = 0; i < 4; ++i) {
      const Byte letter = type[i] & ~0x20;
      r.Require(letter >= 'A' && letter <= 'Z', SRpPictureBadValue);
    }
    const Byte* content = r.Take(length);
    r.Take(4);
    const bool header = std::memcmp(type, "IHDR", 4) == 0;
    r.Require(header == first, SRpPictureBadValue);
    if (header) {
      r.Require(length == kPngHeaderLength, SRpPictureBadValue);
      const std::uint32_t width = GetBE32(content);
      const std::uint32_t height = GetBE32(content + 4);
      r.Require(width >= 1 && height >= 1, SRpPictureBadValue);
      r.Require(width <= TLimits::kMaxImageSide && height <= TLimits::kMaxImageSide, SRpPictureOutOfLimits);
      const Int64 pixels = Int64{width} * height;
      r.Require(pixels <= TLimits::kMaxImagePixels, SRpPictureOutOfLimits);
      r.AddPixels(pixels);
    }
    if (std::memcmp(type, "IEND", 4) == 0) return;
    // Chunks that change how the image decodes are the few a PNG writer needs; others are ancillary.
    const bool critical = (type[0] & 0x20) == 0;
    r.Require(!critical || header || std::memcmp(type, "PLTE", 4) == 0 || std::memcmp(type, "IDAT", 4) == 0,
              SRpPictureBadValue);
  }
}

}  // namespace

namespace {

void ReadRecord(Byte code, TRecordReader& r) {
  switch (code) {
    case kEllipse: ReadRect(r); break;
    case kPolyline: ReadPolygon(r); break;
    case kPolygon:
      ReadPolygon(r);
      r.Flag(1);
      break;
    case kPixmap:
    case kImage:
      ReadRect(r);
      ReadImage(r);
      ReadRect(r);
      if (code == kImage) r.U32();
      break;
    case kTextItem:
      ReadPoint(r);
      ReadString(r);
      ReadFont(r);
      r.U32();
      r.Coordinate();
      r.Coordinate();
      break;
    case kPath: ReadPath(r); break;
    case kBrushOrigin: ReadPoint(r); break;
    case kFont: ReadFont(r); break;
    case kPen: ReadPen(r); break;
    case kBrush: ReadBrush(r); break;
    case kTransform:
      ReadTransform(r);
      r.Flag(1);
      break;
    case kClipRegion:
    case kClipPath:
      if (code == kClipRegion) {
        ReadRegion(r);
      } else {
        ReadPath(r);
      }
      r.Flag(2);
      break;
    case kRenderHints: r.U32(); break;
    case kClipEnabled: r.Flag(1); break;
    case kOpacity: r.Require(r.Number(1) >= 0, SRpPictureBadValue); break;
    case kEnd: break;
    default: throw EReadError(SRpPictureUnknownRecord, {r.Record(), Integer{code}});
  }
  r.Finish();
}

}  // namespace

namespace {

// A byte at a time: every page's whole data passes through the checksum on each load.
constexpr std::array<std::uint16_t, 256> ChecksumTable() {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>(crc >> 1 ^ 0x8408)
                           : static_cast<std::uint16_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kChecksumTable = ChecksumTable();

}  // namespace

// The checksum Qt keeps over a picture: CRC-16 with the reflected polynomial 0x8408, starting at
// all ones and inverted at the end.
std::uint16_t PagePictureChecksum(const Byte* data, std::size_t size) noexcept {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = kChecksumStart; i < size; ++i) {
    crc = static_cast<std::uint16_t>(crc >> 8 ^ kChecksumTable[(crc ^ data[i]) & 0xFF]);
  }
  return static_cast<std::uint16_t>(~crc);
}

void CheckPagePictureData(const Byte* data, std::size_t size) {
  // Tag, checksum, version, and the begin record: its code, a length byte of 4, the bounding
  // rectangle and the number of records after it.
  constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 2 + 2 + 16 + 4;
  if (size < kHeaderSize || std::memcmp(data, kTag, 4) != 0) throw EReadError(SRpPictureHeader);
  const auto u16 = [data](std::size_t at) {
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
  };
  if (u16(6) != kVersionMajor || u16(8) != kVersionMinor || data[10] != kBegin || data[11] != 4) {
    throw EReadError(SRpPictureHeader);
  }
  if (u16(4) != PagePictureChecksum(data, size)) throw EReadError(SRpPictureChecksum);
  Int64 pagePixels = 0;
  for (std::size_t at = 12; at < 28; at += 4) {
    if (std::abs(static_cast<double>(static_cast<std::int32_t>(GetBE32(data + at)))) >
        TLimits::kMaxCoordinate) {
      throw EReadError(SRpPictureOutOfLimits, {0});
    }
  }
  const std::uint32_t count = GetBE32(data + 28);
  std::size_t at = kHeaderSize;
  for (std::uint32_t record = 1;; ++record) {
    if (record > count || size - at < 2) throw EReadError(SRpPictureRecordCount);
    const auto number = static_cast<Integer>(record);
    const Byte code = data[at];
    std::size_t length = data[at + 1];
    at += 2;
    if (length == kLongRecord) {
      if (size - at < 4) throw EReadError(SRpPictureRecordEnds, {number});
      length = GetBE32(data + at);
      at += 4;
    }
    if (length > size - at) throw EReadError(SRpPictureRecordEnds, {number});
    TRecordReader reader(data + at, length, number, pagePixels);
    ReadRecord(code, reader);
    at += length;
    if (code == kEnd) {
      if (record != count || at != size) throw EReadError(SRpPictureRecordCount);
      return;
    }
  }
}

std::string ReadPagePictureData(TStream& stream) {
  Byte count[4];
  stream.ReadBuffer(count, 4);
  const Int64 length = Int64{GetBE32(count)};
  if (length > stream.Size() - stream.Position()) throw EReadError(SRpBadPagePicture);
  std::string data(static_cast<std::size_t>(length), '\0');
  stream.ReadBuffer(data.data(), static_cast<Integer>(length));
  if (!data.empty()) CheckPagePictureData(reinterpret_cast<const Byte*>(data.data()), data.size());
  return data;
}

}  // namespace halvoy
