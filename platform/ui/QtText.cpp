#include "platform/ui/QtText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/CodePage.h"

namespace halvoy {

namespace {

// Each byte written as its unit; true when any byte is not ASCII.
bool WidenBytes(const unsigned char* bytes, char16_t* out, std::size_t size) {
#if defined(__SSE2__)
  // Eight bytes at a time (four for a shorter text), the last step overlapping the one before it
  // rather than a byte loop for the rest: a cell's text is mostly a few bytes to a few dozen.
  if (size >= 4) {
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    if (size >= 8) {
      for (std::size_t i = 0;; i += 8) {
        if (i + 8 > size) i = size - 8;
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        any = _mm_or_si128(any, eight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(eight, zero));
        if (i + 8 == size) break;
      }
    } else {
      for (const std::size_t i : {std::size_t{0}, size - 4}) {
        int four = 0;
        std::memcpy(&four, bytes + i, sizeof four);
        const __m128i units = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
        any = _mm_or_si128(any, units);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), units);
      }
    }
    // The high bit of any byte, in either half of a unit.
    return _mm_movemask_epi8(any) != 0;
  }
#endif
  unsigned char high = 0;
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = bytes[i];
    high |= bytes[i];
  }
  return high >= 0x80;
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
  // its unit while noting whether any was not ASCII. A cell read again into a text of its length
  // (codes, dates, numbers) needs no call into Qt.
  if (target.size() != size || !target.isDetached()) target.resize(size);
  char16_t* out = reinterpret_cast<char16_t*>(target.data());
  if (!WidenBytes(bytes, out, static_cast<std::size_t>(size))) return;
  // Korean text by the code page's tables, straight into the buffer: no character takes more
  // units than bytes.
  std::size_t written = 0;
  if (AnsiToWideInPlace(ansi, out, written)) {
    target.truncate(static_cast<qsizetype>(written));
    return;
  }
  // Anything else (a bad byte, a user-defined character) by the replacement rules.
  const WideString wide = AnsiToWide(ansi);
  target.resize(static_cast<qsizetype>(wide.size()));
  std::memcpy(target.data(), wide.data(), wide.size() * sizeof(char16_t));
}

String FromQString(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
}

}  // namespace halvoy
