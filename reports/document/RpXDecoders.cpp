#include "reports/document/RpXDecoders.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "reports/document/RpXDocConsts.h"

namespace halvoy {

namespace {

constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kTableSize = 4096;
constexpr unsigned kNoEntry = kTableSize;

// The string of a code is its prefix code's string and one last byte; the single bytes have no
// prefix. A code opened by the previous code gets its last byte from the next one.
class TLzwTable {
 public:
  TLzwTable() { Reset(); }

  void Reset() noexcept {
    for (unsigned i = 0; i < 256; ++i) {
      prefix_[i] = kNoEntry;
      last_[i] = static_cast<Byte>(i);
      first_[i] = static_cast<Byte>(i);
      length_[i] = 1;
    }
    next_free_ = kFirstFree;
    open_ = kNoEntry;
    width_ = 9;
  }

  unsigned Width() const noexcept { return width_; }
  unsigned NextFree() const noexcept { return next_free_; }
  bool Full() const noexcept { return next_free_ == kTableSize; }
  // The length of the string of code (below NextFree).
  std::size_t Length(unsigned code) const noexcept { return length_[code]; }

  // Decodes code (below NextFree) onto out and opens the next entry with its string.
  void Take(unsigned code, std::string& out) {
    if (open_ != kNoEntry) {
      last_[open_] = first_[code];  // completes the open entry, code itself when code == open_
      open_ = kNoEntry;
    }
    Append(code, out);
    if (Full()) return;  // the last code before a clear opens nothing
    const unsigned entry = next_free_++;
    prefix_[entry] = code;
    first_[entry] = first_[code];
    length_[entry] = static_cast<std::uint16_t>(length_[code] + 1);
    open_ = entry;
    if (next_free_ == 512 || next_free_ == 1024 || next_free_ == 2048) ++width_;
  }

 private:
  void Append(unsigned code, std::string& out) const {
    const std::size_t end = out.size() + length_[code];
    out.resize(end);
    std::size_t at = end;
    for (unsigned c = code; c != kNoEntry; c = prefix_[c]) out[--at] = static_cast<char>(last_[c]);
  }

  std::array<std::uint16_t, kTableSize> prefix_{};
  std::array<Byte, kTableSize> last_{};
  std::array<Byte, kTableSize> first_{};
  std::array<std::uint16_t, kTableSize> length_{};
  unsigned next_free_ = kFirstFree;
  unsigned open_ = kNoEntry;
  unsigned width_ = 9;
};

constexpr std::size_t kOutputChunk = 1 << 16;

void Flush(std::string& out, TStream& output) {
  output.WriteBuffer(out.data(), static_cast<Integer>(out.size()));
  out.clear();
}

// Decodes input onto output through out, at most limit bytes in all; the message of the damage,
// or null at the end code.
const char* Decode(std::string_view input, std::string& out, TStream& output, Int64 limit) {
  TLzwTable table;
  Int64 written = 0;
  std::uint32_t bits = 0;
  unsigned held = 0;
  std::size_t at = 0;
  // After the last code a full table allows, only a clear or the end may follow.
  bool exhausted = false;
  for (;;) {
    const unsigned width = table.Width();
    while (held < width) {
      if (at == input.size()) return SRpXLzwEndOfStream;
      bits = bits << 8 | static_cast<Byte>(input[at++]);
      held += 8;
    }
    held -= width;
    const unsigned code = bits >> held & ((1u << width) - 1);
    bits &= (1u << held) - 1;
    if (code == kEndCode) return nullptr;
    if (code == kClearCode) {
      table.Reset();
      exhausted = false;
      continue;
    }
    if (code >= table.NextFree()) return SRpXLzwBadCode;
    if (exhausted) return SRpXLzwTableFull;
    // A few bytes of codes can stand for thousands of output bytes each.
    written += static_cast<Int64>(table.Length(code));
    if (written > limit) return SRpXLzwTooLarge;
    exhausted = table.Full();
    table.Take(code, out);
    if (out.size() >= kOutputChunk) Flush(out, output);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void HexToBytes(const String& text, TStream& stream) {
  String bytes;
  bytes.reserve(text.size() / 2);
  int high = -1;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void LZWDecode(TStream& input, TStream& output, Int64 maxOutput) {
  const Int64 left = input.Size() - input.Position();
  String coded(static_cast<std::size_t>(left > 0 ? left : 0), '\0');
  input.ReadBuffer(coded.data(), static_cast<Integer>(coded.size()));
  String decoded;
  const char* damage = Decode(coded, decoded, output, maxOutput);
  // What was decoded before any damage is kept.
  Flush(decoded, output);
  if (damage != nullptr) throw EReadError(damage);
}

TColor ParseColor(const String& s) {
  if (s.size() < 6) return clWhite;
  const std::string_view rgb = std::string_view(s).substr(s.size() - 6);
  // Blue, green, red, read as one hexadecimal number.
  const char digits[6] = {rgb[4], rgb[5], rgb[2], rgb[3], rgb[0], rgb[1]};
  Integer value = 0;
  for (char c : digits) {
    Byte code = static_cast<Byte>(c);
    if (code >= 'A' && code <= 'Z') code = static_cast<Byte>(code - 'A' + 'a');
    value = value * 16 + (code >= '0' && code <= '9' ? code - '0' : code - 87);
  }
  return value;
}

}  // namespace halvoy
