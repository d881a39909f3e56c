#include "platform/ui/QtText.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/CodePage.h"

namespace halvoy {

namespace {

// True when any byte is not ASCII: whole words at a time, the last overlapping the one before it.
bool AnyHighByte(const unsigned char* bytes, std::size_t size) {
  std::uint64_t any = 0;
  if (size >= 8) {
    for (std::size_t i = 0;; i += 8) {
      if (i + 8 > size) i = size - 8;
      std::uint64_t eight = 0;
      std::memcpy(&eight, bytes + i, sizeof eight);
      any |= eight;
      if (i + 8 == size) break;
    }
  } else if (size >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, bytes, sizeof first);
    std::memcpy(&last, bytes + size - 4, sizeof last);
    any = first | last;
  } else {
    for (std::size_t i = 0; i < size; ++i) any |= bytes[i];
  }
  return (any & 0x8080808080808080U) != 0;
}

// Each byte written as its unit.
void WidenBytes(const unsigned char* bytes, char16_t* out, std::size_t size) {
#if defined(__SSE2__)
  // Eight bytes at a time (four for a shorter text), the last step overlapping the one before it
  // rather than a byte loop for the rest: a cell's text is mostly a few bytes to a few dozen.
  if (size >= 4) {
    const __m128i zero = _mm_setzero_si128();
    if (size >= 8) {
      for (std::size_t i = 0;; i += 8) {
        if (i + 8 > size) i = size - 8;
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(eight, zero));
        if (i + 8 == size) break;
      }
    } else {
      for (const std::size_t i : {std::size_t{0}, size - 4}) {
        int four = 0;
        std::memcpy(&four, bytes + i, sizeof four);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero));
      }
    }
    return;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) out[i] = bytes[i];
}

}  // namespace

QString ToQString(std::string_view ansi) {
  QString text;
  AssignQString(text, ansi);
  return text;
}

void AssignQString(QString& target, std::string_view ansi) {
  const auto size = static_cast<qsizetype>(ansi.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(ansi.data());
  // Most texts are plain ASCII, which every code page reads as itself: each byte is written as
  // its unit. A cell read again into a text of its length (codes, dates, numbers) needs no call
  // into Qt.
  if (!AnyHighByte(bytes, static_cast<std::size_t>(size))) {
    if (target.size() != size || !target.isDetached()) target.resize(size);
    WidenBytes(bytes, reinterpret_cast<char16_t*>(target.data()), static_cast<std::size_t>(size));
    return;
  }
  // Korean text by the code page's tables: a short one on the stack first, so that the target is
  // sized once to the units it takes (a name read into the last row's name of as many characters
  // needs no call into Qt) instead of to its bytes and then cut.
  std::size_t written = 0;
  if (constexpr qsizetype kStackUnits = 256; size <= kStackUnits) {
    char16_t units[kStackUnits];
    if (AnsiToWideInPlace(ansi, units, written)) {
      const auto length = static_cast<qsizetype>(written);
      if (target.size() != length || !target.isDetached()) target.resize(length);
      std::memcpy(static_cast<void*>(target.data()), units, written * sizeof(char16_t));
      return;
    }
  } else {
    // Straight into the buffer: no character takes more units than bytes.
    target.resize(size);
    if (AnsiToWideInPlace(ansi, reinterpret_cast<char16_t*>(target.data()), written)) {
      target.truncate(static_cast<qsizetype>(written));
      return;
    }
  }
  // Anything else (a bad byte, a user-defined character) by the replacement rules.
  const WideString wide = AnsiToWide(ansi);
  target.resize(static_cast<qsizetype>(wide.size()));
  std::memcpy(static_cast<void*>(target.data()), wide.data(), wide.size() * sizeof(char16_t));
}

String FromQString(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
}

}  // namespace halvoy
