// The check a page picture's data passes before Qt reads it. Saved reports come from outside, and
// Qt trusts the counts and sizes inside a picture: it reserves what they declare and replays what
// they describe. The check knows the records a page's canvas writes, reads each one through to its
// end and refuses everything else, without Qt, so the fuzz tree runs it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStream;

// Limits of a page. Coordinates, widths and transforms are pixels of a page at 96 dots per inch
// (a few thousand); images are decoded one at a time while a page replays.
struct TRpPictureLimits {
  static constexpr double kMaxCoordinate = 1 << 22;
  // Glyphs that large replay as outlines clipped to the device; a report may ask for any size.
  static constexpr double kMaxFontSize = kMaxCoordinate;
  static constexpr Integer kMaxImageSide = 32767;
  static constexpr Int64 kMaxImagePixels = Int64{1} << 26;
  static constexpr Int64 kMaxPagePixels = Int64{1} << 28;
  // Clip regions are joined rectangle by rectangle as they are read.
  static constexpr Integer kMaxRegionRects = 1024;
  static constexpr Integer kMaxDashes = 1024;
  static constexpr Integer kMaxFontFamilies = 64;
};

// Checks the picture's data (from its "QPIC" tag to its end): header, version, checksum, every
// record against its length and the limits, the record count and the closing record. EReadError
// "Damaged page picture: ..." says what is wrong and at which record.
void CheckPagePictureData(const Byte* data, std::size_t size);

// The checksum a picture's data carries in its bytes 4 and 5, over the data after them.
std::uint16_t PagePictureChecksum(const Byte* data, std::size_t size) noexcept;

// Reads a page picture's body at the stream's position (a big-endian 32-bit byte count, then the
// data) and checks the data; empty for a page without a picture. EReadError when the count runs
// past the stream or the check refuses the data.
std::string ReadPagePictureData(TStream& stream);

}  // namespace halvoy
