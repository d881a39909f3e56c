// Decoders of the tagged-line document: pictures as hexadecimal text, optionally LZW-compressed,
// and colours as six hexadecimal digits.
#pragma once

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

class TStream;

// Writes a byte for every pair of the digits 0-9 and A-F (upper case only) in text, the first of
// a pair as the high half; every other character is skipped, and a digit left without a partner
// at the end gives nothing.
void HexToBytes(const String& text, TStream& stream);

// The most a picture's LZW data may decode to: as much as the largest page bitmap drawn (64 M
// pixels of 4 bytes); a few kilobytes of codes could otherwise stand for gigabytes.
inline constexpr Int64 kRpXMaxPictureBytes = Int64{1} << 28;

// Decodes LZW codes of 9 to 12 bits, most significant bit first, from the input's position to
// the end code 257 (256 clears the table) and writes the bytes to output. A damaged stream raises
// EReadError after writing what was decoded before the damage: the input ends before the end
// code, a code names no entry yet, codes go on past a full table without a clear code, or the
// output would pass maxOutput bytes.
void LZWDecode(TStream& input, TStream& output, Int64 maxOutput = kRpXMaxPictureBytes);

// The last six characters of s as red, green and blue hexadecimal pairs (either case), as a
// colour with red in the low byte; white when s is shorter than six characters. Characters
// that are not digits count as their code minus 87, as a lower-case letter does.
TColor ParseColor(const String& s);

}  // namespace halvoy
