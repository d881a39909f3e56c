#include "platform/ui/QtText.h"

#include <cstring>

#include "platform/rtl/CodePage.h"

namespace halvoy {

QString ToQString(std::string_view ansi) {
  QString text;
  AssignQString(text, ansi);
  return text;
}

void AssignQString(QString& target, std::string_view ansi) {
  const auto size = static_cast<qsizetype>(ansi.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(ansi.data());
  // Most texts are plain ASCII, which every code page reads as itself: each byte is written as
  // its unit while the loop notes whether any was not ASCII, one plain loop the compiler widens.
  // A cell read again into a text of its length (codes, dates, numbers) needs no call into Qt.
  if (target.size() != size || !target.isDetached()) target.resize(size);
  char16_t* out = reinterpret_cast<char16_t*>(target.data());
  unsigned char high = 0;
  for (qsizetype i = 0; i < size; ++i) {
    out[i] = bytes[i];
    high |= bytes[i];
  }
  if (high < 0x80) return;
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
