/*
 * Turns bytes into Base64 text and back, with both sides held as byte arrays. Encode and Decode
 * hand the whole array to their range forms, which check the range before they touch the data.
 * Encoding works through groups of three bytes and pads the rest; decoding gathers six bits per
 * character and emits a byte as soon as eight are there. Both directions rest on one alphabet,
 * from which the decode table is built at compile time.
 */
#include "Common/base/DalBase64.h"

#include <array>

#include "Common/CommonConsts.h"

namespace halvoy {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr Byte kPad = '=';

// The 6-bit value of each ASCII character, -1 outside the alphabet.
constexpr std::array<signed char, 128> MakeDecodeTable() {
  std::array<signed char, 128> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return table;
}
constexpr std::array<signed char, 128> kDecode = MakeDecodeTable();

// The last test subtracts rather than adding start and count, so no sum can overflow, and the test
// before it has already ruled out a start beyond the size. An empty range at the very end passes.
void CheckRange(const TBytes& data, Integer start, Integer count) {
  if (start < 0 || count < 0 || static_cast<std::size_t>(start) > data.size() ||
      static_cast<std::size_t>(count) > data.size() - static_cast<std::size_t>(start)) {
    throw ArgumentException(SArgumentOutOfRange);
  }
}

}  // namespace

TBytes TBase64::Encode(const TBytes& data) { return EncodeRange(data, 0, static_cast<Integer>(data.size())); }

TBytes TBase64::EncodeRange(const TBytes& data, Integer start, Integer count) {
  CheckRange(data, start, count);
  TBytes out;
  out.reserve(static_cast<std::size_t>(count / 3 * 4 + (count % 3 != 0 ? 4 : 0)));
  const Byte* p = data.data() + start;
  const Byte* end = p + count;
  auto put = [&out](unsigned v) { out.push_back(static_cast<Byte>(kAlphabet[v & 63])); };
  for (; end - p >= 3; p += 3) {
    put(p[0] >> 2);
    put((p[0] & 3) << 4 | p[1] >> 4);
    put((p[1] & 15) << 2 | p[2] >> 6);
    put(p[2]);
  }
  if (end - p == 1) {
    put(p[0] >> 2);
    put((p[0] & 3) << 4);
    out.push_back(kPad);
    out.push_back(kPad);
  } else if (end - p == 2) {
    // For the bytes 0x41 0x42 the three values are 16, 20 and 8, giving "QUI" and one pad.
    put(p[0] >> 2);
    put((p[0] & 3) << 4 | p[1] >> 4);
    put((p[1] & 15) << 2);
    out.push_back(kPad);
  }
  return out;
}

TBytes TBase64::Decode(const TBytes& text) { return DecodeRange(text, 0, static_cast<Integer>(text.size())); }

TBytes TBase64::DecodeRange(const TBytes& text, Integer start, Integer count) {
  CheckRange(text, start, count);
  TBytes out;
  out.reserve(static_cast<std::size_t>(count) * 3 / 4);
  unsigned bits = 0;
  int bitCount = 0;
  std::size_t characters = 0;
  bool padded = false;
  for (Integer i = start; i < start + count; ++i) {
    const Byte c = text[static_cast<std::size_t>(i)];
    if (c == kPad) {
      padded = true;
      break;
    }
    if (c >= 128 || kDecode[c] < 0) continue;
    bits = (bits << 6 | static_cast<unsigned>(kDecode[c])) & 0xFFFFFF;
    bitCount += 6;
    ++characters;
    if (bitCount >= 8) {
      bitCount -= 8;
      out.push_back(static_cast<Byte>(bits >> bitCount));
    }
  }
  // Six characters without padding have produced four bytes by now; 6 / 4 * 3 cuts them back to
  // the three of the full group.
  if (!padded) out.resize(characters / 4 * 3);
  return out;
}

}  // namespace halvoy
